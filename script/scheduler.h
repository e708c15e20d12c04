// The script scheduler: runs the script threads of the thread tree once per pass, the pause
// while the main window is inactive, and the last loading step of the script system's start.
// The thread record and the thread commands are in include/script_thread.h.
#pragma once

#include <cstdint>

struct TreeNode;

// Walks the children of node (the last child first) and runs every enabled thread until one of
// its handlers yields; folders are walked in turn. Always 0 (the caller reads QuitFlag).
int RunScriptThreads(TreeNode* node);

// Test hook of the frame-loop tests, which drive frames without scripts: when set,
// RunScriptThreads returns what it returns instead of walking the tree.
extern int (*TestScriptPass)();

// Handler of array 0 of every instruction's handler pair: waits while the main window is
// inactive, then runs the bound handler.
int PauseWhileInactive();

// The last loading step of the script system's start: finds the thread "SYSTEM" under the
// thread tree's root, loads the start label's script and puts the thread at the label
// (script, program counter, IF and loop depth). 0 ok, -1 when the thread is missing.
int EnterStartLabel(int32_t labelIndex);

// The most scheduler re-runs that thread starts may ask for in one frame; further requests in
// the same frame are dropped, so a chain of starts cannot keep a frame from ending.
enum : int32_t { MAX_SCHEDULER_RERUNS = 256 };
// Asks the frame for one more scheduler pass (within the limit above).
void RequestSchedulerRerun();
