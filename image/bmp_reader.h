// The BMP reader: uncompressed bottom-up files of 1, 4, 8, 24 and 32 bits per pixel, read from
// memory with every header field, palette entry and row checked against the file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data_file.h"
#include "include/cg_image.h"

// Loads the located file, decodes it into cg and frees it. 0 success; -1 failure (reported,
// fatal, naming path).
int DecodeBmp(DataFile* file, CgImage* cg, const char* path);

// Decodes a BMP file held in memory. Same results as DecodeBmp.
int DecodeBmpBytes(const uint8_t* data, size_t size, CgImage* cg, const char* path);
