// Compiled scripts, loaded and run for a few frames on an instruction budget. The first byte
// picks the script the rest replaces (0 even, 1 odd); the rest is its plain image, scrambled
// here the way the compiler does, so mutations land on the values the loader reads.
#include "tests/fuzz/shared_game.h"
#include "tests/support/pack_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const FuzzGame& game = FuzzRobustnessGame();
    const int replaced = data[0] & 1;
    for (int n = 0; n < 2; n++) {
        std::vector<uint8_t> image = n == replaced ? std::vector<uint8_t>(data + 1, data + size) : game.plainScripts[n];
        ScrambleCompiledScript(&image);
        KR_FUZZ_CHECK(WriteFileBytes(FuzzGameFile(n == 0 ? "krt00000.kbn" : "krt00001.kbn"), image));
    }
    if (FuzzStartGame(3000)) FuzzRunPasses(8);
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    const FuzzGame& game = FuzzRobustnessGame();
    for (uint8_t n : {0, 1}) {
        std::vector<uint8_t> seed = {n};
        seed.insert(seed.end(), game.plainScripts[n].begin(), game.plainScripts[n].end());
        seeds->push_back(seed);
    }
}
