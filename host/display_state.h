// The main window's sizing: DisplayState (full-screen, maximized and sizing-frame bytes, the view
// and buffer sizes, the sizes saved over a maximize, the monitor index and the size-ignore
// countdown), the scaled frame buffer that CPU presentation scales into, the aspect lock while
// the border is dragged, the tracking limits, the snapping of a user resize to the logical
// aspect, maximize and restore, and the monitor the window is on.
//
// The platform layer speaks in client rectangles: a window's position is its client area's
// top-left corner and the window manager draws the frame. The frame extra of a window is
// therefore 0 here, and what the classic calls did with outer rectangles is done with client
// rectangles.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "window_context.h"

struct DisplayStateRecord {
    uint8_t fullScreen;          // 1 while the main window is in full-screen mode
    uint8_t maximized;           // 1 while the main window is maximized in windowed mode
    uint8_t sizingFrame;         // the main window has a sizing border in its normal state
    int32_t viewWidth;           // main window client size the picture is scaled into, pixels
    int32_t viewHeight;
    int32_t bufferWidth;         // size of ScaledFrameBuffer, pixels
    int32_t bufferHeight;
    int32_t savedViewWidth;      // taken on maximize, given back and zeroed on restore
    int32_t savedViewHeight;
    int32_t savedBufferWidth;
    int32_t savedBufferHeight;
    uint8_t restorePending;      // set by a restore of the maximized window; the next
                                 // position change gives the saved sizes back
    uint8_t deviceResetRequest;  // GPU presentation resets its device before presenting again
    uint8_t frameChanged;        // the window command changed the border just now
    int32_t oldFrameExtraWidth;  // frame extra before that change, pixels
    int32_t oldFrameExtraHeight;
    int32_t monitorIndex;        // monitor list entry the main window was last found on
    uint8_t fitResult;           // choice of the screen fit, 0..3
    int32_t sizeIgnoreCountdown; // frames; while non-zero in windowed mode sizes are ignored
    int32_t maximizeStyle;       // 1 while the sizing border was added only for a maximize
    int32_t fullScreenBits;      // colour depth used for full screen
};
extern DisplayStateRecord DisplayState;

// The frame buffer of bufferWidth x bufferHeight pixels (B,G,R,A, stride width * 4) with one
// spare row and four spare bytes, like a CgImage's pixels. Null when none could be made.
extern uint8_t* ScaledFrameBuffer;
// Its current capacity in bytes (0 when null).
extern int64_t ScaledFrameBufferBytes;
// What ScaledFrameBuffer is known to hold whole: the picture `image` (its pixels, width and
// height as they were) as of that picture's last present, so the next 1:1 present of it copies
// only its update rectangle. image null: nothing is known. Every reallocation of the buffer and
// every road that leaves the buffer behind the picture clears it.
struct FrameBufferContentRecord {
    const void* image;
    const uint8_t* pixels;
    int32_t width;
    int32_t height;
};
extern FrameBufferContentRecord FrameBufferContent;

enum : int32_t {
    SCALED_BUFFER_MAX_SIDE = 8192,  // widths and heights above this are refused
    SIZE_IGNORE_FRAMES = 20,        // WM_SIZE is ignored this long after leaving full screen
};

// Resize kinds of KR_WM_SIZE (its a).
enum : int64_t { SIZE_KIND_RESTORED = 0, SIZE_KIND_MINIMIZED = 1, SIZE_KIND_MAXIMIZED = 2 };

// Edges of a sizing drag (the classic WMSZ_* values).
enum : int32_t {
    SIZING_LEFT = 1,
    SIZING_RIGHT = 2,
    SIZING_TOP = 3,
    SIZING_TOPLEFT = 4,
    SIZING_TOPRIGHT = 5,
    SIZING_BOTTOM = 6,
    SIZING_BOTTOMLEFT = 7,
    SIZING_BOTTOMRIGHT = 8,
};

// The sizes a window may be dragged to (the classic MINMAXINFO tracking sizes), pixels.
struct TrackingLimits {
    int32_t minWidth, minHeight;
    int32_t maxWidth, maxHeight;
};

// Reallocates ScaledFrameBuffer for width x height. A side above 8192 or below 0 shows
// "ＣＧサイズが大きすぎます。X=%d, Y=%d", reports 100010 (fatal) and leaves the buffer null; a
// failed allocation reports 104030 (fatal) and leaves it null.
void ResizeScaledFrameBuffer(int32_t width, int32_t height);
// Frees the buffer (shutdown, tests).
void ReleaseScaledFrameBuffer();

// What the border and caption add to the client size; 0 and 0 here (see the file comment).
// Returns 0.
int AdjustWindowSize(const WindowContext* context, int32_t* extra_width, int32_t* extra_height);

// 1 (no erase) in windowed, not maximized state, else 0.
int HandleEraseBackground(const WindowContext* context);
// Keeps the client area of the main window at the logical aspect while edge drags rect
// (the proposed window rectangle; changed in place). Other windows: nothing.
void HandleSizing(const WindowContext* context, int32_t edge, PlatformRect* rect);
// Fills the tracking limits of the main window when not full screen, not maximized and both
// buffer sizes are non-zero, and makes the buffer large enough for the largest view. 1 when
// limits were filled, 0 when the default limits apply.
int HandleGetMinMaxInfo(const WindowContext* context, TrackingLimits* limits);
// A size change of any engine window (kind: SIZE_KIND_*).
void HandleSize(WindowContext* context, int64_t kind, int64_t packed_size);
// A position change (tests only the main window's state).
void HandleWindowPosChanged(WindowContext* context);
// The main window moved: finds its monitor and follows that monitor's size.
void HandleMove(WindowContext* context);

// Hands the tracking limits of HandleGetMinMaxInfo to the platform (no limits when they do not
// apply). Called after every size change and move of the main window.
void ApplyTrackingLimits(WindowContext* context);

// Move the Flash and movie child windows with the picture (scale factors sx, sy).
void RescaleFlashWindow(double sx, double sy);
void RescaleMovieWindow(double sx, double sy);

// The size of the monitor the main window is on: DesktopMetrics once the settings filled it,
// else the platform's primary display.
void CurrentDesktopSize(int32_t* width, int32_t* height);
