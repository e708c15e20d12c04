// The script-compiler hand-over with the fake compiler the project builds: a debug-mode start
// that runs the handed-over game to its end, every way a compiler can misbehave (refused, with
// no shared area, child or box left behind), and the file-area parser on damaged areas.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/engine_paths.h"
#include "core/errors.h"
#include "host/frame_loop.h"
#include "host/script_compiler.h"
#include "host/startup.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/posix/text_conv.h"
#include "script/variables.h"
#include "tests/support/engine_run.h"
#include "tests/support/pack_writer.h"
#include "text/font_slots.h"

namespace {

namespace fs = std::filesystem;

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// One file record: name length, name bytes, data size, data.
void Record(std::vector<uint8_t>& out, const std::string& name, const std::string& data, bool nul = true) {
    PutU32(out, static_cast<uint32_t>(name.size() + (nul ? 1 : 0)));
    out.insert(out.end(), name.begin(), name.end());
    if (nul) out.push_back(0);
    PutU32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

TEST(HandOverAreaTest, ParsesWholeAreasAndRefusesDamagedOnes) {
    std::vector<uint8_t> good;
    Record(good, "krbin\\krc.kbn", "abc");
    Record(good, "krbin\\krt00000.kbn", "");
    good.resize(good.size() + 7, 0);  // room left over is allowed
    HandOverFileListRecord list{};
    std::vector<uint8_t> copy = good;
    ASSERT_EQ(ParseHandOverArea(copy.data(), copy.size(), 2, &list), 0);
    ASSERT_EQ(list.count, 2);
    EXPECT_STREQ(list.files[0].name, "krbin\\krc.kbn");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(list.files[0].data), list.files[0].size), "abc");
    EXPECT_EQ(list.files[1].size, 0u);
    free(list.files);

    struct Bad {
        const char* name;
        std::vector<uint8_t> area;
        uint32_t count;
    };
    std::vector<Bad> bad;
    bad.push_back({"one file more than written", good, 3});
    bad.push_back({"count beyond any area", good, 0xFFFFFFFFu});
    {
        std::vector<uint8_t> a = good;
        a[0] = 0xF0, a[1] = 0xFF, a[2] = 0xFF, a[3] = 0x7F;
        bad.push_back({"name length past the area", a, 2});
    }
    {
        std::vector<uint8_t> a;
        Record(a, "krbin\\krc.kbn", "abc", false);
        bad.push_back({"name without NUL", a, 1});
    }
    {
        std::vector<uint8_t> a;
        Record(a, "", "abc");
        bad.push_back({"empty name", a, 1});
    }
    {
        std::vector<uint8_t> a;
        Record(a, "x", "abc");
        a[6] = 0xFF;  // the data size
        bad.push_back({"data size past the area", a, 1});
    }
    {
        std::vector<uint8_t> a;
        Record(a, "x", "abc");
        a.resize(7);  // cut inside the data size
        bad.push_back({"cut area", a, 1});
    }
    for (Bad& b : bad) {
        HandOverFileListRecord out{};
        EXPECT_EQ(ParseHandOverArea(b.area.data(), b.area.size(), b.count, &out), -1) << b.name;
        EXPECT_EQ(out.count, 0) << b.name;
        EXPECT_EQ(out.files, nullptr) << b.name;
    }
}

// A game folder with the fake compiler at system/VARaz/VARaz.exe and no packs.
class HandOverTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallPlatform(HeadlessPlatformOps());
        HeadlessReset();
        saved = fs::current_path();
        root = MakeScratchFolder();
        game = root + "/game";
        fs::create_directories(game + "/system/VARaz");
        fs::create_directories(game + "/project");
        fs::create_directories(root + "/run");
        setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
        fs::copy_file(KR_FAKE_COMPILER, game + "/system/VARaz/VARaz.exe");
        savedLimit = CompilerTimeLimitMs;
    }
    void TearDown() override {
        unsetenv("KR_FAKE_COMPILER_MODE");
        CompilerTimeLimitMs = savedLimit;
        ReleaseHandOverFiles();
        ReleaseFontCatalogue();  // the core start-up that runs while the compiler works built it
        ReleaseEngineRun();
        fs::current_path(saved);
        GameFolderNative[0] = '\0';
        ExecutableFolder[0] = '\0';
        ProjectFolder[0] = '\0';
        RemoveFolderTree(root);
    }
    // Points the engine's paths at the game folder, as start-up does.
    void UseGameFolder() {
        snprintf(GameFolderNative, sizeof GameFolderNative, "%s/", game.c_str());
        std::string engine = game + "/";
        for (char& c : engine) {
            if (c == '/') c = '\\';
        }
        snprintf(ExecutableFolder, sizeof ExecutableFolder, "%s", engine.c_str());
        fs::current_path(game);
    }
    // The shared memory objects of this process that are still there.
    static int LeftoverAreas() {
        std::string tail = "-" + std::to_string(getuid()) + "-" + std::to_string(getpid());
        int n = 0;
        for (const auto& e : fs::directory_iterator("/dev/shm")) {
            std::string name = e.path().filename().string();
            if (name.rfind("KORINECompilerFileMapObject", 0) == 0 && name.size() > tail.size() &&
                name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
                n++;
            }
        }
        return n;
    }
    // Children of this process (running or not yet reaped) that are the compiler.
    static int CompilerChildren() {
        int n = 0;
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            std::ifstream children(task.path() / "children");
            int pid = 0;
            while (children >> pid) {
                std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
                std::string name;
                std::getline(comm, name);
                if (name == "VARaz.exe") n++;
            }
        }
        return n;
    }
    fs::path saved;
    std::string root, game;
    uint32_t savedLimit = 0;
};

TEST_F(HandOverTest, DebugStartRunsTheHandedOverGameToItsEnd) {
    HeadlessSetTime(0x1000);
    QuitFlag = 0;
    MessageLoopRunning = 1;
    std::string exe = game + "/krengine";
    std::vector<char*> argv = {exe.data(), nullptr};
    EXPECT_EQ(EngineMain(1, argv.data()), 0);
    EXPECT_STREQ(ErrorReportText, "");
    EXPECT_EQ(ReleaseMode, 0);
    EXPECT_GT(HandOverFileList.count, 0);
    EXPECT_EQ(QuitFlag, 1);
    EXPECT_EQ(GetIntegerElement(1000, 0), 7);
    EXPECT_EQ(GetIntegerElement(1000, 1), 8);  // after a wait of two frames: the game ran on
    EXPECT_EQ(LeftoverAreas(), 0);
}

TEST_F(HandOverTest, MisbehavingCompilersAreRefused) {
    struct Row {
        const char* mode;
        int result;
        const char* box;  // text of the one box shown, or null for none
    } rows[] = {
        {"ok", 0, nullptr},
        {"fail", 1, nullptr},
        {"exit-early", 1, nullptr},
        {"crash", 1, nullptr},
        {"hang", 1, nullptr},
        {"hang-after", 1, nullptr},
        {"bad-count", 1, nullptr},
        {"bad-name", 1, nullptr},
        {"no-nul", 1, nullptr},
        {"huge-area", 1, nullptr},
        {"zero-area", 0, nullptr},
        {"folder", 0, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.mode);
        // A short limit for the compilers that hang; the others get time to spare on a busy machine.
        CompilerTimeLimitMs = strncmp(r.mode, "hang", 4) == 0 ? 400 : 60000;
        HeadlessReset();
        ReleaseHandOverFiles();
        UseGameFolder();
        setenv("KR_FAKE_COMPILER_MODE", r.mode, 1);
        EXPECT_EQ(RunScriptCompiler(), r.result);
        EXPECT_EQ(HeadlessBoxCalls().size(), 0u);
        EXPECT_EQ(LeftoverAreas(), 0);
        EXPECT_EQ(CompilerChildren(), 0);  // the compiler was reaped
        bool handedOver = strcmp(r.mode, "ok") == 0 || strcmp(r.mode, "fail") == 0 || strcmp(r.mode, "folder") == 0;
        EXPECT_EQ(HandOverFileList.count > 0, handedOver);
        if (strcmp(r.mode, "folder") == 0) {
            EXPECT_EQ(fs::current_path(), fs::path(game + "/project"));
            EXPECT_EQ(std::string(GameFolderNative), game + "/project/");
        } else if (r.result == 0) {
            EXPECT_EQ(std::string(ProjectFolder), std::string(ExecutableFolder));
        }
    }
}

TEST_F(HandOverTest, AMissingCompilerShowsTheLicenceText) {
    fs::remove(game + "/system/VARaz/VARaz.exe");
    UseGameFolder();
    EXPECT_EQ(RunScriptCompiler(), 1);
    EXPECT_STREQ(ErrorDialogTitle, "License Information");
    EXPECT_EQ(LeftoverAreas(), 0);
}

TEST_F(HandOverTest, ACompilerThatCannotStartShowsTheBox) {
    fs::permissions(game + "/system/VARaz/VARaz.exe", fs::perms::owner_read);  // not executable
    UseGameFolder();
    EXPECT_EQ(RunScriptCompiler(), 1);
    ASSERT_EQ(HeadlessBoxCalls().size(), 1u);
    // The box gets CP932 text: decoded, it reads as the box should.
    EXPECT_EQ(Cp932ToUtf8(HeadlessBoxCalls()[0].text.c_str()), "KORINEコンパイラを起動できませんでした。");
    EXPECT_EQ(LeftoverAreas(), 0);
}

// No shared area can be made (here: a file-size limit of one byte refuses the area's size), so
// the compiler cannot be spoken to: the box says so, in CP932.
TEST_F(HandOverTest, NoSharedAreaShowsTheNoConnectionBox) {
    UseGameFolder();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const sighandler_t handler = signal(SIGXFSZ, SIG_IGN);  // the refusal comes as EFBIG only
    rlimit tiny = saved;
    tiny.rlim_cur = 1;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const int result = RunScriptCompiler();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, handler);
    EXPECT_EQ(result, -1);
    ASSERT_EQ(HeadlessBoxCalls().size(), 1u);
    EXPECT_EQ(Cp932ToUtf8(HeadlessBoxCalls()[0].text.c_str()), "KORINEコンパイラとデータ通信が出来ませんでした。");
    EXPECT_EQ(LeftoverAreas(), 0);
    EXPECT_EQ(CompilerChildren(), 0);
}

}  // namespace
