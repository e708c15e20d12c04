// The PNG reader: every colour type and depth through libpng 1.6 over a file held in memory,
// expanded to 8-bit B, G, R, A with gamma correction for files that carry a gAMA chunk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data_file.h"
#include "include/cg_image.h"

// Loads the located file, decodes it into cg and frees it. 0 success; 1 failure (reported:
// 100091 for a size above 8192, 100200 for any libpng error, 104030 for no pixel memory).
int DecodePng(DataFile* file, CgImage* cg, const char* path);

// Decodes a PNG file held in memory. Same results as DecodePng.
int DecodePngBytes(const uint8_t* data, size_t size, CgImage* cg, const char* path);
