// Stored CG records: any bytes fill only the value fields of a CG, never its pixel, frame,
// text or texture pointers, and a short record changes nothing.
#include <cstring>

#include "include/cg_image.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CgImage target{};
    uint8_t marker = 0;
    target.pixels = &marker;
    CgImage before;
    std::memcpy(&before, &target, sizeof before);
    int rc = LoadStoredCgImage(&target, data, size);
    KR_FUZZ_CHECK(rc == (size < CG_STORED_SIZE ? -1 : 0));
    if (rc != 0) KR_FUZZ_CHECK(std::memcmp(&target, &before, sizeof target) == 0);
    KR_FUZZ_CHECK(target.pixels == &marker);
    KR_FUZZ_CHECK(target.gifFrames == nullptr);
    KR_FUZZ_CHECK(target.gpuText == nullptr);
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
        std::vector<uint8_t> stored(CG_STORED_SIZE);
        StoreCgImage(&source, stored.data());
        seeds->push_back(stored);
    }
}
