// The headless backend's PlatformOps table and its test API (headless.h). Divisions: state,
// clock, windows, events, presentation, boxes, cursor and display, drops, the table, test API.
#include <atomic>
#include <cstring>
#include <deque>
#include <map>

#include "platform/drop_list.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_menus.h"
#include "platform/message_queue.h"

namespace {

// --- state ------------------------------------------------------------------------------------

// One queued test event.
struct PendingEvent {
    bool timed;            // false: the next PumpEvents delivers it
    uint32_t due;          // virtual time when timed
    EngineMessage message;
};

const PlatformDisplayInfo kDefaultDisplay = {1920, 1080, 32, {0, 0, 1920, 1040}, 60};

// Everything the backend holds; HeadlessReset assigns a fresh one.
struct HeadlessState {
    // Handles are never reused: a destroyed window stays in the deque with alive false, so every
    // later handle keeps handle - 1 as its index.
    std::deque<HeadlessWindow> windows;            // index = handle - 1; deque keeps pointers stable
    std::deque<PendingEvent> events;
    std::vector<HeadlessBoxCall> boxes;
    std::deque<int32_t> box_answers;
    std::deque<int32_t> dialog_answers;
    int32_t cursor_count = 0;
    int32_t cursor_calls = 0;
    PlatformDisplayInfo display = kDefaultDisplay;
    // Drop ids come from next_drop, which starts at 1, so 0 is never a drop handle.
    std::map<int64_t, std::vector<std::string>> drops;  // drop handle -> CP932 paths
    int64_t next_drop = 1;
    uint8_t keys[256] = {};                          // the keys held now
    uint8_t pressed[256] = {};                       // pressed since the last GetKeyState
    int32_t cursor_x = 0, cursor_y = 0;              // screen position
    int32_t joystick_slots = 0;
    bool joystick_attached[16] = {};
    PlatformJoystickState joysticks[16] = {};
    bool monitors_set = false;                       // false: one monitor of the display's size
    std::vector<PlatformRect> monitors;
    // Every monitor reports this same list; HeadlessSetDisplayModes replaces it.
    std::vector<PlatformDisplayMode> modes = {{640, 480, 32, 60},   {800, 600, 32, 60},
                                              {1024, 768, 32, 60},  {1280, 720, 32, 60},
                                              {1600, 900, 32, 60},  {1920, 1080, 32, 60}};
    bool fail_full_screen = false;
    bool refuse_extras = false;
    HeadlessPresentObserver present_observer = nullptr;
    void* present_observer_user = nullptr;
};

HeadlessState state;
// Virtual milliseconds. Atomic because a frame thread may read the clock while the test thread
// moves it; everything else belongs to the thread that runs the test.
std::atomic<uint32_t> now{0};

// Returns null for 0, for handles past the end and for destroyed windows, so every op below
// ignores them. HeadlessGetWindow skips the alive check so tests can still inspect destroyed
// windows.
HeadlessWindow* FindWindow(uint32_t handle) {
    if (handle == 0 || handle > state.windows.size()) return nullptr;
    HeadlessWindow* w = &state.windows[handle - 1];
    return w->alive ? w : nullptr;
}

// --- clock ------------------------------------------------------------------------------------

uint32_t GetTime() { return now.load(); }
// Does not wait: it moves the virtual clock, so timed events due within ms can be delivered by the
// next PumpEvents.
void Sleep(uint32_t ms) { now.fetch_add(ms); }

// --- windows ----------------------------------------------------------------------------------

// Sizes the window's picture to its client area; a new size starts black.
void FitPicture(HeadlessWindow* w) {
    int32_t cw = w->client.right - w->client.left;
    int32_t ch = w->client.bottom - w->client.top;
    if (cw == w->picture_width && ch == w->picture_height) return;
    w->picture_width = cw;
    w->picture_height = ch;
    // A changed size gives zeroed bytes and an unchanged size keeps the contents. For example, a 4
    // x 3 client area holds 48 bytes.
    w->picture.assign(static_cast<size_t>(cw) * static_cast<size_t>(ch) * 4, 0);
}

uint32_t CreateWindow(const PlatformWindowDesc* desc) {
    if (desc == nullptr || desc->width < 1 || desc->height < 1) return 0;
    HeadlessWindow w{};
    // Handles are 1-based positions in the deque, so the third window created gets handle 3.
    w.handle = static_cast<uint32_t>(state.windows.size() + 1);
    w.alive = true;
    w.title = desc->title ? desc->title : "";
    w.client = {desc->x, desc->y, desc->x + desc->width, desc->y + desc->height};
    w.flags = desc->flags;
    // -1 marks a window that has had no ShowWindow or StackWindow call yet; IsWindowIconic reads
    // -1 as not iconic.
    w.last_show = -1;
    w.stack_order = -1;
    state.windows.push_back(w);
    // Sized after push_back so that the stored window owns its picture.
    FitPicture(&state.windows.back());
    return w.handle;
}

void DestroyWindow(uint32_t window) {
    if (HeadlessWindow* w = FindWindow(window)) {
        // The slot is kept rather than erased so later handles keep their indexes.
        w->alive = false;
        w->shown = false;
    }
}

void ShowWindow(uint32_t window, int32_t show) {
    if (HeadlessWindow* w = FindWindow(window)) {
        w->last_show = show;
        w->shown = show != 0;
    }
}

void SetWindowTitle(uint32_t window, const char* title) {
    if (HeadlessWindow* w = FindWindow(window)) w->title = title ? title : "";
}

void PlaceWindow(uint32_t window, int32_t x, int32_t y, int32_t width, int32_t height) {
    HeadlessWindow* w = FindWindow(window);
    // A size below 1 is ignored, which leaves the old rectangle and picture.
    if (w == nullptr || width < 1 || height < 1) return;
    w->client = {x, y, x + width, y + height};
    FitPicture(w);
}

void SetWindowFlags(uint32_t window, uint32_t flags) {
    if (HeadlessWindow* w = FindWindow(window)) w->flags = flags;
}

int32_t GetClientRect(uint32_t window, PlatformRect* out) {
    HeadlessWindow* w = FindWindow(window);
    if (w == nullptr || out == nullptr) return -1;
    *out = w->client;
    return 0;
}

void RaiseWindow(uint32_t window) {
    if (HeadlessWindow* w = FindWindow(window)) w->raise_count++;
}

// --- events -----------------------------------------------------------------------------------

bool IsDue(const PendingEvent& e) {
    // The difference is taken as signed so a due time across the uint32 wrap still compares
    // correctly. For example, with now 5 and due 0xFFFFFFF0 the difference is 21, so the event is
    // due.
    return !e.timed || static_cast<int32_t>(now.load() - e.due) >= 0;
}

// The key and button codes a message holds down or lets go, as a real keyboard and mouse
// would leave them: the generic and the left-hand codes of Shift, Ctrl and Alt go together.
// A press is also kept until the next snapshot, which reads it as held.
void SetKey(int64_t vk, bool down) {
    // Codes outside 1..255 are ignored.
    if (vk <= 0 || vk > 255) return;
    uint8_t bits = down ? 0x80 : 0;
    // 16, 17 and 18 pair with 160, 162 and 164. 160..165 map back to 16..18 by integer division,
    // so both 164 and 165 give 18 and 17 gives 162.
    int64_t partner = vk >= 16 && vk <= 18 ? 160 + (vk - 16) * 2 : vk >= 160 && vk <= 165 ? 16 + (vk - 160) / 2 : 0;
    state.keys[vk] = bits;
    // pressed only gains bits here, so a press and a release between two GetKeyState calls still
    // read as held once.
    state.pressed[vk] |= bits;
    if (partner != 0) {
        state.keys[partner] = bits;
        state.pressed[partner] |= bits;
    }
}

// Events that carry input change the backend's key and cursor state when they are delivered.
void ApplyInput(const EngineMessage& m) {
    switch (m.kind) {
    // Key messages return early and leave the cursor alone; the button and move cases break so
    // they also update the cursor.
    case KR_WM_KEYDOWN: case KR_WM_SYSKEYDOWN: SetKey(m.a, true); return;
    case KR_WM_KEYUP: case KR_WM_SYSKEYUP: SetKey(m.a, false); return;
    case KR_WM_LBUTTONDOWN: SetKey(1, true); break;
    case KR_WM_LBUTTONUP: SetKey(1, false); break;
    case KR_WM_RBUTTONDOWN: SetKey(2, true); break;
    case KR_WM_RBUTTONUP: SetKey(2, false); break;
    case KR_WM_MBUTTONDOWN: SetKey(4, true); break;
    case KR_WM_MBUTTONUP: SetKey(4, false); break;
    case KR_WM_MOUSEMOVE: case KR_WM_MOUSEWHEEL: break;
    default: return;
    }
    if (HeadlessWindow* w = FindWindow(m.window)) {
        // b holds the client x in its low 16 bits and the client y in the next 16, each signed;
        // adding the client origin gives screen coordinates. For example, b 0xFFFF0005 in a window
        // at (100, 200) gives (105, 199).
        state.cursor_x = w->client.left + static_cast<int16_t>(m.b & 0xFFFF);
        state.cursor_y = w->client.top + static_cast<int16_t>((m.b >> 16) & 0xFFFF);
    }
}

void PumpEvents() {
    std::deque<PendingEvent> later;
    // Due events are applied and then posted in queue order, so the key and cursor state already
    // match each message the engine reads. Events not yet due keep their order for a later pump.
    for (const PendingEvent& e : state.events) {
        if (IsDue(e)) {
            ApplyInput(e.message);
            PostEngineMessage(e.message.window, e.message.kind, e.message.a, e.message.b);
        } else {
            later.push_back(e);
        }
    }
    state.events.swap(later);
}

// --- presentation -----------------------------------------------------------------------------

// Nearest scaling of src into dst, cut to the picture: picture pixel x of dst takes source
// column src.left + (x - dst.left) * src_width / dst_width (the same for rows).
int32_t Present(uint32_t window, const uint8_t* pixels, int32_t width, int32_t height,
                int32_t stride, const PlatformRect* src, const PlatformRect* dst) {
    HeadlessWindow* w = FindWindow(window);
    if (w == nullptr) return -1;
    PlatformRect s, d;
    // When ResolvePresentRects fails, Present answers -1 without touching the picture, the
    // counters or the observer.
    if (ResolvePresentRects(pixels, width, height, stride, src, dst, w->picture_width,
                            w->picture_height, &s, &d) != 0) {
        return -1;
    }
    int64_t sw = s.right - s.left, sh = s.bottom - s.top;
    int64_t dw = d.right - d.left, dh = d.bottom - d.top;
    // The destination is cut to the picture, but source positions are still measured from the
    // uncut d, so a partly visible dst keeps the same scale.
    int32_t y0 = d.top < 0 ? 0 : d.top, y1 = d.bottom > w->picture_height ? w->picture_height : d.bottom;
    int32_t x0 = d.left < 0 ? 0 : d.left, x1 = d.right > w->picture_width ? w->picture_width : d.right;
    // A dst wholly beside the picture copies nothing (and forms no row pointer past it).
    if (x0 >= x1) y1 = y0;
    for (int32_t y = y0; y < y1; y++) {
        // For example, with a 10-row source and a 20-row dst at top 0, picture row 7 takes source
        // row 0 + 7 * 10 / 20 = 3.
        int64_t sy = s.top + (y - d.top) * sh / dh;
        const uint8_t* row = pixels + sy * static_cast<int64_t>(stride);
        uint8_t* out = w->picture.data() + (static_cast<size_t>(y) * w->picture_width + x0) * 4;
        for (int32_t x = x0; x < x1; x++, out += 4) {
            const uint8_t* p = row + (s.left + (x - d.left) * sw / dw) * 4;
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
            out[3] = p[3];
        }
    }
    // The count and the rectangles are recorded only for a present that succeeded, and the
    // observer runs after the picture has been written.
    w->present_count++;
    w->last_src = s;
    w->last_dst = d;
    if (state.present_observer != nullptr) state.present_observer(window, state.present_observer_user);
    return 0;
}

}  // namespace

// A null observer turns the callback off.
void HeadlessSetPresentObserver(HeadlessPresentObserver observer, void* user) {
    state.present_observer = observer;
    state.present_observer_user = user;
}

namespace {

// --- boxes and dialogs ------------------------------------------------------------------------

int32_t TakeAnswer(std::deque<int32_t>* answers, int32_t fallback) {
    if (answers->empty()) return fallback;
    int32_t a = answers->front();
    answers->pop_front();
    return a;
}

int32_t MessageBox(uint32_t owner, const char* text, const char* caption, uint32_t style) {
    // An unscripted box answers KR_IDOK. The record keeps the low four bits of the style and the
    // cursor count at the time of the call.
    int32_t result = TakeAnswer(&state.box_answers, KR_IDOK);
    state.boxes.push_back(HeadlessBoxCall{false, owner, text ? text : "", caption ? caption : "",
                                          style, static_cast<int32_t>(style & 0xF), result,
                                          state.cursor_count});
    return result;
}

int32_t ErrorDialog(const PlatformErrorDialog* dialog) {
    if (dialog == nullptr) return KR_ERROR_DIALOG_EXIT;
    // The edit button never closes the dialog: run on_edit for every scripted press while the
    // button is enabled and go on taking answers until one closes it.
    while (TakeAnswer(&state.dialog_answers, KR_ERROR_DIALOG_EXIT) == KR_ERROR_DIALOG_EDIT) {
        // on_edit runs only while edit_button is 2. An empty queue answers exit, so the loop
        // always ends, and the dialog returns exit whichever answer closed it.
        if (dialog->edit_button == 2 && dialog->on_edit) dialog->on_edit(dialog->user);
    }
    state.boxes.push_back(HeadlessBoxCall{true, dialog->owner,
                                          dialog->report ? dialog->report : "",
                                          dialog->title ? dialog->title : "", 0,
                                          dialog->edit_button, KR_ERROR_DIALOG_EXIT, state.cursor_count});
    return KR_ERROR_DIALOG_EXIT;
}

// --- cursor and display -----------------------------------------------------------------------

void ShowCursor(int32_t show) {
    // The count is a balance that can go negative: show adds 1 and hide takes 1. cursor_calls
    // counts both kinds of call.
    state.cursor_count += show ? 1 : -1;
    state.cursor_calls++;
}

void GetDisplayInfo(PlatformDisplayInfo* out) {
    if (out) *out = state.display;
}

// --- drops ------------------------------------------------------------------------------------

uint32_t QueryDroppedFile(int64_t drop, uint32_t index, char* buffer, uint32_t size) {
    auto it = state.drops.find(drop);
    // An unknown or finished drop handle passes null to QueryDropList.
    return QueryDropList(it == state.drops.end() ? nullptr : &it->second, index, buffer, size);
}

void FinishDrop(int64_t drop) { state.drops.erase(drop); }

// Drops not yet finished are dropped here.
void Shutdown() { state.drops.clear(); }

// --- input ------------------------------------------------------------------------------------

void GetKeyState(uint8_t* keys) {
    if (keys == nullptr) return;
    // Each key reads as held now or pressed since the last snapshot; the presses are then
    // forgotten, so a key released in between reads as held only once.
    for (int i = 0; i < 256; i++) keys[i] = state.keys[i] | state.pressed[i];
    memset(state.pressed, 0, sizeof state.pressed);
}

void ResetKeyState() {
    memset(state.keys, 0, sizeof state.keys);
    memset(state.pressed, 0, sizeof state.pressed);
}

void GetCursorPos(int32_t* x, int32_t* y) {
    if (x) *x = state.cursor_x;
    if (y) *y = state.cursor_y;
}

int32_t IsWindowIconic(uint32_t window) {
    HeadlessWindow* w = FindWindow(window);
    if (w == nullptr) return 0;
    int32_t s = w->last_show;
    // Only the last ShowWindow value decides: 2, 6, 7 or 11 count as iconic, and a window never
    // shown (-1) is not.
    return s == 2 || s == 6 || s == 7 || s == 11 ? 1 : 0;
}

int32_t IsWindowShown(uint32_t window) {
    const HeadlessWindow* w = FindWindow(window);
    return w != nullptr && w->shown ? 1 : 0;
}

void SetWindowSizeLimits(uint32_t window, int32_t min_w, int32_t min_h, int32_t max_w, int32_t max_h) {
    if (HeadlessWindow* w = FindWindow(window)) w->size_limits = {min_w, min_h, max_w, max_h};
}

int32_t GetJoystickCount() { return state.joystick_slots; }

int32_t GetJoystickState(int32_t index, PlatformJoystickState* out) {
    if (index < 0 || index >= 16 || !state.joystick_attached[index] || out == nullptr) return -1;
    *out = state.joysticks[index];
    return 0;
}

// --- display modes, monitors and window extras -------------------------------------------------

int32_t GetMonitors(PlatformRect* out, int32_t max) {
    // Unless a test set the monitors, they are rebuilt from the current display on every call, so
    // HeadlessSetDisplayInfo shows up here.
    if (!state.monitors_set) state.monitors = {{0, 0, state.display.width, state.display.height}};
    int32_t n = static_cast<int32_t>(state.monitors.size());
    // The full count is returned even when max is smaller or out is null, so a caller can ask for
    // the count first.
    for (int32_t i = 0; i < n && i < max && out != nullptr; i++) out[i] = state.monitors[i];
    return n;
}

int32_t GetDisplayMode(int32_t monitor, int32_t index, PlatformDisplayMode* out) {
    if (!state.monitors_set) state.monitors = {{0, 0, state.display.width, state.display.height}};
    // The monitor index is only checked for range.
    if (monitor < 0 || monitor >= static_cast<int32_t>(state.monitors.size()) || index < 0 ||
        index >= static_cast<int32_t>(state.modes.size()) || out == nullptr) {
        return -1;
    }
    *out = state.modes[index];
    return 0;
}

int32_t SetFullScreen(uint32_t window, int32_t monitor, const PlatformDisplayMode* mode) {
    HeadlessWindow* w = FindWindow(window);
    if (w == nullptr) return -1;
    // A null mode leaves full screen and succeeds. With fail_full_screen set, a real request
    // answers -1 and also leaves the window out of full screen.
    if (mode == nullptr || state.fail_full_screen) {
        w->full_screen = false;
        return mode == nullptr ? 0 : -1;
    }
    w->full_screen = true;
    w->full_screen_monitor = monitor;
    w->full_screen_mode = *mode;
    return 0;
}

int32_t SetWindowShape(uint32_t window, const PlatformRect* rects, int32_t count) {
    HeadlessWindow* w = FindWindow(window);
    // A negative count is refused; a count of 0 clears the shape.
    if (w == nullptr || state.refuse_extras || count < 0) return -1;
    w->shape.assign(rects, rects + count);
    w->shape_calls += 1;
    return 0;
}

int32_t FlashWindow(uint32_t window, uint32_t count, uint32_t timeout_ms) {
    HeadlessWindow* w = FindWindow(window);
    if (w == nullptr || state.refuse_extras) return -1;
    w->flash_calls += 1;
    w->flash_count = count;
    w->flash_timeout = timeout_ms;
    return 0;
}

int32_t StackWindow(uint32_t window, int32_t order, uint32_t below) {
    HeadlessWindow* w = FindWindow(window);
    // refuse_extras fails only orders 2 and 3. Order 1 sets KR_WINDOW_TOPMOST and any other
    // accepted order clears it.
    if (w == nullptr || (state.refuse_extras && (order == 2 || order == 3))) return -1;
    w->stack_order = order;
    w->stack_below = below;
    if (order == 1) w->flags |= KR_WINDOW_TOPMOST;
    if (order != 1) w->flags &= ~KR_WINDOW_TOPMOST;
    return 0;
}

// Positional: the entries must follow the member order of PlatformOps.
const PlatformOps kHeadlessOps = {
    "headless",      GetTime,      Sleep,          CreateWindow,   DestroyWindow,
    ShowWindow,      SetWindowTitle, PlaceWindow,  SetWindowFlags, GetClientRect,
    RaiseWindow,     PumpEvents,   Present,        MessageBox,     ErrorDialog,
    ShowCursor,      GetDisplayInfo, QueryDroppedFile, FinishDrop, Shutdown,
    GetKeyState,     ResetKeyState, GetCursorPos,  IsWindowIconic, IsWindowShown,
    SetWindowSizeLimits,
    GetJoystickCount, GetJoystickState,
    // clipboard, text input and foreign windows (headless_os.cpp)
    HeadlessSetClipboardText, HeadlessGetClipboardText, HeadlessInputTextDialog,
    HeadlessAdoptForeignWindow, HeadlessForeignWindowAlive,
    // menus, the cursor and the tray icon (headless_menus.cpp)
    HeadlessTrackPopupMenu, HeadlessSetWindowMenu, HeadlessSetCursorPosOp, HeadlessSetSystemCursor,
    HeadlessSetImageCursor, HeadlessSetTrayIcon,
    // display modes, monitors and window extras
    GetMonitors,     GetDisplayMode, SetFullScreen, SetWindowShape, FlashWindow,
    StackWindow,
};

}  // namespace

// --- test API ---------------------------------------------------------------------------------

const PlatformOps* HeadlessPlatformOps() { return &kHeadlessOps; }

// Resets every part together: windows and input, the clipboard and dialogs, the menus, the clock
// and the engine's message queue. Window handles and drop ids start over at 1.
void HeadlessReset() {
    state = HeadlessState();
    HeadlessResetOs();
    HeadlessResetMenus();
    now.store(0);
    ClearEngineMessages();
}

// Moving the clock delivers nothing by itself; timed events wait for the next PumpEvents.
void HeadlessSetTime(uint32_t ms) { now.store(ms); }
void HeadlessAdvanceTime(uint32_t ms) { now.fetch_add(ms); }

void HeadlessQueueEvent(const EngineMessage& message) {
    state.events.push_back(PendingEvent{false, 0, message});
}

void HeadlessQueueEventAt(uint32_t due, const EngineMessage& message) {
    state.events.push_back(PendingEvent{true, due, message});
}

int64_t HeadlessQueueDrop(uint32_t window, const std::vector<std::string>& paths_cp932) {
    // The paths stay available until FinishDrop or Shutdown. The KR_WM_DROPFILES event carries the
    // drop id in a and is delivered by the next pump.
    int64_t drop = state.next_drop++;
    state.drops[drop] = paths_cp932;
    HeadlessQueueEvent(EngineMessage{window, KR_WM_DROPFILES, drop, 0});
    return drop;
}

int32_t HeadlessPendingEventCount() { return static_cast<int32_t>(state.events.size()); }

// Unlike FindWindow, this also returns destroyed windows.
const HeadlessWindow* HeadlessGetWindow(uint32_t handle) {
    if (handle == 0 || handle > state.windows.size()) return nullptr;
    return &state.windows[handle - 1];
}

int32_t HeadlessLiveWindowCount() {
    int32_t n = 0;
    for (const HeadlessWindow& w : state.windows) n += w.alive ? 1 : 0;
    return n;
}

const std::vector<HeadlessBoxCall>& HeadlessBoxCalls() { return state.boxes; }
void HeadlessQueueMessageBoxAnswer(int32_t answer) { state.box_answers.push_back(answer); }
void HeadlessQueueErrorDialogAnswer(int32_t answer) { state.dialog_answers.push_back(answer); }

int32_t HeadlessCursorCount() { return state.cursor_count; }
int32_t HeadlessCursorCalls() { return state.cursor_calls; }
void HeadlessSetDisplayInfo(const PlatformDisplayInfo& info) { state.display = info; }

// Goes through SetKey, so the partner code and the pressed bit are set too.
void HeadlessSetKeyDown(int32_t vk, bool down) { SetKey(vk, down); }
void HeadlessSetCursorPos(int32_t x, int32_t y) {
    state.cursor_x = x;
    state.cursor_y = y;
}
void HeadlessSetJoystickSlots(int32_t slots) { state.joystick_slots = slots; }
void HeadlessSetJoystick(int32_t index, bool attached, const PlatformJoystickState& position) {
    // Out-of-range indexes are ignored. A detached slot keeps its position, but GetJoystickState
    // answers -1 for it.
    if (index < 0 || index >= 16) return;
    state.joystick_attached[index] = attached;
    state.joysticks[index] = position;
}

void HeadlessSetMonitors(const std::vector<PlatformRect>& monitors) {
    // Once set, the monitors no longer follow the display info; only HeadlessReset brings that
    // back.
    state.monitors = monitors;
    state.monitors_set = true;
}
// An empty list makes GetDisplayMode fail for every index.
void HeadlessSetDisplayModes(const std::vector<PlatformDisplayMode>& modes) { state.modes = modes; }
void HeadlessFailFullScreen(bool fail) { state.fail_full_screen = fail; }
void HeadlessRefuseWindowExtras(bool refuse) { state.refuse_extras = refuse; }
