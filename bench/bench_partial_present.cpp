// A partial update of a 1920 x 1080 picture presented at 1:1 in a window (bilinear setting), on
// the headless backend: the engine's work before the platform's present, plus the headless
// present's own copy of the frame (wall-clock time). The counter "engine_ms" leaves out the time
// spent inside the headless Present. The draw workers run as in the engine (two).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "cg_image.h"
#include "core/span_kernels.h"
#include "draw/draw_workers.h"
#include "draw/presentation.h"
#include "host/display_state.h"
#include "host/settings.h"
#include "host/windows.h"
#include "platform/headless/headless.h"

namespace {

constexpr int32_t W = 1920, H = 1080;

// The headless Present, timed.
PlatformOps Timed;
std::chrono::steady_clock::duration InPresent;
int32_t TimedPresent(uint32_t window, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                     const PlatformRect* src, const PlatformRect* dst) {
    const auto start = std::chrono::steady_clock::now();
    int32_t result = HeadlessPlatformOps()->Present(window, pixels, width, height, stride, src, dst);
    InPresent += std::chrono::steady_clock::now() - start;
    return result;
}

void BM_PartialUpdateAtOneToOne(benchmark::State& state) {
    Timed = *HeadlessPlatformOps();
    Timed.Present = TimedPresent;
    InstallPlatform(&Timed);
    HeadlessReset();
    StartDrawWorkers(2);
    DisplayState = DisplayStateRecord{};
    CreateWindowContexts();
    WindowContext* w = WindowContextTable[0];
    w->width = W;
    w->height = H;
    w->shown = 1;
    SetupWindowContext(w, "bench");
    PlatformWindowDesc desc{"bench", 0, 0, W, H, 0};
    w->hwnd = Platform->CreateWindow(&desc);
    DisplayState.viewWidth = DisplayState.bufferWidth = W;
    DisplayState.viewHeight = DisplayState.bufferHeight = H;
    ResizeScaledFrameBuffer(W, H);
    UseBilinearScaling = 1;
    std::vector<uint8_t> pixels((size_t{W} * H + W + 1) * 4, 0x5A);
    CgImage image{};
    image.width = W;
    image.height = H;
    image.visible = 1;
    image.pixels = pixels.data();
    TreeNode node{};
    node.payload = &image;
    w->rootCg = &node;
    InPresent = {};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        image.dirty = 1;
        image.updateRect = CgRect{200, 100, 599, 399};  // a 400 x 300 change
        PresentWindow(0);
    }
    const auto all = std::chrono::steady_clock::now() - start;
    state.SetItemsProcessed(state.iterations());
    state.counters["engine_ms"] = std::chrono::duration<double, std::milli>(all - InPresent).count() /
                                  static_cast<double>(state.iterations());
    w->rootCg = nullptr;
    ReleaseScaledFrameBuffer();
    StopDrawWorkers();
}
BENCHMARK(BM_PartialUpdateAtOneToOne)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
