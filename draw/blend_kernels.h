// The row kernels that draw one child row onto a folder row with a blend mode: four tables of
// 38 slots (slot 2*mode + 1 for opacity 256, 2*mode otherwise), each kernel existing as a
// portable scalar reference and as SSE2 code that gives the same bytes. Some slots hand the row
// to the pixel-span kernels of core/span_kernels.h (their results follow the kernel level chosen
// at start-up); the others look their result up in the tables of draw/blend_modes.h.
//
// Rows are whole pixels B, G, R, A; n is the byte count (a multiple of 4). A mask row is the
// mask CG's pixels at the same place; the first byte of each mask pixel indexes MaskWeightTable.
#pragma once

#include <cstddef>
#include <cstdint>

// Plain and alpha kernels: destination row, source row, opacity 0..256, byte count.
using BlendKernel = void (*)(uint8_t* dst, const uint8_t* src, int32_t opacity, size_t n);
// Mask kernels: destination row, source row, mask row, mask threshold, mask softness, byte count.
// Threshold and softness are read only by the level-2 MaskBlendSpan.
using MaskBlendKernel = void (*)(uint8_t* dst, const uint8_t* src, const uint8_t* mask,
                                 int32_t threshold, int32_t softness, size_t n);

enum : int32_t { BLEND_KERNEL_SLOTS = 38 };

// Which code the kernels are: the portable references or the SSE2 forms (x86-64 only; other
// processors get the references for both).
enum BlendKernelFlavour : int32_t { BLEND_KERNELS_SCALAR = 0, BLEND_KERNELS_SSE2 = 1 };

struct BlendKernelTablesRecord {
    BlendKernel plain[BLEND_KERNEL_SLOTS];          // child without alpha, without mask
    BlendKernel alpha[BLEND_KERNEL_SLOTS];          // child with alpha, without mask
    MaskBlendKernel mask[BLEND_KERNEL_SLOTS];       // child with a mask, without alpha
    MaskBlendKernel maskAlpha[BLEND_KERNEL_SLOTS];  // with mask and alpha; slot 2*mode is the
                                                    // one used (odd slots hold the same kernel)
};

// The tables the compositor and the draw workers use.
extern BlendKernel PlainBlendTable[BLEND_KERNEL_SLOTS];
extern BlendKernel AlphaBlendTable[BLEND_KERNEL_SLOTS];
extern MaskBlendKernel MaskBlendTable[BLEND_KERNEL_SLOTS];
extern MaskBlendKernel MaskAlphaBlendTable[BLEND_KERNEL_SLOTS];

// Fills a record with one flavour's kernels (tests compare the flavours).
void FillBlendKernelTables(BlendKernelTablesRecord* out, BlendKernelFlavour flavour);
void FillScalarBlendKernels(BlendKernelTablesRecord* out);
// The SSE2 flavour: the AVX2 kernels where the processor has AVX2 (and AllowAvx2Kernels is set),
// otherwise the SSE2 ones.
void FillSse2BlendKernels(BlendKernelTablesRecord* out);
// The AVX2 kernels (their table look-ups gathered eight at a time); returns 0 and leaves out
// untouched where the processor lacks AVX2 or AllowAvx2Kernels is 0.
int FillAvx2BlendKernels(BlendKernelTablesRecord* out);

// Start-up: builds the signed-product and blend tables and fills the four kernel tables with the
// SSE2 kernels where the processor has them. The span kernels (PixelKernelTable) are chosen
// separately; the kernels call through that table at run time.
void InstallBlendKernels();
// As InstallBlendKernels with a chosen flavour.
void InstallBlendKernelsFlavour(BlendKernelFlavour flavour);
