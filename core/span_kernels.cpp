// The processor probe, the choice of kernel level, the kernel table itself and AllocZeroed.
// The kernels live in span_kernels_scalar.cpp (portable references) and span_kernels_sse2.cpp.
#include <cstdlib>

#include "core/span_kernels_forms.h"
#include "platform/posix/cpu_features.h"

// Reset to all zero at the start of every DetectCpuFeatures call, so a processor without cpuid
// leaves each flag 0 and SelectSpanKernels then settles on level 1.
CpuFeatureFlagsRecord CpuFeatureFlags = {};
// Stays 1 until SelectSpanKernels runs, matching the scalar level-1 routines InitialKernels puts
// in the table.
int32_t SpanKernelLevel = 1;
int32_t MaskWeightTable[256] = {};

// Zero, fill and copy are set at compile time, so AllocZeroed works in any static constructor;
// the other slots hold the scalar level-1 routines from program start until SelectSpanKernels.
constinit PixelKernelTableRecord PixelKernelTable = {
    .ZeroSpan = ZeroSpanRef,
    .FillBytesSpan = FillBytesSpanRef,
    .FillPixelsSpan = FillPixelsSpanRef,
    .CopySpan = CopySpanRef,
    .OpacityBlendSpan = nullptr, .AlphaBlendSpan = nullptr, .AlphaOpacityBlendSpan = nullptr,
    .MaskBlendSpan = nullptr, .CrossFadeSpan = nullptr, .AddSpan = nullptr,
    .AddOpacitySpan = nullptr, .SubtractSpan = nullptr, .MultiplySpan = nullptr,
    .ScreenSpan = nullptr, .ScreenOpacitySpan = nullptr, .LightenSpan = nullptr,
    .DarkenSpan = nullptr, .LinearBurnSpan = nullptr, .LinearLightSpan = nullptr,
    .AverageSpan = nullptr, .AlphaOverSpan = nullptr, .AlphaOverOpacitySpan = nullptr,
    .AlphaOverFadedDestSpan = nullptr, .AlphaOverWeightedSpan = nullptr,
};

namespace {

// Runs during static initialisation; the null test stops it from overwriting a table that
// SelectSpanKernels already filled from an earlier static constructor. The table is built locally
// and assigned whole, and the four constant slots get back the same routines.
struct InitialKernels {
    InitialKernels() {
        if (PixelKernelTable.OpacityBlendSpan == nullptr) {
            PixelKernelTableRecord table = {};
            FillScalarSpanKernels(&table, 1);
            PixelKernelTable = table;
        }
    }
};
InitialKernels initial_kernels;

uint8_t Bit(uint32_t reg, int bit) { return static_cast<uint8_t>((reg >> bit) & 1u); }

}  // namespace

int IsCpuidSupported() { return CpuidToggleTest(); }

int32_t AllowAvx2Kernels = 1;

int CpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();  // may run before the run-time library's own constructor
    return AllowAvx2Kernels && __builtin_cpu_supports("avx2") ? 1 : 0;
#else
    return 0;
#endif
}

void DetectCpuFeatures() {
    CpuFeatureFlags = {};
    if (!IsCpuidSupported()) {
        return;
    }
    uint32_t regs[4];
    // Leaf 0 returns the highest standard leaf in regs[0]; leaf 1 is read only when that is above
    // 0, and its feature bits come from ecx (regs[2]) and edx (regs[3]).
    CpuidQuery(0, regs);
    if (regs[0] > 0) {
        CpuidQuery(1, regs);
        uint32_t ecx = regs[2];
        uint32_t edx = regs[3];
        CpuFeatureFlags.mmx = Bit(edx, 23);
        CpuFeatureFlags.sse = Bit(edx, 25);
        CpuFeatureFlags.sse2 = Bit(edx, 26);
        CpuFeatureFlags.sse3 = Bit(ecx, 0);
        CpuFeatureFlags.ssse3 = Bit(ecx, 9);
        CpuFeatureFlags.sse41 = Bit(ecx, 19);
        CpuFeatureFlags.sse42 = Bit(ecx, 20);
    }
    // The extended range is probed the same way: leaf 0x80000001 is read only when 0x80000000
    // reports a higher leaf.
    CpuidQuery(0x80000000u, regs);
    if (regs[0] > 0x80000000u) {
        CpuidQuery(0x80000001u, regs);
        uint32_t ecx = regs[2];
        uint32_t edx = regs[3];
        CpuFeatureFlags.amd3dnow = Bit(edx, 31);
        CpuFeatureFlags.amd3dnow_ext = Bit(edx, 30);
        CpuFeatureFlags.sse4a = Bit(ecx, 6);
        CpuFeatureFlags.xop = Bit(ecx, 11);
    }
}

void FillSpanKernelTable(PixelKernelTableRecord* table, int level, SpanKernelFlavour flavour) {
    // A SIMD request falls back to the scalar references when FillSimdSpanKernels reports none, so
    // both paths leave the table filled.
    if (flavour == SPAN_KERNELS_SIMD && FillSimdSpanKernels(table, level)) {
        return;
    }
    FillScalarSpanKernels(table, level);
}

void SelectSpanKernels(int allow_sse, int allow_sse2) {
    DetectCpuFeatures();
    // SSE2 alone decides level 3, whatever allow_sse says: allow_sse = 0 and allow_sse2 = 1 on an
    // SSE2 processor give 3.
    int32_t level = (CpuFeatureFlags.sse && allow_sse) ? 2 : 1;
    if (CpuFeatureFlags.sse2 && allow_sse2) {
        level = 3;
    }
    SpanKernelLevel = level;
    FillSpanKernelTable(&PixelKernelTable, level, SPAN_KERNELS_SIMD);
}

void* AllocZeroed(size_t bytes) {
    void* block = malloc(bytes);
    if (block == nullptr) {
        return nullptr;
    }
    // ZeroSpan is set at compile time, so this works even before SelectSpanKernels fills the rest
    // of the table.
    PixelKernelTable.ZeroSpan(block, bytes);
    return block;
}
