// Engine windows and the main window's sizing on the headless backend: the close modes, the
// system commands and notices, the menu keys, the aspect lock per edge, the tracking limits, the
// snap of a user resize, maximize and restore, sub-windows snapping back, the monitor, the
// scaled frame buffer's bounds, the drag hit test, dropped files and the tray callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cg_image.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "host/menus.h"
#include "image/cg_commands.h"
#include "image/cg_image.h"
#include "draw/presentation.h"
#include "host/display_state.h"
#include "host/frame_loop.h"
#include "host/input.h"
#include "host/settings.h"
#include "host/window_proc.h"
#include "host/windows.h"
#include "platform/headless/headless.h"
#include "platform/message_queue.h"
#include "script/engine_config.h"

namespace {

// Each test starts from a reset headless backend, default settings, cleared notices and input, and
// a shown 640 x 480 main window in slot 0 of the context table. TearDown frees the scaled frame
// buffer and the dropped-file list and clears the engine message queue, so messages left by one
// test or case never reach the next.
class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        // The headless state is reset before its ops are installed, so the platform the engine
        // calls starts each test from its initial state.
        HeadlessReset();
        InstallPlatform(HeadlessPlatformOps());
        ResetEngineSettings();
        ResetErrorReporting();
        ResetInputState();
        QuitFlag = 0;
        DisplayState = DisplayStateRecord{};
        WindowNotices = WindowNoticesRecord{};
        MenuCommandId = 0;
        DragLayerState = DragLayerStateRecord{};
        FramedMainWindow = 1;
        MainSizingFrame = 0;
        // The title "Game" is what the close box must show as its caption and what the main
        // context's title must read.
        std::snprintf(MainWindowTitle, sizeof MainWindowTitle, "Game");
        // An ASSERT in SetUp ends the test here, before MakeMain touches a context table that was
        // not built.
        ASSERT_EQ(CreateWindowContexts(), 0);
        main_ = MakeMain(640, 480);
    }
    void TearDown() override {
        ReleaseScaledFrameBuffer();
        ReleaseDroppedFileList();
        ClearEngineMessages();
        QuitFlag = 0;
    }

    // The view and buffer sizes and the scaled frame buffer match the client size before the
    // window is made. WindowStateTable[0] = 1 marks the slot live, and the close tests expect it
    // to turn to -1 when the window is destroyed.
    WindowContext* MakeMain(int32_t w, int32_t h) {
        WindowContext* c = WindowContextTable[0];
        c->width = w;
        c->height = h;
        c->shown = 1;
        DisplayState.viewWidth = DisplayState.bufferWidth = w;
        DisplayState.viewHeight = DisplayState.bufferHeight = h;
        ResizeScaledFrameBuffer(w, h);
        SetupWindowContext(c, MainWindowTitle);
        EXPECT_EQ(CreateEngineWindow(c, "class", MainWindowTitle), 1);
        WindowStateTable[0] = 1;
        return c;
    }
    // Can be called again on an index whose window was closed; the close-mode-three test relies on
    // this to remake a sub-window in the same context.
    WindowContext* MakeSub(int index) {
        WindowContext* c = WindowContextTable[index];
        c->width = c->height = DEFAULT_SUB_WINDOW_SIZE;
        SetupWindowContext(c, "sub");
        EXPECT_EQ(CreateEngineWindow(c, "class_sub_1", "sub"), 1);
        WindowStateTable[index] = 1;
        return c;
    }
    // Hands the message straight to HandleEngineMessage rather than queueing it, so every effect
    // is visible as soon as Send returns.
    static void Send(WindowContext* c, uint32_t kind, int64_t a = 0, int64_t b = 0) {
        HandleEngineMessage(EngineMessage{c->hwnd, kind, a, b});
    }
    // Returns true as soon as a quit message is read, and false once PeekEngineMessage yields
    // nothing more.
    static bool QuitPosted() {
        EngineMessage m;
        while (PeekEngineMessage(&m, 1)) {
            if (m.kind == KR_WM_QUIT) return true;
        }
        return false;
    }
    static PlatformRect Client(const WindowContext* c) { return HeadlessGetWindow(c->hwnd)->client; }
    // The user drags the window to a client size, and the size message arrives.
    static void UserResize(WindowContext* c, int32_t w, int32_t h, int64_t kind = SIZE_KIND_RESTORED) {
        PlatformRect r = Client(c);
        Platform->PlaceWindow(c->hwnd, r.left, r.top, w, h);
        // Height goes in the high 16 bits and width in the low bits, so 1000 x 600 is sent as
        // 0x025803E8.
        Send(c, KR_WM_SIZE, kind, (static_cast<int64_t>(h) << 16) | w);
    }

    WindowContext* main_ = nullptr;
};

TEST_F(Windows, RecordsGetTheirDefaultsAndTheMainWindowIsCentred) {
    EXPECT_EQ(main_->closeMode, 1);
    EXPECT_EQ(main_->maximizeAllowed, 1);
    EXPECT_EQ(main_->level, 256);
    EXPECT_EQ(main_->bitmapHeader.biSize, 40u);
    EXPECT_EQ(main_->bitmapHeader.biBitCount, 32);
    EXPECT_EQ(std::string(main_->title), "Game");
    PlatformRect r = Client(main_);  // work area 0,0..1920,1040
    // Centred in the work area: left = (1920 - 640) / 2 = 640 and top = (1040 - 480) / 2 = 280.
    EXPECT_EQ(r.left, 960 - 320);
    EXPECT_EQ(r.top, 520 - 240);
    WindowContext* sub = MakeSub(1);
    EXPECT_EQ(sub->maximizeAllowed, 0);
    EXPECT_EQ(sub->shown, 1);
    EXPECT_EQ(Client(sub).left, 0);  // a framed sub-window starts at (0, 0)
    // The main window starts without the resizable flag; only a maximize sets it.
    EXPECT_EQ(HeadlessGetWindow(main_->hwnd)->flags & KR_WINDOW_RESIZABLE, 0u);
}

// Mode 0 only raises the close-request notice. Mode 1 asks with a yes/no box, and only "yes" quits
// and destroys the window. Mode 2 quits and destroys without asking.
TEST_F(Windows, CloseModesDecideWhatTheCloseBoxDoes) {
    struct Case {
        int8_t mode;
        int32_t answer;      // scripted box answer, 0 for none
        bool box, quit, destroyed;
    };
    const Case cases[] = {
        {0, 0, false, false, false},
        {1, KR_IDNO, true, false, false},
        {1, KR_IDYES, true, true, true},
        {2, 0, false, true, true},
    };
    for (const Case& c : cases) {
        // SetUp and TearDown run around every case, so each case starts from a fresh main window
        // with no queued answers or box calls.
        SetUp();
        main_->closeMode = c.mode;
        // The answer is queued before the command because the box is shown while the close command
        // is being handled.
        if (c.answer) HeadlessQueueMessageBoxAnswer(c.answer);
        uint32_t hwnd = main_->hwnd;
        Send(main_, KR_WM_SYSCOMMAND, KR_SC_CLOSE);
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " answer " << c.answer);
        EXPECT_EQ(HeadlessBoxCalls().size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(HeadlessBoxCalls()[0].caption, "Game");
            EXPECT_EQ(HeadlessBoxCalls()[0].style, KR_MB_YESNO | KR_MB_ICONINFO);
        }
        // The confirmation flag must be clear again once the box returns, whichever answer was
        // given.
        EXPECT_EQ(CloseConfirmationOpen, 0);
        EXPECT_EQ(WindowNotices.closeRequest, c.mode == 0 ? 1 : 0);
        EXPECT_EQ(QuitFlag, c.quit ? 1 : 0);
        EXPECT_EQ(HeadlessGetWindow(hwnd)->alive, !c.destroyed);
        EXPECT_EQ(WindowStateTable[0], c.destroyed ? -1 : 1);
        // A quit message is queued only in the cases where the window is destroyed.
        EXPECT_EQ(QuitPosted(), c.destroyed);
        TearDown();
    }
}

// Mode 3 destroys only the sub-window: the main window stays alive, QuitFlag stays 0 and no quit
// message is queued.
TEST_F(Windows, CloseModeThreeClosesASubWindowAloneAndItCanBeMadeAgain) {
    WindowContext* sub = MakeSub(2);
    sub->closeMode = 3;
    uint32_t first = sub->hwnd;
    Send(sub, KR_WM_SYSCOMMAND, KR_SC_CLOSE);
    EXPECT_FALSE(HeadlessGetWindow(first)->alive);
    EXPECT_EQ(WindowStateTable[2], -1);
    EXPECT_EQ(QuitFlag, 0);
    EXPECT_FALSE(QuitPosted());
    EXPECT_TRUE(HeadlessGetWindow(main_->hwnd)->alive);
    // Remaking the sub-window in slot 2 gives it a new handle and resets closeMode to 1, and the
    // client comes back 128 wide.
    MakeSub(2);
    EXPECT_NE(sub->hwnd, first);
    EXPECT_EQ(sub->closeMode, 1);
    EXPECT_EQ(Client(sub).right - Client(sub).left, 128);
}

TEST_F(Windows, SystemCommandsSetTheirNoticesAndRefusalsSwallowTheCommand) {
    // The reset-size command only records its id in MenuCommandId; a last_show of -1 means no show
    // call was made.
    Send(main_, KR_WM_SYSCOMMAND, RESET_WINDOW_SIZE_COMMAND);
    EXPECT_EQ(MenuCommandId, RESET_WINDOW_SIZE_COMMAND);
    EXPECT_EQ(HeadlessGetWindow(main_->hwnd)->last_show, -1);  // nothing else happens

    WindowContext* sub = MakeSub(1);
    // A refused command sets its notice to 2 and makes no show call; an allowed minimize sets the
    // notice to 1 and shows the window with 2.
    Send(sub, KR_WM_SYSCOMMAND, KR_SC_MAXIMIZE);  // not allowed for a sub-window by default
    EXPECT_EQ(WindowNotices.maximize, 2);
    EXPECT_EQ(HeadlessGetWindow(sub->hwnd)->last_show, -1);
    sub->minimizeAllowed = 0;
    Send(sub, KR_WM_SYSCOMMAND, KR_SC_MINIMIZE);
    EXPECT_EQ(WindowNotices.minimize, 2);
    EXPECT_EQ(HeadlessGetWindow(sub->hwnd)->last_show, -1);
    Send(main_, KR_WM_SYSCOMMAND, KR_SC_MINIMIZE);
    EXPECT_EQ(WindowNotices.minimize, 1);
    EXPECT_EQ(HeadlessGetWindow(main_->hwnd)->last_show, 2);

    // Only the low 16 bits of the command value become the menu id: 0x10042 gives 0x42.
    Send(main_, KR_WM_COMMAND, 0x10042);
    EXPECT_EQ(MenuCommandId, 0x42);
    Send(main_, KR_WM_KEYDOWN, 'Q');
    EXPECT_EQ(WindowNotices.lastKey, 'Q');
    Send(main_, KR_WM_RBUTTONDOWN);
    EXPECT_EQ(WindowNotices.mouseButton, 2);
}

TEST_F(Windows, AltAndF10NeverOpenTheMenuButAltF4Closes) {
    main_->closeMode = 0;
    // Bit 29 of the key message's second value is the Alt-held flag.
    const int64_t alt_held = int64_t{1} << 29;
    // Alt (0x12) and F10 (0x79) return 0 and raise no close request; Alt+F4 (0x73 with bit 29)
    // goes through the close path, which under mode 0 only sets the notice.
    EXPECT_EQ(HandleWindowMessage(main_, EngineMessage{main_->hwnd, KR_WM_SYSKEYDOWN, 0x12, alt_held}), 0);
    EXPECT_EQ(HandleWindowMessage(main_, EngineMessage{main_->hwnd, KR_WM_SYSKEYDOWN, 0x79, 0}), 0);
    EXPECT_EQ(WindowNotices.closeRequest, 0);
    Send(main_, KR_WM_SYSKEYDOWN, 0x73, alt_held);
    EXPECT_EQ(WindowNotices.closeRequest, 1);
}

// With the notice enabled, a caption double-click only sets the notice and neither maximizes nor
// shows the window. With it disabled, no notice is set and RepaintCountdown is set to 1.
TEST_F(Windows, CaptionDoubleClickNoticeLeavesTheSizeAlone) {
    CaptionDoubleClickNotice = 1;
    Send(main_, KR_WM_NCLBUTTONDBLCLK);
    EXPECT_EQ(WindowNotices.captionDoubleClick, 1);
    EXPECT_EQ(DisplayState.maximized, 0);
    EXPECT_EQ(HeadlessGetWindow(main_->hwnd)->last_show, -1);
    CaptionDoubleClickNotice = 0;
    WindowNotices.captionDoubleClick = 0;
    Send(main_, KR_WM_NCLBUTTONDBLCLK);
    EXPECT_EQ(WindowNotices.captionDoubleClick, 0);
    EXPECT_EQ(RepaintCountdown, 1);
    // RepaintCountdown is a global that SetUp does not reset, so it is cleared here.
    RepaintCountdown = 0;
}

// Logical 640 x 480 (and 200 x 100 for the half-pixel rounding); the frame extra is 0.
TEST_F(Windows, AspectLockMovesTheRightEdgeForEachDraggedEdge) {
    struct Case {
        int32_t w, h, edge;
        PlatformRect proposed, expected;
    };
    // Worked cases: dragging the right edge to 800 gives a height of 800 x 480 / 640 = 600, so the
    // bottom moves. Dragging the bottom to 600 gives a width of 800, so the right edge moves. For
    // the top-left corner at 700 x 600, a height of 600 needs a width of 800, so left moves from
    // -60 to -160. For the top-right corner at 900 x 600, a width of 900 needs a height of 675, so
    // top moves to 600 - 675 = -75.
    const Case cases[] = {
        {640, 480, SIZING_RIGHT, {0, 0, 800, 480}, {0, 0, 800, 600}},
        {640, 480, SIZING_LEFT, {-160, 0, 640, 480}, {-160, 0, 640, 600}},
        {640, 480, SIZING_BOTTOM, {0, 0, 640, 600}, {0, 0, 800, 600}},
        {640, 480, SIZING_TOP, {0, -120, 640, 480}, {0, -120, 800, 480}},
        // Corners: the width grows when it must to match the height ...
        {640, 480, SIZING_BOTTOMRIGHT, {0, 0, 700, 600}, {0, 0, 800, 600}},
        {640, 480, SIZING_TOPLEFT, {-60, -120, 640, 480}, {-160, -120, 640, 480}},
        // ... otherwise the top or bottom edge moves.
        {640, 480, SIZING_BOTTOMRIGHT, {0, 0, 900, 600}, {0, 0, 900, 675}},
        {640, 480, SIZING_TOPRIGHT, {0, 0, 900, 600}, {0, -75, 900, 600}},
        {640, 480, SIZING_BOTTOMLEFT, {0, 0, 900, 600}, {0, 0, 900, 675}},
        {200, 100, SIZING_RIGHT, {0, 0, 101, 100}, {0, 0, 101, 51}},  // 50.5 rounds up
        // A logical side of 0 has no aspect: the drag is kept square.
        {0, 480, SIZING_RIGHT, {0, 0, 800, 480}, {0, 0, 800, 800}},
        {640, 0, SIZING_BOTTOM, {0, 0, 640, 600}, {0, 0, 600, 600}},
    };
    for (const Case& c : cases) {
        main_->width = c.w;
        main_->height = c.h;
        PlatformRect r = c.proposed;
        // HandleSizing edits the rectangle in place; the case's logical width and height are
        // written into main_ first and are not restored between cases.
        HandleSizing(main_, c.edge, &r);
        EXPECT_EQ(r.left, c.expected.left) << "edge " << c.edge;
        EXPECT_EQ(r.top, c.expected.top) << "edge " << c.edge;
        EXPECT_EQ(r.right, c.expected.right) << "edge " << c.edge;
        EXPECT_EQ(r.bottom, c.expected.bottom) << "edge " << c.edge;
    }
    PlatformRect r{0, 0, 800, 480};
    // Context 1 was never made into a window in this test, yet it is still left unlocked: its
    // bottom stays at 480.
    HandleSizing(WindowContextTable[1], SIZING_RIGHT, &r);  // sub-windows are not locked
    EXPECT_EQ(r.bottom, 480);
}

TEST_F(Windows, TrackingLimitsFollowTheAspectAndTheScreen) {
    struct Case {
        int32_t w, h;
        TrackingLimits expected;
    };
    // Both expected rows keep the logical aspect: 1920 / 960 = 2 matches 800 / 400, and 270 / 540
    // matches 400 / 800. The minimums 200 x 100 and 50 x 100 keep the same ratios.
    const Case cases[] = {
        {800, 400, {200, 100, 1920, 960}},
        {400, 800, {50, 100, 270, 540}},  // taller than wide: never the full screen height
    };
    for (const Case& c : cases) {
        main_->width = c.w;
        main_->height = c.h;
        TrackingLimits got{};
        ASSERT_EQ(HandleGetMinMaxInfo(main_, &got), 1);
        EXPECT_EQ(got.minWidth, c.expected.minWidth);
        EXPECT_EQ(got.minHeight, c.expected.minHeight);
        EXPECT_EQ(got.maxWidth, c.expected.maxWidth);
        EXPECT_EQ(got.maxHeight, c.expected.maxHeight);
        // The buffer must hold max width x 4 bytes for max height + 1 rows: for the first case,
        // 1920 x 4 x 961 = 7,380,480 bytes.
        EXPECT_GE(ScaledFrameBufferBytes, int64_t{c.expected.maxWidth} * 4 * (c.expected.maxHeight + 1));
    }
    TrackingLimits got{};
    main_->width = 0;  // no aspect: the default limits, and no division by zero
    // A zero width or a maximized window makes HandleGetMinMaxInfo return 0.
    EXPECT_EQ(HandleGetMinMaxInfo(main_, &got), 0);
    main_->width = 640;
    DisplayState.maximized = 1;
    EXPECT_EQ(HandleGetMinMaxInfo(main_, &got), 0);
    // The main window's limits reached the platform when it was made.
    EXPECT_EQ(HeadlessGetWindow(main_->hwnd)->size_limits.left, 160);
    EXPECT_EQ(HeadlessGetWindow(main_->hwnd)->size_limits.bottom, 1080);
}

TEST_F(Windows, UserResizeSnapsToTheAspectWithinTheScreen) {
    // 1000 x 600 snaps to the height: 600 x 640 / 480 = 800 wide. Both the view and the buffer
    // take the snapped size.
    UserResize(main_, 1000, 600);  // too wide: the width follows the height
    EXPECT_EQ(Client(main_).right - Client(main_).left, 800);
    EXPECT_EQ(Client(main_).bottom - Client(main_).top, 600);
    EXPECT_EQ(DisplayState.viewWidth, 800);
    EXPECT_EQ(DisplayState.bufferHeight, 600);
    // 3000 x 2000 is cut to the screen and fitted at 4:3, giving 1080 x 4 / 3 = 1440 by 1080. The
    // buffer then needs at least 1440 x 4 x 1081 = 6,226,560 bytes.
    UserResize(main_, 3000, 2000);  // larger than the screen: cut, then fitted
    EXPECT_EQ(DisplayState.viewWidth, 1440);
    EXPECT_EQ(DisplayState.viewHeight, 1080);
    EXPECT_GE(ScaledFrameBufferBytes, int64_t{1440} * 4 * 1081);

    // While sizeIgnoreCountdown is non-zero, a size message changes nothing, so the view width
    // stays 1440.
    DisplayState.sizeIgnoreCountdown = 5;  // just after leaving full screen: ignored
    UserResize(main_, 700, 700);
    EXPECT_EQ(DisplayState.viewWidth, 1440);
}

TEST_F(Windows, MaximizeThenRestoreGivesBackTheSizes) {
    UserResize(main_, 800, 600);
    // The maximize command sets the notice, marks the display maximized, shows the window with 3
    // and makes it resizable. HandleEraseBackground returns 0 while maximized.
    Send(main_, KR_WM_SYSCOMMAND, KR_SC_MAXIMIZE);
    EXPECT_EQ(WindowNotices.maximize, 1);
    EXPECT_EQ(DisplayState.maximized, 1);
    EXPECT_EQ(HeadlessGetWindow(main_->hwnd)->last_show, 3);
    EXPECT_NE(HeadlessGetWindow(main_->hwnd)->flags & KR_WINDOW_RESIZABLE, 0u);
    EXPECT_EQ(HandleEraseBackground(main_), 0);
    UserResize(main_, 1920, 1040, SIZE_KIND_MAXIMIZED);  // the platform maximized it
    EXPECT_EQ(DisplayState.viewWidth, 1920);
    EXPECT_EQ(DisplayState.viewHeight, 1040);
    // The view takes the whole client, and the buffer is fitted inside at 4:3: 1040 x 4 / 3 =
    // 1386.67, expected as 1386.
    EXPECT_EQ(DisplayState.bufferWidth, 1386);  // fitted inside at the logical aspect
    EXPECT_EQ(DisplayState.bufferHeight, 1040);
    EXPECT_EQ(Client(main_).right - Client(main_).left, 1920);  // left where it is

    // The restore command only sets restorePending and drops the resizable flag. The following
    // restored size message ends the maximized state and resets the view and buffer to 800 x 600.
    // It also clears savedViewWidth.
    Send(main_, KR_WM_SYSCOMMAND, KR_SC_RESTORE);
    EXPECT_EQ(DisplayState.restorePending, 1);
    EXPECT_EQ(HeadlessGetWindow(main_->hwnd)->flags & KR_WINDOW_RESIZABLE, 0u);
    UserResize(main_, 800, 600);
    EXPECT_EQ(DisplayState.maximized, 0);
    EXPECT_EQ(DisplayState.viewWidth, 800);
    EXPECT_EQ(DisplayState.viewHeight, 600);
    EXPECT_EQ(DisplayState.bufferWidth, 800);
    EXPECT_EQ(DisplayState.bufferHeight, 600);
    EXPECT_EQ(DisplayState.savedViewWidth, 0);
    EXPECT_EQ(HandleEraseBackground(main_), 1);
}

// The window manager maximizes without a system command: the size message stands for it, and
// a refused maximize is undone.
TEST_F(Windows, MaximizeThroughTheWindowManagerIsTakenAsTheCommand) {
    // A maximized size message without a prior command still maximizes, and saves the current view
    // width of 640 for the later restore.
    UserResize(main_, 1920, 1040, SIZE_KIND_MAXIMIZED);
    EXPECT_EQ(DisplayState.maximized, 1);
    EXPECT_EQ(DisplayState.savedViewWidth, 640);
    UserResize(main_, 640, 480, SIZE_KIND_RESTORED);
    EXPECT_EQ(DisplayState.maximized, 0);
    EXPECT_EQ(DisplayState.viewWidth, 640);

    // With maximize refused, the maximized size message leaves maximized at 0 and makes a show
    // call recorded as 9.
    main_->maximizeAllowed = 0;
    UserResize(main_, 1920, 1040, SIZE_KIND_MAXIMIZED);
    EXPECT_EQ(DisplayState.maximized, 0);
    EXPECT_EQ(HeadlessGetWindow(main_->hwnd)->last_show, 9);
}

TEST_F(Windows, SubWindowSnapsBackToItsLogicalSize) {
    WindowContext* sub = MakeSub(1);
    // A user resize of a sub-window does not stick; its client returns to 128 x 128.
    UserResize(sub, 300, 200);
    EXPECT_EQ(Client(sub).right - Client(sub).left, 128);
    EXPECT_EQ(Client(sub).bottom - Client(sub).top, 128);
}

TEST_F(Windows, MovingToAnotherMonitorFollowsItsSizeAndAsksForOneDeviceReset) {
    // GPU drawing is on, and the stored monitor index 1 differs from the one the move finds, which
    // should trigger the reset.
    UseGpuDrawing = 1;
    DisplayState.monitorIndex = 1;
    PlatformDisplayInfo info{2560, 1440, 32, {0, 0, 2560, 1400}, 60};
    HeadlessSetDisplayInfo(info);
    // The move reads the new display info into DesktopMetrics, sets the monitor index to 0 and
    // asks for one device reset.
    Send(main_, KR_WM_MOVE);
    EXPECT_EQ(DesktopMetrics.width, 2560);
    EXPECT_EQ(DesktopMetrics.height, 1440);
    EXPECT_EQ(DisplayState.monitorIndex, 0);
    EXPECT_EQ(DisplayState.deviceResetRequest, 1);
    // The request is cleared here, so a second request could only come from the next move.
    DisplayState.deviceResetRequest = 0;
    Send(main_, KR_WM_MOVE);  // same monitor: no further reset
    EXPECT_EQ(DisplayState.deviceResetRequest, 0);
}

TEST_F(Windows, ScaledFrameBufferRefusesOversizedSidesOfEitherKind) {
    const struct { int32_t w, h; } bad[] = {{8193, 10}, {10, 8193}, {-1, 10}};
    for (const auto& b : bad) {
        QuitFlag = 0;
        // A valid buffer is made before each bad size, so the null pointer, QuitFlag and the extra
        // box can only come from the bad call.
        ResizeScaledFrameBuffer(100, 100);
        ASSERT_NE(ScaledFrameBuffer, nullptr);
        size_t boxes = HeadlessBoxCalls().size();
        ResizeScaledFrameBuffer(b.w, b.h);
        EXPECT_EQ(ScaledFrameBuffer, nullptr) << b.w << "x" << b.h;
        EXPECT_EQ(QuitFlag, 1);
        EXPECT_GT(HeadlessBoxCalls().size(), boxes);
    }
    QuitFlag = 0;
    ResizeScaledFrameBuffer(8192, 1);
    // 8192 is accepted. The size is width x 4 x (height + 1) plus 4: 8192 x 4 x 2 + 4 = 65,540
    // bytes.
    EXPECT_EQ(ScaledFrameBufferBytes, int64_t{8192} * 4 * 2 + 4);
}

// A click on a coloured pixel of the drag layer starts a drag; black pixels and clicks outside
// the layer do not. The 8 x 4 layer sits at (2, 1) inside a folder at (1, 0), so at (3, 1) in
// the window.
TEST_F(Windows, DragHitTestUsesTheLayerPositionInItsTree) {
    // 8 x 4 pixels at 4 bytes each is 128 bytes, with 64 spare bytes after them.
    std::vector<uint8_t> pixels(8 * 4 * 4 + 64, 0);
    pixels[(1 * 8 + 2) * 4 + 1] = 0x40;  // layer pixel (2, 1) is green; the rest black
    CgImage folder_cg{}, layer_cg{};
    folder_cg.x = 1;
    layer_cg.x = 2;
    layer_cg.y = 1;
    layer_cg.width = 8;
    layer_cg.height = 4;
    layer_cg.pixels = pixels.data();
    char folder_name[] = "W0", layer_name[] = "drag";
    // The root carries no payload, so only the folder's and the layer's offsets add to the layer's
    // place in the window.
    TreeNode root{}, folder{}, layer{};
    folder.name = folder_name;
    folder.parent = &root;
    folder.payload = &folder_cg;
    layer.name = layer_name;
    layer.parent = &folder;
    layer.payload = &layer_cg;
    DragLayerState.enabled = 1;
    DragLayerState.layerNode = &layer;
    DragLayerState.layer = &layer_cg;
    // Window (5, 2) minus the layer's window position (3, 1) is layer pixel (2, 1), the green one.
    // Window (4, 2) is layer (1, 1), which is black. Window (2, 0) is layer (-1, -1), outside the
    // layer.
    const struct { int32_t x, y; uint8_t pending; } clicks[] = {
        {5, 2, 1},  // the green pixel
        {4, 2, 0},  // black
        {2, 0, 0},  // outside the layer
    };
    for (const auto& c : clicks) {
        DragLayerState.pendingWindow = 0;
        main_->mouseX = c.x;
        main_->mouseY = c.y;
        // The packed position stays the same for every click while the expected result changes, so
        // the hit test goes by mouseX and mouseY.
        Send(main_, KR_WM_LBUTTONDOWN, 1, 0x00070005);
        EXPECT_EQ(DragLayerState.pendingWindow, c.pending) << c.x << "," << c.y;
    }
    // Every left press records button 1, whether or not it starts a drag.
    EXPECT_EQ(WindowNotices.mouseButton, 1);
    // The next input step hands the drag to the window as a caption grab.
    DragLayerState.pendingWindow = 1;
    // ProcessInput clears pendingWindow and queues a non-client left press with the caption hit
    // code. It carries the same packed value that the presses used.
    ProcessInput();
    EXPECT_EQ(DragLayerState.pendingWindow, 0);
    EngineMessage m;
    ASSERT_TRUE(PeekEngineMessage(&m, 1));
    EXPECT_EQ(m.kind, KR_WM_NCLBUTTONDOWN);
    EXPECT_EQ(m.a, KR_HTCAPTION);
    EXPECT_EQ(m.b, 0x00070005);
}

// Deleting the drag layer's CG (or the folder above it) leaves no pointer to it behind: a later
// click starts no drag and reads nothing freed.
TEST_F(Windows, DeletedDragLayerIsForgotten) {
    // Each round deletes either the layer itself or the folder above it, and rebuilds the trees
    // from scratch first.
    for (const char* deleted : {"W0/f/drag", "W0/f"}) {
        SCOPED_TRACE(deleted);
        BuildObjectTrees(640, 480);
        ASSERT_NE(CreateNodeCgImage(CreateCgNode(CgTreeRoot, "W0/f", 1, 1)), nullptr);
        TreeNode* drag = CreateCgNode(CgTreeRoot, "W0/f/drag", 0, 1);
        CgImage* layer = CreateNodeCgImage(drag);
        ASSERT_NE(layer, nullptr);
        layer->width = 8;
        layer->height = 4;
        layer->pixels = AllocCgPixels(nullptr, 8, 4, nullptr);
        // Every byte is 0x40, so no pixel is black. A click that starts no drag therefore shows
        // the layer was forgotten, not that it hit a black pixel.
        for (int64_t i = 0; i < 8 * 4 * 4; i++) layer->pixels[i] = 0x40;
        DragLayerState.enabled = 1;
        DragLayerState.layerNode = drag;
        DragLayerState.layer = layer;
        TreeNode* node = FindNodeByPath(CgTreeRoot, deleted, std::string(deleted) == "W0/f" ? 1 : 0);
        ASSERT_NE(node, nullptr);
        DeleteCgFolder(node);
        DragLayerState.pendingWindow = 0;
        main_->mouseX = 1;
        main_->mouseY = 1;
        Send(main_, KR_WM_LBUTTONDOWN, 1, 0x00010001);
        EXPECT_EQ(DragLayerState.pendingWindow, 0);
        EXPECT_EQ(DragLayerState.layerNode, nullptr);
        EXPECT_EQ(DragLayerState.layer, nullptr);
        FreeObjectTrees();
    }
}

TEST_F(Windows, DroppingFilesReplacesTheWholeList) {
    HeadlessQueueDrop(main_->hwnd, {"a.txt", "b.txt", "c.txt"});
    // Both drops are queued before one pump, so their messages are handled in order. Each message
    // replaces the list rather than adding to it.
    HeadlessQueueDrop(main_->hwnd, {std::string(300, 'x')});
    Platform->PumpEvents();
    EngineMessage m;
    ASSERT_TRUE(PeekEngineMessage(&m, 1));
    HandleEngineMessage(m);
    ASSERT_EQ(DroppedFileList.count, 3u);
    EXPECT_STREQ(DroppedFileList.names[2], "c.txt");
    ASSERT_TRUE(PeekEngineMessage(&m, 1));
    HandleEngineMessage(m);
    ASSERT_EQ(DroppedFileList.count, 1u);
    // The 300-character name is kept as its first 259 characters.
    EXPECT_EQ(std::string(DroppedFileList.names[0]).size(), 259u);  // cut to the buffer
}

TEST_F(Windows, TrayRightButtonUpRequestsTheTrayMenuAtTheCursor) {
    PopupMenuRequest = PopupMenuRequestRecord{};
    HeadlessSetCursorPos(700, 400);
    PictureOffset = PictureOffsetRecord{20, 10};
    // A right-button press does nothing, and so does a release from another icon id. Only a
    // right-button release from TRAY_ICON_ID requests the menu.
    Send(main_, KR_WM_TRAY, TRAY_ICON_ID, KR_WM_RBUTTONDOWN);
    EXPECT_EQ(PopupMenuRequest.kind, 0);
    Send(main_, KR_WM_TRAY, TRAY_ICON_ID + 1, KR_WM_RBUTTONUP);  // another icon's id
    EXPECT_EQ(PopupMenuRequest.kind, 0);
    Send(main_, KR_WM_TRAY, TRAY_ICON_ID, KR_WM_RBUTTONUP);
    EXPECT_EQ(PopupMenuRequest.kind, 2);
    // The menu position is the cursor minus the picture offset: 700 - 20 = 680 and 400 - 10 = 390.
    // The window is also raised once.
    EXPECT_EQ(PopupMenuRequest.x, 680);
    EXPECT_EQ(PopupMenuRequest.y, 390);
    EXPECT_EQ(HeadlessGetWindow(main_->hwnd)->raise_count, 1);
    // SetUp does not reset PictureOffset or PopupMenuRequest, so both are put back here for later
    // tests.
    PictureOffset = PictureOffsetRecord{};
    PopupMenuRequest = PopupMenuRequestRecord{};
}

}  // namespace
