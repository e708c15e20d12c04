// The blend kernels of draw/blend_kernels_simd.h compiled for AVX2, chosen at run time where the
// processor has it. They differ from the SSE2 kernels in how the table-driven modes look their
// results up: eight at a time with the AVX2 gather, instead of one byte at a time through the
// general registers. Everything else is the same text; the formulas and the bytes are the same.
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

#include "draw/blend_kernels_simd.h"

}  // namespace

#pragma GCC pop_options

int FillAvx2BlendKernels(BlendKernelTablesRecord* out) {
    if (!CpuHasAvx2()) return 0;
    FillSimdModes(out);
    return 1;
}

#else

int FillAvx2BlendKernels(BlendKernelTablesRecord*) { return 0; }

#endif
