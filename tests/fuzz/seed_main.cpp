// The main of a fuzz target's seed writer and of its seed replay (linked with the target's own
// file, without libFuzzer).
//   --write DIR  writes the seeds as DIR/seed-NNNN (earlier seed files there are removed first)
//   --replay     runs every seed through LLVMFuzzerTestOneInput
#include <cstring>
#include <filesystem>

#include "tests/fuzz/fuzz_target.h"
#include "tests/support/pack_writer.h"

int main(int argc, char** argv) {
    std::vector<std::vector<uint8_t>> seeds;
    KrFuzzSeeds(&seeds);
    if (seeds.empty()) {
        std::fprintf(stderr, "the target made no seeds\n");
        return 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
        namespace fs = std::filesystem;
        fs::path dir(argv[2]);
        std::error_code ec;
        fs::create_directories(dir, ec);
        for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
            if (e.path().filename().string().rfind("seed-", 0) == 0) fs::remove(e.path(), ec);
        }
        for (size_t i = 0; i < seeds.size(); i++) {
            char name[32];
            std::snprintf(name, sizeof name, "seed-%04zu", i);
            if (!WriteFileBytes((dir / name).string(), seeds[i])) {
                std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
                return 1;
            }
        }
        std::printf("%zu seeds written to %s\n", seeds.size(), argv[2]);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--replay") == 0) {
        for (const std::vector<uint8_t>& seed : seeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());
        std::printf("%zu seeds replayed\n", seeds.size());
        return 0;
    }
    std::fprintf(stderr, "usage: %s --write DIR | --replay\n", argv[0]);
    return 2;
}
