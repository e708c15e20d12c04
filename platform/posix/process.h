// Starting other programs: with an argument vector through posix_spawn, never through a shell,
// and always reaped. Also the Linux answer to "which program opens this file": the user's
// text editor from $VISUAL, else $EDITOR.
#pragma once

#include <cstddef>
#include <cstdint>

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
