// The pixel filters of the CG edit command: brightness, the box blurs, scatter, mirror, colour
// balance, threshold, mosaic, the waves, fill, negate, saturation, flip, sepia, swirl and the
// plain rectangle copy, each with its exact integer arithmetic. A filter reads the source CG's
// pixels over a rectangle and writes a result of the rectangle's size (threshold and fill work
// on a whole-size image in place); where the result goes is decided by RunPixelOp
// (image/cg_edit.h).
#pragma once

#include <cstdint>

#include "include/cg_image.h"

// The source and its rectangle (inclusive, inside the source).
struct PixelOpArea {
    int32_t left, top, right, bottom;
    int32_t w, h;    // the source's size
    int32_t rw, rh;  // right - left + 1, bottom - top + 1
};

// A filter's own parameters.
struct PixelOpParams {
    int32_t value;     // the command's value (low 32 bits, signed)
    uint32_t colour;   // the command's colour (the waves' phase)
    uint8_t hasAlpha;  // the target's hasAlpha
    int32_t mode;      // fill mode 1..3 (op 22)
    CgImage* target;   // the target's record (fill sets its hasAlpha)
};

// A filter: out is rw x rh pixels (w x h for threshold and fill, which work on out in place and
// ignore source). 0, or -1 when a scratch buffer could not be had (reported as 100010, fatal).
using PixelFilter = int (*)(uint8_t* out, const uint8_t* source, const PixelOpArea& area,
                            const PixelOpParams& params);

enum : int32_t { PIXEL_OP_COUNT = 38 };  // op numbers 0..37
// The filter of each pixel-op number; null for numbers without an op.
extern const PixelFilter PixelFilterTable[PIXEL_OP_COUNT];

int CopyCgRect(uint8_t* out, const uint8_t* source, const PixelOpArea& area, const PixelOpParams& params);
int AdjustBrightness(uint8_t* out, const uint8_t* source, const PixelOpArea& area, const PixelOpParams& params);
int BlurPixels(uint8_t* out, const uint8_t* source, const PixelOpArea& area, const PixelOpParams& params);
int BlurPixelsHorizontal(uint8_t* out, const uint8_t* source, const PixelOpArea& area, const PixelOpParams& params);
int BlurPixelsVertical(uint8_t* out, const uint8_t* source, const PixelOpArea& area, const PixelOpParams& params);
int BlurPixelsTwoPass(uint8_t* out, const uint8_t* source, const PixelOpArea& area, const PixelOpParams& params);
int ScatterPixels(uint8_t* out, const uint8_t* source, const PixelOpArea& area, const PixelOpParams& params);
int MirrorHorizontal(uint8_t* out, const uint8_t* source, const PixelOpArea& area, const PixelOpParams& params);
int BalanceColour(uint8_t* out, const uint8_t* source, const PixelOpArea& area, const PixelOpParams& params);
int ThresholdPixels(uint8_t* out, const uint8_t* source, const PixelOpArea& area, const PixelOpParams& params);
int MosaicPixels(uint8_t* out, const uint8_t* source, const PixelOpArea& area, const PixelOpParams& params);
// Ops 19, 20 and 21: the direction is the op number - 18.
int WaveDistortX(uint8_t* out, const uint8_t* source, const PixelOpArea& area, const PixelOpParams& params);
int WaveDistortY(uint8_t* out, const uint8_t* source, const PixelOpArea& area, const PixelOpParams& params);
int WaveDistortBoth(uint8_t* out, const uint8_t* source, const PixelOpArea& area, const PixelOpParams& params);
int FillCgRect(uint8_t* out, const uint8_t* source, const PixelOpArea& area, const PixelOpParams& params);
int NegatePixels(uint8_t* out, const uint8_t* source, const PixelOpArea& area, const PixelOpParams& params);
int AdjustSaturation(uint8_t* out, const uint8_t* source, const PixelOpArea& area, const PixelOpParams& params);
int FlipVertical(uint8_t* out, const uint8_t* source, const PixelOpArea& area, const PixelOpParams& params);
int ToneSepia(uint8_t* out, const uint8_t* source, const PixelOpArea& area, const PixelOpParams& params);
int SwirlPixels(uint8_t* out, const uint8_t* source, const PixelOpArea& area, const PixelOpParams& params);

// 24 rows of the source pixel (0..3 of a 2 x 2 block) of each new block pixel.
extern const uint8_t ScatterPermutationTable[24][4];
