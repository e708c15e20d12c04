// Composing a 1280 x 720 window folder with a few full and partial layers in several blend
// modes (plain, opacity, alpha, masked), with one and with two draw workers.
#include <benchmark/benchmark.h>

#include "core/errors.h"
#include "core/object_tree.h"
#include "core/span_kernels.h"
#include "draw/blend_kernels.h"
#include "draw/blend_modes.h"
#include "draw/compositor.h"
#include "draw/draw_workers.h"
#include "image/cg_image.h"
#include "include/cg_image.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "tests/support/cg_scene.h"

namespace {

TreeNode* BuildScene(const SceneLayer* layers, size_t count) {
    TreeNode* root = BuildObjectTrees(1280, 720);
    CompositorWindows[0] = CompositorWindow{root, 1, 1280, 720, 0};
    AddSceneLayers(layers, count, 1, 160, 0);
    return root;
}

void RunScene(benchmark::State& state, const SceneLayer* layers, size_t count) {
    InstallPlatform(HeadlessPlatformOps());
    HeadlessReset();
    FillSpanKernelTable(&PixelKernelTable, 2, SPAN_KERNELS_SIMD);
    InstallBlendKernels();
    StartDrawWorkers(static_cast<int32_t>(state.range(0)));
    TreeNode* root = BuildScene(layers, count);
    CgImage* w0 = static_cast<CgImage*>(root->payload);
    for (auto _ : state) {
        w0->dirtyRect = CgRect{0, 0, 1279, 719};
        w0->hasDirtyRect = 1;
        w0->dirty = 1;
        ComposeWindow(0);
        benchmark::DoNotOptimize(w0->pixels[0]);
    }
    state.counters["workers"] = DrawWorkerCount;
    state.SetItemsProcessed(state.iterations() * 1280 * 720);
    CompositorWindows[0] = CompositorWindow{};
    FreeObjectTrees();
    StopDrawWorkers();
}

// Opaque background, an added light layer, a multiplied shade, an alpha sprite, a soft-light
// overlay at partial opacity and a masked overlay.
const SceneLayer kMixed[] = {
    {"mask", 0, 0, 640, 360, 0, 0, 256, false},
    {"bg", 0, 0, 1280, 720, BLEND_NORMAL, 0, 256, false},
    {"light", 100, 50, 1000, 600, BLEND_ADD, 0, 180, false},
    {"shade", 0, 0, 1280, 720, BLEND_MULTIPLY, 0, 256, false},
    {"sprite", 300, 100, 640, 480, BLEND_NORMAL, 1, 256, false},
    {"soft", 0, 0, 1280, 720, BLEND_SOFT_LIGHT, 0, 200, false},
    {"masked", 320, 180, 640, 360, BLEND_OVERLAY, 1, 256, true},
};

// Only a full-window copy: the floor of a composition.
const SceneLayer kCopy[] = {
    {"bg", 0, 0, 1280, 720, BLEND_NORMAL, 0, 256, false},
};

void BM_ComposeMixedLayers(benchmark::State& state) { RunScene(state, kMixed, std::size(kMixed)); }
void BM_ComposeOpaqueCopy(benchmark::State& state) { RunScene(state, kCopy, std::size(kCopy)); }

BENCHMARK(BM_ComposeMixedLayers)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComposeOpaqueCopy)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
