// The cursor command (modes with balanced show counts, auto-hide on the virtual clock with the
// reveal settings, moving the cursor, system cursors, cursors from a CG) and the tray command
// (show, change, remove, the icon's size rule, the kept tooltip, its menu, no tray at all).
#include <functional>

#include "cg_image.h"
#include "host/display_modes.h"
#include "image/cg_image.h"
#include "tests/menus/menus_fixture.h"
#include "tree_payloads.h"

namespace {

class CursorTray : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        Queue(KR_WM_ACTIVATE, 1);
        Frame();
    }
    void Queue(uint32_t kind, int64_t a = 0, int64_t b = 0) {
        HeadlessQueueEvent(EngineMessage{main_->hwnd, kind, a, b});
    }
    static int64_t Point(int32_t x, int32_t y) { return static_cast<int64_t>(y) * 65536 + (x & 0xFFFF); }
    // The main loop's delivery and one frame's input step at the clock's time.
    static void Frame() {
        FrameTime = Platform->GetTime();
        Deliver();
        PollInput();
        ProcessInput();
    }
    // A CG node under W0 without pixels.
    static void BareCg(const char* path, int32_t size) {
        TreeNode* node = CreateTreeNode(CgTreeRoot, path, 0, 1, nullptr);
        ASSERT_NE(node, nullptr);
        CgImage* cg = CreateNodeCgImage(node);
        ASSERT_NE(cg, nullptr);
        cg->width = cg->height = size;
    }
    static std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const HeadlessBoxCall& c : HeadlessBoxCalls()) texts.push_back(c.text);
        return texts;
    }
};

TEST_F(CursorTray, ModesKeepTheShowCountBalanced) {
    struct Step {
        int64_t mode;
        int32_t count;  // the platform's display count after the frame
        int32_t calls;  // ShowCursor calls so far
        uint8_t autoHide;
    };
    const Step steps[] = {
        {0, -1, 1, 0}, {0, -1, 1, 0},  // hidden once, not twice
        {2, 0, 2, 0},  {2, 0, 2, 0},   // shown again with one call
        {0, -1, 3, 0}, {1, 0, 4, 1},   // automatic shows a cursor the engine hid
        {1, 0, 4, 1},  {7, 0, 4, 1},   // unknown modes change nothing
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.mode);
        ASSERT_EQ(Run(CURSOR_SETTINGS_SLOT, {Int(1, s.mode)}), 0);
        Frame();
        EXPECT_EQ(HeadlessCursorCount(), s.count);
        EXPECT_EQ(HeadlessCursorCalls(), s.calls);
        EXPECT_EQ(CursorAutoHide, s.autoHide);
    }
}

// Every box and the error dialog appear with the cursor shown, also while cursor mode 0 hides
// it. The error dialog puts the cursor back as it was once it closes, so mode 0 still hides it
// afterwards and the display count stays balanced; the boxes leave it shown, as the boxes of the
// OS commands do.
TEST_F(CursorTray, BoxesShowAHiddenCursorAndTheErrorDialogHidesItAgain) {
    BareCg("W0/bare", 16);
    struct Row {
        const char* name;
        std::function<void()> show;
        int32_t countAfter;  // the display count once the box has closed
        uint8_t shownAfter;  // the engine's shown byte then
    };
    const Row rows[] = {
        {"error dialog", [] { ReportEngineErrorFormatted(104060, 0, "a.png"); }, -1, 0},
        {"cursor box", [this] { ASSERT_EQ(Run(CURSOR_SETTINGS_SLOT, {Text(11, "bare")}), 0); }, 0, 1},
        {"full-screen box",
         [] {
             PickFullScreenMode = 0;
             HeadlessSetDisplayModes({{1920, 1080, 16, 60}});
             EXPECT_EQ(SetDisplayMode(1), 1);
         },
         0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClearReports();
        ASSERT_EQ(Run(CURSOR_SETTINGS_SLOT, {Int(1, 0)}), 0);  // hidden
        Frame();
        ASSERT_EQ(HeadlessCursorCount(), -1);
        const size_t boxes = HeadlessBoxCalls().size();
        row.show();
        ASSERT_EQ(HeadlessBoxCalls().size(), boxes + 1);
        EXPECT_EQ(HeadlessBoxCalls().back().cursor_count, 0);  // visible while it is shown
        Frame();
        EXPECT_EQ(HeadlessCursorCount(), row.countAfter);
        EXPECT_EQ(CursorShown, row.shownAfter);
        // The count and the shown byte agree: mode 2 shows the cursor with at most one call,
        // and mode 0 hides it again.
        ASSERT_EQ(Run(CURSOR_SETTINGS_SLOT, {Int(1, 2)}), 0);
        Frame();
        EXPECT_EQ(HeadlessCursorCount(), 0);
        ASSERT_EQ(Run(CURSOR_SETTINGS_SLOT, {Int(1, 0)}), 0);
        Frame();
        EXPECT_EQ(HeadlessCursorCount(), -1);
        ASSERT_EQ(Run(CURSOR_SETTINGS_SLOT, {Int(1, 2)}), 0);
        Frame();
    }
}

TEST_F(CursorTray, AutoHideRunsOnTheClockAndRevealsAsSet) {
    // Delay 1000 ms; movement does not reveal, buttons do.
    ASSERT_EQ(Run(CURSOR_SETTINGS_SLOT, {Int(1, 1), Int(2, 1000), Int(3, 0), Int(4, 1), Int(5, 1)}), 0);
    EXPECT_EQ(main_->revealOnMove, 0);
    HeadlessSetTime(5000);
    Queue(KR_WM_MOUSEMOVE, 0, Point(30, 30));
    Frame();
    Queue(KR_WM_KEYDOWN, 'A');
    Frame();
    struct Step {
        uint32_t advance;
        uint32_t message;  // 0 none
        int32_t count;
    };
    const Step steps[] = {
        {999, 0, 0},                   // not yet
        {2, 0, -1},                    // hidden after the delay
        {100, 0, -1},                  // hidden once only
        {10, KR_WM_MOUSEMOVE, -1},     // movement is not a reveal here
        {10, KR_WM_LBUTTONDOWN, 0},    // a button is
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.advance);
        HeadlessAdvanceTime(s.advance);
        if (s.message != 0) Queue(s.message, 0, Point(31, 30));
        Frame();
        EXPECT_EQ(HeadlessCursorCount(), s.count);
    }
    // Mode 0 while auto-hide had hidden nothing more: one hide, and no countdown shows it again.
    ASSERT_EQ(Run(CURSOR_SETTINGS_SLOT, {Int(1, 0)}), 0);
    Queue(KR_WM_LBUTTONDOWN, 0, Point(31, 30));
    HeadlessAdvanceTime(5000);
    Frame();
    EXPECT_EQ(HeadlessCursorCount(), -1);
    EXPECT_EQ(HeadlessCursorCalls(), 3);
}

TEST_F(CursorTray, MoveAndSystemCursors) {
    PictureOffset = {80, 8};
    HeadlessSetCursorPos(150, 70);
    ASSERT_EQ(Run(CURSOR_SETTINGS_SLOT, {Int(6, 100)}), 0);
    int32_t x = 0, y = 0;
    Platform->GetCursorPos(&x, &y);
    EXPECT_EQ(x, 100 + 80 + 100);  // client origin 100, value 100, offset 80; not scaled
    EXPECT_EQ(y, 70);
    EXPECT_EQ(main_->mouseX, 100);
    ASSERT_EQ(Run(CURSOR_SETTINGS_SLOT, {Int(7, 30)}), 0);
    Platform->GetCursorPos(&x, &y);
    EXPECT_EQ(x, 280);
    EXPECT_EQ(y, 50 + 30 + 8);
    EXPECT_EQ(main_->mouseY, 30);
    const std::pair<int64_t, int32_t> shapes[] = {
        {1, KR_CURSOR_IBEAM}, {3, KR_CURSOR_CROSS}, {11, KR_CURSOR_HAND}, {13, KR_CURSOR_HELP},
        {0, KR_CURSOR_ARROW}, {14, KR_CURSOR_ARROW}, {-1, KR_CURSOR_ARROW},
    };
    for (const auto& [arg, shape] : shapes) {
        ASSERT_EQ(Run(CURSOR_SETTINGS_SLOT, {Int(8, arg)}), 0);
        EXPECT_EQ(HeadlessSystemCursorShape(), shape) << arg;
    }
}

TEST_F(CursorTray, CursorsFromCgs) {
    ASSERT_NE(CreateFolderCg("W0/big", 48, 48, 1), nullptr);
    BareCg("W0/bare", 16);
    // Any size; the hot spot's low 16 bits.
    ASSERT_EQ(Run(CURSOR_SETTINGS_SLOT, {Int(9, 0x10005), Int(10, 6), Text(11, "big")}), 0);
    const HeadlessImageCursor& c = HeadlessCurrentImageCursor();
    EXPECT_TRUE(c.set);
    EXPECT_EQ(c.width, 48);
    EXPECT_EQ(c.height, 48);
    EXPECT_EQ(c.hot_x, 5);
    EXPECT_EQ(c.hot_y, 6);
    EXPECT_TRUE(HeadlessBoxCalls().empty());
    // A missing path does nothing; a CG without pixels and a refused cursor say so in a box
    // and leave the cursor as it was.
    ASSERT_EQ(Run(CURSOR_SETTINGS_SLOT, {Text(11, "ghost")}), 0);
    ASSERT_EQ(Run(CURSOR_SETTINGS_SLOT, {Text(11, "bare")}), 0);
    HeadlessRefuseImageCursor(true);
    ASSERT_EQ(Run(CURSOR_SETTINGS_SLOT, {Int(9, 1), Text(11, "big")}), 0);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"CURSOR CreateDIBSection \x83\x47\x83\x89\x81\x5B",
                                                     "CURSOR CreateIconIndirect \x83\x47\x83\x89\x81\x5B"}));
    EXPECT_EQ(HeadlessCurrentImageCursor().hot_x, 5);
    // A missing folder part is fatal.
    EXPECT_EQ(Run(CURSOR_SETTINGS_SLOT, {Text(11, "nofolder/x")}), -1);
    EXPECT_EQ(ReportedId(), 100230);
}

TEST_F(CursorTray, TrayIconShowsChangesAndGoes) {
    ASSERT_NE(CreateFolderCg("W0/icon", 16, 16, 1), nullptr);
    ASSERT_NE(CreateFolderCg("W0/large", 32, 32, 1), nullptr);
    Item("tray/", "Tray", 1);
    Item("tray/open", "Open", 1, 5);
    // Shown with the default icon, then changed (not added twice) with a CG icon and a menu.
    ASSERT_EQ(Run(TRAY_ICON_SLOT, {Int(1, 1), Text(2, "Game")}), 0);
    EXPECT_EQ(TrayIcon.added, 1);
    EXPECT_FALSE(HeadlessTrayState().custom_icon);
    EXPECT_EQ(HeadlessTrayState().menu_items, -1);
    ASSERT_EQ(Run(TRAY_ICON_SLOT, {Int(1, 1), Text(3, "icon"), Text(4, "tray/")}), 0);
    // The icon is changed, then given the rebuilt menu (a tray host draws the menu itself).
    EXPECT_EQ(HeadlessTrayState().updates, 3);
    EXPECT_EQ(HeadlessTrayState().menu_items, 1);
    EXPECT_EQ(HeadlessTrayState().window, main_->hwnd);
    EXPECT_TRUE(HeadlessTrayState().custom_icon);
    EXPECT_EQ(HeadlessTrayState().tooltip, "Game");  // kept from the first command
    ASSERT_NE(MenuHandleTable.menus[MENU_TRAY_GROUP][1], nullptr);
    EXPECT_EQ(MenuHandleTable.menus[MENU_TRAY_GROUP][1]->count, 1);
    // The tray menu, requested by a click, shows like the popup menu.
    HeadlessQueueMenuAnswer(5);
    PopupMenuRequest = {2, 10, 10};
    ShowPendingPopupMenu();
    Deliver();
    EXPECT_EQ(MenuCommandId, 5);
    // An icon path that names nothing does nothing at all, not even the tooltip.
    ASSERT_EQ(Run(TRAY_ICON_SLOT, {Int(1, 0), Text(2, "Other"), Text(3, "ghost")}), 0);
    EXPECT_TRUE(HeadlessTrayState().shown);
    EXPECT_STREQ(TrayIcon.tooltip, "Game");
    // A 32 x 32 icon gives the size box and the default icon.
    ASSERT_EQ(Run(TRAY_ICON_SLOT, {Int(1, 1), Text(3, "large")}), 0);
    EXPECT_FALSE(HeadlessTrayState().custom_icon);
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_NE(BoxTexts()[0].find("16x16"), std::string::npos);
    // Removed once; a second removal does nothing.
    ASSERT_EQ(Run(TRAY_ICON_SLOT, {Int(1, 0)}), 0);
    ASSERT_EQ(Run(TRAY_ICON_SLOT, {Int(1, 0)}), 0);
    EXPECT_FALSE(HeadlessTrayState().shown);
    EXPECT_EQ(HeadlessTrayState().removals, 1);
    EXPECT_EQ(TrayIcon.added, 0);
}

TEST_F(CursorTray, TooltipsAreCutAndNoTrayLetsTheGameGoOn) {
    // 62 bytes and a two-byte character: 62 bytes are kept.
    ASSERT_EQ(Run(TRAY_ICON_SLOT, {Text(2, std::string(62, 't') + "\x82\xA0")}), 0);
    EXPECT_EQ(std::string(TrayIcon.tooltip), std::string(62, 't'));
    ASSERT_EQ(Run(TRAY_ICON_SLOT, {Text(2, std::string(61, 't') + "\x82\xA0" + "more")}), 0);
    EXPECT_EQ(std::string(TrayIcon.tooltip), std::string(61, 't') + "\x82\xA0");
    BareCg("W0/bare", 16);
    HeadlessSetTrayAvailable(false);
    EXPECT_EQ(Run(TRAY_ICON_SLOT, {Int(1, 1), Text(3, "bare")}), 0);
    EXPECT_EQ(TrayIcon.added, 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"ICON CreateDIBSection \x83\x47\x83\x89\x81\x5B"});
    EXPECT_EQ(QuitFlag, 0);
}

}  // namespace
