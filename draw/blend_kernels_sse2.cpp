// The SSE2 kernels: the same bytes as the references of blend_kernel_rules.h, four pixels per
// step. R(s, d) is computed in vector code for the modes with a short exact formula and
// gathered from the result tables for the others; the weighting is exact 16-bit (or, for mask
// with alpha, 32-bit) integer arithmetic. The pixels after the last whole group of four go
// through the scalar rules.
#include <utility>

#include "draw/blend_kernel_rules.h"
#include "draw/blend_kernels.h"

#if defined(__SSE2__)

#include <emmintrin.h>

namespace {

using namespace blend_rules;

// trunc(x/255) for 16-bit lanes holding 0..65025: (x + 1 + (x >> 8)) >> 8 is exact there.
inline __m128i Div255(__m128i x) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}

// trunc(s*d/255) per byte, for the lower or upper 8 bytes widened to 16 bits.
inline __m128i Product255Half(__m128i s16, __m128i d16) { return Div255(_mm_mullo_epi16(s16, d16)); }

template <int M>
inline __m128i ResultFromHalves(__m128i s, __m128i d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i sl = _mm_unpacklo_epi8(s, zero), sh = _mm_unpackhi_epi8(s, zero);
    const __m128i dl = _mm_unpacklo_epi8(d, zero), dh = _mm_unpackhi_epi8(d, zero);
    __m128i rl, rh;
    if constexpr (M == BLEND_MULTIPLY) {
        rl = Product255Half(sl, dl);
        rh = Product255Half(sh, dh);
    } else if constexpr (M == BLEND_SCREEN) {
        rl = _mm_sub_epi16(_mm_add_epi16(sl, dl), Product255Half(sl, dl));
        rh = _mm_sub_epi16(_mm_add_epi16(sh, dh), Product255Half(sh, dh));
    } else if constexpr (M == BLEND_EXCLUSION) {
        rl = _mm_sub_epi16(_mm_add_epi16(sl, dl), _mm_slli_epi16(Product255Half(sl, dl), 1));
        rh = _mm_sub_epi16(_mm_add_epi16(sh, dh), _mm_slli_epi16(Product255Half(sh, dh), 1));
    } else if constexpr (M == BLEND_LINEAR_LIGHT) {
        // d + 2s - 256; packus clamps to 0..255.
        const __m128i k = _mm_set1_epi16(256);
        rl = _mm_sub_epi16(_mm_add_epi16(dl, _mm_slli_epi16(sl, 1)), k);
        rh = _mm_sub_epi16(_mm_add_epi16(dh, _mm_slli_epi16(sh, 1)), k);
    } else {  // BLEND_PIN_LIGHT: s < 128: min(d, 2s); else max(d, 2s - 255)
        const __m128i k255 = _mm_set1_epi16(255);
        const __m128i s2l = _mm_slli_epi16(sl, 1), s2h = _mm_slli_epi16(sh, 1);
        const __m128i lowl = _mm_cmpgt_epi16(_mm_set1_epi16(128), sl);
        const __m128i lowh = _mm_cmpgt_epi16(_mm_set1_epi16(128), sh);
        const __m128i al = _mm_min_epi16(dl, s2l), ah = _mm_min_epi16(dh, s2h);
        const __m128i bl = _mm_max_epi16(dl, _mm_sub_epi16(s2l, k255));
        const __m128i bh = _mm_max_epi16(dh, _mm_sub_epi16(s2h, k255));
        rl = _mm_or_si128(_mm_and_si128(lowl, al), _mm_andnot_si128(lowl, bl));
        rh = _mm_or_si128(_mm_and_si128(lowh, ah), _mm_andnot_si128(lowh, bh));
    }
    return _mm_packus_epi16(rl, rh);
}

// table[s * 256 + d] for 16 bytes, two looked-up bytes to a 16-bit lane, built in the register
// (a store of the bytes and a reload of the vector would stall on the store forwarding).
inline __m128i GatherResults(const uint8_t* table, const uint8_t* sp, const uint8_t* dp) {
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
inline __m128i GatherColourResults(const uint8_t* table, const uint8_t* sp, const uint8_t* dp) {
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

// R(s, d) for 16 bytes; sp and dp are the same bytes in memory, for the table gathers. With
// ColourOnly the alpha bytes of a looked-up result are 0 (the caller discards them).
template <int M, bool ColourOnly = false>
inline __m128i ResultVec(__m128i s, __m128i d, const uint8_t* sp, const uint8_t* dp) {
    if constexpr (M == BLEND_NORMAL) {
        return s;
    } else if constexpr (M == BLEND_ADD) {
        return _mm_adds_epu8(d, s);
    } else if constexpr (M == BLEND_SUBTRACT) {
        return _mm_subs_epu8(s, d);
    } else if constexpr (M == BLEND_LIGHTEN) {
        return _mm_max_epu8(s, d);
    } else if constexpr (M == BLEND_DARKEN) {
        return _mm_min_epu8(s, d);
    } else if constexpr (M == BLEND_DIFFERENCE) {
        return _mm_or_si128(_mm_subs_epu8(s, d), _mm_subs_epu8(d, s));
    } else if constexpr (M == BLEND_LINEAR_BURN) {
        return _mm_subs_epu8(s, _mm_xor_si128(d, _mm_set1_epi8(-1)));  // s - (255 - d), floor 0
    } else if constexpr (M == BLEND_MULTIPLY || M == BLEND_SCREEN || M == BLEND_EXCLUSION ||
                         M == BLEND_LINEAR_LIGHT || M == BLEND_PIN_LIGHT) {
        return ResultFromHalves<M>(s, d);
    } else {
        const uint8_t* table = BlendResultTables[BlendResultTableIndex[M]];
        return ColourOnly ? GatherColourResults(table, sp, dp) : GatherResults(table, sp, dp);
    }
}

// (d*(256 - w) + r*w) >> 8 per 16-bit lane: equal to d + floor((r - d)*w/256) for w in 0..256,
// and every partial sum stays within 0..65280.
inline __m128i TowardHalf(__m128i d16, __m128i r16, __m128i w16) {
    const __m128i keep = _mm_mullo_epi16(d16, _mm_sub_epi16(_mm_set1_epi16(256), w16));
    return _mm_srli_epi16(_mm_add_epi16(keep, _mm_mullo_epi16(r16, w16)), 8);
}

inline __m128i Toward16(__m128i d, __m128i r, __m128i wl, __m128i wh) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = TowardHalf(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(r, zero), wl);
    const __m128i hi = TowardHalf(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(r, zero), wh);
    return _mm_packus_epi16(lo, hi);
}

// Lane mask keeping B, G, R of two pixels and dropping A.
inline __m128i ColourLanes() { return _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1); }

// Each pixel's alpha widened to its four lanes, for the lower or upper two pixels of s.
inline __m128i AlphaLanesLo(__m128i s) {
    const __m128i s16 = _mm_unpacklo_epi8(s, _mm_setzero_si128());
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
}
inline __m128i AlphaLanesHi(__m128i s) {
    const __m128i s16 = _mm_unpackhi_epi8(s, _mm_setzero_si128());
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, 0xFF), 0xFF);
}

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

template <int M>
void PlainOpaqueSse2(uint8_t* dst, const uint8_t* src, int32_t a, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) Store(dst + i, ResultVec<M>(Load(src + i), Load(dst + i), src + i, dst + i));
    PlainOpaque<M>(dst + i, src + i, a, n - i);
}

template <int M>
void PlainOpacitySse2(uint8_t* dst, const uint8_t* src, int32_t a, size_t n) {
    const __m128i w = _mm_set1_epi16(static_cast<int16_t>(ClampOpacity(a)));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i d = Load(dst + i);
        Store(dst + i, Toward16(d, ResultVec<M>(Load(src + i), d, src + i, dst + i), w, w));
    }
    PlainOpacity<M>(dst + i, src + i, a, n - i);
}

// d + trunc((r - d)*a/256): the magnitude is floored and the sign put back.
inline __m128i TruncTowardHalf(__m128i d16, __m128i r16, __m128i a16) {
    const __m128i neg = _mm_cmpgt_epi16(d16, r16);
    const __m128i mag = _mm_sub_epi16(_mm_max_epi16(r16, d16), _mm_min_epi16(r16, d16));
    const __m128i t = _mm_srli_epi16(_mm_mullo_epi16(mag, a16), 8);
    return _mm_or_si128(_mm_and_si128(neg, _mm_sub_epi16(d16, t)), _mm_andnot_si128(neg, _mm_add_epi16(d16, t)));
}

void DifferenceOpacitySse2(uint8_t* dst, const uint8_t* src, int32_t a, size_t n) {
    const __m128i a16 = _mm_set1_epi16(static_cast<int16_t>(ClampOpacity(a)));
    const __m128i zero = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i d = Load(dst + i);
        const __m128i r = ResultVec<BLEND_DIFFERENCE>(Load(src + i), d, src + i, dst + i);
        const __m128i lo = TruncTowardHalf(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(r, zero), a16);
        const __m128i hi = TruncTowardHalf(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(r, zero), a16);
        Store(dst + i, _mm_packus_epi16(lo, hi));
    }
    DifferenceOpacity(dst + i, src + i, a, n - i);
}

template <int M>
void AlphaOpaqueSse2(uint8_t* dst, const uint8_t* src, int32_t a, size_t n) {
    const __m128i one = _mm_set1_epi16(1), colour = ColourLanes();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i s = Load(src + i), d = Load(dst + i);
        const __m128i wl = _mm_and_si128(_mm_add_epi16(AlphaLanesLo(s), one), colour);
        const __m128i wh = _mm_and_si128(_mm_add_epi16(AlphaLanesHi(s), one), colour);
        Store(dst + i, Toward16(d, ResultVec<M, true>(s, d, src + i, dst + i), wl, wh));
    }
    AlphaOpaque<M>(dst + i, src + i, a, n - i);
}

// (a*(A + 1)) >> 8 per lane; the product reaches 65536, so it is rebuilt from both halves.
inline __m128i ScaledWeight(__m128i alpha16, __m128i a16) {
    const __m128i x = _mm_add_epi16(alpha16, _mm_set1_epi16(1));
    const __m128i lo = _mm_mullo_epi16(x, a16), hi = _mm_mulhi_epu16(x, a16);
    return _mm_or_si128(_mm_srli_epi16(lo, 8), _mm_slli_epi16(hi, 8));
}

template <int M>
void AlphaOpacitySse2(uint8_t* dst, const uint8_t* src, int32_t a, size_t n) {
    const __m128i a16 = _mm_set1_epi16(static_cast<int16_t>(ClampOpacity(a)));
    const __m128i colour = ColourLanes();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i s = Load(src + i), d = Load(dst + i);
        const __m128i wl = _mm_and_si128(ScaledWeight(AlphaLanesLo(s), a16), colour);
        const __m128i wh = _mm_and_si128(ScaledWeight(AlphaLanesHi(s), a16), colour);
        Store(dst + i, Toward16(d, ResultVec<M, true>(s, d, src + i, dst + i), wl, wh));
    }
    AlphaOpacity<M>(dst + i, src + i, a, n - i);
}

// The mask weights of two pixels in their colour lanes (alpha lanes 0).
inline __m128i MaskLanes(const uint8_t* mask) {
    const int16_t w0 = static_cast<int16_t>(MaskWeight(mask[0]));
    const int16_t w1 = static_cast<int16_t>(MaskWeight(mask[4]));
    return _mm_set_epi16(0, w1, w1, w1, 0, w0, w0, w0);
}

template <int M>
void MaskSse2(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t t, int32_t k, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i d = Load(dst + i);
        const __m128i r = ResultVec<M, true>(Load(src + i), d, src + i, dst + i);
        Store(dst + i, Toward16(d, r, MaskLanes(mask + i), MaskLanes(mask + i + 8)));
    }
    Mask<M>(dst + i, src + i, mask + i, t, k, n - i);
}

// Full 32-bit products of 16-bit lanes p*b (p <= 65280, b <= 256): lanes 0-3 and 4-7.
inline void Product32(__m128i p, __m128i b, __m128i* lo, __m128i* hi) {
    const __m128i l = _mm_mullo_epi16(p, b), h = _mm_mulhi_epu16(p, b);
    *lo = _mm_unpacklo_epi16(l, h);
    *hi = _mm_unpackhi_epi16(l, h);
}

// floor((d*65536 + r*w*b - d*w*b) / 65536) for two pixels: d + floor((r - d)*w*b/65536) with
// every term non-negative or exactly cancelling in 32-bit lanes.
inline __m128i TowardWideHalf(__m128i d16, __m128i r16, __m128i w16, __m128i b16) {
    __m128i rl, rh, dl, dh;
    Product32(_mm_mullo_epi16(r16, w16), b16, &rl, &rh);
    Product32(_mm_mullo_epi16(d16, w16), b16, &dl, &dh);
    const __m128i zero = _mm_setzero_si128();
    const __m128i baseL = _mm_slli_epi32(_mm_unpacklo_epi16(d16, zero), 16);
    const __m128i baseH = _mm_slli_epi32(_mm_unpackhi_epi16(d16, zero), 16);
    const __m128i outL = _mm_srli_epi32(_mm_sub_epi32(_mm_add_epi32(baseL, rl), dl), 16);
    const __m128i outH = _mm_srli_epi32(_mm_sub_epi32(_mm_add_epi32(baseH, rh), dh), 16);
    return _mm_packs_epi32(outL, outH);
}

// d + floor((r - d)*W/65536) for W < 65536 in 16-bit lanes: a rise is the high half of its
// product; a fall is minus the high half, less one more when the low half is not zero.
inline __m128i TowardNarrowWeight(__m128i d16, __m128i r16, __m128i W) {
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    const __m128i rise = _mm_subs_epu16(r16, d16), fall = _mm_subs_epu16(d16, r16);
    const __m128i up = _mm_mulhi_epu16(rise, W);
    const __m128i down = _mm_mulhi_epu16(fall, W);
    const __m128i rest = _mm_andnot_si128(_mm_cmpeq_epi16(_mm_mullo_epi16(fall, W), zero), one);
    return _mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(d16, up), down), rest);
}

template <int M>
void MaskAlphaSse2(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t t, int32_t k, size_t n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i extra = _mm_set1_epi16(M == BLEND_NORMAL ? 0 : 1);
    size_t i = 0;
    if constexpr (M == BLEND_NORMAL) {
        // Normal mode weighs by w*A <= 256*255, which fits a 16-bit lane: no 32-bit products.
        for (; i + 16 <= n; i += 16) {
            const __m128i s = Load(src + i), d = Load(dst + i);
            const __m128i wl = _mm_mullo_epi16(MaskLanes(mask + i), AlphaLanesLo(s));
            const __m128i wh = _mm_mullo_epi16(MaskLanes(mask + i + 8), AlphaLanesHi(s));
            const __m128i lo = TowardNarrowWeight(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), wl);
            const __m128i hi = TowardNarrowWeight(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), wh);
            Store(dst + i, _mm_packus_epi16(lo, hi));
        }
    }
    for (; i + 16 <= n; i += 16) {
        const __m128i s = Load(src + i), d = Load(dst + i);
        const __m128i r = ResultVec<M, true>(s, d, src + i, dst + i);
        const __m128i bl = _mm_add_epi16(AlphaLanesLo(s), extra);
        const __m128i bh = _mm_add_epi16(AlphaLanesHi(s), extra);
        const __m128i lo = TowardWideHalf(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(r, zero), MaskLanes(mask + i), bl);
        const __m128i hi = TowardWideHalf(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(r, zero), MaskLanes(mask + i + 8), bh);
        Store(dst + i, _mm_packus_epi16(lo, hi));
    }
    MaskAlpha<M>(dst + i, src + i, mask + i, t, k, n - i);
}

template <int M>
void FillMode(BlendKernelTablesRecord* out) {
    out->plain[2 * M + 1] = PlainOpaqueSse2<M>;
    out->plain[2 * M] = M == BLEND_DIFFERENCE ? DifferenceOpacitySse2 : PlainOpacitySse2<M>;
    out->alpha[2 * M + 1] = AlphaOpaqueSse2<M>;
    out->alpha[2 * M] = AlphaOpacitySse2<M>;
    out->mask[2 * M + 1] = MaskSse2<M>;
    out->mask[2 * M] = MaskSse2<M>;
    out->maskAlpha[2 * M + 1] = MaskAlphaSse2<M>;
    out->maskAlpha[2 * M] = MaskAlphaSse2<M>;
}

template <int... M>
void FillModes(BlendKernelTablesRecord* out, std::integer_sequence<int, M...>) {
    (FillMode<M>(out), ...);
}

}  // namespace

void FillSse2BlendKernels(BlendKernelTablesRecord* out) {
    FillModes(out, std::make_integer_sequence<int, BLEND_MODE_COUNT>{});
    UseSpanKernelSlots(out);
}

#else

void FillSse2BlendKernels(BlendKernelTablesRecord* out) { FillScalarBlendKernels(out); }

#endif
