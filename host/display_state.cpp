// Main-window sizing and the scaled frame buffer. Divisions: state; the buffer; frame extra and
// erase; the aspect lock while dragging; tracking limits; size changes; position changes and
// maximize; monitor tracking; child windows.
#include "host/display_state.h"

#include <cmath>
#include <cstdlib>

#include "core/errors.h"
#include "host/display_modes.h"
#include "host/settings.h"

DisplayStateRecord DisplayState;
uint8_t* ScaledFrameBuffer;
int64_t ScaledFrameBufferBytes;
FrameBufferContentRecord FrameBufferContent;

namespace {

enum : int32_t { MSG_IMAGE_OUT_OF_MEMORY = 104030 };

const char TEXT_CG_TOO_LARGE[] =
    "\x82\x62\x82\x66\x83\x54\x83\x43\x83\x59\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xdc"
    "\x82\xb7\x81\x42X=%d, Y=%d";  // ＣＧサイズが大きすぎます。X=%d, Y=%d


// The logical aspect width / height; 1.0 when either side is 0 or less (a width of 0 would make
// the aspect 0, and dividing by it gives an infinity that no integer can hold).
double LogicalAspect(const WindowContext* w) {
    return w->width > 0 && w->height > 0 ? static_cast<double>(w->width) / w->height : 1.0;
}

int32_t Trunc(double v) { return static_cast<int32_t>(std::trunc(v)); }

}  // namespace

// ---- the buffer -------------------------------------------------------------------------------

void ReleaseScaledFrameBuffer() {
    FrameBufferContent = FrameBufferContentRecord{};
    free(ScaledFrameBuffer);
    ScaledFrameBuffer = nullptr;
    ScaledFrameBufferBytes = 0;
}

// Heights are bounded like widths (a script or a setting could ask for any height), and the
// size is computed in 64 bits.
void ResizeScaledFrameBuffer(int32_t width, int32_t height) {
    if (width > SCALED_BUFFER_MAX_SIDE || height > SCALED_BUFFER_MAX_SIDE || width < 0 ||
        height < 0) {
        ShowMessageBox("", TEXT_CG_TOO_LARGE, width, height);
        ReportEngineError(MSG_OUT_OF_MEMORY, 1);
        ReleaseScaledFrameBuffer();
        return;
    }
    int64_t row = static_cast<int64_t>(width) * 4;
    int64_t bytes = row + row * height + 4;
    FrameBufferContent = FrameBufferContentRecord{};
    void* grown = realloc(ScaledFrameBuffer, static_cast<size_t>(bytes));
    if (grown == nullptr) {
        DebugLog("", "memory allocation error [ScaledFrameBuffer](%d, %d)", width, height);
        ReportEngineError(MSG_IMAGE_OUT_OF_MEMORY, 1);
        ReleaseScaledFrameBuffer();
        return;
    }
    ScaledFrameBuffer = static_cast<uint8_t*>(grown);
    ScaledFrameBufferBytes = bytes;
}

// ---- frame extra and erase --------------------------------------------------------------------

int AdjustWindowSize(const WindowContext*, int32_t* extra_width, int32_t* extra_height) {
    *extra_width = 0;
    *extra_height = 0;
    return 0;
}

int HandleEraseBackground(const WindowContext*) {
    return DisplayState.fullScreen == 0 && DisplayState.maximized == 0 ? 1 : 0;
}

// ---- the aspect lock while dragging -----------------------------------------------------------

void HandleSizing(const WindowContext* context, int32_t edge, PlatformRect* r) {
    if (context == nullptr || context->index != 0 || r == nullptr) return;
    double a = LogicalAspect(context);
    int32_t fx, fy;
    AdjustWindowSize(context, &fx, &fy);
    int32_t cw = r->right - r->left - fx;
    int32_t ch = r->bottom - r->top - fy;
    int32_t dw = Trunc(ch * a + 0.5) - cw;  // the width change that matches the height
    int32_t dh = Trunc(cw / a + 0.5) - ch;  // the height change that matches the width
    switch (edge) {
    case SIZING_LEFT:
    case SIZING_RIGHT: r->bottom += dh; break;
    case SIZING_TOP:
    case SIZING_BOTTOM: r->right += dw; break;
    case SIZING_TOPLEFT: dw > 0 ? r->left -= dw : r->top -= dh; break;
    case SIZING_BOTTOMLEFT: dw > 0 ? r->left -= dw : r->bottom += dh; break;
    case SIZING_TOPRIGHT: dw > 0 ? r->right += dw : r->top -= dh; break;
    case SIZING_BOTTOMRIGHT: dw > 0 ? r->right += dw : r->bottom += dh; break;
    default: break;
    }
}

// ---- tracking limits --------------------------------------------------------------------------

void CurrentDesktopSize(int32_t* width, int32_t* height) {
    if (DesktopMetrics.width > 0 && DesktopMetrics.height > 0) {
        *width = DesktopMetrics.width;
        *height = DesktopMetrics.height;
        return;
    }
    PlatformDisplayInfo info{};
    Platform->GetDisplayInfo(&info);
    *width = info.width;
    *height = info.height;
}

int HandleGetMinMaxInfo(const WindowContext* context, TrackingLimits* limits) {
    if (context == nullptr || context->index != 0 || DisplayState.fullScreen ||
        DisplayState.maximized || DisplayState.bufferWidth == 0 || DisplayState.bufferHeight == 0) {
        return 0;
    }
    // A logical width or height of 0 has no aspect to keep: the default limits apply.
    if (context->width <= 0 || context->height <= 0) return 0;
    double a = LogicalAspect(context);
    int32_t sw, sh;
    CurrentDesktopSize(&sw, &sh);
    int32_t mw, mh;
    if (sw / a > sh) {
        mw = Trunc(sh * a);
        mh = sh;
    } else {
        mw = sw;
        mh = Trunc(sw / a);
    }
    int32_t fx, fy;
    AdjustWindowSize(context, &fx, &fy);
    if (fx < 0 || fy < 0) return 0;
    int32_t c = mw < mh ? mw : mh;
    int32_t q = (context->width < context->height ? context->width : context->height) / 4;
    limits->minWidth = Trunc(fx + q * a);
    limits->minHeight = fy + q;
    limits->maxWidth = Trunc(fx + c * a);
    limits->maxHeight = fy + c;
    ResizeScaledFrameBuffer(limits->maxWidth, limits->maxHeight);
    return 1;
}

void ApplyTrackingLimits(WindowContext* context) {
    if (context == nullptr || context->index != 0 || context->hwnd == 0) return;
    TrackingLimits limits{};
    if (HandleGetMinMaxInfo(context, &limits) == 0) limits = TrackingLimits{};
    Platform->SetWindowSizeLimits(context->hwnd, limits.minWidth, limits.minHeight, limits.maxWidth,
                                  limits.maxHeight);
}

// ---- size changes -----------------------------------------------------------------------------

namespace {

// Moves the client area only when it is not already there, so that a placement answering the
// platform's own size message does not start another one (or undo a maximize).
void PlaceIfMoved(uint32_t hwnd, const PlatformRect& now, int32_t left, int32_t top, int32_t width,
                  int32_t height) {
    if (width <= 0 || height <= 0) return;
    if (now.left == left && now.top == top && now.right - now.left == width &&
        now.bottom - now.top == height) {
        return;
    }
    Platform->PlaceWindow(hwnd, left, top, width, height);
}

// The scale of the view against the logical size; a logical size of 0 leaves the numerator.
double ScaleOf(int32_t size, int32_t logical) {
    return logical != 0 ? static_cast<double>(size) / logical : static_cast<double>(size);
}

void PlaceWindowCase(WindowContext* c, const PlatformRect& r, int32_t fx, int32_t fy) {
    int32_t left = r.left, top = r.top;
    if (DisplayState.frameChanged) {
        DisplayState.frameChanged = 0;
        left = r.left + (DisplayState.oldFrameExtraWidth - fx) / 2;
        top = r.top + (DisplayState.oldFrameExtraHeight - fy) / 2;
    }
    bool main_window = c->index == 0;
    int32_t cw = main_window ? DisplayState.viewWidth : c->width;
    int32_t ch = main_window ? DisplayState.viewHeight : c->height;
    PlaceIfMoved(c->hwnd, r, left, top, cw + fx, ch + fy);
    if (main_window) {
        RescaleFlashWindow(ScaleOf(DisplayState.viewWidth, c->width),
                           ScaleOf(DisplayState.viewHeight, c->height));
        RescaleMovieWindow(ScaleOf(DisplayState.viewWidth, c->width),
                           ScaleOf(DisplayState.viewHeight, c->height));
    }
}

// The user resized the main window: snap it to the logical aspect within the screen.
void UserResizeCase(WindowContext* w, const PlatformRect& r, int32_t fx, int32_t fy) {
    int32_t sw, sh;
    CurrentDesktopSize(&sw, &sh);
    double a = LogicalAspect(w);
    int32_t outer_w = r.right - r.left - fx, outer_h = r.bottom - r.top - fy;
    int32_t cw = sw < outer_w ? sw : outer_w;
    int32_t ch = sh < outer_h ? sh : outer_h;
    double b = ch != 0 ? static_cast<double>(cw) / ch : 1.0;
    int32_t nw, nh;
    if (b > a) {
        nw = Trunc(a * ch + 0.5);
        nh = ch;
        if (nw > 0) PlaceIfMoved(w->hwnd, r, r.left, r.top, fx + nw, fy + nh);
    } else {
        nw = cw;
        nh = Trunc(cw / a + 0.5);
        if (nh > 0) PlaceIfMoved(w->hwnd, r, r.left, r.top, fx + nw, fy + nh);
    }
    if (nw > 0) DisplayState.viewWidth = DisplayState.bufferWidth = nw;
    if (nh > 0) DisplayState.viewHeight = DisplayState.bufferHeight = nh;
    ResizeScaledFrameBuffer(DisplayState.bufferWidth, DisplayState.bufferHeight);
    RescaleFlashWindow(ScaleOf(nw, w->width), ScaleOf(nh, w->height));
    RescaleMovieWindow(ScaleOf(nw, w->width), ScaleOf(nh, w->height));
}

}  // namespace

void HandleSize(WindowContext* c, int64_t kind, int64_t packed_size) {
    if (c == nullptr || c->hwnd == 0) return;
    if (!DisplayState.fullScreen && DisplayState.sizeIgnoreCountdown != 0) return;
    if (kind == SIZE_KIND_MINIMIZED) return;  // a minimized window has no client area to fit
    PlatformRect r;
    if (Platform->GetClientRect(c->hwnd, &r) != 0) return;
    int32_t fx, fy;
    AdjustWindowSize(c, &fx, &fy);
    if (DisplayState.frameChanged || DisplayState.fullScreen || DisplayState.maximized ||
        c->index != 0) {
        PlaceWindowCase(c, r, fx, fy);
    } else {
        UserResizeCase(c, r, fx, fy);
    }
}

// ---- position changes and maximize ------------------------------------------------------------

void HandleWindowPosChanged(WindowContext* c) {
    if (c == nullptr || DisplayState.fullScreen) return;
    if (DisplayState.restorePending) {
        DisplayState.restorePending = 0;
        DisplayState.maximized = 0;
        DisplayState.viewWidth = DisplayState.savedViewWidth;
        DisplayState.viewHeight = DisplayState.savedViewHeight;
        DisplayState.bufferWidth = DisplayState.savedBufferWidth;
        DisplayState.bufferHeight = DisplayState.savedBufferHeight;
        DisplayState.savedViewWidth = DisplayState.savedViewHeight = 0;
        DisplayState.savedBufferWidth = DisplayState.savedBufferHeight = 0;
        ResizeScaledFrameBuffer(DisplayState.bufferWidth, DisplayState.bufferHeight);
        if (UseGpuDrawing) DisplayState.deviceResetRequest = 1;
        return;
    }
    if (!DisplayState.maximized || c->hwnd == 0) return;
    PlatformRect client;
    if (Platform->GetClientRect(c->hwnd, &client) != 0) return;
    int32_t right = client.right - client.left, bottom = client.bottom - client.top;
    if (right == DisplayState.viewWidth && bottom == DisplayState.viewHeight) return;
    DisplayState.viewWidth = right;
    DisplayState.viewHeight = bottom;
    FitScreenToMonitor(c->width, c->height, right, bottom);
}

// ---- monitor tracking -------------------------------------------------------------------------

void HandleMove(WindowContext* c) {
    if (c == nullptr || c->index != 0) return;
    int32_t width = 0, height = 0;
    int32_t m = FindWindowMonitor(c->hwnd, &width, &height);
    DesktopMetrics.width = width;
    DesktopMetrics.height = height;
    if (m != DisplayState.monitorIndex) {
        DisplayState.monitorIndex = m;
        if (UseGpuDrawing && !DisplayState.fullScreen && !DisplayState.maximized) {
            DisplayState.deviceResetRequest = 1;
        }
    }
}

// ---- child windows ----------------------------------------------------------------------------

// No Flash player exists on Linux, so there is never a Flash child window to move.
void RescaleFlashWindow(double, double) {}
// RescaleMovieWindow is the movie commands' (media/movie_commands.cpp).
