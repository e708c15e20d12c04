// The script-compiler hand-over: outside release mode the engine starts the script compiler
// ("system\VARaz\VARaz.exe kr"), and receives every compiled file through two shared areas; the
// files go into HandOverFileList, where the data-file layer finds them first.
//
// The areas are POSIX shared memory objects made by the engine (exclusive, mode 0600, named per
// user and per process, unlinked when done); their names reach the compiler in the environment
// variables HANDOVER_CONTROL_VARIABLE and HANDOVER_FILES_VARIABLE. Everything the compiler
// writes is outside input: counts, sizes and lengths are checked against the area before use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/data_files.h"

// The control block (little-endian u32 fields at these offsets).
enum : uint32_t {
    CONTROL_BLOCK_SIZE = 512,
    CONTROL_COMPILED = 0,    // compiler: 1 when the files are ready
    CONTROL_RECEIVE = 4,     // engine: 1 when the file area exists and the engine waits
    CONTROL_RESULT = 12,     // compiler: byte, 1 = the compilation succeeded
    CONTROL_COUNT = 16,      // compiler: number of files
    CONTROL_AREA_SIZE = 20,  // compiler: bytes of the file area (0 means 16)
    CONTROL_VERSION = 128,   // engine: 475
    CONTROL_FOLDER = 132,    // engine, then compiler: NUL-terminated folder text
    HANDOVER_ENGINE_VERSION = 475,
    HANDOVER_AREA_LIMIT = 512u * 1024u * 1024u,  // larger file areas are refused
};

#define HANDOVER_CONTROL_NAME "KORINECompilerFileMapObject"
#define HANDOVER_FILES_NAME "KORINECompilerFileMapObject2"
#define HANDOVER_CONTROL_VARIABLE "KORINE_COMPILER_AREA"
#define HANDOVER_FILES_VARIABLE "KORINE_COMPILER_AREA2"
#define HANDOVER_COMPILER_PATH "system\\VARaz\\VARaz.exe"

// How long the compiler may take before it is ended and the start fails (ms). Tests shorten it.
extern uint32_t CompilerTimeLimitMs;

// 0 when the compiler succeeded (ProjectFolder set and made the current folder,
// HandOverFileList filled); 1 when the compiler is missing (message 100000), cannot be started
// (box), ends without handing over, takes longer than CompilerTimeLimitMs, hands over a damaged
// area or reports failure; -1 when a shared area cannot be made (box).
int RunScriptCompiler();

// Builds list from a copied file area of size bytes holding count files: records point into
// data. 0 ok; -1 when a length or size leaves the area, a name is empty or has no NUL within
// its bytes, or count cannot be met (list is then left empty).
int ParseHandOverArea(uint8_t* data, size_t size, uint32_t count, HandOverFileListRecord* list);

// Frees the handed-over files (tests; the engine keeps them for the whole run).
void ReleaseHandOverFiles();
