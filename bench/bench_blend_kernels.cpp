// The blend kernels per mode on the same 1920 x 1080 pictures, interleaved in one run: the SSE2
// form beside the portable scalar one ("x_scalar" is SSE2 time / scalar time) and beside the
// AVX2 form the engine installs where the processor has it ("x_avx2" is SSE2 time / AVX2 time),
// for a child without alpha and one with alpha, at opacity 256 and at 200. The "px_ns" counter
// is the installed form's time per pixel.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/bench_ratios.h"
#include "core/span_kernels.h"
#include "draw/blend_kernels.h"
#include "draw/blend_modes.h"

namespace {

enum : int32_t { W = 1920, H = 1080 };
constexpr size_t BYTES = size_t{W} * H * 4;

const char* const kModeNames[BLEND_MODE_COUNT] = {
    "normal",     "add",        "subtract",   "multiply",    "divide",       "screen",     "lighten",
    "darken",     "difference", "exclusion",  "overlay",     "color dodge",  "color burn", "linear burn",
    "hard light", "soft light", "vivid light", "linear light", "pin light",
};

struct Pictures {
    std::vector<uint8_t> dst, src;
};

Pictures& Shared() {
    static Pictures p;
    if (p.dst.empty()) {
        std::mt19937 random(5);
        p.dst.resize(BYTES);
        p.src.resize(BYTES);
        for (size_t i = 0; i < BYTES; i++) {
            p.dst[i] = static_cast<uint8_t>(random());
            p.src[i] = static_cast<uint8_t>(random());
        }
    }
    return p;
}

void Rows(BlendKernel kernel, int32_t opacity, uint8_t* dst, const uint8_t* src) {
    for (int32_t y = 0; y < H; y++) {
        const size_t at = size_t{static_cast<uint32_t>(y)} * W * 4;
        kernel(dst + at, src + at, opacity, size_t{W} * 4);
    }
}

// range(0): mode; range(1): 1 for a child with alpha; range(2): opacity.
void BM_BlendKernelSse2VsScalar(benchmark::State& state) {
    FillSpanKernelTable(&PixelKernelTable, 2, SPAN_KERNELS_SIMD);
    InstallBlendKernels();
    static BlendKernelTablesRecord scalar, sse2, installed;
    FillScalarBlendKernels(&scalar);
    FillSse2BlendKernels(&installed);
    AllowAvx2Kernels = 0;
    FillSse2BlendKernels(&sse2);
    AllowAvx2Kernels = 1;
    const int mode = static_cast<int>(state.range(0));
    const bool alpha = state.range(1) == 1;
    const int32_t opacity = static_cast<int32_t>(state.range(2));
    const int slot = 2 * mode + (opacity == 256 ? 1 : 0);
    BlendKernel fast = alpha ? sse2.alpha[slot] : sse2.plain[slot];
    BlendKernel ref = alpha ? scalar.alpha[slot] : scalar.plain[slot];
    BlendKernel best = alpha ? installed.alpha[slot] : installed.plain[slot];
    Pictures& p = Shared();
    std::vector<uint8_t> dst = p.dst;
    char title[96];
    std::snprintf(title, sizeof title, "%s%s, opacity %d", kModeNames[mode], alpha ? " alpha" : "",
                  static_cast<int>(opacity));
    RunInterleaved(state, title,
                   {{"sse2", [&] { Rows(fast, opacity, dst.data(), p.src.data()); }},
                    {"scalar", [&] { Rows(ref, opacity, dst.data(), p.src.data()); }},
                    {"avx2", [&] { Rows(best, opacity, dst.data(), p.src.data()); }}},
                   11);
    state.counters["px_ns"] = state.counters["avx2_ms"] * 1e6 / (1920.0 * 1080.0);
    state.SetLabel(title);
}

void Modes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"mode", "alpha", "opacity"});
    for (int mode = 0; mode < BLEND_MODE_COUNT; mode++) {
        for (int alpha : {0, 1}) {
            for (int opacity : {256, 200}) b->Args({mode, alpha, opacity});
        }
    }
}
BENCHMARK(BM_BlendKernelSse2VsScalar)->Apply(Modes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
