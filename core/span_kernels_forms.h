// Shared pieces of the pixel-span kernels, private to core/span_kernels*.cpp: the row-splitting
// rules (whole 8-byte groups, tails, the destination-alignment prologue) and the scalar forms that
// both flavours use for the bytes outside whole groups, so the scalar reference and the SIMD code
// split every row the same way and give the same bytes there by construction.
//
// floor(x / 256) is written x >> 8 on signed values (an arithmetic shift). Opacities are clamped
// to 0..256 on entry by every kernel that takes one, so out-of-range values from a caller give a
// defined result that is the same in both flavours.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/span_kernels.h"

// Fills table with the portable scalar references of the given level (1, or 2 and 3).
void FillScalarSpanKernels(PixelKernelTableRecord* table, int level);
// Fills table with the SIMD routines of the given level; returns 0 (table untouched) when this
// build or processor has none.
int FillSimdSpanKernels(PixelKernelTableRecord* table, int level);

// Slots whose routine is the same in both flavours and at both levels.
void ZeroSpanRef(void* dst, size_t n);
void FillBytesSpanRef(void* dst, size_t n, uint32_t value);
void FillPixelsSpanRef(void* dst, size_t n, uint32_t value);
void CopySpanRef(void* dst, const void* src, size_t n);
void AlphaOverSpanRef(uint8_t* dst, const uint8_t* src, size_t n);
void AlphaOverOpacitySpanRef(uint8_t* dst, const uint8_t* src, int32_t a, size_t n);
void AlphaOverFadedDestSpanRef(uint8_t* dst, const uint8_t* src, int32_t fade, size_t n);
void AlphaOverWeightedSpanRef(uint8_t* dst, const uint8_t* src, int32_t fade, int32_t a, size_t n);

inline int32_t ClampOpacity(int32_t a) { return a < 0 ? 0 : (a > 256 ? 256 : a); }

// Bytes from dst to the next multiple of 8 (0 when aligned).
inline size_t BytesToAlign8(const void* dst) {
    return (8 - (reinterpret_cast<uintptr_t>(dst) & 7)) & 7;
}
// The level-2 prologue of the byte kernels: bytes before dst reaches a multiple of 8, at most n.
inline size_t BytePrologue(const void* dst, size_t n) {
    size_t p = BytesToAlign8(dst);
    return p < n ? p : n;
}
// The level-2 prologue of the pixel kernels (slots 5 and 6): whole pixels covering the bytes
// before dst reaches a multiple of 8, at most the pixels of the span. Returns bytes.
inline size_t PixelPrologue(const void* dst, size_t n) {
    size_t p = ((BytesToAlign8(dst) + 3) / 4) * 4;
    size_t whole = n & ~static_cast<size_t>(3);
    return p < whole ? p : whole;
}

// x / 255 rounded toward zero for 0 <= x <= 65025 (products of two bytes).
inline int32_t Div255(int32_t x) { return x / 255; }

// --- Scalar forms for the bytes outside whole groups -------------------------------------

// Slots 4 and 8: d + floor((s - d)*a/256).
inline uint8_t OpacityTailByte(int32_t d, int32_t s, int32_t a) {
    return static_cast<uint8_t>(d + (((s - d) * a) >> 8));
}
inline void OpacityTailBytes(uint8_t* out, const uint8_t* d, const uint8_t* s, int32_t a,
                             size_t n) {
    for (size_t i = 0; i < n; i++) {
        out[i] = OpacityTailByte(d[i], s[i], a);
    }
}

// Slot 5 (and slot 6 at level 2 with weight f + 1): B, G, R d + floor((s - d)*wt/256) with
// wt = A + 1; alpha unchanged. n whole bytes; a partial last pixel is left alone.
inline void WeightedTailPixels(uint8_t* d, const uint8_t* s, size_t n, int32_t a_level) {
    for (size_t i = 0; i + 4 <= n; i += 4) {
        int32_t wt = 0;
        if (a_level < 0) {
            wt = s[i + 3] + 1;  // slot 5: the source alpha
        } else {
            wt = (((a_level * s[i + 3]) >> 8) & 255) + 1;  // slot 6 level 2: f + 1
        }
        for (int c = 0; c < 3; c++) {
            d[i + c] = static_cast<uint8_t>(d[i + c] + (((s[i + c] - d[i + c]) * wt) >> 8));
        }
    }
}
inline void AlphaBlendTailPixels(uint8_t* d, const uint8_t* s, size_t n) {
    WeightedTailPixels(d, s, n, -1);
}
inline void AlphaOpacityTailPixelsL2(uint8_t* d, const uint8_t* s, int32_t a, size_t n) {
    WeightedTailPixels(d, s, n, a);
}
// Slot 6 level 1: B, G, R ((d*(256 - f)) >> 8) + (((f + 1)*s) >> 8); alpha unchanged.
inline void AlphaOpacityTailPixelsL1(uint8_t* d, const uint8_t* s, int32_t a, size_t n) {
    for (size_t i = 0; i + 4 <= n; i += 4) {
        int32_t f = (a * s[i + 3]) >> 8;
        for (int c = 0; c < 3; c++) {
            d[i + c] = static_cast<uint8_t>(((d[i + c] * (256 - f)) >> 8) +
                                            (((f + 1) * s[i + c]) >> 8));
        }
    }
}

// Slot 7 with a table weight w: when w > 1, d - floor((d - s)*w/256). Computed in 64 bits so a
// weight outside 0..256 cannot overflow; the result is stored as a byte.
inline uint8_t MaskTableByte(int32_t d, int32_t s, int32_t w) {
    if (w <= 1) {
        return static_cast<uint8_t>(d);
    }
    int64_t prod = static_cast<int64_t>(d - s) * w;
    return static_cast<uint8_t>(d - (prod >> 8));
}
// Slot 7, level 1 (and level 2 with k = 256): per pixel, weight from the mask pixel's first
// byte; B, G, R only.
inline void MaskTablePixel(uint8_t* d, const uint8_t* s, const uint8_t* m) {
    int32_t w = MaskWeightTable[m[0]];
    if (w <= 1) {
        return;
    }
    for (int c = 0; c < 3; c++) {
        d[c] = MaskTableByte(d[c], s[c], w);
    }
}
// Slot 7 level 2 (k other than 256) outside whole groups: per byte, weight from the byte's own
// mask byte, all four bytes.
inline void MaskTableTailBytes(uint8_t* d, const uint8_t* s, const uint8_t* m, size_t n) {
    for (size_t i = 0; i < n; i++) {
        d[i] = MaskTableByte(d[i], s[i], MaskWeightTable[m[i]]);
    }
}
// Slot 7 level 2 group weight: clamp(m*(k >> 1) + t*(k >> 1) + t - 128*k, 0, 255) + 1, in 64
// bits so no threshold or softness can overflow.
inline int32_t MaskGroupWeight(int32_t m, int32_t t, int32_t k) {
    int64_t h = k >> 1;
    int64_t v = m * h + t * h + t - 128 * static_cast<int64_t>(k);
    return static_cast<int32_t>(v < 0 ? 0 : (v > 255 ? 255 : v)) + 1;
}

// Slot 10: d + floor((min(d + s, 255) - d)*a/256).
inline uint8_t AddOpacityTailByte(int32_t d, int32_t s, int32_t a) {
    int32_t sum = d + s > 255 ? 255 : d + s;
    return static_cast<uint8_t>(d + (((sum - d) * a) >> 8));
}
// Slot 12: trunc(s*d/255).
inline uint8_t MultiplyTailByte(int32_t d, int32_t s) { return static_cast<uint8_t>(Div255(s * d)); }
// Slot 13: s + d - trunc(s*d/255).
inline uint8_t ScreenTailByte(int32_t d, int32_t s) {
    return static_cast<uint8_t>(s + d - Div255(s * d));
}
// Slot 14 (every byte): S = s + d - trunc(s*d/255); d + floor((S - d)*a/256).
inline uint8_t ScreenOpacityByte(int32_t d, int32_t s, int32_t a) {
    int32_t screen = s + d - Div255(s * d);
    return static_cast<uint8_t>(d + (((screen - d) * a) >> 8));
}
