// Engine set-up shared by the test fixtures, the robustness tests and the fuzz targets.
#include "tests/support/engine_setup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/data_files.h"
#include "core/engine_paths.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "core/pack_files.h"
#include "core/span_kernels.h"
#include "host/frame_loop.h"
#include "host/settings.h"
#include "host/startup.h"
#include "platform/headless/headless.h"
#include "platform/posix/paths.h"
#include "script/command_table.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/engine_config.h"
#include "script/evaluator.h"
#include "script/variables.h"
#include "tests/support/pack_writer.h"
#include "tests/support/engine_run.h"

// The folder is copied without a trailing slash, truncated to fit GameFolderNative. All executable
// and pack-offset state is zeroed and the pack index and preload cache are emptied, so nothing
// from an earlier run carries over.
void BeginDataFolderRun(const std::string& folder) {
    InstallPlatform(HeadlessPlatformOps());
    HeadlessReset();
    ResetErrorReporting();
    std::snprintf(GameFolderNative, sizeof GameFolderNative, "%s", folder.c_str());
    ExecutablePath[0] = '\0';
    ExecutableFolder[0] = '\0';
    ReleaseMode = 0;
    PacksInExecutable = 0;
    BareExecutableSize = 0;
    PackBaseOffset = 0;
    ReleasePackIndex();
    ClearPreloadCache();
    DeriveDataKeys();
    QuitFlag = 0;
}

// The hand-over file list goes back to a value-initialised record.
void EndDataFolderRun() {
    ReleasePackIndex();
    ClearPreloadCache();
    HandOverFileList = HandOverFileListRecord{};
    PacksInExecutable = 0;
    BareExecutableSize = 0;
    PackBaseOffset = 0;
    GameFolderNative[0] = '\0';
}

// Returns "" when the packs pass and otherwise a description of the first problem. A refusal by
// RegisterPackFiles still passes if it reported a message.
std::string RegisterAndLoadPacks(const std::vector<PackWriterEntry>& entries) {
    ResetErrorReporting();
    QuitFlag = 0;
    if (RegisterPackFiles() != 0) return ErrorReportText[0] != '\0' ? "" : "refused without a message";
    const PackIndexTableRecord& index = PackIndexTable;
    // Counts must be within capacity. Each row must name a registered pack and lie past the
    // header. Hashes must not decrease, though equal neighbours are allowed.
    if (index.packCount < 0 || index.packCount > PACK_LIST_CAPACITY) return "pack count out of range";
    if (index.entryCount < 0 || index.entryCount > PACK_ENTRY_CAPACITY) return "entry count out of range";
    for (int32_t row = 0; row < index.entryCount; ++row) {
        if (index.packNumbers[row] < 0 || index.packNumbers[row] >= index.packCount) {
            return "row " + std::to_string(row) + " names no registered pack";
        }
        if (index.entryPositions[row] < PACK_HEADER_SIZE) return "row " + std::to_string(row) + " before the directory";
        if (row > 0 && index.hashes[row - 1] > index.hashes[row]) return "hashes not sorted at row " + std::to_string(row);
    }
    // "missing.png" is tried first. Each name must either load with data, which is freed, or fail
    // with one of three known codes and a message.
    std::vector<std::string> names = {"missing.png"};
    for (const PackWriterEntry& e : entries) names.push_back(e.name);
    for (const std::string& name : names) {
        // Cleared before each open, so the message check sees only this open's report.
        ErrorReportText[0] = '\0';
        DataFile f{};
        int rc = OpenDataFile(&f, name.c_str(), 1, 1);
        if (rc == DATA_FILE_LOADED) {
            if (f.data == nullptr) return name + " loaded without data";
            free(f.data);
            continue;
        }
        if (rc != DATA_FILE_NOT_FOUND && rc != DATA_FILE_DAMAGED && rc != DATA_FILE_UNREADABLE) {
            return name + " gave " + std::to_string(rc);
        }
        if (ErrorReportText[0] == '\0') return name + " failed without a message";
    }
    return "";
}

namespace {

// The headless clock is set to the same start time on every run, and the object trees are rebuilt
// at the given size.
void ResetScriptState(int32_t width, int32_t height) {
    HeadlessSetTime(SCRIPT_RUN_START_TIME);
    InstallOpcodeTable(1);
    InstallAssignOperators();
    BuildObjectTrees(width, height);
    FrameCounter = 0;
    QuitFlag = 0;
    RestartRequest = 0;
}

}  // namespace

// Unlike the data-folder run, the folder gets a trailing "/" and ReleaseMode is 1.
void BeginScriptGameRun(const std::string& folder, int32_t width, int32_t height) {
    InstallPlatform(HeadlessPlatformOps());
    HeadlessReset();
    std::snprintf(GameFolderNative, sizeof GameFolderNative, "%s/", folder.c_str());
    ReleaseMode = 1;
    DeriveDataKeys();
    FillPathCharTable();
    ResetScriptState(width, height);
}

// The folder and data keys stay as they are; only the run state is released and rebuilt.
void RestartScriptGameRun(int32_t width, int32_t height) {
    ReleaseEngineRun();
    HeadlessReset();
    ResetScriptState(width, height);
    DebugMode = 0;
}

void EndScriptGameRun() {
    ReleaseEngineRun();
    GameFolderNative[0] = '\0';
    ReleaseMode = 0;
    RestartRequest = 0;
    DebugMode = 0;
}

// A null or empty script counts as consistent. Otherwise every instruction's command, argument
// count and each argument's parameter id must stay below their table bounds, and the first breach
// returns false.
bool CompiledScriptConsistent(const CompiledScript* s) {
    if (s == nullptr || s->instructionCount == 0) return true;
    for (uint32_t i = 0; i < s->instructionCount; i++) {
        if (s->instructions[i].command >= COMMAND_SLOT_COUNT) return false;
        if (s->argumentCounts[i] > MAX_ARGUMENT_POSITIONS) return false;
        for (uint8_t a = 0; a < s->argumentCounts[i]; a++) {
            if (s->firstArguments[i][a].parameterId >= PARAMETER_MAP_SIZE) return false;
        }
    }
    return true;
}

void BeginSettingsRun(const std::string& folder) {
    InstallPlatform(HeadlessPlatformOps());
    HeadlessReset();
    std::snprintf(GameFolderNative, sizeof GameFolderNative, "%s", folder.c_str());
    ExecutableFolder[0] = '\0';
    ResetEngineSettings();
}

// The save folder path is rebuilt from the reset settings.
void EndSettingsRun() {
    ResetEngineSettings();
    BuildSaveFolderPath(0);
    GameFolderNative[0] = '\0';
}

// The span kernel table is filled with the SIMD kernels. The first four slots of the image
// extension order are set to 1 to 4 and the rest to 0.
void BeginImageRun(const std::string& folder) {
    InstallPlatform(HeadlessPlatformOps());
    HeadlessReset();
    FillSpanKernelTable(&PixelKernelTable, 2, SPAN_KERNELS_SIMD);
    std::snprintf(GameFolderNative, sizeof GameFolderNative, "%s", folder.c_str());
    SetSaveFolderForWrites(nullptr);
    ReleasePackIndex();
    ClearPreloadCache();
    const uint8_t order[8] = {1, 2, 3, 4, 0, 0, 0, 0};
    std::memcpy(ImageExtensionOrder, order, sizeof order);
}

void EndImageRun() {
    ReleasePackIndex();
    ClearPreloadCache();
    GameFolderNative[0] = '\0';
    ResetErrorReporting();
    QuitFlag = 0;
}

// Returns CreateVariableTable's result, which callers treat as failure when it is not 0.
int BeginEvaluatorRun(int64_t variableCount) {
    HeadlessReset();
    InstallPlatform(HeadlessPlatformOps());
    InstallOpcodeTable(1);
    InstallAssignOperators();
    return CreateVariableTable(variableCount);
}

void EndEvaluatorRun() {
    DeclarationMode = 0;
    ReleaseVariableTable();
    ResetErrorReporting();
    QuitFlag = 0;
}

// Returns the name of the first setting out of range, or nullptr. The listed flags must be 0 or 1;
// ScalingMode and SaveFolderMode must be 0 to 3; FilterShaderMode must be at most 3.
const char* SettingOutOfRange() {
    struct Flag {
        const char* name;
        uint8_t value;
    };
    for (Flag f : {Flag{"MovieBackEnd", MovieBackEnd}, Flag{"SettingsWord1Flag", SettingsWord1Flag},
                   Flag{"AllowSse", AllowSse}, Flag{"AllowSse2", AllowSse2},
                   Flag{"DirectDrawSwitching", DirectDrawSwitching}, Flag{"PickFullScreenMode", PickFullScreenMode},
                   Flag{"UseGpuDrawing", UseGpuDrawing}, Flag{"UseBilinearScaling", UseBilinearScaling},
                   Flag{"CaptionDoubleClickNotice", CaptionDoubleClickNotice},
                   Flag{"ScriptSettingsFlag", ScriptSettingsFlag}}) {
        if (f.value > 1) return f.name;
    }
    if (ScalingMode < 0 || ScalingMode > 3) return "ScalingMode";
    if (FilterShaderMode > 3) return "FilterShaderMode";
    if (SaveFolderMode < 0 || SaveFolderMode > 3) return "SaveFolderMode";
    // strnlen is bounded, so an unterminated buffer gives n equal to its size, which fails. The
    // path must end in a backslash: "save\" passes, while "save" and "" fail.
    size_t n = strnlen(SaveFolderPath, sizeof SaveFolderPath);
    if (n == 0 || n >= sizeof SaveFolderPath || SaveFolderPath[n - 1] != '\\') return "SaveFolderPath";
    return nullptr;
}

// ---- The instruction budget.

int64_t InstructionBudget;

namespace {

// The command table as it was when the budget was installed, which the guards forward to.
CommandHandler SavedHandlers[COMMAND_SLOT_COUNT];

// Each run of slot N uses one unit of the budget. With a budget of 2, the first two instructions
// run and the third sets QuitFlag and returns 1 without running. An empty saved slot goes to
// CmdUnassigned.
template <int N>
int Guarded() {
    if (--InstructionBudget < 0) {
        QuitFlag = 1;
        return 1;
    }
    return SavedHandlers[N] != nullptr ? SavedHandlers[N]() : CmdUnassigned();
}

// The fold expression installs one guard per slot index from 0 to COMMAND_SLOT_COUNT - 1.
template <int... N>
void InstallGuards(std::integer_sequence<int, N...>) {
    (InstallCommandHandler(N, Guarded<N>), ...);
}

}  // namespace

// The table must be saved before the guards replace it; otherwise each guard would forward to
// itself. The caller sets InstructionBudget.
void InstallInstructionBudget() {
    std::memcpy(SavedHandlers, CommandSlotHandlers, sizeof SavedHandlers);
    InstallGuards(std::make_integer_sequence<int, COMMAND_SLOT_COUNT>());
}

// The saved handlers are copied back before the table is filled again.
void RemoveInstructionBudget() {
    std::memcpy(CommandSlotHandlers, SavedHandlers, sizeof SavedHandlers);
    FillCommandTable();
}
