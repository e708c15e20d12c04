// The blend result tables and weight tables against an independent coding of the formulas (in
// double precision), entry by entry, and the worked values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "draw/blend_modes.h"

namespace {

// The fixture's suite setup runs once, before the first test in the suite, so every test below
// reads tables that are already filled.
class BlendTables : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        BuildSignedProductTables();
        BuildBlendTables();
    }
};

// Converts to int by truncation inside the byte range and saturates outside it, e.g. 12.9 gives
// 12, -3.5 gives 0, 300 gives 255.
int Clamp(double v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v)); }
// Truncates toward zero, so negative quotients round up: T(-0.4) is 0, not -1 as floor would give.
double T(double v) { return std::trunc(v); }

// Each mode's R(s, d) written straight from the formulas, with doubles and no tables.
int Expected(int mode, int s, int d) {
    switch (mode) {
        case 0: return s;
        case 1: return std::min(d + s, 255);
        case 2: return std::max(s - d, 0);
        case 3: return static_cast<int>(T(s * d / 255.0));
        // Division by zero is split out: 0/0 gives 0 and any s over 0 gives 255; otherwise s=200,
        // d=100 gives trunc(510), capped to 255.
        case 4: return d == 0 ? (s == 0 ? 0 : 255) : std::min(255, static_cast<int>(T(255.0 * s / d)));
        case 5: return s + d - static_cast<int>(T(s * d / 255.0));
        case 6: return std::max(s, d);
        case 7: return std::min(s, d);
        case 8: return std::abs(s - d);
        case 9: return s + d - 2 * static_cast<int>(T(s * d / 255.0));
        case 10:
            if (d < 128) return static_cast<int>(T(2.0 * s * d / 255.0));
            if (d == 128) return s;
            // Above the midpoint, e.g. s=0, d=129: 258 - 257 + 0 = 1, which is a worked value
            // below.
            return 2 * d - 257 + static_cast<int>(T(2.0 * s * (256 - d) / 255.0));
        // 256 - s is never below 1, so no guard is needed; s=255 gives min(255, 256*d).
        case 11: return std::min(255, static_cast<int>(T(256.0 * d / (256 - s))));
        case 12: return std::max(0, 255 - static_cast<int>(T(256.0 * (255 - d) / (s + 1))));
        case 13: return std::max(0, s + d - 255);
        case 14:
            if (s < 128) return static_cast<int>(T(2.0 * s * d / 255.0));
            if (s == 128) return d;
            return 2 * s - 257 + static_cast<int>(T(2.0 * d * (256 - s) / 255.0));
        case 15: {
            double x, div = 32768.0;
            if (s < 128) {
                x = T(16384 - std::sqrt(256.0 - d));
            } else if (d <= 32) {
                x = T(16384 - std::sqrt(256.0 - d) * (768 - 8 * d));
            } else {
                x = T(16384 - std::sqrt(256.0 - d));
                div = 65536.0;
            }
            // floor, not T, because s < 128 makes the product negative. Traced for s=255, d=32: x
            // = trunc(16384 - sqrt(224)*512) = 8721, floor(127*8721/32768) = 33, giving 65. For
            // d=33: x = 16369, floor(127*16369/65536) = 31, giving 64.
            return Clamp(d + std::floor((s - 128) * x / div));
        }
        case 16:
            // s=0 and s=255 are answered first because each would make a divisor below zero.
            if (s == 0) return 0;
            if (s == 255) return 255;
            if (s < 128) return std::max(0, static_cast<int>(T(255.0 * (d + 2 * s - 255) / (2 * s))));
            return std::min(255, static_cast<int>(T(255.0 * d / (510 - 2 * s))));
        case 17: return Clamp(d + 2 * s - 256);
        default: return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
    }
}

TEST_F(BlendTables, EveryEntryOfEveryModeMatchesItsFormula) {
    for (int mode = 0; mode < BLEND_MODE_COUNT; ++mode) {
        int mismatches = 0;
        for (int s = 0; s < 256; ++s) {
            for (int d = 0; d < 256; ++d) {
                const int want = Expected(mode, s, d);
                ASSERT_GE(want, 0) << "mode " << mode << " s " << s << " d " << d;
                ASSERT_LE(want, 255) << "mode " << mode << " s " << s << " d " << d;
                if (BlendResult(mode, static_cast<uint8_t>(s), static_cast<uint8_t>(d)) != want) {
                    // Only the first four mismatches of a mode are reported, so one wrong table
                    // does not flood the log; the count still covers all of them.
                    if (++mismatches < 5) ADD_FAILURE() << "mode " << mode << " s " << s << " d " << d;
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << "mode " << mode;
    }
}

TEST_F(BlendTables, TablesLieInTheirMemoryOrder) {
    // multiply, divide, screen, difference, exclusion, color dodge, color burn, hard light,
    // soft light, vivid light, linear light, linear burn, overlay, pin light, lighten, darken
    const int order[16] = {3, 4, 5, 8, 9, 11, 12, 14, 15, 16, 17, 13, 10, 18, 6, 7};
    for (int t = 0; t < 16; ++t) {
        // The index packs s in the high byte and d in the low byte. A step of 772 = 3*256 + 4
        // moves s by 3 and d by 4, so 85 samples spread over the whole table.
        for (int i = 0; i < 65536; i += 257 * 3 + 1) {
            ASSERT_EQ(BlendResultTables[t][i], Expected(order[t], i >> 8, i & 255)) << "table " << t;
        }
    }
}

TEST_F(BlendTables, WorkedValues) {
    struct Case {
        int mode, s, d, want;
    };
    const Case cases[] = {
        {BLEND_DIVIDE, 0, 0, 0},        {BLEND_DIVIDE, 1, 0, 255},      {BLEND_DIVIDE, 200, 0, 255},
        {BLEND_OVERLAY, 0, 129, 1},     {BLEND_OVERLAY, 255, 255, 255}, {BLEND_OVERLAY, 77, 128, 77},
        {BLEND_VIVID_LIGHT, 255, 0, 255}, {BLEND_VIVID_LIGHT, 0, 255, 0},
        {BLEND_SOFT_LIGHT, 128, 90, 90}, {BLEND_SOFT_LIGHT, 0, 0, 0},
        {BLEND_SOFT_LIGHT, 255, 32, 65}, {BLEND_SOFT_LIGHT, 255, 33, 64},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BlendResult(c.mode, c.s, c.d), c.want) << "mode " << c.mode << " s " << c.s << " d " << c.d;
    }
    // A bad mode never reaches a table: the byte stays.
    EXPECT_EQ(BlendResult(19, 10, 99), 99);
    EXPECT_EQ(BlendResult(-1, 10, 99), 99);
}

TEST_F(BlendTables, WeightAndClampTables) {
    for (int a = 0; a < 256; ++a) {
        for (int k = 0; k < 256; ++k) {
            // Row 0 is all zeros; otherwise, e.g. a=128, k=64 gives trunc(16384/128) = 128.
            ASSERT_EQ(AlphaDivideTable[a][k], a == 0 ? 0 : static_cast<int>(T(256.0 * k / a)));
        }
    }
    // i runs to 256 inclusive and k - 255 spans -255..256, so each table is 257 rows of 512.
    for (int i = 0; i <= 256; ++i) {
        for (int k = 0; k < 512; ++k) {
            // Truncation matters for negatives: i=1, k=254 gives 0, while i=1, k=0 gives -1.
            ASSERT_EQ(SignedProduct255Table[i][k], static_cast<int>(T(i * (k - 255) / 255.0)));
            ASSERT_EQ(SignedProduct256Table[i][k], static_cast<int>(T(i * (k - 255) / 256.0)));
        }
    }
    // x reaches 510, the sum of two bytes; e.g. x=400 gives 255 from the add table and 145 from
    // the subtract table.
    for (int x = 0; x <= 510; ++x) {
        ASSERT_EQ(AddClampTable[x], std::min(x, 255));
        ASSERT_EQ(SubtractClampTable[x], std::max(x - 255, 0));
    }
}

}  // namespace
