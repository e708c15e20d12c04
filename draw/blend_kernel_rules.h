// Scalar rules of the blend kernels, shared by the reference kernels and by the SSE2 kernels
// (which use them for the pixels after their last whole group). Internal to draw/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/span_kernels.h"
#include "draw/blend_modes.h"

namespace blend_rules {

// R(s, d) of mode M, from the tables.
template <int M>
inline int ResultOf(int s, int d) {
    if constexpr (M == BLEND_NORMAL) {
        return s;
    } else if constexpr (M == BLEND_ADD) {
        return AddClampTable[d + s];
    } else if constexpr (M == BLEND_SUBTRACT) {
        return SubtractClampTable[s - d + 255];
    } else {
        return BlendResultTables[BlendResultTableIndex[M]][s * 256 + d];
    }
}

// Opacity as the kernels take it: outside 0..256 is brought to the nearest end, so a bad value
// can never index a table out of range or push a byte past its range.
inline int32_t ClampOpacity(int32_t a) { return a < 0 ? 0 : (a > 256 ? 256 : a); }

// A mask pixel's weight: MaskWeightTable at the mask byte; 0 (no change) when it is 1 or less,
// at most 256 (the full effect).
inline int32_t MaskWeight(uint8_t m) {
    const int32_t w = MaskWeightTable[m];
    return w <= 1 ? 0 : (w > 256 ? 256 : w);
}

// d + floor((r - d)*w/256): the byte moved from d toward r by weight w (0..256).
inline uint8_t Toward(int d, int r, int32_t w) {
    return static_cast<uint8_t>(d + (((r - d) * w) >> 8));
}

template <int M>
void PlainOpaque(uint8_t* dst, const uint8_t* src, int32_t, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(ResultOf<M>(src[i], dst[i]));
}

template <int M>
void PlainOpacity(uint8_t* dst, const uint8_t* src, int32_t a, size_t n) {
    a = ClampOpacity(a);
    for (size_t i = 0; i < n; ++i) dst[i] = Toward(dst[i], ResultOf<M>(src[i], dst[i]), a);
}

// Difference with opacity rounds toward zero: d + trunc((abs(s - d) - d)*a/256).
inline void DifferenceOpacity(uint8_t* dst, const uint8_t* src, int32_t a, size_t n) {
    a = ClampOpacity(a);
    for (size_t i = 0; i < n; ++i) {
        const int d = dst[i];
        const int r = ResultOf<BLEND_DIFFERENCE>(src[i], d);
        dst[i] = static_cast<uint8_t>(d + SignedProduct256Table[a][255 + r - d]);
    }
}

// Colour bytes move toward R by (A + 1)/256; the destination alpha stays.
template <int M>
void AlphaOpaque(uint8_t* dst, const uint8_t* src, int32_t, size_t n) {
    for (size_t p = 0; p + 4 <= n; p += 4) {
        const int32_t w = src[p + 3] + 1;
        for (size_t c = 0; c < 3; ++c) dst[p + c] = Toward(dst[p + c], ResultOf<M>(src[p + c], dst[p + c]), w);
    }
}

template <int M>
void AlphaOpacity(uint8_t* dst, const uint8_t* src, int32_t a, size_t n) {
    a = ClampOpacity(a);
    for (size_t p = 0; p + 4 <= n; p += 4) {
        const int32_t f = (a * (src[p + 3] + 1)) >> 8;
        for (size_t c = 0; c < 3; ++c) dst[p + c] = Toward(dst[p + c], ResultOf<M>(src[p + c], dst[p + c]), f);
    }
}

template <int M>
void Mask(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t, int32_t, size_t n) {
    for (size_t p = 0; p + 4 <= n; p += 4) {
        const int32_t w = MaskWeight(mask[p]);
        if (w == 0) continue;
        for (size_t c = 0; c < 3; ++c) dst[p + c] = Toward(dst[p + c], ResultOf<M>(src[p + c], dst[p + c]), w);
    }
}

// Mask and alpha: d + floor((R - d)*W/65536) with W = w*(A + 1), or w*A for mode 0.
template <int M>
void MaskAlpha(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t, int32_t, size_t n) {
    for (size_t p = 0; p + 4 <= n; p += 4) {
        const int32_t w = MaskWeight(mask[p]);
        if (w == 0) continue;
        const int32_t W = w * (M == BLEND_NORMAL ? src[p + 3] : src[p + 3] + 1);
        for (size_t c = 0; c < 3; ++c) {
            const int d = dst[p + c];
            dst[p + c] = static_cast<uint8_t>(d + (((ResultOf<M>(src[p + c], d) - d) * W) >> 16));
        }
    }
}

}  // namespace blend_rules

#include "draw/blend_kernels.h"

// Points the slots whose rows go to the pixel-span kernels at wrappers that call through
// PixelKernelTable (the same in both flavours).
void UseSpanKernelSlots(BlendKernelTablesRecord* out);
