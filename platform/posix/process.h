// Starting other programs: with an argument vector through posix_spawn, never through a shell,
// and always reaped. Also the Linux answer to "which program opens this file": the user's
// text editor from $VISUAL, else $EDITOR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Starts program with argv (argv[0] is the program's own name by convention; the vector ends
// with a null). A program without "/" is looked up in PATH. 0 on success with *pid set
// (pid may be null), -1 when the program could not be started.
int SpawnProcess(const char* program, const char* const* argv, int32_t* pid);
// Waits for a started program to end. 0 with *exitCode set (exit status, or 128 + signal),
// -1 when pid names no child of this process.
int WaitProcess(int32_t pid, int* exitCode);
// Starts program and reaps it on a detached thread, so the caller never waits and no zombie is
// left behind. 0 on success, -1 when it could not be started.
int SpawnReaped(const char* program, const char* const* argv);

// Writes the program that opens a text file for the user into out: $VISUAL, else $EDITOR (an
// empty variable counts as unset). 1 when one is named, 0 when none (out becomes empty) or the
// name does not fit in outSize bytes.
int FindAssociatedProgram(char* out, size_t outSize);

// Waits at most ms milliseconds (real time) for a started program to end. 1 ended (*exitCode
// set as WaitProcess sets it, exitCode may be null), 0 still running, -1 when pid names no child.
int WaitProcessFor(int32_t pid, uint32_t ms, int* exitCode);
// Hands a started program that nobody waits for any more to a detached thread that reaps it.
void ReapLater(int32_t pid);
// The program that runs a file (native path) for the file commands: the file itself when it is
// an executable regular file, else the desktop's opener ("xdg-open" found in PATH), else none.
// 1 with *program set, 0 when there is none.
int FindProgramForFile(const char* nativePath, std::string* program);
// As SpawnProcess, with extra "NAME=value" entries added to this process's environment for the
// child (null-terminated list; null for none).
int SpawnProcessWithEnvironment(const char* program, const char* const* argv, const char* const* extra, int32_t* pid);
// Ends a started program at once (SIGKILL). The caller still reaps it.
void KillProcess(int32_t pid);
