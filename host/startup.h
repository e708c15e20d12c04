// Program entry, start-up and shutdown: the single-instance rule, the executable's paths, the
// start-up sequence that brings every subsystem up in a fixed order, the one-time core
// initialisation, the orderly shutdown, the quit request and the optional restart.
//
// The message loop and the frame step that run between start-up and shutdown live in
// host/frame_loop.h.
#pragma once

#include <cstdint>

#include "platform/posix/instance_lock.h"

// Name of the lock held only while the instance check runs.
inline constexpr const char* STARTUP_LOCK_NAME = "korine1";

// The executable's path with its folder as the system reaches it ("..", links resolved), in the
// engine form with its letters' case kept and every "\" turned into ":" (two-byte characters
// stepped over whole): the name of the instance lock and the main window's class name.
extern char InstanceName[264];
// The executable as the machine spells it (absolute, real case, "/" separators); what the
// restart starts again.
extern char ExecutablePathNative[4096];
// Per-user folders for the save-folder setting (engine form, ending in "\").
extern char AppDataFolder[264];
extern char DocumentsFolder[264];

extern volatile uint8_t FrameThreadState;  // 255 never started, 0 running, other: ended
extern volatile uint8_t SoundThreadState;  // as FrameThreadState, for the sound thread
extern uint8_t RestartRequest;             // non-zero: start the executable again at exit
extern volatile uint8_t MessageLoopRunning;
extern int32_t DirectXVersion;             // major version, 0 when the probe fails
// The instance lock, held from the instance check to the end of the run; its knock socket
// tells the running engine that another start wants its window in front.
extern NamedLock InstanceLock;

// Local date and time taken once during start-up.
struct StartTimeRecord {
    uint16_t year, month, dayOfWeek, day, hour, minute, second, millisecond;
};
extern StartTimeRecord StartTime;

// The program entry: the instance check, start-up, the message loop, shutdown and the restart.
// Returns the process exit code: the quit message's code, 0 on every early exit.
int EngineMain(int argc, char** argv);

// Fills ExecutablePath, InstanceName, ExecutableFolder, GameFolderNative and the per-user
// folders from argv0. Returns 0, INIT_PATHS_NOT_FOUND when the executable cannot be found, or
// INIT_PATHS_TOO_LONG when its path is longer than the engine's records hold.
enum : int { INIT_PATHS_NOT_FOUND = -1, INIT_PATHS_TOO_LONG = -2 };
int InitPaths(const char* argv0);
// Derives the instance name from an engine-form path (out: 264 bytes).
void MakeInstanceName(const char* executable_path, char* out);

// The start-up sequence. 0: the engine is up and the message loop may run; non-zero: start-up
// failed or only a one-shot task ("/krcfg", "/info") was to be done.
uint8_t StartEngine(int argc, char** argv);
// One-time initialisation of the core tables; a second call does nothing.
void InitEngineCore();
// The orderly end; tolerates subsystems that never came up.
void Shutdown();
// Sets QuitFlag, makes the main window close without asking and posts the close to it.
void RequestQuit();
// The window system broke away in the middle of a call into it, on the main thread, and nothing
// can return into that call: the engine ends here as a quit does (its threads end and are
// joined, the backend and the instance lock are released) and the process exits with 0.
[[noreturn]] void EndWithoutWindowSystem();

// The multimedia timer period: nothing to do on Linux, the calls keep their places.
void BeginTimerPeriod();
void EndTimerPeriod();

// 1 when arg equals option ("/krcfg", "/info") in any case of its ASCII letters.
int IsStartOption(const char* arg, const char* option);

// Shows the refusal and returns 1 for the system codes the engine does not start on (1..19).
int RefuseOldSystem(uint8_t os_code);

// Buffer and view size for a logical size on a desktop: the buffer is the logical size, or half
// the desktop (integer halves) when the logical size exceeds the desktop in either direction.
void ChooseBufferSize(int32_t logical_w, int32_t logical_h, int32_t desktop_w, int32_t desktop_h,
                      int32_t* buffer_w, int32_t* buffer_h);
