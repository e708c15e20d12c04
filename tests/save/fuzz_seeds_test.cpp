// The save-file fuzz target run over its own seeds and over damaged copies of them, so the
// target builds and runs in every test run.
#include <gtest/gtest.h>

#include "tests/fuzz/fuzz_save_file.cpp"
#include "tests/support/engine_run.h"
#include "tests/support/robustness_mutations.h"

namespace {

TEST(SaveFileFuzzTarget, SeedsAndTheirDamagedCopiesRun) {
    std::vector<std::vector<uint8_t>> seeds;
    KrFuzzSeeds(&seeds);
    ASSERT_FALSE(seeds.empty());
    Mutator mutator(4242, {4, 8, 12, 16, 20, 24, 28, 4112, 4116, 4120, 4124});
    for (const std::vector<uint8_t>& seed : seeds) {
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
        for (int round = 0; round < 100; round++) {
            std::vector<uint8_t> bad = mutator.Damage(seed);
            LLVMFuzzerTestOneInput(bad.data(), bad.size());
        }
    }
    LLVMFuzzerTestOneInput(seeds[0].data(), seeds[0].size());
    EXPECT_EQ(GetIntegerElement(F_CUBE, 59), 59 * 1000003 - 5);
    EXPECT_EQ(GetIntegerElement(F_INT, 2), 3);
    EXPECT_EQ(GetRealElement(F_GRID, 5), 2.5);
    ReleaseEngineRun();
}

}  // namespace
