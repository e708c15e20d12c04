// Presentation through the filter effect: the picture goes into the frame texture through the
// staging surface, one quad placed by the display state draws it through the effect into the
// back buffer, and the back buffer is presented.
//
// Divisions: the frame texture; the upload; the quad; drawing and presenting.
#include <algorithm>
#include <cstring>

#include "core/errors.h"
#include "core/span_kernels.h"
#include "draw/gpu_context.h"
#include "draw/gpu_texts.h"
#include "draw/gpu_tiles.h"
#include "host/display_state.h"
#include "host/settings.h"
#include "media/movie.h"
#include "script/engine_config.h"
#include "window_context.h"

namespace {

struct LogicalSize {
    int32_t width, height;
};

// The root CG's pixels at its own size (stride width * 4).
struct FramePicture {
    const uint8_t* pixels;
    int32_t width, height;
};

LogicalSize MainLogicalSize() {
    const WindowContext* w = WindowContextTable[0];
    return w != nullptr ? LogicalSize{w->width, w->height} : LogicalSize{0, 0};
}

// ---- the frame texture ------------------------------------------------------------------------

// 0, or -1 after the box of what could not be made.
int RecreateFrameTexture(int32_t tw, int32_t th) {
    FrameTextureRecreate = 0;
    uint32_t old_texture = GpuContext.frameTexture, old_staging = GpuContext.stagingSurface;
    GpuContext.frameTexture = GpuContext.stagingSurface = 0;
    if (old_texture) Gpu->ReleaseObject(old_texture);
    if (old_staging) Gpu->ReleaseObject(old_staging);
    if (Gpu->CreateTexture(tw, th, &GpuContext.frameTexture) != GPU_OK) {
        GpuContext.frameTexture = 0;
        ShowMessageBox(nullptr, "%s", TEXT_NO_FRAME_TEXTURE);
        return -1;
    }
    if (Gpu->CreateStagingSurface(tw, th, &GpuContext.stagingSurface) != GPU_OK) {
        GpuContext.stagingSurface = 0;
        ShowMessageBox(TEXT_GPU_ERROR_CAPTION, "%s", TEXT_NO_STAGING);
        return -1;
    }
    return 0;
}

// The device must be made again when it says so, or when a display change asked for it.
bool ResetNeeded() {
    bool needed = Gpu->TestCooperativeLevel() == GPU_ERR_DEVICE_NOT_RESET;
    if (UseGpuDrawing == 1 && DisplayState.deviceResetRequest) {
        DisplayState.deviceResetRequest = 0;
        needed = true;
    }
    return needed;
}

// ---- the upload -------------------------------------------------------------------------------

// Copies the picture's rows into the staging surface and from there into the texture's level 0.
// Only the top-left part of the logical size is written (cut to the texture when larger): the
// picture's pixels where it has them, read at its own size, and transparent black where a
// picture smaller than the logical size has none (it was given another size, or another CG
// became the root). 0, or -1 when the copy into the texture failed.
int UploadPicture(const FramePicture& picture, LogicalSize l, int32_t tw, int32_t th) {
    uint32_t level = 0;
    if (Gpu->GetSurfaceLevel(GpuContext.frameTexture, &level) != GPU_OK) return -1;
    uint8_t* bits = nullptr;
    int32_t pitch = 0;
    bool copied = false;
    if (Gpu->LockSurface(GpuContext.stagingSurface, &bits, &pitch) == GPU_OK) {
        const int32_t w = std::clamp(l.width, 0, tw), h = std::clamp(l.height, 0, th);
        const int32_t pw = std::clamp(picture.width, 0, w), ph = std::clamp(picture.height, 0, h);
        const int64_t stride = static_cast<int64_t>(std::max(picture.width, 0)) * 4;
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = bits + static_cast<int64_t>(y) * pitch;
            const int32_t copy = y < ph ? pw : 0;
            if (copy > 0) GpuCopySpan(row, picture.pixels + y * stride, static_cast<size_t>(copy) * 4);
            if (copy < w) std::memset(row + static_cast<size_t>(copy) * 4, 0, static_cast<size_t>(w - copy) * 4);
        }
        copied = Gpu->UnlockSurface(GpuContext.stagingSurface) == GPU_OK;
        // A surface left locked would refuse every later lock: it is made again next time.
        if (!copied) FrameTextureRecreate = 1;
    }
    if (!copied) {
        // The frame is drawn with the texture's earlier content.
        ShowMessageBox(TEXT_GPU_ERROR_CAPTION, "%s", TEXT_FRAME_LOCK_FAILED);
    } else if (Gpu->UpdateSurface(GpuContext.stagingSurface, level) != GPU_OK) {
        Gpu->ReleaseObject(level);
        ShowMessageBox(TEXT_GPU_ERROR_CAPTION, "%s", TEXT_FRAME_UPDATE_FAILED);
        return -1;
    }
    Gpu->ReleaseObject(level);
    return 0;
}

// ---- the quad ---------------------------------------------------------------------------------

void BuildQuad(GpuQuadVertex quad[4], const QuadPlacement& q, int32_t tw, int32_t th) {
    const float lo = -0.00001f, hi = 0.99999f;
    float x0 = static_cast<float>(q.x0), y0 = static_cast<float>(q.y0);
    float x1 = static_cast<float>(q.x0 + q.width), y1 = static_cast<float>(q.y0 + q.height);
    int32_t mode = FilterShaderMode;
    BuildQuadVertex(&quad[0], 0xFFFFFFFFu, x0, y1, 0.0f, lo, hi, mode, tw, th);
    BuildQuadVertex(&quad[1], 0xFFFFFFFFu, x1, y1, 0.0f, hi, hi, mode, tw, th);
    BuildQuadVertex(&quad[2], 0xFFFFFFFFu, x0, y0, 0.0f, lo, lo, mode, tw, th);
    BuildQuadVertex(&quad[3], 0xFFFFFFFFu, x1, y0, 0.0f, hi, lo, mode, tw, th);
    // The quad is turned about the view's centre by a rotation of zero, which leaves it as it is.
    float cx = static_cast<float>(DisplayState.viewWidth / 2);
    float cy = static_cast<float>(DisplayState.viewHeight / 2);
    TranslateQuad(quad, -cx, -cy, 0.0f);
    TranslateQuad(quad, cx, cy, 0.0f);
}

// ---- drawing and presenting -------------------------------------------------------------------

// 0, or -1 when the texture could not be bound or the quad not drawn.
int DrawFrameQuad(int32_t tw, int32_t th) {
    Gpu->BeginScene();
    Gpu->Clear(0xFF000000u);
    GpuQuadVertex quad[4];
    BuildQuad(quad, PlaceFrameQuad(tw, th), tw, th);
    if (Gpu->SetTexture(0, GpuContext.frameTexture) != GPU_OK) return -1;
    uint32_t effect = GpuContext.effect;
    if (effect != 0) {
        Gpu->BeginEffect(effect);
        Gpu->SetEffectTexture(effect, "KR_Texture", GpuContext.frameTexture);
        const float size[2] = {static_cast<float>(tw), static_cast<float>(th)};
        Gpu->SetEffectValue(effect, "KR_TexSize", size, 8);
        if (FilterShaderMode == GPU_EFFECT_BICUBIC) {
            const float diff[2] = {2.0f / static_cast<float>(tw), 0.0f};
            Gpu->SetEffectValue(effect, "KR_TexDiffU", diff, 8);
        }
    }
    if (Gpu->DrawQuad(quad) != GPU_OK) {
        if (effect != 0) Gpu->EndEffect(effect);
        Gpu->EndScene();
        return -1;
    }
    if (effect != 0) Gpu->EndEffect(effect);
    Gpu->EndScene();
    return 0;
}

}  // namespace

QuadPlacement PlaceFrameQuad(int32_t tw, int32_t th) {
    LogicalSize l = MainLogicalSize();
    const DisplayStateRecord& d = DisplayState;
    if (!d.fullScreen && !d.maximized) {
        double qw = l.width != 0 ? static_cast<double>(d.bufferWidth) * tw / l.width : tw;
        double qh = l.height != 0 ? static_cast<double>(d.bufferHeight) * th / l.height : th;
        return QuadPlacement{0.0, 0.0, qw, qh};
    }
    // A logical side of 0 cannot be fitted; the picture then keeps its size.
    int fit = (l.width == 0 || l.height == 0) ? 0 : d.fitResult;
    double vw = d.viewWidth, vh = d.viewHeight;
    switch (fit) {
    case 1:  // fit to width
        return QuadPlacement{0.0, 0.5 * (d.viewHeight - (l.height * d.viewWidth) / l.width),
                             tw * vw / l.width, th * vw / l.width};
    case 2:  // fit to height
        return QuadPlacement{0.5 * (d.viewWidth - (l.width * d.viewHeight) / l.height), 0.0,
                             tw * vh / l.height, th * vh / l.height};
    case 3:  // stretch
        return QuadPlacement{0.0, 0.0, vw * tw / l.width, vh * th / l.height};
    default:  // keep the size, centred
        return QuadPlacement{0.5 * (d.viewWidth - l.width), 0.5 * (d.viewHeight - l.height),
                             static_cast<double>(tw), static_cast<double>(th)};
    }
}

void BuildQuadVertex(GpuQuadVertex* vertex, uint32_t colour, float x, float y, float z, float u,
                     float v, int32_t filter_mode, int32_t tw, int32_t th) {
    *vertex = GpuQuadVertex{};
    vertex->x = x;
    vertex->y = y;
    vertex->z = z;
    vertex->rhw = 1.0f;
    vertex->colour = colour;
    float dx = tw > 0 ? 1.0f / static_cast<float>(tw) : 0.0f;
    float dy = th > 0 ? 1.0f / static_cast<float>(th) : 0.0f;
    auto set = [&](int n, float tu, float tv) {
        vertex->tex[n][0] = tu;
        vertex->tex[n][1] = tv;
    };
    if (filter_mode == GPU_EFFECT_BICUBIC) {
        // Column -1 at rows -1..+2, then column 0 at rows -1..+2.
        for (int r = 0; r < 4; ++r) {
            set(r, u - dx, v + static_cast<float>(r - 1) * dy);
            set(4 + r, u, v + static_cast<float>(r - 1) * dy);
        }
    } else if (filter_mode == GPU_EFFECT_SHARP_BILINEAR) {
        set(0, u, v);
        set(1, u + dx, v);
        set(2, u, v + dy);
        set(3, u + dx, v + dy);
    } else {
        set(0, u, v);
    }
}

void TranslateQuad(GpuQuadVertex* vertices, float dx, float dy, float dz) {
    for (int i = 0; i < 4; ++i) {
        vertices[i].x += dx;
        vertices[i].y += dy;
        vertices[i].z += dz;
    }
}

int PresentDeviceFrame() {
    if (!GpuContext.device) return 0;
    if (!DisplayState.fullScreen && !DisplayState.maximized) {
        PlatformRect part{0, 0, DisplayState.bufferWidth, DisplayState.bufferHeight};
        Gpu->Present(&part, &part);
    } else {
        Gpu->Present(nullptr, nullptr);
    }
    return 0;
}

int PresentWithShader(const uint8_t* pixels, int32_t width, int32_t height) {
    if (!GpuContext.device || pixels == nullptr || Gpu == nullptr) return 0;
    int32_t tw = FrameTextureSize.width, th = FrameTextureSize.height;
    LogicalSize l = MainLogicalSize();
    // A device reset is tried once per present: a device that keeps failing to come back takes
    // the engine to CPU drawing instead of looping.
    for (int attempt = 0;; ++attempt) {
        if (FrameTextureRecreate && RecreateFrameTexture(tw, th) != 0) return -1;
        if (!ResetNeeded()) break;
        if (UseGpuDrawing != 1) {
            FrameTextureRecreate = 1;
            return 0;
        }
        if (attempt > 0) {
            FallBackToCpuDrawing();
            return 0;
        }
        if (ResetDevice() != 0) return 0;  // on CPU drawing now, after the box
        FrameTextureRecreate = 1;
    }
    if (UploadPicture(FramePicture{pixels, width, height}, l, tw, th) != 0) return -1;
    if (MovieBlocksDrawing()) return 0;  // the movie window covers the picture
    if (DrawFrameQuad(tw, th) != 0) return -1;
    PresentDeviceFrame();
    return 0;
}
