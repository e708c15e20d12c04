// The movie and Flash commands run from compiled instructions on the headless movie player:
// rectangles and their scaling, the volume mappings, the state rules of both back ends, the end
// notices through the window procedure, stop and replay, and the Flash commands' answers
// without a Flash control.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/engine_paths.h"
#include "core/errors.h"
#include "core/pack_files.h"
#include "draw/presentation.h"
#include "host/display_state.h"
#include "host/settings.h"
#include "host/window_proc.h"
#include "media/movie.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_movie.h"
#include "platform/message_queue.h"
#include "script/command_table.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/evaluator.h"
#include "script/variables.h"
#include "tests/support/command_runner.h"
#include "tests/support/expr_asm.h"
#include "tests/support/kbn_writer.h"
#include "tests/support/movie_makers.h"
#include "tests/support/pack_writer.h"
#include "window_context.h"

namespace {

enum : int32_t { INT_VAR = RUNNER_INT_VAR, STR_VAR = RUNNER_STR_VAR, REAL_VAR = RUNNER_REAL_VAR };

uint8_t P(int n) { return static_cast<uint8_t>(n - 1); }
KbnArg Int(int n, int64_t value, uint8_t op = 0) { return IntArg(P(n), value, op); }
KbnArg Text(int n, const std::string& text) { return TextArg(P(n), text); }
KbnArg Out(int n, int32_t var) { return IntArg(P(n), ExprAsm().Ref(var).Sub(var).Int(0).End().bytes); }

class MovieCommands : public ::testing::Test {
protected:
    CommandRunner runner;
    KbnGame& game = runner.game;
    std::string folder;
    WindowContext mainWindow{};
    WindowContext* savedMain = nullptr;

    void SetUp() override {
        folder = MakeScratchFolder();
        std::snprintf(GameFolderNative, sizeof GameFolderNative, "%s", folder.c_str());
        ReleasePackIndex();
        InstallPlatform(HeadlessPlatformOps());
        HeadlessReset();
        ResetErrorReporting();
        ClearEngineMessages();
        QuitFlag = 0;
        ResetHeadlessMovie();
        InstallMoviePlayer(&HeadlessMoviePlayer);
        ResetMovieState();
        MovieBackEnd = 1;
        ScalingMode = 1;
        // 640 x 480 picture shown at 2x in a 1300 x 960 view, 10 pixels in from the left.
        mainWindow.index = 0;
        mainWindow.hwnd = 7;
        mainWindow.width = 640;
        mainWindow.height = 480;
        savedMain = WindowContextTable[0];
        WindowContextTable[0] = &mainWindow;
        DisplayState.viewWidth = 1300;
        DisplayState.viewHeight = 960;
        DisplayState.bufferWidth = 1280;
        DisplayState.bufferHeight = 960;
        PictureOffset = {10, 0};

        // Slots 17 and 56: name, mode, x, y, w, h, kept value or volume; 19 and 58: the
        // queries with their output last; the stops and 59 take a few integers.
        auto params = [](int ints, bool name) {
            std::vector<KbnParam> p;
            for (int i = 1; i <= ints; i++) p.push_back({"p" + std::to_string(i), i == 1 && name ? KBN_STR : KBN_INT, 0});
            return p;
        };
        game.commands[PLAY_FLASH_SLOT].params = params(7, true);
        game.commands[PLAY_MOVIE_SLOT].params = params(7, true);
        game.commands[QUERY_FLASH_SLOT].params = params(10, false);
        game.commands[QUERY_MOVIE_SLOT].params = params(7, false);
        for (int slot : {STOP_FLASH_SLOT, STOP_MOVIE_SLOT, MOVIE_ARGS_ONLY_SLOT}) game.commands[slot].params = params(2, false);
        ASSERT_TRUE(BeginCommandRun(&runner));
        InstallMovieHandlers();
        ASSERT_TRUE(WriteFileBytes(folder + "/op.mpg", {1, 2, 3}));
        ASSERT_TRUE(WriteFileBytes(folder + "/ed.mpg", {4, 5, 6}));
        ASSERT_TRUE(WriteFileBytes(folder + "/logo.swf", {7}));
    }
    void TearDown() override {
        CmdStopMovie();
        EXPECT_EQ(HeadlessMoviesOpen(), 0);
        InstallMoviePlayer(nullptr);
        WindowContextTable[0] = savedMain;
        EndCommandRun();
        ClearEngineMessages();
        ResetErrorReporting();
        QuitFlag = 0;
        GameFolderNative[0] = '\0';
        RemoveFolderTree(folder);
    }

    int Run(int32_t command, std::vector<KbnArg> args) {
        return RunCommandInstruction(&runner, static_cast<uint8_t>(command), std::move(args));
    }
    int64_t QueryMovie(int n) {
        SetIntegerElement(INT_VAR, 0, -77);
        EXPECT_EQ(Run(QUERY_MOVIE_SLOT, {Int(n, 1), Out(7, INT_VAR)}), 0);
        return GetIntegerElement(INT_VAR, 0);
    }
    // Gives the main window a backend window large enough for every movie rectangle used here.
    void CreateMainWindow() {
        PlatformWindowDesc desc{};
        desc.title = "main";
        desc.width = 1300;
        desc.height = 960;
        mainWindow.hwnd = Platform->CreateWindow(&desc);
    }
    // Hands every queued message to the window procedure, as the message loop does.
    void DeliverMessages() {
        EngineMessage m;
        while (PeekEngineMessage(&m, 1) == 1) HandleWindowMessage(&mainWindow, m);
    }
};

TEST_F(MovieCommands, RectanglesAndVolumeScales) {
    struct Case {
        int32_t scaling, lw, lh, x, y, w, h;
        MovieRect direct, mci;
    };
    // The view is 1300 x 960 for a 1280 x 960 buffer; scaling mode 2 fits the picture into the
    // view by itself and centres it.
    const Case cases[] = {
        {1, 640, 480, 0, 0, 640, 480, {10, 0, 1280, 960}, {10, 0, 1280, 960}},
        {1, 640, 480, 5, 7, 100, 50, {15, 7, 200, 100}, {15, 7, 200, 100}},  // position not scaled
        {1, 640, 480, -20, 0, 3, 3, {-10, 0, 6, 6}, {-10, 0, 6, 6}},
        {2, 640, 480, 0, 0, 640, 480, {10, 0, 1280, 960}, {10, 0, 1280, 960}},
        {2, 640, 240, 0, 0, 640, 240, {10, 0, 1280, 960}, {0, 236, 1300, 487}},
        {1, 0, 0, 4, 4, 33, 44, {14, 4, 33, 44}, {14, 4, 33, 44}},  // no logical size: unscaled
        {2, 0, 0, 4, 4, 33, 44, {14, 4, 33, 44}, {4, 4, 33, 44}},
    };
    for (const Case& c : cases) {
        ScalingMode = c.scaling;
        mainWindow.width = c.lw;
        mainWindow.height = c.lh;
        const MovieRect d = DirectShowMovieRect(c.x, c.y, c.w, c.h);
        const MovieRect m = MciMovieRect(c.x, c.y, c.w, c.h);
        SCOPED_TRACE(testing::Message() << c.scaling << " " << c.lw << "x" << c.lh << " " << c.x << "," << c.y);
        EXPECT_EQ((std::vector<int32_t>{d.x, d.y, d.width, d.height}),
                  (std::vector<int32_t>{c.direct.x, c.direct.y, c.direct.width, c.direct.height}));
        EXPECT_EQ((std::vector<int32_t>{m.x, m.y, m.width, m.height}),
                  (std::vector<int32_t>{c.mci.x, c.mci.y, c.mci.width, c.mci.height}));
    }
    const int32_t volumes[][3] = {{0, -10000, 0}, {1, -9632, 3}, {128, -1204, 500}, {255, -6, 996}, {256, 0, 1000}};
    for (const auto& v : volumes) {
        EXPECT_EQ(MovieVolumeScale(v[0]), v[1]) << v[0];
        EXPECT_EQ(MciMovieVolume(v[0]), v[2]) << v[0];
    }
}

TEST_F(MovieCommands, PlayArgumentsRectangleAndQueries) {
    // A file without a rectangle covers the whole picture; "+= 10" moves it before the play.
    ASSERT_EQ(Run(PLAY_MOVIE_SLOT, {Text(1, "OP.MPG")}), 0);
    EXPECT_EQ(std::string(MovieState.fileName), "op.mpg");
    EXPECT_EQ(HeadlessMoviesOpen(), 0);  // nothing opens before a play
    ASSERT_EQ(Run(PLAY_MOVIE_SLOT, {Int(2, 1), Int(3, 10, ARG_OP_ADD), Int(6, 2, ARG_OP_DIVIDE), Int(7, 128)}), 0);
    const HeadlessMovieRecord& m = HeadlessMovie();
    EXPECT_EQ(m.file, "op.mpg");
    EXPECT_EQ((std::vector<int32_t>{m.x, m.y, m.width, m.height, m.volume, m.playing}),
              (std::vector<int32_t>{20, 0, 1280, 480, -1204, 1}));
    EXPECT_EQ(m.owner, 7u);
    const int64_t answers[] = {1, 10, 0, 640, 240, 128};
    for (int n = 1; n <= 6; n++) EXPECT_EQ(QueryMovie(n), answers[n - 1]) << n;
    // Without a question nothing is stored.
    SetIntegerElement(INT_VAR, 0, -5);
    ASSERT_EQ(Run(QUERY_MOVIE_SLOT, {Out(7, INT_VAR)}), 0);
    EXPECT_EQ(GetIntegerElement(INT_VAR, 0), -5);
    // Modes other than 0 and 1 do nothing; the args-only slot changes nothing.
    ASSERT_EQ(Run(PLAY_MOVIE_SLOT, {Int(2, 5), Int(7, 256)}), 0);
    EXPECT_EQ(m.volume, 0);
    EXPECT_EQ(m.playing, 1);
    ASSERT_EQ(Run(MOVIE_ARGS_ONLY_SLOT, {Int(1, 3)}), 0);
    EXPECT_EQ(MovieState.playing, 1);
}

TEST_F(MovieCommands, BadFilesLeaveNothingPlaying) {
    struct Case {
        uint8_t backEnd;
        const char* name;
        int32_t openResult;
        int expect;
        int32_t message;  // 0: nothing reported
        uint8_t quit;
    };
    const Case cases[] = {
        {1, "missing.mpg", MOVIE_OPEN_OK, -1, MSG_MEDIA_FILE_UNREADABLE, 1},
        {0, "missing.mpg", MOVIE_OPEN_OK, -1, MSG_MEDIA_FILE_UNREADABLE, 1},
        {1, "op.mpg", MOVIE_OPEN_BAD_FILE, -1, MSG_MOVIE_OPEN_FAILED, 0},
        {0, "op.mpg", MOVIE_OPEN_BAD_FILE, 0, 0, 0},  // the device's failure says nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " back end " + std::to_string(c.backEnd));
        CmdStopMovie();
        ResetErrorReporting();
        QuitFlag = 0;
        MovieBackEnd = c.backEnd;
        HeadlessMovieFailNextOpen(c.openResult);
        EXPECT_EQ(Run(PLAY_MOVIE_SLOT, {Text(1, c.name), Int(2, 1)}), c.expect);
        EXPECT_EQ(MovieState.playing, 0);
        EXPECT_EQ(MovieState.mciOpen, 0);
        EXPECT_EQ(MovieBlocksDrawing(), 0);
        EXPECT_EQ(HeadlessMoviesOpen(), 0);
        EXPECT_EQ(QuitFlag.load(), c.quit);
        EXPECT_EQ(!HeadlessBoxCalls().empty(), c.message != 0);
        HeadlessReset();
    }
    // An empty name reaches the player only through a play without any file stored.
    CmdStopMovie();
    MovieBackEnd = 1;
    ResetErrorReporting();
    EXPECT_EQ(Run(PLAY_MOVIE_SLOT, {Int(2, 1)}), -1);
    EXPECT_EQ(QuitFlag.load(), 0);
    EXPECT_EQ(MovieState.playing, 0);
}

// The two back ends' state rules over one sequence: play, end notice, replay, stop through
// mode 0, a new file while playing, and the stop command.
TEST_F(MovieCommands, BackEndStateRules) {
    struct Step {
        const char* what;
        uint8_t playing[2];   // [MCI, DirectShow]
        uint8_t blocks[2];    // MovieBlocksDrawing
        int32_t open[2];      // movies open in the player
    };
    const Step steps[] = {
        {"play", {1, 1}, {1, 1}, {1, 1}},
        {"end", {0, 0}, {1, 0}, {1, 0}},      // the MCI device stays open and keeps drawing blocked
        {"replay", {1, 1}, {1, 1}, {1, 1}},
        {"mode0", {0, 0}, {1, 0}, {1, 1}},
        {"replay", {1, 1}, {1, 1}, {1, 1}},
        {"newfile", {0, 0}, {1, 0}, {1, 1}},  // the old movie goes on until the next play
        {"replay", {1, 1}, {1, 1}, {1, 1}},
        {"stop", {0, 0}, {0, 0}, {0, 0}},
    };
    for (uint8_t backEnd : {0, 1}) {
        MovieBackEnd = backEnd;
        ASSERT_EQ(Run(PLAY_MOVIE_SLOT, {Text(1, "op.mpg")}), 0);
        const int32_t closesBefore = HeadlessMovie().closes;
        for (const Step& s : steps) {
            SCOPED_TRACE(std::string(s.what) + " back end " + std::to_string(backEnd));
            const std::string w = s.what;
            if (w == "play" || w == "replay") {
                ASSERT_EQ(Run(PLAY_MOVIE_SLOT, {Int(2, 1)}), 0);
                EXPECT_EQ(HeadlessMovie().playing, 1);
            } else if (w == "end") {
                HeadlessMovieEnd();
                EXPECT_EQ(MovieState.playing, 1);  // until the window procedure takes the notice
                DeliverMessages();
            } else if (w == "mode0") {
                ASSERT_EQ(Run(PLAY_MOVIE_SLOT, {Int(2, 0)}), 0);
                EXPECT_EQ(HeadlessMovie().playing, 0);
            } else if (w == "newfile") {
                ASSERT_EQ(Run(PLAY_MOVIE_SLOT, {Text(1, "ed.mpg")}), 0);
            } else {
                ASSERT_EQ(Run(STOP_MOVIE_SLOT, {}), 0);
                EXPECT_EQ(MovieState.fileName[0], 0);
                EXPECT_EQ(MovieState.volume, 256);
            }
            EXPECT_EQ(MovieState.playing, s.playing[backEnd]);
            EXPECT_EQ(MovieBlocksDrawing(), s.blocks[backEnd]);
            EXPECT_EQ(HeadlessMoviesOpen(), s.open[backEnd]);
        }
        EXPECT_EQ(HeadlessMovie().closes - closesBefore, 4);  // every replay closed the one before
        EXPECT_TRUE(HeadlessBoxCalls().empty());
        ResetMovieState();
    }
}

TEST_F(MovieCommands, MovieWindowFollowsAResize) {
    for (uint8_t backEnd : {0, 1}) {
        MovieBackEnd = backEnd;
        PictureOffset = {10, 0};
        DisplayState.viewWidth = 1300;
        DisplayState.bufferWidth = 1280;
        ASSERT_EQ(Run(PLAY_MOVIE_SLOT, {Text(1, "op.mpg"), Int(2, 1), Int(3, 100), Int(4, 40), Int(5, 320), Int(6, 240)}), 0);
        // The window grows to 1.5 times the picture, centred by 20 pixels.
        DisplayState.viewWidth = 1000;
        DisplayState.viewHeight = 720;
        DisplayState.bufferWidth = 960;
        DisplayState.bufferHeight = 720;
        PictureOffset = {20, 0};
        RescaleMovieWindow(1000.0 / 640, 720.0 / 480);
        const HeadlessMovieRecord& m = HeadlessMovie();
        SCOPED_TRACE(backEnd);
        // The DirectShow position is scaled with the picture, the MCI one is not.
        const std::vector<int32_t> expect = backEnd ? std::vector<int32_t>{176, 60, 480, 360}
                                                    : std::vector<int32_t>{120, 40, 480, 360};
        EXPECT_EQ((std::vector<int32_t>{m.x, m.y, m.width, m.height}), expect);
        ASSERT_EQ(Run(STOP_MOVIE_SLOT, {}), 0);
    }
}

// The real player behind the commands: the pictures reach the main window in the movie's
// rectangle, the end notice clears "playing" and releases the movie; a damaged file is refused
// without stopping the game.
TEST_F(MovieCommands, RealMoviePlaysToItsEnd) {
    InstallMoviePlayer(nullptr);
    CreateMainWindow();
    ASSERT_NE(mainWindow.hwnd, 0u);
    ASSERT_TRUE(MakeTestMovie(folder + "/Intro.mpg", MOVIE_MPEG1, 64, 48, 6, 25));
    ASSERT_EQ(Run(PLAY_MOVIE_SLOT, {Text(1, "intro.mpg"), Int(2, 1), Int(3, 100), Int(5, 320), Int(6, 240)}), 0);
    EXPECT_EQ(MovieBlocksDrawing(), 1);
    for (int i = 0; i < 1000 && MovieState.playing != 0; i++) {
        PresentMoviePicture();
        DeliverMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(MovieState.playing, 0);
    EXPECT_EQ(MovieBlocksDrawing(), 0);
    const HeadlessWindow* w = HeadlessGetWindow(mainWindow.hwnd);
    ASSERT_NE(w, nullptr);
    EXPECT_GT(w->present_count, 0u);
    EXPECT_EQ((std::vector<int32_t>{w->last_dst.left, w->last_dst.top, w->last_dst.right, w->last_dst.bottom}),
              (std::vector<int32_t>{110, 0, 750, 480}));
    EXPECT_TRUE(HeadlessBoxCalls().empty());

    ASSERT_TRUE(WriteFileBytes(folder + "/bad.mpg", std::vector<uint8_t>(300, 0x47)));
    EXPECT_EQ(Run(PLAY_MOVIE_SLOT, {Text(1, "bad.mpg"), Int(2, 1)}), -1);
    EXPECT_EQ(QuitFlag.load(), 0);
    EXPECT_EQ(MovieState.playing, 0);
    EXPECT_FALSE(HeadlessBoxCalls().empty());
}

// The backend's answers to whether a window is on screen, counted (a call that hops to the
// main thread in a real backend).
int32_t windowShownAsked = 0;
int32_t CountedIsWindowShown(uint32_t window) {
    windowShownAsked++;
    return HeadlessPlatformOps()->IsWindowShown(window);
}

// A movie waits for its first picture to be seen: in a window meant to be shown that is not on
// screen yet, it shows nothing and stays at its start, and once the window is shown its first
// picture comes first and it plays to its end, the backend no longer asked whether the window
// is on screen. Nothing holds a movie that would never be seen: in a window the game keeps
// hidden, or in an empty rectangle, it plays to its end unseen.
TEST_F(MovieCommands, RealMovieStartsWhenItsFirstPictureIsSeen) {
    struct Row {
        const char* name;
        int8_t shown;         // the main window's shown value
        int32_t width;        // of the movie rectangle
        bool presents;        // its pictures are presented
    };
    const Row rows[] = {
        {"window shown late", 1, 320, true},
        {"window kept hidden", 0, 320, true},
        {"empty rectangle", 1, 0, false},
    };
    InstallMoviePlayer(nullptr);
    static PlatformOps counted;
    counted = *HeadlessPlatformOps();
    counted.IsWindowShown = CountedIsWindowShown;
    InstallPlatform(&counted);
    ASSERT_TRUE(MakeTestMovie(folder + "/clip.mpg", MOVIE_MPEG1, 64, 48, 25, 25));  // one second
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HeadlessReset();
        CreateMainWindow();
        mainWindow.shown = row.shown;
        ASSERT_EQ(Run(PLAY_MOVIE_SLOT, {Text(1, "clip.mpg"), Int(2, 1), Int(5, row.width), Int(6, 240)}), 0);
        const HeadlessWindow* w = HeadlessGetWindow(mainWindow.hwnd);
        // Long past the whole movie's time: a window meant to be shown holds it back.
        for (int i = 0; i < 300 && MovieState.playing != 0; i++) {
            PresentMoviePicture();
            DeliverMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (row.shown == 1 && row.width > 0) {
            EXPECT_EQ(MovieState.playing, 1);
            EXPECT_EQ(w->present_count, 0u);
            Platform->ShowWindow(mainWindow.hwnd, 1);
            PresentMoviePicture();
            ASSERT_EQ(w->present_count, 1u);
            uint8_t first[3];
            MovieTestColour(0, first);
            const uint8_t* p = &w->picture[(static_cast<size_t>(120) * w->picture_width + 250) * 4];
            for (int c = 0; c < 3; c++) EXPECT_NEAR(p[c], first[c], 12) << "channel " << c;
        }
        windowShownAsked = 0;
        for (int i = 0; i < 1000 && MovieState.playing != 0; i++) {
            PresentMoviePicture();
            DeliverMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(MovieState.playing, 0);
        EXPECT_EQ(w->present_count > 0, row.presents);
        if (row.shown == 1 && row.width > 0) {
            EXPECT_EQ(windowShownAsked, 0);
        }
        ASSERT_EQ(Run(STOP_MOVIE_SLOT, {}), 0);
    }
}

// A movie whose sound starts well before its first picture (sound from 0 s, pictures from 2.52 s
// to 5 s, MP2 with MPEG-1 in a program stream and with MPEG-4 in Matroska), played by the
// command in a window on screen: its first picture is presented, and its end comes when its
// sound has played, 5 s after that present. The decoder used to wait for room for its sound
// behind a clock held for the first picture, so no picture came and the movie never ended.
// Bounds: the clock starts with the first present and the sound lasts to 5 s of it; 1 s more
// for a busy machine under the sanitizers.
TEST_F(MovieCommands, RealMovieWhoseSoundComesFirstShowsItsPicturesAndEnds) {
    constexpr int32_t FPS = 25, FIRST = 63, LAST_ENDS = 125;
    constexpr double LENGTH = static_cast<double>(LAST_ENDS) / FPS;
    struct Row {
        const char* file;
        MovieCodec codec;
        const char* container;
    };
    const Row rows[] = {{"late.mpg", MOVIE_MPEG1, nullptr}, {"late.mkv", MOVIE_MPEG4, "matroska"}};
    InstallMoviePlayer(nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        MovieSpec spec;
        spec.codec = row.codec;
        spec.container = row.container;
        spec.width = 64;
        spec.height = 48;
        spec.frames = LAST_ENDS - FIRST;
        spec.fps = FPS;
        spec.stamp = [](int32_t i) { return int64_t{FIRST} + i; };
        spec.picture = [](int32_t i, std::vector<uint8_t>* bgr) {
            uint8_t colour[3];
            MovieTestColour(i, colour);
            bgr->resize(64 * 48 * 3);
            for (size_t p = 0; p < bgr->size(); p += 3) std::memcpy(&(*bgr)[p], colour, 3);
        };
        spec.sound = [](int64_t at, int32_t count, int16_t* pcm) {
            for (int32_t i = 0; i < count; i++) {
                pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(9000 * std::sin(2 * 3.14159265 * 440 * (at + i) / 44100.0));
            }
        };
        ASSERT_TRUE(MakeMovie(folder + "/" + row.file, spec));
        HeadlessReset();
        CreateMainWindow();
        mainWindow.shown = 1;
        Platform->ShowWindow(mainWindow.hwnd, 1);
        ASSERT_EQ(Run(PLAY_MOVIE_SLOT, {Text(1, row.file), Int(2, 1), Int(5, 320), Int(6, 240)}), 0);
        const HeadlessWindow* w = HeadlessGetWindow(mainWindow.hwnd);
        const auto start = std::chrono::steady_clock::now();
        auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
        double firstShown = -1;
        std::vector<uint8_t> first;
        while (MovieState.playing != 0 && seconds() < LENGTH + 10) {
            PresentMoviePicture();
            if (firstShown < 0 && w->present_count > 0) {
                firstShown = seconds();
                first = w->picture;
            }
            DeliverMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const double ended = seconds();
        ASSERT_GE(firstShown, 0) << "no picture was presented";
        uint8_t colour[3];
        MovieTestColour(0, colour);
        const uint8_t* p = &first[(static_cast<size_t>(120) * w->picture_width + 250) * 4];
        for (int c = 0; c < 3; c++) EXPECT_NEAR(p[c], colour[c], 12) << "channel " << c;
        EXPECT_EQ(MovieState.playing, 0) << "not ended after " << ended << " s";
        EXPECT_GE(ended - firstShown, LENGTH - 1.0 / FPS);
        EXPECT_LE(ended - firstShown, LENGTH + 1.0);
        ASSERT_EQ(Run(STOP_MOVIE_SLOT, {}), 0);
    }
}

// Without a Flash control every play takes the failure road; the table runs the commands in
// order and checks each answer.
TEST_F(MovieCommands, FlashAnswersWithoutAControl) {
    struct Step {
        int32_t command;
        std::vector<KbnArg> args;
        int result;
        int32_t var;
        double answer;   // of a query into var
    };
    const Step steps[] = {
        {PLAY_FLASH_SLOT, {Text(1, "LOGO.SWF"), Int(2, 1), Int(7, 42)}, 0, 0, 0},
        {QUERY_FLASH_SLOT, {Int(1, 1), Out(10, INT_VAR)}, 0, INT_VAR, 0},      // not playing: polls go on
        {QUERY_FLASH_SLOT, {Int(2, 1), Out(10, INT_VAR)}, 0, INT_VAR, 0},      // no variable, no box
        {QUERY_FLASH_SLOT, {Int(5, 1), Out(10, INT_VAR)}, 0, INT_VAR, 640},
        {QUERY_FLASH_SLOT, {Int(6, 1), Out(10, INT_VAR)}, 0, INT_VAR, 480},
        {QUERY_FLASH_SLOT, {Int(7, 1), Out(10, INT_VAR)}, 0, INT_VAR, 0},
        {QUERY_FLASH_SLOT, {Int(8, 1), Out(10, INT_VAR)}, 0, INT_VAR, 42},
        {QUERY_FLASH_SLOT, {Int(9, 1), Out(10, INT_VAR)}, 0, INT_VAR, 0},
        {PLAY_FLASH_SLOT, {Int(2, 1), Int(3, 16, ARG_OP_ADD)}, 0, 0, 0},       // a second window, no second box
        {QUERY_FLASH_SLOT, {Int(3, 1), Out(10, INT_VAR)}, 0, INT_VAR, 16},
        {STOP_FLASH_SLOT, {}, 0, 0, 0},
        {QUERY_FLASH_SLOT, {Int(8, 1), Out(10, REAL_VAR)}, 0, REAL_VAR, 0},
        {QUERY_FLASH_SLOT, {Int(9, 1), Out(10, INT_VAR)}, 0, INT_VAR, 0},
        {PLAY_FLASH_SLOT, {Text(1, "none.swf"), Int(2, 1)}, -1, 0, 0},         // missing file: fatal
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        EXPECT_EQ(Run(s.command, s.args), s.result);
        if (s.var == INT_VAR) {
            EXPECT_EQ(GetIntegerElement(INT_VAR, 0), static_cast<int64_t>(s.answer));
        } else if (s.var == REAL_VAR) {
            EXPECT_EQ(GetRealElement(REAL_VAR, 0), s.answer);
        }
        if (i == 1) {
            // The child window covers the picture at the buffer's scale; one notice box per run.
            const FlashHostStateRecord& f = FlashHostState;
            EXPECT_EQ((std::vector<int32_t>{f.windowX, f.windowY, f.windowWidth, f.windowHeight}),
                      (std::vector<int32_t>{10, 0, 1280, 960}));
            EXPECT_EQ(std::string(f.fileName), "logo.swf");
            EXPECT_EQ(f.playing, 1);
            EXPECT_EQ(f.references, 0);
        }
    }
    ASSERT_FALSE(HeadlessBoxCalls().empty());
    EXPECT_EQ(HeadlessBoxCalls()[0].text.rfind("ATL.DLL", 0), 0u);
    EXPECT_EQ(HeadlessBoxCalls()[0].caption, "");
    EXPECT_EQ(QuitFlag.load(), 1);  // from the missing file only
    EXPECT_EQ(FlashHostState.windowsMade, 2);
    // A text variable for a stopped movie's frame count is a fatal type error.
    ResetErrorReporting();
    QuitFlag = 0;
    ASSERT_EQ(Run(QUERY_FLASH_SLOT, {Int(9, 1), Out(10, STR_VAR)}), 0);
    EXPECT_EQ(QuitFlag.load(), 1);
}

}  // namespace
