// Fuzz targets of the engine's readers of outside input.
//
// One file per target: tests/fuzz/fuzz_<name>.cpp includes this header and defines
//
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
//   void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds);
//
// LLVMFuzzerTestOneInput hands the bytes to one reader and returns 0; it must leave the engine
// as it found it (free what the reader allocated, reset the globals it set), because libFuzzer
// calls it millions of times in one process. A property the reader must keep (a path stays in
// its folder, a record agrees with itself) is checked with KR_FUZZ_CHECK, which aborts so the
// fuzzer keeps the input. KrFuzzSeeds makes the seed corpus with the tests/support writers: good
// files of every kind the reader knows (no checked-in blobs).
//
// CMake picks up every tests/fuzz/fuzz_*.cpp:
//  - the fuzz preset (cmake --preset fuzz; clang with libFuzzer, AddressSanitizer and
//    UndefinedBehaviorSanitizer) builds the libFuzzer binary build/fuzz/fuzz_<name> and a seed
//    writer fuzz_seeds_<name> that writes the seeds into build/fuzz/seeds/<name> at build time;
//    tools/fuzz TARGET SECONDS runs one target with its corpus in build/fuzz/corpus/<name>, and
//    tools/test runs each for a few seconds;
//  - the dev preset compiles each target into the test fuzz_replay_<name>, which runs every
//    seed through LLVMFuzzerTestOneInput under the sanitizers, so a target that no longer builds
//    or a seed that crashes fails the normal test run.
// Shared pieces live beside the targets: seed_main.cpp (the writer's and replay's main) and
// shared_*.cpp (set-up common to several targets, declared below). Set-up that the robustness
// tests use as well lives in tests/support/engine_setup.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds);

// Aborts with the failed condition when a property of the reader does not hold.
#define KR_FUZZ_CHECK(condition)                                                          \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

// A scratch folder made on first use and deleted when the process ends.
const std::string& FuzzScratchFolder();

// The headless backend installed and reset (its records of boxes and windows emptied), for a
// target whose reader may report.
void FuzzFreshHeadless();

struct KbnGame;
// Games whose compiled files seed the side-file targets: a short game with many labels and
// variables of every scope, the robustness game (every control-flow road, two scripts), and
// the sample game.
std::vector<KbnGame> FuzzSeedGames();
