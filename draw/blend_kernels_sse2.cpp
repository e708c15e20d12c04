// The SSE2 kernels (draw/blend_kernels_simd.h), whose table results (soft light's too) are
// looked up byte by byte into general registers and built in the vector two bytes to a lane. Where the processor has
// AVX2, the AVX2 kernels of blend_kernels_avx2.cpp are taken instead.
#include <utility>

#include "core/span_kernels.h"
#include "draw/blend_kernel_rules.h"
#include "draw/blend_kernels.h"
#include "draw/blend_modes.h"

#if defined(__SSE2__)

#include <emmintrin.h>

namespace {

template <int M, bool ColourOnly>
inline __m128i TableModeResults(__m128i s, __m128i d, const uint8_t* sp, const uint8_t* dp);

#include "draw/blend_kernels_simd.h"

template <int M, bool ColourOnly>
inline __m128i TableModeResults(__m128i s, __m128i d, const uint8_t* sp, const uint8_t* dp) {
    const uint8_t* table = BlendResultTables[BlendResultTableIndex[M]];
    return ColourOnly ? GatherColourResults(table, s, d, sp, dp) : GatherResults(table, s, d, sp, dp);
}

}  // namespace

void FillSse2BlendKernels(BlendKernelTablesRecord* out) {
    if (FillAvx2BlendKernels(out)) return;
    FillSimdModes(out);
}

#else

void FillSse2BlendKernels(BlendKernelTablesRecord* out) { FillScalarBlendKernels(out); }

#endif
