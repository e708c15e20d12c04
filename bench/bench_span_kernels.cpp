// Speed of the main pixel-span kernels, scalar reference against SIMD (levels 2/3), on one
// 1280-pixel row and on a 1280 x 720 picture row by row, with memcpy as the bandwidth floor.
// The "px" counter is the time per destination pixel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/span_kernels.h"

namespace {

constexpr size_t kWidth = 1280;
constexpr size_t kHeight = 720;

enum Kernel { COPY, OPACITY, ALPHA_BLEND, ADD, MULTIPLY, SCREEN, ALPHA_OVER, AVERAGE, MEMCPY };

struct Pictures {
    std::vector<uint8_t> dst, src;
    Pictures() : dst(kWidth * kHeight * 4), src(kWidth * kHeight * 4) {
        uint32_t x = 1;
        for (size_t i = 0; i < src.size(); i++) {
            x = x * 1664525u + 1013904223u;
            src[i] = static_cast<uint8_t>(x >> 24);
            dst[i] = static_cast<uint8_t>(x >> 16);
        }
    }
};

Pictures& Shared() {
    static Pictures pictures;
    return pictures;
}

// One row of the given kernel; returns the destination pixels written.
size_t RunRow(const PixelKernelTableRecord& t, Kernel k, uint8_t* d, const uint8_t* s) {
    size_t n = kWidth * 4;
    switch (k) {
        case COPY: t.CopySpan(d, s, n); break;
        case OPACITY: t.OpacityBlendSpan(d, s, 100, n); break;
        case ALPHA_BLEND: t.AlphaBlendSpan(d, s, n); break;
        case ADD: t.AddSpan(d, s, n); break;
        case MULTIPLY: t.MultiplySpan(d, s, n); break;
        case SCREEN: t.ScreenSpan(d, s, n); break;
        case ALPHA_OVER: t.AlphaOverSpan(d, s, n); break;
        case AVERAGE: t.AverageSpan(d, s, kWidth, kWidth / 2); return kWidth / 2;
        case MEMCPY: memcpy(d, s, n); break;
    }
    return kWidth;
}

// range(0): 0 scalar, 1 SIMD; range(1): 0 one row, 1 whole picture.
void BM_Span(benchmark::State& state, Kernel k) {
    PixelKernelTableRecord table = {};
    FillSpanKernelTable(&table, 3, state.range(0) ? SPAN_KERNELS_SIMD : SPAN_KERNELS_SCALAR);
    Pictures& p = Shared();
    // The 2:1 shrink reads two source rows per output row.
    size_t rows = state.range(1) ? (k == AVERAGE ? kHeight / 2 : kHeight) : 1;
    size_t src_step = (k == AVERAGE ? 2 : 1) * kWidth * 4;
    size_t pixels = 0;
    for (auto _ : state) {
        pixels = 0;
        for (size_t r = 0; r < rows; r++) {
            pixels += RunRow(table, k, p.dst.data() + r * kWidth * 4, p.src.data() + r * src_step);
        }
        benchmark::DoNotOptimize(p.dst.data());
        benchmark::ClobberMemory();
    }
    state.counters["px"] = benchmark::Counter(static_cast<double>(pixels),
                                              benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

void Args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"simd", "picture"});
    for (int picture : {0, 1}) {
        for (int simd : {0, 1}) {
            b->Args({simd, picture});
        }
    }
}

BENCHMARK_CAPTURE(BM_Span, Memcpy, MEMCPY)->Args({1, 0})->Args({1, 1})->ArgNames({"simd", "picture"});
BENCHMARK_CAPTURE(BM_Span, Copy, COPY)->Apply(Args);
BENCHMARK_CAPTURE(BM_Span, OpacityBlend, OPACITY)->Apply(Args);
BENCHMARK_CAPTURE(BM_Span, AlphaBlend, ALPHA_BLEND)->Apply(Args);
BENCHMARK_CAPTURE(BM_Span, Add, ADD)->Apply(Args);
BENCHMARK_CAPTURE(BM_Span, Multiply, MULTIPLY)->Apply(Args);
BENCHMARK_CAPTURE(BM_Span, Screen, SCREEN)->Apply(Args);
BENCHMARK_CAPTURE(BM_Span, AlphaOver, ALPHA_OVER)->Apply(Args);
BENCHMARK_CAPTURE(BM_Span, Average, AVERAGE)->Apply(Args);

}  // namespace
