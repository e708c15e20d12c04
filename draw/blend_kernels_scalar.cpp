// The portable reference kernels: every slot of the four tables in plain C++.
#include <utility>

#include "draw/blend_kernel_rules.h"
#include "draw/blend_kernels.h"

namespace {

using namespace blend_rules;

// Writes all eight slots of mode M. Difference gets its own opacity kernel. The mask kernels take
// no opacity, so both slots of each mask table hold the same one.
template <int M>
void FillMode(BlendKernelTablesRecord* out) {
    out->plain[2 * M + 1] = PlainOpaque<M>;
    out->plain[2 * M] = M == BLEND_DIFFERENCE ? DifferenceOpacity : PlainOpacity<M>;
    out->alpha[2 * M + 1] = AlphaOpaque<M>;
    out->alpha[2 * M] = AlphaOpacity<M>;
    out->mask[2 * M + 1] = Mask<M>;
    out->mask[2 * M] = Mask<M>;
    out->maskAlpha[2 * M + 1] = MaskAlpha<M>;
    out->maskAlpha[2 * M] = MaskAlpha<M>;
}

template <int... M>
void FillModes(BlendKernelTablesRecord* out, std::integer_sequence<int, M...>) {
    (FillMode<M>(out), ...);
}

}  // namespace

// Fills modes 0 to BLEND_MODE_COUNT - 1 in order through the fold, then lets UseSpanKernelSlots
// override its chosen slots; reversing the two calls would lose those overrides.
void FillScalarBlendKernels(BlendKernelTablesRecord* out) {
    FillModes(out, std::make_integer_sequence<int, BLEND_MODE_COUNT>{});
    UseSpanKernelSlots(out);
}
