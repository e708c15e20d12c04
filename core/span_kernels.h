// Pixel-span kernels and processor dispatch.
//
// All bulk memory and pixel-row work goes through PixelKernelTable, filled once at start-up by
// SelectSpanKernels with the routines that suit the processor and the settings: formula set
// level 1, or the set of levels 2 and 3 (one set). Each set exists as a portable scalar
// reference and as SIMD code that gives the same bytes. Pixels are 4 bytes B, G, R, A; the
// pixel kernels take byte counts that are multiples of 4.
#pragma once

#include <cstddef>
#include <cstdint>

// One byte per feature, 1 present. All 0 until DetectCpuFeatures ran.
struct CpuFeatureFlagsRecord {
    uint8_t mmx, amd3dnow, amd3dnow_ext, sse, sse2, sse3, ssse3, sse41, sse42, sse4a, xop;
};
extern CpuFeatureFlagsRecord CpuFeatureFlags;

using ZeroSpanFn = void (*)(void* dst, size_t n);
using FillBytesSpanFn = void (*)(void* dst, size_t n, uint32_t value);
using FillPixelsSpanFn = void (*)(void* dst, size_t n, uint32_t value);
using CopySpanFn = void (*)(void* dst, const void* src, size_t n);
using BlendSpanFn = void (*)(uint8_t* dst, const uint8_t* src, size_t n);
using BlendOpacitySpanFn = void (*)(uint8_t* dst, const uint8_t* src, int32_t a, size_t n);
using MaskBlendSpanFn = void (*)(uint8_t* dst, const uint8_t* src, const uint8_t* mask,
                                 int32_t threshold, int32_t softness, size_t n);
using CrossFadeSpanFn = void (*)(uint8_t* out, const uint8_t* first, const uint8_t* second,
                                 int32_t w, size_t n);
using AverageSpanFn = void (*)(uint8_t* dst, const uint8_t* src, size_t stride_pixels, size_t count);
using AlphaOverWeightedSpanFn = void (*)(uint8_t* dst, const uint8_t* src, int32_t fade,
                                         int32_t a, size_t n);

// The 24 slots, in slot order.
struct PixelKernelTableRecord {
    ZeroSpanFn ZeroSpan;                          // 0
    FillBytesSpanFn FillBytesSpan;                // 1
    FillPixelsSpanFn FillPixelsSpan;              // 2
    CopySpanFn CopySpan;                          // 3
    BlendOpacitySpanFn OpacityBlendSpan;          // 4
    BlendSpanFn AlphaBlendSpan;                   // 5
    BlendOpacitySpanFn AlphaOpacityBlendSpan;     // 6
    MaskBlendSpanFn MaskBlendSpan;                // 7
    CrossFadeSpanFn CrossFadeSpan;                // 8
    BlendSpanFn AddSpan;                          // 9
    BlendOpacitySpanFn AddOpacitySpan;            // 10
    BlendSpanFn SubtractSpan;                     // 11
    BlendSpanFn MultiplySpan;                     // 12
    BlendSpanFn ScreenSpan;                       // 13
    BlendOpacitySpanFn ScreenOpacitySpan;         // 14
    BlendSpanFn LightenSpan;                      // 15
    BlendSpanFn DarkenSpan;                       // 16
    BlendSpanFn LinearBurnSpan;                   // 17
    BlendSpanFn LinearLightSpan;                  // 18
    AverageSpanFn AverageSpan;                    // 19
    BlendSpanFn AlphaOverSpan;                    // 20
    BlendOpacitySpanFn AlphaOverOpacitySpan;      // 21
    BlendOpacitySpanFn AlphaOverFadedDestSpan;    // 22 (the int is the fade)
    AlphaOverWeightedSpanFn AlphaOverWeightedSpan; // 23
};
extern PixelKernelTableRecord PixelKernelTable;

// The kernel level chosen by SelectSpanKernels: 1, 2 or 3.
extern int32_t SpanKernelLevel;

// Weight per mask byte, filled by the compositor (256 entries, 0..256); slot 7 reads it.
extern int32_t MaskWeightTable[256];

void DetectCpuFeatures();
int IsCpuidSupported();
// Chooses the level from the processor and the settings AllowSse/AllowSse2 and fills the table.
void SelectSpanKernels(int allow_sse, int allow_sse2);

// Which code fills the table: the SIMD forms (default where the processor has them) or the
// portable scalar references. Tests compare the two.
enum SpanKernelFlavour { SPAN_KERNELS_SCALAR = 0, SPAN_KERNELS_SIMD = 1 };
// Fills table with the given level's routines in the given flavour (used by SelectSpanKernels
// and by tests that compare flavours).
void FillSpanKernelTable(PixelKernelTableRecord* table, int level, SpanKernelFlavour flavour);

// 1 (the default) lets the SIMD kernels use AVX2 forms where the processor has AVX2; 0 keeps
// the SSE2 forms (tests try both). Read when a kernel table is filled.
extern int32_t AllowAvx2Kernels;
// 1 when AllowAvx2Kernels is set and the processor and system support AVX2.
int CpuHasAvx2();

// malloc, then ZeroSpan over the block; null when malloc fails. Free with free().
void* AllocZeroed(size_t bytes);
