// JPEG files of one, three and four components.
#include "image/jpeg_reader.h"
#include "tests/fuzz/shared_image.h"
#include "tests/support/image_makers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzDecodeImage(DecodeJpegBytes, data, size);
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    for (int components : {1, 3, 4}) {
        const uint32_t width = 17, height = 9;
        std::vector<uint8_t> samples;
        // Holds one byte per sample of every component, e.g. 17*9*3 = 459 bytes for three
        // components; i*13 wraps modulo 256, so i = 20 gives 260, stored as 4.
        for (uint32_t i = 0; i < width * height * components; i++) samples.push_back(static_cast<uint8_t>(i * 13));
        // The last argument is 50 only for the three-component seed and 95 for the one- and
        // four-component seeds.
        seeds->push_back(MakeJpeg(width, height, components, samples, components == 3 ? 50 : 95));
    }
}
