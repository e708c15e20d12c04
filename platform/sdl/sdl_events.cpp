// The SDL backend's event pump: SDL events become engine messages (platform/message_queue.h)
// with the classic parameters, and dropped files are gathered into drops the engine queries.
#include <map>
#include <string>
#include <vector>

#include "platform/drop_list.h"
#include "platform/message_queue.h"
#include "platform/posix/text_conv.h"
#include "platform/sdl/sdl_internal.h"

namespace {

// --- keys -------------------------------------------------------------------------------------

enum : int32_t { VK_MENU = 0x12, VK_F10 = 0x79 };

// Key messages as the classic system sends them: Alt itself, F10 and keys pressed with Alt
// (without Ctrl) are system keys. b carries a repeat count of 1, the Alt-held bit 29, the
// previous-state bit 30 (set on repeats and releases) and the release bit 31.
void PostKey(uint32_t window, const SDL_KeyboardEvent& key) {
    int32_t vk = SdlMessageKeyOfScancode(key.keysym.scancode);
    if (vk == 0) return;
    bool down = key.type == SDL_KEYDOWN;
    if (down && !key.repeat) SdlNoteKeyPress(key.keysym.scancode);
    bool alt = (key.keysym.mod & KMOD_ALT) != 0 || vk == VK_MENU;
    bool system = vk == VK_F10 || (alt && (key.keysym.mod & KMOD_CTRL) == 0);
    int64_t b = 1;
    if (alt) b |= int64_t{1} << 29;
    if (!down || key.repeat) b |= int64_t{1} << 30;
    if (!down) b |= int64_t{1} << 31;
    uint32_t kind = down ? (system ? KR_WM_SYSKEYDOWN : KR_WM_KEYDOWN)
                         : (system ? KR_WM_SYSKEYUP : KR_WM_KEYUP);
    PostEngineMessage(window, kind, vk, b);
}

// --- mouse ------------------------------------------------------------------------------------

enum : int64_t { MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8, MK_MBUTTON = 0x10 };

uint32_t mouse_buttons = 0;      // SDL button mask as of the last mouse event pumped
int32_t mouse_x = 0, mouse_y = 0;  // client position of the last mouse event pumped

int64_t PackPoint(int32_t x, int32_t y) { return static_cast<int64_t>(y) * 65536 + (x & 0xFFFF); }

// The key-state flags of mouse messages (wParam of the classic messages).
int64_t MouseFlags() {
    int64_t flags = 0;
    if (mouse_buttons & SDL_BUTTON_LMASK) flags |= MK_LBUTTON;
    if (mouse_buttons & SDL_BUTTON_RMASK) flags |= MK_RBUTTON;
    if (mouse_buttons & SDL_BUTTON_MMASK) flags |= MK_MBUTTON;
    SDL_Keymod mod = SDL_GetModState();
    if (mod & KMOD_SHIFT) flags |= MK_SHIFT;
    if (mod & KMOD_CTRL) flags |= MK_CONTROL;
    return flags;
}

void PostButton(uint32_t window, const SDL_MouseButtonEvent& e) {
    bool down = e.type == SDL_MOUSEBUTTONDOWN;
    if (down) SdlNoteButtonPress(e.button);
    uint32_t kind;
    switch (e.button) {
    case SDL_BUTTON_LEFT: kind = down ? KR_WM_LBUTTONDOWN : KR_WM_LBUTTONUP; break;
    case SDL_BUTTON_RIGHT: kind = down ? KR_WM_RBUTTONDOWN : KR_WM_RBUTTONUP; break;
    case SDL_BUTTON_MIDDLE: kind = down ? KR_WM_MBUTTONDOWN : KR_WM_MBUTTONUP; break;
    default: return;
    }
    if (down) mouse_buttons |= SDL_BUTTON(e.button);
    else mouse_buttons &= ~SDL_BUTTON(e.button);
    mouse_x = e.x;
    mouse_y = e.y;
    PostEngineMessage(window, kind, MouseFlags(), PackPoint(e.x, e.y));
}

// 120 per notch, positive away from the user; b is the last client position.
void PostWheel(uint32_t window, const SDL_MouseWheelEvent& e) {
    int32_t notches = e.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.y : e.y;
    if (notches == 0) return;
    PostEngineMessage(window, KR_WM_MOUSEWHEEL, static_cast<int64_t>(notches) * 120,
                      PackPoint(mouse_x, mouse_y));
}

// --- window events ----------------------------------------------------------------------------

enum : int64_t { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2 };

void PostSize(uint32_t window, SDL_Window* sdl, int64_t kind) {
    int w = 0, h = 0;
    if (kind != SIZE_MINIMIZED) SDL_GetWindowSize(sdl, &w, &h);
    const int32_t strip = SdlMenuStripHeight(window);  // the client area is below the menu bar
    if (kind != SIZE_MINIMIZED) h = h > strip ? h - strip : 0;
    PostEngineMessage(window, KR_WM_SIZE, kind, (static_cast<int64_t>(h) << 16) | (w & 0xFFFF));
}

// A window that comes back from minimised may come back maximised, and a size change may be a
// maximise: the window's flags say which size message the engine gets.
void PostCurrentSize(uint32_t window, SDL_Window* sdl) {
    bool maximized = (SDL_GetWindowFlags(sdl) & SDL_WINDOW_MAXIMIZED) != 0;
    PostSize(window, sdl, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
}

std::map<uint32_t, bool> told_active;  // the last activation posted to each engine window

void PostActivation(uint32_t window, bool active) {
    told_active[window] = active;
    PostEngineMessage(window, KR_WM_ACTIVATE, active ? 1 : 0, 0);
}

void PostWindowEvent(uint32_t window, const SDL_WindowEvent& e) {
    SdlWindow* w = SdlFindWindow(window);
    if (w == nullptr) return;
    switch (e.event) {
    // The close box is a system command: the engine's close modes decide what it does.
    case SDL_WINDOWEVENT_CLOSE: PostEngineMessage(window, KR_WM_SYSCOMMAND, KR_SC_CLOSE, 0); break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: PostActivation(window, true); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: PostActivation(window, false); break;
    case SDL_WINDOWEVENT_EXPOSED: PostEngineMessage(window, KR_WM_PAINT, 0, 0); break;
    case SDL_WINDOWEVENT_MOVED: PostEngineMessage(window, KR_WM_MOVE, 0, PackPoint(e.data1, e.data2)); break;
    case SDL_WINDOWEVENT_MINIMIZED: PostSize(window, w->window, SIZE_MINIMIZED); break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: PostCurrentSize(window, w->window); break;
    default: break;
    }
}

// --- drops ------------------------------------------------------------------------------------

// The classic drop query counts files in 32 bits; the window procedure takes at most 65536.
const size_t kMaxDropFiles = 65536;

std::map<int64_t, std::vector<std::string>> drops;  // drop handle -> CP932 paths
int64_t next_drop = 1;
int64_t open_drop = 0;       // drop being gathered between SDL_DROPBEGIN and SDL_DROPCOMPLETE
uint32_t open_drop_window = 0;

void BeginDrop(uint32_t window) {
    open_drop = next_drop++;
    open_drop_window = window;
    drops[open_drop];
}

void CompleteDrop() {
    if (open_drop == 0) return;
    if (drops[open_drop].empty()) drops.erase(open_drop);  // nothing the engine could name
    else PostEngineMessage(open_drop_window, KR_WM_DROPFILES, open_drop, 0);
    open_drop = 0;
}

void AddDroppedFile(uint32_t window, const char* utf8) {
    if (open_drop == 0) BeginDrop(window);
    std::string cp932;
    std::vector<std::string>& paths = drops[open_drop];
    if (Utf8ToCp932(utf8, SDL_strlen(utf8), &cp932) == 0 && paths.size() < kMaxDropFiles) {
        paths.push_back(cp932);
    }
}

void HandleDropEvent(const SDL_DropEvent& e) {
    uint32_t window = SdlHandleOfWindowId(e.windowID);
    switch (e.type) {
    case SDL_DROPBEGIN: CompleteDrop(); BeginDrop(window); break;
    case SDL_DROPFILE: if (e.file) AddDroppedFile(window, e.file); break;
    case SDL_DROPCOMPLETE: CompleteDrop(); break;
    default: break;
    }
    SDL_free(e.file);
}

// --- the pump ---------------------------------------------------------------------------------

// Mouse events of a window with a menu bar: the engine sees client positions below the strip
// and nothing over the strip; a button pressed on the strip opens the bar's menus. false when
// the event is not the engine's.
bool MapBelowStrip(uint32_t window, int32_t* y, bool press, int32_t x) {
    const int32_t strip = SdlMenuStripHeight(window);
    if (*y >= strip) {
        *y -= strip;
        return true;
    }
    if (press) SdlMenuStripClick(window, x);
    return false;
}

void Dispatch(const SDL_Event& e) {
    SdlNotePointerEvent(e);
    switch (e.type) {
    case SDL_WINDOWEVENT:
        if (uint32_t w = SdlHandleOfWindowId(e.window.windowID)) PostWindowEvent(w, e.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (uint32_t w = SdlHandleOfWindowId(e.key.windowID)) PostKey(w, e.key);
        break;
    case SDL_MOUSEMOTION:
        if (uint32_t w = SdlHandleOfWindowId(e.motion.windowID)) {
            int32_t y = e.motion.y;
            if (!MapBelowStrip(w, &y, false, e.motion.x)) break;
            mouse_buttons = e.motion.state;
            mouse_x = e.motion.x;
            mouse_y = y;
            PostEngineMessage(w, KR_WM_MOUSEMOVE, MouseFlags(), PackPoint(e.motion.x, y));
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (uint32_t w = SdlHandleOfWindowId(e.button.windowID)) {
            SDL_MouseButtonEvent button = e.button;
            SdlPlaceClick(&button);
            int32_t y = button.y;
            const bool press = e.type == SDL_MOUSEBUTTONDOWN;
            if (!MapBelowStrip(w, &y, press && button.button == SDL_BUTTON_LEFT, button.x)) {
                if (press) SdlNoteButtonTaken(button.button);  // the bar's, even while it stays down
                break;
            }
            button.y = y;
            PostButton(w, button);
        }
        break;
    case SDL_MOUSEWHEEL:
        if (uint32_t w = SdlHandleOfWindowId(e.wheel.windowID)) PostWheel(w, e.wheel);
        break;
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE:
        HandleDropEvent(e.drop);
        break;
    default:
        break;
    }
}

}  // namespace

void SdlPumpEvents() {
    if (!SdlEnsureVideo()) return;
    // SDL first takes what the X server said of a window destroyed from outside (that it is no
    // longer shown: destroying it then waits for nothing).
    SDL_Event e;
    if (!SdlX11ConnectionLost()) {
        while (SDL_PollEvent(&e)) Dispatch(e);
    }
    // A window destroyed from outside, or all of them with the connection, cannot come back.
    for (uint32_t window : SdlX11TakeGoneWindows()) PostEngineMessage(window, KR_WM_GONE, 0, 0);
}

void SdlPostKeyboardFocus() {
    SDL_Window* focus = SDL_GetKeyboardFocus();
    const uint32_t focused = focus != nullptr ? SdlHandleOfWindowId(SDL_GetWindowID(focus)) : 0;
    for (auto it = told_active.begin(); it != told_active.end();) {
        if (SdlFindWindow(it->first) == nullptr) {
            it = told_active.erase(it);
            continue;
        }
        if (it->second && it->first != focused) PostActivation(it->first, false);
        ++it;
    }
    // A window never told is inactive, as the engine starts its windows.
    if (focused != 0 && !told_active[focused]) PostActivation(focused, true);
}

uint32_t SdlQueryDroppedFile(int64_t drop, uint32_t index, char* buffer, uint32_t size) {
    auto it = drops.find(drop);
    bool known = it != drops.end() && drop != open_drop;
    return QueryDropList(known ? &it->second : nullptr, index, buffer, size);
}

void SdlFinishDrop(int64_t drop) {
    if (drop != open_drop) drops.erase(drop);
}

void SdlReleaseDrops() {
    drops.clear();
    open_drop = 0;
}
