// Builds the blend lookup tables: signed products, alpha divide, add/subtract clamps and the
// sixteen per-mode result tables. The soft-light square roots are taken here, once.
#include <cmath>
#include <cstdlib>

#include "draw/blend_modes.h"

// Zero-filled at program start; every lookup reads zeros until BuildSignedProductTables and then
// BuildBlendTables have filled them.
uint8_t BlendResultTables[16][65536];
uint8_t AddClampTable[511];
uint8_t SubtractClampTable[511];
uint16_t AlphaDivideTable[256][256];
int16_t SignedProduct255Table[257][512];
int16_t SignedProduct256Table[257][512];

// Memory order of the result tables (see the header).
enum : int8_t {
    // The enumerators count from 0 in memory order, so each one is its table's first index.
    // BlendResultTableIndex maps a mode onto them: for example, BLEND_SOFT_LIGHT (15) maps to 8,
    // which is T_SOFT_LIGHT.
    T_MULTIPLY, T_DIVIDE, T_SCREEN, T_DIFFERENCE, T_EXCLUSION, T_COLOR_DODGE, T_COLOR_BURN,
    T_HARD_LIGHT, T_SOFT_LIGHT, T_VIVID_LIGHT, T_LINEAR_LIGHT, T_LINEAR_BURN, T_OVERLAY,
    T_PIN_LIGHT, T_LIGHTEN, T_DARKEN,
};


namespace {

int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// trunc(i*x/255) for i = 0..256, x = -255..255, from the signed-product table.
int Product255(int i, int x) { return SignedProduct255Table[i][255 + x]; }

// floor(v / 2^n) for a signed v: an arithmetic shift, written so it is defined for negatives.
int FloorShift(int64_t v, int n) { return static_cast<int>(v >= 0 ? v >> n : -((-v - 1) >> n) - 1); }

}  // namespace

// Computed in double, and the cast truncates toward zero. For d = 0: sqrt(256) = 16, 16*768 =
// 12288, and 16384 - 12288 = 4096.
int32_t SoftLightLowWeight(int32_t d) {
    return static_cast<int32_t>(16384.0 - std::sqrt(256.0 - d) * (768 - 8 * d));
}

namespace {

// Every branch adds floor((s - 128)*x / 2^n) to d. Below 128 the shift is 15 and x comes from
// sqrt(256 - d). From 128 up it is the low weight with shift 15 when d <= 32, else the sqrt weight
// with shift 16.
int SoftLight(int s, int d) {
    if (s < 128) {
        const int x = static_cast<int>(16384.0 - std::sqrt(256.0 - d));
        // For s = 0, d = 0: x = 16368, (-128)*16368 = -2095104, and floor of that over 32768 is
        // -64, so d - 64 clamps to 0.
        return Clamp255(d + FloorShift(int64_t{s - 128} * x, 15));
    }
    if (d <= 32) {
        return Clamp255(d + FloorShift(int64_t{s - 128} * SoftLightLowWeight(d), 15));
    }
    // For s = 255, d = 100: x = trunc(16384 - 12.49) = 16371, 127*16371 = 2079117, and >> 16 gives
    // 31, so the result is 131.
    const int x = static_cast<int>(16384.0 - std::sqrt(256.0 - d));
    return Clamp255(d + FloorShift(int64_t{s - 128} * x, 16));
}

// Returning early for s = 0 and s = 255 keeps both divisors, 2*s and 510 - 2*s, non-zero.
int VividLight(int s, int d) {
    if (s == 0) return 0;
    if (s == 255) return 255;
    if (s < 128) return Clamp255(255 * (d + 2 * s - 255) / (2 * s));  // '/' truncates toward 0
    return Clamp255(255 * d / (510 - 2 * s));
}

// The destination byte picks the branch. For d = 200, s = 100: Product255(100, 112) = 43, so 400 -
// 257 + 43 = 186. Both 2*d and 2*(256 - d) stay within 0..254.
int Overlay(int s, int d) {
    if (d < 128) return Product255(s, 2 * d);
    if (d == 128) return s;
    return Clamp255(2 * d - 257 + Product255(s, 2 * (256 - d)));
}

int HardLight(int s, int d) {
    if (s < 128) return Product255(d, 2 * s);
    if (s == 128) return d;
    return Clamp255(2 * s - 257 + Product255(d, 2 * (256 - s)));
}

// R(s, d) of every mode that has a result table, indexed by table.
int TableResult(int table, int s, int d) {
    switch (table) {
        case T_MULTIPLY: return s * d / 255;
        // d = 0 is handled apart so that 255*s/d never divides by zero. For s = 100, d = 50 the
        // quotient is 510, clamped to 255.
        case T_DIVIDE: return d == 0 ? (s == 0 ? 0 : 255) : Clamp255(255 * s / d);
        case T_SCREEN: return s + d - Product255(s, d);
        case T_DIFFERENCE: return std::abs(s - d);
        case T_EXCLUSION: return s + d - 2 * (s * d / 255);
        case T_COLOR_DODGE: return Clamp255(256 * d / (256 - s));
        case T_COLOR_BURN: return Clamp255(255 - 256 * (255 - d) / (s + 1));
        case T_HARD_LIGHT: return HardLight(s, d);
        case T_SOFT_LIGHT: return SoftLight(s, d);
        case T_VIVID_LIGHT: return VividLight(s, d);
        case T_LINEAR_LIGHT: return Clamp255(d + 2 * s - 256);
        case T_LINEAR_BURN: return Clamp255(s + d - 255);
        case T_OVERLAY: return Overlay(s, d);
        case T_PIN_LIGHT: return s < 128 ? (d < 2 * s ? d : 2 * s) : (d > 2 * s - 255 ? d : 2 * s - 255);
        case T_LIGHTEN: return s > d ? s : d;
        default: return s < d ? s : d;  // T_DARKEN
    }
}

}  // namespace

// i runs through 256 inclusive, giving 257 rows, and k - 255 spans -255..256. '/' truncates toward
// zero: i = 100, k = 0 gives -100.
void BuildSignedProductTables() {
    for (int i = 0; i <= 256; ++i) {
        for (int k = 0; k < 512; ++k) {
            SignedProduct255Table[i][k] = static_cast<int16_t>(i * (k - 255) / 255);
            SignedProduct256Table[i][k] = static_cast<int16_t>(i * (k - 255) / 256);
        }
    }
}

// Screen, overlay and hard light read SignedProduct255Table through Product255. This must
// therefore run after BuildSignedProductTables, or zero products would be built into their result
// tables.
void BuildBlendTables() {
    for (int a = 0; a < 256; ++a) {
        for (int k = 0; k < 256; ++k) {
            AlphaDivideTable[a][k] = static_cast<uint16_t>(a == 0 ? 0 : 256 * k / a);
        }
    }
    for (int x = 0; x <= 510; ++x) {
        AddClampTable[x] = static_cast<uint8_t>(x < 255 ? x : 255);
        // The index s - d + 255 runs over 0..510. For s = 10, d = 200 it looks up entry 65, which
        // holds 0.
        SubtractClampTable[x] = static_cast<uint8_t>(x > 255 ? x - 255 : 0);
    }
    for (int t = 0; t < 16; ++t) {
        for (int s = 0; s < 256; ++s) {
            for (int d = 0; d < 256; ++d) {
                BlendResultTables[t][s * 256 + d] = static_cast<uint8_t>(TableResult(t, s, d));
            }
        }
    }
}

// Modes 0 to 2 are answered first because their BlendResultTableIndex entry is -1. The uint8_t
// operands promote to int, so s - d + 255 cannot wrap.
uint8_t BlendResult(int32_t mode, uint8_t s, uint8_t d) {
    switch (mode) {
        case BLEND_NORMAL: return s;
        case BLEND_ADD: return AddClampTable[d + s];
        case BLEND_SUBTRACT: return SubtractClampTable[s - d + 255];
        default: break;
    }
    if (mode < 0 || mode >= BLEND_MODE_COUNT) return d;
    return BlendResultTables[BlendResultTableIndex[mode]][s * 256 + d];
}
