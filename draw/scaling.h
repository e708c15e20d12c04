// The CPU scalers of presentation (also the resize operations of the CG edit command): nearest
// neighbour on the draw workers, bilinear on the calling thread, and the parallel bilinear form
// on the draw workers. Pictures are 32-bit B,G,R,A pixels with stride = width * 4.
//
// Destinations are at most SCALE_MAX_SIDE pixels wide and high (the tables hold one entry per
// destination column and row); larger or empty destinations are refused and nothing is drawn.
// Source pixels outside the source are never read: a destination pixel whose source position
// falls outside is cleared to 0, and the bilinear right and lower neighbours of the last source
// column and row are that column and row themselves.
#pragma once

#include <cstdint>

#include "draw/draw_workers.h"

enum : int32_t { SCALE_MAX_SIDE = 8192 };

// Per destination column: the source position (nearest: whole pixels from the source origin;
// bilinear: 1/256 pixel with the low byte replaced by its sharpened value; parallel bilinear:
// byte offset of the source column).
extern int64_t ScaleColumnTable[SCALE_MAX_SIDE];
// Per destination row: the source row position (nearest: whole pixels; bilinear: 1/256 pixel).
extern int64_t ScaleRowTable[SCALE_MAX_SIDE];
// Per destination column four copies of its sharpened horizontal weight (parallel bilinear).
extern uint16_t ScaleColumnWeightTable[SCALE_MAX_SIDE][4];
// S[k] = trunc(1.25 * (k - 128) + 128) clamped to 0..255; built by the first bilinear call.
extern uint8_t BilinearSharpenTable[256];

// Nearest-neighbour scaling of the inclusive source rectangle (sx0, sy0)..(sx1, sy1) onto a
// destination of dw x dh pixels. 0, or -1 when a size is out of range (nothing drawn).
int ScaleNearest(uint8_t* dest, const uint8_t* source, int32_t sx0, int32_t sy0, int32_t sx1,
                 int32_t sy1, int32_t source_width, int32_t source_height, int32_t dest_width,
                 int32_t dest_height);

// Bilinear scaling; the source corners and the destination size are in 1/100 pixel
// (dest_width100 = destination width * 100). 0, or -1 when a size is out of range.
int ScaleBilinear(uint8_t* dest, const uint8_t* source, int32_t x0, int32_t y0, int32_t x1,
                  int32_t y1, int32_t source_width, int32_t source_height, int32_t dest_width100,
                  int32_t dest_height100);
// The same mapping on the draw workers with the rounding of the high-half multiply (each byte
// at most one step from ScaleBilinear's).
int ScaleBilinearParallel(uint8_t* dest, const uint8_t* source, int32_t x0, int32_t y0,
                          int32_t x1, int32_t y1, int32_t source_width, int32_t source_height,
                          int32_t dest_width100, int32_t dest_height100);

// One destination row of the serial bilinear form over the valid columns (ScaleColumnTable
// holding the sharpened positions), scalar and SSE2, equal byte for byte. base is the source
// column of position 0 and sw the source width: the last column's right neighbour is itself.
void BilinearSerialRowScalar(uint8_t* out, const uint8_t* row0, const uint8_t* row1,
                             int32_t first_column, int32_t end_column, uint32_t fy, int64_t base,
                             int32_t source_width);
void BilinearSerialRowSimd(uint8_t* out, const uint8_t* row0, const uint8_t* row1,
                           int32_t first_column, int32_t end_column, uint32_t fy, int64_t base,
                           int32_t source_width);
// One destination row of the parallel bilinear form over the valid columns, scalar and (where
// the processor has it) SSE2; both give the same bytes. row0 and row1 are the source row and the
// one below it (the same row at the bottom edge); last_offset is the byte offset of the last
// source column, whose right neighbour is itself. Exposed so tests can hold them together.
void BilinearParallelRowScalar(uint8_t* out, const uint8_t* row0, const uint8_t* row1,
                               int32_t first_column, int32_t end_column, uint32_t fy,
                               int32_t last_offset);
void BilinearParallelRowSimd(uint8_t* out, const uint8_t* row0, const uint8_t* row1,
                             int32_t first_column, int32_t end_column, uint32_t fy,
                             int32_t last_offset);
