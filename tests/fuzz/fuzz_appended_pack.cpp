// Pack data appended to the executable: the trailer ("KRER", pack base offset, preview size),
// the preview and the pack after a fake executable, walked from the bare executable size.
#include "core/data_files.h"
#include "core/engine_paths.h"
#include "core/pack_files.h"
#include "tests/fuzz/shared_packs.h"

namespace {

const std::vector<uint8_t>& Executable() {
    static const std::vector<uint8_t> exe = FakeExecutable();
    return exe;
}

void WalkTrailer() {
    std::snprintf(ExecutablePath, ENGINE_PATH_SIZE, "%s/game.bin", FuzzDataFolder().c_str());
    BareExecutableSize = static_cast<uint32_t>(Executable().size());
    PackBaseOffset = 0;
    ReadAppendedTrailer();
    PacksInExecutable = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<PackWriterEntry> entries = RobustnessPackEntries();
    std::vector<uint8_t> file = Executable();
    file.insert(file.end(), data, data + size);
    FuzzPackRun({{"game.bin", file}}, entries, WalkTrailer);
    ScreenSaverWord = 0;
    ScreenSaverFlag = 0;
    ExecutablePath[0] = '\0';
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    const std::vector<uint8_t> pack = BuildPack(RobustnessPackEntries());
    for (const std::vector<uint8_t>& preview : {std::vector<uint8_t>{}, Bytes("preview")}) {
        std::vector<uint8_t> built = AppendPackToExecutable(Executable(), pack, preview);
        KR_FUZZ_CHECK(!built.empty());
        seeds->emplace_back(built.begin() + static_cast<long>(Executable().size()), built.end());
    }
}
