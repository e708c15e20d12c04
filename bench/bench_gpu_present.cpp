// Presenting a 1280 x 720 picture in a 1920 x 1080 window: the GPU road (upload into the frame
// texture, one quad through the sharpened bilinear or the bicubic filter, the copy of the back
// buffer into the window) against the CPU road with bilinear scaling (serial, and parallel on two
// draw workers) through the SDL backend, in the same run. The GPU figures include waiting until
// the device has finished (glFinish). On Mesa's llvmpipe the "GPU" is the processor too, so the
// GPU road may well be the slower one there. The "px" counter is the wall-clock time per
// destination pixel (the GPU road works on threads of the driver).
//
// Runs on SDL's offscreen driver (EGL) unless SDL_VIDEODRIVER names another.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "cg_image.h"
#include "core/span_kernels.h"
#include "draw/draw_workers.h"
#include "draw/gpu_context.h"
#include "draw/presentation.h"
#include "host/display_state.h"
#include "host/settings.h"
#include "host/windows.h"
#include "platform/sdl/sdl_gpu.h"
#include "platform/sdl/sdl_platform.h"
#include "script/engine_config.h"

namespace {

constexpr int32_t kSourceW = 1280, kSourceH = 720, kDestW = 1920, kDestH = 1080;

std::vector<uint8_t>& Source() {
    static std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> p((static_cast<size_t>(kSourceW) * (kSourceH + 1) + 1) * 4);
        uint32_t x = 1;
        for (uint8_t& b : p) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(x >> 24);
        }
        return p;
    }();
    return pixels;
}

void Count(benchmark::State& state) {
    state.counters["px"] = benchmark::Counter(static_cast<double>(state.iterations()) * kDestW * kDestH,
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The main window at 1920 x 1080 showing a 1280 x 720 picture; null when no window opened.
WindowContext* OpenWindow(CgImage* image, TreeNode* node) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    InstallPlatform(SdlPlatformOps());
    InstallGpu(SdlGpuOps());
    CreateWindowContexts();
    WindowContext* w = WindowContextTable[0];
    w->width = kSourceW;
    w->height = kSourceH;
    w->shown = 1;
    SetupWindowContext(w, "bench");
    DisplayState = DisplayStateRecord{};
    DisplayState.viewWidth = DisplayState.bufferWidth = kDestW;
    DisplayState.viewHeight = DisplayState.bufferHeight = kDestH;
    DesktopMetrics.width = kDestW;
    DesktopMetrics.height = kDestH;
    if (CreateEngineWindow(w, "bench", "bench") != 1) return nullptr;
    Platform->PlaceWindow(w->hwnd, 0, 0, kDestW, kDestH);
    ResizeScaledFrameBuffer(kDestW, kDestH);
    *image = CgImage{};
    image->width = kSourceW;
    image->height = kSourceH;
    image->visible = 1;
    image->pixels = Source().data();
    image->updateRect = CgRect{0, 0, kSourceW - 1, kSourceH - 1};
    node->payload = image;
    w->rootCg = node;
    return w;
}

void CloseWindow(WindowContext* w) {
    ResetGpuContext();
    if (w != nullptr) w->rootCg = nullptr;
    ReleaseScaledFrameBuffer();
    InstallGpu(nullptr);
    Platform->Shutdown();
}

// Arg: the filter, 2 sharpened bilinear or 3 bicubic.
void BM_PresentGpu(benchmark::State& state) {
    ResetEngineSettings();
    UseGpuDrawing = 1;
    FilterShaderMode = static_cast<uint8_t>(state.range(0));
    FrameTextureSize = FrameTextureSizeRecord{2048, 1024};
    CgImage image;
    TreeNode node{};
    WindowContext* w = OpenWindow(&image, &node);
    if (w == nullptr || InitDirect3D() != 0) {
        state.SkipWithError("no OpenGL context");
        CloseWindow(w);
        return;
    }
    for (auto _ : state) {
        if (PresentWithShader(image.pixels, image.width, image.height) != 0) {
            state.SkipWithError("the GPU present failed");
            break;
        }
        SdlGpuFinish();
    }
    state.SetLabel(SdlGpuRendererName() ? SdlGpuRendererName() : "");
    CloseWindow(w);
    Count(state);
}
BENCHMARK(BM_PresentGpu)->Arg(2)->Arg(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Arg: 0 serial bilinear, 1 parallel bilinear on two draw workers.
void BM_PresentCpuBilinear(benchmark::State& state) {
    ResetEngineSettings();
    UseBilinearScaling = 1;
    AllowSse = static_cast<uint8_t>(state.range(0));
    CgImage image;
    TreeNode node{};
    WindowContext* w = OpenWindow(&image, &node);
    if (w == nullptr) {
        state.SkipWithError("no SDL window");
        CloseWindow(w);
        return;
    }
    StartDrawWorkers(2);
    DetectCpuFeatures();
    // A picture smaller than the window always goes through the scaler.
    for (auto _ : state) PresentRootCg(w, &image);
    StopDrawWorkers();
    CloseWindow(w);
    Count(state);
}
BENCHMARK(BM_PresentCpuBilinear)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
