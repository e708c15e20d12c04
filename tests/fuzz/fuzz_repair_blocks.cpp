// Repair blocks and the stored bytes they guard: a good header and directory, then the
// fuzzed data area (stored bytes, repair blocks) of two entries that carry repair blocks, one
// stored and one zlib, each with a damaged block the good file already repairs.
#include "tests/fuzz/shared_packs.h"

namespace {

struct RepairPack {
    std::vector<PackWriterEntry> entries;
    std::vector<uint8_t> pack;
    uint32_t dataStart = 0;
};

const RepairPack& Pack() {
    static const RepairPack p = [] {
        RepairPack r;
        r.entries = RepairBlockPackEntries();
        PackLayout layout;
        r.pack = BuildPack(r.entries, 475, &layout);
        r.dataStart = layout.dataOffsets[0];
        return r;
    }();
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const RepairPack& p = Pack();
    std::vector<uint8_t> file(p.pack.begin(), p.pack.begin() + p.dataStart);
    file.insert(file.end(), data, data + size);
    FuzzPackRun({{"a.kpf", file}}, p.entries);
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    const RepairPack& p = Pack();
    seeds->emplace_back(p.pack.begin() + p.dataStart, p.pack.end());
}
