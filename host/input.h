// Input: 1024 numbered keys with a per-frame value (frames held, positive, or released,
// negative), a state and a press count. Keyboard keys, mouse buttons, the wheel, mouse movement
// and up to sixteen joysticks map onto these numbers. PollInput takes the snapshot of the
// keyboard and the cursor (main thread, between messages); ProcessInput turns it into key
// transitions once per frame, polls the joysticks, hides and shows the cursor and does the
// per-frame window chores.
#pragma once

#include <cstdint>

enum : int32_t {
    KEY_COUNT = 1024,
    KEY_ANY = 0,             // any key of ScannedKeyList
    KEY_MOUSE_LEFT = 1,
    KEY_MOUSE_RIGHT = 2,
    KEY_MOUSE_MIDDLE = 4,
    KEY_WHEEL_AWAY = 5,      // also the first extra mouse button
    KEY_WHEEL_TOWARD = 6,    // also the second extra mouse button
    KEY_MOUSE_MOVED = 7,
    KEY_JOYSTICK_BASE = 384, // joystick j: 384 + 36 j + 0..3 up, down, left, right; + 4 + b button b
    JOYSTICK_KEYS = 36,
    JOYSTICK_MAX = 16,
    JOYSTICK_BUTTONS = 32,
    SCANNED_KEY_COUNT = 117,
    KEY_STATE_RELEASED = 0,
    KEY_STATE_PRESSED = 2,
};
// An axis reads as centred only at exactly this value.
enum : uint32_t { JOYSTICK_CENTRE = 0x7FFF };

extern uint8_t KeyDownBytes[KEY_COUNT];     // the snapshot: bit 7 set = down
extern int64_t KeyValues[KEY_COUNT];        // n > 0 held n frames, -n released n frames
extern uint8_t KeyStates[KEY_COUNT];        // KEY_STATE_RELEASED or KEY_STATE_PRESSED
extern int64_t KeyPressCounts[KEY_COUNT];   // presses since start

// The four transitions, indexed by key state + down bit (0 released-up, 1 released-down,
// 2 pressed-up, 3 pressed-down).
using KeyTransition = void (*)(int32_t key);
extern KeyTransition KeyStateTable[4];

// The 117 virtual-key codes updated by keyboard scanning, in order.
extern const uint8_t ScannedKeyList[SCANNED_KEY_COUNT];

extern uint8_t KeyboardScanning;  // default 1
extern uint8_t MouseInput;        // default 1
extern uint8_t JoystickInput;     // default 0
extern uint8_t JoystickPresent;   // InitJoysticks found at least one slot
extern int32_t JoystickCount;     // slots, at most 16 (the raw value when not positive)
extern uint8_t JoystickAnswered[JOYSTICK_MAX];
extern int32_t ActiveWindowIndex; // first active engine window, -1 when none

// Fills KeyStateTable and installs the input-settings command.
void InstallKeyStateTable();
// 1 when the platform has joystick slots, else 0.
int InitJoysticks();
void PollInput();
void ProcessInput();
void PollJoysticks();
// Runs the transition of one key from its byte of KeyDownBytes.
void RunKeyTransition(int32_t key);
// Command slot 35: keyboard scanning, joystick input, mouse input. 0, non-zero when the
// arguments cannot be decoded.
int CmdInputSettings();

// Every key value, state, count, byte and switch back to its start value (tests).
void ResetInputState();

// Cursor position in screen coordinates (GetCursorPos), for the debug-mode corner stop.
void GetCursorScreenPosition(int32_t* x, int32_t* y);
