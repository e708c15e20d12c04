// The hand-over area fuzz target run over its own seeds and over damaged copies of them, so the
// target builds and runs in every test run.
#include <gtest/gtest.h>

#include "tests/fuzz/fuzz_handover.cpp"
#include "tests/support/robustness_mutations.h"

namespace {

TEST(HandOverFuzzTarget, SeedsAndTheirDamagedCopiesRun) {
    std::vector<std::vector<uint8_t>> seeds;
    KrFuzzSeeds(&seeds);
    ASSERT_FALSE(seeds.empty());
    Mutator mutator(1606, {0, 4, 8, 24, 28});
    for (const std::vector<uint8_t>& seed : seeds) {
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
        for (int round = 0; round < 200; round++) {
            std::vector<uint8_t> bad = mutator.Damage(seed);
            LLVMFuzzerTestOneInput(bad.data(), bad.size());
        }
    }
}

}  // namespace
