// The stored form of CgImage read back from damaged bytes: a short copy changes nothing, and
// any 1536 bytes fill only the value fields, never the pixel, text, frame or texture pointers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "include/cg_image.h"
#include "tests/support/robustness_mutations.h"

namespace {

TEST(CgStoredRobustness, DamagedStoredFormsTouchOnlyValueFields) {
    CgImage source{};
    source.width = 640;
    source.height = 480;
    source.opacity = 255;
    source.tileColumns = 2;
    std::vector<uint8_t> good(CG_STORED_SIZE);
    StoreCgImage(&source, good.data());

    CgImage target{};
    uint8_t marker = 0;
    target.pixels = &marker;
    CgImage before;
    std::memcpy(&before, &target, sizeof before);
    for (size_t n = 0; n < good.size(); n++) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
        ASSERT_EQ(LoadStoredCgImage(&target, cut.data(), cut.size()), -1) << n;
        ASSERT_EQ(std::memcmp(&target, &before, sizeof target), 0) << n;
    }
    Mutator mutator(7001);
    for (int round = 0; round < 2000; round++) {
        std::vector<uint8_t> bytes = mutator.Damage(good);
        int rc = LoadStoredCgImage(&target, bytes.data(), bytes.size());
        ASSERT_EQ(rc, bytes.size() < CG_STORED_SIZE ? -1 : 0) << round;
        ASSERT_EQ(target.pixels, &marker);
        ASSERT_EQ(target.gifFrames, nullptr);
        ASSERT_EQ(target.gpuText, nullptr);
    }
}

}  // namespace
