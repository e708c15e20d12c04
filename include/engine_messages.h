// Engine message ids and the message record.
//
// Backends turn their native events into these messages and put them into the engine's one
// message queue (platform/message_queue.h); the window procedure in host/ handles them. The
// numbers are the classic window-message numbers, so the handler tables of the window procedure
// read the same as the message names they answer.
#pragma once

#include <cstdint>

enum : uint32_t {
    KR_WM_NULL = 0x0000,
    KR_WM_DESTROY = 0x0002,
    KR_WM_MOVE = 0x0003,
    KR_WM_SIZE = 0x0005,        // a = resize kind, b = (height << 16) | width of the client area
    KR_WM_ACTIVATE = 0x0006,    // a = 0 inactive, 1 active
    KR_WM_PAINT = 0x000F,
    KR_WM_CLOSE = 0x0010,
    KR_WM_QUIT = 0x0012,        // a = exit code
    KR_WM_ERASEBKGND = 0x0014,
    KR_WM_ACTIVATEAPP = 0x001C,
    KR_WM_NCLBUTTONDOWN = 0x00A1,   // a = hit-test code (KR_HTCAPTION), b = packed screen point
    KR_WM_NCLBUTTONDBLCLK = 0x00A3, // a double click on the caption
    KR_WM_KEYDOWN = 0x0100,     // a = virtual-key code, b = scan code and repeat flags
    KR_WM_KEYUP = 0x0101,
    KR_WM_SYSKEYDOWN = 0x0104,
    KR_WM_SYSKEYUP = 0x0105,
    KR_WM_COMMAND = 0x0111,     // a = command id, b = 0
    KR_WM_SYSCOMMAND = 0x0112,  // a = KR_SC_* value
    KR_WM_MOUSEMOVE = 0x0200,   // b = (y << 16) | (x & 0xFFFF) in client pixels
    KR_WM_LBUTTONDOWN = 0x0201,
    KR_WM_LBUTTONUP = 0x0202,
    KR_WM_LBUTTONDBLCLK = 0x0203,
    KR_WM_RBUTTONDOWN = 0x0204,
    KR_WM_RBUTTONUP = 0x0205,
    KR_WM_MBUTTONDOWN = 0x0207,
    KR_WM_MBUTTONUP = 0x0208,
    KR_WM_MOUSEWHEEL = 0x020A,  // a = wheel delta (120 per notch, positive away from the user)
    KR_WM_DROPFILES = 0x0233,   // a = drop handle for PlatformOps::QueryDroppedFile
    KR_WM_MCINOTIFY = 0x03B9,   // a = notify code (1 = successful)
    KR_WM_USER = 0x0400,
    KR_WM_TRAY = 0x040A,        // tray icon callback: a = icon id (123), b = mouse message
    KR_WM_MCISIGNAL = 0x04C8,   // handled like KR_WM_MCINOTIFY
    KR_WM_APP = 0x8000,
    KR_WM_MOVIE_EVENT = 0x8001, // the movie player has events to take
    KR_WM_GONE = 0x8002,        // the window system destroyed the window (another program did, or
                                // the connection to it was lost): it cannot be shown again
};

// Hit-test code of KR_WM_NCLBUTTONDOWN: the caption, so the window is dragged.
enum : int64_t { KR_HTCAPTION = 2 };

// System commands carried by KR_WM_SYSCOMMAND.
enum : uint32_t {
    KR_SC_MINIMIZE = 0xF020,
    KR_SC_MAXIMIZE = 0xF030,
    KR_SC_CLOSE = 0xF060,
    KR_SC_RESTORE = 0xF120,
    KR_SC_SCREENSAVE = 0xF140,
};

// One engine message. window is the platform window handle the message is for (the value
// PlatformOps::CreateWindow returned), 0 for a thread message that no window owns (KR_WM_QUIT).
struct EngineMessage {
    uint32_t window;
    uint32_t kind;
    int64_t a;
    int64_t b;
};
