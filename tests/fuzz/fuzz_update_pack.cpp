// Update packs (update2.kpf) over a good pack holding some of the same names.
#include "tests/fuzz/shared_packs.h"

namespace {

// Takes entries 0 and 2 of the base pack, gives entry 0 the new data "updated", and adds a name
// the base lacks.
std::vector<PackWriterEntry> UpdateEntries() {
    std::vector<PackWriterEntry> all = RobustnessPackEntries();
    std::vector<PackWriterEntry> update = {all[0], all[2], Entry("new.txt", "new")};
    update[0].data = Bytes("updated");
    return update;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The list handed to FuzzPackRun is the base entries plus new.txt; the replaced data of entry
    // 0 is not in it.
    static const std::vector<PackWriterEntry> entries = [] {
        std::vector<PackWriterEntry> all = RobustnessPackEntries();
        all.push_back(UpdateEntries()[2]);
        return all;
    }();
    // Built once per process, so every input is laid over the same base pack.
    static const std::vector<uint8_t> base = BuildPack(RobustnessPackEntries());
    FuzzPackRun({{"a.kpf", base}, {"update2.kpf", std::vector<uint8_t>(data, data + size)}}, entries);
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    seeds->push_back(BuildPack(UpdateEntries()));
    std::vector<PackWriterEntry> compressed = UpdateEntries();
    // The second seed holds the same entries with compress set on each.
    for (PackWriterEntry& e : compressed) e.compress = true;
    seeds->push_back(BuildPack(compressed));
}
