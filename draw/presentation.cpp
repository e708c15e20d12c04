// CPU presentation. Divisions: state; the present decision; scaling into the frame buffer;
// painting black.
#include "draw/presentation.h"

#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "core/span_kernels.h"
#include "draw/compositor.h"
#include "draw/gpu_context.h"
#include "draw/scaling.h"
#include "host/display_state.h"
#include "host/settings.h"
#include "platform/message_queue.h"
#include "platform/platform.h"

PictureOffsetRecord PictureOffset;

namespace {

CgImage* RootImage(const WindowContext* w) {
    return w->rootCg != nullptr ? static_cast<CgImage*>(w->rootCg->payload) : nullptr;
}

void SetHeader(WindowContext* w, int32_t width, int32_t height) {
    w->bitmapHeader.biWidth = width;
    w->bitmapHeader.biHeight = height;
}

// The picture centred in the view (full screen or maximized), else at the top-left corner.
void SetMainPictureOffset() {
    if (DisplayState.fullScreen || DisplayState.maximized) {
        PictureOffset.x = (DisplayState.viewWidth - DisplayState.bufferWidth) / 2;
        PictureOffset.y = (DisplayState.viewHeight - DisplayState.bufferHeight) / 2;
    } else {
        PictureOffset = PictureOffsetRecord{0, 0};
    }
}

// The client rectangle of the main window that its presents leave alone; empty: none.
PlatformRect mainCover{};

// Where client coordinate x of a present into [dstFrom, dstFrom + dstSize) comes from in a
// picture part [srcFrom, srcFrom + srcSize): the same scaling as the whole present's.
int32_t MapToSource(int32_t x, int32_t dstFrom, int32_t dstSize, int32_t srcFrom, int32_t srcSize) {
    return srcFrom + static_cast<int32_t>(int64_t{x - dstFrom} * srcSize / dstSize);
}

// Presents part src of the picture into dst, leaving mainCover alone: the bands of dst above
// and below the cover, and left and right of it between them, each with the part of the
// picture that lands there (never empty). Where the picture is presented at its own size (all
// roads but full screen stretched by the platform) the bands show exactly what the whole
// present shows; stretched, a band's edge may take its neighbouring picture pixel.
void PresentAroundCover(const WindowContext* w, const uint8_t* pixels, int32_t width, int32_t height,
                        const PlatformRect* src, const PlatformRect& dst) {
    const PlatformRect s = src != nullptr ? *src : PlatformRect{0, 0, width, height};
    const PlatformRect& c = mainCover;
    const int32_t top = std::clamp(c.top, dst.top, dst.bottom), bottom = std::clamp(c.bottom, top, dst.bottom);
    const int32_t left = std::clamp(c.left, dst.left, dst.right), right = std::clamp(c.right, left, dst.right);
    const PlatformRect bands[4] = {{dst.left, dst.top, dst.right, top},
                                   {dst.left, bottom, dst.right, dst.bottom},
                                   {dst.left, top, left, bottom},
                                   {right, top, dst.right, bottom}};
    const int32_t dw = dst.right - dst.left, dh = dst.bottom - dst.top;
    const int32_t sw = s.right - s.left, sh = s.bottom - s.top;
    for (const PlatformRect& b : bands) {
        if (b.right <= b.left || b.bottom <= b.top) continue;
        PlatformRect part{MapToSource(b.left, dst.left, dw, s.left, sw), MapToSource(b.top, dst.top, dh, s.top, sh),
                          MapToSource(b.right, dst.left, dw, s.left, sw),
                          MapToSource(b.bottom, dst.top, dh, s.top, sh)};
        part.left = std::min(part.left, s.right - 1);
        part.top = std::min(part.top, s.bottom - 1);
        part.right = std::max(part.right, part.left + 1);
        part.bottom = std::max(part.bottom, part.top + 1);
        Platform->Present(w->hwnd, pixels, width, height, width * 4, &part, &b);
    }
}

// The platform's StretchDIBits: part src of the picture into the client rectangle dst.
void Blit(const WindowContext* w, const uint8_t* pixels, int32_t width, int32_t height,
          const PlatformRect* src, PlatformRect dst) {
    const PlatformRect& c = mainCover;
    const bool covered = w->index == 0 && c.left < c.right && c.top < c.bottom && c.left < dst.right &&
                         dst.left < c.right && c.top < dst.bottom && dst.top < c.bottom;
    if (covered && dst.right > dst.left && dst.bottom > dst.top) {
        PresentAroundCover(w, pixels, width, height, src, dst);
        return;
    }
    Platform->Present(w->hwnd, pixels, width, height, width * 4, src, &dst);
}

PlatformRect BufferRectAtOffset(int32_t b, int32_t c) {
    return PlatformRect{PictureOffset.x, PictureOffset.y, PictureOffset.x + b, PictureOffset.y + c};
}

// ---- scaling into the frame buffer ------------------------------------------------------------

enum ScaleKind { SCALE_NEAREST, SCALE_BILINEAR };

void ForgetBufferContent() { FrameBufferContent = FrameBufferContentRecord{}; }

bool BufferHoldsPicture(const CgImage* p) {
    const FrameBufferContentRecord& k = FrameBufferContent;
    return k.image == p && k.pixels == p->pixels && k.width == p->width && k.height == p->height;
}

// At 1:1 both scalers copy the picture unchanged; a plain copy gives the same pixels without the
// per-pixel weights. When the buffer already holds the picture as of its last present, only the
// update rectangle (clipped to the picture) has changed since, and only it is copied.
void CopyIntoBuffer(const CgImage* p) {
    const int32_t w = p->width, h = p->height;
    const size_t stride = static_cast<size_t>(w) * 4;
    if (!BufferHoldsPicture(p)) {
        std::memcpy(ScaledFrameBuffer, p->pixels, stride * static_cast<size_t>(h));
    } else {
        const int64_t left = std::max<int64_t>(p->updateRect.left, 0);
        const int64_t top = std::max<int64_t>(p->updateRect.top, 0);
        const int64_t right = std::min<int64_t>(p->updateRect.right, w - 1);
        const int64_t bottom = std::min<int64_t>(p->updateRect.bottom, h - 1);
        if (left <= right && top <= bottom) {
            const size_t offset = static_cast<size_t>(left) * 4;
            const size_t span = static_cast<size_t>(right - left + 1) * 4;
            for (int64_t y = top; y <= bottom; y++) {
                const size_t row = static_cast<size_t>(y) * stride + offset;
                std::memcpy(ScaledFrameBuffer + row, p->pixels + row, span);
            }
        }
    }
    FrameBufferContent = FrameBufferContentRecord{p, p->pixels, w, h};
}

void ScaleIntoBuffer(WindowContext* w, const CgImage* p, ScaleKind kind) {
    int32_t b = DisplayState.bufferWidth, c = DisplayState.bufferHeight;
    int64_t needed = static_cast<int64_t>(b) * 4 * (static_cast<int64_t>(c) + 1) + 4;
    if (ScaledFrameBuffer == nullptr || ScaledFrameBufferBytes < needed) {
        ForgetBufferContent();
        return;
    }
    SetHeader(w, b, -c);
    int32_t pw = p->width, ph = p->height;
    int result;
    if (pw == b && ph == c) {
        CopyIntoBuffer(p);
        result = 0;
    } else {
        // The scalers write the whole buffer from a picture of another size.
        ForgetBufferContent();
        if (kind == SCALE_BILINEAR) {
            bool parallel = CpuFeatureFlags.sse != 0 && AllowSse != 0;
            auto scale = parallel ? ScaleBilinearParallel : ScaleBilinear;
            result = scale(ScaledFrameBuffer, p->pixels, 0, 0, 100 * pw - 100, 100 * ph - 100, pw, ph,
                           100 * b, 100 * c);
        } else {
            result = ScaleNearest(ScaledFrameBuffer, p->pixels, 0, 0, pw - 1, ph - 1, pw, ph, b, c);
        }
    }
    if (result != 0) return;
    Blit(w, ScaledFrameBuffer, b, c, nullptr, BufferRectAtOffset(b, c));
}

// Full screen or maximized: scale into the buffer or let the platform stretch.
void PresentMainScaled(WindowContext* w, const CgImage* p) {
    SetMainPictureOffset();
    if (ScalingMode != 0 && UseBilinearScaling == 1) {
        ScaleIntoBuffer(w, p, SCALE_BILINEAR);
    } else if (!DisplayState.fullScreen) {
        ScaleIntoBuffer(w, p, SCALE_BILINEAR);  // maximized: always bilinear
    } else if (ScalingMode == 0 || UseBilinearScaling != 0) {
        ForgetBufferContent();  // the picture goes out around the buffer
        Blit(w, p->pixels, p->width, p->height, nullptr,
             BufferRectAtOffset(DisplayState.bufferWidth, DisplayState.bufferHeight));
    } else {
        ScaleIntoBuffer(w, p, SCALE_NEAREST);
    }
}

// Windowed: a whole update of a picture of the buffer's size goes straight out; anything else
// through the scaler (at 1:1 it copies the picture unchanged). The picture's own size must match
// too: after the user shrinks the window, an update of the buffer's size from the larger picture
// would otherwise show one corner of it unscaled.
void PresentMainWindowed(WindowContext* w, const CgImage* p, int32_t uw, int32_t uh) {
    PictureOffset = PictureOffsetRecord{0, 0};
    int32_t b = DisplayState.bufferWidth, c = DisplayState.bufferHeight;
    if (uw == b && uh == c && p->width == b && p->height == c) {
        ForgetBufferContent();  // the picture goes out around the buffer
        PlatformRect src{0, 0, uw, uh};
        int32_t x = static_cast<int32_t>(p->x), y = static_cast<int32_t>(p->y);
        Blit(w, p->pixels, p->width, p->height, &src, PlatformRect{x, y, x + b, y + c});
        return;
    }
    ScaleIntoBuffer(w, p, UseBilinearScaling == 1 ? SCALE_BILINEAR : SCALE_NEAREST);
}

}  // namespace

// ---- the present decision ---------------------------------------------------------------------

int PresentWindow(int index) {
    if (index < 0 || index >= WINDOW_COUNT || WindowContextTable[index] == nullptr) return QuitFlag;
    WindowContext* w = WindowContextTable[index];
    // The compositor marks the windows it composed in its own table; the mark moves here.
    if (CompositorWindows[index].blackPainted) {
        CompositorWindows[index].blackPainted = 0;
        w->blackPainted = 1;
    }
    CgImage* root = RootImage(w);
    if (w->shown <= 0 || root == nullptr || !root->visible) {
        // The frame loop resets the picture's update rectangle whether or not it was presented:
        // the buffer no longer knows what changed.
        if (index == 0) ForgetBufferContent();
        if (w->blackPainted) {
            w->blackPainted = 0;
            PaintWindowBlack(w);
        }
    } else if (root->dirty) {
        w->blackPainted = 1;
        PresentRootCg(w, root);
    }
    return QuitFlag;
}

void PresentRootCg(WindowContext* w, CgImage* p) {
    if (QuitFlag || w == nullptr || p == nullptr || p->pixels == nullptr) {
        if (w != nullptr && w->index == 0) ForgetBufferContent();
        return;
    }
    int32_t uw = static_cast<int32_t>(p->updateRect.right - p->updateRect.left + 1);
    int32_t uh = static_cast<int32_t>(p->updateRect.bottom - p->updateRect.top + 1);
    if (uw <= 0 || uh <= 0 || DisplayState.bufferWidth <= 0 || DisplayState.bufferHeight <= 0) {
        if (w->index == 0) ForgetBufferContent();
        return;
    }
    bool main_window = w->index == 0;
    if (main_window && UseGpuDrawing) {
        ForgetBufferContent();  // the picture goes out around the buffer
        SetMainPictureOffset();
        if (PresentWithShader(p->pixels, p->width, p->height) != 0) {
            FilterShaderMode = 0;
            UseBilinearScaling = 1;
            UseGpuDrawing = 0;
            // This frame shows nothing new; a repaint puts the picture up through the CPU road
            // even when nothing changes after it.
            PostEngineMessage(w->hwnd, KR_WM_PAINT, 0, 0);
        }
        return;
    }
    SetHeader(w, p->width, -p->height);
    if (!main_window) {
        PictureOffset = PictureOffsetRecord{0, 0};
        int32_t x = static_cast<int32_t>(p->x), y = static_cast<int32_t>(p->y);
        Blit(w, p->pixels, p->width, p->height, nullptr, PlatformRect{x, y, x + p->width, y + p->height});
    } else if (DisplayState.fullScreen || DisplayState.maximized) {
        PresentMainScaled(w, p);
    } else {
        PresentMainWindowed(w, p, uw, uh);
    }
}

void SetMainPresentCover(const PlatformRect* cover) { mainCover = cover != nullptr ? *cover : PlatformRect{}; }

// ---- painting black ---------------------------------------------------------------------------

void PaintWindowBlack(WindowContext* w) {
    if (w == nullptr || w->height <= 0 || w->width < 0) return;
    static const uint8_t zero[8] = {};
    SetHeader(w, 1, 1);
    // The classic call covered the logical width rounded down to a multiple of 4, plus 4.
    int32_t width = (w->width & ~3) + 4;
    Blit(w, zero, 1, 1, nullptr, PlatformRect{0, 0, width, w->height});
}
