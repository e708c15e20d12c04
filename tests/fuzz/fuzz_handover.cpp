// Fuzz target: the compiler hand-over's file-area parser. The input is a u32 file count
// (little-endian) followed by the file area; every record the parser accepts must lie inside
// the area and carry a NUL-terminated, non-empty name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/script_compiler.h"
#include "tests/support/kbn_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t count = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                     static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
    std::vector<uint8_t> area(data + 4, data + size);
    HandOverFileListRecord list{};
    if (ParseHandOverArea(area.data(), area.size(), count, &list) == 0) {
        const uint8_t* begin = area.data();
        const uint8_t* end = begin + area.size();
        for (int32_t i = 0; i < list.count; i++) {
            const HandOverFileRecord& r = list.files[i];
            const uint8_t* name = reinterpret_cast<const uint8_t*>(r.name);
            if (name < begin || name >= end || r.name[0] == '\0' || strnlen(r.name, end - name) == size_t(end - name) ||
                r.data < begin || r.data > end || r.size > size_t(end - r.data)) {
                abort();
            }
        }
        free(list.files);
    }
    return 0;
}

// Seeds: the file area of a small game as the compiler hands it over, and a damaged copy.
void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    KbnGame game;
    game.AddScript(0, "main.txt").Label("SYSTEM_START");
    auto files = BuildGameFiles(game);
    std::vector<uint8_t> seed(4, 0);
    uint32_t count = static_cast<uint32_t>(files.size());
    for (int i = 0; i < 4; i++) seed[i] = static_cast<uint8_t>(count >> (8 * i));
    for (auto& [name, bytes] : files) {
        uint32_t length = static_cast<uint32_t>(name.size() + 1);
        for (int i = 0; i < 4; i++) seed.push_back(static_cast<uint8_t>(length >> (8 * i)));
        seed.insert(seed.end(), name.begin(), name.end());
        seed.push_back(0);
        uint32_t n = static_cast<uint32_t>(bytes.size());
        for (int i = 0; i < 4; i++) seed.push_back(static_cast<uint8_t>(n >> (8 * i)));
        seed.insert(seed.end(), bytes.begin(), bytes.end());
    }
    seeds->push_back(seed);
    std::vector<uint8_t> damaged = seed;
    damaged.resize(damaged.size() / 2);
    seeds->push_back(damaged);
}
