// The blend kernels of draw/blend_kernels_simd.h compiled for AVX2, chosen at run time where the
// processor has it. They differ from the SSE2 kernels in how the table-driven modes look their
// results up (eight at a time with the AVX2 gather, instead of one byte at a time through the
// general registers) and in soft light, which is computed by formula with byte shuffles for its
// small weight table. Everything else is the same text; the bytes are the same.
#include <utility>

#include "core/span_kernels.h"
#include "draw/blend_kernel_rules.h"
#include "draw/blend_kernels.h"
#include "draw/blend_modes.h"

#if defined(__x86_64__)

#include <immintrin.h>

// Only the code below is compiled for AVX2; the headers above keep the default target, so no
// inline function they define can come out of this file with AVX2 instructions in it.
#pragma GCC push_options
#pragma GCC target("avx2")

namespace {

// The gather reads four bytes ending at the looked-up byte (index - 3 .. index), so the first
// three entries of a gathered table borrow the bytes before it: they lie inside the result
// tables for every table after the first, and the first (multiply) is computed, never looked up.
static_assert(BlendResultTableIndex[BLEND_MULTIPLY] == 0);

// table[s*256 + d] for 16 bytes: the index s*256 + d is d and s interleaved as 16-bit lanes,
// widened to 32 bits; each gathered word holds the result in its top byte.
inline __m128i GatherResults(const uint8_t* table, __m128i s, __m128i d, const uint8_t*, const uint8_t*) {
    const int* base = reinterpret_cast<const int*>(table - 3);
    const __m256i lo = _mm256_cvtepu16_epi32(_mm_unpacklo_epi8(d, s));
    const __m256i hi = _mm256_cvtepu16_epi32(_mm_unpackhi_epi8(d, s));
    const __m256i rl = _mm256_srli_epi32(_mm256_i32gather_epi32(base, lo, 1), 24);
    const __m256i rh = _mm256_srli_epi32(_mm256_i32gather_epi32(base, hi, 1), 24);
    // Bytes 0-3 and 8-11 in the low 128 bits, 4-7 and 12-15 in the high: put them in order.
    const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(rl, rh), _mm256_setzero_si256());
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 3, 6, 7)));
}

// Every byte is gathered anyway, so the colour form is the same.
inline __m128i GatherColourResults(const uint8_t* table, __m128i s, __m128i d, const uint8_t* sp, const uint8_t* dp) {
    return GatherResults(table, s, d, sp, dp);
}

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

inline __m128i SoftLightResults(__m128i s, __m128i d, const uint8_t*, const uint8_t*) {
    __m128i wl, wh;
    SoftLightLowWeights(d, &wl, &wh);
    const __m128i zero = _mm_setzero_si128();
    return _mm_packus_epi16(SoftLightHalf(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), wl),
                            SoftLightHalf(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), wh));
}

#include "draw/blend_kernels_simd.h"

}  // namespace

#pragma GCC pop_options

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
