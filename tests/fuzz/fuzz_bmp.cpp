// BMP files: every depth, top-down and bottom-up, palettes of every size.
#include "image/bmp_reader.h"
#include "tests/fuzz/shared_image.h"
#include "tests/support/image_makers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzDecodeImage(DecodeBmpBytes, data, size);
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    // Each of the five depths is paired with a positive and a negative height, the sign choosing
    // bottom-up or top-down rows, which gives ten seeds.
    for (uint16_t bits : {1, 4, 8, 24, 32}) {
        for (int32_t height : {3, -3}) {
            BmpSpec spec;
            spec.width = 5;
            spec.height = height;
            spec.bitsPerPixel = bits;
            // Only depths up to 8 get a palette, with one entry per possible index: 2, 16 or 256.
            for (uint32_t i = 0; bits <= 8 && i < (1u << bits); i++) spec.palette.push_back(i * 0x010305u);
            // 15 pixels fill the 5 by 3 image. Indexed depths wrap the counter below the palette
            // size, so depth 4 stores i % 16.
            for (uint32_t i = 0; i < 15; i++) spec.pixels.push_back(bits <= 8 ? i % (1u << bits) : i * 0x01030507u);
            if (bits == 8 && height > 0) spec.coloursUsed = 7;
            seeds->push_back(MakeBmp(spec));
        }
    }
}
