// Stored CG records: the first 8 bytes are the count of pixel bytes that come with the record,
// the rest is the record. A record taken gives the CG only a width and height that match the
// pixel bytes, never any other field; a refused one changes nothing.
#include <cstring>

#include "include/cg_image.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    uint64_t pixelBytes;
    std::memcpy(&pixelBytes, data, 8);
    const std::vector<uint8_t> record(data + 8, data + size);
    CgImage target{};
    uint8_t marker = 0;
    target.pixels = &marker;
    CgImage before;
    std::memcpy(&before, &target, sizeof before);
    if (LoadStoredCgImage(&target, record.data(), record.size(), pixelBytes) == 0) {
        KR_FUZZ_CHECK(target.width >= 1 && target.width <= CG_MAX_WIDTH);
        KR_FUZZ_CHECK(target.height >= 1 && target.height <= CG_MAX_WIDTH);
        KR_FUZZ_CHECK(uint64_t(target.width) * 4u * uint64_t(target.height) == pixelBytes);
        target.width = before.width;
        target.height = before.height;
    }
    KR_FUZZ_CHECK(std::memcmp(&target, &before, sizeof target) == 0);
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    for (int32_t form = 0; form < 3; form++) {
        CgImage source{};
        source.width = 640 >> form;
        source.height = 480 >> form;
        source.opacity = 255 - form;
        source.tileColumns = form;
        source.hasAlpha = static_cast<uint8_t>(form & 1);
        const uint64_t pixelBytes = uint64_t(source.width) * 4u * uint64_t(source.height) + (form == 2 ? 4 : 0);
        std::vector<uint8_t> seed(8 + CG_STORED_SIZE);
        std::memcpy(seed.data(), &pixelBytes, 8);
        StoreCgImage(&source, seed.data() + 8);
        seeds->push_back(seed);
    }
}
