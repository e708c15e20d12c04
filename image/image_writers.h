// The image writers: a CG's pixels as a JPEG (libjpeg, API 62), a PNG (libpng 1.6, RGBA with a
// gAMA chunk) or a 24-bit bottom-up BMP. Each file is encoded in memory and then written whole
// through the file services, which keep writes inside the game folder and the save folder and
// replace an old file only once the new one is complete.
#pragma once

#include <cstdint>

#include "include/cg_image.h"

// Writes cg as a baseline JPEG of the given quality (1..100; the caller clamps). 0 success;
// -1 the file could not be created ("File Create Error." box); -2 libjpeg failed.
int SaveCgAsJpeg(CgImage* cg, const char* path, int32_t quality);

// Writes cg as an 8-bit RGBA PNG with the given zlib level (0..9). A CG without alpha first gets
// alpha 255 in every pixel of its own buffer. 0 success; 1 success while the quit flag is set;
// -1 the file could not be created (box); -2 libpng failed.
int SaveCgAsPng(CgImage* cg, const char* path, int32_t level);

// Writes cg as a 24-bit BMP, bottom row first. 0 success; -1 the file could not be created
// (box) or no memory for the rows.
int SaveCgAsBmp(CgImage* cg, const char* path);
