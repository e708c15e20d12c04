// Engine set-up shared by the test fixtures, the robustness tests and the fuzz targets: each
// Begin call puts the headless engine into the state one kind of reader expects, each End call
// puts back what the Begin call and the run changed (the caller makes and removes the folder).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CompiledScript;
struct PackWriterEntry;
struct KbnGame;

// Packs and data files: folder is the game folder; no executable, no appended packs, empty pack
// index and preload cache, fresh data keys and error reporting.
void BeginDataFolderRun(const std::string& folder);
void EndDataFolderRun();
// Registers the packs of the data folder and loads every name of entries and one missing name.
// The pack index must agree with itself (counts in range, rows pointing at registered packs
// inside their directories, hashes sorted) and every refusal or failed load must have reported
// a message; loaded files are freed. "" when all held, else what broke.
std::string RegisterAndLoadPacks(const std::vector<PackWriterEntry>& entries);

// Compiled games run by the scheduler: folder is the game folder (release mode), the clock at
// SCRIPT_RUN_START_TIME, the opcode tables installed and the object trees built at width x height.
constexpr uint32_t SCRIPT_RUN_START_TIME = 0xFFFFFF00u;  // near the clock's wrap
void BeginScriptGameRun(const std::string& folder, int32_t width = 640, int32_t height = 480);
// Back to a fresh start of the same game folder between runs (trees built at width x height).
void RestartScriptGameRun(int32_t width, int32_t height);
void EndScriptGameRun();

// A loaded script's tables agree with themselves: command numbers, argument counts and
// parameter ids in range (true also for a null or empty script).
bool CompiledScriptConsistent(const CompiledScript* script);

// Settings files: folder is the game folder, every setting at its default.
void BeginSettingsRun(const std::string& folder);
void EndSettingsRun();
// The name of the first setting that is neither its default nor one of its listed values
// (after a settings file was read), or null when all are in range.
const char* SettingOutOfRange();

// Image files: folder is the game folder (no save folder), the pixel kernels chosen, the image
// extension order BMP, PNG, JPEG, GIF.
void BeginImageRun(const std::string& folder);
void EndImageRun();

// Expressions and variables: a variable table of variableCount variables and the run-time
// opcode tables. 0, or -1 when the table could not be made.
int BeginEvaluatorRun(int64_t variableCount);
void EndEvaluatorRun();

// Commands by slot: every handler passes through a guard that counts instructions and sets the
// quit flag once InstructionBudget is spent, so a damaged jump that loops without waiting ends
// the run. RemoveInstructionBudget puts the handlers back.
extern int64_t InstructionBudget;
void InstallInstructionBudget();
void RemoveInstructionBudget();
