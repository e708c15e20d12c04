// Image loading: LoadImageIntoCg turns a script's image name into the pixels of one CgImage
// (look-up, dispatch to the reader of the file's kind, the 1 x 1 blank image for an empty or
// missing name, the key colour and the frame pacer's clock reset), the refusal of Photoshop
// files, the message ids the readers report, and the pixel-buffer step they share.
// The readers themselves are in bmp_reader.h, png_reader.h, jpeg_reader.h and gif_reader.h.
#pragma once

#include <cstdint>

#include "data_file.h"
#include "include/cg_image.h"

// Message ids of image loading.
enum : int32_t {
    MSG_IMAGE_KIND_UNKNOWN = 100030,  // file kind without a reader (command name, image name)
    MSG_BMP_SIGNATURE = 100070,       // BMP without "BM"
    MSG_BMP_DATA_OFFSET = 100080,     // BMP pixel data not inside the file (offset 10 or less,
                                      // or headers, palette or rows cut short)
    MSG_BMP_COMPRESSED = 100090,      // compressed 4- or 8-bit BMP
    MSG_IMAGE_TOO_LARGE = 100091,     // width or height outside 1..8192
    MSG_BMP_TOP_DOWN = 100092,        // BMP with a negative height
    MSG_PNG_FAILED = 100200,          // libpng could not be set up or reported an error
    MSG_JPEG_FAILED = 100210,         // the JPEG reader failed
    MSG_GIF_FAILED = 100215,          // the GIF reader failed
    MSG_PSD_REFUSED = 100220,         // Photoshop file
    MSG_IMAGE_NO_MEMORY = 104030,     // no memory for pixels (built-in text, file name)
};

// Largest width and height a reader accepts.
enum : int32_t { IMAGE_MAX_SIDE = 8192 };

// Loads the image behind a script name into cg: size, pixels (B, G, R, A, top row first) and
// hasAlpha; pixels with alpha 0 become KeyColour; the frame pacer's clock is reset. An empty name
// or a name without a file gives a 1 x 1 pixel of KeyColour. 0 success; -1 failure, already
// reported (fatal).
int LoadImageIntoCg(CgImage* cg, const char* name);

// Loads the located Photoshop file, frees it and reports 100220 naming path; always -1.
int RejectPsd(DataFile* file, CgImage* cg, const char* path);

// Gives cg a pixel buffer of width x height by the allocation rule (the old buffer is reused),
// naming fileName in a failure report. On success width and height are stored and 1 returned;
// on failure (reported, fatal) the record keeps its old buffer and size and 0 is returned.
int SetCgImageSize(CgImage* cg, int32_t width, int32_t height, const char* fileName);

// Reports 100091 (script error, fatal) naming path.
void ReportImageTooLarge(const char* path);
