// The CG edit operations on a 1280 x 720 picture, each beside its nearest reference in the same
// run: every resize mode (shrink to 640 x 360, and the modes that enlarge also to 1920 x 1080)
// beside libswscale's point, bilinear, bicubic, Lanczos and area scalers; the rotation by 30
// degrees beside pixman's affine transform (nearest filter); the four box blurs at radius 2 and
// 64; the cross-fade and the rule wipe per frame. The references are linked into this benchmark
// only. The "px" counter is the time per destination pixel.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}
#include <pixman.h>

#include "core/span_kernels.h"
#include "draw/draw_workers.h"
#include "image/cg_compose.h"
#include "image/cg_edit.h"
#include "image/cg_image.h"
#include "image/cg_resize.h"

namespace {

constexpr int32_t kW = 1280, kH = 720;

void SetUpEngine() {
    static bool done = false;
    if (done) return;
    done = true;
    SelectSpanKernels(1, 1);
    StartDrawWorkers(2);
}

// A CG node with a w x h picture of noise (or without pixels for w = 0).
TreeNode* MakeCg(int32_t w, int32_t h, uint32_t seed) {
    auto* node = static_cast<TreeNode*>(std::calloc(1, sizeof(TreeNode)));
    AttachNewCgImage(node);
    auto* cg = static_cast<CgImage*>(node->payload);
    cg->width = w;
    cg->height = h;
    cg->pixels = AllocCgPixels(nullptr, w, h, nullptr);
    uint32_t x = seed;
    for (int64_t i = 0; i < int64_t{w} * h * 4; i++) {
        x = x * 1664525u + 1013904223u;
        cg->pixels[i] = static_cast<uint8_t>(x >> 24);
    }
    return node;
}
CgImage* Rec(TreeNode* n) { return static_cast<CgImage*>(n->payload); }

TreeNode* Source() {
    static TreeNode* node = MakeCg(kW, kH, 1);
    return node;
}

void Count(benchmark::State& state, int64_t w, int64_t h) {
    state.counters["px"] = benchmark::Counter(static_cast<double>(state.iterations()) * double(w) * double(h),
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- resize -------------------------------------------------------------------------------

void BM_EngineResize(benchmark::State& state) {
    SetUpEngine();
    const int32_t mode = static_cast<int32_t>(state.range(0));
    const int32_t dw = static_cast<int32_t>(state.range(1)), dh = static_cast<int32_t>(state.range(2));
    TreeNode* dest = MakeCg(dw, dh, 2);  // the same size: its buffer is reused, as a script would
    for (auto _ : state) {
        ResizeCg(Source(), dest, 0, 0, (kW - 1) * 100, (kH - 1) * 100, int64_t{dw} * 100, int64_t{dh} * 100, 1, mode);
        benchmark::DoNotOptimize(Rec(dest)->pixels);
    }
    Count(state, dw, dh);
    FreeCgNode(dest);
}

void BM_SwscaleResize(benchmark::State& state) {
    const int flags = static_cast<int>(state.range(0));
    const int32_t dw = static_cast<int32_t>(state.range(1)), dh = static_cast<int32_t>(state.range(2));
    SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_BGRA, dw, dh, AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
    std::vector<uint8_t> out(static_cast<size_t>(dw) * dh * 4 + 64);
    const uint8_t* src[4] = {Rec(Source())->pixels, nullptr, nullptr, nullptr};
    const int srcStride[4] = {kW * 4, 0, 0, 0};
    uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {dw * 4, 0, 0, 0};
    for (auto _ : state) {
        sws_scale(sws, src, srcStride, 0, kH, dst, dstStride);
        benchmark::DoNotOptimize(out.data());
    }
    Count(state, dw, dh);
    sws_freeContext(sws);
}

// Each engine mode beside its nearest swscale equivalent.
void ResizeArguments(benchmark::internal::Benchmark* b, bool engine) {
    struct Pair {
        int32_t mode;
        int flags;
        bool enlarges;
    };
    const Pair pairs[] = {{10, SWS_POINT, true},  {21, SWS_BILINEAR, true}, {31, SWS_BICUBIC, true},
                          {41, SWS_BILINEAR, false}, {42, SWS_AREA, false},  {43, SWS_AREA, false},
                          {44, SWS_AREA, false},     {51, SWS_LANCZOS, true}};
    for (const Pair& p : pairs) {
        b->Args({engine ? p.mode : p.flags, 640, 360});
        if (p.enlarges) b->Args({engine ? p.mode : p.flags, 1920, 1080});
    }
    b->ArgNames({engine ? "mode" : "sws", "w", "h"})->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_EngineResize)->Apply([](benchmark::internal::Benchmark* b) { ResizeArguments(b, true); });
BENCHMARK(BM_SwscaleResize)->Apply([](benchmark::internal::Benchmark* b) { ResizeArguments(b, false); });

// Bicubic and Lanczos enlargements to 1920 x 1080 of pictures too small for any pixel's taps to
// lie inside them (10 x 3, 3 x 10) beside the 1280 x 720 picture: the time per destination pixel
// should be about the same.
void BM_EngineResizeSmallSource(benchmark::State& state) {
    SetUpEngine();
    const int32_t mode = static_cast<int32_t>(state.range(0));
    const int32_t w = static_cast<int32_t>(state.range(1)), h = static_cast<int32_t>(state.range(2));
    const int32_t dw = 1920, dh = 1080;
    TreeNode* source = w == kW && h == kH ? Source() : MakeCg(w, h, 3);
    TreeNode* dest = MakeCg(dw, dh, 2);
    for (auto _ : state) {
        ResizeCg(source, dest, 0, 0, (w - 1) * 100, (h - 1) * 100, int64_t{dw} * 100, int64_t{dh} * 100, 1, mode);
        benchmark::DoNotOptimize(Rec(dest)->pixels);
    }
    Count(state, dw, dh);
    FreeCgNode(dest);
    if (source != Source()) FreeCgNode(source);
}
BENCHMARK(BM_EngineResizeSmallSource)->Apply([](benchmark::internal::Benchmark* b) {
    for (int64_t mode : {31, 51}) {
        b->Args({mode, kW, kH})->Args({mode, 10, 3})->Args({mode, 3, 10});
    }
    b->ArgNames({"mode", "w", "h"})->Unit(benchmark::kMillisecond)->UseRealTime();
});

// ---- rotation ---------------------------------------------------------------------------------

void BM_EngineRotate30(benchmark::State& state) {
    SetUpEngine();
    TreeNode* dest = MakeCg(kW, kH, 3);
    for (auto _ : state) {
        RotateCg(Source(), dest, 30, 1, static_cast<int32_t>(state.range(0)));
        benchmark::DoNotOptimize(Rec(dest)->pixels);
    }
    Count(state, kW, kH);
    FreeCgNode(dest);
}
BENCHMARK(BM_EngineRotate30)->Arg(11)->Arg(12)->ArgName("kernel")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PixmanRotate30(benchmark::State& state) {
    auto* src = reinterpret_cast<uint32_t*>(Rec(Source())->pixels);
    std::vector<uint32_t> out(static_cast<size_t>(kW) * kH);
    pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, src, kW * 4);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, out.data(), kW * 4);
    // Destination to source: about the centre, as the engine maps it.
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    pixman_transform_translate(&t, nullptr, pixman_int_to_fixed(-kW / 2), pixman_int_to_fixed(-kH / 2));
    pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(std::cos(M_PI / 6)), pixman_double_to_fixed(std::sin(M_PI / 6)));
    pixman_transform_translate(&t, nullptr, pixman_int_to_fixed(kW / 2), pixman_int_to_fixed(kH / 2));
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::DoNotOptimize(out.data());
    }
    Count(state, kW, kH);
    pixman_image_unref(s);
    pixman_image_unref(d);
}
BENCHMARK(BM_PixmanRotate30)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- blurs --------------------------------------------------------------------------------------

void BM_Blur(benchmark::State& state) {
    SetUpEngine();
    TreeNode* dest = MakeCg(1, 1, 4);
    const int32_t op = static_cast<int32_t>(state.range(0)), radius = static_cast<int32_t>(state.range(1));
    for (auto _ : state) {
        RunPixelOp(op, Source(), dest, 0, 0, kW - 1, kH - 1, radius, 0, 1, 0);
        benchmark::DoNotOptimize(Rec(dest)->pixels);
    }
    Count(state, kW, kH);
    FreeCgNode(dest);
}
BENCHMARK(BM_Blur)
    ->ArgsProduct({{2, 3, 4, 5}, {2, 64}})
    ->ArgNames({"op", "radius"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- cross-fade and wipe --------------------------------------------------------------------------

void BM_Crossfade(benchmark::State& state) {
    SetUpEngine();
    TreeNode* after = MakeCg(kW, kH, 5);
    TreeNode* out = MakeCg(kW, kH, 6);
    int32_t value = 0;
    for (auto _ : state) {
        CrossfadeCgs(Source(), after, out, 0, 0, value);
        value = (value + 7) & 255;
        benchmark::DoNotOptimize(Rec(out)->pixels);
    }
    Count(state, kW, kH);
    FreeCgNode(after);
    FreeCgNode(out);
}
BENCHMARK(BM_Crossfade)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Wipe(benchmark::State& state) {
    SetUpEngine();
    TreeNode* after = MakeCg(kW, kH, 7);
    TreeNode* rule = MakeCg(kW, kH, 8);
    TreeNode* out = MakeCg(kW, kH, 9);
    int32_t progress = 1;
    for (auto _ : state) {
        WipeByRuleCg(Source(), after, rule, out, 0, 0, progress, static_cast<int32_t>(state.range(0)));
        progress = progress % 253 + 1;
        benchmark::DoNotOptimize(Rec(out)->pixels);
    }
    Count(state, kW, kH);
    FreeCgNode(after);
    FreeCgNode(rule);
    FreeCgNode(out);
}
BENCHMARK(BM_Wipe)->Arg(256)->Arg(32)->ArgName("vagueness")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
