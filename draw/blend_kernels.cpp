// The four blend kernel tables, their installation and the slots that hand rows to the
// pixel-span kernels.
#include "draw/blend_kernels.h"

#include "core/span_kernels.h"
#include "draw/blend_kernel_rules.h"
#include "draw/blend_modes.h"

// The four live tables the compositor and draw workers index. As namespace-scope arrays they start
// as null pointers until InstallBlendKernelsFlavour copies a filled record into them.
BlendKernel PlainBlendTable[BLEND_KERNEL_SLOTS];
BlendKernel AlphaBlendTable[BLEND_KERNEL_SLOTS];
MaskBlendKernel MaskBlendTable[BLEND_KERNEL_SLOTS];
MaskBlendKernel MaskAlphaBlendTable[BLEND_KERNEL_SLOTS];

namespace {

// Wrappers that read PixelKernelTable at call time, so they follow the level chosen at start-up.
void CopyRow(uint8_t* d, const uint8_t* s, int32_t, size_t n) { PixelKernelTable.CopySpan(d, s, n); }
// These wrappers ignore the opacity argument because they only go into the odd slots 2*mode + 1,
// which are used at opacity 256.
void AddRow(uint8_t* d, const uint8_t* s, int32_t, size_t n) { PixelKernelTable.AddSpan(d, s, n); }
void SubtractRow(uint8_t* d, const uint8_t* s, int32_t, size_t n) { PixelKernelTable.SubtractSpan(d, s, n); }
void MultiplyRow(uint8_t* d, const uint8_t* s, int32_t, size_t n) { PixelKernelTable.MultiplySpan(d, s, n); }
void ScreenRow(uint8_t* d, const uint8_t* s, int32_t, size_t n) { PixelKernelTable.ScreenSpan(d, s, n); }
void LightenRow(uint8_t* d, const uint8_t* s, int32_t, size_t n) { PixelKernelTable.LightenSpan(d, s, n); }
void DarkenRow(uint8_t* d, const uint8_t* s, int32_t, size_t n) { PixelKernelTable.DarkenSpan(d, s, n); }
void LinearBurnRow(uint8_t* d, const uint8_t* s, int32_t, size_t n) { PixelKernelTable.LinearBurnSpan(d, s, n); }
void LinearLightRow(uint8_t* d, const uint8_t* s, int32_t, size_t n) { PixelKernelTable.LinearLightSpan(d, s, n); }
// The opacity wrappers pass the opacity through and are placed only in the even slots.
void OpacityRow(uint8_t* d, const uint8_t* s, int32_t a, size_t n) { PixelKernelTable.OpacityBlendSpan(d, s, a, n); }
void AddOpacityRow(uint8_t* d, const uint8_t* s, int32_t a, size_t n) { PixelKernelTable.AddOpacitySpan(d, s, a, n); }
void ScreenOpacityRow(uint8_t* d, const uint8_t* s, int32_t a, size_t n) { PixelKernelTable.ScreenOpacitySpan(d, s, a, n); }
void AlphaRow(uint8_t* d, const uint8_t* s, int32_t, size_t n) { PixelKernelTable.AlphaBlendSpan(d, s, n); }
void AlphaOpacityRow(uint8_t* d, const uint8_t* s, int32_t a, size_t n) {
    PixelKernelTable.AlphaOpacityBlendSpan(d, s, a, n);
}
void MaskRow(uint8_t* d, const uint8_t* s, const uint8_t* m, int32_t t, int32_t k, size_t n) {
    PixelKernelTable.MaskBlendSpan(d, s, m, t, k, n);
}

}  // namespace

// Overwrites slots of a record that already holds per-mode kernels. It must run after those are
// filled, or they would replace the span kernels.
void UseSpanKernelSlots(BlendKernelTablesRecord* out) {
    struct OpaqueSlot {
        int mode;
        BlendKernel kernel;
    };
    static const OpaqueSlot kOpaque[] = {
        {BLEND_NORMAL, CopyRow},         {BLEND_ADD, AddRow},           {BLEND_SUBTRACT, SubtractRow},
        {BLEND_MULTIPLY, MultiplyRow},   {BLEND_SCREEN, ScreenRow},     {BLEND_LIGHTEN, LightenRow},
        {BLEND_DARKEN, DarkenRow},       {BLEND_LINEAR_BURN, LinearBurnRow},
        {BLEND_LINEAR_LIGHT, LinearLightRow},
    };
    for (const OpaqueSlot& s : kOpaque) out->plain[2 * s.mode + 1] = s.kernel;
    // Only normal, add and screen hand partial opacity to the span kernels; every other mode keeps
    // its own even-slot kernel.
    out->plain[2 * BLEND_NORMAL] = OpacityRow;
    out->plain[2 * BLEND_ADD] = AddOpacityRow;
    out->plain[2 * BLEND_SCREEN] = ScreenOpacityRow;
    // The alpha and mask tables use span kernels for normal mode only. The mask table's even
    // normal slot and the whole maskAlpha table keep their per-mode kernels.
    out->alpha[2 * BLEND_NORMAL + 1] = AlphaRow;
    out->alpha[2 * BLEND_NORMAL] = AlphaOpacityRow;
    out->mask[2 * BLEND_NORMAL + 1] = MaskRow;
}

// Any flavour other than BLEND_KERNELS_SSE2 gets the scalar references.
void FillBlendKernelTables(BlendKernelTablesRecord* out, BlendKernelFlavour flavour) {
    if (flavour == BLEND_KERNELS_SSE2) {
        FillSse2BlendKernels(out);
    } else {
        FillScalarBlendKernels(out);
    }
}

void InstallBlendKernelsFlavour(BlendKernelFlavour flavour) {
    // The signed-product and blend tables are built before any kernel is installed, because
    // table-mode kernels read their results from them when called.
    BuildSignedProductTables();
    BuildBlendTables();
    // Value-initialised, so any slot a fill leaves unwritten stays null.
    BlendKernelTablesRecord tables{};
    FillBlendKernelTables(&tables, flavour);
    for (int i = 0; i < BLEND_KERNEL_SLOTS; ++i) {
        PlainBlendTable[i] = tables.plain[i];
        AlphaBlendTable[i] = tables.alpha[i];
        MaskBlendTable[i] = tables.mask[i];
        MaskAlphaBlendTable[i] = tables.maskAlpha[i];
    }
}

// Start-up default. Per the header, processors without SSE2 kernels still get the references.
void InstallBlendKernels() { InstallBlendKernelsFlavour(BLEND_KERNELS_SSE2); }
