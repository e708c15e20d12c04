// Settings files, start-up arguments, the save folder and the environment probes.
//
// Both settings files are 32 little-endian u32 words beside the executable. A word changes its
// setting only when it holds one of the values listed for it; a missing file leaves every
// default, and a short file reads as if its missing words were 0.
#include "host/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/engine_paths.h"
#include "core/errors.h"
#include "draw/draw_workers.h"
#include "platform/platform.h"
#include "platform/posix/files.h"
#include "platform/posix/cpu_features.h"
#include "platform/posix/paths.h"
#include "platform/posix/system_info.h"
#include "platform/posix/text_conv.h"
#include "platform/posix/user_folders.h"

uint8_t MovieBackEnd = 1;
uint8_t SettingsWord1Flag = 1;
uint8_t AllowSse = 1;
uint8_t AllowSse2 = 1;
uint8_t DirectDrawSwitching;
uint8_t PickFullScreenMode = 1;
int32_t ScalingMode = 1;
uint8_t UseGpuDrawing;
uint8_t FilterShaderMode;
uint8_t UseBilinearScaling = 1;
uint8_t CaptionDoubleClickNotice;
uint8_t ScriptSettingsFlag;
GpuFixedSettingsRecord GpuFixedSettings;
int32_t SaveFolderMode;
char SaveFolderPath[SAVE_FOLDER_PATH_SIZE] = "save\\";
char* StartArguments[START_ARGUMENT_SLOTS];
int32_t StartArgumentCount;
uint8_t OsCode = 255;
int8_t ProcessorCount;
DesktopMetricsRecord DesktopMetrics;

namespace {

enum : int { SETTINGS_WORDS = 32, SAVE_MODE_WORD = 21 };

// Reads a settings file beside the executable into 32 words; false when it cannot be read.
bool ReadSettingsWords(const char* fileName, uint32_t words[SETTINGS_WORDS]) {
    std::string path = std::string(ExecutableFolder) + fileName;
    uint8_t* data = nullptr;
    uint64_t size = 0;
    if (ReadWholeFile(path.c_str(), &data, &size) != 0) return false;
    memset(words, 0, SETTINGS_WORDS * sizeof(uint32_t));
    uint64_t whole = std::min<uint64_t>(size / 4, SETTINGS_WORDS);
    for (uint64_t i = 0; i < whole; ++i) {
        const uint8_t* p = data + 4 * i;
        words[i] = static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
    }
    free(data);
    return true;
}

// Sets a byte setting from a word that must be 0 or 1.
void ApplyFlag(uint32_t word, uint8_t* setting) {
    if (word <= 1) *setting = static_cast<uint8_t>(word);
}

void ApplyDrawingMode(uint32_t word) {
    // word 8: {UseGpuDrawing, FilterShaderMode, UseBilinearScaling}
    static const uint8_t MODES[4][3] = {{1, 3, 1}, {1, 2, 1}, {0, 1, 1}, {0, 0, 0}};
    if (word > 3) return;
    UseGpuDrawing = MODES[word][0];
    FilterShaderMode = MODES[word][1];
    UseBilinearScaling = MODES[word][2];
}

// The per-user folder of a save mode (engine form, "\" separators, no trailing "\"); empty
// when it cannot be named.
std::string SpecialFolderOf(int32_t mode) {
    std::string native;
    int r = mode == 1 ? GetUserDataFolder(&native) : GetUserDocumentsFolder(&native);
    std::string engine;
    if (r != 0 || Utf8ToCp932(native.data(), native.size(), &engine) != 0) return std::string();
    for (char& c : engine) {
        if (c == '/') c = '\\';  // "/" is never the second byte of a CP932 character
    }
    return engine;
}

}  // namespace

void ResetEngineSettings() {
    MovieBackEnd = 1;
    SettingsWord1Flag = 1;
    AllowSse = 1;
    AllowSse2 = 1;
    DrawWorkerCap = 2;
    DirectDrawSwitching = 0;
    PickFullScreenMode = 1;
    ScalingMode = 1;
    UseGpuDrawing = 0;
    FilterShaderMode = 0;
    UseBilinearScaling = 1;
    CaptionDoubleClickNotice = 0;
    ScriptSettingsFlag = 0;
    GpuFixedSettings = GpuFixedSettingsRecord{};
    SaveFolderMode = 0;
    strcpy(SaveFolderPath, "save\\");
}

void CopyStartArguments(int argc, char** argv) {
    int count = argc - 1;
    if (count > 8) count = 8;
    if (count < 0) count = 0;
    StartArgumentCount = count;
    for (int i = 0; i < START_ARGUMENT_SLOTS; ++i) {
        free(StartArguments[i]);
        std::string text;
        if (i <= count && argv != nullptr && argv[i] != nullptr) {
            // Scripts see Shift-JIS; an argument without a CP932 form is kept as its bytes.
            if (Utf8ToCp932(argv[i], strlen(argv[i]), &text) != 0) text = argv[i];
        }
        StartArguments[i] = static_cast<char*>(calloc(text.size() + 2, 1));
        if (StartArguments[i] != nullptr) memcpy(StartArguments[i], text.data(), text.size());
    }
}

int ReadEngineSettings() {
    uint32_t w[SETTINGS_WORDS];
    if (!ReadSettingsWords("krcfg.dat", w)) return 0;
    ApplyFlag(w[0], &MovieBackEnd);
    ApplyFlag(w[1], &SettingsWord1Flag);
    ApplyFlag(w[2], &AllowSse);
    ApplyFlag(w[3], &AllowSse2);
    if (w[4] == 0) DrawWorkerCap = 1;
    ApplyFlag(w[5], &DirectDrawSwitching);
    if (w[6] <= 1) PickFullScreenMode = static_cast<uint8_t>(1 - w[6]);
    if (w[7] <= 3) ScalingMode = static_cast<int32_t>((w[7] + 1) % 4);
    ApplyDrawingMode(w[8]);
    ApplyFlag(w[9], &CaptionDoubleClickNotice);
    ApplyFlag(w[10], &ScriptSettingsFlag);
    // Word 13 (a 16-bit texture choice) is overridden by the fixed settings and has no effect.
    GpuFixedSettings = {1, 1, 1, 1, 0, 0};
    return 0;
}

int ReadSaveFolderSetting() {
    uint32_t w[SETTINGS_WORDS];
    SaveFolderMode = 0;
    if (ReadSettingsWords("krsfs.dat", w) && w[SAVE_MODE_WORD] <= 3) {
        SaveFolderMode = static_cast<int32_t>(w[SAVE_MODE_WORD]);
    }
    BuildSaveFolderPath(SaveFolderMode);
    return 0;
}

void BuildSaveFolderPath(int32_t mode) {
    std::string path = "save\\";
    if (mode >= 1 && mode <= 3) {
        std::string folder = SpecialFolderOf(mode);
        std::string games = mode == 3 ? "\\My Games" : "";
        std::string full = folder + games + "\\KESSLOW_SaveData\\tavolire_trial\\save\\";
        // A user folder that cannot be named, or is too long, leaves saves beside the game.
        if (!folder.empty() && full.size() < SAVE_FOLDER_PATH_SIZE) path = full;
    }
    memcpy(SaveFolderPath, path.c_str(), path.size() + 1);
    SetSaveFolderForWrites(SaveFolderPath);
}

uint8_t OsCodeForBuild(uint32_t build) {
    struct Row {
        uint16_t build;
        uint8_t code;
    };
    static const Row ROWS[] = {
        {950, 1},   {1111, 2},  {1212, 3},  {1214, 4},  {1057, 12}, {1381, 13}, {1998, 20}, {2222, 21},
        {3000, 30}, {2195, 40}, {2211, 45}, {2223, 45}, {2239, 45}, {2247, 45}, {2250, 45}, {2257, 45},
        {2600, 50}, {3790, 60}, {5219, 65}, {5260, 65}, {5270, 65}, {5381, 65}, {5384, 65}, {5536, 65},
        {5568, 65}, {5600, 65}, {5743, 65}, {6000, 70}, {6001, 70}, {6002, 70}, {6801, 80}, {7000, 80},
        {7100, 80}, {7600, 80},
    };
    uint16_t low = static_cast<uint16_t>(build & 0xFFFF);
    for (const Row& r : ROWS) {
        if (r.build == low) return r.code;
    }
    return 255;
}

int GetOsCode() { return -1; }

void GetDirectXVersion(int32_t* major, int32_t* minor, char* letter) {
    *major = 9;
    *minor = 0;
    *letter = ' ';
}

int IsUserAdmin() {
    if (OsCode >= 20 && OsCode <= 39) return 1;
    return IsPrivilegedUser();
}

int ProbeEnvironment() {
    OsCode = static_cast<uint8_t>(GetOsCode());
    ProcessorCount = static_cast<int8_t>(std::thread::hardware_concurrency() & 0xFF);
    int32_t processors = ProcessorCount > 1 ? ProcessorCount : 1;
    DrawWorkerCount = static_cast<int8_t>(DrawWorkerCap < processors ? DrawWorkerCap : processors);
    PlatformDisplayInfo info = {};
    if (Platform != nullptr) Platform->GetDisplayInfo(&info);
    DesktopMetrics.width = info.width;
    DesktopMetrics.height = info.height;
    DesktopMetrics.bitsPerPixel = info.bits_per_pixel;
    DesktopMetrics.refresh = static_cast<uint32_t>(info.refresh_rate) < 60 ? -1 : info.refresh_rate;
    return 0;
}

namespace {

// CPUID: the vendor text, the family, model and stepping (with their extended parts) and the
// 48-byte brand string, on one line.
std::string CpuidLine() {
    uint32_t r[4];
    CpuidQuery(0, r);
    char vendor[13] = {};
    std::memcpy(vendor, &r[1], 4);
    std::memcpy(vendor + 4, &r[3], 4);
    std::memcpy(vendor + 8, &r[2], 4);
    CpuidQuery(1, r);
    uint32_t family = (r[0] >> 8) & 0xF, model = (r[0] >> 4) & 0xF, stepping = r[0] & 0xF;
    if (family == 0xF) family += (r[0] >> 20) & 0xFF;
    if (family >= 6) model |= ((r[0] >> 16) & 0xF) << 4;
    char brand[49] = {};
    CpuidQuery(0x80000000u, r);
    if (r[0] >= 0x80000004u) {
        for (uint32_t i = 0; i < 3; i++) {
            CpuidQuery(0x80000002u + i, r);
            std::memcpy(brand + 16 * i, r, 16);
        }
    }
    const char* b = brand;
    while (*b == ' ') b++;
    for (size_t n = std::strlen(brand); n > 0 && brand[n - 1] == ' '; n--) brand[n - 1] = '\0';
    char line[160];
    std::snprintf(line, sizeof line, "CPUID: vendor %s, family %u, model %u, stepping %u, brand \"%s\"",
                  vendor, family, model, stepping, b);
    return line;
}

}  // namespace

// What Linux tells of the machine, written to info.txt beside the executable (whole, through a
// temporary file, so a failed write leaves the old report) and handed to the debug log line by
// line.
void WriteSystemReport() {
    MemoryFigures memory;
    GetMemoryFigures(&memory);
    char line[256];
    std::string report;
    auto add = [&report](const std::string& text) {
        DebugLog("", "%s", text.c_str());
        report += text + "\n";
    };
    std::snprintf(line, sizeof line, "OS code %d, processors %d, administrator %d", OsCode,
                  ProcessorCount, IsUserAdmin());
    add(line);
    add("system: " + GetSystemRelease());
    add("processor: " + GetProcessorModelName());
    add(CpuidLine());
    std::snprintf(line, sizeof line, "memory: %llu MB installed, %llu MB available, load %u %%",
                  static_cast<unsigned long long>(memory.totalBytes / (1024 * 1024)),
                  static_cast<unsigned long long>(memory.availableBytes / (1024 * 1024)),
                  memory.loadPercent);
    add(line);
    std::snprintf(line, sizeof line, "display: %dx%d, %d bits, %d Hz", DesktopMetrics.width,
                  DesktopMetrics.height, DesktopMetrics.bitsPerPixel, DesktopMetrics.refresh);
    add(line);
    WriteWholeFile(".\\info.txt", report.data(), report.size());
}
