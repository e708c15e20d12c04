// The records of the four engine windows (window 0 is the main window, 1 to 3 sub-windows) and
// the values their window procedure leaves for the frames and the scripts to read: the window
// notices, the menu command id, the dropped-file list, the drag-layer state and the
// close-confirmation flag.
//
// The window procedure writes these on the main thread while a frame thread may read them.
// The active byte, which the window chores write too, is atomic (SharedWindowByte below); every
// other value is one aligned byte, word or 64-bit value written by a plain store.
#pragma once

#include <atomic>
#include <cstdint>

#include "tree_node.h"

struct CgImage;

enum : int32_t {
    WINDOW_COUNT = 4,
    WINDOW_TITLE_BYTES = 263,      // title buffer, NUL-terminated
    WINDOW_MENU_PATH_BYTES = 256,  // menu path buffer, NUL-terminated
    DEFAULT_SUB_WINDOW_SIZE = 128, // a sub-window created without a size is 128 by 128
};

// The 32-bit top-down bitmap header a window's picture is presented with (the classic
// BITMAPINFOHEADER and one colour word).
struct WindowBitmapHeader {
    uint32_t biSize;          // 40
    int32_t biWidth;          // pixels
    int32_t biHeight;         // pixels; negative = top row first
    uint16_t biPlanes;        // 1
    uint16_t biBitCount;      // 32
    uint32_t biCompression;   // 0 (BI_RGB)
    uint32_t biSizeImage;     // 0
    int32_t biXPelsPerMeter;  // 0
    int32_t biYPelsPerMeter;  // 0
    uint32_t biClrUsed;       // 0
    uint32_t biClrImportant;  // 0
    uint32_t colour;          // 0
};

// A byte of the record that one thread writes while others read it (the active byte: the
// window procedure and the window chores write it, the frames and the sound thread's focus rule
// read it): every load and store is atomic, and copying the record copies the value, so the
// record stays a plain value.
struct SharedWindowByte {
    std::atomic<uint8_t> value{0};
    SharedWindowByte() = default;
    SharedWindowByte(const SharedWindowByte& other) : value(other.value.load()) {}
    SharedWindowByte& operator=(const SharedWindowByte& other) {
        value.store(other.value.load());
        return *this;
    }
    SharedWindowByte& operator=(uint8_t v) {
        value.store(v);
        return *this;
    }
    operator uint8_t() const { return value.load(); }
};

struct WindowContext {
    int32_t index;             // window number 0..3
    int32_t x, y;              // screen position last given by the window command
    int32_t width, height;     // logical picture size, pixels
    int32_t level;             // 256 by default; window commands only
    int8_t shown;              // > 0: meant to be visible
    uint8_t classRegistered;   // 1 once the window's class was registered
    int8_t closeMode;          // what the close box does, 0..3 (default 1)
    int8_t maximizeAllowed;    // 1 for window 0, 0 for the others
    int8_t minimizeAllowed;    // default 1
    char title[WINDOW_TITLE_BYTES];  // NUL-terminated, Shift-JIS
    TreeNode* rootCg;          // CG folder whose composite the window shows; null until set
    char menuPath[WINDOW_MENU_PATH_BYTES];  // window menu in the menu tree, "" for none
    uint8_t blackPainted;      // 1 while the window shows a picture (presentation paints black once)
    uint32_t hwnd;             // platform window handle, 0 until created
    SharedWindowByte active;   // 1 after an activation, 0 after a deactivation
    int32_t mouseX, mouseY;    // cursor in logical pixels, written by the input snapshot
    uint8_t mouseOutsidePicture;  // 1: the cursor is outside the logical picture
    uint8_t mouseOutsideClient;   // 1: the cursor is outside the client area
    uint8_t revealOnMove;      // cursor settings (main window): show again on movement,
    uint8_t revealOnButton;    //   on a mouse button,
    uint8_t revealOnWheel;     //   on the wheel; each 1 after setup
    uint8_t cursorHidden;      // the auto-hide countdown runs or has hidden the cursor
    uint32_t autoHideStamp;    // ms (platform clock) when the countdown started
    WindowBitmapHeader bitmapHeader;  // rewritten by presentation before each use
};

extern WindowContext* WindowContextTable[WINDOW_COUNT];
// -1: the window does not exist (initially, and after its close); 1: it exists.
extern int32_t WindowStateTable[WINDOW_COUNT];

// Values the window procedure sets and scripts read (and clear by assignment) as system
// variables. Nothing queues them: a later message overwrites an earlier one.
struct WindowNoticesRecord {
    uint8_t maximize;           // window number + 1 on a maximize command, allowed or not
    uint8_t minimize;           // window number + 1 on a minimize command, allowed or not
    uint8_t closeRequest;       // 1 on a close command in close mode 0
    uint8_t captionDoubleClick; // window number + 1 (setting CaptionDoubleClickNotice = 1)
    int32_t lastKey;            // virtual-key code of the last key-down message
    int32_t mouseButton;        // 1 left, 2 right, 4 middle: the last button pressed
    uint8_t mouseMove;          // 0x80 after a mouse-move message; cleared by input processing
    int16_t wheelDelta;         // last wheel delta (120 per notch away from the user)
};
extern WindowNoticesRecord WindowNotices;
// Command id of the last menu command (high 32 bits 0); 30001 for "reset window size".
extern int64_t MenuCommandId;

// Files dropped on an engine window: count at most 65536, each path at most 260 bytes.
enum : uint32_t { DROPPED_FILES_MAX = 65536, DROPPED_NAME_BYTES = 261 };
struct DroppedFileListRecord {
    uint32_t count;   // the count scripts read; they may set it to any value
    char** names;     // held buffers of DROPPED_NAME_BYTES, NUL-terminated CP932 paths
    uint32_t held;    // buffers in names; only these are read or freed, whatever count says
};
extern DroppedFileListRecord DroppedFileList;

// The CG layer whose non-black pixels start a window drag.
struct DragLayerStateRecord {
    uint8_t enabled;        // set by the window command, never cleared
    TreeNode* layerNode;    // the layer's node and its record
    CgImage* layer;
    uint8_t pendingWindow;  // window number + 1 whose drag the next input step starts; 0 none
    int64_t pendingPosition;  // the click's packed client position
};
extern DragLayerStateRecord DragLayerState;

// 1 while the close confirmation box is open: the frame step then does nothing.
extern volatile uint8_t CloseConfirmationOpen;
