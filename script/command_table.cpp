// The command table and the handlers this module owns: CmdUnassigned, CmdNoOperation, the
// decode-only slots, CmdSetEngineFlags, and the argument operators.
//
// CommandSlotHandlers lists the handler of every slot; a slot without a command holds null and
// so gets CmdUnassigned. The script engine's own commands are wired below; a slot whose handler
// lives in another subsystem holds null here until that subsystem installs it with
// InstallCommandHandler at start-up (the handler is named in a comment on the slot).
#include "script/command_table.h"

#include <cstring>

#include "core/errors.h"
#include "core/wrap_arith.h"
#include "image/cg_commands.h"
#include "script/decode_args.h"
#include "script/variables.h"
#include "script/control_flow.h"
#include "script/math_commands.h"
#include "script/system_variables.h"
#include "script_thread.h"

CommandHandler CommandTable[COMMAND_SLOT_COUNT];
uint8_t EngineFlagTable[ENGINE_FLAG_COUNT];

namespace {

// Reported by a slot without a command (the command list may name more commands than exist).
constexpr int32_t MSG_UNASSIGNED_COMMAND = 900050;

int DecodeOnly(int32_t slot) { return DecodeArguments(slot) != 0 ? -1 : 0; }

}  // namespace

CommandHandler CommandSlotHandlers[COMMAND_SLOT_COUNT] = {
    /*   0 */ CmdArgsOnlySlot0,
    /*   1 */ CmdCgObject,
    /*   2 CmdCgEdit */ nullptr,
    /*   3 */ CmdCgDelete,
    /*   4 */ CmdCgQuery,
    /*   5 CmdSetClipboardText */ nullptr,
    /*   6 CmdGetClipboardText */ nullptr,
    /*   7 CmdReadCsv */ nullptr,
    /*   8 CmdCountCsvFields */ nullptr,
    /*   9 */ CmdNoOperation,
    /*  10 CmdInputDialog */ nullptr,
    /*  11 */ CmdElseIf,
    /*  12 */ CmdQuit,
    /*  13 */ CmdSetEngineFlags,
    /*  14 */ CmdArgsOnlySlot14,
    /*  15 CmdFileOperation */ nullptr,
    /*  16 CmdFileQuery */ nullptr,
    /*  17 CmdPlayFlash */ nullptr,
    /*  18 CmdStopFlash */ nullptr,
    /*  19 CmdQueryFlash */ nullptr,
    /*  20 */ CmdDeclareReal,
    /*  21 CmdSetTextStyle */ nullptr,
    /*  22 CmdQueryTextStyle */ nullptr,
    /*  23 CmdFrameRate */ nullptr,
    /*  24 */ nullptr,
    /*  25 */ nullptr,
    /*  26 */ nullptr,
    /*  27 */ nullptr,
    /*  28 */ CmdGoto,
    /*  29 */ CmdGosub,
    /*  30 */ CmdIf,
    /*  31 */ CmdElse,
    /*  32 */ CmdBreakIf,
    /*  33 */ CmdRedoIf,
    /*  34 */ CmdEndIf,
    /*  35 CmdInputSettings */ nullptr,
    /*  36 */ CmdDeclareInteger,
    /*  37 */ CmdNoOperation,
    /*  38 */ CmdLabelExists,
    /*  39 */ CmdAssign,
    /*  40 CmdLoad */ nullptr,
    /*  41 */ CmdLoop,
    /*  42 */ CmdBreakLoop,
    /*  43 */ CmdContinueLoop,
    /*  44 */ CmdLoopEnd,
    /*  45 */ nullptr,
    /*  46 */ CmdMath,
    /*  47 */ CmdProjectCoordinates,
    /*  48 CmdDefineMenuItem */ nullptr,
    /*  49 CmdShowPopupMenu */ nullptr,
    /*  50 CmdDeleteMenuItem */ nullptr,
    /*  51 CmdQueryMenuItem */ nullptr,
    /*  52 */ CmdArgsOnlySlot52,
    /*  53 */ CmdArgsOnlySlot53,
    /*  54 */ CmdArgsOnlySlot54,
    /*  55 CmdCursorSettings */ nullptr,
    /*  56 CmdPlayMovie */ nullptr,
    /*  57 CmdStopMovie */ nullptr,
    /*  58 CmdQueryMovie */ nullptr,
    /*  59 CmdArgsOnlySlot59 */ nullptr,
    /*  60 */ CmdNoOperation,
    /*  61 CmdReadRegistry */ nullptr,
    /*  62 */ CmdReturn,
    /*  63 */ CmdNoOperation,
    /*  64 CmdEndMessageBlock */ nullptr,
    /*  65 */ CmdNoOperation,
    /*  66 */ CmdNoOperation,
    /*  67 */ CmdNoOperation,
    /*  68 */ nullptr,
    /*  69 CmdSave */ nullptr,
    /*  70 CmdReleaseSaveSlots */ nullptr,
    /*  71 CmdArgsOnlySlot71 */ nullptr,
    /*  72 CmdSound */ nullptr,
    /*  73 CmdDeleteSound */ nullptr,
    /*  74 CmdQuerySound */ nullptr,
    /*  75 */ CmdDeclareString,
    /*  76 CmdWindowSettings */ nullptr,
    /*  77 */ CmdStartThread,
    /*  78 */ CmdEndThread,
    /*  79 */ CmdQueryThread,
    /*  80 CmdMessageSettings */ nullptr,
    /*  81 CmdQueryMessageSettings */ nullptr,
    /*  82 CmdTrayIcon */ nullptr,
    /*  83 */ CmdArgsOnlySlot83,
    /*  84 */ CmdVariableOperation,
    /*  85 */ CmdQueryVariable,
    /*  86 */ CmdWait,
    /*  87 CmdWindow */ nullptr,
    /*  88 CmdHideSubWindow */ nullptr,
    /*  89 CmdQueryWindow */ nullptr,
    /*  90 CmdAppendMessageText */ nullptr,
    /*  91 CmdFrameSet */ nullptr,
    /*  92 CmdReleaseFrameSet */ nullptr,
    /*  93 CmdQueryFrameSet */ nullptr,
    /*  94 CmdAppendMessageValue */ nullptr,
    /*  95 */ nullptr,
    /*  96 */ nullptr,
    /*  97 */ nullptr,
    /*  98 */ nullptr,
    /*  99 */ nullptr,
    /* 100 */ nullptr,
    /* 101 */ nullptr,
    /* 102 */ nullptr,
};

void FillCommandTable() {
    for (int slot = 0; slot < COMMAND_SLOT_COUNT; slot++) {
        CommandTable[slot] = CmdUnassigned;
    }
    for (int slot = 0; slot < COMMAND_SLOT_COUNT; slot++) {
        if (CommandSlotHandlers[slot] != nullptr) {
            CommandTable[slot] = CommandSlotHandlers[slot];
        }
    }
}

void InstallCommandHandler(int32_t slot, CommandHandler handler) {
    if (slot < 0 || slot >= COMMAND_SLOT_COUNT) {
        return;
    }
    CommandSlotHandlers[slot] = handler;
    if (CommandTable[slot] != nullptr) {
        CommandTable[slot] = handler != nullptr ? handler : CmdUnassigned;
    }
}

void InitEngineFlagTable() { std::memset(EngineFlagTable, 1, sizeof EngineFlagTable); }

int CmdUnassigned() {
    ReportEngineError(MSG_UNASSIGNED_COMMAND, 1);
    return -1;
}

int CmdNoOperation() { return 0; }

int CmdArgsOnlySlot0() { return DecodeOnly(0); }
int CmdArgsOnlySlot14() { return DecodeOnly(14); }
int CmdArgsOnlySlot52() { return DecodeOnly(52); }
int CmdArgsOnlySlot53() { return DecodeOnly(53); }
int CmdArgsOnlySlot54() { return DecodeOnly(54); }
int CmdArgsOnlySlot83() { return DecodeOnly(83); }

int CmdSetEngineFlags() {
    if (DecodeArguments(13) != 0) {
        return -1;
    }
    // Parameter ids 0 and 1 are decoded but set nothing; entry 0 and entries 99 and above are
    // never changed.
    for (int32_t p = 2; p < PARAMETER_MAP_SIZE; p++) {
        const DecodedArgument* arg = GivenArgument(p);
        if (arg != nullptr) {
            EngineFlagTable[p - 1] = static_cast<uint8_t>(arg->value & 0xFF);
        }
    }
    return 0;
}

int64_t ApplyArgOperator(int32_t op, int64_t current, int64_t argument) {
    switch (op) {
    case ARG_OP_ASSIGN: return argument;
    case ARG_OP_ADD: return WrapAdd(current, argument);
    case ARG_OP_SUBTRACT: return WrapSubtract(current, argument);
    case ARG_OP_MULTIPLY: return WrapMultiply(current, argument);
    case ARG_OP_DIVIDE: return argument == 0 ? current : SafeDivide(current, argument);
    default: return current;
    }
}

int64_t ApplyArgOperatorMin(int32_t op, int64_t current, int64_t argument, int64_t floor) {
    switch (op) {
    case ARG_OP_ASSIGN:
    case ARG_OP_ADD:
        return ApplyArgOperator(op, current, argument);
    case ARG_OP_SUBTRACT:
    case ARG_OP_MULTIPLY:
    case ARG_OP_DIVIDE: {
        if (op == ARG_OP_DIVIDE && argument == 0) {
            return current;
        }
        int64_t result = ApplyArgOperator(op, current, argument);
        return result < floor ? floor : result;
    }
    default: return current;
    }
}
