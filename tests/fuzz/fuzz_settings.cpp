// Settings files: the first byte picks krcfg.dat (even) or krsfs.dat (odd), the rest is the
// file. Every setting read ends at its default or one of its listed values.
#include <cstring>

#include "host/settings.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/support/engine_setup.h"
#include "tests/support/pack_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::string folder = FuzzScratchFolder();
    BeginSettingsRun(folder);
    const bool saveFolder = (data[0] & 1) != 0;
    KR_FUZZ_CHECK(WriteFileBytes(folder + (saveFolder ? "/krsfs.dat" : "/krcfg.dat"),
                                 std::vector<uint8_t>(data + 1, data + size)));
    if (saveFolder) {
        ReadSaveFolderSetting();
    } else {
        ReadEngineSettings();
    }
    const char* bad = SettingOutOfRange();
    if (bad != nullptr) std::fprintf(stderr, "setting out of range: %s\n", bad);
    KR_FUZZ_CHECK(bad == nullptr);
    EndSettingsRun();
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    const uint32_t engine[] = {0, 1, 1, 0, 0, 1, 1, 3, 2, 1, 1};
    std::vector<uint8_t> file(1 + 128, 0);
    std::memcpy(&file[1], engine, sizeof engine);
    seeds->push_back(file);
    for (uint8_t mode = 0; mode < 4; mode++) {
        std::vector<uint8_t> save(1 + 128, 0);
        save[0] = 1;
        save[1 + 4 * 21] = mode;
        seeds->push_back(save);
    }
}
