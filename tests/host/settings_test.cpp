// Settings files, start-up arguments, the save folder and the environment probes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "core/engine_paths.h"
#include "draw/draw_workers.h"
#include "host/settings.h"
#include "platform/posix/system_info.h"
#include "tests/host/settings_fixture.h"
#include "platform/headless/headless.h"
#include "platform/posix/files.h"
#include "tests/support/pack_writer.h"

namespace {

// A settings file image: 32 words, the given ones set, cut to size bytes.
std::vector<uint8_t> SettingsFile(const std::map<int, uint32_t>& words, size_t size = 128) {
    // The image always starts as 128 zero bytes, so any word from 0 to 31 can be set before the
    // cut. A smaller size drops the tail: 14 keeps words 0 to 2 and two bytes of word 3.
    std::vector<uint8_t> out(128, 0);
    // Each value is copied in host byte order at byte 4*n, so word indexes must stay below 32.
    for (const auto& [n, v] : words) memcpy(&out[4 * n], &v, 4);
    out.resize(size);
    return out;
}

// The settings krcfg.dat decides, in one comparable record.
struct Settings {
    // The field order matches both Current() and DEFAULTS, because both are filled by position.
    int movie, sse, sse2, cap, pick, scaling, gpu, shader, bilinear, caption, script;
    // Defaulted equality compares every field, and operator<< lets a failing EXPECT_EQ print both
    // records.
    bool operator==(const Settings&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Settings& s) {
    return os << "movie " << s.movie << " sse " << s.sse << "/" << s.sse2 << " cap " << s.cap << " pick " << s.pick
              << " scaling " << s.scaling << " gpu " << s.gpu << "/" << s.shader << "/" << s.bilinear << " caption "
              << s.caption << " script " << s.script;
}
// Collects the engine's globals in the field order of Settings; swapping two here would misreport
// them silently.
Settings Current() {
    return {MovieBackEnd, AllowSse, AllowSse2, DrawWorkerCap, PickFullScreenMode, ScalingMode,
            UseGpuDrawing, FilterShaderMode, UseBilinearScaling, CaptionDoubleClickNotice, ScriptSettingsFlag};
}
// These are the values after ResetEngineSettings, which a missing krcfg.dat leaves untouched.
const Settings DEFAULTS = {1, 1, 1, 2, 1, 1, 0, 0, 1, 0, 0};

class SettingsTest : public SettingsFolderTest {
protected:
    // An ASSERT inside this helper ends only the helper, so the calling test goes on after a
    // failed write.
    void Put(const char* name, const std::vector<uint8_t>& bytes) { ASSERT_TRUE(WriteFileBytes(folder + "/" + name, bytes)); }
};

}  // namespace

// The third row shows that a word whose value is not one the reader accepts keeps its default
// instead of taking the file's value.
TEST_F(SettingsTest, EngineSettingsFile) {
    struct Row {
        const char* what;
        bool present;
        std::vector<uint8_t> file;
        Settings expected;
    } rows[] = {
        {"missing file", false, {}, DEFAULTS},
        {"empty file acts as 32 zero words", true, {}, {0, 0, 0, 1, 1, 1, 1, 3, 1, 0, 0}},
        {"values not listed leave the defaults", true,
         SettingsFile({{0, 2}, {2, 7}, {3, 2}, {4, 5}, {6, 2}, {7, 4}, {8, 4}, {9, 2}, {10, 9}}), DEFAULTS},
        {"every word set", true,
         SettingsFile({{0, 1}, {2, 1}, {3, 0}, {4, 3}, {6, 1}, {7, 2}, {8, 1}, {9, 1}, {10, 1}}),
         {1, 1, 0, 2, 0, 3, 1, 2, 1, 1, 1}},
        {"scaling word 3 is mode 0, CPU nearest", true, SettingsFile({{0, 1}, {2, 1}, {3, 1}, {4, 1}, {7, 3}, {8, 3}}),
         {1, 1, 1, 2, 1, 0, 0, 0, 0, 0, 0}},
        {"CPU bilinear", true, SettingsFile({{0, 1}, {2, 1}, {3, 1}, {4, 1}, {7, 0}, {8, 2}}),
         {1, 1, 1, 2, 1, 1, 0, 1, 1, 0, 0}},
        {"a short file reads its missing words as 0", true, SettingsFile({{0, 1}, {1, 1}, {2, 1}}, 14),
         {1, 1, 0, 1, 1, 1, 1, 3, 1, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row starts from the reset settings and with no file left by the previous row.
        ResetEngineSettings();
        std::filesystem::remove(folder + "/krcfg.dat");
        if (r.present) Put("krcfg.dat", r.file);
        EXPECT_EQ(ReadEngineSettings(), 0);
        EXPECT_EQ(Current(), r.expected);
        // The flag is 1 whenever the file exists, even when it is empty, and stays 0 when it is
        // missing.
        EXPECT_EQ(GpuFixedSettings.hardwareVertexFirst, r.present ? 1 : 0);
    }
}

// Word 21 of krsfs.dat picks the save folder: a missing file, 0 or 4 give the relative "save\\"; 1
// uses XDG_DATA_HOME; 2 uses the documents folder from user-dirs.dirs; 3 adds "My Games" to that.
TEST_F(SettingsTest, SaveFolderModes) {
    std::string home = folder + "/home";
    std::filesystem::create_directories(home + "/.config");
    std::string dirs = "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n";
    ASSERT_TRUE(WriteFileBytes(home + "/.config/user-dirs.dirs", std::vector<uint8_t>(dirs.begin(), dirs.end())));
    const char* oldHome = getenv("HOME");
    // The old HOME is copied before setenv, which may invalidate the pointer getenv returned; an
    // unset HOME comes back as an empty one.
    std::string savedHome = oldHome != nullptr ? oldHome : "";
    setenv("HOME", home.c_str(), 1);
    // With XDG_CONFIG_HOME unset, user-dirs.dirs is looked up under HOME/.config, where the test
    // wrote it.
    unsetenv("XDG_CONFIG_HOME");
    setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
    std::string engineFolder = folder;
    // Engine paths use backslashes, so "/tmp/k" is expected as "\\tmp\\k".
    for (char& c : engineFolder) c = c == '/' ? '\\' : c;
    struct Row {
        bool present;
        uint32_t word;
        std::string expected;
    } rows[] = {
        {false, 0, "save\\"},
        {true, 0, "save\\"},
        {true, 4, "save\\"},
        {true, 1, engineFolder + "\\data\\KESSLOW_SaveData\\tavolire_trial\\save\\"},
        {true, 2, engineFolder + "\\home\\Docs\\KESSLOW_SaveData\\tavolire_trial\\save\\"},
        {true, 3, engineFolder + "\\home\\Docs\\My Games\\KESSLOW_SaveData\\tavolire_trial\\save\\"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.word);
        std::filesystem::remove(folder + "/krsfs.dat");
        if (r.present) Put("krsfs.dat", SettingsFile({{21, r.word}}));
        EXPECT_EQ(ReadSaveFolderSetting(), 0);
        EXPECT_EQ(SaveFolderPath, r.expected);
    }

    // The save writer creates every missing level and may write there; places outside the
    // game and save folders stay closed.
    std::string save = SaveFolderPath;
    // Reading the setting only works out the path; no folder exists until CreateDirectoryPath
    // makes every level.
    EXPECT_FALSE(std::filesystem::exists(home + "/Docs"));
    ASSERT_EQ(CreateDirectoryPath(save.c_str()), 0);
    EXPECT_EQ(WriteWholeFile((save + "s1.dat").c_str(), "abc", 3), 0);
    // The file is written through the engine path and read back natively, which checks the path
    // translation.
    EXPECT_EQ(ReadFileBytesNative(home + "/Docs/My Games/KESSLOW_SaveData/tavolire_trial/save/s1.dat"),
              std::vector<uint8_t>({'a', 'b', 'c'}));
    EXPECT_EQ(WriteWholeFile("inside.txt", "x", 1), 0);
    EXPECT_EQ(WriteWholeFile("..\\outside.txt", "x", 1), -1);
    // This names a file beside the scratch folder, in its parent.
    std::string outside = engineFolder.substr(0, engineFolder.rfind('\\')) + "\\kr-outside.txt";
    EXPECT_EQ(WriteWholeFile(outside.c_str(), "x", 1), -1);
    EXPECT_EQ(WriteWholeFile("c:\\x.txt", "x", 1), -1);
    EXPECT_EQ(CreateDirectoryPath("\\tmp\\kr-never"), -1);
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(SettingsTest, StartArguments) {
    std::vector<std::string> args = {"./game"};
    for (int i = 1; i <= 12; ++i) args.push_back("a" + std::to_string(i));
    args[2] = "\xE8\xA1\xA8";  // 表 in UTF-8: scripts get CP932
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change while argv is used.
    for (std::string& a : args) argv.push_back(a.data());
    CopyStartArguments(static_cast<int>(argv.size()), argv.data());
    // Only 8 of the 12 extra arguments are kept; the count leaves out the program name in slot 0,
    // so slot 8 holds "a8".
    EXPECT_EQ(StartArgumentCount, 8);
    EXPECT_STREQ(StartArguments[0], "./game");
    EXPECT_STREQ(StartArguments[2], "\x95\x5C");
    EXPECT_STREQ(StartArguments[8], "a8");

    // A call with only the program name empties every later slot, so nothing from the first call
    // remains.
    CopyStartArguments(1, argv.data());
    EXPECT_EQ(StartArgumentCount, 0);
    for (int i = 1; i < START_ARGUMENT_SLOTS; ++i) EXPECT_STREQ(StartArguments[i], "");
}

TEST_F(SettingsTest, Environment) {
    struct Row {
        uint32_t build;
        uint8_t code;
    } rows[] = {{7601, 255}, {1381, 13}, {950, 1}, {2600, 50}, {0x10000 + 2600, 50}, {6002, 70}, {2250, 45}};
    // The build 0x10000 + 2600 gives the same code as 2600, so the bits above the low 16 do not
    // change the result.
    for (const Row& r : rows) EXPECT_EQ(OsCodeForBuild(r.build), r.code) << r.build;

    for (int32_t refresh : {0, 1, 59, 60, 75}) {
        PlatformDisplayInfo info = {1280, 720, 32, {0, 0, 1280, 700}, refresh};
        HeadlessSetDisplayInfo(info);
        DrawWorkerCap = 1;
        EXPECT_EQ(ProbeEnvironment(), 0);
        EXPECT_EQ(OsCode, 255);  // no Windows build here: unknown, and start-up accepts it
        EXPECT_EQ(DesktopMetrics.width, 1280);
        // Refresh rates below 60, including 0, are stored as -1; 60 and 75 are kept.
        EXPECT_EQ(DesktopMetrics.refresh, refresh < 60 ? -1 : refresh);
        EXPECT_EQ(DrawWorkerCount, 1);
    }
    DrawWorkerCap = 2;
    ProbeEnvironment();
    // A cap of 2 gives two workers only when the machine has more than one processor.
    EXPECT_EQ(DrawWorkerCount, ProcessorCount > 1 ? 2 : 1);
    // This puts the count back to a single worker.
    DrawWorkerCount = 1;

    // The system report replaces info.txt beside the executable with what the system tells:
    // the processor, the memory, the operating system and the display. It is written whole
    // through a temporary file, which does not stay behind.
    Put("info.txt", {'x'});
    WriteSystemReport();
    std::vector<uint8_t> bytes = ReadFileBytesNative(folder + "/info.txt");
    std::string report(bytes.begin(), bytes.end());
    MemoryFigures memory;
    GetMemoryFigures(&memory);
    for (const std::string& line :
         {std::string("processor: "), std::string("CPUID: vendor "), std::string("system: Linux "),
          "memory: " + std::to_string(memory.totalBytes / (1024 * 1024)) + " MB",
          "display: 1280x" + std::to_string(DesktopMetrics.height) + ", 32 bits"}) {
        EXPECT_NE(report.find(line), std::string::npos) << line << " in\n" << report;
    }
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.is_regular_file() ? 1 : 0;
    // Only info.txt may remain; a leftover temporary file would raise the count to 2. Folders are
    // not counted.
    EXPECT_EQ(files, 1);
}
