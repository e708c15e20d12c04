// Input. Divisions: state with the key transitions; installing them; the snapshot (PollInput); the frame's input
// step (ProcessInput) with the mouse keys, the scanned keys, the cursor auto-hide and the
// window chores; joysticks; the input-settings command.
#include "host/input.h"

#include <cstring>
#include <mutex>

#include "core/errors.h"
#include "draw/presentation.h"
#include "host/cursor.h"
#include "host/display_modes.h"
#include "host/display_state.h"
#include "host/frame_loop.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "script/command_table.h"
#include "script/decode_args.h"
#include "window_context.h"

uint8_t KeyDownBytes[KEY_COUNT];
int64_t KeyValues[KEY_COUNT];
uint8_t KeyStates[KEY_COUNT];
int64_t KeyPressCounts[KEY_COUNT];

namespace {
void CountKeyReleased(int32_t key) { KeyValues[key] -= 1; }

void MarkKeyPressed(int32_t key) {
    KeyValues[key] = 1;
    KeyStates[key] = KEY_STATE_PRESSED;
    KeyPressCounts[key] += 1;
}

void MarkKeyReleased(int32_t key) {
    KeyValues[key] = -1;
    KeyStates[key] = KEY_STATE_RELEASED;
}

void CountKeyHeld(int32_t key) { KeyValues[key] += 1; }
}  // namespace

// Filled from the start too, so that input processing never meets an empty table.
KeyTransition KeyStateTable[4] = {CountKeyReleased, MarkKeyPressed, MarkKeyReleased, CountKeyHeld};

const uint8_t ScannedKeyList[SCANNED_KEY_COUNT] = {
    8, 9, 13, 16, 17, 18, 19, 27,
    32, 33, 34, 35, 36, 37, 38, 39, 40,
    44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57,
    65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87,
    88, 89, 90,
    96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114,
    115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132,
    133, 134, 135,
    144, 145,
    160, 161, 162, 163, 164, 165,
    186, 187, 188, 189, 190, 191, 192,
    219, 220, 221, 222,
    226,
};

uint8_t KeyboardScanning = 1;
uint8_t MouseInput = 1;
uint8_t JoystickInput = 0;
uint8_t JoystickPresent;
int32_t JoystickCount;
uint8_t JoystickAnswered[JOYSTICK_MAX];
int32_t ActiveWindowIndex = -1;

namespace {
enum : int32_t { SLOT_INPUT_SETTINGS = 35 };
}  // namespace

// ---- the key transitions ----------------------------------------------------------------------

void InstallKeyStateTable() {
    KeyStateTable[0] = CountKeyReleased;
    KeyStateTable[1] = MarkKeyPressed;
    KeyStateTable[2] = MarkKeyReleased;
    KeyStateTable[3] = CountKeyHeld;
    InstallCommandHandler(SLOT_INPUT_SETTINGS, CmdInputSettings);
}

void RunKeyTransition(int32_t key) {
    // The state is 0 or 2 and the down bit 0 or 1; any other state byte counts as pressed.
    int32_t state = KeyStates[key] == KEY_STATE_RELEASED ? 0 : 2;
    KeyStateTable[state + (KeyDownBytes[key] >> 7)](key);
}

// ---- the snapshot -----------------------------------------------------------------------------

namespace {

// v * logical / buffer, or v when the buffer side is 0.
int64_t ToLogical(int64_t v, int32_t logical, int32_t buffer) {
    return buffer != 0 ? v * logical / buffer : v;
}

void SnapshotMouse(WindowContext* c, int32_t screen_x, int32_t screen_y) {
    PlatformRect client;
    if (c->hwnd == 0 || Platform->GetClientRect(c->hwnd, &client) != 0) {
        c->mouseX = c->mouseY = 0;
        c->mouseOutsidePicture = c->mouseOutsideClient = 1;
        return;
    }
    int64_t x = static_cast<int64_t>(screen_x) - client.left;
    int64_t y = static_cast<int64_t>(screen_y) - client.top;
    int64_t margin_x = 0, margin_y = 0;
    if (c->index == 0) {
        x = ToLogical(x - PictureOffset.x, c->width, DisplayState.bufferWidth);
        y = ToLogical(y - PictureOffset.y, c->height, DisplayState.bufferHeight);
        margin_x = ToLogical(PictureOffset.x, c->width, DisplayState.bufferWidth);
        margin_y = ToLogical(PictureOffset.y, c->height, DisplayState.bufferHeight);
    }
    c->mouseX = static_cast<int32_t>(x);
    c->mouseY = static_cast<int32_t>(y);
    c->mouseOutsidePicture = c->mouseOutsideClient = 0;
    if (x >= 0 && x < c->width && y >= 0 && y < c->height) return;
    c->mouseOutsidePicture = 1;
    if (x < -margin_x || y < -margin_y || x >= margin_x + c->width || y >= margin_y + c->height) {
        c->mouseOutsideClient = 1;
    }
}

}  // namespace

namespace {
// Guards the snapshot (KeyDownBytes, ActiveWindowIndex) between PollInput on the main thread and
// the key steps of ProcessInput on the frame thread. Never held across a platform call that the
// frame thread would hand to the main thread.
std::mutex SnapshotLock;
}  // namespace

void PollInput() {
    std::lock_guard<std::mutex> hold(SnapshotLock);
    ActiveWindowIndex = -1;
    for (int32_t i = 0; i < WINDOW_COUNT; i++) {
        if (WindowContextTable[i] != nullptr && WindowContextTable[i]->active) {
            ActiveWindowIndex = i;
            break;
        }
    }
    if (ActiveWindowIndex < 0) {
        // Nothing of ours has the keyboard: every key reads as up, and keys held while the
        // engine lost its activation do not come back as held.
        memset(KeyDownBytes, 0, sizeof KeyDownBytes);
        Platform->ResetKeyState();
        return;
    }
    Platform->GetKeyState(KeyDownBytes);
    int32_t sx = 0, sy = 0;
    Platform->GetCursorPos(&sx, &sy);
    for (WindowContext* c : WindowContextTable) {
        if (c != nullptr) SnapshotMouse(c, sx, sy);
    }
}

// ---- the frame's input step -------------------------------------------------------------------

namespace {

const int32_t kMouseKeys[] = {KEY_MOUSE_LEFT, KEY_MOUSE_RIGHT, KEY_MOUSE_MIDDLE,
                              KEY_WHEEL_AWAY, KEY_WHEEL_TOWARD, KEY_MOUSE_MOVED};

// Outside the active window's client area nothing new registers, but a button held since it
// was pressed inside stays held.
void ProcessMouseKeys() {
    if (ActiveWindowIndex >= 0 && WindowContextTable[ActiveWindowIndex] != nullptr) {
        if (WindowContextTable[ActiveWindowIndex]->mouseOutsideClient) {
            for (int32_t key : kMouseKeys) {
                if (KeyValues[key] <= 0) KeyDownBytes[key] = 0;
            }
        } else {
            if (WindowNotices.wheelDelta > 0) KeyDownBytes[KEY_WHEEL_AWAY] = 0x80;
            if (WindowNotices.wheelDelta < 0) KeyDownBytes[KEY_WHEEL_TOWARD] = 0x80;
            KeyDownBytes[KEY_MOUSE_MOVED] = WindowNotices.mouseMove;
        }
    }
    for (int32_t key = 1; key <= 7; key++) RunKeyTransition(key);
}

void ProcessScannedKeys() {
    uint8_t any = 0;
    for (uint8_t key : ScannedKeyList) {
        RunKeyTransition(key);
        any |= KeyDownBytes[key] & 0x80;
    }
    KeyDownBytes[KEY_ANY] = any;
    RunKeyTransition(KEY_ANY);
}

bool TimeHasPassed(uint32_t due, uint32_t now) { return static_cast<int32_t>(now - due) > 0; }

// Typing starts the auto-hide countdown; the mouse brings the cursor back.
void UpdateCursorAutoHide() {
    WindowContext* m = WindowContextTable[0];
    if (m == nullptr) return;
    if (CursorAutoHide && !m->cursorHidden && KeyValues[KEY_ANY] > 0) {
        m->cursorHidden = 1;
        m->autoHideStamp = Platform->GetTime();
    }
    if (!m->cursorHidden) return;
    uint32_t due = m->autoHideStamp + static_cast<uint32_t>(CursorAutoHideDelay);
    if (TimeHasPassed(due, FrameTime) && CursorShown == 1) {
        CursorRequest = 2;
        CursorShown = 0;
    }
    if (!CursorAutoHide) return;
    bool reveal = m->mouseOutsideClient || FullScreenMenuBarShown();
    reveal = reveal || (KeyValues[KEY_MOUSE_MOVED] > 0 && m->revealOnMove);
    reveal = reveal || ((KeyValues[KEY_MOUSE_LEFT] > 0 || KeyValues[KEY_MOUSE_RIGHT] > 0 ||
                         KeyValues[KEY_MOUSE_MIDDLE] > 0) && m->revealOnButton);
    reveal = reveal || ((KeyValues[KEY_WHEEL_AWAY] > 0 || KeyValues[KEY_WHEEL_TOWARD] > 0) &&
                        m->revealOnWheel);
    if (reveal) {
        m->cursorHidden = 0;
        ForceCursorVisible();
    }
}

void WindowChores() {
    for (WindowContext* c : WindowContextTable) {
        if (c != nullptr && c->hwnd != 0 && Platform->IsWindowIconic(c->hwnd)) c->active = 0;
    }
    UpdateInactivePause();
    uint8_t pending = DragLayerState.pendingWindow;
    if (pending >= 1 && pending <= WINDOW_COUNT && WindowContextTable[pending - 1] != nullptr) {
        PostEngineMessage(WindowContextTable[pending - 1]->hwnd, KR_WM_NCLBUTTONDOWN, KR_HTCAPTION,
                          DragLayerState.pendingPosition);
    }
    DragLayerState.pendingWindow = 0;
}

}  // namespace

void ProcessInput() {
    {
        std::lock_guard<std::mutex> hold(SnapshotLock);
        if (MouseInput) ProcessMouseKeys();
        WindowNotices.mouseMove = 0;
        WindowNotices.wheelDelta = 0;
        if (KeyboardScanning) ProcessScannedKeys();
    }
    if (JoystickInput) PollJoysticks();
    UpdateCursorAutoHide();
    ApplyCursorRequest();
    WindowChores();
}

// ---- joysticks --------------------------------------------------------------------------------

int InitJoysticks() {
    int32_t slots = Platform->GetJoystickCount();
    JoystickCount = slots > JOYSTICK_MAX ? JOYSTICK_MAX : slots;
    JoystickPresent = slots > 0 ? 1 : 0;
    return JoystickPresent;
}

void PollJoysticks() {
    if (!JoystickPresent) return;
    memset(JoystickAnswered, 0, sizeof JoystickAnswered);
    int32_t count = JoystickCount > JOYSTICK_MAX ? JOYSTICK_MAX : JoystickCount;
    for (int32_t j = 0; j < count; j++) {
        PlatformJoystickState s{};
        bool answered = Platform->GetJoystickState(j, &s) == 0;
        JoystickAnswered[j] = answered ? 1 : 0;
        uint8_t* bytes = KeyDownBytes + KEY_JOYSTICK_BASE + JOYSTICK_KEYS * j;
        memset(bytes, 0, JOYSTICK_KEYS);
        if (answered) {
            bytes[0] = s.y < JOYSTICK_CENTRE ? 0x80 : 0;
            bytes[1] = s.y > JOYSTICK_CENTRE ? 0x80 : 0;
            bytes[2] = s.x < JOYSTICK_CENTRE ? 0x80 : 0;
            bytes[3] = s.x > JOYSTICK_CENTRE ? 0x80 : 0;
            for (int32_t b = 0; b < JOYSTICK_BUTTONS; b++) {
                bytes[4 + b] = (s.buttons & (1u << b)) != 0 ? 0x80 : 0;
            }
        }
        for (int32_t k = 0; k < JOYSTICK_KEYS; k++) RunKeyTransition(KEY_JOYSTICK_BASE + JOYSTICK_KEYS * j + k);
    }
}

// ---- the input-settings command ---------------------------------------------------------------

// The cursor requests keep the display count balanced: a hide only while the cursor is shown,
// a show only while it is hidden.
int CmdInputSettings() {
    if (DecodeArguments(SLOT_INPUT_SETTINGS) != 0) return 1;
    if (const DecodedArgument* a = GivenArgument(0)) KeyboardScanning = static_cast<uint8_t>(a->value);
    if (const DecodedArgument* a = GivenArgument(1)) JoystickInput = static_cast<uint8_t>(a->value);
    if (const DecodedArgument* a = GivenArgument(2)) {
        uint8_t value = static_cast<uint8_t>(a->value);
        if (MouseInput == 1 && value == 0 && CursorShown == 1) {
            CursorRequest = 2;
            CursorShown = 0;
        } else if (MouseInput == 0 && value == 1 && CursorShown == 0) {
            CursorRequest = 1;
            CursorShown = 1;
        }
        MouseInput = value;
    }
    return 0;
}

void ResetInputState() {
    memset(KeyDownBytes, 0, sizeof KeyDownBytes);
    memset(KeyValues, 0, sizeof KeyValues);
    memset(KeyStates, 0, sizeof KeyStates);
    memset(KeyPressCounts, 0, sizeof KeyPressCounts);
    memset(JoystickAnswered, 0, sizeof JoystickAnswered);
    KeyboardScanning = 1;
    MouseInput = 1;
    JoystickInput = 0;
    JoystickPresent = 0;
    JoystickCount = 0;
    ActiveWindowIndex = -1;
}

void GetCursorScreenPosition(int32_t* x, int32_t* y) { Platform->GetCursorPos(x, y); }
