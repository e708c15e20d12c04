// The GIF reader: walks a GIF87a/GIF89a file held in memory, decodes every image with the
// engine's own LZW decoder into a GifFrame of the CG's frame table, and fills the CG with the
// logical screen's size and the pixels of the first frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data_file.h"
#include "include/cg_image.h"

// One image of a GIF file. The colour indices (width x height bytes, top row first) follow the
// record in the same allocation; GifFrameIndices gives them.
struct GifFrame {
    int32_t left;              // position on the logical screen, pixels
    int32_t top;
    int32_t width;             // 0..8192
    int32_t height;            // 0..8192
    int32_t disposal;          // bits 2-4 of the graphic control flags in force
    int32_t transparent;       // bit 0 of those flags: 1 when transparentIndex is see-through
    int32_t delay;             // hundredths of a second
    int32_t transparentIndex;  // 0..255
    int32_t loopCount;         // from the looping application extension; 1 when none was read
    uint8_t colours[256 * 3];  // colour table in force for this image: red, green, blue
};

inline uint8_t* GifFrameIndices(GifFrame* frame) { return reinterpret_cast<uint8_t*>(frame + 1); }

// Largest total of colour-index bytes the frames of one file may take (a small file must not
// be able to ask for unbounded memory through thousands of large frames).
constexpr uint64_t GIF_MAX_TOTAL_INDEX_BYTES = uint64_t{1} << 30;

// Loads the located file, decodes it into cg and frees it. 0 success; 1 or -1 failure (the
// caller reports 100215). A logical screen above 8192 is reported here (100091).
int DecodeGif(DataFile* file, CgImage* cg, const char* path);

// Decodes a GIF file held in memory. Same results as DecodeGif.
int DecodeGifBytes(const uint8_t* data, size_t size, CgImage* cg, const char* path);

// Frees every frame of cg's frame table and the table itself (when the record goes).
void ReleaseGifFrames(CgImage* cg);
