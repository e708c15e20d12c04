// Pixel-span kernels: the SIMD table equals the scalar reference byte for byte (over every
// byte pair, every opacity, every mask weight, and every short row length at both destination
// phases), the worked rounding and row-splitting cases, the level choice and AllocZeroed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/span_kernels.h"
#include "platform/posix/cpu_features.h"

namespace {

// A byte buffer whose working pointer sits at a chosen offset from a 16-byte boundary.
struct PhasedBuffer {
    std::vector<uint8_t> store;
    uint8_t* data = nullptr;
    PhasedBuffer(size_t bytes, size_t phase) : store(bytes + 32) {
        uintptr_t base = reinterpret_cast<uintptr_t>(store.data());
        data = store.data() + ((16 - (base & 15)) & 15) + phase;
    }
};

PixelKernelTableRecord Table(int level, SpanKernelFlavour flavour) {
    PixelKernelTableRecord t = {};
    FillSpanKernelTable(&t, level, flavour);
    return t;
}

// Runs one kernel call with both flavours of a level on copies of dst0 (placed at the given
// phase) and reports the first byte that differs. The SIMD flavour is tried with its AVX2 forms
// (where the processor has them) and with the SSE2 forms alone.
using KernelCall = std::function<void(const PixelKernelTableRecord&, uint8_t* dst)>;
void ExpectSameBytesWith(int level, int allow_avx2, const std::vector<uint8_t>& dst0, size_t phase,
                         const KernelCall& call, const std::string& what) {
    PixelKernelTableRecord scalar = Table(level, SPAN_KERNELS_SCALAR);
    AllowAvx2Kernels = allow_avx2;
    PixelKernelTableRecord simd = Table(level, SPAN_KERNELS_SIMD);
    AllowAvx2Kernels = 1;
    PhasedBuffer a(dst0.size(), phase);
    PhasedBuffer b(dst0.size(), phase);
    if (!dst0.empty()) {
        memcpy(a.data, dst0.data(), dst0.size());
        memcpy(b.data, dst0.data(), dst0.size());
    }
    call(scalar, a.data);
    call(simd, b.data);
    for (size_t i = 0; i < dst0.size(); i++) {
        if (a.data[i] != b.data[i]) {
            ADD_FAILURE() << what << " level " << level << " avx2 " << allow_avx2 << " phase " << phase << ": byte " << i
                          << " (lane " << i % 4 << ") dst " << int(dst0[i]) << " scalar "
                          << int(a.data[i]) << " simd " << int(b.data[i]);
            return;
        }
    }
}

void ExpectSameBytes(int level, const std::vector<uint8_t>& dst0, size_t phase, const KernelCall& call,
                     const std::string& what) {
    for (int allow_avx2 : {1, 0}) ExpectSameBytesWith(level, allow_avx2, dst0, phase, call, what);
}

// Value sets: every byte, and sixteen that hold the edges of the rounding (0, 1, 127, 128,
// 129, 254, 255 ...) for the dimensions that are sampled.
std::vector<int> AllBytes() {
    std::vector<int> v(256);
    for (int i = 0; i < 256; i++) {
        v[i] = i;
    }
    return v;
}
const std::vector<int> kEdges = {0, 1, 2, 3, 17, 63, 64, 85, 127, 128, 129, 191, 200, 253, 254, 255};
const std::vector<int> kAlphaEdges = {0, 1, 2, 127, 128, 129, 254, 255};

// One byte per (d, s) pair, d varying fastest.
struct ByteRows {
    std::vector<uint8_t> dst, src;
    ByteRows(const std::vector<int>& ds, const std::vector<int>& ss) {
        for (int s : ss) {
            for (int d : ds) {
                dst.push_back(static_cast<uint8_t>(d));
                src.push_back(static_cast<uint8_t>(s));
            }
        }
    }
};

// One pixel per (A, d, s): the colour lanes hold (d, s), (s, d) and (255 - d, 255 - s), the
// source alpha is A and the destination alpha d.
struct PixelRows {
    std::vector<uint8_t> dst, src;
    PixelRows(const std::vector<int>& ds, const std::vector<int>& ss, const std::vector<int>& as) {
        for (int a : as) {
            for (int s : ss) {
                for (int d : ds) {
                    uint8_t dp[4] = {uint8_t(d), uint8_t(s), uint8_t(255 - d), uint8_t(d)};
                    uint8_t sp[4] = {uint8_t(s), uint8_t(d), uint8_t(255 - s), uint8_t(a)};
                    dst.insert(dst.end(), dp, dp + 4);
                    src.insert(src.end(), sp, sp + 4);
                }
            }
        }
    }
};

uint32_t NextRandom(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t* state) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        b = static_cast<uint8_t>(NextRandom(state));
    }
    return v;
}

const int kLevels[] = {1, 2};

void ExpectSameTwoOperand(int level, const std::vector<uint8_t>& dst, const std::vector<uint8_t>& src,
                          BlendSpanFn PixelKernelTableRecord::*fn, const std::string& what) {
    ExpectSameBytes(level, dst, 0, [&](const PixelKernelTableRecord& t, uint8_t* d) {
        (t.*fn)(d, src.data(), dst.size());
    }, what);
}

void ExpectSameOpacity(int level, const std::vector<uint8_t>& dst, const std::vector<uint8_t>& src,
                       int32_t a, BlendOpacitySpanFn PixelKernelTableRecord::*fn,
                       const std::string& what) {
    ExpectSameBytes(level, dst, 0, [&](const PixelKernelTableRecord& t, uint8_t* d) {
        (t.*fn)(d, src.data(), a, dst.size());
    }, what + " a " + std::to_string(a));
}

// Two-operand byte slots: every (d, s) pair, both levels.
TEST(SpanKernelFlavours, TwoOperandSlotsOverEveryBytePair) {
    struct Slot {
        const char* name;
        BlendSpanFn PixelKernelTableRecord::*fn;
    } slots[] = {
        {"Add", &PixelKernelTableRecord::AddSpan},
        {"Subtract", &PixelKernelTableRecord::SubtractSpan},
        {"Multiply", &PixelKernelTableRecord::MultiplySpan},
        {"Screen", &PixelKernelTableRecord::ScreenSpan},
        {"Lighten", &PixelKernelTableRecord::LightenSpan},
        {"Darken", &PixelKernelTableRecord::DarkenSpan},
        {"LinearBurn", &PixelKernelTableRecord::LinearBurnSpan},
        {"LinearLight", &PixelKernelTableRecord::LinearLightSpan},
    };
    ByteRows rows(AllBytes(), AllBytes());
    for (int level : kLevels) {
        for (const Slot& slot : slots) {
            ExpectSameTwoOperand(level, rows.dst, rows.src, slot.fn, slot.name);
        }
        // The copy, over the whole rows and at lengths around its 64-byte steps.
        for (size_t n : {rows.dst.size(), size_t{255}, size_t{256}, size_t{319}, size_t{1001}}) {
            ExpectSameBytes(level, rows.dst, 4, [&](const PixelKernelTableRecord& t, uint8_t* d) {
                t.CopySpan(d, rows.src.data(), n);
            }, "Copy " + std::to_string(n));
        }
    }
}

// AlphaBlendSpan: every (d, s) pair for a few alphas, every alpha for edge values of d and s.
TEST(SpanKernelFlavours, AlphaBlendOverPairsAndAlphas) {
    PixelRows pairs(AllBytes(), AllBytes(), {0, 127, 128, 255});
    PixelRows alphas(kEdges, kEdges, AllBytes());
    for (int level : kLevels) {
        ExpectSameTwoOperand(level, pairs.dst, pairs.src, &PixelKernelTableRecord::AlphaBlendSpan,
                             "AlphaBlend pairs");
        ExpectSameTwoOperand(level, alphas.dst, alphas.src, &PixelKernelTableRecord::AlphaBlendSpan,
                             "AlphaBlend alphas");
    }
}

// Opacity slots: every a in 0..256 (and two beyond) over every d with the edge values of s,
// and every (d, s) pair for the opacities around the rule's branches.
TEST(SpanKernelFlavours, OpacitySlotsOverOpacitiesAndPairs) {
    struct Slot {
        const char* name;
        BlendOpacitySpanFn PixelKernelTableRecord::*fn;
    } slots[] = {
        {"OpacityBlend", &PixelKernelTableRecord::OpacityBlendSpan},
        {"AddOpacity", &PixelKernelTableRecord::AddOpacitySpan},
        {"ScreenOpacity", &PixelKernelTableRecord::ScreenOpacitySpan},
    };
    ByteRows some(AllBytes(), kEdges);
    ByteRows every(AllBytes(), AllBytes());
    for (int level : kLevels) {
        for (int a = -1; a <= 257; a++) {
            bool branch_edge = a <= 1 || a == 64 || (a >= 127 && a <= 129) || a >= 255;
            for (const ByteRows* rows : {&some, &every}) {
                if (rows == &every && !branch_edge) {
                    continue;
                }
                for (const Slot& slot : slots) {
                    ExpectSameOpacity(level, rows->dst, rows->src, a, slot.fn, slot.name);
                }
                // The cross-fade writes a third row from the two.
                ExpectSameBytes(level, rows->dst, 0, [&](const PixelKernelTableRecord& t, uint8_t* out) {
                    t.CrossFadeSpan(out, rows->dst.data(), rows->src.data(), a, rows->dst.size());
                }, "CrossFade a " + std::to_string(a));
            }
        }
    }
}

// AlphaOpacityBlendSpan depends on (a, A) through f = (a*A) >> 8: every a with the edge
// alphas, every alpha with some a (both over edge values of d and s), then every (d, s) pair.
TEST(SpanKernelFlavours, AlphaOpacityBlendOverOpacitiesAlphasAndPairs) {
    PixelRows edge_alphas(kEdges, kEdges, kAlphaEdges);
    PixelRows every_alpha(kEdges, kEdges, AllBytes());
    PixelRows pairs(AllBytes(), AllBytes(), {0, 128, 255});
    auto fn = &PixelKernelTableRecord::AlphaOpacityBlendSpan;
    for (int level : kLevels) {
        for (int a = 0; a <= 256; a++) {
            ExpectSameOpacity(level, edge_alphas.dst, edge_alphas.src, a, fn, "AlphaOpacityBlend");
        }
        for (int a : {1, 64, 127, 128, 129, 255, 256}) {
            ExpectSameOpacity(level, every_alpha.dst, every_alpha.src, a, fn, "AlphaOpacityBlend alphas");
        }
        for (int a : {0, 128, 256}) {
            ExpectSameOpacity(level, pairs.dst, pairs.src, a, fn, "AlphaOpacityBlend pairs");
        }
    }
}

// MaskBlendSpan with table weights (level 1, and level 2 with softness 256): every weight 0..256
// and some beyond, over every d with the edge values of s, and every (d, s) pair for a few
// weights. The mask byte of pixel p is (7p) & 255; the table maps it to the weight under test
// except for a few bytes, so neighbouring pixels also mix weights.
TEST(SpanKernelFlavours, MaskBlendTableWeights) {
    PixelRows some(AllBytes(), kEdges, {0});
    PixelRows every(AllBytes(), AllBytes(), {0});
    auto run = [](int level, const PixelRows& rows, int32_t w) {
        std::vector<uint8_t> mask(rows.dst.size());
        for (size_t i = 0; i < mask.size(); i++) {
            mask[i] = static_cast<uint8_t>((i / 4 * 7 + i % 4) & 255);
        }
        for (int m = 0; m < 256; m++) {
            MaskWeightTable[m] = (m % 37 == 5) ? (m & 1) : w;
        }
        ExpectSameBytes(level, rows.dst, 0, [&](const PixelKernelTableRecord& t, uint8_t* d) {
            t.MaskBlendSpan(d, rows.src.data(), mask.data(), 40, 256, rows.dst.size());
        }, "MaskBlend weight " + std::to_string(w));
    };
    for (int level : kLevels) {
        for (int32_t w = -1; w <= 257; w++) {
            run(level, some, w);
        }
        for (int32_t w : {-300, 300, 70000}) {
            run(level, some, w);
        }
        for (int32_t w : {2, 128, 255, 256}) {
            run(level, every, w);
        }
    }
}

// MaskBlendSpan at level 2 with a softness other than 256: every (d, m) pair with the edge values
// of s, for thresholds and softnesses that include the extreme 16-bit values and ones beyond
// them, and every (d, s) pair with the edge mask bytes for two of them.
TEST(SpanKernelFlavours, MaskBlendThresholdSoftness) {
    struct Rows {
        std::vector<uint8_t> dst, src, mask;
        Rows(const std::vector<int>& ss, const std::vector<int>& ms) {
            for (int m : ms) {
                for (int s : ss) {
                    for (int d = 0; d < 256; d++) {
                        dst.push_back(uint8_t(d));
                        src.push_back(uint8_t(s));
                        mask.push_back(uint8_t(m));
                    }
                }
            }
        }
    };
    Rows every(AllBytes(), kEdges);
    Rows some(kEdges, AllBytes());
    for (int m = 0; m < 256; m++) {
        MaskWeightTable[m] = m + 1;
    }
    struct Case {
        int32_t t, k;
        bool every;
    } cases[] = {{128, 0, true}, {100, 64, true}, {128, 0, false}, {100, 64, false}, {0, 255, false},
                 {255, 1, false}, {256, 2, false}, {-5, 300, false}, {32767, -32768, false},
                 {-32768, 32767, false}, {200, 100000, false}, {7, -1, false}};
    for (const Case& c : cases) {
        const Rows& rows = c.every ? every : some;
        ExpectSameBytes(2, rows.dst, 0, [&](const PixelKernelTableRecord& t, uint8_t* d) {
            t.MaskBlendSpan(d, rows.src.data(), rows.mask.data(), c.t, c.k, rows.dst.size());
        }, "MaskBlend t " + std::to_string(c.t) + " k " + std::to_string(c.k));
    }
}

// AlphaOverSpan: every (Da, A) pair, each with (d, s) pairs from the edge values in the colour
// lanes, and rows of every short length.
TEST(SpanKernelFlavours, AlphaOverForEveryAlphaPair) {
    std::vector<uint8_t> dst, src;
    for (int da = 0; da < 256; da++) {
        for (int sa = 0; sa < 256; sa++) {
            for (size_t e = 0; e < kEdges.size(); e += 3) {
                int d = kEdges[e];
                int s = kEdges[kEdges.size() - 1 - e];
                uint8_t dp[4] = {uint8_t(d), uint8_t(s), uint8_t(255 - d), uint8_t(da)};
                uint8_t sp[4] = {uint8_t(s), uint8_t(d), uint8_t(e * 13), uint8_t(sa)};
                dst.insert(dst.end(), dp, dp + 4);
                src.insert(src.end(), sp, sp + 4);
            }
        }
    }
    ExpectSameTwoOperand(1, dst, src, &PixelKernelTableRecord::AlphaOverSpan, "AlphaOver");
    for (size_t pixels = 1; pixels <= 9; pixels++) {
        std::vector<uint8_t> d(dst.begin() + 4000, dst.begin() + 4000 + pixels * 4 + 8);
        ExpectSameBytes(1, d, 4, [&](const PixelKernelTableRecord& t, uint8_t* out) {
            t.AlphaOverSpan(out, src.data() + 4000, pixels * 4);
        }, "AlphaOver pixels " + std::to_string(pixels));
    }
}

// AverageSpan: random rows, every count 1..40 and a long row, both levels.
TEST(SpanKernelFlavours, AverageOverRandomRows) {
    uint32_t state = 12345;
    for (int level : kLevels) {
        for (size_t count : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 40, 4096}) {
            size_t stride = count * 2 + 3;
            std::vector<uint8_t> src = RandomBytes(stride * 2 * 4, &state);
            std::vector<uint8_t> dst(count * 4 + 8, 0xA5);  // bytes past the row stay as they are
            ExpectSameBytes(level, dst, 0, [&](const PixelKernelTableRecord& t, uint8_t* d) {
                t.AverageSpan(d, src.data(), stride, count);
            }, "Average count " + std::to_string(count));
        }
    }
}

// Short rows of every pixel-kernel slot: 1 to 9 pixels at both destination phases, random
// bytes, so the group, tail and prologue splits of both flavours are compared.
TEST(SpanKernelFlavours, ShortRowsAtBothPhases) {
    uint32_t state = 99;
    for (int m = 0; m < 256; m++) {
        MaskWeightTable[m] = m + 1;
    }
    for (int level : kLevels) {
        for (size_t pixels = 1; pixels <= 9; pixels++) {
            for (size_t phase : {0, 4}) {
                for (int round = 0; round < 40; round++) {
                    size_t n = pixels * 4;
                    std::vector<uint8_t> dst = RandomBytes(n + 8, &state);
                    std::vector<uint8_t> src = RandomBytes(n, &state);
                    std::vector<uint8_t> mask = RandomBytes(n, &state);
                    int32_t a = static_cast<int32_t>(NextRandom(&state) % 257);
                    if (round == 0) {
                        a = 128;
                    }
                    std::string at = " pixels " + std::to_string(pixels) + " a " + std::to_string(a);
                    auto two = [&](BlendSpanFn PixelKernelTableRecord::*fn, const char* name) {
                        ExpectSameBytes(level, dst, phase, [&](const PixelKernelTableRecord& t, uint8_t* d) {
                            (t.*fn)(d, src.data(), n);
                        }, name + at);
                    };
                    auto opa = [&](BlendOpacitySpanFn PixelKernelTableRecord::*fn, const char* name) {
                        ExpectSameBytes(level, dst, phase, [&](const PixelKernelTableRecord& t, uint8_t* d) {
                            (t.*fn)(d, src.data(), a, n);
                        }, name + at);
                    };
                    two(&PixelKernelTableRecord::AlphaBlendSpan, "AlphaBlend");
                    two(&PixelKernelTableRecord::AddSpan, "Add");
                    two(&PixelKernelTableRecord::SubtractSpan, "Subtract");
                    two(&PixelKernelTableRecord::MultiplySpan, "Multiply");
                    two(&PixelKernelTableRecord::ScreenSpan, "Screen");
                    two(&PixelKernelTableRecord::LightenSpan, "Lighten");
                    two(&PixelKernelTableRecord::DarkenSpan, "Darken");
                    two(&PixelKernelTableRecord::LinearBurnSpan, "LinearBurn");
                    two(&PixelKernelTableRecord::LinearLightSpan, "LinearLight");
                    opa(&PixelKernelTableRecord::OpacityBlendSpan, "OpacityBlend");
                    opa(&PixelKernelTableRecord::AlphaOpacityBlendSpan, "AlphaOpacityBlend");
                    opa(&PixelKernelTableRecord::AddOpacitySpan, "AddOpacity");
                    opa(&PixelKernelTableRecord::ScreenOpacitySpan, "ScreenOpacity");
                    ExpectSameBytes(level, dst, phase, [&](const PixelKernelTableRecord& t, uint8_t* out) {
                        t.CrossFadeSpan(out, src.data(), mask.data(), a, n);
                    }, "CrossFade" + at);
                    for (int32_t k : {256, 100}) {
                        ExpectSameBytes(level, dst, phase, [&](const PixelKernelTableRecord& t, uint8_t* d) {
                            t.MaskBlendSpan(d, src.data(), mask.data(), a - 60, k, n);
                        }, "MaskBlend k " + std::to_string(k) + at);
                    }
                }
            }
        }
    }
}

// --- Worked cases ---------------------------------------------------------------------------

struct RowCase {
    const char* what;
    int level;
    size_t phase;
    std::vector<uint8_t> dst, src;
    std::function<void(const PixelKernelTableRecord&, uint8_t*, const uint8_t*, size_t)> run;
    std::vector<uint8_t> want;
    size_t n = 0;  // bytes passed to the kernel; 0 for the whole row
};

TEST(SpanKernelRows, WorkedCasesInBothFlavours) {
    auto opacity = [](int32_t a) {
        return [a](const PixelKernelTableRecord& t, uint8_t* d, const uint8_t* s, size_t n) {
            t.OpacityBlendSpan(d, s, a, n);
        };
    };
    auto add_opacity = [](const PixelKernelTableRecord& t, uint8_t* d, const uint8_t* s, size_t n) {
        t.AddOpacitySpan(d, s, 128, n);
    };
    auto alpha_blend = [](const PixelKernelTableRecord& t, uint8_t* d, const uint8_t* s, size_t n) {
        t.AlphaBlendSpan(d, s, n);
    };
    auto alpha_over = [](const PixelKernelTableRecord& t, uint8_t* d, const uint8_t* s, size_t n) {
        t.AlphaOverSpan(d, s, n);
    };
    auto fill = [](const PixelKernelTableRecord& t, uint8_t* d, const uint8_t*, size_t n) {
        t.FillPixelsSpan(d, n, 0x44332211u);
    };
    std::vector<uint8_t> d3(12, 3), s4(12, 4);
    RowCase cases[] = {
        // 8 bytes in a group, 4 in the tail: the group saturates, the tail rounds down.
        {"AddOpacity 250/50/128", 1, 0, std::vector<uint8_t>(12, 250), std::vector<uint8_t>(12, 50),
         add_opacity, {255, 255, 255, 255, 255, 255, 255, 255, 252, 252, 252, 252}},
        {"AddOpacity 250/50/128", 2, 0, std::vector<uint8_t>(12, 250), std::vector<uint8_t>(12, 50),
         add_opacity, {255, 255, 255, 255, 255, 255, 255, 255, 252, 252, 252, 252}},
        // a = 128: level 1 halves each byte, level 2 rounds the sum up; tails round down.
        {"OpacityBlend 3/4/128", 1, 0, d3, s4, opacity(128), std::vector<uint8_t>(12, 3)},
        {"OpacityBlend 3/4/128", 2, 0, d3, s4, opacity(128), {4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3}},
        // Four bytes off alignment, level 2 first takes 4 bytes in the scalar form.
        {"OpacityBlend 3/4/128 off 4", 2, 4, d3, s4, opacity(128), {3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4}},
        {"OpacityBlend 3/4/128 off 4", 1, 4, d3, s4, opacity(128), std::vector<uint8_t>(12, 3)},
        {"OpacityBlend a 256", 1, 0, {10, 20, 30, 40}, {90, 80, 70, 60}, opacity(256), {90, 80, 70, 60}},
        // Three pixels at level 1: the group changes alpha, the last pixel keeps it.
        {"AlphaBlend odd count", 1, 0,
         {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100},
         {200, 200, 200, 128, 200, 200, 200, 128, 200, 200, 200, 128}, alpha_blend,
         {150, 150, 150, 114, 150, 150, 150, 114, 150, 150, 150, 100}},
        // Level 2 at phase 4: the first pixel is the prologue and keeps its alpha.
        {"AlphaBlend prologue", 2, 4,
         {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100},
         {200, 200, 200, 128, 200, 200, 200, 128, 200, 200, 200, 128}, alpha_blend,
         {150, 150, 150, 100, 150, 150, 150, 114, 150, 150, 150, 114}},
        // Alpha over: nothing over nothing stays as it is; an opaque source replaces; half over
        // opaque weighs 128.
        {"AlphaOver Da = A = 0", 1, 0, {10, 20, 30, 0}, {200, 100, 50, 0}, alpha_over, {10, 20, 30, 0}},
        {"AlphaOver opaque source", 2, 0, {10, 20, 30, 0}, {200, 100, 50, 255}, alpha_over, {200, 100, 50, 255}},
        {"AlphaOver half over opaque", 1, 0, {0, 100, 255, 255}, {200, 0, 0, 128}, alpha_over, {100, 50, 127, 255}},
        {"FillPixels n = 10", 1, 0, std::vector<uint8_t>(12, 0xEE), {}, fill,
         {0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 0xEE, 0xEE, 0xEE, 0xEE}, 10},
    };
    for (const RowCase& c : cases) {
        for (SpanKernelFlavour flavour : {SPAN_KERNELS_SCALAR, SPAN_KERNELS_SIMD}) {
            PixelKernelTableRecord table = Table(c.level, flavour);
            PhasedBuffer buf(c.dst.size(), c.phase);
            memcpy(buf.data, c.dst.data(), c.dst.size());
            size_t n = c.n != 0 ? c.n : c.dst.size();
            c.run(table, buf.data, c.src.data(), n);
            std::vector<uint8_t> got(buf.data, buf.data + c.dst.size());
            EXPECT_EQ(got, c.want) << c.what << " level " << c.level << " flavour " << flavour;
        }
    }
}

// One pixel through every slot that has a scalar form (a span of 4 bytes never reaches a whole
// 8-byte group; slot 12 works in groups of 4, so its table formula applies) and through the
// alpha-over slots 20 to 23, against the formulas written out here, at both levels and in both
// flavours. floor(x / 256) is x >> 8 (an arithmetic shift); trunc is C++'s integer division.
namespace formulas {

using Pixel = std::array<int, 4>;  // B, G, R, A

int Floor256(int x) { return x >> 8; }
int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

struct Inputs {
    Pixel d, s;
    int a, f;  // opacity 0..256, fade 0..256
    int level;
};

// Every byte by one formula of (d, s).
Pixel EachByte(const Inputs& in, int (*fn)(int d, int s, const Inputs& in)) {
    Pixel out;
    for (int i = 0; i < 4; i++) out[i] = fn(in.d[i], in.s[i], in);
    return out;
}
// Colour bytes by a formula, the alpha byte kept.
Pixel ColourBytes(const Inputs& in, int (*fn)(int d, int s, const Inputs& in)) {
    Pixel out = EachByte(in, fn);
    out[3] = in.d[3];
    return out;
}

// The alpha-over colour and alpha from the new alpha R and a colour formula.
Pixel AlphaOverPixel(const Inputs& in, int r, int (*colour)(int d, int s, int r, const Inputs& in)) {
    Pixel out;
    for (int i = 0; i < 3; i++) out[i] = colour(in.d[i], in.s[i], r, in);
    out[3] = r & 255;
    return out;
}
int AlphaOverR(int da, int sa) { return da + sa - da * sa / 255; }
Pixel AlphaOver(const Inputs& in, int da) {
    int r = AlphaOverR(da, in.s[3]);
    return AlphaOverPixel(in, r, [](int d, int s, int r, const Inputs& in) {
        int w = r == 0 ? 0 : 256 * in.s[3] / r;
        return d + Floor256((s - d) * w);
    });
}
int FadedDa(const Inputs& in) { return ((in.d[3] * in.f) >> 8) & 255; }

struct Slot {
    const char* name;
    std::function<void(const PixelKernelTableRecord&, uint8_t* d, const uint8_t* s, const Inputs&)> run;
    std::function<Pixel(const Inputs&)> expected;
};

std::vector<Slot> Slots() {
    return {
        {"4 OpacityBlend", [](auto& t, uint8_t* d, const uint8_t* s, auto& in) { t.OpacityBlendSpan(d, s, in.a, 4); },
         [](auto& in) { return EachByte(in, [](int d, int s, auto& in) { return d + Floor256((s - d) * in.a); }); }},
        {"5 AlphaBlend", [](auto& t, uint8_t* d, const uint8_t* s, auto&) { t.AlphaBlendSpan(d, s, 4); },
         [](auto& in) { return ColourBytes(in, [](int d, int s, auto& in) { return d + Floor256((s - d) * (in.s[3] + 1)); }); }},
        {"6 AlphaOpacityBlend", [](auto& t, uint8_t* d, const uint8_t* s, auto& in) { t.AlphaOpacityBlendSpan(d, s, in.a, 4); },
         [](auto& in) {
             return ColourBytes(in, [](int d, int s, auto& in) {
                 int f = (in.a * in.s[3]) >> 8;
                 if (in.level == 1) return ((d * (256 - f)) >> 8) + (((f + 1) * s) >> 8);
                 return d + Floor256((s - d) * ((f & 255) + 1));
             });
         }},
        {"8 CrossFade", [](auto& t, uint8_t* d, const uint8_t* s, auto& in) { t.CrossFadeSpan(d, d, s, in.a, 4); },
         [](auto& in) { return EachByte(in, [](int d, int s, auto& in) { return d + Floor256((s - d) * in.a); }); }},
        {"9 Add", [](auto& t, uint8_t* d, const uint8_t* s, auto&) { t.AddSpan(d, s, 4); },
         [](auto& in) { return EachByte(in, [](int d, int s, auto&) { return std::min(d + s, 255); }); }},
        {"10 AddOpacity", [](auto& t, uint8_t* d, const uint8_t* s, auto& in) { t.AddOpacitySpan(d, s, in.a, 4); },
         [](auto& in) { return EachByte(in, [](int d, int s, auto& in) { return d + Floor256((std::min(d + s, 255) - d) * in.a); }); }},
        {"11 Subtract", [](auto& t, uint8_t* d, const uint8_t* s, auto&) { t.SubtractSpan(d, s, 4); },
         [](auto& in) { return EachByte(in, [](int d, int s, auto&) { return std::max(s - d, 0); }); }},
        {"12 Multiply", [](auto& t, uint8_t* d, const uint8_t* s, auto&) { t.MultiplySpan(d, s, 4); },
         [](auto& in) { return EachByte(in, [](int d, int s, auto&) { return (d * (s + 1)) >> 8; }); }},
        {"13 Screen", [](auto& t, uint8_t* d, const uint8_t* s, auto&) { t.ScreenSpan(d, s, 4); },
         [](auto& in) { return EachByte(in, [](int d, int s, auto&) { return s + d - s * d / 255; }); }},
        {"14 ScreenOpacity", [](auto& t, uint8_t* d, const uint8_t* s, auto& in) { t.ScreenOpacitySpan(d, s, in.a, 4); },
         [](auto& in) {
             return EachByte(in, [](int d, int s, auto& in) { return d + Floor256((s + d - s * d / 255 - d) * in.a); });
         }},
        {"15 Lighten", [](auto& t, uint8_t* d, const uint8_t* s, auto&) { t.LightenSpan(d, s, 4); },
         [](auto& in) { return EachByte(in, [](int d, int s, auto&) { return std::max(d, s); }); }},
        {"16 Darken", [](auto& t, uint8_t* d, const uint8_t* s, auto&) { t.DarkenSpan(d, s, 4); },
         [](auto& in) { return EachByte(in, [](int d, int s, auto&) { return std::min(d, s); }); }},
        {"17 LinearBurn", [](auto& t, uint8_t* d, const uint8_t* s, auto&) { t.LinearBurnSpan(d, s, 4); },
         [](auto& in) { return EachByte(in, [](int d, int s, auto&) { return std::max(0, d + s - 255); }); }},
        {"18 LinearLight", [](auto& t, uint8_t* d, const uint8_t* s, auto&) { t.LinearLightSpan(d, s, 4); },
         [](auto& in) { return EachByte(in, [](int d, int s, auto&) { return Clamp(d + 2 * s - 256, 0, 255); }); }},
        {"20 AlphaOver", [](auto& t, uint8_t* d, const uint8_t* s, auto&) { t.AlphaOverSpan(d, s, 4); },
         [](auto& in) { return AlphaOver(in, in.d[3]); }},
        {"21 AlphaOverOpacity", [](auto& t, uint8_t* d, const uint8_t* s, auto& in) { t.AlphaOverOpacitySpan(d, s, in.a, 4); },
         [](auto& in) {
             int da = in.d[3], sa = in.s[3];
             int r = (da + Floor256((sa - da * sa / 255) * in.a)) & 255;
             return AlphaOverPixel(in, r, [](int d, int s, int r, const Inputs& in) {
                 int w = (r == 0 ? 0 : 256 * in.s[3] / r) * in.a;
                 return d + ((s - d) * w >> 16);
             });
         }},
        {"22 AlphaOverFadedDest", [](auto& t, uint8_t* d, const uint8_t* s, auto& in) { t.AlphaOverFadedDestSpan(d, s, in.f, 4); },
         [](auto& in) { return AlphaOver(in, FadedDa(in)); }},
        {"23 AlphaOverWeighted", [](auto& t, uint8_t* d, const uint8_t* s, auto& in) { t.AlphaOverWeightedSpan(d, s, in.f, in.a, 4); },
         [](auto& in) {
             int da = FadedDa(in), sa = in.s[3];
             int r = (da + Floor256((sa - Floor256((sa + 1) * da)) * in.a)) & 255;
             return AlphaOverPixel(in, r, [](int d, int s, int r, const Inputs& in) {
                 return d + Floor256((s - d) * in.a) * in.s[3] / (r + 1);
             });
         }},
    };
}

}  // namespace formulas

TEST(SpanKernelRows, OnePixelFollowsTheFormulaOfEverySlot) {
    using formulas::Inputs;
    const Inputs rows[] = {
        {{10, 200, 128, 77}, {250, 3, 128, 200}, 100, 200, 0},
        {{255, 0, 17, 255}, {0, 255, 129, 1}, 256, 256, 0},
        {{3, 128, 254, 0}, {4, 127, 1, 0}, 0, 0, 0},
        {{90, 91, 92, 128}, {200, 10, 92, 255}, 129, 128, 0},
        {{0, 255, 64, 200}, {255, 0, 64, 128}, 255, 37, 0},
    };
    for (Inputs in : rows) {
        for (int level : kLevels) {
            in.level = level;
            for (SpanKernelFlavour flavour : {SPAN_KERNELS_SCALAR, SPAN_KERNELS_SIMD}) {
                PixelKernelTableRecord table = Table(level, flavour);
                for (const formulas::Slot& slot : formulas::Slots()) {
                    PhasedBuffer d(4, 0);
                    uint8_t s[4];
                    for (int i = 0; i < 4; i++) {
                        d.data[i] = static_cast<uint8_t>(in.d[i]);
                        s[i] = static_cast<uint8_t>(in.s[i]);
                    }
                    slot.run(table, d.data, s, in);
                    formulas::Pixel want = slot.expected(in);
                    for (int i = 0; i < 4; i++) {
                        EXPECT_EQ(d.data[i], want[i] & 255)
                            << slot.name << " level " << level << " flavour " << flavour << " byte " << i
                            << " d " << in.d[i] << " s " << in.s[i] << " a " << in.a << " f " << in.f;
                    }
                }
            }
        }
    }
}

// AverageSpan rounds differently at the two levels: (0 + 1 + 0 + 2) >> 2 = 0 against
// avg(avg(0, 0), avg(1, 2)) = 1.
TEST(SpanKernelRows, AverageRoundingByLevel) {
    const uint8_t top[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    const uint8_t below[8] = {0, 0, 0, 0, 2, 2, 2, 2};
    uint8_t src[16];
    memcpy(src, top, 8);
    memcpy(src + 8, below, 8);
    for (SpanKernelFlavour flavour : {SPAN_KERNELS_SCALAR, SPAN_KERNELS_SIMD}) {
        for (int level : kLevels) {
            uint8_t out[4] = {};
            Table(level, flavour).AverageSpan(out, src, 2, 1);
            EXPECT_EQ(out[0], level == 1 ? 0 : 1) << "level " << level << " flavour " << flavour;
        }
    }
}

// --- Dispatch -------------------------------------------------------------------------------

TEST(SpanKernelDispatch, LevelFollowsProcessorAndSettings) {
    SelectSpanKernels(1, 1);
    if (!CpuFeatureFlags.sse || !CpuFeatureFlags.sse2) {
        GTEST_SKIP() << "processor without SSE and SSE2";
    }
    struct Case {
        int allow_sse, allow_sse2, level;
    } cases[] = {{0, 0, 1}, {1, 0, 2}, {0, 1, 3}, {1, 1, 3}};
    for (const Case& c : cases) {
        SelectSpanKernels(c.allow_sse, c.allow_sse2);
        EXPECT_EQ(SpanKernelLevel, c.level) << c.allow_sse << "," << c.allow_sse2;
    }
    SelectSpanKernels(1, 1);
}

TEST(SpanKernelDispatch, NoCpuidLeavesFlagsClearAndChoosesLevelOne) {
    CpuidForcedOff = 1;
    EXPECT_EQ(IsCpuidSupported(), 0);
    SelectSpanKernels(1, 1);
    CpuidForcedOff = 0;
    const uint8_t* flags = reinterpret_cast<const uint8_t*>(&CpuFeatureFlags);
    for (size_t i = 0; i < sizeof(CpuFeatureFlags); i++) {
        EXPECT_EQ(flags[i], 0) << "flag " << i;
    }
    EXPECT_EQ(SpanKernelLevel, 1);
    // The table is whole: level-1 routines in every slot.
    PixelKernelTableRecord level1 = Table(1, SPAN_KERNELS_SIMD);
    EXPECT_EQ(memcmp(&PixelKernelTable, &level1, sizeof(level1)), 0);
    SelectSpanKernels(1, 1);
}

TEST(SpanKernelDispatch, AllocZeroedClearsTheBlock) {
    for (size_t bytes : {1, 7, 64, 4099}) {
        uint8_t* block = static_cast<uint8_t*>(AllocZeroed(bytes));
        ASSERT_NE(block, nullptr);
        for (size_t i = 0; i < bytes; i++) {
            ASSERT_EQ(block[i], 0) << bytes << " bytes, byte " << i;
        }
        free(block);
    }
}

}  // namespace
