// Shared by the image-reader targets.
#pragma once

#include "include/cg_image.h"
#include "tests/fuzz/fuzz_target.h"

using ImageDecoder = int (*)(const uint8_t* data, size_t size, CgImage* cg, const char* path);

// Decodes the bytes into a new CG with decode, checks a decoded picture and frees the CG.
void FuzzDecodeImage(ImageDecoder decode, const uint8_t* data, size_t size);
