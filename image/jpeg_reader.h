// The JPEG reader: baseline and progressive JPEG files of 1 (grey) or 3 (colour) components
// through libjpeg (API 62) over a file held in memory, and the row conversions to B, G, R, A.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data_file.h"
#include "include/cg_image.h"

// Loads the located file, decodes it into cg and frees it. 0 success; -1 the file could not be
// loaded, -2 libjpeg failed or the file has neither 1 nor 3 components, -3 too large (reported
// as 100091) or no pixel memory (reported). The caller adds 100210 for every failure.
int DecodeJpeg(DataFile* file, CgImage* cg, const char* path);

// Decodes a JPEG file held in memory. Same results as DecodeJpeg, without -1.
int DecodeJpegBytes(const uint8_t* data, size_t size, CgImage* cg, const char* path);

// R, G, B samples to B, G, R, 255 pixels, one pixel per step.
void ConvertRgbRowToBgra(uint8_t* out, const uint8_t* rgb, int32_t width);
// The same four pixels per step with SIMD code; width must be a multiple of 4 and the source
// row readable for 4 bytes past its end. Gives the same bytes as ConvertRgbRowToBgra.
void ConvertRgbRowToBgraFour(uint8_t* out, const uint8_t* rgb, int32_t width);
// Grey samples to v, v, v, 255 pixels.
void ConvertGreyRowToBgra(uint8_t* out, const uint8_t* grey, int32_t width);
