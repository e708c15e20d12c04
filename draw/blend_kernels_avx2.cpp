// The blend kernels of draw/blend_kernels_simd.h compiled for AVX2, chosen at run time where the
// processor has it. They differ from the SSE2 kernels in the modes the SSE2 kernels look up in
// their result tables one byte at a time: here soft light is computed by formula (byte shuffles
// for its small weight table) and the division modes (divide, color dodge, color burn, vivid
// light) by single-precision division, eight lanes at a time. Everything else is the same text;
// the bytes are the same, as the tests check over every pair.
#include <utility>

#include "core/span_kernels.h"
#include "draw/blend_kernel_rules.h"
#include "draw/blend_kernels.h"
#include "draw/blend_modes.h"

#if defined(__x86_64__)

#include <immintrin.h>

// Only the code below is compiled for AVX2; the headers above keep the default target, so no
// inline function they define can come out of this file with AVX2 instructions in it.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

// The soft-light weights for s >= 128 and d <= 32 (SoftLightLowWeight), split into their low and
// high bytes, for d = 0..15, 16..31 and 32; filled with the kernels.
alignas(16) uint8_t softLowWeightBytes[2][3][16];

// The 16-bit lanes holding d's soft-light low weight (for d <= 32; other lanes are left with any
// value), looked up by byte shuffles in three rows of 16 and widened to the lower and upper 8.
inline void SoftLightLowWeights(__m128i d, __m128i* lo, __m128i* hi) {
    const __m128i upTo15 = _mm_cmpeq_epi8(_mm_subs_epu8(d, _mm_set1_epi8(15)), _mm_setzero_si128());
    const __m128i upTo31 = _mm_cmpeq_epi8(_mm_subs_epu8(d, _mm_set1_epi8(31)), _mm_setzero_si128());
    __m128i plane[2];
    for (int b = 0; b < 2; b++) {
        const __m128i* rows = reinterpret_cast<const __m128i*>(softLowWeightBytes[b]);
        const __m128i first = _mm_shuffle_epi8(_mm_load_si128(rows), d);
        const __m128i second = _mm_shuffle_epi8(_mm_load_si128(rows + 1), d);
        const __m128i last = _mm_load_si128(rows + 2);  // entry 32 in every byte
        plane[b] = _mm_blendv_epi8(_mm_blendv_epi8(last, second, upTo31), first, upTo15);
    }
    *lo = _mm_unpacklo_epi8(plane[0], plane[1]);
    *hi = _mm_unpackhi_epi8(plane[0], plane[1]);
}

// Soft light by formula, 8 bytes in 16-bit lanes, t = s - 128; the bytes of the soft-light
// table (the tests compare every pair):
//  s < 128: X = 16384 - ceil(sqrt(256 - d)) lies in 16368..16383, so t*X/32768 exceeds t/2 by
//    more than 0 and at most 1/16, and its floor is t >> 1;
//  s >= 128, d > 32: t*X/65536 lies below t/4 by at most 1/32 (and equals it at t = 0), so its
//    floor is (t - 1) >> 2 for t > 0 and 0 for t = 0;
//  s >= 128, d <= 32: floor(t*w/32768) with w the low weight (at most 8721) is the high half of
//    the product 2t*w.
// The result d + that floor is clamped to 0..255 by the final pack.
inline __m128i SoftLightHalf(__m128i s16, __m128i d16, __m128i w16) {
    const __m128i t = _mm_sub_epi16(s16, _mm_set1_epi16(128));
    const __m128i below = _mm_srai_epi16(t, 1);
    const __m128i above = _mm_srli_epi16(_mm_subs_epu16(t, _mm_set1_epi16(1)), 2);
    const __m128i low = _mm_mulhi_epu16(_mm_slli_epi16(t, 1), w16);
    const __m128i smallD = _mm_cmpgt_epi16(_mm_set1_epi16(33), d16);
    const __m128i smallS = _mm_cmpgt_epi16(_mm_set1_epi16(128), s16);
    const __m128i step = _mm_blendv_epi8(_mm_blendv_epi8(above, low, smallD), below, smallS);
    return _mm_add_epi16(d16, step);
}

inline __m128i SoftLightResults(__m128i s, __m128i d) {
    __m128i wl, wh;
    SoftLightLowWeights(d, &wl, &wh);
    const __m128i zero = _mm_setzero_si128();
    return _mm_packus_epi16(SoftLightHalf(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), wl),
                            SoftLightHalf(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), wh));
}

// trunc(num/den) for eight 16-bit lanes with num <= 65280 and 1 <= den <= 256, in single
// precision: both are exact there, a quotient that is not whole lies at least 1/den >= 1/256 from
// the next whole number, and the division's rounding error below 65536 is at most 1/512.
inline __m128i Quotient8(__m128i num, __m128i den) {
    const __m256 n = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(num));
    const __m256 q = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(den));
    const __m256i t = _mm256_cvttps_epi32(_mm256_div_ps(n, q));
    return _mm_packus_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
}

// The division modes, 8 bytes in 16-bit lanes (a divisor of 0 becomes 1, which gives the
// table's result in each case):
//  divide: min(255, trunc(255*s/d)); d = 0 gives 0 for s = 0 and 255 otherwise;
//  color dodge: min(255, trunc(256*d/(256 - s)));
//  color burn: 255 - min(255, trunc(256*(255 - d)/(s + 1)));
//  vivid light: s < 128: min(255, trunc(255*max(0, d + 2s - 255)/(2s))) (0 at s = 0);
//    128 <= s < 255: min(255, trunc(255*d/(510 - 2s))); s = 255: 255.
template <int M>
inline __m128i QuotientHalf(__m128i s16, __m128i d16) {
    const __m128i k255 = _mm_set1_epi16(255), one = _mm_set1_epi16(1);
    __m128i num, den;
    if constexpr (M == BLEND_DIVIDE) {
        num = _mm_mullo_epi16(s16, k255);
        den = _mm_max_epi16(d16, one);
    } else if constexpr (M == BLEND_COLOR_DODGE) {
        num = _mm_slli_epi16(d16, 8);
        den = _mm_sub_epi16(_mm_set1_epi16(256), s16);
    } else if constexpr (M == BLEND_COLOR_BURN) {
        num = _mm_slli_epi16(_mm_sub_epi16(k255, d16), 8);
        den = _mm_add_epi16(s16, one);
    } else {  // BLEND_VIVID_LIGHT
        const __m128i lowS = _mm_cmpgt_epi16(_mm_set1_epi16(128), s16);
        const __m128i s2 = _mm_add_epi16(s16, s16);
        const __m128i rise = _mm_max_epi16(_mm_sub_epi16(_mm_add_epi16(d16, s2), k255), _mm_setzero_si128());
        num = _mm_mullo_epi16(_mm_blendv_epi8(d16, rise, lowS), k255);
        den = _mm_max_epi16(_mm_blendv_epi8(_mm_sub_epi16(_mm_set1_epi16(510), s2), s2, lowS), one);
    }
    const __m128i q = _mm_min_epu16(Quotient8(num, den), k255);
    if constexpr (M == BLEND_COLOR_BURN) {
        return _mm_sub_epi16(k255, q);
    } else if constexpr (M == BLEND_VIVID_LIGHT) {
        return _mm_or_si128(q, _mm_and_si128(_mm_cmpeq_epi16(s16, k255), k255));
    } else {
        return q;
    }
}

template <int M, bool ColourOnly>
inline __m128i TableModeResults(__m128i s, __m128i d, const uint8_t* sp, const uint8_t* dp);

#include "draw/blend_kernels_simd.h"

// Vivid light's formula is the longest: where the alpha bytes are thrown away (three look-ups
// in four), looking it up is the faster.
template <int M, bool ColourOnly>
inline __m128i TableModeResults(__m128i s, __m128i d, const uint8_t* sp, const uint8_t* dp) {
    if constexpr (M == BLEND_SOFT_LIGHT) {
        return SoftLightResults(s, d);
    } else if constexpr (M == BLEND_VIVID_LIGHT && ColourOnly) {
        return GatherColourResults(BlendResultTables[BlendResultTableIndex[M]], s, d, sp, dp);
    } else {
        const __m128i zero = _mm_setzero_si128();
        return _mm_packus_epi16(QuotientHalf<M>(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero)),
                                QuotientHalf<M>(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero)));
    }
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

int FillAvx2BlendKernels(BlendKernelTablesRecord* out) {
    if (!CpuHasAvx2()) return 0;
    for (int d = 0; d < 48; d++) {
        const int32_t w = SoftLightLowWeight(d < 32 ? d : 32);
        softLowWeightBytes[0][d / 16][d % 16] = static_cast<uint8_t>(w & 255);
        softLowWeightBytes[1][d / 16][d % 16] = static_cast<uint8_t>(w >> 8);
    }
    FillSimdModes(out);
    return 1;
}

#else

int FillAvx2BlendKernels(BlendKernelTablesRecord*) { return 0; }

#endif
