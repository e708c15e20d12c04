// The input a script reads around the SDL backend's menus, with real X input (XTest) on an X
// server, with or without a window manager: the engine's own steps run frame by frame (the event
// pump with the window procedure, the input snapshot, the frame's input step, and a "script" that
// opens the popup menu on a right-button press, as the sample game does), and the test reads what
// a script reads (the key values, the mouse position system variables).
//
// - After every way of closing the drop-down of the menu bar or a popup menu, a key and a mouse
//   move reach the script again.
// - A key or button a menu took is never the script's: not the Escape that closed a menu, not the
//   click that chose an item or the press on the bar; the next plain click is.
// - A click on the bar opens its drop-down when the pointer already rested there, with no motion
//   before the press.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <X11/keysym.h>

#include <string>

#include "host/input.h"
#include "host/menus.h"
#include "platform/platform.h"
#include "tests/sdl/engine_input_fixture.h"

namespace {

enum : int32_t {
    STRIP = 20,          // the menu bar's height
    FIRST_ID = 41,       // the command ids of the drop-down's (and the popup's) two items
    SECOND_ID = 42,
};

enum class Menu { BAR, POPUP };
enum class Close { CLICK_ITEM, DRAG_TO_ITEM, CLICK_BAR, ESCAPE, CLICK_OUTSIDE, ESCAPE_WHILE_HELD, ESCAPE_HELD_LONG };

const char* NameOf(Menu m) { return m == Menu::BAR ? "drop-down" : "popup"; }
const char* NameOf(Close c) {
    switch (c) {
    case Close::CLICK_ITEM: return "click an item";
    case Close::DRAG_TO_ITEM: return "press, drag and release on an item";
    case Close::CLICK_BAR: return "click on the bar";
    case Close::ESCAPE: return "Escape";
    case Close::CLICK_OUTSIDE: return "click outside";
    case Close::ESCAPE_WHILE_HELD: return "Escape, then the opening button held into the window";
    case Close::ESCAPE_HELD_LONG: return "Escape held past the key repeat's delay";
    }
    return "";
}

class SdlMenuInput : public SdlEngineInputTest {
protected:
    void SetUp() override {
        SdlEngineInputTest::SetUp();
        if (!CanTakeRealInput()) return;
        Item("bar/", "bar", 1);
        Item("bar/game/", "Game", 1);
        Item("bar/game/first", "First", 1, FIRST_ID);
        Item("bar/game/second", "Second", 2, SECOND_ID);
        ASSERT_EQ(SetWindowMenuByPath("bar", main_->hwnd), 0);
        // The script: a right-button press opens the popup menu at the cursor, which the frame
        // shows.
        script_ = [this] {
            if (GetSystemInteger(SYS_KEY_VALUE, KEY_MOUSE_RIGHT) == 1) {
                EXPECT_EQ(Run(SHOW_POPUP_MENU_SLOT, {Text(1, "bar/game/"), Int(2, 1)}), 0);
                ShowPendingPopupMenu();
            }
        };
        ShowForInput();
    }
    // Frames run while the user acts; a menu left open is closed with Escape.
    void FramesWhile(const std::string& what, const std::function<void()>& user) {
        SdlEngineInputTest::FramesWhile(what, user, [this] { return AnyMenuOpen(); }, SDLK_ESCAPE);
    }
    bool AnyMenuOpen() {
        return input_.MenuAt(StripX(), client_.top + 13) || input_.MenuAt(PopupX() + 20, PopupY() + 13);
    }

    int StripX() const { return client_.left + 10; }
    int StripY() const { return client_.top - STRIP + 5; }
    // Where the popup opens: the right click's point in the client area.
    int PopupX() const { return client_.left + 300; }
    int PopupY() const { return client_.top + 200; }
    // Item i (0 or 1) of the open menu: the drop-down hangs below its top item, the popup at
    // the point of the right click.
    int ItemX(Menu m) const { return (m == Menu::BAR ? client_.left : PopupX()) + 20; }
    int ItemY(Menu m, int i) const { return (m == Menu::BAR ? client_.top : PopupY()) + 2 + 11 + 22 * i; }

    // Opens the menu; with held, the button stays down (for a drag).
    void Open(Menu m, bool held) {
        const unsigned button = m == Menu::BAR ? 1 : 3;
        if (m == Menu::BAR) input_.Move(StripX(), StripY());
        else input_.Move(PopupX(), PopupY());
        if (held) input_.Button(button, true);
        else Press(button);
    }
    // The user's part: opens the menu, waits until it shows, closes it the given way.
    static std::string Case(Menu m, Close c) { return std::string(NameOf(m)) + ", closed by " + NameOf(c); }
    void OpenAndClose(Menu m, Close c) {
        const bool drag = c == Close::DRAG_TO_ITEM || c == Close::ESCAPE_WHILE_HELD;
        Open(m, drag);
        if (!input_.WaitForMenuAt(ItemX(m), ItemY(m, 1))) {
            ADD_FAILURE() << Case(m, c) << ": the menu did not open";
            if (drag) input_.Button(m == Menu::BAR ? 1 : 3, false);
            return;
        }
        switch (c) {
        case Close::CLICK_ITEM:
            input_.Move(ItemX(m), ItemY(m, 1));
            Press(1);
            break;
        case Close::DRAG_TO_ITEM:
            input_.Move(ItemX(m), ItemY(m, 1) - 4);
            input_.Move(ItemX(m), ItemY(m, 1));
            input_.Button(m == Menu::BAR ? 1 : 3, false);
            break;
        case Close::CLICK_BAR:
            input_.Move(StripX(), StripY());
            Press(1);
            break;
        case Close::ESCAPE_WHILE_HELD:
            input_.Key(XK_Escape);
            Pause(100);
            input_.Move(client_.left + 100, client_.top + 300);  // the menu is gone, the button still down
            Pause(200);
            input_.Button(m == Menu::BAR ? 1 : 3, false);
            break;
        case Close::ESCAPE:
            input_.KeyDown(XK_Escape, true);
            Pause(120);  // a key is held for a moment: the menu closes while it is down
            input_.KeyDown(XK_Escape, false);
            break;
        case Close::ESCAPE_HELD_LONG:
            // Past the X server's repeat delay (660 ms by default): the key repeats while it is
            // still down after the menu closed.
            input_.KeyDown(XK_Escape, true);
            Pause(1000);
            input_.KeyDown(XK_Escape, false);
            break;
        case Close::CLICK_OUTSIDE:
            // The menu takes the pointer again on every turn of its loop (SDL lets it go when a
            // window's focus changes): a click between two turns reaches the desktop, and the
            // user clicks again.
            input_.Move(OUTSIDE_X, OUTSIDE_Y);
            for (int i = 0; i < 5 && input_.MenuAt(ItemX(m), ItemY(m, 1)); i++) {
                Press(1);
                Pause(100);
            }
            break;
        }
    }
    static int64_t ChosenBy(Close c) {
        return c == Close::CLICK_ITEM || c == Close::DRAG_TO_ITEM ? SECOND_ID : 0;
    }
};

TEST_F(SdlMenuInput, EveryWayOfClosingAMenuGivesTheScriptItsInputBack) {
    SKIP_UNLESS_READY();
    int32_t step = 0;
    for (Menu m : {Menu::BAR, Menu::POPUP}) {
        for (Close c : {Close::CLICK_ITEM, Close::DRAG_TO_ITEM, Close::CLICK_BAR, Close::ESCAPE, Close::CLICK_OUTSIDE}) {
            SCOPED_TRACE(Case(m, c));
            MenuCommandId = 7;
            FramesWhile(Case(m, c), [&] { OpenAndClose(m, c); });
            // A close without a choice leaves the id (the bar posts nothing) or sets 0 (the popup).
            const int64_t unchanged = m == Menu::BAR ? 7 : 0;
            EXPECT_EQ(MenuCommandId, ChosenBy(c) != 0 ? ChosenBy(c) : unchanged);
            step += 1;
            ExpectScriptSeesInput(100 + 7 * step, 300 + 5 * step);
        }
    }
}

TEST_F(SdlMenuInput, KeysAndClicksAMenuTookAreNeverTheScripts) {
    SKIP_UNLESS_READY();
    struct Row {
        Menu menu;
        Close close;
        int32_t key;  // what the script must not see pressed
    };
    const Row rows[] = {
        {Menu::POPUP, Close::ESCAPE, VK_ESCAPE_KEY},
        {Menu::POPUP, Close::CLICK_ITEM, KEY_MOUSE_LEFT},
        {Menu::BAR, Close::ESCAPE, VK_ESCAPE_KEY},
        {Menu::BAR, Close::CLICK_ITEM, KEY_MOUSE_LEFT},
        {Menu::BAR, Close::ESCAPE_WHILE_HELD, KEY_MOUSE_LEFT},
        {Menu::POPUP, Close::ESCAPE_HELD_LONG, VK_ESCAPE_KEY},
        {Menu::BAR, Close::ESCAPE_HELD_LONG, VK_ESCAPE_KEY},
    };
    // The faults came in some runs only: each case runs several times.
    for (const Row& row : rows) {
        for (int run = 0; run < 4; run++) {
            const std::string what = Case(row.menu, row.close) + ", run " + std::to_string(run);
            SCOPED_TRACE(what);
            watched_ = row.key;
            watched_seen_ = false;
            FramesWhile(what, [&] { OpenAndClose(row.menu, row.close); });
            EXPECT_FALSE(watched_seen_) << "the script saw key " << row.key << " that the menu took";
            if (ChosenBy(row.close) != 0) {
                EXPECT_EQ(MenuCommandId, ChosenBy(row.close));
            }
            // The next plain click in the window is the script's.
            input_.Move(client_.left + 100, client_.top + 300);
            ExpectClickIsTheScripts("the click after the menu was lost");
        }
    }
}

TEST_F(SdlMenuInput, AClickOnTheBarWhereThePointerRestsOpensTheDropDown) {
    SKIP_UNLESS_READY();
    // The window is made again as it was, and appears where it was (a window manager places the
    // same request the same way), with the pointer already resting on its bar: the click that
    // follows comes with no motion over the window before it.
    const PlatformRect shown = client_;
    Platform->DestroyWindow(main_->hwnd);
    main_->hwnd = 0;
    main_->active = 0;
    FramesFor(100);
    input_.Move(StripX(), StripY());
    ASSERT_EQ(CreateEngineWindow(main_, "c", "t"), 1);
    Platform->PlaceWindow(main_->hwnd, 100, 50, 640, 480);
    ASSERT_EQ(SetWindowMenuByPath("bar", main_->hwnd), 0);
    ShowAndActivate();
    FramesFor(200);
    Locate();
    ASSERT_EQ(client_.left, shown.left) << "the window came back elsewhere";
    ASSERT_EQ(client_.top, shown.top) << "the window came back elsewhere";
    watched_ = KEY_MOUSE_LEFT;
    bool opened = false;
    FramesWhile("a click where the pointer rests", [&] {
        Press(1);
        opened = input_.WaitForMenuAt(ItemX(Menu::BAR), ItemY(Menu::BAR, 1));
        if (opened) input_.Key(XK_Escape);
    });
    EXPECT_TRUE(opened) << "the click on the bar did not open the drop-down";
    EXPECT_FALSE(watched_seen_) << "the script took the click on the bar";
}

}  // namespace
