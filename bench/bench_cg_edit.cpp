// The CG edit operations on a 1280 x 720 picture. Resizing and rotating run beside their nearest
// reference in interleaved rounds, each side on one thread (the engine with one draw worker, so
// on the calling thread; libswscale and pixman run single-threaded): every resize mode (shrink to
// 640 x 360, and the modes that enlarge also to 1920 x 1080) beside libswscale's point,
// bilinear, bicubic, Lanczos and area scalers, and the rotation by 30 degrees beside pixman's
// affine transform (nearest filter). After the rounds both sides run once more on a smooth
// picture and their outputs are compared where the kernels are meant to agree (see
// CompareOutputs for the tolerances). Bicubic and Lanczos enlargements of tiny pictures, the
// four box blurs at radius 2 and 64, the cross-fade and the rule wipe per frame run alone. The references are linked into this benchmark only. The
// "px" counter is the time per destination pixel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}
#include <pixman.h>

#include "bench/bench_ratios.h"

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
    StartDrawWorkers(1);  // one worker: jobs run on the calling thread, as the references do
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

// A CG node with a smooth w x h picture: every channel a ramp that changes by at most 0.36 of a
// level from one pixel to the next along either axis (B across, G down, R diagonal, A opaque).
TreeNode* MakeSmoothCg(int32_t w, int32_t h) {
    TreeNode* node = MakeCg(w, h, 1);
    uint8_t* p = Rec(node)->pixels;
    for (int32_t y = 0; y < h; y++) {
        for (int32_t x = 0; x < w; x++, p += 4) {
            p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
            p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
            p[2] = static_cast<uint8_t>((x + y) * 255 / (w + h - 2));
            p[3] = 255;
        }
    }
    return node;
}
TreeNode* SmoothSource() {
    static TreeNode* node = MakeSmoothCg(kW, kH);
    return node;
}

// How two outputs must agree. tolerance < 0: not compared (the kernels differ by design).
// Pixels within edge of a border (of the picture, or for a rotation of the rotated source) may
// differ by any amount: there one side's sample may fall outside the source and the other's not.
struct Agreement {
    int tolerance;
    int edge;
    const char* why;
};

// Compares two B,G,R,A pictures of w x h over their inside (see Agreement); prints the largest
// difference and returns false when it is above the tolerance. inside(x, y) tells which pixels
// count.
bool CompareOutputs(const char* title, const uint8_t* a, const uint8_t* b, int32_t w, int32_t h,
                    const Agreement& agree, const std::function<bool(int32_t, int32_t)>& inside) {
    int largest = 0;
    int64_t compared = 0;
    for (int32_t y = 0; y < h; y++) {
        for (int32_t x = 0; x < w; x++) {
            if (!inside(x, y)) continue;
            compared++;
            for (int c = 0; c < 4; c++) {
                const size_t at = (size_t(y) * w + x) * 4 + c;
                largest = std::max(largest, std::abs(int(a[at]) - int(b[at])));
            }
        }
    }
    if (agree.tolerance < 0) {
        std::printf("%s: outputs not compared (%s); largest difference on the smooth picture %d\n", title, agree.why,
                    largest);
        return true;
    }
    std::printf("%s: largest difference %d over %lld pixels, tolerance %d (%s)\n", title, largest,
                static_cast<long long>(compared), agree.tolerance, agree.why);
    return largest <= agree.tolerance;
}

// ---- resize -------------------------------------------------------------------------------

// One engine mode and its nearest swscale scaler, at one destination size.
struct ResizePair {
    int32_t mode;
    int flags;
    int32_t dw, dh;
    Agreement agree;
};

// The smooth picture's channels are ramps of slope L <= 0.36 levels per source pixel, stored
// truncated: two samples at most 1 source pixel apart along each axis differ by less than
// 2 L + 1 < 2, so by at most 1 level. swscale converts B,G,R to Y,U,V and back around its scaler
// with 15-bit intermediates, which moves a level by at most 1 more; the averaging and
// interpolating kernels truncate where swscale rounds, 1 more again.
const ResizePair kResizePairs[] = {
    // Nearest: the engine samples floor(i * w / dw), swscale the pixel under the destination
    // pixel's centre: at most 1 source pixel apart. 1 + 1 for the colour round trip.
    {10, SWS_POINT, 640, 360, {2, 0, "nearest samples at most 1 source pixel apart"}},
    {10, SWS_POINT, 1920, 1080, {2, 0, "nearest samples at most 1 source pixel apart"}},
    // Bilinear: both interpolate between the same neighbours with positions at most 1 source
    // pixel apart: 1 + 1 for the round trip + 1 for truncation against rounding.
    {21, SWS_BILINEAR, 640, 360, {3, 1, "bilinear, positions at most 1 pixel apart, truncating"}},
    {21, SWS_BILINEAR, 1920, 1080, {3, 1, "bilinear, positions at most 1 pixel apart, truncating"}},
    // Bicubic and Lanczos: the engine's kernels (its own cubic table; Lanczos-2 against swscale's
    // Lanczos-3) weigh other neighbours, so the outputs are not meant to agree.
    {31, SWS_BICUBIC, 640, 360, {-1, 2, "other cubic weights"}},
    {31, SWS_BICUBIC, 1920, 1080, {-1, 2, "other cubic weights"}},
    // Shrinks by averaging: each output is a truncated mean of samples within the same 2 x 2
    // source block that swscale's filter spans: as bilinear.
    {41, SWS_BILINEAR, 640, 360, {3, 1, "2 x 2 supersampling against a 2 x 2 filter"}},
    {42, SWS_AREA, 640, 360, {3, 1, "4 x 4 subsample mean against the area filter"}},
    {43, SWS_AREA, 640, 360, {3, 1, "2 x 2 mean against the area filter"}},
    {44, SWS_AREA, 640, 360, {3, 1, "box mean against the area filter"}},
    {51, SWS_LANCZOS, 640, 360, {-1, 3, "Lanczos-2 against Lanczos-3"}},
    {51, SWS_LANCZOS, 1920, 1080, {-1, 3, "Lanczos-2 against Lanczos-3"}},
};

void SwscaleInto(SwsContext* sws, const uint8_t* source, uint8_t* out, int32_t dw) {
    const uint8_t* src[4] = {source, nullptr, nullptr, nullptr};
    const int srcStride[4] = {kW * 4, 0, 0, 0};
    uint8_t* dst[4] = {out, nullptr, nullptr, nullptr};
    const int dstStride[4] = {dw * 4, 0, 0, 0};
    sws_scale(sws, src, srcStride, 0, kH, dst, dstStride);
}

void BM_ResizeVsSwscale(benchmark::State& state) {
    SetUpEngine();
    const ResizePair& p = kResizePairs[state.range(1)];
    TreeNode* dest = MakeCg(p.dw, p.dh, 2);  // the same size: its buffer is reused, as a script would
    SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_BGRA, p.dw, p.dh, AV_PIX_FMT_BGRA, p.flags, nullptr, nullptr,
                                     nullptr);
    std::vector<uint8_t> out(static_cast<size_t>(p.dw) * p.dh * 4 + 64);
    auto engine = [&](TreeNode* source) {
        ResizeCg(source, dest, 0, 0, (kW - 1) * 100, (kH - 1) * 100, int64_t{p.dw} * 100, int64_t{p.dh} * 100, 1,
                 p.mode);
    };
    char title[96];
    std::snprintf(title, sizeof title, "resize mode %d / swscale %d to %dx%d", p.mode, p.flags, p.dw, p.dh);
    RunInterleaved(state, title,
                   {{"engine", [&] { engine(Source()); }},
                    {"swscale", [&] { SwscaleInto(sws, Rec(Source())->pixels, out.data(), p.dw); }}},
                   static_cast<int>(state.range(0)));
    engine(SmoothSource());
    SwscaleInto(sws, Rec(SmoothSource())->pixels, out.data(), p.dw);
    const int32_t e = p.agree.edge;
    if (!CompareOutputs(title, Rec(dest)->pixels, out.data(), p.dw, p.dh, p.agree, [&](int32_t x, int32_t y) {
            return x >= e && y >= e && x < p.dw - e && y < p.dh - e;
        })) {
        state.SkipWithError("the engine's output differs from swscale's beyond the tolerance");
    }
    state.SetLabel(title);
    sws_freeContext(sws);
    FreeCgNode(dest);
}
BENCHMARK(BM_ResizeVsSwscale)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (int64_t i = 0; i < static_cast<int64_t>(std::size(kResizePairs)); i++) b->Args({9, i});
    })
    ->ArgNames({"rounds", "pair"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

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

// pixman drawing source rotated by 30 degrees about the centre into out, with the nearest
// filter: destination to source as the engine maps it.
struct PixmanRotation {
    pixman_image_t* src = nullptr;
    pixman_image_t* dst = nullptr;
    explicit PixmanRotation(uint8_t* source, uint32_t* out) {
        src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, reinterpret_cast<uint32_t*>(source), kW * 4);
        dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, out, kW * 4);
        pixman_transform_t t;
        pixman_transform_init_identity(&t);
        pixman_transform_translate(&t, nullptr, pixman_int_to_fixed(-kW / 2), pixman_int_to_fixed(-kH / 2));
        pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(std::cos(M_PI / 6)),
                                pixman_double_to_fixed(std::sin(M_PI / 6)));
        pixman_transform_translate(&t, nullptr, pixman_int_to_fixed(kW / 2), pixman_int_to_fixed(kH / 2));
        pixman_image_set_transform(src, &t);
        pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    }
    ~PixmanRotation() {
        pixman_image_unref(src);
        pixman_image_unref(dst);
    }
    void Run() { pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH); }
};

// The source position of destination (x, y) under the rotation, in source pixels.
void RotatedSource(double x, double y, double* sx, double* sy) {
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    *sx = kW / 2 + c * (x - kW / 2) - s * (y - kH / 2);
    *sy = kH / 2 + s * (x - kW / 2) + c * (y - kH / 2);
}

void BM_Rotate30VsPixman(benchmark::State& state) {
    SetUpEngine();
    const int32_t kernel = static_cast<int32_t>(state.range(1));
    TreeNode* dest = MakeCg(kW, kH, 3);
    std::vector<uint32_t> out(static_cast<size_t>(kW) * kH);
    PixmanRotation noise(Rec(Source())->pixels, out.data());
    char title[64];
    std::snprintf(title, sizeof title, "rotate 30 kernel %d / pixman nearest", kernel);
    RunInterleaved(state, title,
                   {{"engine", [&] { RotateCg(Source(), dest, 30, 1, kernel); }}, {"pixman", [&] { noise.Run(); }}},
                   static_cast<int>(state.range(0)));
    // Kernel 11 writes every pixel (0 where no source lies under it), as pixman's SRC does; 12
    // draws over what the destination held, so only 11 is compared. The engine samples at the
    // destination pixel's corner and pixman at its centre: the rotated half-pixel offset puts the
    // two samples at most 1 source pixel apart along each axis, so on the smooth picture (slope
    // at most 0.36) a channel differs by less than 2 * 0.36 + 1, so by at most 1 level. Pixels whose
    // source position lies within 2 pixels of the source's border may differ entirely.
    if (kernel == 11) {
        PixmanRotation smooth(Rec(SmoothSource())->pixels, out.data());
        RotateCg(SmoothSource(), dest, 30, 1, kernel);
        smooth.Run();
        const Agreement agree{1, 2, "nearest samples at most 1 source pixel apart"};
        if (!CompareOutputs(title, Rec(dest)->pixels, reinterpret_cast<const uint8_t*>(out.data()), kW, kH, agree,
                            [](int32_t x, int32_t y) {
                                double sx, sy;
                                RotatedSource(x + 0.5, y + 0.5, &sx, &sy);
                                return sx >= 2 && sy >= 2 && sx < kW - 2 && sy < kH - 2;
                            })) {
            state.SkipWithError("the engine's rotation differs from pixman's beyond the tolerance");
        }
    }
    state.SetLabel(title);
    FreeCgNode(dest);
}
BENCHMARK(BM_Rotate30VsPixman)->Args({15, 11})->Args({15, 12})->ArgNames({"rounds", "kernel"})->Iterations(1)->Unit(benchmark::kMillisecond);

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
