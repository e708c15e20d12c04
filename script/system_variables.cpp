// The system variables: what each number below 1000 reads (integer, real and string) and what
// an assignment to it does. The assignment command itself is in assign_command.cpp.
//
// Divisions: shared helpers; integer reads (time, host state, GOSUB and thread values, keys);
// real reads; string reads; the key rule and the writes.
#include "script/system_variables.h"

#include <cstring>

#include "core/data_files.h"
#include "core/engine_paths.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "host/frame_loop.h"
#include "host/input.h"
#include "host/settings.h"
#include "host/startup.h"
#include "host/window_commands.h"
#include "platform/platform.h"
#include "platform/posix/system_info.h"
#include "script/compiled_files.h"
#include "script/engine_config.h"
#include "script_thread.h"
#include "text/message_text.h"
#include "tree_node.h"
#include "window_context.h"

namespace {

enum : int32_t {
    MSG_NOT_WRITABLE = 101150,
    MSG_INDEX_OUTSIDE = 107010,
};

constexpr int32_t VALUE_SLOTS = 10;         // GOSUB, return and start values 1..10
constexpr int32_t CURRENT_FOLDER_BYTES = 256;  // CurrentCgFolder and its siblings

// ---- Shared helpers ---------------------------------------------------------------------------

// The argument set of the current thread's current GOSUB level (arguments) or the return values
// of the last RETURN to it; null outside a thread. Level 0 has no call: the thread's start
// arguments take the place of its arguments.
const ThreadArgumentSet* GosubArguments() {
    const ScriptThread* t = CurrentThread;
    if (t == nullptr || t->gosubDepth < 0 || t->gosubDepth >= THREAD_STACK_LEVELS) return nullptr;
    return t->gosubDepth == 0 ? &t->startArguments : &t->gosubArguments[t->gosubDepth];
}
const ThreadArgumentSet* ReturnValues() {
    const ScriptThread* t = CurrentThread;
    if (t == nullptr || t->gosubDepth < 0 || t->gosubDepth >= THREAD_STACK_LEVELS) return nullptr;
    return &t->returnValues[t->gosubDepth];
}
const ThreadArgumentSet* StartValues() {
    return CurrentThread != nullptr ? &CurrentThread->startArguments : nullptr;
}

bool ValueSlot(const ThreadArgumentSet* set, int32_t k) {
    return set != nullptr && k >= 1 && k <= VALUE_SLOTS;
}
int64_t SetInteger(const ThreadArgumentSet* set, int32_t k) {
    return ValueSlot(set, k) ? set->integers[k] : 0;
}
int64_t SetGiven(const ThreadArgumentSet* set, int32_t k) {
    return ValueSlot(set, k) ? set->given[k] : 0;
}
double SetReal(const ThreadArgumentSet* set, int32_t k) {
    return ValueSlot(set, k) ? set->reals[k] : 0.0;
}
const char* SetText(const ThreadArgumentSet* set, int32_t k) {
    return ValueSlot(set, k) && set->texts[k] != nullptr ? set->texts[k] : "";
}

// The window record of window n (0..3), or null.
const WindowContext* Window(int32_t n) {
    return n >= 0 && n < WINDOW_COUNT ? WindowContextTable[n] : nullptr;
}
int64_t MouseX(int32_t n) {
    const WindowContext* w = Window(n);
    return w != nullptr ? w->mouseX : 0;
}
int64_t MouseY(int32_t n) {
    const WindowContext* w = Window(n);
    return w != nullptr ? w->mouseY : 0;
}

// Key number of joystick j's direction d (0..3), or -1 outside the joystick range.
int32_t JoystickDirectionKey(int32_t j, int32_t d) {
    if (j < 0 || j >= JOYSTICK_MAX) return -1;
    return KEY_JOYSTICK_BASE + JOYSTICK_KEYS * j + d;
}
// Key number of joystick button e (e / 32 the joystick, e % 32 the button), or -1.
int32_t JoystickButtonKey(int32_t e) {
    if (e < 0 || e >= JOYSTICK_MAX * JOYSTICK_BUTTONS) return -1;
    return KEY_JOYSTICK_BASE + 4 + JOYSTICK_KEYS * (e / JOYSTICK_BUTTONS) + e % JOYSTICK_BUTTONS;
}
int64_t KeyValueOf(int32_t key) { return key >= 0 && key < KEY_COUNT ? KeyValues[key] : 0; }
int64_t KeyCountOf(int32_t key) { return key >= 0 && key < KEY_COUNT ? KeyPressCounts[key] : 0; }

// Milliseconds on script timer k (1..4): up to now, or up to its stop while it is stopped.
int64_t ScriptTimerValue(int32_t k) {
    if (k < 1 || k > 4) return 0;
    uint32_t end = ScriptTimerRunning[k - 1] != 0 ? Platform->GetTime() : ScriptTimerPauseStart[k - 1];
    return static_cast<uint32_t>(end - ScriptTimers[k - 1]);
}

// Field e (0..7) of a date and time, in the order year, month, day, day of week, hour, minute,
// second, millisecond.
int64_t DateField(const LocalDateTime& t, int32_t e) {
    const uint16_t fields[8] = {t.year, t.month, t.day, t.dayOfWeek,
                                t.hour, t.minute, t.second, t.millisecond};
    return e >= 0 && e < 8 ? fields[e] : 0;
}
int64_t TimeOfDay(int32_t element) {
    if (element >= 0 && element < 8) {
        LocalDateTime now;
        GetLocalDateTime(&now);
        return DateField(now, element);
    }
    LocalDateTime start{StartTime.year, StartTime.month, StartTime.day, StartTime.dayOfWeek,
                        StartTime.hour, StartTime.minute, StartTime.second, StartTime.millisecond};
    return DateField(start, element - 8);
}

int64_t MemoryFigure(int32_t number) {
    MemoryFigures m;
    GetMemoryFigures(&m);
    if (number == 5) return static_cast<int64_t>(m.totalBytes);
    if (number == 6) return m.loadPercent;
    return static_cast<int64_t>(m.availableBytes);
}

// Copies text into destination, cut to capacity - 1 bytes at a character boundary.
void CopyTextCut(char* destination, size_t capacity, const char* text) {
    if (capacity == 0) return;
    size_t n = 0;
    while (text[n] != '\0') {
        size_t step = ShiftJisLeadBytes[static_cast<uint8_t>(text[n])] && text[n + 1] != '\0' ? 2 : 1;
        if (n + step > capacity - 1) break;
        n += step;
    }
    std::memcpy(destination, text, n);
    destination[n] = '\0';
}

// ---- Integer reads ----------------------------------------------------------------------------

// Numbers 0..124 that are neither keys nor GOSUB values.
int64_t HostInteger(int32_t number, int32_t element) {
    switch (number) {
    case 0: return TimeOfDay(element);
    case 1: return element == 0 ? static_cast<int64_t>(Platform->GetTime()) : ScriptTimerValue(element);
    case 2: return OsCode;
    case 3: return DirectXVersion;
    case 4: return SoundEnabled;
    case 5: case 6: case 7: return MemoryFigure(number);
    case 9: return FolderReadOnly;
    case 11: return DebugMode;
    case 13: return StartArgumentCount;
    case 15: return DroppedFileList.count;
    case 86: return ENGINE_VERSION;
    case 87: return static_cast<int64_t>(FrameStepCount);
    case 88: return static_cast<int64_t>(FrameCounter);
    case 89: return ScriptTimerValue(1);
    case 90: return SaveFolderMode;
    case 92: return DesktopMetrics.bitsPerPixel;
    case 93: return DesktopMetrics.width;
    case 94: return DesktopMetrics.height;
    case 95: return WindowNotices.maximize;
    case 96: return WindowNotices.minimize;
    case 97: return WindowNotices.closeRequest;
    case 98: return WindowNotices.captionDoubleClick;
    case 99: return ScriptSettingsFlag;
    case 102: return static_cast<int32_t>(CompilerVariableValue);
    case 104: return ThreadTreeRoot != nullptr ? ThreadTreeRoot->childCount : 0;
    case 110: return MenuCommandId;
    case 111: case 112: return MouseX(0);
    case 113: case 114: case 115: return MouseX(number - 112);
    case 116: case 117: return MouseY(0);
    case 118: case 119: case 120: return MouseY(number - 117);
    case 122: return element >= 1 ? KeyValueOf(element) : 0;
    case 123: return WindowNotices.lastKey;
    case 124: return WindowNotices.mouseButton;
    default: return 0;  // 8, 91, 121 and every number without a value
    }
}

// Numbers 48..58: the loop counter, GOSUB arguments, return values and start arguments.
int64_t CallInteger(int32_t number, int32_t element) {
    switch (number) {
    case 48: {
        const ScriptThread* t = CurrentThread;
        if (t == nullptr || t->loopDepth <= 0 || t->loopDepth > THREAD_STACK_LEVELS) return 0;
        return t->loopLevels[t->loopDepth - 1].counter;
    }
    case 49: return 999;
    case 50: return SetInteger(GosubArguments(), element);
    case 53: return SetGiven(GosubArguments(), element);
    case 54: return SetInteger(ReturnValues(), element);
    case 57: return SetGiven(ReturnValues(), element);
    case 58: return SetInteger(StartValues(), element);
    default: return 0;
    }
}

// Numbers 125..525: key values, press counts and key numbers by named key or joystick.
int64_t KeyInteger(int32_t number, int32_t element) {
    if (number <= 253) return KeyValueOf(NamedKeyTable[number - 125]);
    if (number <= 257) return KeyValueOf(JoystickDirectionKey(element, number - 254));
    if (number == 258) return KeyValueOf(JoystickButtonKey(element));
    if (number <= 386) return KeyCountOf(NamedKeyTable[number - 259]);
    if (number == 387) return 0;
    if (number <= 391) return KeyCountOf(JoystickDirectionKey(element, number - 388));
    if (number == 392) return KeyCountOf(JoystickButtonKey(element));
    if (number <= 520) return NamedKeyTable[number - 393];
    // The key numbers themselves are arithmetic only: no record is read.
    if (number <= 524) return KEY_JOYSTICK_BASE + int64_t{JOYSTICK_KEYS} * element + (number - 521);
    if (number == 525) {
        return KEY_JOYSTICK_BASE + 4 + int64_t{JOYSTICK_KEYS} * (element / JOYSTICK_BUTTONS) +
               element % JOYSTICK_BUTTONS;
    }
    return 0;
}

// ---- String reads -----------------------------------------------------------------------------

// The text of number 14, or null (107010 reported) when the index lies outside the list.
const char* DroppedFilePath(int32_t element) {
    uint32_t held = DroppedFileList.names != nullptr ? DroppedFileList.held : 0;
    uint32_t limit = DroppedFileList.count < held ? DroppedFileList.count : held;
    if (element < 0 || static_cast<uint32_t>(element) >= limit) {
        ReportScriptError(MSG_INDEX_OUTSIDE, 1);
        return nullptr;
    }
    const char* name = DroppedFileList.names[element];
    return name != nullptr ? name : "";
}

const char* CurrentThreadName() {
    const TreeNode* node = CurrentThreadNode;
    return node != nullptr && node->name != nullptr ? node->name : "";
}

// The text of a string number, or null when it has none.
const char* SystemText(int32_t number, int32_t element) {
    switch (number) {
    case 12: {
        if (element < 0 || element >= START_ARGUMENT_SLOTS) return nullptr;
        return StartArguments[element];
    }
    case 14: return DroppedFilePath(element);
    case 52: return SetText(GosubArguments(), element);
    case 56: return SetText(ReturnValues(), element);
    case 60: return SetText(StartValues(), element);
    case 81: return ExecutableFolder;
    case 82: return ProjectFolder;
    case 83: return SaveFolderPath;
    case 84: return AppDataFolder;
    case 85: return DocumentsFolder;
    case 100: return GetMessageText();
    case 101: return GetMessageOps();
    case 103: return CurrentThreadName();
    case 106: return CurrentCgFolder;
    case 107: return CurrentSoundFolder;
    case 108: return CurrentThreadFolder;
    case 109: return CurrentMenuFolder;
    default: return nullptr;
    }
}

// ---- Writes -----------------------------------------------------------------------------------

int NotWritable() {
    ReportScriptError(MSG_NOT_WRITABLE, 1);
    return -1;
}

void SetKeyCount(int32_t key, int64_t value) {
    if (key >= 0 && key < KEY_COUNT) KeyPressCounts[key] = value;
}

// Writes of the key numbers 122 and 125..392. 1 when number is one of them.
int WriteKeyInteger(int32_t number, int32_t element, int64_t value) {
    if (number == 122) {
        if (element > 0) SetSystemInteger(element, value);
    } else if (number >= 125 && number <= 253) {
        SetSystemInteger(NamedKeyTable[number - 125], value);
    } else if (number >= 254 && number <= 257) {
        SetSystemInteger(JoystickDirectionKey(element, number - 254), value);
    } else if (number == 258) {
        SetSystemInteger(JoystickButtonKey(element), value);
    } else if (number >= 259 && number <= 387) {
        SetKeyCount(NamedKeyTable[number - 259], value);  // 387 writes named key 128's count
    } else if (number >= 388 && number <= 391) {
        SetKeyCount(JoystickDirectionKey(element, number - 388), value);
    } else if (number == 392) {
        SetKeyCount(JoystickButtonKey(element), value);
    } else {
        return 0;
    }
    return 1;
}

// Replaces a current-folder text, cut to its 255 bytes at a character boundary.
void SetCurrentFolder(char* folder, const char* text) {
    CopyTextCut(folder, CURRENT_FOLDER_BYTES, text);
}

}  // namespace

int64_t GetSystemInteger(int32_t number, int32_t element) {
    if (number >= 48 && number <= 58) return CallInteger(number, element);
    if (number >= 125 && number <= 525) return KeyInteger(number, element);
    if (number >= 0 && number <= 124) return HostInteger(number, element);
    return 0;
}

double GetSystemReal(int32_t number, int32_t element) {
    switch (number) {
    case 10: return 3.141592653589793;
    case 51: return SetReal(GosubArguments(), element);
    case 55: return SetReal(ReturnValues(), element);
    case 59: return SetReal(StartValues(), element);
    default: return 0.0;
    }
}

int GetSystemString(int32_t number, int32_t element, char* destination, size_t capacity) {
    if (capacity == 0) return 0;
    if (number == 105) {
        // A one-byte text whose byte is the element index (element 0 gives the empty text).
        destination[0] = static_cast<char>(element);
        if (capacity > 1) destination[1] = '\0';
        else destination[0] = '\0';
        return 0;
    }
    const char* text = SystemText(number, element);
    CopyTextCut(destination, capacity, text != nullptr ? text : "");
    return 0;
}

void SetSystemInteger(int32_t key, int64_t value) {
    if (key < 0 || key >= KEY_COUNT) return;
    if (KeyStates[key] != KEY_STATE_RELEASED) KeyValues[key] = value > 0 ? value : 0;
    else KeyValues[key] = value < 0 ? value : 0;
}

int WriteSystemInteger(int32_t number, int32_t element, int64_t value) {
    if (WriteKeyInteger(number, element, value)) return 0;
    switch (number) {
    case 15: DroppedFileList.count = static_cast<uint32_t>(value); return 0;
    case 95: WindowNotices.maximize = static_cast<uint8_t>(value); return 0;
    case 96: WindowNotices.minimize = static_cast<uint8_t>(value); return 0;
    case 97: WindowNotices.closeRequest = static_cast<uint8_t>(value); return 0;
    case 98: WindowNotices.captionDoubleClick = static_cast<uint8_t>(value); return 0;
    case 110: MenuCommandId = value; return 0;
    case 123: WindowNotices.lastKey = static_cast<int32_t>(static_cast<uint32_t>(value)); return 0;
    case 124: WindowNotices.mouseButton = static_cast<int32_t>(static_cast<uint32_t>(value)); return 0;
    default: return NotWritable();
    }
}

int WriteSystemString(int32_t number, int32_t element, const char* text) {
    switch (number) {
    case 100: SetMessageText(text); return 0;
    case 101: SetMessageOps(text); return 0;
    case 106: SetCurrentFolder(CurrentCgFolder, text); return 0;
    case 109: SetCurrentFolder(CurrentMenuFolder, text); return 0;
    default: return NotWritable();
    }
}
