// The script-compiler hand-over (see script_compiler.h).
#include "host/script_compiler.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/engine_paths.h"
#include "core/errors.h"
#include "host/startup.h"
#include "platform/platform.h"
#include "platform/posix/executable_path.h"
#include "platform/posix/files.h"
#include "platform/posix/paths.h"
#include "platform/posix/process.h"
#include "platform/posix/shared_memory.h"

uint32_t CompilerTimeLimitMs = 10u * 60u * 1000u;

namespace {

// The hand-over boxes, in CP932 like every engine text. "KORINEコンパイラとデータ通信が出来ませんでした。"
const char* const TEXT_NO_CONNECTION =
    "KORINE\x83\x52\x83\x93\x83\x70\x83\x43\x83\x89\x82\xC6\x83\x66\x81\x5B\x83\x5E\x92\xCA\x90\x4D\x82\xAA\x8F\x6F\x97\x88\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81\x42";
// "KORINEコンパイラを起動できませんでした。"
const char* const TEXT_NO_START =
    "KORINE\x83\x52\x83\x93\x83\x70\x83\x43\x83\x89\x82\xF0\x8B\x4E\x93\xAE\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\x81\x42";
enum : uint32_t { POLL_MS = 10 };

uint8_t* HandOverCopy;  // the copied file area the records point into

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The compiler's flags are read and the engine's written with atomic accesses: the other
// process changes them while this one polls.
uint32_t LoadFlag(const uint8_t* area, uint32_t offset) {
    uint32_t v = __atomic_load_n(reinterpret_cast<const uint32_t*>(area + offset), __ATOMIC_ACQUIRE);
    return ReadU32(reinterpret_cast<const uint8_t*>(&v));
}
void StoreFlag(uint8_t* area, uint32_t offset, uint32_t value) {
    __atomic_store_n(reinterpret_cast<uint32_t*>(area + offset), value, __ATOMIC_RELEASE);
}

// Waits up to ms for the compiler to end; 1 ended, 0 running.
int CompilerEnded(int32_t pid, uint32_t ms) { return WaitProcessFor(pid, ms, nullptr) != 0 ? 1 : 0; }

// Ends a compiler that took too long (or is abandoned) and reaps it.
void EndCompiler(int32_t pid) {
    KillProcess(pid);
    WaitProcess(pid, nullptr);
}

int NoConnection() {
    ShowMessageBox(nullptr, "%s", TEXT_NO_CONNECTION);
    return -1;
}

// Takes the folder text the compiler left at CONTROL_FOLDER as the project folder and makes
// it the current folder (and the folder relative engine paths start from). false when the text
// is not terminated inside the block or names no folder.
bool TakeProjectFolder(const uint8_t* control) {
    const char* text = reinterpret_cast<const char*>(control + CONTROL_FOLDER);
    size_t room = CONTROL_BLOCK_SIZE - CONTROL_FOLDER;
    size_t length = strnlen(text, room);
    if (length == room || length >= sizeof ProjectFolder) return false;
    memcpy(ProjectFolder, text, length + 1);
    if (strcmp(ProjectFolder, ExecutableFolder) == 0) return true;
    std::string native;
    if (ResolveExistingEnginePath(ProjectFolder, &native) != 0 || QueryPathKind(ProjectFolder) != PATH_IS_FOLDER) {
        return false;
    }
    if (native.size() + 2 > sizeof GameFolderNative || SetCurrentFolder(native.c_str()) != 0) return false;
    snprintf(GameFolderNative, sizeof GameFolderNative, "%s/", native.c_str());
    return true;
}

}  // namespace

void ReleaseHandOverFiles() {
    free(HandOverFileList.files);
    HandOverFileList = HandOverFileListRecord{};
    free(HandOverCopy);
    HandOverCopy = nullptr;
}

int RunScriptCompiler() {
    PlatformFile* probe = OpenFileForRead(HANDOVER_COMPILER_PATH);
    if (probe == nullptr) {
        ErrorDialogTitle = "License Information";
        ReportEngineError(MSG_LICENCE, 1);
        return 1;
    }
    CloseFile(probe);
    std::string compiler;
    ResolveExistingEnginePath(HANDOVER_COMPILER_PATH, &compiler);

    SharedArea control, files;
    std::string controlName = SharedAreaName(HANDOVER_CONTROL_NAME);
    std::string filesName = SharedAreaName(HANDOVER_FILES_NAME);
    if (CreateSharedArea(controlName, CONTROL_BLOCK_SIZE, &control) != 0) return NoConnection();
    StoreFlag(control.base, CONTROL_VERSION, HANDOVER_ENGINE_VERSION);
    strncpy(reinterpret_cast<char*>(control.base + CONTROL_FOLDER), ExecutableFolder,
            CONTROL_BLOCK_SIZE - CONTROL_FOLDER - 1);

    std::string controlVariable = std::string(HANDOVER_CONTROL_VARIABLE "=") + controlName;
    std::string filesVariable = std::string(HANDOVER_FILES_VARIABLE "=") + filesName;
    const char* environment[] = {controlVariable.c_str(), filesVariable.c_str(), nullptr};
    const char* argv[] = {compiler.c_str(), "kr", nullptr};
    int32_t pid = 0;
    if (SpawnProcessWithEnvironment(compiler.c_str(), argv, environment, &pid) != 0) {
        ReleaseSharedArea(&control, 1);
        ShowMessageBox(nullptr, "%s", TEXT_NO_START);
        return 1;
    }
    CompilerEnded(pid, POLL_MS);
    InitEngineCore();  // runs while the compiler works

    // Wait for the compiled flag; a compiler that ends first, or takes too long, fails the start.
    uint32_t waited = 0;
    bool ended = false;
    while (LoadFlag(control.base, CONTROL_COMPILED) != 1) {
        if (CompilerEnded(pid, POLL_MS)) {
            ended = true;
            break;
        }
        waited += POLL_MS;
        if (waited >= CompilerTimeLimitMs) {
            EndCompiler(pid);
            ended = true;
            break;
        }
    }
    if (ended && LoadFlag(control.base, CONTROL_COMPILED) != 1) {
        ReleaseSharedArea(&control, 1);
        return 1;
    }

    uint32_t count = LoadFlag(control.base, CONTROL_COUNT);
    uint32_t size = LoadFlag(control.base, CONTROL_AREA_SIZE);
    if (size == 0) size = 16;
    if (size > HANDOVER_AREA_LIMIT) {
        if (!ended) EndCompiler(pid);
        ReleaseSharedArea(&control, 1);
        return 1;
    }
    if (CreateSharedArea(filesName, size, &files) != 0) {
        if (!ended) EndCompiler(pid);
        ReleaseSharedArea(&control, 1);
        return NoConnection();
    }
    StoreFlag(control.base, CONTROL_RECEIVE, 1);

    // The compiler fills the file area and ends.
    while (!ended) {
        if (CompilerEnded(pid, POLL_MS)) break;
        waited += POLL_MS;
        if (waited >= CompilerTimeLimitMs) {
            EndCompiler(pid);
            ReleaseSharedArea(&files, 1);
            ReleaseSharedArea(&control, 1);
            return 1;
        }
    }

    bool damaged = false;
    if (count > 0) {
        ReleaseHandOverFiles();
        HandOverCopy = static_cast<uint8_t*>(malloc(size));
        if (HandOverCopy == nullptr) {
            damaged = true;
        } else {
            memcpy(HandOverCopy, files.base, size);
            damaged = ParseHandOverArea(HandOverCopy, size, count, &HandOverFileList) != 0;
        }
    }
    uint8_t result = control.base[CONTROL_RESULT];
    bool folderTaken = !damaged && TakeProjectFolder(control.base);
    ReleaseSharedArea(&files, 1);
    ReleaseSharedArea(&control, 1);
    if (damaged || !folderTaken) {
        ReleaseHandOverFiles();
        return 1;
    }
    return result == 1 ? 0 : 1;
}
