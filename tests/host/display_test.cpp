// Display modes, monitors and the window commands on the headless backend: every fit mode and the
// halving, the choice of the full-screen mode, the switch both ways and its failures, the monitor
// list, the window command's steps in order, the shape, the window queries and the settings
// command.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cg_image.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "image/cg_image.h"
#include "host/display_modes.h"
#include "host/display_state.h"
#include "host/frame_loop.h"
#include "host/settings.h"
#include "host/window_commands.h"
#include "host/windows.h"
#include "platform/headless/headless.h"
#include "platform/message_queue.h"
#include "script/decode_args.h"
#include "script/variables.h"
#include "tests/support/error_message_writer.h"

namespace {

// One decoded argument: its number (1-based), value, text and output element.
struct A {
    // The argument number, 1-based; SetArgs stores its position at map[n - 1].
    int32_t n;
    int64_t value = 0;
    const char* text = nullptr;
    int32_t var = 0, element = 0;
};

// Fills DecodedArguments the way the decoder leaves it: the map is cleared, so an argument not
// listed maps to position 0, and each listed one takes the next position from 1 upward. For
// example, SetArgs({{1, 0}, {7, 1}}) gives count 2, map[0] = 1 and map[6] = 2.
void SetArgs(std::initializer_list<A> args) {
    std::memset(DecodedArguments.map, 0, sizeof DecodedArguments.map);
    DecodedArguments.count = 0;
    for (const A& a : args) {
        uint8_t pos = ++DecodedArguments.count;
        DecodedArgument& d = DecodedArguments.positions[pos];
        // Resetting the record would lose the text pointer, so it is taken first and put back
        // after the reset.
        char* buffer = d.text;  // the decoder's own buffer, kept from one decoding to the next
        d = DecodedArgument{};
        d.value = a.value;
        if (a.text != nullptr) {
            // A buffer of ARGUMENT_TEXT_BUFFER bytes is allocated only the first time a position
            // gets text, and is reused after that.
            if (buffer == nullptr) buffer = static_cast<char*>(std::malloc(ARGUMENT_TEXT_BUFFER));
            // snprintf cuts a longer text to the buffer's size and always ends it with a NUL.
            std::snprintf(buffer, ARGUMENT_TEXT_BUFFER, "%s", a.text);
        }
        d.text = buffer;
        d.referenceVariable = a.var;
        d.referenceElement = a.element;
        DecodedArguments.map[a.n - 1] = pos;
    }
}

// Output variables for the query tests; the table in SetUp holds 1010 variables, so all three
// numbers fit, and each gets one dimension of four elements.
constexpr int32_t V_INT = 1000, V_REAL = 1001, V_STR = 1002;

class Display : public ::testing::Test {
protected:
    // The order matters: the headless platform is reset and installed before any window exists,
    // and the error message file is parsed before anything can report.
    void SetUp() override {
        HeadlessReset();
        InstallPlatform(HeadlessPlatformOps());
        ResetEngineSettings();
        ResetErrorReporting();
        // Reports read "#<id>", so a test can tell which message came.
        messages_ = WriteErrorMessageFile({{101140, "#101140"}, {101250, "#101250 %s"}, {100242, "#100242 %s"},
                                           {101310, "#101310 %s %s %d"}, {101320, "#101320 %s"},
                                           {101330, "#101330 %s %s %d"}, {105210, "#105210"}});
        // Every report in these tests needs this file; without it Reported() would find no '#' and
        // read 0.
        ASSERT_EQ(ParseErrorMessageFile(messages_.data(), messages_.size()), 0);
        QuitFlag = 0;
        DisplayState = DisplayStateRecord{};
        DragLayerState = DragLayerStateRecord{};
        MonitorList = MonitorListRecord{};
        // A 1920x1080 desktop at 32 bits; the fit, halving and full-screen cases below use these
        // numbers.
        DesktopMetrics = DesktopMetricsRecord{1920, 1080, 32, 60};
        ASSERT_EQ(CreateWindowContexts(), 0);
        main_ = WindowContextTable[0];
        main_->width = 800;
        main_->height = 600;
        // CreateEngineWindow returns 1 when the window is made.
        ASSERT_EQ(CreateEngineWindow(main_, "Game", "Game"), 1);
        SetupWindowContext(main_, "Game");
        // Window 0 is marked as made, matching the state 1 that the window command gives a new sub
        // window.
        WindowStateTable[0] = 1;
        // The 800x600 client at 100,100 is where later tests expect the window to return after
        // full screen.
        Platform->PlaceWindow(main_->hwnd, 100, 100, 800, 600);
        DisplayState.viewWidth = DisplayState.bufferWidth = 800;
        DisplayState.viewHeight = DisplayState.bufferHeight = 600;
        // The view, buffer and scaled frame buffer all start at 800x600, the size the windowed
        // display returns to.
        ResizeScaledFrameBuffer(800, 600);
        ASSERT_EQ(CreateVariableTable(1010), 0);
        int64_t four = 4;
        // Each output variable gets one dimension of four elements, so element indices 0..3 are
        // valid.
        for (int32_t v : {V_INT, V_REAL, V_STR}) SetVariableDimensions(v, 1, &four);
        CreateIntegerVariable(V_INT, 0);
        CreateRealVariable(V_REAL, 0.0);
        CreateStringVariable(V_STR, "", 0);
    }
    void TearDown() override {
        // Releases what SetUp and the tests made, and clears messages and the quit request so no
        // state passes to the next test.
        ReleaseVariableTable();
        ReleaseScaledFrameBuffer();
        ReleaseDecodedArguments();
        ResetErrorReporting();
        ClearEngineMessages();
        QuitFlag = 0;
    }
    // The headless backend's record of a window, where the tests read its flags, rectangles and
    // call counts.
    const HeadlessWindow* Win(const WindowContext* c) { return HeadlessGetWindow(c->hwnd); }

    // The id of the last report, 0 when none came.
    static int32_t Reported() {
        // Reads the number after the first '#'; atoi stops at the first non-digit, so "#101250
        // ghost/" gives 101250.
        const char* hash = std::strchr(ErrorReportText, '#');
        return hash != nullptr ? std::atoi(hash + 1) : 0;
    }

    WindowContext* main_ = nullptr;
    std::vector<uint8_t> messages_;
};

// Each row sets the scaling mode and the maximized flag, then fits a logical lw x lh into a tw x
// th target. For example, 800x600 into 1000x1000 in mode 1 is limited by the width, 1000/800 =
// 1.25, giving 1000x750 and fit 1; into 1920x1080 it is limited by the height, 1080/600 = 1.8,
// giving 1440x1080 and fit 2.
TEST_F(Display, FitModesAndTheHalving) {
    struct Case {
        int32_t scaling;
        uint8_t maximized;
        int32_t lw, lh, tw, th;
        int32_t bw, bh, fit;
    } cases[] = {
        {1, 0, 800, 600, 1000, 1000, 1000, 750, 1},    // fit inside, letterbox
        {1, 0, 800, 600, 1920, 1080, 1440, 1080, 2},   // fit inside, pillarbox
        {2, 0, 800, 600, 1000, 1000, 1333, 1000, 2},   // fill overflows the width
        {2, 0, 800, 600, 1920, 1080, 1920, 1440, 1},   // larger than the screen: never halved
        {3, 0, 800, 600, 1280, 720, 1280, 720, 3},     // stretch
        {0, 0, 800, 600, 1280, 720, 800, 600, 0},      // keep
        {0, 0, 2560, 1440, 1280, 720, 960, 540, 0},    // keep, larger than the screen: halved
        {1, 0, 800, 600, 3840, 2160, 960, 540, 2},     // fit inside beyond the screen: halved
        {3, 1, 800, 600, 1000, 1000, 1000, 750, 1},    // maximized always fits inside
        {2, 1, 800, 600, 3000, 3000, 3000, 2250, 1},   // ... and mode 2 still never halves
        {1, 0, 0, 0, 1280, 720, 720, 720, 2},          // a logical size of 0 divides by 1
        {2, 0, 0, 0, 1280, 720, 1280, 1280, 1},
    };
    for (const Case& c : cases) {
        ScalingMode = c.scaling;
        DisplayState.maximized = c.maximized;
        // The result is 0 for every row, including a logical size of 0, which is treated as 1x1:
        // fitted inside 1280x720 it gives 720x720, and filled it gives 1280x1280.
        EXPECT_EQ(FitScreenToMonitor(c.lw, c.lh, c.tw, c.th), 0);
        EXPECT_EQ(DisplayState.bufferWidth, c.bw) << c.scaling << " " << c.tw << "x" << c.th;
        EXPECT_EQ(DisplayState.bufferHeight, c.bh) << c.scaling << " " << c.tw << "x" << c.th;
        EXPECT_EQ(DisplayState.fitResult, c.fit) << c.scaling << " " << c.tw << "x" << c.th;
        // The buffer holds one spare row plus 4 bytes: 1000x750 gives 1000 * 4 * 751 + 4 = 3004004
        // bytes.
        EXPECT_EQ(ScaledFrameBufferBytes, int64_t{c.bw} * 4 * (c.bh + 1) + 4);
    }
}

// With pick 1 the chooser takes a headless mode with the monitor's aspect and the desktop's depth;
// with pick 0 it takes the monitor's size. For example, 1300x600 on a 16:9 monitor skips 1280x720,
// which is too narrow, and takes 1600x900. In the fourth row the 1280x720 mode is at 16 bits, so
// 1600x900 is chosen even for 800x600.
TEST_F(Display, FullScreenModeChoice) {
    using Modes = std::vector<PlatformDisplayMode>;
    const Modes all = {{640, 480, 32, 60}, {1600, 900, 32, 60}, {1280, 720, 32, 60},
                       {1920, 1080, 32, 60}, {1024, 768, 32, 60}};
    struct Case {
        uint8_t pick;
        PlatformRect monitor;
        Modes modes;
        int32_t lw, lh;
        int32_t w, h;
    } cases[] = {
        {1, {0, 0, 1920, 1080}, all, 800, 600, 1280, 720},    // the smallest 16:9 mode that holds it
        {1, {0, 0, 1920, 1080}, all, 1300, 600, 1600, 900},
        {1, {0, 0, 1920, 1080}, all, 2000, 1200, 1920, 1080}, // none large enough: the monitor
        {1, {0, 0, 1920, 1080}, {{1280, 720, 16, 60}, {1600, 900, 32, 60}}, 800, 600, 1600, 900},
        {1, {0, 0, 1280, 1024}, all, 800, 600, 1280, 1024},   // no 5:4 mode: the monitor
        {0, {0, 0, 1920, 1080}, all, 800, 600, 1920, 1080},   // the monitor's own size
        {1, {0, 0, 1920, 0}, all, 800, 600, 1920, 0},         // a monitor without height: no division
    };
    for (const Case& c : cases) {
        PickFullScreenMode = c.pick;
        HeadlessSetMonitors({c.monitor});
        HeadlessSetDisplayModes(c.modes);
        main_->width = c.lw;
        main_->height = c.lh;
        // The monitor list is rebuilt after HeadlessSetMonitors, so the chooser sees this row's
        // monitor rather than the previous row's.
        ListMonitors();
        int32_t w = 0, h = 0;
        ChooseFullScreenSize(main_, 0, &w, &h);
        EXPECT_EQ(w, c.w) << c.lw << "x" << c.lh;
        EXPECT_EQ(h, c.h) << c.lw << "x" << c.lh;
    }
}

// The window is placed on the second monitor (x 1920..3840), so full screen must use monitor 1 and
// put the client at its left edge, 1920. The 800x600 logical picture fitted inside 1280x720 gives
// a 960 buffer width.
TEST_F(Display, FullScreenOnAndOffGivesTheWindowBack) {
    HeadlessSetMonitors({{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}});
    Platform->PlaceWindow(main_->hwnd, 2200, 100, 800, 600);  // on the second monitor
    uint32_t windowed_flags = Win(main_)->flags;
    // SetDisplayMode returns 0 when the requested mode is already in force and 1 when it acted.
    EXPECT_EQ(SetDisplayMode(0), 0);  // already windowed: nothing happens
    EXPECT_EQ(SetDisplayMode(1), 1);
    EXPECT_EQ(DisplayState.fullScreen, 1);
    EXPECT_TRUE(Win(main_)->full_screen);
    EXPECT_EQ(Win(main_)->full_screen_monitor, 1);
    EXPECT_EQ(Win(main_)->full_screen_mode.width, 1280);
    EXPECT_EQ(DisplayState.viewWidth, 1280);
    EXPECT_EQ(DisplayState.bufferWidth, 960);  // fit inside 1280x720: pillarbox
    // Full screen removes the border, the sizing frame and the minimize box, and leaves the
    // maximize box as it was in the window.
    EXPECT_EQ(Win(main_)->flags & (KR_WINDOW_BORDER | KR_WINDOW_RESIZABLE | KR_WINDOW_MINIMIZE_BOX), 0u);
    EXPECT_EQ(Win(main_)->flags & KR_WINDOW_MAXIMIZE_BOX, windowed_flags & KR_WINDOW_MAXIMIZE_BOX);
    EXPECT_EQ(Win(main_)->client.left, 1920);
    int32_t x, y;
    Platform->GetCursorPos(&x, &y);
    // The cursor goes to the monitor's centre: (1920 + 3840) / 2 = 2880 and 1080 / 2 = 540.
    EXPECT_EQ(x, 2880);
    EXPECT_EQ(y, 540);
    EXPECT_EQ(SetDisplayMode(1), 0);

    // Leaving full screen from a maximized state clears the maximized flag, posts a restore
    // command and returns the view and buffer to 800x600, whose buffer takes 800 * 4 * 601 + 4 =
    // 1923204 bytes.
    DisplayState.maximized = 1;
    EXPECT_EQ(SetDisplayMode(0), 1);
    EXPECT_EQ(DisplayState.fullScreen, 0);
    EXPECT_EQ(DisplayState.maximized, 0);
    EXPECT_FALSE(Win(main_)->full_screen);
    EXPECT_NE(Win(main_)->flags & KR_WINDOW_BORDER, 0u);
    EXPECT_EQ(DisplayState.viewWidth, 800);
    EXPECT_EQ(DisplayState.bufferHeight, 600);
    EXPECT_EQ(DisplayState.sizeIgnoreCountdown, SIZE_IGNORE_FRAMES);
    EXPECT_EQ(ScaledFrameBufferBytes, int64_t{800} * 4 * 601 + 4);
    EngineMessage m;
    ASSERT_TRUE(PeekEngineMessage(&m, 1));  // the maximized window is restored
    EXPECT_EQ(m.kind, uint32_t{KR_WM_SYSCOMMAND});
    EXPECT_EQ(m.a, KR_SC_RESTORE);
    // Twenty-five steps are more than the countdown holds, and it stops at 0 instead of going
    // below.
    for (int i = 0; i < 25; i++) StepSizeIgnoreCountdown();
    EXPECT_EQ(DisplayState.sizeIgnoreCountdown, 0);
}

// A full-screen round trip: the window comes to the top keeping a topmost window topmost, and the
// sizing border it gets back is taken away again after the 20 size-ignore frames unless the
// sizing-frame byte asks for one.
TEST_F(Display, FullScreenRoundTripKeepsTopmostAndEndsTheSizingBorder) {
    // Each row runs the window command on window 0, then full screen on and off, and watches the
    // topmost flag, the stacking and the sizing border.
    struct Row {
        const char* what;
        bool topmost;
        uint8_t sizing_frame;
    };
    const Row rows[] = {{"topmost, no sizing border", true, 0},
                        {"normal, no sizing border", false, 0},
                        {"topmost, sizing border", true, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Argument 7 sets the topmost state and argument 26 sets the sizing-frame byte.
        SetArgs({{1, 0}, {7, row.topmost ? 1 : 0}, {26, row.sizing_frame}});
        ASSERT_EQ(RunWindowCommand(), 0);
        EXPECT_EQ((Win(main_)->flags & KR_WINDOW_RESIZABLE) != 0, row.sizing_frame != 0);
        ASSERT_EQ(SetDisplayMode(1), 1);
        ASSERT_TRUE(Win(main_)->full_screen);
        // A topmost window is raised within the topmost band (stack order 1); a normal one is
        // raised within the normal band (stack order 0).
        EXPECT_EQ(Win(main_)->stack_order, row.topmost ? 1 : 0) << "raised within its band";
        EXPECT_EQ((Win(main_)->flags & KR_WINDOW_TOPMOST) != 0, row.topmost);
        ASSERT_EQ(SetDisplayMode(0), 1);
        EXPECT_EQ((Win(main_)->flags & KR_WINDOW_TOPMOST) != 0, row.topmost);
        EXPECT_NE(Win(main_)->flags & KR_WINDOW_RESIZABLE, 0u);
        // One step short of SIZE_IGNORE_FRAMES, the sizing border from the restore is still
        // present; the final step removes it unless the sizing-frame byte was set.
        for (int i = 0; i < SIZE_IGNORE_FRAMES - 1; i++) StepSizeIgnoreCountdown();
        EXPECT_NE(Win(main_)->flags & KR_WINDOW_RESIZABLE, 0u) << "still within the countdown";
        StepSizeIgnoreCountdown();
        EXPECT_EQ(DisplayState.sizeIgnoreCountdown, 0);
        EXPECT_EQ((Win(main_)->flags & KR_WINDOW_RESIZABLE) != 0, row.sizing_frame != 0);
        EXPECT_NE(Win(main_)->flags & KR_WINDOW_BORDER, 0u);
        EXPECT_EQ((Win(main_)->flags & KR_WINDOW_TOPMOST) != 0, row.topmost);
        // Messages posted by the round trip are cleared, so the next row's queue starts empty.
        ClearEngineMessages();
    }
}

TEST_F(Display, FailedDisplayChangesGoBackToWindowed) {
    // No mode of the monitor's size at the desktop's depth: a box names the size.
    PickFullScreenMode = 0;
    // The only mode of the monitor's size is at 16 bits, while the desktop is at 32, so the
    // chooser finds no mode. The display stays windowed, one message box names the size, and
    // nothing quits, even though SetDisplayMode still returns 1.
    HeadlessSetDisplayModes({{1920, 1080, 16, 60}});
    EXPECT_EQ(SetDisplayMode(1), 1);
    EXPECT_EQ(DisplayState.fullScreen, 0);
    EXPECT_FALSE(Win(main_)->full_screen);
    EXPECT_NE(Win(main_)->flags & KR_WINDOW_BORDER, 0u);
    ASSERT_EQ(HeadlessBoxCalls().size(), 1u);
    EXPECT_NE(HeadlessBoxCalls()[0].text.find("1920 x 1080"), std::string::npos);
    EXPECT_EQ(QuitFlag, 0);

    // The change itself fails: a report that is not fatal.
    HeadlessSetDisplayModes({{1920, 1080, 32, 60}});
    // Now a mode exists, but the backend refuses the switch: the display again stays windowed,
    // with report 105210 and no quit request.
    HeadlessFailFullScreen(true);
    EXPECT_EQ(SetDisplayMode(1), 1);
    EXPECT_EQ(DisplayState.fullScreen, 0);
    EXPECT_EQ(Reported(), 105210);
    EXPECT_EQ(QuitFlag, 0);
}

TEST_F(Display, MonitorListAndTheMonitorOfAWindow) {
    std::vector<PlatformRect> many;
    // Twenty monitors, each 1000 wide, side by side, so monitor i starts at x = i * 1000.
    for (int i = 0; i < 20; i++) many.push_back({i * 1000, 0, i * 1000 + 1000, 800});
    HeadlessSetMonitors(many);
    ListMonitors();
    EXPECT_EQ(MonitorList.count, 15);  // entry 15 is written, the count stays 15
    EXPECT_EQ(MonitorList.entries[15].left, 15000);
    // A window at x 15100 lies on the monitor spanning 15000..16000, the one written at entry 15.
    Platform->PlaceWindow(main_->hwnd, 15100, 100, 400, 300);
    EXPECT_EQ(MonitorIndexOfWindow(main_->hwnd), 15);

    HeadlessSetMonitors({{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}});
    int32_t w, h;
    // At x 4000 the window is right of both monitors, so the nearer one, monitor 1 (1920..3200,
    // 1280x1024), is chosen.
    Platform->PlaceWindow(main_->hwnd, 4000, 200, 400, 300);  // right of every monitor: nearest
    EXPECT_EQ(FindWindowMonitor(main_->hwnd, &w, &h), 1);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 1024);
    EXPECT_EQ(FindWindowMonitor(0, &w, &h), 0);  // no window: entry 0

    // With no monitors from the platform, the list holds one entry of the desktop's 1920x1080.
    HeadlessSetMonitors({});  // the platform lists none: the display's size
    ListMonitors();
    EXPECT_EQ(MonitorList.count, 1);
    EXPECT_EQ(MonitorList.entries[0].width, 1920);
}

TEST_F(Display, NewSubWindows) {
    // Argument 1 picks window 2, and argument 2, the title, is missing: the report is fatal, the
    // window state becomes -1 and no headless window is added.
    SetArgs({{1, 2}});
    EXPECT_EQ(RunWindowCommand(), -1);  // no title: nothing is made
    EXPECT_EQ(Reported(), 101320);
    EXPECT_EQ(QuitFlag, 1);
    EXPECT_EQ(WindowStateTable[2], -1);
    EXPECT_EQ(HeadlessLiveWindowCount(), 1);
    QuitFlag = 0;

    // An empty title becomes a single space, and the new window gets the defaults: 128x128 at x 0,
    // shown, close mode 1 and no maximize.
    SetArgs({{1, 1}, {2, 0, ""}});
    EXPECT_EQ(RunWindowCommand(), 0);
    WindowContext* w = WindowContextTable[1];
    EXPECT_EQ(WindowStateTable[1], 1);
    EXPECT_STREQ(w->title, " ");
    EXPECT_EQ(Win(w)->title, " ");
    EXPECT_EQ(w->width, 128);
    EXPECT_EQ(w->height, 128);
    EXPECT_EQ(w->x, 0);
    EXPECT_TRUE(Win(w)->shown);
    EXPECT_EQ(w->shown, 1);
    EXPECT_EQ(w->closeMode, 1);
    EXPECT_EQ(w->maximizeAllowed, 0);

    // A title longer than the record is cut before a two-byte character that would not fit.
    std::string title(261, 'a');
    title += "\x82\xa0\x82\xa0";
    SetArgs({{1, 1}, {2, 0, title.c_str()}});
    EXPECT_EQ(RunWindowCommand(), 0);
    // The 261 plain characters are kept and neither two-byte character is kept in part.
    EXPECT_EQ(std::strlen(w->title), 261u);
}

TEST_F(Display, WindowCommandStepsInOrder) {
    // The size (8, 9) is 320x200 and the position (5, 6) is 40,50. Z-order 3 (7) puts the window
    // below the main window, the flash (20, 21) is 4 times with a 300 timeout, argument 17 allows
    // maximizing and argument 19 gives close mode 3, which a sub window accepts.
    SetArgs({{1, 1}, {2, 0, "Sub"}, {8, 320}, {9, 200}, {5, 40}, {6, 50}, {7, 3}, {20, 4}, {21, 300},
             {17, 1}, {19, 3}});
    EXPECT_EQ(RunWindowCommand(), 0);
    WindowContext* w = WindowContextTable[1];
    EXPECT_EQ(Win(w)->client.right - Win(w)->client.left, 320);
    EXPECT_EQ(Win(w)->client.left, 40);
    EXPECT_EQ(Win(w)->client.top, 50);
    EXPECT_EQ(Win(w)->stack_order, 3);
    EXPECT_EQ(Win(w)->stack_below, main_->hwnd);
    EXPECT_EQ(Win(w)->flash_count, 4u);
    EXPECT_EQ(Win(w)->flash_timeout, 300u);
    EXPECT_EQ(w->maximizeAllowed, 1);
    EXPECT_EQ(w->closeMode, 3);

    // Window 0: z-order 3 stops the command after the position and before the permissions.
    SetArgs({{1, 0}, {5, 7}, {7, 3}, {17, 0}});
    EXPECT_EQ(RunWindowCommand(), -1);
    EXPECT_EQ(Reported(), 101310);
    EXPECT_EQ(QuitFlag, 1);
    // The position was applied before the z-order stopped the command, while argument 17 was never
    // reached, so maximizeAllowed keeps its earlier 1.
    EXPECT_EQ(Win(main_)->client.left, 7);
    EXPECT_EQ(main_->maximizeAllowed, 1);
    QuitFlag = 0;
    // A close mode outside 0..2 for window 0 is not stored and stops before the flash.
    SetArgs({{1, 0}, {18, 0}, {19, 3}, {20, 1}});
    ErrorReportText[0] = 0;
    EXPECT_EQ(RunWindowCommand(), -1);
    EXPECT_EQ(Reported(), 101310);
    EXPECT_EQ(main_->minimizeAllowed, 0);
    EXPECT_EQ(main_->closeMode, 1);
    EXPECT_EQ(Win(main_)->flash_calls, 0);
    QuitFlag = 0;
    // A missing shape CG stops before the display mode.
    SetArgs({{1, 0}, {24, 0, "nothing"}, {14, 1}});
    EXPECT_EQ(RunWindowCommand(), -1);
    EXPECT_EQ(Reported(), 101250);
    EXPECT_EQ(DisplayState.fullScreen, 0);
    QuitFlag = 0;
    // The display mode is the main window's only; argument 16 maximizes, then restores.
    SetArgs({{1, 1}, {14, 1}});
    EXPECT_EQ(RunWindowCommand(), 0);
    EXPECT_EQ(DisplayState.fullScreen, 0);
    SetArgs({{1, 0}, {16, 0}});
    EXPECT_EQ(RunWindowCommand(), 0);
    // The same arguments with the maximized flag set send a restore instead, so the queue holds a
    // maximize followed by a restore, and one repaint is scheduled.
    DisplayState.maximized = 1;
    EXPECT_EQ(RunWindowCommand(), 0);
    EngineMessage a, b;
    ASSERT_TRUE(PeekEngineMessage(&a, 1));
    ASSERT_TRUE(PeekEngineMessage(&b, 1));
    EXPECT_EQ(a.a, KR_SC_MAXIMIZE);
    EXPECT_EQ(b.a, KR_SC_RESTORE);
    EXPECT_EQ(RepaintCountdown, 1);
}

// The window command's arguments 4, 12, 13, 15, 22, 23, 25 and 26, each alone on the main
// window: a table of arguments and what they leave behind.
TEST_F(Display, WindowCommandShowStyleTreeAndFrameArguments) {
    // Set-up: the object trees are built at 800x600, the current folders are cleared so paths
    // resolve from the root, W0 becomes the main window's root CG, and a 40x30 "alt" and a
    // "W0/drag" CG are added. Drawing goes through the GPU and the window is shown.
    ASSERT_NE(BuildObjectTrees(800, 600), nullptr);
    CurrentCgFolder[0] = '\0';
    CurrentMenuFolder[0] = '\0';
    TreeNode* w0 = FindNodeByPath(CgTreeRoot, "W0", 1);
    ASSERT_NE(w0, nullptr);
    main_->rootCg = w0;
    static_cast<CgImage*>(w0->payload)->isWindowRoot = 1;
    TreeNode* alt = CreateTreeNode(CgTreeRoot, "alt", 1, 2, nullptr);
    TreeNode* drag = CreateTreeNode(CgTreeRoot, "W0/drag", 0, 1, nullptr);
    ASSERT_TRUE(alt != nullptr && drag != nullptr);
    CgImage* alt_cg = CreateNodeCgImage(alt);
    ASSERT_NE(CreateNodeCgImage(drag), nullptr);
    ASSERT_NE(alt_cg, nullptr);
    alt_cg->width = 40;
    alt_cg->height = 30;
    UseGpuDrawing = 1;
    main_->shown = 1;
    Platform->ShowWindow(main_->hwnd, 1);

    struct Row {
        const char* what;
        std::initializer_list<A> args;
        int result;
        int32_t report;  // the id reported, 0 for none
        std::function<void()> check;
    };
    const HeadlessWindow* win = Win(main_);
    // The raise count is taken now, so the argument 12 rows can compare against it.
    const int32_t raises = win->raise_count;
    const Row rows[] = {
        {"4: hidden", {{1, 0}, {4, 0}}, 0, 0, [&] {
             EXPECT_EQ(main_->shown, 0);
             EXPECT_FALSE(win->shown);
         }},
        {"4: the same value shows nothing again", {{1, 0}, {4, 0}}, 0, 0, [&] { EXPECT_EQ(win->last_show, 0); }},
        {"4: shown", {{1, 0}, {4, 1}}, 0, 0, [&] {
             EXPECT_EQ(main_->shown, 1);
             EXPECT_TRUE(win->shown);
         }},
        {"12: 0 leaves the window where it is", {{1, 0}, {12, 0}}, 0, 0, [&] { EXPECT_EQ(win->raise_count, raises); }},
        {"12: 1 brings it to the front", {{1, 0}, {12, 1}}, 0, 0, [&] { EXPECT_EQ(win->raise_count, raises + 1); }},
        {"13: 0 takes the maximize box away", {{1, 0}, {13, 0}}, 0, 0,
         [&] { EXPECT_EQ(win->flags & KR_WINDOW_MAXIMIZE_BOX, 0u); }},
        {"13: 1 gives it back", {{1, 0}, {13, 1}}, 0, 0, [&] { EXPECT_NE(win->flags & KR_WINDOW_MAXIMIZE_BOX, 0u); }},
        {"15: 1 minimizes and hides", {{1, 0}, {15, 1}}, 0, 0, [&] {
             EXPECT_EQ(win->last_show, 0);
             EXPECT_FALSE(win->shown);
         }},
        {"15: 0 restores", {{1, 0}, {15, 0}}, 0, 0, [&] {
             EXPECT_EQ(win->last_show, 9);
             EXPECT_EQ(DisplayState.maximized, 0);
             EXPECT_EQ(DisplayState.restorePending, 0);
             EXPECT_EQ(DisplayState.deviceResetRequest, 1);
         }},
        {"22: another root CG", {{1, 0}, {22, 0, "alt/"}}, 0, 0, [&] {
             EXPECT_EQ(main_->rootCg, alt);
             EXPECT_EQ(alt_cg->isWindowRoot, 1);
             EXPECT_EQ(static_cast<CgImage*>(w0->payload)->isWindowRoot, 0);
             EXPECT_EQ(alt_cg->wholeDirty, 1);
             EXPECT_EQ(alt_cg->hasDirtyRect, 1);
             EXPECT_EQ(alt_cg->dirtyRect.right, 39);
             EXPECT_EQ(alt_cg->dirtyRect.bottom, 29);
         }},
        {"22: a missing root CG", {{1, 0}, {22, 0, "ghost/"}}, -1, 101250, [&] { EXPECT_EQ(main_->rootCg, alt); }},
        {"23: a menu path that cannot be resolved", {{1, 0}, {23, 0, "bar/a b"}}, -1, 100242,
         [&] { EXPECT_STREQ(main_->menuPath, ""); }},
        {"23: a menu that does not exist", {{1, 0}, {23, 0, "ghost"}}, -1, 101250,
         [&] { EXPECT_EQ(HeadlessWindowMenu(main_->hwnd), nullptr); }},
        {"25: the drag layer", {{1, 0}, {25, 0, "W0/drag"}}, 0, 0, [&] {
             EXPECT_EQ(DragLayerState.layerNode, drag);
             EXPECT_EQ(DragLayerState.layer, drag->payload);
             EXPECT_EQ(DragLayerState.enabled, 1);
         }},
        {"25: a missing drag layer", {{1, 0}, {25, 0, "W0/ghost"}}, -1, 101250,
         [&] { EXPECT_EQ(DragLayerState.layerNode, drag); }},
        {"26: a sizing border", {{1, 0}, {26, 1}}, 0, 0, [&] {
             EXPECT_EQ(DisplayState.sizingFrame, 1);
             EXPECT_NE(win->flags & KR_WINDOW_RESIZABLE, 0u);
             EXPECT_EQ(DisplayState.frameChanged, 1);
             EXPECT_EQ(DisplayState.deviceResetRequest, 1);
         }},
        {"26: the same value changes nothing", {{1, 0}, {26, 0x100000001LL}}, 0, 0,
         [&] { EXPECT_EQ(DisplayState.frameChanged, 0); }},
        {"26: none", {{1, 0}, {26, 0}}, 0, 0, [&] {
             EXPECT_EQ(DisplayState.sizingFrame, 0);
             EXPECT_EQ(win->flags & KR_WINDOW_RESIZABLE, 0u);
             EXPECT_EQ(DisplayState.frameChanged, 1);
         }},
    };
    // Each row starts from cleared frame and reset flags, an empty report and no quit request, so
    // the checks see only that row's effects; a row that reports must also have set the quit
    // request.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DisplayState.frameChanged = 0;
        DisplayState.deviceResetRequest = 0;
        ErrorReportText[0] = 0;
        QuitFlag = 0;
        SetArgs(row.args);
        EXPECT_EQ(RunWindowCommand(), row.result);
        EXPECT_EQ(Reported(), row.report);
        EXPECT_EQ(QuitFlag, row.report != 0 ? 1 : 0);
        row.check();
    }

    // In full screen the maximize box and the sizing border stay as they are; the sizing-frame
    // byte is still stored.
    DisplayState.fullScreen = 1;
    const uint32_t flags = win->flags;
    SetArgs({{1, 0}, {13, 0}, {26, 1}});
    EXPECT_EQ(RunWindowCommand(), 0);
    EXPECT_EQ(win->flags, flags);
    EXPECT_EQ(DisplayState.sizingFrame, 1);
    DisplayState.fullScreen = 0;
    // Restores the globals the set-up changed, so later tests start without GPU drawing, a root
    // CG, a drag layer or trees.
    UseGpuDrawing = 0;
    main_->rootCg = nullptr;
    DragLayerState = DragLayerStateRecord{};
    FreeObjectTrees();
}

TEST_F(Display, WindowCommandSizes) {
    // A client width of 50000 is cut to the 1920-pixel screen, and the height follows the 4:3
    // logical aspect: 1920 * 3 / 4 = 1440.
    SetArgs({{1, 0}, {10, 50000}});  // the client width stops at the screen, the height follows
    EXPECT_EQ(RunWindowCommand(), 0);
    EXPECT_EQ(Win(main_)->client.right - Win(main_)->client.left, 1920);
    EXPECT_EQ(Win(main_)->client.bottom - Win(main_)->client.top, 1440);
    SetArgs({{1, 0}, {8, 640}, {9, 480}});
    EXPECT_EQ(RunWindowCommand(), 0);
    EXPECT_EQ(main_->width, 640);
    EXPECT_EQ(Win(main_)->client.right - Win(main_)->client.left, 640);
    SetArgs({{1, 0}, {8, 0}, {9, -5}, {11, 0}});  // no logical side of 0 or below, nor above 8192
    // These out-of-range logical sides are ignored, so 640x480 is kept.
    EXPECT_EQ(RunWindowCommand(), 0);
    SetArgs({{1, 0}, {8, 9000}});
    EXPECT_EQ(RunWindowCommand(), 0);
    EXPECT_EQ(main_->width, 640);
    EXPECT_EQ(main_->height, 480);
    // While the display is full screen or maximized, the size arguments change neither the logical
    // size nor the client.
    for (uint8_t* locked : {&DisplayState.fullScreen, &DisplayState.maximized}) {
        *locked = 1;
        SetArgs({{1, 0}, {8, 320}, {9, 240}, {10, 100}});
        EXPECT_EQ(RunWindowCommand(), 0);
        EXPECT_EQ(main_->width, 640);
        EXPECT_EQ(Win(main_)->client.right - Win(main_)->client.left, 640);
        *locked = 0;
    }
}

TEST_F(Display, ShapeFromACg) {
    // A 4x3 picture of 4-byte pixels, with one spare row plus 4 bytes, as the frame buffers
    // elsewhere have.
    std::vector<uint8_t> pixels(4 * 3 * 4 + 4 * 4, 0);
    CgImage cg{};
    cg.width = 4;
    cg.height = 3;
    cg.pixels = pixels.data();
    auto paint = [&](int x, int y) { pixels[(y * 4 + x) * 4 + 1] = 9; };
    paint(0, 0), paint(1, 0), paint(3, 0), paint(2, 2);  // row 1 stays black: a hole
    // Nonzero pixels form runs per row: row 0 gives [0,2) and [3,4) and row 2 gives [2,3), so
    // there are three rectangles, and the first ends at 2, the second starts at 3 and the third is
    // at top 2.
    EXPECT_EQ(SetWindowShapeFromCg(&cg), 0);
    const std::vector<PlatformRect>& s = Win(main_)->shape;
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].right, 2);
    EXPECT_EQ(s[1].left, 3);
    EXPECT_EQ(s[2].top, 2);

    // 2000 runs: refused without a new shape; a CG without pixels is refused too.
    std::vector<uint8_t> striped(4000 * 4 + 4000 * 4 + 4, 0);
    // Every other pixel is set, so a row of width w holds w / 2 runs of one pixel each: 4000 gives
    // 2000, which is refused, and 3998 gives 1999, which is accepted.
    for (int x = 0; x < 4000; x += 2) striped[x * 4] = 1;
    CgImage wide{};
    wide.width = 4000;
    wide.height = 1;
    wide.pixels = striped.data();
    EXPECT_EQ(SetWindowShapeFromCg(&wide), -1);
    wide.width = 3998;  // 1999 runs fit
    EXPECT_EQ(SetWindowShapeFromCg(&wide), 0);
    EXPECT_EQ(Win(main_)->shape.size(), 1999u);
    CgImage empty{};
    empty.width = 4;
    empty.height = 4;
    EXPECT_EQ(SetWindowShapeFromCg(&empty), -1);
    // When the backend refuses window extras, even a valid shape is refused.
    HeadlessRefuseWindowExtras(true);
    EXPECT_EQ(SetWindowShapeFromCg(&cg), -1);
    EXPECT_EQ(Win(main_)->shape_calls, 2);
}

TEST_F(Display, WindowQueries) {
    // The user moves the window and resizes it to 1000x750, so the queries for the position (8, 9)
    // and the client size (13, 14) read 300,200 and 1000x750, while the logical size (11, 12)
    // stays 800x600.
    Platform->PlaceWindow(main_->hwnd, 300, 200, 1000, 750);  // moved and sized by the user
    main_->level = 77;
    DisplayState.monitorIndex = 1;
    struct Case {
        int32_t arg;
        int32_t var;
        int64_t expect;
    } cases[] = {
        {3, V_INT, 1}, {4, V_INT, 77}, {5, V_INT, 1}, {8, V_INT, 300}, {9, V_INT, 200},
        {11, V_INT, 800}, {12, V_INT, 600}, {13, V_INT, 1000}, {14, V_INT, 750},
        {15, V_INT, 1}, {16, V_INT, 0}, {18, V_INT, 0}, {3, V_REAL, 1},
    };
    main_->shown = 1;
    for (const Case& c : cases) {
        // Argument 2 names the output variable and element 2; the argument numbered c.arg chooses
        // which property is written there.
        SetArgs({{1, 0}, {2, 0, nullptr, c.var, 2}, {c.arg, 1}});
        EXPECT_EQ(RunQueryWindowCommand(), 0);
        EXPECT_EQ(GetIntegerElement(c.var, 2), c.expect) << c.arg;
    }
    // The position query also stores the window's current x in its record.
    EXPECT_EQ(main_->x, 300);
    SetArgs({{1, 0}, {2, 0, nullptr, V_INT, 1}, {16, 1}, {4, 1}});  // the first in the order wins
    RunQueryWindowCommand();
    EXPECT_EQ(GetIntegerElement(V_INT, 1), 77);
    SetArgs({{1, 0}, {2, 0, nullptr, V_STR, 0}, {7, 1}});
    RunQueryWindowCommand();
    EXPECT_STREQ(GetStringElement(V_STR, 0), "Game");
    SetArgs({{1, 3}, {2, 0, nullptr, V_INT, 2}, {4, 1}});  // no window 3: 0
    RunQueryWindowCommand();
    EXPECT_EQ(GetIntegerElement(V_INT, 2), 0);
    EXPECT_EQ(QuitFlag, 0);
    SetArgs({{1, 0}, {2, 0, nullptr, V_STR, 0}, {18, 1}});  // wrong type: fatal
    RunQueryWindowCommand();
    EXPECT_EQ(Reported(), 101140);
    EXPECT_EQ(QuitFlag, 1);
}

TEST_F(Display, HidingAndTheSettingsCommand) {
    SetArgs({{1, 0}});
    EXPECT_EQ(RunHideSubWindowCommand(), -1);
    EXPECT_EQ(Reported(), 101330);
    EXPECT_EQ(QuitFlag, 1);
    QuitFlag = 0;

    // Timer 2 stopped for 5 seconds reads 5 seconds less; the others are untouched.
    HeadlessSetTime(0xFFFFF000u);
    uint32_t before[4];
    for (int k = 0; k < 4; k++) before[k] = ScriptTimers[k], ScriptTimerRunning[k] = 1;
    // The first call stops timer 2 and the second starts it again, moving its base by the 5000 ms
    // it was stopped, so it reads that much less.
    SetArgs({{7, 0}});
    RunWindowSettingsCommand();
    EXPECT_EQ(ScriptTimerRunning[2], 0);
    HeadlessAdvanceTime(5000);
    SetArgs({{7, 1}, {6, 1}});
    RunWindowSettingsCommand();
    EXPECT_EQ(ScriptTimerRunning[2], 1);
    EXPECT_EQ(ScriptTimers[2], before[2] + 5000u);
    EXPECT_EQ(ScriptTimers[1], before[1]);
    EXPECT_EQ(ScriptTimerPauseStart[2], 0u);

    main_->active = 0;
    RunWhileInactive = 1;
    // The window is inactive, so the run-while-inactive setting keeps its value; the screen saver
    // setting and the 1024x768 logical size still take effect, and the size becomes the view and
    // buffer size.
    SetArgs({{1, 0}, {2, 0}, {3, 1024}, {4, 768}});
    RunWindowSettingsCommand();
    EXPECT_EQ(ScreenSaverForbidden, 0);
    EXPECT_EQ(RunWhileInactive, 1);  // ignored while inactive
    EXPECT_EQ(DisplayState.viewWidth, 1024);
    EXPECT_EQ(DisplayState.bufferHeight, 768);
    DisplayState.fullScreen = 1;
    DisplayState.viewWidth = 1920;
    DisplayState.viewHeight = 1080;
    // In full screen, with a 1920x1080 view, 800x600 is fitted inside the view as 1440x1080, and
    // the frame is presented once in black.
    SetArgs({{3, 800}, {4, 600}});
    RunWindowSettingsCommand();
    EXPECT_EQ(DisplayState.bufferWidth, 1440);  // fitted into the view
    EXPECT_EQ(Win(main_)->present_count, 1u);  // and painted black
    DisplayState.fullScreen = 0;
}

// The logical size of the settings command has the window command's bound (1..8192 each side):
// outside it the pair counts as not given, so no 32-bit wrap and no buffer size without a buffer.
TEST_F(Display, SettingsCommandBoundsTheLogicalSize) {
    struct Case {
        int64_t width, height;
        int32_t expectWidth, expectHeight;
    };
    // Each row sets both sides; outside 1..8192 the pair is ignored, so the 640x480 set before
    // each row remains. For example, 3000000000 taken as 32 bits would become 3000000000 -
    // 4294967296 = -1294967296.
    const Case cases[] = {
        {8192, 8192, 8192, 8192},      // the largest accepted
        {1, 1, 1, 1},                  // the smallest
        {3000000000LL, 600, 640, 480}, // would wrap to -1294967296
        {800, 3000000000LL, 640, 480},
        {20000, 600, 640, 480},        // larger than any buffer
        {800, 8193, 640, 480},
        {INT64_MAX, INT64_MAX, 640, 480},
        {0, 600, 640, 480},            // not given
    };
    for (const Case& c : cases) {
        // The window, view and buffer are all reset to 640x480 before each row, so an ignored pair
        // leaves exactly that size.
        main_->width = DisplayState.viewWidth = DisplayState.bufferWidth = 640;
        main_->height = DisplayState.viewHeight = DisplayState.bufferHeight = 480;
        SetArgs({{3, c.width}, {4, c.height}});
        EXPECT_EQ(RunWindowSettingsCommand(), 0);
        EXPECT_EQ(main_->width, c.expectWidth) << c.width << " x " << c.height;
        EXPECT_EQ(main_->height, c.expectHeight) << c.width << " x " << c.height;
        EXPECT_EQ(DisplayState.bufferWidth, c.expectWidth) << c.width << " x " << c.height;
        EXPECT_EQ(DisplayState.viewHeight, c.expectHeight) << c.width << " x " << c.height;
    }
}

}  // namespace
