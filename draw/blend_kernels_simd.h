// The SIMD blend kernels, four pixels per 16-byte step: the same bytes as the references of
// blend_kernel_rules.h. R(s, d) is computed in vector code for the modes with a short exact
// formula and looked up in the result tables for the others; the weighting is exact 16-bit (or,
// for mask with alpha, 32-bit) integer arithmetic. The pixels after the last whole step go
// through the scalar rules.
//
// Included (inside an anonymous namespace) by blend_kernels_sse2.cpp and blend_kernels_avx2.cpp,
// each of which first defines how 16 results are looked up in a table:
//   TableModeResults<M, ColourOnly>(s, d, sp, dp) -> R(s, d) of mode M for 16 bytes, for the
//   modes computed here by no formula (divide, color dodge, color burn, soft light, vivid light):
//   looked up with GatherResults / GatherColourResults below or computed; with ColourOnly the
//   alpha bytes may be left 0. s, d are the bytes in registers, sp, dp the same bytes in memory.
// The including file has the intrinsics, <utility> and the blend headers included already, so
// the AVX2 file can compile this text for AVX2 without compiling any shared header that way.
#pragma once

using namespace blend_rules;

// trunc(x/255) for 16-bit lanes holding 0..65025: (x + 1 + (x >> 8)) >> 8 is exact there.
inline __m128i Div255(__m128i x) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}
// Div255 with saturating sums: the same up to 65025, and y for x = 256*y (y = 0..255).
inline __m128i Div255Sat(__m128i x) {
    return _mm_srli_epi16(_mm_adds_epu16(_mm_adds_epu16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}

// trunc(s*d/255) per byte, for the lower or upper 8 bytes widened to 16 bits.
inline __m128i Product255Half(__m128i s16, __m128i d16) { return Div255(_mm_mullo_epi16(s16, d16)); }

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

// Overlay with the selecting byte x and the other byte y (overlay: x = d, y = s; hard light is
// overlay with the two swapped), 16-bit lanes: x < 128: trunc(2*x*y/255); x = 128: y;
// x > 128: 2*x - 257 + trunc(2*y*(256 - x)/255). The product is y*2*min(x, 256 - x): at most
// 255*254 where x is not 128, inside the range where Div255 is exact, and 256*y at x = 128,
// which Div255Sat turns into y.
inline __m128i OverlayHalf(__m128i x, __m128i y) {
    const __m128i twice = _mm_slli_epi16(_mm_min_epi16(x, _mm_sub_epi16(_mm_set1_epi16(256), x)), 1);
    const __m128i high = _mm_cmpgt_epi16(x, _mm_set1_epi16(128));
    const __m128i lift = _mm_and_si128(high, _mm_sub_epi16(_mm_add_epi16(x, x), _mm_set1_epi16(257)));
    return _mm_add_epi16(Div255Sat(_mm_mullo_epi16(y, twice)), lift);
}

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
    } else if constexpr (M == BLEND_OVERLAY) {
        rl = OverlayHalf(dl, sl);
        rh = OverlayHalf(dh, sh);
    } else if constexpr (M == BLEND_HARD_LIGHT) {
        rl = OverlayHalf(sl, dl);
        rh = OverlayHalf(sh, dh);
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

// R(s, d) for 16 bytes; sp and dp are the same bytes in memory, for the table gathers. With
// ColourOnly the alpha bytes of a looked-up result may be left 0 (the caller discards them).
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
                         M == BLEND_LINEAR_LIGHT || M == BLEND_PIN_LIGHT || M == BLEND_OVERLAY ||
                         M == BLEND_HARD_LIGHT) {
        return ResultFromHalves<M>(s, d);
    } else {
        return TableModeResults<M, ColourOnly>(s, d, sp, dp);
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

// MaskWeight of the four pixels of a 16-byte step, in 16-bit lanes 0-3 (and again in 4-7):
// the table's weights are narrowed with saturation, which keeps their order, then a weight of 1
// or less becomes 0 and one above 256 becomes 256.
inline __m128i MaskWeights4(const uint8_t* mask) {
    const __m128i w32 = _mm_set_epi32(MaskWeightTable[mask[12]], MaskWeightTable[mask[8]],
                                      MaskWeightTable[mask[4]], MaskWeightTable[mask[0]]);
    const __m128i w16 = _mm_min_epi16(_mm_packs_epi32(w32, w32), _mm_set1_epi16(256));
    return _mm_and_si128(w16, _mm_cmpgt_epi16(w16, _mm_set1_epi16(1)));
}

// Lanes 0-3 of a 16-bit vector spread over the four lanes of their pixel: pixels 0 and 1 in lo,
// 2 and 3 in hi.
inline void PixelLanes(__m128i v, __m128i* lo, __m128i* hi) {
    const __m128i pairs = _mm_unpacklo_epi16(v, v);
    *lo = _mm_unpacklo_epi32(pairs, pairs);
    *hi = _mm_unpackhi_epi32(pairs, pairs);
}

// The mask weights of the four pixels in their colour lanes (alpha lanes 0).
inline void MaskLanes(const uint8_t* mask, __m128i* lo, __m128i* hi) {
    PixelLanes(MaskWeights4(mask), lo, hi);
    *lo = _mm_and_si128(*lo, ColourLanes());
    *hi = _mm_and_si128(*hi, ColourLanes());
}

template <int M>
void MaskSse2(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t t, int32_t k, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i d = Load(dst + i);
        const __m128i r = ResultVec<M, true>(Load(src + i), d, src + i, dst + i);
        __m128i wl, wh;
        MaskLanes(mask + i, &wl, &wh);
        Store(dst + i, Toward16(d, r, wl, wh));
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

// d + floor((r - d)*W/65536) for W < 65536 in 16-bit lanes. The signed high product takes W as
// W - 65536 when W >= 32768; the difference r - d times 65536 that this leaves out is whole, so
// it is added back exactly where the lane's top bit is set.
inline __m128i TowardNarrowWeight(__m128i d16, __m128i r16, __m128i W) {
    const __m128i diff = _mm_sub_epi16(r16, d16);
    const __m128i high = _mm_and_si128(diff, _mm_srai_epi16(W, 15));
    return _mm_add_epi16(_mm_add_epi16(d16, _mm_mulhi_epi16(diff, W)), high);
}

template <int M>
void MaskAlphaSse2(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t t, int32_t k, size_t n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i extra = _mm_set1_epi16(M == BLEND_NORMAL ? 0 : 1);
    size_t i = 0;
    if constexpr (M == BLEND_NORMAL) {
        // Normal mode weighs by w*A <= 256*255, which fits a 16-bit lane: no 32-bit products.
        // w*A for the four pixels (A from each pixel's top byte), spread over their colour lanes.
        for (; i + 16 <= n; i += 16) {
            const __m128i s = Load(src + i), d = Load(dst + i);
            const __m128i alpha = _mm_srli_epi32(s, 24);
            __m128i wl, wh;
            PixelLanes(_mm_mullo_epi16(MaskWeights4(mask + i), _mm_packs_epi32(alpha, alpha)), &wl, &wh);
            wl = _mm_and_si128(wl, ColourLanes());
            wh = _mm_and_si128(wh, ColourLanes());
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
        __m128i wl, wh;
        MaskLanes(mask + i, &wl, &wh);
        const __m128i lo = TowardWideHalf(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(r, zero), wl, bl);
        const __m128i hi = TowardWideHalf(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(r, zero), wh, bh);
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

// Every kernel of this file's form; the slots handed to the span kernels are set after.
void FillSimdModes(BlendKernelTablesRecord* out) {
    FillModes(out, std::make_integer_sequence<int, BLEND_MODE_COUNT>{});
    UseSpanKernelSlots(out);
}
