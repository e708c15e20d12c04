// The blend kernels: every SSE2 kernel against its scalar reference over the small domains (all
// (s, d) byte pairs, every alpha and mask byte, a spread of opacities and mask tables), at row
// lengths 1 to 9 pixels and both destination phases; then the rules themselves on worked cases,
// at both span-kernel levels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/span_kernels.h"
#include "draw/blend_kernels.h"
#include "draw/blend_modes.h"
#include "draw/compositor.h"

namespace {

void InstallLevel(int level) {
    FillSpanKernelTable(&PixelKernelTable, level, SPAN_KERNELS_SIMD);
    SpanKernelLevel = level;
}

class BlendKernels : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        InstallLevel(2);
        BuildSignedProductTables();
        BuildBlendTables();
        FillScalarBlendKernels(&scalar);
        FillSse2BlendKernels(&sse2);
        AllowAvx2Kernels = 0;
        FillSse2BlendKernels(&sse2Only);
        AllowAvx2Kernels = 1;
    }
    // sse2: the kernels the engine installs (AVX2 where the processor has it); sse2Only: the SSE2
    // kernels alone.
    static BlendKernelTablesRecord scalar, sse2, sse2Only;
};
BlendKernelTablesRecord BlendKernels::scalar, BlendKernels::sse2, BlendKernels::sse2Only;

// Source, destination and mask bytes: the colour bytes walk every (s, d) pair, the alpha bytes
// and mask bytes walk every value against them.
struct Inputs {
    std::vector<uint8_t> src, dst, mask;
};

Inputs AllPairs() {
    Inputs in;
    const size_t pixels = 65536 / 3 + 1;
    in.src.resize(pixels * 4);
    in.dst.resize(pixels * 4);
    in.mask.resize(pixels * 4);
    for (size_t p = 0; p < pixels; ++p) {
        for (size_t c = 0; c < 3; ++c) {
            const size_t pair = (3 * p + c) & 0xFFFF;
            in.src[4 * p + c] = static_cast<uint8_t>(pair & 255);
            in.dst[4 * p + c] = static_cast<uint8_t>(pair >> 8);
        }
        in.src[4 * p + 3] = static_cast<uint8_t>(p * 7);
        in.dst[4 * p + 3] = static_cast<uint8_t>(p * 13 + 1);
        in.mask[4 * p] = static_cast<uint8_t>(p * 11 + 5);
        in.mask[4 * p + 1] = static_cast<uint8_t>(p);
    }
    return in;
}

// Runs a kernel over the inputs row by row (rows of `pixels` pixels) with the destination
// rows placed at `phase` bytes past an 8-byte boundary.
template <typename Run>
std::vector<uint8_t> RunRows(const Inputs& in, size_t pixels, size_t phase, Run run) {
    const size_t row = pixels * 4;
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(row + 16);
    for (size_t at = 0; at + row <= in.dst.size(); at += row) {
        uint8_t* d = buffer.data() + (8 - reinterpret_cast<uintptr_t>(buffer.data()) % 8) % 8 + phase;
        std::memcpy(d, in.dst.data() + at, row);
        run(d, in.src.data() + at, in.mask.data() + at, row);
        out.insert(out.end(), d, d + row);
    }
    return out;
}

const int32_t kOpacities[] = {1, 77, 128, 200, 255, 256, 0, -3, 400};

// The mask tables the mask kernels are tried with: hard and soft edges scaled by opacity, and
// raw tables with weights outside the built range.
void FillMaskTable(int which) {
    switch (which) {
        case 0: BuildMaskWeightTable(64, 256, 128, 1); break;
        case 1: BuildMaskWeightTable(128, 16, 256, 1); break;
        case 2: BuildMaskWeightTable(200, 40, 77, 1); break;
        default:
            for (int i = 0; i < 256; ++i) MaskWeightTable[i] = (i * 37) % 600 - 150;
            break;
    }
}

TEST_F(BlendKernels, Sse2MatchesScalarForEveryKernel) {
    const Inputs all = AllPairs();
    Inputs small = all;
    small.src.resize(4 * 9 * 40);
    small.dst.resize(small.src.size());
    small.mask.resize(small.src.size());

    for (const BlendKernelTablesRecord* simd : {&sse2, &sse2Only})
    for (int slot = 0; slot < BLEND_KERNEL_SLOTS; ++slot) {
        const bool opaque = slot & 1;
        for (int32_t a : kOpacities) {
            if (opaque && a != 256) continue;
            for (int table = 0; table < 2; ++table) {
                BlendKernel ref = table == 0 ? scalar.plain[slot] : scalar.alpha[slot];
                BlendKernel fast = table == 0 ? simd->plain[slot] : simd->alpha[slot];
                // Slots handed to the span kernels are the same code in both flavours; their
                // own SIMD is compared where they are built.
                if (ref == fast) continue;
                const bool wide = a == 77 || a == 256;
                for (size_t pixels = 1; pixels <= 9; ++pixels) {
                    for (size_t phase : {size_t{0}, size_t{4}}) {
                        const Inputs& in = wide && pixels == 9 ? all : small;
                        auto run = [&](BlendKernel k) {
                            return RunRows(in, pixels, phase, [&](uint8_t* d, const uint8_t* s, const uint8_t*, size_t n) { k(d, s, a, n); });
                        };
                        ASSERT_EQ(run(ref), run(fast)) << "table " << table << " slot " << slot << " a " << a
                                                       << " pixels " << pixels << " phase " << phase;
                    }
                }
            }
        }
        for (int which = 0; which < 4; ++which) {
            FillMaskTable(which);
            for (int table = 0; table < 2; ++table) {
                MaskBlendKernel ref = table == 0 ? scalar.mask[slot] : scalar.maskAlpha[slot];
                MaskBlendKernel fast = table == 0 ? simd->mask[slot] : simd->maskAlpha[slot];
                if (ref == fast) continue;
                for (size_t pixels = 1; pixels <= 9; ++pixels) {
                    for (size_t phase : {size_t{0}, size_t{4}}) {
                        const Inputs& in = which == 1 && pixels == 9 ? all : small;
                        auto run = [&](MaskBlendKernel k) {
                            return RunRows(in, pixels, phase, [&](uint8_t* d, const uint8_t* s, const uint8_t* m, size_t n) {
                                k(d, s, m, 128, 16, n);
                            });
                        };
                        ASSERT_EQ(run(ref), run(fast)) << "mask table " << table << " slot " << slot << " weights "
                                                       << which << " pixels " << pixels << " phase " << phase;
                    }
                }
            }
        }
    }
}

// The normal-mode mask-and-alpha kernel weighs by w*A in 16-bit lanes: every mask weight (all
// 256 table bytes, then weight 256) against every source alpha, over colour pairs that rise,
// fall, stay and reach both ends, equal the scalar rule.
TEST_F(BlendKernels, MaskedNormalMatchesScalarAtEveryWeightAndAlpha) {
    const uint8_t pairs[][2] = {{0, 255}, {255, 0}, {0, 0}, {255, 255}, {1, 0}, {0, 1}, {128, 127},
                                {127, 128}, {200, 13}, {13, 200}, {77, 77}, {254, 255}};
    const size_t pixels = 256 * std::size(pairs) / 3 * 3 + 3;  // whole groups and a tail
    for (int table = 0; table < 2; ++table) {
        for (int i = 0; i < 256; ++i) MaskWeightTable[i] = table == 0 ? i : 256;
        for (int alpha = 0; alpha < 256; ++alpha) {
            std::vector<uint8_t> src(pixels * 4), dst(pixels * 4), mask(pixels * 4);
            for (size_t p = 0; p < pixels; ++p) {
                for (size_t c = 0; c < 3; ++c) {
                    const size_t pair = (3 * p + c) % std::size(pairs);
                    src[4 * p + c] = pairs[pair][0];
                    dst[4 * p + c] = pairs[pair][1];
                }
                src[4 * p + 3] = static_cast<uint8_t>(alpha);
                dst[4 * p + 3] = static_cast<uint8_t>(p);
                mask[4 * p] = static_cast<uint8_t>(p * 3 / std::size(pairs) % 256);
            }
            std::vector<uint8_t> ref = dst;
            scalar.maskAlpha[2 * BLEND_NORMAL](ref.data(), src.data(), mask.data(), 128, 16, ref.size());
            for (const BlendKernelTablesRecord* simd : {&sse2, &sse2Only}) {
                std::vector<uint8_t> fast = dst;
                simd->maskAlpha[2 * BLEND_NORMAL](fast.data(), src.data(), mask.data(), 128, 16, fast.size());
                ASSERT_EQ(ref, fast) << "weights " << table << " alpha " << alpha;
            }
        }
    }
}

// Overlay and hard light compute their results by formula, and so do (in the AVX2 kernels) soft
// light and the division modes:
// over every (s, d) pair, at every opacity (and every mask weight), with and without alpha, the
// SIMD kernels give the bytes of the table-driven reference.
TEST_F(BlendKernels, FormulaModesEqualTheTablesAtEveryOpacity) {
    const Inputs all = AllPairs();
    // The SSE2-only kernels compute overlay and hard light; the other modes they look up.
    auto same = [&](auto ref, auto fast, const auto& run, const char* what, int mode, int32_t a) {
        std::vector<uint8_t> r = all.dst;
        run(ref, r.data());
        for (const BlendKernelTablesRecord* simd : {&sse2, &sse2Only}) {
            if (simd == &sse2Only && mode != BLEND_OVERLAY && mode != BLEND_HARD_LIGHT) continue;
            std::vector<uint8_t> f = all.dst;
            run(fast(simd), f.data());
            ASSERT_EQ(r, f) << what << " mode " << mode << " a " << a << " avx2 " << (simd == &sse2);
        }
    };
    for (int mode : {BLEND_OVERLAY, BLEND_HARD_LIGHT, BLEND_SOFT_LIGHT, BLEND_DIVIDE, BLEND_COLOR_DODGE,
                     BLEND_COLOR_BURN, BLEND_VIVID_LIGHT}) {
        for (int32_t a = 0; a <= 256; ++a) {
            const int slot = 2 * mode + (a == 256 ? 1 : 0);
            auto plain = [&](BlendKernel k, uint8_t* d) { k(d, all.src.data(), a, all.dst.size()); };
            auto masked = [&](MaskBlendKernel k, uint8_t* d) {
                k(d, all.src.data(), all.mask.data(), 128, 16, all.dst.size());
            };
            same(scalar.plain[slot], [&](const BlendKernelTablesRecord* t) { return t->plain[slot]; }, plain, "plain", mode, a);
            same(scalar.alpha[slot], [&](const BlendKernelTablesRecord* t) { return t->alpha[slot]; }, plain, "alpha", mode, a);
            for (int i = 0; i < 256; ++i) MaskWeightTable[i] = a;
            same(scalar.mask[2 * mode], [&](const BlendKernelTablesRecord* t) { return t->mask[2 * mode]; }, masked, "mask", mode, a);
            same(scalar.maskAlpha[2 * mode], [&](const BlendKernelTablesRecord* t) { return t->maskAlpha[2 * mode]; }, masked,
                 "mask alpha", mode, a);
        }
    }
}

// One pixel through a plain or alpha kernel.
uint32_t Blend(BlendKernel k, uint32_t d, uint32_t s, int32_t a, size_t pixels = 1) {
    std::vector<uint32_t> dst(pixels, d), src(pixels, s);
    k(reinterpret_cast<uint8_t*>(dst.data()), reinterpret_cast<const uint8_t*>(src.data()), a, pixels * 4);
    return dst[0];
}

TEST_F(BlendKernels, PlainKernelsFollowTheOpacityRules) {
    for (const BlendKernelTablesRecord* t : {&scalar, &sse2}) {
        // Opacity 256 normal copies every byte, alpha included; 255 blends (through the span
        // kernel's opacity rule) and keeps moving toward the source.
        EXPECT_EQ(Blend(t->plain[1], 0x10203040, 0x80A0C0E0, 256), 0x80A0C0E0u);
        EXPECT_EQ(Blend(t->plain[0], 0x10203040, 0x80A0C0E0, 255), 0x7F9FBFDFu);
        // Divide with opacity 128 (d = 100, s = 50): R = 127, 100 + floor(27*128/256) = 113.
        EXPECT_EQ(Blend(t->plain[2 * BLEND_DIVIDE], 0x64646464, 0x32323232, 128), 0x71717171u);
        // Difference with opacity rounds toward zero: d = 200, s = 100, R = 100,
        // 200 + trunc(-100*3/256) = 199 (floor would give 198).
        EXPECT_EQ(Blend(t->plain[2 * BLEND_DIFFERENCE], 0xC8C8C8C8, 0x64646464, 3), 0xC7C7C7C7u);
        // Alpha kernels leave the destination alpha; every mode but normal reaches R at A = 255.
        EXPECT_EQ(Blend(t->alpha[2 * BLEND_DIVIDE + 1], 0x7F646464, 0xFF323232, 256), 0x7F7F7F7Fu);
        EXPECT_EQ(Blend(t->alpha[2 * BLEND_DIVIDE + 1], 0x7F646464, 0x00323232, 256), 0x7F646464u);
    }
}

TEST_F(BlendKernels, NormalOpacity255And256TakeDifferentSpanKernelsAtBothLevels) {
    for (int level : {1, 2}) {
        InstallLevel(level);
        for (const BlendKernelTablesRecord* t : {&scalar, &sse2}) {
            // 256: CopySpan, alpha byte copied too.
            EXPECT_EQ(Blend(t->plain[1], 0x00000000, 0xFFFFFFFF, 256, 3), 0xFFFFFFFFu) << level;
            // 255 in a whole 8-byte group: s + floor((d - s)*(256 - a)/256) = 255 - 1.
            EXPECT_EQ(Blend(t->plain[0], 0x00000000, 0xFFFFFFFF, 255, 2), 0xFEFEFEFEu) << level;
            // Normal with opacity 128 on d = 3, s = 4: 3 at level 1, 4 at level 2 in whole groups.
            EXPECT_EQ(Blend(t->plain[0], 0x03030303, 0x04040404, 128, 2), level == 1 ? 0x03030303u : 0x04040404u);
        }
    }
    InstallLevel(2);
}

TEST_F(BlendKernels, MaskKernelsWeightPerPixel) {
    for (const BlendKernelTablesRecord* t : {&scalar, &sse2}) {
        for (int i = 0; i < 256; ++i) MaskWeightTable[i] = i == 1 ? 1 : 256;
        uint32_t dst[2] = {0x10101010, 0x10101010};
        const uint32_t src[2] = {0x80808080, 0x80808080};
        const uint32_t mask[2] = {0x00000001, 0x00000002};
        // Weight 1 leaves the pixel; weight 256 reaches R (add: 0x90) on colour bytes only.
        t->mask[2 * BLEND_ADD](reinterpret_cast<uint8_t*>(dst), reinterpret_cast<const uint8_t*>(src),
                               reinterpret_cast<const uint8_t*>(mask), 128, 16, 8);
        EXPECT_EQ(dst[0], 0x10101010u);
        EXPECT_EQ(dst[1], 0x10909090u);

        // Normal with alpha and mask at A = 255, w = 256: d + floor((s - d)*65280/65536), one
        // short of s for large differences; add reaches R exactly.
        uint32_t d2[2] = {0x00000000, 0x00000000};
        const uint32_t s2[2] = {0xFFC8C8C8, 0xFFC8C8C8};
        t->maskAlpha[2 * BLEND_NORMAL](reinterpret_cast<uint8_t*>(d2), reinterpret_cast<const uint8_t*>(s2),
                                       reinterpret_cast<const uint8_t*>(mask), 0, 0, 8);
        EXPECT_EQ(d2[1], 0x00C7C7C7u);
        uint32_t d3[2] = {0x00000000, 0x00000000};
        t->maskAlpha[2 * BLEND_ADD](reinterpret_cast<uint8_t*>(d3), reinterpret_cast<const uint8_t*>(s2),
                                    reinterpret_cast<const uint8_t*>(mask), 0, 0, 8);
        EXPECT_EQ(d3[1], 0x00C8C8C8u);
    }
}

}  // namespace
