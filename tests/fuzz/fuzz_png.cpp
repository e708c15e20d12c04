// PNG files: every colour type and depth, interlacing, transparency and gamma.
#include "image/png_reader.h"
#include "tests/fuzz/shared_image.h"
#include "tests/support/image_makers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzDecodeImage(DecodePngBytes, data, size);
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    // Samples per pixel, indexed by PNG colour type: grey 1, RGB 3, palette index 1, grey with
    // alpha 2, RGBA 4; types 1 and 5 are not used.
    const int channels[] = {1, 0, 3, 1, 2, 0, 4};
    struct Form {
        int colourType, bitDepth;
    };
    // Ten forms, each made plain and interlaced, give twenty seeds.
    for (Form f : {Form{0, 1}, Form{0, 4}, Form{0, 16}, Form{2, 8}, Form{2, 16}, Form{3, 2}, Form{3, 8},
                   Form{4, 8}, Form{6, 8}, Form{6, 16}}) {
        for (bool interlaced : {false, true}) {
            PngSpec spec;
            spec.width = 9;
            spec.height = 3;
            spec.colourType = f.colourType;
            spec.bitDepth = f.bitDepth;
            spec.interlaced = interlaced;
            uint32_t perSample = f.bitDepth == 16 ? 2 : 1;
            // Sample bytes for the 9x3 image, e.g. Form{6, 16}: 27 * 4 * 2 = 216.
            uint32_t n = spec.width * spec.height * channels[f.colourType] * perSample;
            // Depths below 8 cap each value under 1 << depth, e.g. depth 2 keeps (i*37) % 4 within
            // 0..3.
            uint32_t top = f.bitDepth >= 8 ? 256 : 1u << f.bitDepth;
            for (uint32_t i = 0; i < n; i++) spec.samples.push_back(static_cast<uint8_t>((i * 37) % top));
            if (f.colourType == 3) {
                // One palette entry for every value an index of this depth can take: 4 at depth 2,
                // 256 at depth 8.
                for (uint32_t i = 0; i < top; i++) spec.palette.push_back(i * 0x030507u);
                spec.trns = {0, 128};
            }
            // The grey and RGB transparency and the gamma are each set on one form only.
            if (f.colourType == 0 && f.bitDepth == 4) spec.trnsGrey = 3;
            if (f.colourType == 2 && f.bitDepth == 8) spec.trnsRgb = 0x102030;
            if (f.colourType == 6 && f.bitDepth == 8) spec.gamma = 0.5;
            seeds->push_back(MakePng(spec));
        }
    }
}
