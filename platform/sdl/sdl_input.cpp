// The SDL backend's input: the Windows virtual-key code of each SDL scancode, the keyboard
// snapshot (keys and mouse buttons), the cursor position, the minimised test, the window's
// size limits and the joysticks.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstring>

#include "platform/sdl/sdl_internal.h"
#include "platform/sdl/sdl_modal_events.h"

namespace {

enum : int32_t {
    VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
    VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
    VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
    VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
    VK_HELP = 0x2F, VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D, VK_NUMPAD0 = 0x60,
    VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E,
    VK_DIVIDE = 0x6F, VK_F1 = 0x70, VK_F13 = 0x7C, VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
    VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4,
    VK_RMENU = 0xA5, VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC,
    VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0,
    VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE, VK_OEM_102 = 0xE2,
};

struct KeyPair {
    SDL_Scancode scancode;
    int32_t vk;
};

// Keys outside the contiguous runs of VirtualKeyOfScancode. The punctuation keys are named by
// their place on a US keyboard, as the classic OEM codes are.
const KeyPair kKeys[] = {
    {SDL_SCANCODE_BACKSPACE, VK_BACK},     {SDL_SCANCODE_TAB, VK_TAB},
    {SDL_SCANCODE_RETURN, VK_RETURN},      {SDL_SCANCODE_KP_ENTER, VK_RETURN},
    {SDL_SCANCODE_PAUSE, VK_PAUSE},        {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL},
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE},      {SDL_SCANCODE_SPACE, VK_SPACE},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR},       {SDL_SCANCODE_PAGEDOWN, VK_NEXT},
    {SDL_SCANCODE_END, VK_END},            {SDL_SCANCODE_HOME, VK_HOME},
    {SDL_SCANCODE_LEFT, VK_LEFT},          {SDL_SCANCODE_UP, VK_UP},
    {SDL_SCANCODE_RIGHT, VK_RIGHT},        {SDL_SCANCODE_DOWN, VK_DOWN},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT}, {SDL_SCANCODE_INSERT, VK_INSERT},
    {SDL_SCANCODE_DELETE, VK_DELETE},      {SDL_SCANCODE_HELP, VK_HELP},
    {SDL_SCANCODE_0, '0'},                 {SDL_SCANCODE_LGUI, VK_LWIN},
    {SDL_SCANCODE_RGUI, VK_RWIN},          {SDL_SCANCODE_APPLICATION, VK_APPS},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0},       {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY},
    {SDL_SCANCODE_KP_PLUS, VK_ADD},        {SDL_SCANCODE_KP_COMMA, VK_SEPARATOR},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT},  {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE},   {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK},
    {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL},  {SDL_SCANCODE_LSHIFT, VK_LSHIFT},
    {SDL_SCANCODE_RSHIFT, VK_RSHIFT},      {SDL_SCANCODE_LCTRL, VK_LCONTROL},
    {SDL_SCANCODE_RCTRL, VK_RCONTROL},     {SDL_SCANCODE_LALT, VK_LMENU},
    {SDL_SCANCODE_RALT, VK_RMENU},         {SDL_SCANCODE_SEMICOLON, VK_OEM_1},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS},    {SDL_SCANCODE_COMMA, VK_OEM_COMMA},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS},    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD},
    {SDL_SCANCODE_SLASH, VK_OEM_2},        {SDL_SCANCODE_GRAVE, VK_OEM_3},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4},  {SDL_SCANCODE_BACKSLASH, VK_OEM_5},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6}, {SDL_SCANCODE_APOSTROPHE, VK_OEM_7},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102}, {SDL_SCANCODE_INTERNATIONAL1, VK_OEM_102},
    {SDL_SCANCODE_INTERNATIONAL3, VK_OEM_5},
};

// The generic code of a left or right Shift, Ctrl or Alt code; 0 for any other key.
int32_t GenericOf(int32_t vk) {
    if (vk >= VK_LSHIFT && vk <= VK_RMENU) return VK_SHIFT + (vk - VK_LSHIFT) / 2;
    return 0;
}

}  // namespace

int32_t SdlVirtualKeyOfScancode(SDL_Scancode sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return VK_F1 + (sc - SDL_SCANCODE_F1);
    if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24) return VK_F13 + (sc - SDL_SCANCODE_F13);
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return VK_NUMPAD0 + 1 + (sc - SDL_SCANCODE_KP_1);
    for (const KeyPair& k : kKeys) {
        if (k.scancode == sc) return k.vk;
    }
    return 0;
}

int32_t SdlMessageKeyOfScancode(SDL_Scancode sc) {
    int32_t vk = SdlVirtualKeyOfScancode(sc);
    int32_t generic = GenericOf(vk);
    return generic != 0 ? generic : vk;
}

namespace {
// Keys and buttons pressed since the last snapshot (0x80), whether or not they are still down.
uint8_t pressed_since_snapshot[256];
// Keys and buttons a modal loop took the press of (0x80) and that have not been released since:
// they read as up until they are released and pressed anew.
uint8_t taken_by_modal[256];

void MarkKey(uint8_t* keys, int32_t vk, uint8_t value) {
    if (vk <= 0 || vk > 255) return;
    keys[vk] = value;
    if (int32_t generic = GenericOf(vk)) keys[generic] = value;
}

// A press the engine was sent: the next snapshot reads it, and a key a modal loop took counts
// again.
void NotePressedKey(int32_t vk) {
    MarkKey(pressed_since_snapshot, vk, 0x80);
    MarkKey(taken_by_modal, vk, 0);
}

const int32_t kButtonKeys[][2] = {{SDL_BUTTON_LEFT, 1}, {SDL_BUTTON_RIGHT, 2}, {SDL_BUTTON_MIDDLE, 4},
                                  {SDL_BUTTON_X1, 5}, {SDL_BUTTON_X2, 6}};

}  // namespace

void SdlNoteKeyPress(SDL_Scancode sc) { NotePressedKey(SdlVirtualKeyOfScancode(sc)); }

void SdlNoteButtonPress(uint8_t button) {
    for (const auto& b : kButtonKeys) {
        if (b[0] == button) NotePressedKey(b[1]);
    }
}

void SdlNoteButtonTaken(uint8_t button) {
    for (const auto& b : kButtonKeys) {
        if (b[0] == button) MarkKey(taken_by_modal, b[1], 0x80);
    }
}

// The keys and buttons down now, by SDL's state (0x80 each).
void SdlReadHeldKeys(uint8_t* keys) {
    memset(keys, 0, 256);
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    int count = 0;
    const Uint8* down = SDL_GetKeyboardState(&count);
    for (int sc = 0; sc < count; sc++) {
        // A key a modal loop still holds reads as up (asking also notes its release).
        const SDL_Scancode key = static_cast<SDL_Scancode>(sc);
        if (SdlKeyHeldForModal(key)) continue;
        if (down[sc]) MarkKey(keys, SdlVirtualKeyOfScancode(key), 0x80);
    }
    const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
    for (const auto& b : kButtonKeys) {
        if (buttons & SDL_BUTTON(b[0])) keys[b[1]] = 0x80;
    }
}

void SdlTakeKeysPressedDuringModal(const uint8_t* held_at_start) {
    uint8_t held[256];
    SdlReadHeldKeys(held);
    for (int32_t vk = 1; vk < 256; vk++) {
        if (held[vk] != 0 && held_at_start[vk] == 0) taken_by_modal[vk] = 0x80;
    }
}

// The state now, with every press since the last snapshot read as held: a tap whose press and
// release both came between two snapshots still shows once. A key a modal loop took reads as up
// while it stays down.
void SdlGetKeyState(uint8_t* keys) {
    if (keys == nullptr) return;
    uint8_t held[256];
    SdlReadHeldKeys(held);
    for (int32_t vk = 0; vk < 256; vk++) {
        if (taken_by_modal[vk] != 0 && held[vk] == 0) taken_by_modal[vk] = 0;
        keys[vk] = static_cast<uint8_t>(pressed_since_snapshot[vk] | (taken_by_modal[vk] != 0 ? 0 : held[vk]));
    }
    memset(pressed_since_snapshot, 0, sizeof pressed_since_snapshot);
}

void SdlResetKeyState() {
    memset(pressed_since_snapshot, 0, sizeof pressed_since_snapshot);
    memset(taken_by_modal, 0, sizeof taken_by_modal);
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ResetKeyboard();
}

namespace {

// The pointer as the X server has it now: on the screen and in window's coordinates. SDL's own
// figures come from the last motion it saw, which may be another place: after the pointer came
// to rest over a window with no motion of its own (the window appeared or grew under it), or
// after it crossed while another client held the pointer (a window manager's grab). false where
// the video driver is not X11.
bool QueryPointer(SDL_Window* window, int32_t* screen_x, int32_t* screen_y, int32_t* x, int32_t* y) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &rx, &ry, &wx, &wy, &mask)) {
        return false;  // the pointer is on another screen
    }
    *screen_x = rx;
    *screen_y = ry;
    *x = wx;
    *y = wy;
    return true;
}

// SDL gives a button event the position of the last motion it saw, in the coordinates of the
// window that motion was over. That is the click's own position when the motion was over the
// clicked window and came after the window last appeared, moved or changed size (a window that
// appears or moves under a resting pointer gets no motion); the pointer's position when the click
// is handled may be elsewhere by then. The SDL id of the window of the last motion that counts, 0
// for none.
uint32_t motion_window = 0;

}  // namespace

void SdlNotePointerEvent(const SDL_Event& e) {
    if (e.type == SDL_MOUSEMOTION) {
        motion_window = e.motion.windowID;
        return;
    }
    if (e.type != SDL_WINDOWEVENT || e.window.windowID != motion_window) return;
    switch (e.window.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_LEAVE: motion_window = 0; break;
    default: break;
    }
}

void SdlPlaceClick(SDL_MouseButtonEvent* button) {
    if (button->windowID != 0 && button->windowID == motion_window) return;
    int32_t sx = 0, sy = 0;
    QueryPointer(SDL_GetWindowFromID(button->windowID), &sx, &sy, &button->x, &button->y);
}

// The position on the screen: the X server's, else SDL's over the window that has the mouse, else
// SDL's desktop position.
void SdlGetCursorPos(int32_t* x, int32_t* y) {
    int px = 0, py = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_Window* focus = SDL_GetMouseFocus();
        SDL_Window* any = focus != nullptr ? focus : SDL_GetKeyboardFocus();
        int32_t wx = 0, wy = 0;
        const bool asked = QueryPointer(any, &px, &py, &wx, &wy);
        if (!asked && focus != nullptr) {
            SDL_GetMouseState(&px, &py);
            SDL_GetWindowPosition(focus, &wx, &wy);
            px += wx;
            py += wy;
        } else if (!asked) {
            SDL_GetGlobalMouseState(&px, &py);
        }
    }
    if (x) *x = px;
    if (y) *y = py;
}

int32_t SdlIsWindowIconic(uint32_t window) {
    SdlWindow* w = SdlFindWindow(window);
    return w != nullptr && (SDL_GetWindowFlags(w->window) & SDL_WINDOW_MINIMIZED) != 0 ? 1 : 0;
}

// SDL marks the window shown when SDL_ShowWindow has shown it, and not shown when it is hidden.
int32_t SdlIsWindowShown(uint32_t window) {
    SdlWindow* w = SdlFindWindow(window);
    return w != nullptr && (SDL_GetWindowFlags(w->window) & SDL_WINDOW_SHOWN) != 0 ? 1 : 0;
}

namespace {

// The largest width and height among the displays: SDL refuses a maximum of 0, so "no limit"
// is the size no display can exceed.
void LargestDisplaySize(int32_t* width, int32_t* height) {
    *width = 1;
    *height = 1;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); i++) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(i, &bounds) != 0) continue;
        if (bounds.w > *width) *width = bounds.w;
        if (bounds.h > *height) *height = bounds.h;
    }
}

}  // namespace

void SdlSetWindowSizeLimits(uint32_t window, int32_t min_w, int32_t min_h, int32_t max_w, int32_t max_h) {
    SdlWindow* w = SdlFindWindow(window);
    if (w == nullptr) return;
    // The limits are client sizes: a menu bar's strip comes on top.
    const int32_t strip = SdlMenuStripHeight(window);
    SDL_SetWindowMinimumSize(w->window, min_w > 0 ? min_w : 1, (min_h > 0 ? min_h : 1) + strip);
    int32_t largest_w, largest_h;
    LargestDisplaySize(&largest_w, &largest_h);
    SDL_SetWindowMaximumSize(w->window, max_w > 0 ? max_w : largest_w, max_h > 0 ? max_h + strip : largest_h);
}

// --- joysticks --------------------------------------------------------------------------------

namespace {

enum : int32_t { JOYSTICK_SLOTS = 16 };
SDL_Joystick* joysticks[JOYSTICK_SLOTS];  // opened on first query, by device index

// An SDL axis (-32768..32767, 0 centred) as the classic 0..65535 with 0x7FFF centred.
uint32_t ClassicAxis(Sint16 v) {
    int32_t c = v + 0x7FFF;
    return static_cast<uint32_t>(c < 0 ? 0 : c);
}

}  // namespace

// Sixteen slots, as the classic joystick driver offers, once the joystick system runs; devices
// plugged in later take the free slots.
int32_t SdlGetJoystickCount() {
    if (!SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return 0;
    return JOYSTICK_SLOTS;
}

int32_t SdlGetJoystickState(int32_t index, PlatformJoystickState* out) {
    if (index < 0 || index >= JOYSTICK_SLOTS || out == nullptr || !SDL_WasInit(SDL_INIT_JOYSTICK)) return -1;
    SDL_Joystick*& j = joysticks[index];
    if (j != nullptr && !SDL_JoystickGetAttached(j)) {
        SDL_JoystickClose(j);
        j = nullptr;
    }
    if (j == nullptr) {
        SDL_JoystickUpdate();
        if (index >= SDL_NumJoysticks()) return -1;
        j = SDL_JoystickOpen(index);
        if (j == nullptr) return -1;
    }
    out->x = ClassicAxis(SDL_JoystickNumAxes(j) > 0 ? SDL_JoystickGetAxis(j, 0) : 0);
    out->y = ClassicAxis(SDL_JoystickNumAxes(j) > 1 ? SDL_JoystickGetAxis(j, 1) : 0);
    out->buttons = 0;
    int buttons = SDL_JoystickNumButtons(j);
    for (int b = 0; b < buttons && b < 32; b++) {
        if (SDL_JoystickGetButton(j, b)) out->buttons |= 1u << b;
    }
    return 0;
}

void SdlReleaseInput() {
    for (SDL_Joystick*& j : joysticks) {
        if (j != nullptr && SDL_WasInit(SDL_INIT_JOYSTICK)) SDL_JoystickClose(j);
        j = nullptr;
    }
}
