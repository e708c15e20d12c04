// Presenting a 1280 x 720 picture scaled to 1920 x 1080: the engine's nearest, serial bilinear
// and parallel bilinear scalers (on two draw workers) beside SDL's own software scaled blits
// (SDL_BlitScaled, nearest; SDL_SoftStretchLinear, bilinear), and the whole path through the
// SDL backend on the offscreen driver: scaling plus the platform's Present of the 1920 x 1080
// result. The "px" counter is the time per destination pixel. Times are wall-clock: the parallel
// scaler's work runs on the draw workers, not on the benchmark's thread.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "cg_image.h"
#include "core/span_kernels.h"
#include "draw/draw_workers.h"
#include "draw/presentation.h"
#include "draw/scaling.h"
#include "host/display_state.h"
#include "host/settings.h"
#include "host/windows.h"
#include "platform/sdl/sdl_platform.h"

namespace {

constexpr int32_t kSourceW = 1280, kSourceH = 720, kDestW = 1920, kDestH = 1080;

struct Picture {
    std::vector<uint8_t> pixels;
    Picture() : pixels((static_cast<size_t>(kSourceW) * (kSourceH + 1) + 1) * 4) {
        uint32_t x = 1;
        for (uint8_t& b : pixels) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(x >> 24);
        }
    }
};

Picture& Source() {
    static Picture picture;
    return picture;
}

void Count(benchmark::State& state) {
    state.counters["px"] = benchmark::Counter(static_cast<double>(state.iterations()) * kDestW * kDestH,
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

enum Scaler { NEAREST, BILINEAR, BILINEAR_PARALLEL };

void Scale(Scaler s, uint8_t* dest) {
    const uint8_t* src = Source().pixels.data();
    if (s == NEAREST) {
        ScaleNearest(dest, src, 0, 0, kSourceW - 1, kSourceH - 1, kSourceW, kSourceH, kDestW, kDestH);
    } else {
        auto f = s == BILINEAR ? ScaleBilinear : ScaleBilinearParallel;
        f(dest, src, 0, 0, 100 * kSourceW - 100, 100 * kSourceH - 100, kSourceW, kSourceH, 100 * kDestW,
          100 * kDestH);
    }
}

void BM_EngineScale(benchmark::State& state) {
    Scaler s = static_cast<Scaler>(state.range(0));
    StartDrawWorkers(2);
    std::vector<uint8_t> dest((static_cast<size_t>(kDestW) * (kDestH + 1) + 1) * 4);
    for (auto _ : state) {
        Scale(s, dest.data());
        benchmark::DoNotOptimize(dest.data());
    }
    StopDrawWorkers();
    Count(state);
}
BENCHMARK(BM_EngineScale)
    ->Arg(NEAREST)
    ->Arg(BILINEAR)
    ->Arg(BILINEAR_PARALLEL)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// SDL's software scaled blits of the same picture (surfaces only, no video system).
void BM_SdlScale(benchmark::State& state) {
    bool linear = state.range(0) != 0;
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(Source().pixels.data(), kSourceW, kSourceH, 32,
                                                          kSourceW * 4, SDL_PIXELFORMAT_ARGB8888);
    SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormat(0, kDestW, kDestH, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
    SDL_Rect to{0, 0, kDestW, kDestH};
    for (auto _ : state) {
        int r = linear ? SDL_SoftStretchLinear(src, nullptr, dst, &to) : SDL_BlitScaled(src, nullptr, dst, &to);
        if (r != 0) state.SkipWithError(SDL_GetError());
        benchmark::DoNotOptimize(dst->pixels);
    }
    SDL_FreeSurface(dst);
    SDL_FreeSurface(src);
    Count(state);
}
BENCHMARK(BM_SdlScale)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The whole presentation of the main window, windowed at 1920 x 1080 with a 1280 x 720 logical
// picture: the scaler into the frame buffer and the SDL backend's Present of all of it.
// Arg 0: only the Present of an already scaled 1920 x 1080 frame (a whole-window update).
void BM_PresentThroughSdl(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    InstallPlatform(SdlPlatformOps());
    ResetEngineSettings();
    CreateWindowContexts();
    WindowContext* w = WindowContextTable[0];
    w->width = kSourceW;
    w->height = kSourceH;
    w->shown = 1;
    SetupWindowContext(w, "bench");
    DisplayState = DisplayStateRecord{};
    DisplayState.viewWidth = DisplayState.bufferWidth = kDestW;
    DisplayState.viewHeight = DisplayState.bufferHeight = kDestH;
    if (CreateEngineWindow(w, "bench", "bench") != 1) {
        state.SkipWithError("no SDL window");
        return;
    }
    Platform->PlaceWindow(w->hwnd, 0, 0, kDestW, kDestH);
    ResizeScaledFrameBuffer(kDestW, kDestH);
    StartDrawWorkers(2);
    DetectCpuFeatures();
    Scaler s = static_cast<Scaler>(state.range(0));
    UseBilinearScaling = s == NEAREST ? 0 : 1;
    AllowSse = s == BILINEAR_PARALLEL ? 1 : 0;
    CgImage image{};
    image.width = kSourceW;
    image.height = kSourceH;
    image.visible = 1;
    image.pixels = Source().pixels.data();
    image.updateRect = CgRect{0, 0, kSourceW - 1, kSourceH - 1};
    TreeNode node{};
    node.payload = &image;
    w->rootCg = &node;
    std::vector<uint8_t> frame(static_cast<size_t>(kDestW) * kDestH * 4, 0x55);
    // The window's renderer, canvas and texture are made by its first present, outside the timing.
    Platform->Present(w->hwnd, frame.data(), kDestW, kDestH, kDestW * 4, nullptr, nullptr);
    for (auto _ : state) {
        if (state.range(1) == 0) {
            Platform->Present(w->hwnd, frame.data(), kDestW, kDestH, kDestW * 4, nullptr, nullptr);
        } else {
            PresentRootCg(w, &image);
        }
    }
    StopDrawWorkers();
    w->rootCg = nullptr;
    ReleaseScaledFrameBuffer();
    Platform->Shutdown();
    Count(state);
}
BENCHMARK(BM_PresentThroughSdl)
    ->Args({NEAREST, 0})
    ->Args({NEAREST, 1})
    ->Args({BILINEAR, 1})
    ->Args({BILINEAR_PARALLEL, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
