// Frame-set file writer (tests/support/frame_set_writer.h).
#include "tests/support/frame_set_writer.h"

#include "image/frame_sets.h"
#include "tests/support/image_makers.h"

namespace {

// Overwrites four bytes, little-endian, starting at at. The vector must already be at least at + 4
// bytes long.
void PutU32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// The header is zero-filled and holds the frame count and four header words at bytes 8 to 27.
// After it come three tables of n 32-bit words: stream offsets, colour sizes and alpha sizes. The
// streams follow the tables. For example, with n = 2 the tables take 24 bytes and the first stream
// starts at FRAME_SET_HEADER_BYTES + 24.
std::vector<uint8_t> MakeFrameSet(const FrameSetSpec& spec) {
    const size_t n = spec.frames.size();
    std::vector<uint8_t> out(FRAME_SET_HEADER_BYTES + 12 * n, 0);
    PutU32(&out, 8, static_cast<uint32_t>(n));
    PutU32(&out, 12, spec.alphaFlag);
    PutU32(&out, 16, spec.headerA);
    PutU32(&out, 20, spec.headerB);
    PutU32(&out, 24, spec.headerC);
    for (size_t i = 0; i < n; i++) {
        const FrameSetFrame& f = spec.frames[i];
        // out.size() is read before this frame's streams are appended, so it is where the colour
        // stream starts. The alpha stream follows directly, at that offset plus the colour size.
        PutU32(&out, FRAME_SET_HEADER_BYTES + 4 * i, static_cast<uint32_t>(out.size()));
        PutU32(&out, FRAME_SET_HEADER_BYTES + 4 * (n + i), static_cast<uint32_t>(f.colour.size()));
        PutU32(&out, FRAME_SET_HEADER_BYTES + 4 * (2 * n + i), static_cast<uint32_t>(f.alpha.size()));
        for (const std::vector<uint8_t>* stream : {&f.colour, &f.alpha}) {
            // The stream is copied so that the spec's bytes stay unscrambled. An empty alpha
            // stream adds nothing.
            std::vector<uint8_t> s = *stream;
            ScrambleFrameStream(s.data(), s.size());
            out.insert(out.end(), s.begin(), s.end());
        }
    }
    return out;
}

std::vector<uint8_t> SolidColourJpeg(uint32_t w, uint32_t h, uint32_t rgb) {
    std::vector<uint8_t> samples;
    // Each pixel is pushed as R, G, B bytes taken from 0xRRGGBB.
    for (uint32_t i = 0; i < w * h; i++) {
        samples.push_back(static_cast<uint8_t>(rgb >> 16));
        samples.push_back(static_cast<uint8_t>(rgb >> 8));
        samples.push_back(static_cast<uint8_t>(rgb));
    }
    return MakeJpeg(w, h, 3, samples, 100);
}

std::vector<uint8_t> SolidGreyJpeg(uint32_t w, uint32_t h, uint8_t grey) {
    return MakeJpeg(w, h, 1, std::vector<uint8_t>(size_t{w} * h, grey), 100);
}
