// Damaged settings files (krcfg.dat, krsfs.dat): every cut and many damaged copies must leave
// each setting at its default or at one of its listed values, never anything else.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/engine_paths.h"
#include "draw/draw_workers.h"
#include "host/settings.h"
#include "tests/host/settings_fixture.h"
#include "platform/headless/headless.h"
#include "tests/support/pack_writer.h"
#include "tests/support/robustness_mutations.h"

namespace {

class SettingsRobustnessTest : public SettingsFolderTest {
protected:
    // Every cut of good and damaged copies of it, written as name and read by read.
    void ForEachDamaged(const char* name, const std::vector<uint8_t>& good, uint32_t seed, void (*read)()) {
        std::vector<std::vector<uint8_t>> files;
        for (size_t n = 0; n <= good.size() + 8; n++) {
            std::vector<uint8_t> file = good;
            file.resize(n, 0xFF);  // past the 32 words: extra bytes that must be ignored
            files.push_back(file);
        }
        std::vector<uint32_t> fields;
        for (uint32_t w = 0; w < 32; w++) fields.push_back(4 * w);
        Mutator mutator(seed, fields);
        for (int round = 0; round < 2000; round++) files.push_back(mutator.Damage(good));
        for (size_t i = 0; i < files.size(); i++) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(WriteFileBytes(folder + "/" + name, files[i]));
            ResetEngineSettings();
            read();
            ASSERT_EQ(SettingOutOfRange(), nullptr);
        }
    }
};

std::vector<uint8_t> Words(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out(128, 0);
    uint32_t i = 0;
    for (uint32_t v : values) std::memcpy(&out[4 * i++], &v, 4);
    return out;
}

TEST_F(SettingsRobustnessTest, DamagedEngineSettings) {
    ForEachDamaged("krcfg.dat", Words({0, 1, 1, 0, 0, 1, 1, 3, 2, 1, 1}), 6001, [] { ReadEngineSettings(); });
}

TEST_F(SettingsRobustnessTest, DamagedSaveFolderSetting) {
    std::vector<uint8_t> good(128, 0);
    good[4 * 21] = 2;
    ForEachDamaged("krsfs.dat", good, 6002, [] { ReadSaveFolderSetting(); });
}

}  // namespace
