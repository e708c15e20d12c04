// The command table: one handler per command number, the handlers of slots without a command,
// the no-op and decode-only slots, the engine-flag command and the argument operators that
// make a handler's argument relative to a property's current value.
//
// A handler takes no arguments: it works on the current script thread and instruction (set by
// the scheduler before the call), decodes its own arguments first (script/decode_args.h),
// returns 0 to go on with the next instruction in the same frame and non-zero to stop the
// thread for this frame (also after an error).
#pragma once

#include <cstdint>

using CommandHandler = int (*)();

enum : int {
    COMMAND_SLOT_COUNT = 103,  // slots 0..102
    ENGINE_FLAG_COUNT = 128,
};

// Argument operators carried by an argument record ("=", "+=", "-=", "*=", "/=").
enum : int32_t {
    ARG_OP_ASSIGN = 0,
    ARG_OP_ADD = 1,
    ARG_OP_SUBTRACT = 2,
    ARG_OP_MULTIPLY = 3,
    ARG_OP_DIVIDE = 4,
};

// Handler of every slot, filled by FillCommandTable (called by the command-list loader).
extern CommandHandler CommandTable[COMMAND_SLOT_COUNT];

// The handler each slot gets, by slot number; null stands for CmdUnassigned. The script
// engine's own handlers stand in the table's initialiser (command_table.cpp, one line per
// slot); the subsystems built on the script engine install theirs with InstallCommandHandler
// from their start-up code, one line per handler.
extern CommandHandler CommandSlotHandlers[COMMAND_SLOT_COUNT];
// Sets a slot's handler (slot 0..102; others are ignored); it takes effect at the next
// FillCommandTable, and at once in CommandTable when the table is already filled.
void InstallCommandHandler(int32_t slot, CommandHandler handler);

// Every slot first gets CmdUnassigned, then the slots of CommandSlotHandlers their handler.
void FillCommandTable();

// 128 switches scripts set with CmdSetEngineFlags (entries 1..98); entry 1 is read by the CG
// object command. All 1 at start-up.
extern uint8_t EngineFlagTable[ENGINE_FLAG_COUNT];
// Sets every entry to 1 (start-up).
void InitEngineFlagTable();

// Slot without a command: reports 900050 (fatal, no script location) and returns -1.
int CmdUnassigned();
// Returns 0 at once; the arguments are not even decoded.
int CmdNoOperation();
// Decode-only slots: the arguments are evaluated and range-checked, nothing else.
int CmdArgsOnlySlot0();
int CmdArgsOnlySlot14();
int CmdArgsOnlySlot52();
int CmdArgsOnlySlot53();
int CmdArgsOnlySlot54();
int CmdArgsOnlySlot83();
// Slot 13: EngineFlagTable[p - 1] = low byte of parameter p's value, for every given p in 2..99.
int CmdSetEngineFlags();

// The argument operators. Arithmetic wraps around in 64 bits; division truncates toward zero
// and keeps the current value for a zero divisor (and gives the wrapped quotient for the most
// negative value divided by -1). Any other operator keeps the current value.
int64_t ApplyArgOperator(int32_t op, int64_t current, int64_t argument);
// As ApplyArgOperator, but "-=", "*=" and "/=" results below floor are raised to floor; "=" and
// "+=" are not bounded, and "/=" by 0 keeps the current value unbounded.
int64_t ApplyArgOperatorMin(int32_t op, int64_t current, int64_t argument, int64_t floor);
