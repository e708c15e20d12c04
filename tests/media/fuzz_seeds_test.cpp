// The WAV and Ogg fuzz targets run over their own seeds and over damaged copies of them, so both
// targets build and run in every test run.
#include <gtest/gtest.h>

#include "script/engine_config.h"
#include "tests/support/robustness_mutations.h"

#define LLVMFuzzerTestOneInput FuzzWavInput
#define KrFuzzSeeds FuzzWavSeeds
#include "tests/fuzz/fuzz_wav.cpp"
#undef LLVMFuzzerTestOneInput
#undef KrFuzzSeeds
#define LLVMFuzzerTestOneInput FuzzOggInput
#define KrFuzzSeeds FuzzOggSeeds
#include "tests/fuzz/fuzz_ogg.cpp"
#undef LLVMFuzzerTestOneInput
#undef KrFuzzSeeds
#define LLVMFuzzerTestOneInput FuzzMovieInput
#define KrFuzzSeeds FuzzMovieSeeds
#include "tests/fuzz/fuzz_movie.cpp"
#undef LLVMFuzzerTestOneInput
#undef KrFuzzSeeds

namespace {

TEST(SoundFuzzTargets, SeedsAndTheirDamagedCopiesRun) {
    struct Target {
        const char* name;
        void (*seeds)(std::vector<std::vector<uint8_t>>*);
        int (*run)(const uint8_t*, size_t);
    };
    const Target targets[] = {{"wav", FuzzWavSeeds, FuzzWavInput}, {"ogg", FuzzOggSeeds, FuzzOggInput}};
    for (const Target& t : targets) {
        std::vector<std::vector<uint8_t>> seeds;
        t.seeds(&seeds);
        ASSERT_FALSE(seeds.empty()) << t.name;
        Mutator mutator(77, {4, 16, 20, 22, 24, 28, 32, 34, 36, 40});
        for (const std::vector<uint8_t>& seed : seeds) {
            ASSERT_FALSE(seed.empty()) << t.name;
            t.run(seed.data(), seed.size());
            for (int round = 0; round < 100; round++) {
                std::vector<uint8_t> bad = mutator.Damage(seed);
                t.run(bad.data(), bad.size());
            }
        }
    }
    SoundEnabled = 0;
}

// The movie target opens each input as a file and plays it to its end notice, which must come
// within a bound of its length, so it gets fewer damaged copies.
TEST(MovieFuzzTarget, SeedsAndTheirDamagedCopiesRun) {
    std::vector<std::vector<uint8_t>> seeds;
    FuzzMovieSeeds(&seeds);
    ASSERT_EQ(seeds.size(), 9u);
    Mutator mutator(91, {4, 12, 14, 16, 40, 60, 100, 200});
    for (size_t i = 0; i < seeds.size(); i++) {
        const std::vector<uint8_t>& seed = seeds[i];
        ASSERT_FALSE(seed.empty());
        FuzzMovieInput(seed.data(), seed.size());
        // The seed with a huge sound frame plays a second of its sound each time, and its bytes
        // are mostly samples, where damage changes nothing the player does; the last three
        // seeds play for seconds each: fewer copies.
        const int rounds = seed.size() > 100000 || i >= 6 ? 5 : 30;
        for (int round = 0; round < rounds; round++) {
            std::vector<uint8_t> bad = mutator.Damage(seed);
            FuzzMovieInput(bad.data(), bad.size());
        }
    }
}

}  // namespace
