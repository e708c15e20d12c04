// Menus built from the menu tree: order by sort key, hidden items, separators, submenus and ids
// as the platform receives them; the window menu bar, the popup menu with a choice and without,
// the 127-menu limit of one build, the define, delete and query commands and their errors.
#include "tests/menus/menus_fixture.h"

namespace {

// One menu of a list as text: "Text#id" per item, " g" grayed, " c" checked, ">n" its submenu,
// "-" a separator; items joined with " | ".
std::string Show(const HeadlessMenuList& list, int32_t m) {
    std::string s;
    if (m < 0 || m >= static_cast<int32_t>(list.size())) return "<none>";
    for (const HeadlessMenuItem& it : list[m]) {
        if (!s.empty()) s += " | ";
        s += it.separator ? "-" : it.text + "#" + std::to_string(it.id);
        if (it.grayed) s += " g";
        if (it.checked) s += " c";
        if (it.submenu >= 0) s += ">" + std::to_string(it.submenu);
    }
    return s;
}

class Menus : public MenuTest {
protected:
    // The menu used by most tests: a folder with a submenu, a childless folder and two items
    // with equal keys.
    void DefineBar() {
        Item("bar/", "Bar", 1);
        Item("bar/file/", "File", 1);
        Item("bar/file/open", "Open", 2, 11);
        Item("bar/file/save", "Save", 1, 12);
        Item("bar/file/sep", "", 3, 99);
        ASSERT_EQ(Run(DEFINE_MENU_ITEM_SLOT, {Text(1, "bar/file/hidden"), Text(2, "Hidden"), Int(3, 4), Int(4, 0)}), 0);
        ASSERT_EQ(Run(DEFINE_MENU_ITEM_SLOT, {Text(1, "bar/file/quit"), Text(2, "Quit"), Int(3, 5), Int(5, 0),
                                              Int(6, 1), Int(7, 0x100000013LL)}),
                  0);
        Item("bar/empty/", "Empty", 2, 20);
        Item("bar/tie1", "A", 3, 31);
        Item("bar/tie2", "B", 3, 32);
    }
    const HeadlessMenuList& WindowMenu() {
        static const HeadlessMenuList none;
        const HeadlessMenuList* list = HeadlessWindowMenu(main_->hwnd);
        return list != nullptr ? *list : none;
    }
};

TEST_F(Menus, WindowMenuFollowsTheTreeAsItStoodWhenAttached) {
    DefineBar();
    ASSERT_EQ(SetWindowMenuByPath("bar", main_->hwnd), 0);
    const HeadlessMenuList* list = HeadlessWindowMenu(main_->hwnd);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Show(*list, 0), "File#0>1 | Empty#20 | A#31 | B#32");
    EXPECT_EQ(Show(*list, 1), "Save#12 | Open#11 | - g | Quit#19 g c");

    // Changes and deletions reach the menu bar only when it is set again.
    ASSERT_EQ(Run(DEFINE_MENU_ITEM_SLOT, {Text(1, "bar/tie2"), Int(3, 10, ARG_OP_SUBTRACT), Text(2, "B2")}), 0);
    ASSERT_EQ(Run(DELETE_MENU_ITEM_SLOT, {Text(1, "bar/file/")}), 0);
    EXPECT_EQ(FindNodeByPath(MenuTreeRoot, "bar/file", 1), nullptr);
    EXPECT_EQ(Show(WindowMenu(), 0), "File#0>1 | Empty#20 | A#31 | B#32");
    ASSERT_EQ(SetWindowMenuByPath("bar", main_->hwnd), 0);
    EXPECT_EQ(Show(WindowMenu(), 0), "B2#32 | Empty#20 | A#31");  // -= below 1 gives key 1

    // A choice from the bar reaches the scripts through the window procedure.
    PostEngineMessage(main_->hwnd, KR_WM_COMMAND, 31, 0);
    Deliver();
    EXPECT_EQ(MenuCommandId, 31);

    // An empty path takes the bar away; a missing one is a fatal error naming the path.
    ASSERT_EQ(SetWindowMenuByPath("", main_->hwnd), 0);
    EXPECT_EQ(HeadlessWindowMenu(main_->hwnd), nullptr);
    EXPECT_EQ(SetWindowMenuByPath("bar/ghost", main_->hwnd), -1);
    EXPECT_EQ(ReportedId(), 101250);
    EXPECT_NE(std::string(ErrorReportText).find("bar/ghost"), std::string::npos);
    EXPECT_EQ(QuitFlag, 1);
}

TEST_F(Menus, PopupChoiceOrNoChoiceBecomesTheCommandId) {
    DefineBar();
    HeadlessSetCursorPos(300, 200);
    PictureOffset = {10, 20};  // a centred picture in full screen: the menu still opens at the cursor
    struct Row {
        const char* what;
        int32_t answer;  // -1: nothing queued (the menu is closed)
        int64_t id;
    };
    const Row rows[] = {{"chosen", 12, 12}, {"closed", -1, 0}, {"chosen in a submenu", 31, 31}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MenuCommandId = 7;
        if (row.answer >= 0) HeadlessQueueMenuAnswer(row.answer);
        ASSERT_EQ(Run(SHOW_POPUP_MENU_SLOT, {Text(1, "bar/"), Int(2, 1)}), 0);
        EXPECT_EQ(PopupMenuRequest.kind, 1);
        ShowPendingPopupMenu();
        EXPECT_EQ(PopupMenuRequest.kind, 0);
        Deliver();
        EXPECT_EQ(MenuCommandId, row.id);
        const HeadlessPopupCall& call = HeadlessPopupCalls().back();
        EXPECT_EQ(call.window, main_->hwnd);
        EXPECT_EQ(call.x, 300);
        EXPECT_EQ(call.y, 200);
        EXPECT_EQ(Show(call.menus, 0), "MENUSET#1>1");
        EXPECT_EQ(call.top, 1);
        EXPECT_EQ(Show(call.menus, 1), "File#0>2 | Empty#20 | A#31 | B#32");
        EXPECT_EQ(Show(call.menus, 2), "Save#12 | Open#11 | - g | Quit#19 g c");
    }
    // A leaf shows an empty menu; a missing path or a second argument other than 1 shows none.
    ASSERT_EQ(Run(SHOW_POPUP_MENU_SLOT, {Text(1, "bar/tie1"), Int(2, 1)}), 0);
    ShowPendingPopupMenu();
    EXPECT_EQ(Show(HeadlessPopupCalls().back().menus, HeadlessPopupCalls().back().top), "");
    const size_t calls = HeadlessPopupCalls().size();
    for (const std::vector<KbnArg>& args : {std::vector<KbnArg>{Text(1, "bar/"), Int(2, 2)},
                                            std::vector<KbnArg>{Text(1, "bar/")},
                                            std::vector<KbnArg>{Text(1, "nothing"), Int(2, 1)}}) {
        ASSERT_EQ(Run(SHOW_POPUP_MENU_SLOT, args), 0);
        EXPECT_EQ(PopupMenuRequest.kind, 0);
        ShowPendingPopupMenu();
    }
    EXPECT_EQ(HeadlessPopupCalls().size(), calls);
    EXPECT_EQ(QuitFlag, 0);
}

// A chain of nested folders deeper than the limit: one build makes at most 127 menus.
TEST_F(Menus, OneBuildMakesAtMost127Menus) {
    Item("deep/", "Deep", 1);
    Item("small/", "Small", 1);
    std::string path = "deep/";
    for (int i = 0; i < 130; i++) {
        Item(path + "f/", "F" + std::to_string(i), 1, i);
        path += "f/";
    }
    Item(path + "leaf", "Leaf", 1, 500);
    // The window menu: the bar and 126 submenus are made, the build stops, the bar is not attached.
    ASSERT_EQ(SetWindowMenuByPath("deep", main_->hwnd), 0);
    EXPECT_EQ(HeadlessWindowMenu(main_->hwnd), nullptr);
    EXPECT_EQ(MenuHandleTable.counter, 128);
    int32_t made = 0;
    for (BuiltMenu* m : MenuHandleTable.menus[MENU_WINDOW_GROUP]) made += m != nullptr;
    EXPECT_EQ(made, 128);  // the last submenu was made, but its build was refused (empty)
    EXPECT_EQ(MenuHandleTable.menus[MENU_WINDOW_GROUP][127]->count, 0);
    EXPECT_EQ(MenuHandleTable.menus[MENU_WINDOW_GROUP][126]->count, 1);
    // The popup shows what was built before the limit.
    ASSERT_EQ(Run(SHOW_POPUP_MENU_SLOT, {Text(1, "deep/"), Int(2, 1)}), 0);
    ShowPendingPopupMenu();
    const HeadlessPopupCall& call = HeadlessPopupCalls().back();
    EXPECT_LE(call.menus.size(), 128u);
    EXPECT_EQ(Show(call.menus, 1), "F0#0>2");
    // A bar well under the limit is attached after a refused build.
    Item("small/one", "One", 1, 1);
    ClearReports();
    ASSERT_EQ(SetWindowMenuByPath("small", main_->hwnd), 0);
    EXPECT_EQ(Show(WindowMenu(), 0), "One#1");
}

// In full screen the window menu hangs on the menu-bar window, shown while the cursor is at the
// top edge: only when a menu is attached (none given, or a build stopped at the menu limit, shows
// no bar), and its leaving marks the picture under it for drawing.
TEST_F(Menus, FullScreenMenuBarShowsOnlyAnAttachedMenu) {
    DefineBar();
    std::string deep = "deep/";
    Item(deep, "Deep", 1);
    for (int i = 0; i < 130; i++) {
        deep += "f/";
        Item(deep, "F", 1, i);
    }
    Item(deep + "leaf", "Leaf", 1, 500);
    CreateMenuBarWindow();
    ASSERT_NE(MenuBarWindow.hwnd, 0u);
    CgImage cg{};
    cg.width = 640;
    cg.height = 480;
    TreeNode root{};
    root.payload = &cg;
    main_->rootCg = &root;
    DisplayState.fullScreen = 1;
    struct Row {
        const char* what;
        const char* path;
        bool shown;
    };
    const Row rows[] = {{"no window menu", "", false},
                        {"a window menu", "bar", true},
                        {"a build stopped at the menu limit", "deep", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::snprintf(main_->menuPath, sizeof main_->menuPath, "%s", row.path);
        ASSERT_EQ(SetWindowMenuByPath(main_->menuPath, main_->hwnd), 0);
        EXPECT_EQ(HeadlessWindowMenu(main_->hwnd), nullptr) << "the menu is not on the main window";
        // The cursor at the top edge.
        main_->mouseY = 2;
        HeadlessSetCursorPos(300, 52);
        UpdateFullScreenMenuBar();
        EXPECT_EQ(FullScreenMenuBarShown(), row.shown ? 1 : 0);
        EXPECT_EQ(HeadlessGetWindow(MenuBarWindow.hwnd)->shown, row.shown);
        if (row.shown) {
            EXPECT_NE(HeadlessWindowMenu(MenuBarWindow.hwnd), nullptr);
        }
        // The cursor leaves the bar: it hides and the whole picture is drawn again.
        cg = CgImage{};
        cg.width = 640;
        cg.height = 480;
        main_->mouseY = 100;
        HeadlessSetCursorPos(300, 150);
        UpdateFullScreenMenuBar();
        EXPECT_EQ(FullScreenMenuBarShown(), 0);
        EXPECT_FALSE(HeadlessGetWindow(MenuBarWindow.hwnd)->shown);
        EXPECT_EQ(cg.wholeDirty, row.shown ? 1 : 0);
        EXPECT_EQ(cg.dirty, row.shown ? 1 : 0);
        if (row.shown) {
            EXPECT_EQ(cg.hasDirtyRect, 1);
            EXPECT_EQ(cg.dirtyRect.right, 639);
            EXPECT_EQ(cg.dirtyRect.bottom, 479);
        }
    }
    main_->rootCg = nullptr;
    DisplayState.fullScreen = 0;
    UpdateFullScreenMenuBar();
    Platform->DestroyWindow(MenuBarWindow.hwnd);
    MenuBarWindow = MenuBarWindowRecord{};
}

TEST_F(Menus, DefineErrorsAndLongTexts) {
    struct Row {
        const char* what;
        std::vector<KbnArg> args;
        int32_t id;
    };
    const Row rows[] = {
        {"new item without text", {Text(1, "n"), Int(3, 1)}, 100260},
        {"new item without key", {Text(1, "n"), Text(2, "N")}, 100240},
        {"missing folder part", {Text(1, "ghost/n"), Text(2, "N"), Int(3, 1)}, 100230},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ClearReports();
        EXPECT_EQ(Run(DEFINE_MENU_ITEM_SLOT, row.args), -1);
        EXPECT_EQ(ReportedId(), row.id);
        EXPECT_EQ(QuitFlag, 1);
        EXPECT_EQ(FindNodeByPath(MenuTreeRoot, "n", 2), nullptr);
    }
    ClearReports();
    // 259 bytes and a two-byte character: the text keeps 259 bytes, not half a character.
    const std::string longText = std::string(259, 'a') + "\x82\xA0" + "tail";
    Item("long", longText, 1);
    ASSERT_EQ(Run(QUERY_MENU_ITEM_SLOT, {Out(1, STR_VAR), Text(2, "long"), Int(3, 1)}), 0);
    EXPECT_EQ(std::string(GetStringElement(STR_VAR, 0)), std::string(259, 'a'));
    Item("short", std::string(258, 'b') + "\x82\xA0" + "tail", 1);
    ASSERT_EQ(Run(QUERY_MENU_ITEM_SLOT, {Out(1, STR_VAR), Text(2, "short"), Int(3, 1)}), 0);
    EXPECT_EQ(std::string(GetStringElement(STR_VAR, 0)), std::string(258, 'b') + "\x82\xA0");
    // Deleting a missing item does nothing.
    EXPECT_EQ(Run(DELETE_MENU_ITEM_SLOT, {Text(1, "nothing")}), 0);
    EXPECT_EQ(QuitFlag, 0);
}

TEST_F(Menus, QueryAnswersTheFirstGivenQuestion) {
    ASSERT_EQ(Run(DEFINE_MENU_ITEM_SLOT, {Text(1, "q"), Text(2, "Query"), Int(3, 7), Int(4, 0), Int(5, 300),
                                          Int(6, 1), Int(7, 0x123456789LL)}),
              0);
    struct Row {
        const char* what;
        std::vector<KbnArg> args;  // besides the output and the path
        int64_t value;
    };
    const Row rows[] = {
        {"exists", {Int(4, 1), Int(6, 1)}, 1},
        {"shown before enabled", {Int(7, 1), Int(6, 1)}, 0},
        {"enabled (low 16 bits)", {Int(7, 1), Int(5, 1)}, 300},
        {"sort key", {Int(5, 1), Int(8, 1)}, 7},
        {"checked", {Int(8, 1), Int(9, 1)}, 1},
        {"value", {Int(9, 1)}, 0x123456789LL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<KbnArg> args = {Out(1, INT_VAR), Text(2, "q")};
        args.insert(args.end(), row.args.begin(), row.args.end());
        ASSERT_EQ(Run(QUERY_MENU_ITEM_SLOT, args), 0);
        EXPECT_EQ(GetIntegerElement(INT_VAR, 0), row.value);
    }
    // The text goes into string variables only; a missing item gives 0 or "".
    ASSERT_EQ(Run(QUERY_MENU_ITEM_SLOT, {Out(1, INT_VAR), Text(2, "q"), Int(3, 1)}), 0);
    EXPECT_EQ(GetIntegerElement(INT_VAR, 0), 0x123456789LL);
    ASSERT_EQ(Run(QUERY_MENU_ITEM_SLOT, {Out(1, STR_VAR), Text(2, "q"), Int(3, 1)}), 0);
    EXPECT_STREQ(GetStringElement(STR_VAR, 0), "Query");
    ASSERT_EQ(Run(QUERY_MENU_ITEM_SLOT, {Out(1, STR_VAR), Text(2, "none"), Int(3, 1)}), 0);
    EXPECT_STREQ(GetStringElement(STR_VAR, 0), "");
    ASSERT_EQ(Run(QUERY_MENU_ITEM_SLOT, {Out(1, REAL_VAR), Text(2, "none"), Int(4, 1)}), 0);
    EXPECT_EQ(GetRealElement(REAL_VAR, 0), 0.0);
    ASSERT_EQ(Run(QUERY_MENU_ITEM_SLOT, {Out(1, REAL_VAR), Text(2, "q"), Int(4, 1)}), 0);
    EXPECT_EQ(GetRealElement(REAL_VAR, 0), 1.0);
    // "Exists" into a string variable is a fatal error.
    EXPECT_EQ(QuitFlag, 0);
    ASSERT_EQ(Run(QUERY_MENU_ITEM_SLOT, {Out(1, STR_VAR), Text(2, "q"), Int(4, 1)}), 0);
    EXPECT_EQ(ReportedId(), 101140);
    EXPECT_EQ(QuitFlag, 1);
}

}  // namespace
