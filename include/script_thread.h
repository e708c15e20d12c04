// ScriptThread: the payload of a thread-tree node. One record per script thread (and per
// folder of the thread tree, whose enable flags switch the whole subtree): program counter,
// running script, the IF, loop and GOSUB stacks, the GOSUB arguments and return values, the
// thread start arguments, waits and the suspension at a message block.
//
// Records are created zero-filled by NewScriptThread (include/tree_payloads.h) and freed with
// FreeScriptThreadPayload, which also frees the owned texts.
#pragma once

#include <cstdint>

struct CompiledScript;
struct TreeNode;

enum : int32_t {
    THREAD_STACK_LEVELS = 64,   // entries of each stack; at most 63 levels are open at a time
    THREAD_ARGUMENT_SLOTS = 11, // indexed by argument number 1..10; entry 0 stays empty
};

// One open IF block.
struct ThreadIfLevel {
    uint8_t loopDepth;      // loop depth when the IF ran, 0..63
    int32_t ifInstruction;  // index of the IF instruction (REDO IF runs it again)
    int32_t endTarget;      // index of the END IF instruction; 0 after the level closed
};

// One GOSUB call: where RETURN goes back to.
struct ThreadGosubLevel {
    uint8_t ifDepth;            // IF depth at the call, 0..63
    uint8_t loopDepth;          // loop depth at the call, 0..63
    int32_t returnInstruction;  // the instruction after the call
    uint16_t returnScript;      // script number of the caller
    int32_t callLine;           // source line of the call
};

// One open loop.
struct ThreadLoopLevel {
    uint8_t ifDepth;    // IF depth when the loop opened, 0..63
    int32_t firstBody;  // first instruction of the body
    int32_t loopEnd;    // index of the loop-end instruction
    int64_t counter;    // passes begun, from 1
    int64_t count;      // passes to run; -1 endless, 0 none
};

// Ten numbered values of each kind (GOSUB arguments, return values, thread start arguments).
struct ThreadArgumentSet {
    int64_t integers[THREAD_ARGUMENT_SLOTS];
    double reals[THREAD_ARGUMENT_SLOTS];
    char* texts[THREAD_ARGUMENT_SLOTS];          // owned, NUL-terminated; null reads as ""
    uint32_t capacities[THREAD_ARGUMENT_SLOTS];  // bytes allocated for each text
    uint8_t given[THREAD_ARGUMENT_SLOTS];        // 1 when the value was given (GOSUB, RETURN)
};

struct ScriptThread {
    uint64_t frameStamp;  // FrameCounter of the pass in which the thread last ran
    uint8_t isRoot;       // 1 for the thread "SYSTEM", which cannot be ended
    uint8_t suspended;    // waiting at the end of a message block (the message step clears it)

    int8_t ifDepth;  // open IF levels, 0..63
    ThreadIfLevel ifLevels[THREAD_STACK_LEVELS];
    uint8_t reserved1;  // only carried through the thread state text

    int8_t gosubDepth;  // open GOSUB calls, 0..63
    ThreadGosubLevel gosubLevels[THREAD_STACK_LEVELS];

    int8_t loopDepth;  // open loops, 0..63
    ThreadLoopLevel loopLevels[THREAD_STACK_LEVELS];
    uint8_t reserved2;  // only carried through the thread state text

    // GOSUB arguments of call level 1..63 (level 0 stays empty: there the start arguments
    // take their place) and return values of the level returned to, 0..62.
    ThreadArgumentSet gosubArguments[THREAD_STACK_LEVELS];
    ThreadArgumentSet returnValues[THREAD_STACK_LEVELS];
    ThreadArgumentSet startArguments;

    uint32_t messageBlockArgument[2];  // first two words of the last message block's argument

    uint8_t enable1;  // both 1 when created; the thread runs while enable1 & enable2 is non-zero
    uint8_t enable2;

    uint32_t waitFrames;  // scheduler passes still to skip
    uint32_t waitUntil;   // clock time (ms, wraps) to wait for; 0 = none

    uint32_t programCounter;  // index of the next instruction
    CompiledScript* script;   // the running script, null until the thread enters one
    uint16_t scriptNumber;    // its number in the script list
};

// ---- Scheduler context: the thread being run and its tree node (null outside a pass), and the
// result byte of the last handler. The instruction being run is CurrentInstructionIndex of
// CurrentCompiledScript (script/decode_args.h).
extern ScriptThread* CurrentThread;
extern TreeNode* CurrentThreadNode;
extern uint8_t LastHandlerResult;
// Debug mode: instructions run, and the screen corners the cursor was seen in (bits 1, 2, 4, 8).
extern uint64_t DebugInstructionCounter;
extern uint8_t DebugCornersVisited;

// Makes thread run script n: loads the script when the number differs from the thread's (or the
// thread has none yet) and points the thread at it.
void EnterThreadScript(ScriptThread* thread, uint16_t n);

// Takes a thread node (with its subtree) that has been unlinked from the thread tree. Its records
// are freed once no scheduler pass can still be using them: at the end of the running
// pass, or at once outside a pass.
void RetireThreadNode(TreeNode* node);

// Records the cursor position (screen coordinates) of a debug-mode check: a corner of the
// desktop sets its bit; when all four are set they are cleared and the user is asked whether to
// quit (yes sets QuitFlag).
void NoteDebugCursor(int32_t x, int32_t y);

// Command slot 86: waits argument 1 frames or argument 2 milliseconds.
int CmdWait();

// ---- Thread state text ("ThreadStateRecord"): the IF, GOSUB and loop stacks, program counter and
// script of a thread as letters 'a'..'p' (one per 4-bit digit) after an 8-byte magic.

// Length of thread's record, or -1 without a thread.
int64_t ThreadStateLength(const ScriptThread* thread);
// Writes the record into buffer (capacity bytes, no terminator written). Its length, or -1 when
// the buffer or thread is missing or the buffer is too small.
int64_t EncodeThreadState(char* buffer, uint64_t capacity, const ScriptThread* thread);
// Reads a record of length bytes into thread. Bytes read; 0 after a reported error (900000 for a
// damaged record, 102130 for an unknown script name), in which case the thread is unchanged;
// -1 when text or thread is missing. The script pointer is not touched: the caller enters the
// script when the number changed.
int64_t RestoreThreadState(const char* text, uint64_t length, ScriptThread* thread);

// Thread commands (command table protocol).
int CmdStartThread();  // slot 77
int CmdEndThread();    // slot 78
int CmdQueryThread();  // slot 79
