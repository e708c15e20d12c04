// The stored form of CgImage read back from damaged bytes: a short copy changes nothing, and
// any 1536 bytes give at most a width and height that match the pixel bytes, never any other
// field.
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
        ASSERT_EQ(LoadStoredCgImage(&target, cut.data(), cut.size(), 640u * 4u * 480u), -1) << n;
        ASSERT_EQ(std::memcmp(&target, &before, sizeof target), 0) << n;
    }
    Mutator mutator(7001);
    const uint64_t pixelBytes = 640u * 4u * 480u;
    for (int round = 0; round < 2000; round++) {
        std::vector<uint8_t> bytes = mutator.Damage(good);
        target.width = target.height = 0;
        int rc = LoadStoredCgImage(&target, bytes.data(), bytes.size(), pixelBytes);
        if (rc == 0) {
            ASSERT_EQ(uint64_t(target.width) * 4u * uint64_t(target.height), pixelBytes) << round;
        } else {
            ASSERT_EQ(target.width, 0) << round;
        }
        target.width = target.height = 0;
        ASSERT_EQ(std::memcmp(&target, &before, sizeof target), 0) << round;
    }
}

}  // namespace
