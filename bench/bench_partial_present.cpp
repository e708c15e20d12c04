// A partial update of a 1920 x 1080 picture presented at 1:1 in a window (bilinear setting), on
// the headless backend: the engine's work before the platform's present, plus the headless
// present's own copy of the frame. The draw workers run as in the engine (two).
#include <benchmark/benchmark.h>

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

void BM_PartialUpdateAtOneToOne(benchmark::State& state) {
    InstallPlatform(HeadlessPlatformOps());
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
    for (auto _ : state) {
        image.dirty = 1;
        image.updateRect = CgRect{200, 100, 599, 399};  // a 400 x 300 change
        PresentWindow(0);
    }
    state.SetItemsProcessed(state.iterations());
    w->rootCg = nullptr;
    ReleaseScaledFrameBuffer();
    StopDrawWorkers();
}
BENCHMARK(BM_PartialUpdateAtOneToOne)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
