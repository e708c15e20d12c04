// SSE2 forms of the pixel-span kernels, level 1 and levels 2/3. Every routine gives the bytes of
// its scalar reference in span_kernels_scalar.cpp: the rows are split the same way (whole 8-byte
// groups, tails, the level-2 prologue, through span_kernels_forms.h) and the group formulas are
// computed in 16-bit lanes, where every intermediate value fits (products of a byte and a weight
// of at most 256 stay below 65536). Two groups are processed per 16-byte step; a group left over
// is processed on its own, so the grouping never changes. Slots 0 to 2 (the C library's own
// fills) and 21 to 23 are the same routines as the references; slot 3 copies long spans itself.
#include "core/span_kernels_forms.h"

#if defined(__SSE2__)

#include <immintrin.h>

namespace {

// --- Lane helpers ---------------------------------------------------------------------------

inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Lo16(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i Hi16(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
inline __m128i Splat16(int32_t v) { return _mm_set1_epi16(static_cast<int16_t>(v)); }
// Each pixel's alpha (lane 3 of its four 16-bit lanes) copied into all four lanes.
inline __m128i AlphaLanes(__m128i s16) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(s16, _MM_SHUFFLE(3, 3, 3, 3)),
                               _MM_SHUFFLE(3, 3, 3, 3));
}

// Runs a 16-bit-lane group formula op(d16, s16) -> r16 (results 0..255) over groups bytes
// (a multiple of 8), reading d and s and writing out.
template <typename Op>
inline void RunGroups(uint8_t* out, const uint8_t* d, const uint8_t* s, size_t groups,
                      const Op& op) {
    size_t i = 0;
    for (; i + 16 <= groups; i += 16) {
        __m128i dv = Load16(d + i);
        __m128i sv = Load16(s + i);
        Store16(out + i, _mm_packus_epi16(op(Lo16(dv), Lo16(sv)), op(Hi16(dv), Hi16(sv))));
    }
    if (i < groups) {
        __m128i r = op(Lo16(Load8(d + i)), Lo16(Load8(s + i)));
        Store8(out + i, _mm_packus_epi16(r, r));
    }
}

// Runs a byte formula op(d8, s8) -> r8 over n bytes; for formulas that are the same inside and
// outside groups, where any split gives the same bytes. The last n mod 16 bytes go through
// scalar(d, s).
template <typename Op, typename Scalar>
inline void RunBytes(uint8_t* dst, const uint8_t* src, size_t n, const Op& op,
                     const Scalar& scalar) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        Store16(dst + i, op(Load16(dst + i), Load16(src + i)));
    }
    for (; i < n; i++) {
        dst[i] = scalar(dst[i], src[i]);
    }
}

inline size_t Groups8(size_t n) { return n & ~static_cast<size_t>(7); }

// --- Slot 3 ---------------------------------------------------------------------------------

// A copy in 64-byte steps of unaligned 16-byte loads and stores, ascending; the bytes after the
// last whole step (and short spans) go through the C library. On a picture row this beats the
// library's copy, which chooses a string-move instruction for rows of a few kilobytes.
void CopySpanSse2(void* dst, const void* src, size_t n) {
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint8_t* s = static_cast<const uint8_t*>(src);
    size_t i = 0;
    if (n >= 256) {
        for (; i + 64 <= n; i += 64) {
            const __m128i a = Load16(s + i), b = Load16(s + i + 16), c = Load16(s + i + 32), e = Load16(s + i + 48);
            Store16(d + i, a);
            Store16(d + i + 16, b);
            Store16(d + i + 32, c);
            Store16(d + i + 48, e);
        }
    }
    CopySpanRef(d + i, s + i, n - i);
}

// --- Slots 4 and 8 --------------------------------------------------------------------------

// The opacity rule over whole groups. For a other than 128 both branches of the rule equal
// (d*(256 - a) + s*a) >> 8, whose sum never exceeds 65280.
void OpacityGroups(uint8_t* out, const uint8_t* d, const uint8_t* s, int32_t a, size_t groups,
                   int level) {
    if (a != 128) {
        __m128i wa = Splat16(a);
        __m128i wd = Splat16(256 - a);
        RunGroups(out, d, s, groups, [&](__m128i d16, __m128i s16) {
            return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d16, wd), _mm_mullo_epi16(s16, wa)), 8);
        });
        return;
    }
    // a = 128 on bytes: level 1 (d >> 1) + (s >> 1), level 2 (d + s + 1) >> 1.
    const __m128i low7 = _mm_set1_epi8(0x7F);
    auto half = [&](__m128i dv, __m128i sv) {
        return level == 1 ? _mm_add_epi8(_mm_and_si128(_mm_srli_epi16(dv, 1), low7),
                                         _mm_and_si128(_mm_srli_epi16(sv, 1), low7))
                          : _mm_avg_epu8(dv, sv);
    };
    size_t i = 0;
    for (; i + 16 <= groups; i += 16) {
        Store16(out + i, half(Load16(d + i), Load16(s + i)));
    }
    if (i < groups) {
        Store8(out + i, half(Load8(d + i), Load8(s + i)));
    }
}

void OpacityRow(uint8_t* out, const uint8_t* d, const uint8_t* s, int32_t a, size_t n, int level) {
    size_t groups = Groups8(n);
    OpacityGroups(out, d, s, a, groups, level);
    OpacityTailBytes(out + groups, d + groups, s + groups, a, n - groups);
}

void OpacityBlendL1(uint8_t* dst, const uint8_t* src, int32_t a, size_t n) {
    OpacityRow(dst, dst, src, ClampOpacity(a), n, 1);
}

void OpacityBlendL2(uint8_t* dst, const uint8_t* src, int32_t a, size_t n) {
    a = ClampOpacity(a);
    size_t p = BytePrologue(dst, n);
    OpacityTailBytes(dst, dst, src, a, p);
    OpacityRow(dst + p, dst + p, src + p, a, n - p, 2);
}

void CrossFadeL1(uint8_t* out, const uint8_t* first, const uint8_t* second, int32_t w, size_t n) {
    OpacityRow(out, first, second, ClampOpacity(w), n, 1);
}

void CrossFadeL2(uint8_t* out, const uint8_t* first, const uint8_t* second, int32_t w, size_t n) {
    OpacityRow(out, first, second, ClampOpacity(w), n, 2);
}

// --- Slots 5 and 6 --------------------------------------------------------------------------

// Whole groups of slots 5 and 6 with the weight f per pixel (slot 5: f = A; slot 6: f =
// ((a*A) >> 8) & 255, a*A at most 65280). Level 1: (d*(256 - f) + s*(f + 1)) >> 8, at most
// 65535; level 2: floor(s*(f + 1)/256) + floor(d*(256 - f)/256), never above 255.
void WeightGroups(uint8_t* d, const uint8_t* s, int32_t a, size_t groups, int level) {
    __m128i one = Splat16(1);
    __m128i w256 = Splat16(256);
    __m128i wa = Splat16(a);
    RunGroups(d, d, s, groups, [&](__m128i d16, __m128i s16) {
        __m128i f = AlphaLanes(s16);
        if (a >= 0) {
            f = _mm_srli_epi16(_mm_mullo_epi16(f, wa), 8);
        }
        __m128i ps = _mm_mullo_epi16(s16, _mm_add_epi16(f, one));
        __m128i pd = _mm_mullo_epi16(d16, _mm_sub_epi16(w256, f));
        if (level == 1) {
            return _mm_srli_epi16(_mm_add_epi16(ps, pd), 8);
        }
        return _mm_add_epi16(_mm_srli_epi16(ps, 8), _mm_srli_epi16(pd, 8));
    });
}

// WeightGroups at level 2 in 256-bit registers, 32 bytes per step (the formula is per pixel, so
// the step does not change the bytes); what is left after the last whole 32 bytes goes through
// WeightGroups. Used only where the processor has AVX2.
__attribute__((target("avx2"))) inline __m256i WeightHalfL2Avx2(__m256i d16, __m256i s16, __m256i wa,
                                                                 bool opacity) {
    __m256i f = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    if (opacity) {
        f = _mm256_srli_epi16(_mm256_mullo_epi16(f, wa), 8);
    }
    const __m256i ps = _mm256_mullo_epi16(s16, _mm256_add_epi16(f, _mm256_set1_epi16(1)));
    const __m256i pd = _mm256_mullo_epi16(d16, _mm256_sub_epi16(_mm256_set1_epi16(256), f));
    return _mm256_add_epi16(_mm256_srli_epi16(ps, 8), _mm256_srli_epi16(pd, 8));
}

__attribute__((target("avx2"))) void WeightGroupsL2Avx2(uint8_t* d, const uint8_t* s, int32_t a, size_t groups) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i wa = _mm256_set1_epi16(static_cast<int16_t>(a));
    const bool opacity = a >= 0;
    size_t i = 0;
    for (; i + 32 <= groups; i += 32) {
        const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i lo = WeightHalfL2Avx2(_mm256_unpacklo_epi8(dv, zero), _mm256_unpacklo_epi8(sv, zero), wa, opacity);
        const __m256i hi = WeightHalfL2Avx2(_mm256_unpackhi_epi8(dv, zero), _mm256_unpackhi_epi8(sv, zero), wa, opacity);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_packus_epi16(lo, hi));
    }
    // Clear the upper register halves before SSE code runs again: left dirty, they slow every
    // later SSE instruction on some processors (the compiler does not do it here by itself).
    _mm256_zeroupper();
    WeightGroups(d + i, s + i, a, groups - i, 2);
}

void AlphaBlendL1(uint8_t* dst, const uint8_t* src, size_t n) {
    size_t groups = Groups8(n);
    WeightGroups(dst, src, -1, groups, 1);
    AlphaBlendTailPixels(dst + groups, src + groups, n - groups);
}

template <bool Avx2>
void AlphaBlendL2(uint8_t* dst, const uint8_t* src, size_t n) {
    size_t p = PixelPrologue(dst, n);
    AlphaBlendTailPixels(dst, src, p);
    size_t groups = Groups8(n - p);
    if (Avx2) {
        WeightGroupsL2Avx2(dst + p, src + p, -1, groups);
    } else {
        WeightGroups(dst + p, src + p, -1, groups, 2);
    }
    AlphaBlendTailPixels(dst + p + groups, src + p + groups, n - p - groups);
}

void AlphaOpacityBlendL1(uint8_t* dst, const uint8_t* src, int32_t a, size_t n) {
    a = ClampOpacity(a);
    size_t groups = Groups8(n);
    WeightGroups(dst, src, a, groups, 1);
    AlphaOpacityTailPixelsL1(dst + groups, src + groups, a, n - groups);
}

template <bool Avx2>
void AlphaOpacityBlendL2(uint8_t* dst, const uint8_t* src, int32_t a, size_t n) {
    a = ClampOpacity(a);
    size_t p = PixelPrologue(dst, n);
    AlphaOpacityTailPixelsL2(dst, src, a, p);
    size_t groups = Groups8(n - p);
    if (Avx2) {
        WeightGroupsL2Avx2(dst + p, src + p, a, groups);
    } else {
        WeightGroups(dst + p, src + p, a, groups, 2);
    }
    AlphaOpacityTailPixelsL2(dst + p + groups, src + p + groups, a, n - p - groups);
}

// --- Slot 7 ---------------------------------------------------------------------------------

// Level 1, two pixels per step. With a table weight w of 2..256, d - floor((d - s)*w/256)
// equals the ceiling (d*(256 - w) + s*w + 255) >> 8, whose sum stays below 65536. Pixels with
// any other weight take the scalar form; the alpha byte is kept.
void MaskBlendL1(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t t, int32_t k,
                 size_t n) {
    const __m128i keep_alpha = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    const __m128i w256 = Splat16(256);
    const __m128i round = Splat16(255);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        int32_t w0 = MaskWeightTable[mask[i]];
        int32_t w1 = MaskWeightTable[mask[i + 4]];
        if (static_cast<uint32_t>(w0 - 2) > 254u || static_cast<uint32_t>(w1 - 2) > 254u) {
            MaskTablePixel(dst + i, src + i, mask + i);
            MaskTablePixel(dst + i + 4, src + i + 4, mask + i + 4);
            continue;
        }
        __m128i w = _mm_set_epi16(static_cast<int16_t>(w1), static_cast<int16_t>(w1),
                                  static_cast<int16_t>(w1), static_cast<int16_t>(w1),
                                  static_cast<int16_t>(w0), static_cast<int16_t>(w0),
                                  static_cast<int16_t>(w0), static_cast<int16_t>(w0));
        __m128i d16 = Lo16(Load8(dst + i));
        __m128i s16 = Lo16(Load8(src + i));
        __m128i sum = _mm_add_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(w256, w)),
                                    _mm_mullo_epi16(s16, w));
        __m128i r = _mm_srli_epi16(_mm_add_epi16(sum, round), 8);
        r = _mm_or_si128(_mm_andnot_si128(keep_alpha, r), _mm_and_si128(keep_alpha, d16));
        Store8(dst + i, _mm_packus_epi16(r, r));
    }
    for (; i + 4 <= n; i += 4) {
        MaskTablePixel(dst + i, src + i, mask + i);
    }
}

// Level 2 group weight for eight mask bytes: clamp(m*h + c, 0, 255) + 1 with h = k >> 1 and
// c = t*h + t - 128*k; m*h is formed in 32 bits from the low and high halves of the 16-bit
// products, and the 32-bit sums are narrowed with saturation, which keeps the clamp exact.
inline __m128i MaskWeights(__m128i m16, __m128i h, __m128i c) {
    __m128i lo = _mm_mullo_epi16(m16, h);
    __m128i hi = _mm_mulhi_epi16(m16, h);
    __m128i v0 = _mm_add_epi32(_mm_unpacklo_epi16(lo, hi), c);
    __m128i v1 = _mm_add_epi32(_mm_unpackhi_epi16(lo, hi), c);
    __m128i v = _mm_packs_epi32(v0, v1);
    v = _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), Splat16(255));
    return _mm_add_epi16(v, Splat16(1));
}

void MaskBlendL2(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t t, int32_t k,
                 size_t n) {
    if (k == 256) {
        MaskBlendL1(dst, src, mask, t, k, n);
        return;
    }
    size_t groups = Groups8(n);
    int64_t h = k >> 1;
    int64_t c = h * t + t - 128 * static_cast<int64_t>(k);
    // Thresholds and softnesses are 16-bit values; wider ones take the scalar group form.
    bool fits = h >= -32768 && h <= 32767 && c >= -(int64_t{1} << 30) && c <= (int64_t{1} << 30);
    size_t i = 0;
    if (fits) {
        __m128i hv = Splat16(static_cast<int32_t>(h));
        __m128i cv = _mm_set1_epi32(static_cast<int32_t>(c));
        for (; i < groups; i += 8) {
            __m128i w = MaskWeights(Lo16(Load8(mask + i)), hv, cv);
            __m128i d16 = Lo16(Load8(dst + i));
            __m128i s16 = Lo16(Load8(src + i));
            __m128i r = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(s16, w), 8),
                                      _mm_sub_epi16(d16, _mm_srli_epi16(_mm_mullo_epi16(d16, w), 8)));
            Store8(dst + i, _mm_packus_epi16(r, r));
        }
    }
    for (; i < groups; i++) {
        int32_t w = MaskGroupWeight(mask[i], t, k);
        int32_t v = ((src[i] * w) >> 8) + dst[i] - ((dst[i] * w) >> 8);
        dst[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    MaskTableTailBytes(dst + groups, src + groups, mask + groups, n - groups);
}

// --- Slots 9 to 18 --------------------------------------------------------------------------

void AddSpanSse2(uint8_t* dst, const uint8_t* src, size_t n) {
    RunBytes(dst, src, n, [](__m128i d, __m128i s) { return _mm_adds_epu8(d, s); },
             [](int32_t d, int32_t s) { return static_cast<uint8_t>(d + s > 255 ? 255 : d + s); });
}

void AddOpacitySpanSse2(uint8_t* dst, const uint8_t* src, int32_t a, size_t n) {
    a = ClampOpacity(a);
    __m128i wa = Splat16(a);
    size_t groups = Groups8(n);
    RunGroups(dst, dst, src, groups, [&](__m128i d16, __m128i s16) {
        __m128i add = _mm_srli_epi16(_mm_mullo_epi16(s16, wa), 8);
        return _mm_min_epi16(_mm_add_epi16(d16, add), Splat16(255));
    });
    for (size_t i = groups; i < n; i++) {
        dst[i] = AddOpacityTailByte(dst[i], src[i], a);
    }
}

void SubtractSpanSse2(uint8_t* dst, const uint8_t* src, size_t n) {
    RunBytes(dst, src, n, [](__m128i d, __m128i s) { return _mm_subs_epu8(s, d); },
             [](int32_t d, int32_t s) { return static_cast<uint8_t>(s > d ? s - d : 0); });
}

// (d*(s + 1)) >> 8 over whole 4-byte groups; the leftover n mod 4 bytes take trunc(s*d/255).
void MultiplySpanSse2(uint8_t* dst, const uint8_t* src, size_t n) {
    size_t groups = n & ~static_cast<size_t>(3);
    auto op = [](__m128i d16, __m128i s16) {
        return _mm_srli_epi16(_mm_mullo_epi16(d16, _mm_add_epi16(s16, Splat16(1))), 8);
    };
    RunGroups(dst, dst, src, Groups8(groups), op);
    for (size_t i = Groups8(groups); i < groups; i++) {
        dst[i] = static_cast<uint8_t>((dst[i] * (src[i] + 1)) >> 8);
    }
    for (size_t i = groups; i < n; i++) {
        dst[i] = MultiplyTailByte(dst[i], src[i]);
    }
}

void ScreenSpanSse2(uint8_t* dst, const uint8_t* src, size_t n) {
    size_t groups = Groups8(n);
    RunGroups(dst, dst, src, groups, [](__m128i d16, __m128i s16) {
        __m128i prod = _mm_srli_epi16(_mm_mullo_epi16(d16, _mm_add_epi16(s16, Splat16(1))), 8);
        return _mm_sub_epi16(_mm_add_epi16(d16, s16), prod);
    });
    for (size_t i = groups; i < n; i++) {
        dst[i] = ScreenTailByte(dst[i], src[i]);
    }
}

// trunc(x/255) for 0 <= x <= 65025 as (x + 1 + (x >> 8)) >> 8, exact over that range.
inline __m128i Div255Lanes(__m128i x) {
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, Splat16(1)), _mm_srli_epi16(x, 8)), 8);
}

void ScreenOpacitySpanSse2(uint8_t* dst, const uint8_t* src, int32_t a, size_t n) {
    a = ClampOpacity(a);
    __m128i wa = Splat16(a);
    size_t groups = Groups8(n);  // every byte takes the same formula; groups only set the step
    RunGroups(dst, dst, src, groups, [&](__m128i d16, __m128i s16) {
        __m128i rise = _mm_sub_epi16(s16, Div255Lanes(_mm_mullo_epi16(s16, d16)));  // S - d >= 0
        return _mm_add_epi16(d16, _mm_srli_epi16(_mm_mullo_epi16(rise, wa), 8));
    });
    for (size_t i = groups; i < n; i++) {
        dst[i] = ScreenOpacityByte(dst[i], src[i], a);
    }
}

void LightenSpanSse2(uint8_t* dst, const uint8_t* src, size_t n) {
    RunBytes(dst, src, n, [](__m128i d, __m128i s) { return _mm_max_epu8(d, s); },
             [](int32_t d, int32_t s) { return static_cast<uint8_t>(d > s ? d : s); });
}

void DarkenSpanSse2(uint8_t* dst, const uint8_t* src, size_t n) {
    RunBytes(dst, src, n, [](__m128i d, __m128i s) { return _mm_min_epu8(d, s); },
             [](int32_t d, int32_t s) { return static_cast<uint8_t>(d < s ? d : s); });
}

// max(0, d + s - 255) is d minus (255 - s), saturating at 0.
void LinearBurnSpanSse2(uint8_t* dst, const uint8_t* src, size_t n) {
    RunBytes(dst, src, n,
             [](__m128i d, __m128i s) { return _mm_subs_epu8(d, _mm_xor_si128(s, _mm_set1_epi8(-1))); },
             [](int32_t d, int32_t s) { return static_cast<uint8_t>(d + s > 255 ? d + s - 255 : 0); });
}

void LinearLightSpanSse2(uint8_t* dst, const uint8_t* src, size_t n) {
    RunBytes(dst, src, n,
             [](__m128i d, __m128i s) {
                 auto half = [](__m128i d16, __m128i s16) {
                     return _mm_sub_epi16(_mm_add_epi16(d16, _mm_add_epi16(s16, s16)), Splat16(256));
                 };
                 return _mm_packus_epi16(half(Lo16(d), Lo16(s)), half(Hi16(d), Hi16(s)));
             },
             [](int32_t d, int32_t s) {
                 int32_t v = d + 2 * s - 256;
                 return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
             });
}

// --- Slot 19 --------------------------------------------------------------------------------

// Even and odd pixels of eight consecutive pixels (a holds pixels 0..3, b pixels 4..7).
inline __m128i EvenPixels(__m128i a, __m128i b) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}
inline __m128i OddPixels(__m128i a, __m128i b) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
}

void AveragePixelScalar(uint8_t* out, const uint8_t* p, const uint8_t* q, int level) {
    for (int c = 0; c < 4; c++) {
        if (level == 1) {
            out[c] = static_cast<uint8_t>((p[c] + p[c + 4] + q[c] + q[c + 4]) >> 2);
        } else {
            int32_t left = (p[c] + q[c] + 1) >> 1;
            int32_t right = (p[c + 4] + q[c + 4] + 1) >> 1;
            out[c] = static_cast<uint8_t>((left + right + 1) >> 1);
        }
    }
}

void AverageRow(uint8_t* dst, const uint8_t* src, size_t stride, size_t count, int level) {
    const uint8_t* below = src + stride * 4;
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const uint8_t* p = src + i * 8;
        const uint8_t* q = below + i * 8;
        __m128i pa = Load16(p), pb = Load16(p + 16), qa = Load16(q), qb = Load16(q + 16);
        __m128i p0 = EvenPixels(pa, pb), p1 = OddPixels(pa, pb);
        __m128i q0 = EvenPixels(qa, qb), q1 = OddPixels(qa, qb);
        __m128i r;
        if (level == 1) {
            auto sum4 = [&](__m128i (*half)(__m128i)) {
                __m128i s = _mm_add_epi16(_mm_add_epi16(half(p0), half(p1)),
                                          _mm_add_epi16(half(q0), half(q1)));
                return _mm_srli_epi16(s, 2);
            };
            r = _mm_packus_epi16(sum4(Lo16), sum4(Hi16));
        } else {
            r = _mm_avg_epu8(_mm_avg_epu8(p0, q0), _mm_avg_epu8(p1, q1));
        }
        Store16(dst + i * 4, r);
    }
    for (; i < count; i++) {
        AveragePixelScalar(dst + i * 4, src + i * 8, below + i * 8, level);
    }
}

void AverageL1(uint8_t* dst, const uint8_t* src, size_t stride, size_t count) {
    AverageRow(dst, src, stride, count, 1);
}

void AverageL2(uint8_t* dst, const uint8_t* src, size_t stride, size_t count) {
    AverageRow(dst, src, stride, count, 2);
}

// --- Slot 20 --------------------------------------------------------------------------------

// Alpha over alpha, four pixels per step. R = Da + A - trunc(Da*A/255) is formed in 32-bit
// lanes; the weight trunc(256*A/R) comes from a single-precision division, which is exact here:
// A <= R <= 255, so a quotient that is not whole lies at least 1/255 from the next whole number,
// far more than the rounding error of a float near 256. With w <= 256 the colour
// d + floor((s - d)*w/256) equals (d*(256 - w) + s*w) >> 8, whose sum stays below 65536.
void AlphaOverSpanSse2(uint8_t* dst, const uint8_t* src, size_t n) {
    const __m128i colour_bytes = _mm_set1_epi32(0x00FFFFFF);
    const __m128i w256 = Splat16(256);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        __m128i dv = Load16(dst + i);
        __m128i sv = Load16(src + i);
        __m128i da = _mm_srli_epi32(dv, 24);
        __m128i sa = _mm_srli_epi32(sv, 24);
        __m128i prod = _mm_mullo_epi16(da, sa);  // each product < 65536 sits in its lane's low half
        __m128i q = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(prod, _mm_set1_epi32(1)),
                                                 _mm_srli_epi32(prod, 8)), 8);
        __m128i r = _mm_sub_epi32(_mm_add_epi32(da, sa), q);
        __m128 quotient = _mm_div_ps(_mm_cvtepi32_ps(_mm_slli_epi32(sa, 8)), _mm_cvtepi32_ps(r));
        __m128i w = _mm_and_si128(_mm_cvttps_epi32(quotient), _mm_cmpgt_epi32(r, _mm_setzero_si128()));
        __m128i w16 = _mm_packs_epi32(w, w);       // w0 w1 w2 w3 w0 w1 w2 w3
        w16 = _mm_unpacklo_epi16(w16, w16);        // w0 w0 w1 w1 w2 w2 w3 w3
        __m128i wlo = _mm_unpacklo_epi32(w16, w16);  // pixels 0 and 1, four lanes each
        __m128i whi = _mm_unpackhi_epi32(w16, w16);  // pixels 2 and 3
        auto blend = [&](__m128i d16, __m128i s16, __m128i w4) {
            return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d16, _mm_sub_epi16(w256, w4)),
                                                _mm_mullo_epi16(s16, w4)), 8);
        };
        __m128i colour = _mm_packus_epi16(blend(Lo16(dv), Lo16(sv), wlo), blend(Hi16(dv), Hi16(sv), whi));
        Store16(dst + i, _mm_or_si128(_mm_and_si128(colour, colour_bytes), _mm_slli_epi32(r, 24)));
    }
    AlphaOverSpanRef(dst + i, src + i, n - i);
}

}  // namespace

int FillSimdSpanKernels(PixelKernelTableRecord* table, int level) {
    bool l1 = level <= 1;
    bool avx2 = CpuHasAvx2();
    table->ZeroSpan = ZeroSpanRef;
    table->FillBytesSpan = FillBytesSpanRef;
    table->FillPixelsSpan = FillPixelsSpanRef;
    table->CopySpan = CopySpanSse2;
    table->OpacityBlendSpan = l1 ? OpacityBlendL1 : OpacityBlendL2;
    table->AlphaBlendSpan = l1 ? AlphaBlendL1 : (avx2 ? AlphaBlendL2<true> : AlphaBlendL2<false>);
    table->AlphaOpacityBlendSpan = l1 ? AlphaOpacityBlendL1
                                      : (avx2 ? AlphaOpacityBlendL2<true> : AlphaOpacityBlendL2<false>);
    table->MaskBlendSpan = l1 ? MaskBlendL1 : MaskBlendL2;
    table->CrossFadeSpan = l1 ? CrossFadeL1 : CrossFadeL2;
    table->AddSpan = AddSpanSse2;
    table->AddOpacitySpan = AddOpacitySpanSse2;
    table->SubtractSpan = SubtractSpanSse2;
    table->MultiplySpan = MultiplySpanSse2;
    table->ScreenSpan = ScreenSpanSse2;
    table->ScreenOpacitySpan = ScreenOpacitySpanSse2;
    table->LightenSpan = LightenSpanSse2;
    table->DarkenSpan = DarkenSpanSse2;
    table->LinearBurnSpan = LinearBurnSpanSse2;
    table->LinearLightSpan = LinearLightSpanSse2;
    table->AverageSpan = l1 ? AverageL1 : AverageL2;
    table->AlphaOverSpan = AlphaOverSpanSse2;
    table->AlphaOverOpacitySpan = AlphaOverOpacitySpanRef;
    table->AlphaOverFadedDestSpan = AlphaOverFadedDestSpanRef;
    table->AlphaOverWeightedSpan = AlphaOverWeightedSpanRef;
    return 1;
}

#else

int FillSimdSpanKernels(PixelKernelTableRecord* table, int level) { return 0; }

#endif
