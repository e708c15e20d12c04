// GIF files: one and several frames, local and global palettes, interlacing, transparency,
// looping, and a code stream that runs the table full without a clear code.
#include "image/gif_reader.h"
#include "tests/fuzz/shared_image.h"
#include "tests/support/image_makers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzDecodeImage(DecodeGifBytes, data, size);
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    std::vector<uint32_t> palette;
    // This 16-entry palette is shared by the first two seeds.
    for (uint32_t i = 0; i < 16; i++) palette.push_back(i * 0x0F0E0Du);
    GifImageSpec image;
    image.width = 6;
    image.height = 5;
    image.minCodeSize = 4;
    // 30 indices fill the 6 by 5 frame, cycling 0..15 so that each index fits both the palette and
    // the 4-bit minimum code size.
    for (uint32_t i = 0; i < 30; i++) image.indices.push_back(static_cast<uint8_t>(i % 16));

    GifSpec single;
    single.screenWidth = 6;
    single.screenHeight = 5;
    single.globalPalette = palette;
    single.images = {image};
    seeds->push_back(MakeGif(single));

    // The screen widens to 8 so that the second frame, at left 2 with width 6, still ends inside
    // it.
    GifSpec animated = single;
    animated.screenWidth = 8;
    animated.comment = true;
    animated.loopCount = 3;
    GifImageSpec second = image;
    second.left = 2;
    second.top = 1;
    second.interlaced = true;
    second.localPalette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    second.minCodeSize = 2;
    // Indices are reduced mod 4 to stay within the 4-colour local palette and the code size of 2.
    for (uint8_t& v : second.indices) v %= 4;
    second.gce = true;
    second.transparent = true;
    second.transparentIndex = 1;
    second.disposal = 2;
    second.delay = 10;
    animated.images = {image, second};
    seeds->push_back(MakeGif(animated));

    GifSpec full = single;
    full.screenWidth = 200;
    full.screenHeight = 40;
    GifImageSpec big;
    big.width = 200;
    big.height = 40;
    big.minCodeSize = 8;
    // 8000 indices fill the 200 by 40 frame with no clear code when the code table fills, so the
    // decoder must keep reading from a full table.
    big.clearWhenFull = false;
    // The shifted product gives varied byte values, and with 256 palette entries every index is
    // valid.
    for (uint32_t i = 0; i < 8000; i++) big.indices.push_back(static_cast<uint8_t>((i * 7919) >> 3));
    full.globalPalette.assign(256, 0x123456);
    full.images = {big};
    seeds->push_back(MakeGif(full));
}
