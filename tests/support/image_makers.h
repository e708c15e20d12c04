// Image file makers for tests and the sample game: BMP and GIF files built byte by byte (with
// their own LZW encoder, so a test can choose the code stream), PNG files through libpng and
// JPEG files through libjpeg. Every maker returns the file's bytes; fields that a test wants to
// break are plain members that can be set to bad values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- BMP ---------------------------------------------------------------------------------------

struct BmpSpec {
    int32_t width = 1;
    int32_t height = 1;          // negative writes a top-down file (rows are still given top-down)
    uint16_t bitsPerPixel = 24;  // 1, 4, 8, 24 or 32; any other value writes rows of 0 bytes
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    std::vector<uint32_t> palette;  // 0x00RRGGBB entries, written from offset 54
    // width x |height| values, top row first: palette indices for 1/4/8 bits, 0xRRGGBB for 24,
    // 0xAARRGGBB for 32. Missing values are 0.
    std::vector<uint32_t> pixels;
    int64_t dataOffset = -1;     // pixel-data offset; -1 = directly after the palette
    std::string signature = "BM";
};
std::vector<uint8_t> MakeBmp(const BmpSpec& spec);

// ---- GIF ---------------------------------------------------------------------------------------

// One image of a GIF file, with the graphic control extension written before it when gce is set.
struct GifImageSpec {
    uint16_t left = 0, top = 0, width = 1, height = 1;
    bool interlaced = false;
    std::vector<uint32_t> localPalette;  // 0xRRGGBB; empty = none (size is rounded up to 2^n)
    std::vector<uint8_t> indices;        // width x height, top row first (in display order)
    uint8_t minCodeSize = 8;
    bool clearWhenFull = true;  // false: the encoder keeps sending 12-bit codes once the table
                                // is full, without a clear code
    bool gce = false;
    uint8_t disposal = 0, transparentIndex = 0;
    bool transparent = false;
    uint16_t delay = 0;
    // When not empty, written as the image data instead of the encoder's output (the minimum
    // code size byte, then these bytes cut into sub-blocks, then the terminator).
    std::vector<uint8_t> rawCodeBytes;
};

struct GifSpec {
    uint16_t screenWidth = 1, screenHeight = 1;
    std::vector<uint32_t> globalPalette;  // 0xRRGGBB; empty = none
    std::vector<GifImageSpec> images;
    bool comment = false;        // a comment extension before the first image
    int32_t loopCount = -1;      // >= 0: a looping application extension with this count
    bool trailer = true;
};
std::vector<uint8_t> MakeGif(const GifSpec& spec);

// Encodes indices as GIF LZW codes (with the leading clear code and the final end code) and
// packs them the way the decoder reads them (least significant bits first). No sub-blocks.
std::vector<uint8_t> EncodeGifLzw(const std::vector<uint8_t>& indices, uint8_t minCodeSize,
                                  bool clearWhenFull);
// Packs given codes with the decoder's code-width schedule for minCodeSize (no sub-blocks).
std::vector<uint8_t> PackGifCodes(const std::vector<uint16_t>& codes, uint8_t minCodeSize);

// ---- PNG and JPEG through the libraries -------------------------------------------------------

struct PngSpec {
    uint32_t width = 1, height = 1;
    int colourType = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<uint32_t> palette;  // 0xRRGGBB (colour type 3)
    std::vector<uint8_t> trns;      // palette alphas (type 3)
    int32_t trnsGrey = -1;          // grey value made transparent (type 0), -1 none
    int32_t trnsRgb = -1;           // 0xRRGGBB made transparent (type 2), -1 none
    double gamma = 0.0;             // > 0 writes a gAMA chunk
    // Samples per row, top row first: width x channels samples per row; 16-bit depths take
    // two bytes per sample (most significant first), sub-8-bit depths one value per byte
    // (packed by the maker).
    std::vector<uint8_t> samples;
};
std::vector<uint8_t> MakePng(const PngSpec& spec);

// A baseline JPEG of 1 (grey), 3 (RGB) or 4 (CMYK) components; samples are width x height x
// components.
std::vector<uint8_t> MakeJpeg(uint32_t width, uint32_t height, int components,
                              const std::vector<uint8_t>& samples, int quality = 95);

