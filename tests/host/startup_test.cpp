// Start-up and shutdown on the headless backend: the executable's paths and the instance name,
// the named locks, the knock and what a run leaves in the lock folder, the one-shot start
// options, whole runs from EngineMain to shutdown (in order), a fatal report that ends a run,
// failed start-ups, the GPU fallback, the frame thread and the restart.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/engine_paths.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "draw/gpu_context.h"
#include "host/frame_loop.h"
#include "host/settings.h"
#include "host/startup.h"
#include "draw/gpu_texts.h"
#include "platform/gpu.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_gpu.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "platform/posix/instance_lock.h"
#include "script/engine_config.h"

#include "core/pack_files.h"
#include "script/compiled_files.h"
#include "script/scheduler.h"
#include "script/variables.h"
#include "tests/support/kbn_writer.h"
#include "tests/support/cg_scene.h"
#include "draw/compositor.h"
#include "host/display_state.h"
#include "cg_image.h"

namespace fs = std::filesystem;

namespace {

enum : uint8_t { NOP = 9 };  // command slot without arguments

// Puts every value a run changes back to its start-of-process value.
void ResetHostState() {
    QuitFlag = 0;
    MessageLoopRunning = 1;
    MessageLoopExitCode = 0;
    FrameCounter = 0;
    FrameStepCount = 0;
    MainWindowShown = 0;
    SkipDrawing = 0;
    NextSkipDrawing = 0;
    PacerPhase = 0;
    PacerBaseTime = 0;
    FramesPerSecond = 60;
    FrameThreadState = 255;
    SoundThreadState = 255;
    RestartRequest = 0;
    ReleaseMode = 0;
    ResetEngineSettings();
    FrameThreadMode = 0;
    TestScriptPass = nullptr;
    DisplayState = DisplayStateRecord{};
    for (WindowContext*& context : WindowContextTable) context = nullptr;
    ErrorDialogTitle = "KORINE Debug Info.";
    ResetErrorReporting();
    ReleaseCompiledFiles();
    ReleaseVariableTable();
    ReleasePackIndex();
    FreeObjectTrees();
    ClearEngineMessages();
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        InstallPlatform(HeadlessPlatformOps());
        HeadlessSetTime(0xFFFFF000u);
        ResetHostState();
        saved_cwd_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "kr-host-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
        fs::create_directories(root_ / "run");
        fs::create_directories(root_ / "Game Folder");
        setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        exe_ = (root_ / "Game Folder" / "KrEngine").string();
        WriteGame(0);
    }
    void TearDown() override {
        fs::current_path(saved_cwd_);
        ResetHostState();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Runs EngineMain with the fake executable path and the given further arguments.
    int Run(std::vector<std::string> args = {}) {
        args.insert(args.begin(), exe_);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return EngineMain(static_cast<int>(args.size()), argv.data());
    }

    // The smallest game that starts: a pack beside the executable with the configuration and
    // a script that holds the start label.
    void WriteGame(uint32_t frame_thread, uint32_t width = 640, uint32_t height = 480) {
        KbnGame game;
        game.config.frameThread = frame_thread;
        game.config.width = width;
        game.config.height = height;
        KbnScript& main = game.AddScript(0, "main.txt");
        main.Label("SYSTEM_START");
        main.Add(NOP);
        ASSERT_TRUE(WriteGamePack((root_ / "Game Folder" / "game.kpf").string(), game));
    }

    // The names in a folder, sorted.
    static std::vector<std::string> FolderEntries(const fs::path& folder) {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path saved_cwd_;
    fs::path root_;
    std::string exe_;
};

// Quits through the script scheduler on its third pass.
int QuitOnThirdPass() { return FrameCounter >= 3 ? 1 : 0; }

TEST(InstanceNameTest, BackslashesBecomeColonsAndTwoByteCharactersStayWhole) {
    struct Row {
        const char* path;
        const char* name;
    };
    const Row rows[] = {
        {"\\home\\user\\game\\krengine", ":home:user:game:krengine"},
        {"\\g\x95\x5c\\k", ":g\x95\x5c:k"},  // "表" ends in 0x5C
        {"\\a\x81", ":a\x81"},                // a lone lead byte at the end
        {"", ""},
    };
    for (const Row& row : rows) {
        char out[264];
        MakeInstanceName(row.path, out);
        EXPECT_STREQ(out, row.name) << row.path;
    }
}

TEST_F(StartupTest, PathsAreLowerCasedEngineFormsOfTheInvokedExecutable) {
    ASSERT_EQ(InitPaths(exe_.c_str()), 0);
    std::string native_folder = (root_ / "Game Folder").string() + "/";
    EXPECT_STREQ(ExecutablePathNative, exe_.c_str());
    EXPECT_STREQ(GameFolderNative, native_folder.c_str());
    std::string engine_folder = native_folder;
    for (char& c : engine_folder) {
        c = c == '/' ? '\\' : static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_STREQ(ExecutableFolder, engine_folder.c_str());
    EXPECT_EQ(std::string(ExecutablePath), engine_folder + "krengine");
    // The instance name keeps the case: Linux folders that differ in case are different games.
    std::string name = (fs::canonical(root_ / "Game Folder") / "KrEngine").string();
    for (char& c : name) c = c == '/' ? ':' : c;
    EXPECT_STREQ(InstanceName, name.c_str());

    // A relative start with "." parts names the same instance.
    std::string first = InstanceName;
    fs::current_path(root_);
    ASSERT_EQ(InitPaths("./Game Folder/./KrEngine"), 0);
    EXPECT_EQ(first, InstanceName);
    ASSERT_EQ(InitPaths("./GAME FOLDER/krengine"), 0);
    EXPECT_EQ(std::string(GameFolderNative), (root_ / "GAME FOLDER").string() + "/");
}

// Copies of a game in folders that differ only in case run side by side; a second start from
// the same folder finds the first one's lock, however the folder is reached: through "..", or
// through a link to it. A ".." after a link climbs from where the link leads, as the system
// resolves it, not by dropping the link's name from the text.
TEST_F(StartupTest, OnlyTheSameFolderIsASecondInstance) {
    fs::create_directories(root_ / "g" / "base");
    fs::create_directories(root_ / "g" / "BASE");
    fs::create_directories(root_ / "a" / "b");
    fs::create_directories(root_ / "a" / "base");
    fs::create_directory_symlink(root_ / "g" / "base", root_ / "g" / "link");
    fs::create_directory_symlink(root_ / "a" / "b", root_ / "g" / "up");
    ASSERT_EQ(InitPaths((root_ / "g" / "base" / "krengine").c_str()), 0);
    NamedLock running;
    ASSERT_EQ(AcquireNamedLock(InstanceName, &running), NAMED_LOCK_TAKEN);
    struct Row {
        const char* start;  // relative to the root
        int result;
    };
    const Row rows[] = {
        {"g/BASE/krengine", NAMED_LOCK_TAKEN},
        {"g/base/krengine", NAMED_LOCK_HELD},
        {"./g/./base/krengine", NAMED_LOCK_HELD},
        {"g/base/../base/krengine", NAMED_LOCK_HELD},
        {"g/BASE/../base/krengine", NAMED_LOCK_HELD},
        {"g/link/krengine", NAMED_LOCK_HELD},
        {"g/up/../base/krengine", NAMED_LOCK_TAKEN},  // a/base, not g/base
        {"g/base/../BASE/krengine", NAMED_LOCK_TAKEN},
    };
    fs::current_path(root_);
    for (const Row& row : rows) {
        ASSERT_EQ(InitPaths(row.start), 0) << row.start;
        NamedLock second;
        EXPECT_EQ(AcquireNamedLock(InstanceName, &second), row.result) << row.start;
        ReleaseNamedLock(&second);
    }
    ReleaseNamedLock(&running);
}

TEST_F(StartupTest, NamedLocksExcludeTheSameNameOnly) {
    NamedLock first, second, other;
    ASSERT_EQ(AcquireNamedLock(":game:a:krengine", &first), NAMED_LOCK_TAKEN);
    EXPECT_EQ(AcquireNamedLock(":game:a:krengine", &second), NAMED_LOCK_HELD);
    EXPECT_EQ(AcquireNamedLock(":game:b:krengine", &other), NAMED_LOCK_TAKEN);
    // A name too long for a file name still locks, through its hashed form.
    std::string long_name(300, 'x');
    NamedLock long_first, long_second;
    ASSERT_EQ(AcquireNamedLock(long_name.c_str(), &long_first), NAMED_LOCK_TAKEN);
    EXPECT_EQ(AcquireNamedLock(long_name.c_str(), &long_second), NAMED_LOCK_HELD);
    ReleaseNamedLock(&first);
    EXPECT_EQ(AcquireNamedLock(":game:a:krengine", &second), NAMED_LOCK_TAKEN);
    ReleaseNamedLock(&second);
    ReleaseNamedLock(&other);
    ReleaseNamedLock(&long_first);
}

TEST_F(StartupTest, LockFilePlantedAsALinkIsRefused) {
    char path[4096];
    ASSERT_EQ(NamedLockPath("planted", path, sizeof path), 0);
    fs::create_symlink(root_ / "elsewhere", path);
    NamedLock lock;
    EXPECT_EQ(AcquireNamedLock("planted", &lock), NAMED_LOCK_FAILED);
    EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
}

// Every spelling of the running game's executable is a second start: the path as given, with
// ".." in it, and through a link to its folder.
TEST_F(StartupTest, SecondStartKnocksAndLeavesWithoutAWindow) {
    ASSERT_EQ(InitPaths(exe_.c_str()), 0);
    NamedLock running;
    ASSERT_EQ(AcquireNamedLock(InstanceName, &running), NAMED_LOCK_TAKEN);
    ASSERT_EQ(ListenForKnocks(InstanceName, &running), 0);
    EXPECT_EQ(TakeKnocks(&running), 0);
    fs::create_directory_symlink(root_ / "Game Folder", root_ / "linked");

    const std::string given = exe_;
    const std::string spellings[] = {
        given,
        (root_ / "Game Folder" / ".." / "Game Folder" / "KrEngine").string(),
        (root_ / "linked" / "KrEngine").string(),
    };
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        HeadlessReset();
        ResetHostState();
        TestScriptPass = QuitOnThirdPass;  // a second instance that wrongly starts still ends
        exe_ = spelling;
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(HeadlessGetWindow(1), nullptr);
        EXPECT_EQ(HeadlessCursorCount(), 0);  // left before start-up: no shutdown ran
        EXPECT_EQ(TakeKnocks(&running), 1);
        EXPECT_EQ(TakeKnocks(&running), 0);
    }
    exe_ = given;
    ASSERT_EQ(InitPaths(exe_.c_str()), 0);
    ReleaseNamedLock(&running);

    // Nobody listens any more: the knock fails quietly.
    EXPECT_NE(KnockOnHolder(InstanceName), 0);
}

// What a second start of the running game meets on its second frame.
int second_start_result, second_start_knock;
int TrySecondStartOnSecondPass() {
    if (FrameCounter == 2) {
        NamedLock second;
        second_start_result = AcquireNamedLock(InstanceName, &second);
        ReleaseNamedLock(&second);
        second_start_knock = KnockOnHolder(InstanceName);
    }
    return QuitOnThirdPass();
}

// While the game runs, its lock and knock socket keep a second start out; a clean quit removes
// them and the start-up lock's file. The files a killed game left (its lock file and a socket
// nobody listens on) are taken over by the next start of that game and removed at its quit. In
// a lock folder deep enough that the socket takes its short hashed name, that one goes too.
TEST_F(StartupTest, CleanQuitLeavesNothingInTheLockFolder) {
    struct Row {
        const char* what;
        bool after_killed_game;
        std::string folder;
    };
    // Deep enough that "<folder>/kr-<16 hex digits>.sock" just fills a socket address.
    const size_t run = (root_ / "run").string().size();
    const size_t deep = run < 80 ? 81 - run : 1;
    const Row rows[] = {
        {"first start", false, (root_ / "run").string()},
        {"after a killed game", true, (root_ / "run").string()},
        {"deep lock folder", true, (root_ / "run" / std::string(deep, 'd')).string()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fs::create_directories(row.folder);
        setenv("XDG_RUNTIME_DIR", row.folder.c_str(), 1);
        ASSERT_EQ(InitPaths(exe_.c_str()), 0);
        if (row.after_killed_game) {
            NamedLock killed;
            ASSERT_EQ(AcquireNamedLock(InstanceName, &killed), NAMED_LOCK_TAKEN);
            ASSERT_EQ(ListenForKnocks(InstanceName, &killed), 0);
            close(killed.listen_fd);  // what the system does when the process is killed
            close(killed.lock_fd);
            ASSERT_EQ(FolderEntries(row.folder).size(), 2u);
        }
        HeadlessReset();
        ResetHostState();
        second_start_result = second_start_knock = -9;
        TestScriptPass = TrySecondStartOnSecondPass;
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(FrameCounter, 3u);
        EXPECT_EQ(second_start_result, NAMED_LOCK_HELD);
        EXPECT_EQ(second_start_knock, 0);
        EXPECT_EQ(FolderEntries(row.folder), std::vector<std::string>{});
        fs::remove_all(row.folder);
    }
}

// Holders remove the lock file as they let go. A start that opened the file just before its
// removal must not go on holding a lock on the removed file while another start locks a new file
// of the same name.
TEST_F(StartupTest, LockFilesRemovedAtReleaseNeverLetTwoHoldersIn) {
    enum { THREADS = 4, ROUNDS = 3000 };
    std::atomic<int> holders{0}, most{0}, taken{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++) {
        threads.emplace_back([&] {
            for (int i = 0; i < ROUNDS; i++) {
                NamedLock lock;
                if (AcquireNamedLock("race", &lock) != NAMED_LOCK_TAKEN) continue;
                int now = holders.fetch_add(1) + 1;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {}
                taken.fetch_add(1);
                std::this_thread::yield();
                holders.fetch_sub(1);
                ReleaseNamedLock(&lock);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(most.load(), 1);
    EXPECT_GT(taken.load(), 0);
    EXPECT_EQ(FolderEntries(root_ / "run"), std::vector<std::string>{});
}

// A holder that does not pump (a modal box is open) lets its knock backlog fill up; later
// starts must still leave at once instead of waiting in the knock.
TEST_F(StartupTest, KnocksOnABusyHolderNeverWait) {
    NamedLock running;
    ASSERT_EQ(AcquireNamedLock("busy", &running), NAMED_LOCK_TAKEN);
    ASSERT_EQ(ListenForKnocks("busy", &running), 0);
    enum { KNOCKS = 16 };
    auto done = std::make_shared<std::atomic<int>>(0);
    std::thread([done] {
        for (int i = 0; i < KNOCKS; i++) {
            KnockOnHolder("busy");
            done->fetch_add(1);
        }
    }).detach();  // left behind when a knock blocks, so the test fails instead of hanging
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (done->load() < KNOCKS && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(done->load(), KNOCKS);
    EXPECT_EQ(TakeKnocks(&running), 1);
    ReleaseNamedLock(&running);
}

// An executable that cannot be found (started by a relative path from a folder that was deleted)
// is reported as such, not as a path too long; a path too long says so.
TEST_F(StartupTest, UnusablePathsEachGetTheirOwnBox) {
    struct Row {
        const char* what;
        std::string argv0;
        bool delete_folder;
        const char* text;
    };
    const Row rows[] = {
        {"executable not found", "./KrEngine", true, "The engine's executable cannot be found."},
        {"path too long", (root_ / std::string(300, 'a') / "KrEngine").string(), false,
         "The engine's folder path is too long."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HeadlessReset();
        fs::path gone = root_ / "gone";
        fs::create_directories(gone);
        fs::current_path(gone);
        if (row.delete_folder) fs::remove(gone);
        std::string arg0 = row.argv0;
        char* argv[] = {arg0.data(), nullptr};
        EXPECT_EQ(EngineMain(1, argv), 0);
        fs::current_path(saved_cwd_);
        fs::remove_all(gone);
        ASSERT_EQ(HeadlessBoxCalls().size(), 1u);
        EXPECT_EQ(HeadlessBoxCalls()[0].text, row.text);
        EXPECT_EQ(HeadlessCursorCount(), 0);  // left before start-up: no shutdown ran
    }
}

TEST_F(StartupTest, StartWhileAnotherStartIsInProgressLeavesAtOnce) {
    NamedLock other_start;
    ASSERT_EQ(AcquireNamedLock(STARTUP_LOCK_NAME, &other_start), NAMED_LOCK_TAKEN);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(HeadlessCursorCount(), 0);  // left before start-up: no shutdown ran
    ReleaseNamedLock(&other_start);
}

TEST(StartOptionTest, AsciiCaseIsIgnoredAndNothingMoreMatches) {
    struct Row {
        const char* arg;
        const char* option;
        int match;
    };
    const Row rows[] = {
        {"/krcfg", "/krcfg", 1}, {"/KrCfG", "/krcfg", 1}, {"/krcfgx", "/krcfg", 0},
        {"krcfg", "/krcfg", 0},  {"/krcf", "/krcfg", 0},  {"/INFO", "/info", 1},
        {"/info ", "/info", 0},  {nullptr, "/info", 0},   {"", "/info", 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(IsStartOption(row.arg, row.option), row.match) << (row.arg ? row.arg : "null");
    }
}

TEST_F(StartupTest, OneShotOptionsCountOnlyAsTheFirstArgument) {
    EXPECT_EQ(Run({"/INFO"}), 0);
    EXPECT_EQ(HeadlessGetWindow(1), nullptr);
    ASSERT_EQ(HeadlessBoxCalls().size(), 1u);
    EXPECT_TRUE(HeadlessBoxCalls()[0].error_dialog);
    EXPECT_EQ(HeadlessBoxCalls()[0].caption, "License Information");
    EXPECT_EQ(HeadlessCursorCount(), 1);  // shutdown ran and showed the cursor

    HeadlessReset();
    ResetHostState();
    EXPECT_EQ(Run({"/KrCfg"}), 0);  // the settings program is missing: nothing else happens
    EXPECT_EQ(HeadlessGetWindow(1), nullptr);
    EXPECT_TRUE(HeadlessBoxCalls().empty());

    HeadlessReset();
    ResetHostState();
    TestScriptPass = QuitOnThirdPass;
    EXPECT_EQ(Run({"game", "/info", "/krcfg"}), 0);
    ASSERT_NE(HeadlessGetWindow(1), nullptr);
    EXPECT_TRUE(HeadlessBoxCalls().empty());
    EXPECT_EQ(FrameCounter, 3u);
}

TEST_F(StartupTest, RunStartsUpRunsFramesOnTheClockAndShutsDownInOrder) {
    TestScriptPass = QuitOnThirdPass;
    uint32_t start = Platform->GetTime();
    EXPECT_EQ(Run(), 0);

    EXPECT_EQ(FrameCounter, 3u);
    EXPECT_EQ(FrameStepCount, 3u);
    // The first frame's base is long past, which counts as no lateness and no sleep; the
    // second sleeps its 17 ms; the third quits in its scheduler.
    EXPECT_EQ(Platform->GetTime() - start, 17u);
    const HeadlessWindow* window = HeadlessGetWindow(1);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->last_show, 1);  // the first frame showed it
    EXPECT_FALSE(window->alive);  // the close destroyed it
    EXPECT_EQ(window->client.right - window->client.left, MainLogicalWidth);
    EXPECT_EQ(WindowContextTable[0]->closeMode, 2);  // closed without asking
    EXPECT_EQ(WindowContextTable[0]->rootCg, FindNodeByPath(CgTreeRoot, "W0", 1));
    EXPECT_EQ(QuitFlag, 1);
    EXPECT_EQ(ScriptTimers[0], start);
    EXPECT_EQ(HeadlessCursorCount(), 1);  // shutdown shows the cursor
}

TEST_F(StartupTest, FatalReportDuringAFrameEndsTheRun) {
    TestScriptPass = [] {
        if (FrameCounter == 2) ReportEngineError(100010, 1);
        return 0;
    };
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(FrameCounter, 2u);
    EXPECT_EQ(MainWindowShown, 1);
    ASSERT_EQ(HeadlessBoxCalls().size(), 1u);
    EXPECT_TRUE(HeadlessBoxCalls()[0].error_dialog);
    EXPECT_FALSE(HeadlessGetWindow(1)->alive);
    EXPECT_EQ(HeadlessCursorCount(), 1);  // shutdown ran and showed the cursor
}

TEST_F(StartupTest, OldSystemsAreRefusedWithABox) {
    struct Row {
        uint8_t code;
        int refused;
    };
    for (Row row : {Row{1, 1}, Row{19, 1}, Row{20, 0}, Row{0, 0}, Row{255, 0}}) {
        SCOPED_TRACE(row.code);
        HeadlessReset();
        EXPECT_EQ(RefuseOldSystem(row.code), row.refused);
        ASSERT_EQ(HeadlessBoxCalls().size(), static_cast<size_t>(row.refused));
        if (row.refused) {
            EXPECT_EQ(HeadlessBoxCalls()[0].caption, "\x83\x47\x83\x89\x81\x5b");  // "エラー"
            EXPECT_EQ(HeadlessBoxCalls()[0].text.rfind("Windows95/NT3.5/NT4 ", 0), 0u);
        }
    }
}

// Each way the GPU can be refused at start-up shows its own box, then the fall-back box once;
// the engine runs on the CPU road and nothing of the device is left after shutdown. A refused
// hardware device that the mixed fall-back replaces shows nothing; a draw that fails in a frame
// takes the engine to the CPU road without a box; the frame thread draws through the GPU too.
TEST_F(StartupTest, GpuStartFailuresFallBackToCpuDrawingAfterTheirBox) {
    struct Row {
        const char* name;
        GpuOpId op;      // fails with GPU_ERR_FAIL
        int32_t times;   // failing calls
        uint32_t shader; // pixel-shader version the device reports
        const char* caption;
        const char* text;  // start of the first box's text; null: no box
        bool gpuStays;     // GPU drawing is still on at the end
        uint32_t frameThread;
    };
    const Row rows[] = {
        {"api", GPU_OP_CREATE_API, 1, 0x300, "", TEXT_DX_NO_OBJECT, false, 0},
        {"display mode", GPU_OP_GET_DISPLAY_MODE, 1, 0x300, "", "[DX]", false, 0},
        {"every device", GPU_OP_CREATE_DEVICE, 3, 0x300, "", TEXT_DX_NO_DEVICE, false, 0},
        {"shader level", GPU_OP_COUNT, 0, 0x104, TEXT_ENV_CHECK_CAPTION, TEXT_ENV_CHECK, false, 0},
        {"vertex layout", GPU_OP_CREATE_VERTEX_LAYOUT, 1, 0x300, "", TEXT_NO_VERTEX_LAYOUT, false, 0},
        {"effect", GPU_OP_CREATE_EFFECT, 1, 0x300, "", TEXT_NO_EFFECT, false, 0},
        {"hardware device only", GPU_OP_CREATE_DEVICE, 1, 0x300, "", nullptr, true, 0},
        {"draw in a frame", GPU_OP_DRAW_QUAD, 1, 0x300, "", nullptr, false, 0},
        {"frame thread", GPU_OP_COUNT, 0, 0x300, "", nullptr, true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteGame(row.frameThread);
        HeadlessReset();
        HeadlessGpuReset();
        InstallGpu(HeadlessGpuOps());
        ResetGpuContext();
        ResetHostState();
        UseGpuDrawing = 1;
        FilterShaderMode = 3;
        FrameTextureSize = FrameTextureSizeRecord{};
        HeadlessGpu()->caps.pixelShaderVersion = row.shader;
        if (row.op != GPU_OP_COUNT) GpuInjectFault(row.op, GPU_ERR_FAIL, 0, row.times);
        TestScriptPass = QuitOnThirdPass;
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(FrameCounter, 3u);  // the engine ran
        const auto& boxes = HeadlessBoxCalls();
        if (row.text == nullptr) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(UseGpuDrawing, row.gpuStays ? 1 : 0);
            if (row.op == GPU_OP_CREATE_DEVICE) {
                EXPECT_EQ(HeadlessGpu()->lastDevice.vertexProcessing, GPU_VERTEX_MIXED);
            }
            if (row.gpuStays) {
                EXPECT_GT(HeadlessGpu()->presentCount, 0);  // the frames went through the GPU
            } else {
                ASSERT_NE(HeadlessGetWindow(1), nullptr);
                EXPECT_GT(HeadlessGetWindow(1)->present_count, 0u);  // then through the CPU road
            }
        } else {
            EXPECT_EQ(UseGpuDrawing, 0);
            EXPECT_EQ(FilterShaderMode, 0);
            EXPECT_EQ(UseBilinearScaling, 1);
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_EQ(boxes[0].caption, row.caption);
            EXPECT_EQ(boxes[0].text.rfind(row.text, 0), 0u);
            EXPECT_EQ(boxes[1].caption, "");
            EXPECT_EQ(boxes[1].text, TEXT_GPU_FALLBACK);
            EXPECT_EQ(HeadlessGpu()->presentCount, 0);
            ASSERT_NE(HeadlessGetWindow(1), nullptr);  // the main window is made first
            EXPECT_GT(HeadlessGetWindow(1)->present_count, 0u);  // the CPU road presented
        }
        EXPECT_FALSE(HeadlessGpu()->deviceAlive);
        EXPECT_FALSE(HeadlessGpu()->apiCreated);
        EXPECT_EQ(HeadlessGpuLiveObjects(), 0);
        InstallGpu(nullptr);
    }
}

TEST(BufferSizeTest, TooLargeLogicalSizesGetHalfTheDesktop) {
    struct Row {
        int32_t lw, lh, dw, dh, bw, bh;
    };
    const Row rows[] = {
        {1280, 720, 1024, 768, 512, 384},  {800, 600, 1024, 768, 800, 600},
        {1024, 768, 1024, 768, 1024, 768}, {800, 900, 1920, 801, 960, 400},
    };
    for (const Row& r : rows) {
        int32_t bw = 0, bh = 0;
        ChooseBufferSize(r.lw, r.lh, r.dw, r.dh, &bw, &bh);
        EXPECT_EQ(bw, r.bw) << r.lw << "x" << r.lh;
        EXPECT_EQ(bh, r.bh) << r.lw << "x" << r.lh;
    }
}

// With the frame thread the frames race the main thread's pumping, so the virtual clock must
// be shared safely: the test runs on the headless table with an atomic clock in place of its
// own.
std::atomic<uint32_t> shared_clock;
uint32_t SharedGetTime() { return shared_clock.load(); }
void SharedSleep(uint32_t ms) {
    shared_clock.fetch_add(ms);
    std::this_thread::yield();
}

// The frames present and set the cursor from the frame thread; the backend must see those calls
// on the main thread only. Counted, not recorded: a call off the main thread would race here.
std::thread::id test_thread;
std::atomic<int32_t> presents, off_main_thread_calls;
void NoteThread() {
    if (std::this_thread::get_id() != test_thread) off_main_thread_calls.fetch_add(1);
}
int32_t MainOnlyPresent(uint32_t window, const uint8_t* pixels, int32_t width, int32_t height,
                        int32_t stride, const PlatformRect* src, const PlatformRect* dst) {
    NoteThread();
    presents.fetch_add(1);
    return HeadlessPlatformOps()->Present(window, pixels, width, height, stride, src, dst);
}
void MainOnlyShowCursor(int32_t show) {
    NoteThread();
    HeadlessPlatformOps()->ShowCursor(show);
}
void MainOnlyShowWindow(uint32_t window, int32_t show) {
    NoteThread();
    HeadlessPlatformOps()->ShowWindow(window, show);
}

TEST_F(StartupTest, FrameThreadRunsTheFramesUntilTheQuitRequest) {
    static PlatformOps ops;
    ops = *HeadlessPlatformOps();
    ops.GetTime = SharedGetTime;
    ops.Sleep = SharedSleep;
    ops.Present = MainOnlyPresent;
    ops.ShowCursor = MainOnlyShowCursor;
    ops.ShowWindow = MainOnlyShowWindow;
    test_thread = std::this_thread::get_id();
    presents = 0;
    off_main_thread_calls = 0;
    InstallPlatform(&ops);
    WriteGame(1);
    TestScriptPass = QuitOnThirdPass;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(FrameCounter, 3u);
    EXPECT_EQ(FrameThreadState, 1);  // ended, and shutdown waited for it
    EXPECT_EQ(HeadlessGetWindow(1)->last_show, 1);  // shown through the main thread
    EXPECT_FALSE(HeadlessGetWindow(1)->alive);
    EXPECT_GT(presents.load(), 0);  // the two frames before the quit were presented
    EXPECT_EQ(off_main_thread_calls.load(), 0);
}

// Window messages against running frames. The main thread is fed paint, activation, size and
// move messages on every pump (the sizes alternate, so the scaled frame buffer is reallocated and
// the picture goes through the draw workers' scaler), while the frame thread composes a moving
// scene and presents it. From the scheduler pass up to the pacer's clock read a frame composes
// into the root CG: the main thread must not touch the window then (a repaint would read the
// picture half composed, a resize would reallocate the buffer under the frame). A few frames
// post messages themselves and give the main thread time to take them mid-frame.
namespace racing {

std::atomic<bool> in_frame;
std::atomic<int32_t> overlaps, handled, pumps;
std::atomic<uint32_t> main_window;

bool OnFrameThread() { return std::this_thread::get_id() != test_thread; }
void NoteWindowWork() {
    if (OnFrameThread()) return;
    handled.fetch_add(1);
    if (in_frame.load()) overlaps.fetch_add(1);
}
uint32_t GetTime() {
    if (OnFrameThread()) in_frame.store(false);  // the pacer's clock read ends the composing
    return shared_clock.load();
}
int32_t GetClientRect(uint32_t window, PlatformRect* out) {
    NoteWindowWork();
    return HeadlessPlatformOps()->GetClientRect(window, out);
}
int32_t Present(uint32_t window, const uint8_t* pixels, int32_t width, int32_t height,
                int32_t stride, const PlatformRect* src, const PlatformRect* dst) {
    NoteWindowWork();
    return HeadlessPlatformOps()->Present(window, pixels, width, height, stride, src, dst);
}
void PostWindowMessages(uint32_t window, int32_t turn) {
    switch (turn % 4) {
    case 0: PostEngineMessage(window, KR_WM_PAINT, 0, 0); break;
    case 1: PostEngineMessage(window, KR_WM_ACTIVATE, 1, 0); break;
    case 2: {
        int32_t w = turn % 8 == 2 ? 80 : 160, h = turn % 8 == 2 ? 60 : 120;
        HeadlessPlatformOps()->PlaceWindow(window, 0, 0, w, h);
        PostEngineMessage(window, KR_WM_SIZE, SIZE_KIND_RESTORED, (int64_t{h} << 16) | w);
        break;
    }
    default: PostEngineMessage(window, KR_WM_MOVE, 0, 0); break;
    }
}
void PumpEvents() {
    HeadlessPlatformOps()->PumpEvents();
    uint32_t window = main_window.load();
    if (window != 0) PostWindowMessages(window, pumps.fetch_add(1));
}

int ScenePass() {
    in_frame.store(true);
    TreeNode* star = FindNodeByPath(CgTreeRoot, "W0/star", 0);
    if (star == nullptr) {
        const SceneLayer layers[] = {{"back", 0, 0, 160, 120, 0, 0, 256, false},
                                     {"star", 0, 0, 32, 32, 0, 1, 200, false}};
        AddSceneLayers(layers, 2, 7, 0, 1);
        main_window.store(WindowContextTable[0]->hwnd);
        star = FindNodeByPath(CgTreeRoot, "W0/star", 0);
    }
    static_cast<CgImage*>(star->payload)->x = static_cast<int64_t>(FrameCounter % 128);
    MarkDirtyUpwards(star);
    if (FrameCounter % 40 == 10) {
        int32_t before = handled.load();
        PostEngineMessage(main_window.load(), KR_WM_SIZE, SIZE_KIND_RESTORED, 0);
        PostEngineMessage(main_window.load(), KR_WM_PAINT, 0, 0);
        for (int i = 0; i < 50 && handled.load() == before; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (FrameCounter < 120) return 0;
    in_frame.store(false);  // the quit ends the frame before it composes
    return 1;
}

}  // namespace racing

TEST_F(StartupTest, WindowMessagesNeverMeetAFrameHalfway) {
    static PlatformOps ops;
    ops = *HeadlessPlatformOps();
    ops.GetTime = racing::GetTime;
    ops.Sleep = SharedSleep;
    ops.GetClientRect = racing::GetClientRect;
    ops.Present = racing::Present;
    ops.PumpEvents = racing::PumpEvents;
    test_thread = std::this_thread::get_id();
    racing::in_frame = false;
    racing::overlaps = 0;
    racing::handled = 0;
    racing::pumps = 0;
    racing::main_window = 0;
    InstallPlatform(&ops);
    // A small desktop keeps the buffer that the tracking limits ask for small.
    HeadlessSetDisplayInfo(PlatformDisplayInfo{320, 240, 32, {0, 0, 320, 240}, 60});
    WriteGame(1, 160, 120);
    TestScriptPass = racing::ScenePass;
    EXPECT_EQ(Run(), 0);
    EXPECT_STREQ(ErrorReportText, "");
    EXPECT_EQ(FrameCounter, 120u);
    EXPECT_EQ(FrameThreadState, 1);
    EXPECT_GT(racing::pumps.load(), 20);
    EXPECT_GT(racing::handled.load(), 20);
    EXPECT_EQ(racing::overlaps.load(), 0);
    const HeadlessWindow* window = HeadlessGetWindow(racing::main_window.load());
    ASSERT_NE(window, nullptr);
    EXPECT_GT(window->present_count, 50u);
}

TEST_F(StartupTest, RestartStartsTheExecutableAgainWithoutArguments) {
    fs::path marker = root_ / "restarted";
    {
        std::ofstream script(exe_);
        script << "#!/bin/sh\necho \"$#\" > '" << marker.string() << "'\n";
    }
    fs::permissions(exe_, fs::perms::owner_all);
    TestScriptPass = [] {
        RestartRequest = 1;  // what the quit command with restart does
        return 1;
    };
    EXPECT_EQ(Run({"/foo"}), 0);
    // The restarted program runs on its own: wait until its line is whole in the file (the shell
    // creates the file before it writes), with a generous bound for a busy machine.
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        std::ifstream in(marker, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (text.find('\n') != std::string::npos || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(text, "0\n");
}

}  // namespace
