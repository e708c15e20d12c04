// Start-up and shutdown on the headless backend: the executable's paths and the instance name,
// the named locks and the knock, the one-shot start options, whole runs from EngineMain to
// shutdown (in order), a fatal report that ends a run, failed start-ups, the GPU fallback, the
// frame thread and the restart.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/engine_paths.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "host/frame_loop.h"
#include "host/settings.h"
#include "host/standins.h"
#include "host/startup.h"
#include "platform/headless/headless.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "platform/posix/instance_lock.h"
#include "script/engine_config.h"

#include "core/pack_files.h"
#include "script/compiled_files.h"
#include "script/variables.h"
#include "tests/support/kbn_writer.h"

namespace fs = std::filesystem;

namespace {

enum : uint8_t { NOP = 9 };  // command slot without arguments

// What every start-up that gets through runs of the stand-in steps, and what every shutdown
// runs, in order.
const char STARTUP_STEPS[] = "StartSoundSystem";
const char SHUTDOWN_STEPS[] =
    "ReleaseDirectShowMovie CloseMciMovie ReleaseSoundDevice DestroyMenuHandles "
    "ReleaseGlyphCanvases ReleaseFlashHost";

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
    StandinScriptPass = nullptr;
    DisplayState = DisplayStateRecord{};
    for (WindowContext*& context : WindowContextTable) context = nullptr;
    ErrorDialogTitle = "KORINE Debug Info.";
    ResetErrorReporting();
    ReleaseCompiledFiles();
    ReleaseVariableTable();
    ReleasePackIndex();
    FreeObjectTrees();
    ClearEngineMessages();
    ClearStandinCallLog();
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
    void WriteGame(uint32_t frame_thread) {
        KbnGame game;
        game.config.frameThread = frame_thread;
        KbnScript& main = game.AddScript(0, "main.txt");
        main.Label("SYSTEM_START");
        main.Add(NOP);
        ASSERT_TRUE(WriteGamePack((root_ / "Game Folder" / "game.kpf").string(), game));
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
    std::string name = ExecutablePath;
    for (char& c : name) c = c == '\\' ? ':' : c;
    EXPECT_STREQ(InstanceName, name.c_str());

    // A relative start with "." parts and another letter case names the same instance.
    std::string first = InstanceName;
    fs::current_path(root_);
    ASSERT_EQ(InitPaths("./GAME FOLDER/./krengine"), 0);
    EXPECT_EQ(first, InstanceName);
    EXPECT_EQ(std::string(GameFolderNative), (root_ / "GAME FOLDER").string() + "/");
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

TEST_F(StartupTest, SecondStartKnocksAndLeavesWithoutAWindow) {
    ASSERT_EQ(InitPaths(exe_.c_str()), 0);
    NamedLock running;
    ASSERT_EQ(AcquireNamedLock(InstanceName, &running), NAMED_LOCK_TAKEN);
    ASSERT_EQ(ListenForKnocks(InstanceName, &running), 0);
    EXPECT_EQ(TakeKnocks(&running), 0);

    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(HeadlessGetWindow(1), nullptr);
    EXPECT_EQ(StandinCallLog(), "");
    EXPECT_EQ(TakeKnocks(&running), 1);
    EXPECT_EQ(TakeKnocks(&running), 0);
    ReleaseNamedLock(&running);

    // Nobody listens any more: the knock fails quietly.
    EXPECT_NE(KnockOnHolder(InstanceName), 0);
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

TEST_F(StartupTest, StartWhileAnotherStartIsInProgressLeavesAtOnce) {
    NamedLock other_start;
    ASSERT_EQ(AcquireNamedLock(STARTUP_LOCK_NAME, &other_start), NAMED_LOCK_TAKEN);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(StandinCallLog(), "");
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
    EXPECT_EQ(StandinCallLog(), SHUTDOWN_STEPS);

    HeadlessReset();
    ResetHostState();
    EXPECT_EQ(Run({"/KrCfg"}), 0);  // the settings program is missing: nothing else happens
    EXPECT_EQ(HeadlessGetWindow(1), nullptr);
    EXPECT_TRUE(HeadlessBoxCalls().empty());

    HeadlessReset();
    ResetHostState();
    StandinScriptPass = QuitOnThirdPass;
    EXPECT_EQ(Run({"game", "/info", "/krcfg"}), 0);
    ASSERT_NE(HeadlessGetWindow(1), nullptr);
    EXPECT_TRUE(HeadlessBoxCalls().empty());
    EXPECT_EQ(FrameCounter, 3u);
}

TEST_F(StartupTest, RunStartsUpRunsFramesOnTheClockAndShutsDownInOrder) {
    StandinScriptPass = QuitOnThirdPass;
    uint32_t start = Platform->GetTime();
    EXPECT_EQ(Run(), 0);

    EXPECT_EQ(StandinCallLog(), std::string(STARTUP_STEPS) + " " + SHUTDOWN_STEPS);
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
    StandinScriptPass = [] {
        if (FrameCounter == 2) ReportEngineError(100010, 1);
        return 0;
    };
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(FrameCounter, 2u);
    EXPECT_EQ(MainWindowShown, 1);
    ASSERT_EQ(HeadlessBoxCalls().size(), 1u);
    EXPECT_TRUE(HeadlessBoxCalls()[0].error_dialog);
    EXPECT_FALSE(HeadlessGetWindow(1)->alive);
    EXPECT_EQ(StandinCallLog(), std::string(STARTUP_STEPS) + " " + SHUTDOWN_STEPS);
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

TEST_F(StartupTest, Direct3DFailureFallsBackToCpuDrawingWithOneBox) {
    UseGpuDrawing = 1;
    FilterShaderMode = 3;
    StandinScriptPass = QuitOnThirdPass;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(FrameCounter, 3u);  // the engine ran
    EXPECT_EQ(UseGpuDrawing, 0);
    EXPECT_EQ(FilterShaderMode, 0);
    EXPECT_EQ(UseBilinearScaling, 1);
    ASSERT_EQ(HeadlessBoxCalls().size(), 1u);
    EXPECT_EQ(HeadlessBoxCalls()[0].text.rfind("GPU", 0), 0u);
    EXPECT_EQ(HeadlessBoxCalls()[0].caption, "");
    std::string log = StandinCallLog();
    EXPECT_NE(log.find("StartSoundSystem InitDirect3D"), std::string::npos);
    EXPECT_EQ(log.find("ReleaseDirect3D"), std::string::npos);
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
    StandinScriptPass = QuitOnThirdPass;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(FrameCounter, 3u);
    EXPECT_EQ(FrameThreadState, 1);  // ended, and shutdown waited for it
    EXPECT_EQ(HeadlessGetWindow(1)->last_show, 1);  // shown through the main thread
    EXPECT_FALSE(HeadlessGetWindow(1)->alive);
    EXPECT_GT(presents.load(), 0);  // the two frames before the quit were presented
    EXPECT_EQ(off_main_thread_calls.load(), 0);
}

TEST_F(StartupTest, RestartStartsTheExecutableAgainWithoutArguments) {
    fs::path marker = root_ / "restarted";
    {
        std::ofstream script(exe_);
        script << "#!/bin/sh\necho \"$#\" > '" << marker.string() << "'\n";
    }
    fs::permissions(exe_, fs::perms::owner_all);
    StandinScriptPass = [] {
        RestartRequest = 1;  // what the quit command with restart does
        return 1;
    };
    EXPECT_EQ(Run({"/foo"}), 0);
    for (int i = 0; i < 500 && !fs::exists(marker); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(marker);
    std::string count;
    std::getline(in, count);
    EXPECT_EQ(count, "0");
}

}  // namespace
