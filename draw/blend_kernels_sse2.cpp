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

// table[s * 256 + d] for 16 bytes, two looked-up bytes to a 16-bit lane, built in the register
// (a store of the bytes and a reload of the vector would stall on the store forwarding).
inline __m128i GatherResults(const uint8_t* table, __m128i, __m128i, const uint8_t* sp, const uint8_t* dp) {
    auto pair = [&](int i) {
        return static_cast<int>(table[sp[i] * 256 + dp[i]] | (table[sp[i + 1] * 256 + dp[i + 1]] << 8));
    };
    __m128i r = _mm_cvtsi32_si128(pair(0));
    r = _mm_insert_epi16(r, pair(2), 1);
    r = _mm_insert_epi16(r, pair(4), 2);
    r = _mm_insert_epi16(r, pair(6), 3);
    r = _mm_insert_epi16(r, pair(8), 4);
    r = _mm_insert_epi16(r, pair(10), 5);
    r = _mm_insert_epi16(r, pair(12), 6);
    return _mm_insert_epi16(r, pair(14), 7);
}

// GatherResults for the colour bytes only: the alpha bytes come out 0, for kernels that weigh
// the alpha lanes by 0 and so throw those results away.
inline __m128i GatherColourResults(const uint8_t* table, __m128i, __m128i, const uint8_t* sp, const uint8_t* dp) {
    auto pair = [&](int i) {
        return static_cast<int>(table[sp[i] * 256 + dp[i]] | (table[sp[i + 1] * 256 + dp[i + 1]] << 8));
    };
    auto single = [&](int i) { return static_cast<int>(table[sp[i] * 256 + dp[i]]); };
    __m128i r = _mm_cvtsi32_si128(pair(0));
    r = _mm_insert_epi16(r, single(2), 1);
    r = _mm_insert_epi16(r, pair(4), 2);
    r = _mm_insert_epi16(r, single(6), 3);
    r = _mm_insert_epi16(r, pair(8), 4);
    r = _mm_insert_epi16(r, single(10), 5);
    r = _mm_insert_epi16(r, pair(12), 6);
    return _mm_insert_epi16(r, single(14), 7);
}

template <int M, bool ColourOnly>
inline __m128i TableModeResults(__m128i s, __m128i d, const uint8_t* sp, const uint8_t* dp) {
    const uint8_t* table = BlendResultTables[BlendResultTableIndex[M]];
    return ColourOnly ? GatherColourResults(table, s, d, sp, dp) : GatherResults(table, s, d, sp, dp);
}

#include "draw/blend_kernels_simd.h"

}  // namespace

void FillSse2BlendKernels(BlendKernelTablesRecord* out) {
    if (FillAvx2BlendKernels(out)) return;
    FillSimdModes(out);
}

#else

void FillSse2BlendKernels(BlendKernelTablesRecord* out) { FillScalarBlendKernels(out); }

#endif
