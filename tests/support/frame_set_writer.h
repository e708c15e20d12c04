// Frame-set file writer for tests, fuzz seeds and the sample game: frames of colour JPEG bytes
// with optional alpha JPEG bytes, the header values and the tables, every stream scrambled with
// the engine's own mask (image/frame_sets.h).
#pragma once

#include <cstdint>
#include <vector>

struct FrameSetFrame {
    std::vector<uint8_t> colour;  // a JPEG file
    std::vector<uint8_t> alpha;   // a one-component JPEG file, or empty
};

struct FrameSetSpec {
    std::vector<FrameSetFrame> frames;
    uint32_t alphaFlag = 0;
    uint32_t headerA = 0, headerB = 0, headerC = 0;
};

std::vector<uint8_t> MakeFrameSet(const FrameSetSpec& spec);

// A solid colour JPEG (w x h, 0xRRGGBB) and a solid grey one-component JPEG, at quality 100.
std::vector<uint8_t> SolidColourJpeg(uint32_t w, uint32_t h, uint32_t rgb);
std::vector<uint8_t> SolidGreyJpeg(uint32_t w, uint32_t h, uint8_t grey);
