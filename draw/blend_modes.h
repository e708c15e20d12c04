// The nineteen blend modes and their lookup tables: the per-byte result tables, the clamp tables
// of add and subtract, the alpha-divide table and the two signed-product tables. All are built
// once at start-up (BuildSignedProductTables, then BuildBlendTables) and read-only afterwards.
// The row kernels that use them are in draw/blend_kernels.h.
#pragma once

#include <cstdint>

// A CG's blend mode (CgImage::blendMode). R(s, d) is the result for one byte, s the child's
// (source) byte and d the folder's (destination) byte.
enum BlendModeId : int32_t {
    BLEND_NORMAL = 0,        // s
    BLEND_ADD = 1,           // min(d + s, 255)
    BLEND_SUBTRACT = 2,      // max(s - d, 0)
    BLEND_MULTIPLY = 3,      // trunc(s*d/255)
    BLEND_DIVIDE = 4,        // d = 0: 0 for s = 0 else 255; else min(255, trunc(255*s/d))
    BLEND_SCREEN = 5,        // s + d - trunc(s*d/255)
    BLEND_LIGHTEN = 6,       // max(s, d)
    BLEND_DARKEN = 7,        // min(s, d)
    BLEND_DIFFERENCE = 8,    // abs(s - d)
    BLEND_EXCLUSION = 9,     // s + d - 2*trunc(s*d/255)
    BLEND_OVERLAY = 10,
    BLEND_COLOR_DODGE = 11,
    BLEND_COLOR_BURN = 12,
    BLEND_LINEAR_BURN = 13,  // max(0, s + d - 255)
    BLEND_HARD_LIGHT = 14,
    BLEND_SOFT_LIGHT = 15,
    BLEND_VIVID_LIGHT = 16,
    BLEND_LINEAR_LIGHT = 17, // clamp(d + 2*s - 256, 0, 255)
    BLEND_PIN_LIGHT = 18,
    BLEND_MODE_COUNT = 19,
};

// Sixteen 64K-entry tables T[s*256 + d] = R(s, d), in this order in memory: multiply, divide,
// screen, difference, exclusion, color dodge, color burn, hard light, soft light, vivid light,
// linear light, linear burn, overlay, pin light, lighten, darken.
extern uint8_t BlendResultTables[16][65536];
// Index into BlendResultTables for each mode; -1 for modes 0, 1 and 2, which have no table.
inline constexpr int8_t BlendResultTableIndex[BLEND_MODE_COUNT] = {
    -1, -1, -1, 0, 1, 2, 14, 15, 3, 4, 12, 5, 6, 11, 7, 8, 9, 10, 13,
};
// Entry x = min(x, 255), x = 0..510, looked up at d + s (mode 1).
extern uint8_t AddClampTable[511];
// Entry x = max(x - 255, 0), x = 0..510, looked up at s - d + 255 (mode 2).
extern uint8_t SubtractClampTable[511];
// [a][k] = trunc(256*k/a) for a = 1..255; row 0 is all zero.
extern uint16_t AlphaDivideTable[256][256];
// [i][k] = trunc(i*(k - 255)/255), i = 0..256, k = 0..511.
extern int16_t SignedProduct255Table[257][512];
// [i][k] = trunc(i*(k - 255)/256), i = 0..256, k = 0..511.
extern int16_t SignedProduct256Table[257][512];

// The core initialisation's part: the two signed-product tables.
void BuildSignedProductTables();
// The alpha-divide, clamp and result tables (needs the signed-product tables).
void BuildBlendTables();

// The soft-light weight for s >= 128 and d <= 32: trunc(16384 - sqrt(256 - d)*(768 - 8*d)).
int32_t SoftLightLowWeight(int32_t d);

// R(s, d) of a mode through the tables; modes outside 0..18 give d (the byte is left alone).
uint8_t BlendResult(int32_t mode, uint8_t s, uint8_t d);
