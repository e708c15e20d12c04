// The menu bar's drop-downs with real X input (XTest) on an X server, with or without a window
// manager, as a script sees them (the engine's own steps run frame by frame):
//
// - A click on a drop-down item whose press and release come at once (a touchpad's tap, a click
//   made by a program) chooses the item, as a held click does.
// - Right and Left move to the next top item's drop-down as the key goes down, not when it comes
//   up, and a held Right steps on across the bar with the key's auto-repeat.
//
// The drop-downs are told apart by their heights (top item k holds k + 2 items), which hold on
// any font; the test watches the X server's window maps, so that no drop-down is missed however
// briefly it shows.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <map>
#include <string>
#include <vector>

#include "host/input.h"
#include "host/menus.h"
#include "platform/platform.h"
#include "tests/sdl/engine_input_fixture.h"

namespace {

enum : int32_t {
    STRIP = 20,         // the menu bar's height
    TOP_ITEMS = 3,      // the bar's top items, each with a drop-down
    ITEM = 22,          // a drop-down item's height
    FIRST_ID = 100,     // the id of item i of top item k is FIRST_ID + 10 * k + i
};

// The height of top item k's drop-down (a frame of 2 pixels above and below its items).
int DropDownHeight(int k) { return 4 + ITEM * (k + 2); }

// Watches the X server for mapped override-redirect windows (the engine's menus), on a connection
// of its own, and tells which drop-down each one is by its height.
class MenuMaps {
public:
    MenuMaps() {
        display_ = XOpenDisplay(nullptr);
        if (display_ != nullptr) XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    }
    ~MenuMaps() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    MenuMaps(const MenuMaps&) = delete;
    MenuMaps& operator=(const MenuMaps&) = delete;

    // Reads what the server reported so far: each drop-down mapped, by top item, in order.
    void Read() {
        if (display_ == nullptr) return;
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type == CreateNotify && e.xcreatewindow.override_redirect) {
                heights_[e.xcreatewindow.window] = e.xcreatewindow.height;
            } else if (e.type == MapNotify && e.xmap.override_redirect) {
                auto h = heights_.find(e.xmap.window);
                for (int k = 0; h != heights_.end() && k < TOP_ITEMS; k++) {
                    if (h->second == DropDownHeight(k)) shown_.push_back(k);
                }
            }
        }
    }
    // Waits up to `ms` until top item k's drop-down has been mapped since the last Forget().
    bool WaitForShown(int k, int ms) {
        for (int waited = 0; waited <= ms; waited += 5) {
            Read();
            for (int s : shown_) {
                if (s == k) return true;
            }
            Pause(5);
        }
        return false;
    }
    void Forget() {
        Read();
        shown_.clear();
    }
    const std::vector<int>& shown() const { return shown_; }

private:
    Display* display_ = nullptr;
    std::map<Window, int> heights_;  // override-redirect windows by their height when made
    std::vector<int> shown_;
};

// Sets the keyboard's auto-repeat for the test and puts back the server's own when it ends.
class AutoRepeat {
public:
    AutoRepeat(Display* display, unsigned delay_ms, unsigned interval_ms) : display_(display) {
        XkbGetAutoRepeatRate(display_, XkbUseCoreKbd, &delay_, &interval_);
        XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, delay_ms, interval_ms);
        XSync(display_, False);
    }
    ~AutoRepeat() {
        XkbSetAutoRepeatRate(display_, XkbUseCoreKbd, delay_, interval_);
        XSync(display_, False);
    }
    AutoRepeat(const AutoRepeat&) = delete;
    AutoRepeat& operator=(const AutoRepeat&) = delete;

private:
    Display* display_;
    unsigned delay_ = 660, interval_ = 40;
};

class SdlMenuKeys : public SdlEngineInputTest {
protected:
    void SetUp() override {
        SdlEngineInputTest::SetUp();
        if (!CanTakeRealInput()) return;
        Item("bar/", "bar", 1);
        const char* tops[TOP_ITEMS] = {"A", "B", "C"};
        for (int k = 0; k < TOP_ITEMS; k++) {
            const std::string top = std::string("bar/") + tops[k] + "/";
            Item(top, tops[k], k + 1);
            for (int i = 0; i < k + 2; i++) {
                Item(top + std::to_string(i), "Item " + std::to_string(i), i + 1, FIRST_ID + 10 * k + i);
            }
        }
        ASSERT_EQ(SetWindowMenuByPath("bar", main_->hwnd), 0);
        ShowForInput();
    }
    // Frames run while the user acts; a menu left open is closed with Escape.
    void FramesWhile(const std::string& what, const std::function<void()>& user) {
        SdlEngineInputTest::FramesWhile(what, user, [this] { return input_.MenuAt(ItemX(), ItemY(0)); },
                                        SDLK_ESCAPE);
    }
    // The first top item's place on the bar, and item i of its drop-down, which hangs below it.
    int StripX() const { return client_.left + 6; }
    int StripY() const { return client_.top - STRIP + 5; }
    int ItemX() const { return client_.left + 20; }
    int ItemY(int i) const { return client_.top + 2 + ITEM / 2 + ITEM * i; }
    // Opens the first top item's drop-down with a click on the bar; false when it did not open.
    bool OpenFirst() {
        input_.Move(StripX(), StripY());
        Press(1);
        return input_.WaitForMenuAt(ItemX(), ItemY(1));
    }
    MenuMaps maps_;
};

TEST_F(SdlMenuKeys, AClickWhosePressAndReleaseComeAtOnceChoosesTheItem) {
    SKIP_UNLESS_READY();
    // The fault came in some tries only: the click is made several times.
    for (int run = 0; run < 8; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        MenuCommandId = 7;
        const int item = run % 2;
        FramesWhile("an instant click on an item", [&] {
            if (!OpenFirst()) {
                ADD_FAILURE() << "the drop-down did not open";
                return;
            }
            input_.Move(ItemX(), ItemY(item) - 3);
            input_.Move(ItemX(), ItemY(item));
            Pause(100);  // the user's eye finds the item lit; then a tap
            input_.Button(1, true);
            input_.Button(1, false);
        });
        EXPECT_EQ(MenuCommandId, FIRST_ID + item) << "the instant click chose nothing";
        // The engine takes input again.
        ExpectScriptSeesInput(100 + 7 * run, 300 + 5 * run);
    }
}

TEST_F(SdlMenuKeys, ArrowsMoveAcrossTheBarAsTheKeyGoesDownAndAHeldRightSteps) {
    SKIP_UNLESS_READY();
    // A slow repeat, so that each drop-down a held key passes stays a while.
    AutoRepeat repeat(input_.display(), 400, 400);
    struct Row {
        KeySym key;
        int next;  // the top item whose drop-down the first press opens
    };
    const Row rows[] = {{XK_Right, 1}, {XK_Left, TOP_ITEMS - 1}};
    for (const Row& row : rows) {
        const std::string what = std::string(XKeysymToString(row.key)) + " held on the first drop-down";
        SCOPED_TRACE(what);
        MenuCommandId = 7;
        bool moved_while_down = false, stepped_while_down = false;
        FramesWhile(what, [&] {
            if (!OpenFirst()) {
                ADD_FAILURE() << "the drop-down did not open";
                return;
            }
            maps_.Forget();
            input_.KeyDown(row.key, true);
            // Well within the bound a menu waits for a key to come up (5 s).
            moved_while_down = maps_.WaitForShown(row.next, 3000);
            // The auto-repeat steps on to the item after.
            const int after = (row.next + (row.key == XK_Right ? 1 : -1) + TOP_ITEMS) % TOP_ITEMS;
            stepped_while_down = moved_while_down && maps_.WaitForShown(after, 3000);
            input_.KeyDown(row.key, false);
            Pause(200);
            input_.Key(XK_Escape);
        });
        EXPECT_TRUE(moved_while_down) << "no drop-down of the next top item while the key was down";
        EXPECT_TRUE(stepped_while_down) << "the key's auto-repeat did not step on across the bar; drop-downs shown:"
                                        << ::testing::PrintToString(maps_.shown());
        EXPECT_EQ(MenuCommandId, 7) << "a move across the bar chose an item";
        ExpectScriptSeesInput(100, 300);
    }
}

}  // namespace
