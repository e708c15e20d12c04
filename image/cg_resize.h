// Resize and rotate of the CG edit command: ResizeCg chooses the CG that receives the result and
// whether its buffer can be reused and runs one of eight resampling kernels (nearest, bilinear
// and box shrink are the presentation's scalers in draw/); RotateCg rotates a CG about its
// centre with one of two kernels.
#pragma once

#include <cstdint>

#include "include/cg_image.h"
#include "tree_node.h"

// What a resampling kernel reads and writes: the source (w x h), the rectangle in whole pixels
// (may reach outside the source, may be reversed) and the destination size.
struct ResizeArea {
    int64_t x1, y1, x2, y2;
    int64_t w, h;
    int64_t dw, dh;
};

// Resizes the rectangle (hundredths of a pixel) of target to dw100 x dh100 hundredths with the
// mode (10, 21, 31, 41, 42, 43, 44, 51; others change nothing), into the second CG when count
// >= 1, else into target. 0, or -1 when no buffer could be had (a new one is reported; a
// reused buffer that does not exist is not).
int ResizeCg(TreeNode* target, TreeNode* second, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
             int64_t dw100, int64_t dh100, int32_t count, int32_t mode);

// Rotates target by angle degrees about its centre (kernel mode 11 fills uncovered pixels with
// 0, mode 12 leaves them; others change nothing), into the second CG when count >= 1. The
// result has the target's size. 0, or -1 when no buffer could be had.
int RotateCg(TreeNode* target, TreeNode* second, int32_t angle, int32_t count, int32_t kernelMode);

// The kernels (destination dw x dh, every pixel written except where noted).
void ResizeBicubic(uint8_t* dest, const uint8_t* source, const ResizeArea& area);
void ResizeLanczos2(uint8_t* dest, const uint8_t* source, const ResizeArea& area);
// The supersampling and shrink kernels write nothing when the destination is larger than the
// rectangle in either direction.
void ResizeSupersample2x2(uint8_t* dest, const uint8_t* source, const ResizeArea& area);
void ShrinkAverage4x4(uint8_t* dest, const uint8_t* source, const ResizeArea& area);
void ShrinkAverage2x2(uint8_t* dest, const uint8_t* source, const ResizeArea& area);
// Test hook: the bicubic and Lanczos pixels whose taps were weighed one by one (the taps of a
// pixel near a corner of the picture run past both its side and the buffer's start or end),
// counted from the start of the process. The engine only adds to it.
extern int64_t ResizeTapByTapPixels;

// Weight of the two-lobe Lanczos kernel and the sinc it is made of.
double LanczosKernel(double x);
double Sinc(double x);

// The rotation kernels over a w x h picture (dest and source may not be the same buffer).
void RotatePixelsFilled(uint8_t* dest, const uint8_t* source, int32_t w, int32_t h, int32_t angle);
void RotatePixelsOver(uint8_t* dest, const uint8_t* source, int32_t w, int32_t h, int32_t angle);
