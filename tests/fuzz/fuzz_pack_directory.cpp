// Pack files (a.kpf): the header and directory registered, every entry loaded (stored, zlib,
// with repair blocks).
#include "tests/fuzz/shared_packs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<PackWriterEntry> entries = RobustnessPackEntries();
    FuzzPackRun({{"a.kpf", std::vector<uint8_t>(data, data + size)}}, entries);
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    seeds->push_back(BuildPack(RobustnessPackEntries()));
    seeds->push_back(BuildPack({Entry("a.txt", "alpha"), Entry("b.png", "beta", 2)}, 300));
    std::vector<PackWriterEntry> lengths;
    for (size_t n : {1u, 3u, 17u, 255u}) lengths.push_back(Entry(std::string(n, 'q'), "len" + std::to_string(n)));
    seeds->push_back(BuildPack(lengths));
}
