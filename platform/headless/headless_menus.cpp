// The headless backend's menus, cursor shapes and tray icon: every call is recorded as a copy,
// popup menus answer from a scripted queue without blocking.
#include <deque>
#include <map>

#include "platform/headless/headless.h"
#include "platform/headless/headless_menus.h"

namespace {

// All menu, cursor and tray records in one value; HeadlessResetMenus assigns a default-built one,
// so the initial values here (arrow cursor, image cursor accepted, tray available) are also the
// values after a reset.
struct MenuState {
    std::vector<HeadlessPopupCall> popups;
    std::deque<int32_t> answers;
    std::map<uint32_t, HeadlessMenuList> window_menus;
    int32_t system_cursor = KR_CURSOR_ARROW;
    HeadlessImageCursor image_cursor;
    bool refuse_image_cursor = false;
    HeadlessTray tray;
    bool tray_available = true;
};

MenuState menu_state;

// Deep-copies the caller's menu arrays so a record outlives the call. A null menus pointer gives
// an empty list, and a null items pointer gives an empty menu rather than a read. A null text is
// stored as "" with the second field set true. For example, two menus of 3 and 0 items give a list
// of two vectors sized 3 and 0.
HeadlessMenuList CopyMenus(const PlatformMenu* menus, int32_t count) {
    HeadlessMenuList list;
    for (int32_t m = 0; menus != nullptr && m < count; m++) {
        std::vector<HeadlessMenuItem> items;
        for (int32_t i = 0; menus[m].items != nullptr && i < menus[m].count; i++) {
            const PlatformMenuItem& it = menus[m].items[i];
            items.push_back({it.text != nullptr ? it.text : "", it.text == nullptr, it.id, it.grayed != 0,
                             it.checked != 0, it.submenu});
        }
        list.push_back(std::move(items));
    }
    return list;
}

}  // namespace

// Takes the oldest answer queued by HeadlessQueueMenuAnswer, or 0 when none is queued, so an
// unscripted popup returns at once. Each call is recorded with the answer it got, in call order.
int32_t HeadlessTrackPopupMenu(uint32_t window, const PlatformMenu* menus, int32_t count, int32_t top,
                               int32_t x, int32_t y) {
    int32_t answer = 0;
    if (!menu_state.answers.empty()) {
        answer = menu_state.answers.front();
        menu_state.answers.pop_front();
    }
    menu_state.popups.push_back({window, x, y, top, CopyMenus(menus, count), answer});
    return answer;
}

void HeadlessSetWindowMenu(uint32_t window, const PlatformMenu* menus, int32_t count) {
    // A count of zero or less removes the window's record, so HeadlessWindowMenu then returns null
    // rather than an empty list.
    if (count <= 0) {
        menu_state.window_menus.erase(window);
        return;
    }
    menu_state.window_menus[window] = CopyMenus(menus, count);
}

void HeadlessSetCursorPosOp(int32_t x, int32_t y) { HeadlessSetCursorPos(x, y); }

void HeadlessSetSystemCursor(int32_t shape) {
    // A shape outside KR_CURSOR_ARROW..KR_CURSOR_HELP falls back to the arrow. Setting a system
    // shape also clears the image cursor, so only one kind is current at a time.
    menu_state.system_cursor = shape >= KR_CURSOR_ARROW && shape <= KR_CURSOR_HELP ? shape : KR_CURSOR_ARROW;
    menu_state.image_cursor = HeadlessImageCursor{};
}

int32_t HeadlessSetImageCursor(const uint8_t* pixels, int32_t width, int32_t height, int32_t hot_x,
                               int32_t hot_y) {
    // A refused or empty image answers -1 and leaves the previous cursor as it was. Only the size
    // and the hot spot are kept, not the pixels.
    if (menu_state.refuse_image_cursor || pixels == nullptr || width <= 0 || height <= 0) return -1;
    menu_state.image_cursor = {true, width, height, hot_x, hot_y};
    return 0;
}

int32_t HeadlessSetTrayIcon(const PlatformTrayIcon* icon) {
    // A null icon removes the tray icon. removals grows only when a shown icon goes, so removing
    // twice counts once.
    if (icon == nullptr) {
        if (menu_state.tray.shown) menu_state.tray.removals++;
        menu_state.tray.shown = false;
        return 0;
    }
    if (!menu_state.tray_available) return -1;
    menu_state.tray.shown = true;
    menu_state.tray.updates++;
    menu_state.tray.tooltip = icon->tooltip != nullptr ? icon->tooltip : "";
    menu_state.tray.custom_icon = icon->pixels != nullptr;
    // Packs the first four bytes little-endian, so bytes 01 02 03 04 give 0x04030201. The fourth
    // byte is widened to uint32_t before its shift of 24.
    if (icon->pixels != nullptr) menu_state.tray.first_pixel = icon->pixels[0] | icon->pixels[1] << 8 |
                                                                icon->pixels[2] << 16 | uint32_t(icon->pixels[3]) << 24;
    menu_state.tray.window = icon->window;
    // The item count is read from menus[menu_top] only when menu_top indexes one of the given
    // menus; otherwise -1 records that no usable menu came with the icon.
    const bool menu = icon->menus != nullptr && icon->menu_top >= 0 && icon->menu_top < icon->menu_count;
    menu_state.tray.menu_items = menu ? icon->menus[icon->menu_top].count : -1;
    return 0;
}

void HeadlessResetMenus() { menu_state = MenuState(); }

const std::vector<HeadlessPopupCall>& HeadlessPopupCalls() { return menu_state.popups; }
void HeadlessQueueMenuAnswer(int32_t id) { menu_state.answers.push_back(id); }
const HeadlessMenuList* HeadlessWindowMenu(uint32_t window) {
    auto it = menu_state.window_menus.find(window);
    return it == menu_state.window_menus.end() ? nullptr : &it->second;
}
int32_t HeadlessSystemCursorShape() { return menu_state.system_cursor; }
const HeadlessImageCursor& HeadlessCurrentImageCursor() { return menu_state.image_cursor; }
void HeadlessRefuseImageCursor(bool refuse) { menu_state.refuse_image_cursor = refuse; }
const HeadlessTray& HeadlessTrayState() { return menu_state.tray; }
void HeadlessSetTrayAvailable(bool available) { menu_state.tray_available = available; }
