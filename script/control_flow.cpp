// Control-flow commands: GOTO, GOSUB and RETURN with their arguments and return values, the IF
// family, the loop family, the label-exists test and the quit command.
//
// The compiler writes jump targets into the instructions' argument records as instruction
// indices (in the expression-length field); a target outside the script is caught by the
// scheduler before the instruction would run. A command that would open a 64th level of a stack
// is refused before it changes anything, so no stack index ever passes 63.
//
// Divisions: shared pieces; labels and calls; IF blocks; loops; label test and quit.
#include "script/control_flow.h"

#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/object_tree.h"
#include "host/startup.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/evaluator.h"
#include "script/expression_shapes.h"
#include "script/variables.h"
#include "script_thread.h"

namespace {

enum : int32_t {
    SLOT_ELSE_IF = 11,
    SLOT_QUIT = 12,
    SLOT_GOTO = 28,
    SLOT_GOSUB = 29,
    SLOT_IF = 30,
    SLOT_ELSE = 31,
    SLOT_BREAK_IF = 32,
    SLOT_REDO_IF = 33,
    SLOT_END_IF = 34,
    SLOT_LABEL_EXISTS = 38,
    SLOT_LOOP = 41,
    SLOT_BREAK_LOOP = 42,
    SLOT_CONTINUE_LOOP = 43,
    SLOT_LOOP_END = 44,
    SLOT_RETURN = 62,
};

enum : int32_t {
    MSG_NO_ENCLOSING_LEVEL = 101300,  // command, command, the command that opens such a level
    MSG_LEVEL_LIMIT = 101600,         // command, command, 64
    MSG_LOOP_END_WITHOUT_LOOP = 108120,
    MSG_LABEL_NOT_FOUND = 108180,     // label text
    MSG_WRONG_VARIABLE_TYPE = 101140,
};

// ---- Shared pieces.

int LevelLimit(int32_t slot) {
    ReportScriptErrorFormatted(MSG_LEVEL_LIMIT, 1, CommandNameOf(slot), CommandNameOf(slot),
                               static_cast<int32_t>(THREAD_STACK_LEVELS));
    return -1;
}

int NoEnclosingLevel(int32_t slot, int32_t opener) {
    ReportScriptErrorFormatted(MSG_NO_ENCLOSING_LEVEL, 1, CommandNameOf(slot), CommandNameOf(slot),
                               CommandNameOf(opener));
    return -1;
}

// The current instruction's argument records; count receives how many there are.
const ArgumentRecord* InstructionRecords(uint8_t* count) {
    const CompiledScript* script = CurrentCompiledScript;
    if (script == nullptr || CurrentInstructionIndex >= script->instructionCount) {
        *count = 0;
        return nullptr;
    }
    *count = script->argumentCounts[CurrentInstructionIndex];
    return script->firstArguments[CurrentInstructionIndex];
}

// Evaluates the current instruction's first record as a condition; false in *ok when its bytes
// lie outside the script.
int64_t EvaluateCondition(const ArgumentRecord& record, bool* ok) {
    CompiledScript* script = CurrentCompiledScript;
    uint64_t end = static_cast<uint64_t>(record.expressionOffset) + record.expressionLength;
    if (script->expressionData == nullptr || end > script->expressionSize) {
        *ok = false;
        return 0;
    }
    *ok = true;
    return EvaluateShapedInteger(RecordShape(script, CurrentInstructionIndex, 0, record), record,
                                 script->expressionData + record.expressionOffset,
                                 record.expressionLength);
}

// Argument n given in the current decoding: its value, else fallback.
int64_t ArgumentValue(int32_t parameterId, int64_t fallback) {
    const DecodedArgument* a = GivenArgument(parameterId);
    return a != nullptr ? a->value : fallback;
}

// Copies text into slot k of set, reusing the slot's buffer when it is large enough.
void SetOwnedText(ThreadArgumentSet* set, int32_t k, const char* text) {
    size_t length = std::strlen(text);
    if (set->texts[k] == nullptr || set->capacities[k] < length + 1) {
        if (length == 0 && set->texts[k] == nullptr) return;  // null already reads as ""
        auto* grown = static_cast<char*>(std::realloc(set->texts[k], length + 1));
        if (grown == nullptr) {
            ReportScriptError(MSG_OUT_OF_MEMORY, 1);
            return;
        }
        set->texts[k] = grown;
        set->capacities[k] = static_cast<uint32_t>(length + 1);
    }
    std::memcpy(set->texts[k], text, length + 1);
}

// Slot k of a GOSUB argument or return-value set: the first given of integer, real and string;
// the other two kinds are cleared. With none given the slot is cleared and marked not given.
void StoreArgumentSlot(ThreadArgumentSet* set, int32_t k, int32_t integerId, int32_t realId,
                       int32_t stringId) {
    const DecodedArgument* integer = GivenArgument(integerId);
    const DecodedArgument* real = GivenArgument(realId);
    const DecodedArgument* text = GivenArgument(stringId);
    set->integers[k] = 0;
    set->reals[k] = 0.0;
    SetOwnedText(set, k, "");
    set->given[k] = 1;
    if (integer != nullptr) {
        set->integers[k] = integer->value;
    } else if (real != nullptr) {
        // Real arguments are raw text: evaluated here with real arithmetic.
        set->reals[k] = real->rawText != nullptr ? EvaluateReal(real->rawText, real->expressionLength) : 0.0;
    } else if (text != nullptr) {
        SetOwnedText(set, k, text->text != nullptr ? text->text : "");
    } else {
        set->given[k] = 0;
    }
}

// ---- Labels and calls.

// The label named by an evaluated text; reports 108180 and gives -1 when there is none.
int32_t LabelByText(const char* text) {
    int32_t label = FindLabel(text, static_cast<uint32_t>(std::strlen(text)));
    if (label < 0) ReportScriptErrorFormatted(MSG_LABEL_NOT_FOUND, 1, text);
    return label;
}

// The label of a GOTO's first record: pre-resolved at load, or evaluated now.
int32_t GotoLabel(const ArgumentRecord& record) {
    if ((record.expressionLength & 0xF0000000u) != 0) {
        uint32_t index = record.expressionLength & 0x0FFFFFFFu;
        return index < LabelTable.count ? static_cast<int32_t>(index) : RefuseCurrentInstruction();
    }
    const CompiledScript* script = CurrentCompiledScript;
    uint64_t end = static_cast<uint64_t>(record.expressionOffset) + record.expressionLength;
    if (script->expressionData == nullptr || end > script->expressionSize) return RefuseCurrentInstruction();
    char text[LABEL_TEXT_BUFFER];
    text[0] = '\0';
    EvaluateToString(text, sizeof text, script->expressionData + record.expressionOffset,
                     record.expressionLength);
    return LabelByText(text);
}

}  // namespace

int CmdGoto() {
    ScriptThread* thread = CurrentThread;
    uint8_t count = 0;
    const ArgumentRecord* records = InstructionRecords(&count);
    if (thread == nullptr) return -1;
    if (count == 0) return RefuseCurrentInstruction();
    int32_t index = GotoLabel(records[0]);
    if (index < 0) return -1;
    const LabelRecord& label = LabelTable.labels[index];
    // Labels carry depths counted within their subroutine.
    int32_t ifDepth = label.ifDepth;
    int32_t loopDepth = label.loopDepth;
    if (thread->gosubDepth > 0) {
        const ThreadGosubLevel& call = thread->gosubLevels[thread->gosubDepth - 1];
        ifDepth += call.ifDepth;
        loopDepth += call.loopDepth;
    }
    if (ifDepth >= THREAD_STACK_LEVELS) return LevelLimit(SLOT_IF);
    if (loopDepth >= THREAD_STACK_LEVELS) return LevelLimit(SLOT_LOOP);
    thread->ifDepth = static_cast<int8_t>(ifDepth);
    thread->loopDepth = static_cast<int8_t>(loopDepth);
    thread->programCounter = label.instructionIndex;
    EnterThreadScript(thread, label.scriptNumber);
    return 0;
}

int CmdGosub() {
    ScriptThread* thread = CurrentThread;
    if (thread == nullptr || CurrentCompiledScript == nullptr) return -1;
    if (DecodeGosubArguments(SLOT_GOSUB) != 0) return -1;
    int32_t depth = thread->gosubDepth;
    if (depth + 1 >= THREAD_STACK_LEVELS) return LevelLimit(SLOT_GOSUB);
    // The label record's bytes 2-3 hold the label index pre-resolved at load (0: look it up).
    const DecodedArgument* labelArg = GivenArgument(0);
    int32_t index = 0;
    if (labelArg != nullptr) {
        index = (labelArg->expressionType & 0xFF) | ((labelArg->assignOperator & 0xFF) << 8);
    }
    if (index == 0) {
        index = LabelByText(labelArg != nullptr && labelArg->text != nullptr ? labelArg->text : "");
        if (index < 0) return -1;
    } else if (static_cast<uint32_t>(index) >= LabelTable.count) {
        return RefuseCurrentInstruction();
    }
    ThreadArgumentSet* set = &thread->gosubArguments[depth + 1];
    for (int32_t k = 1; k <= 10; k++) StoreArgumentSlot(set, k, k, 10 + k, 20 + k);

    ThreadGosubLevel& call = thread->gosubLevels[depth];
    call.returnInstruction = static_cast<int32_t>(CurrentInstructionIndex + 1);
    call.returnScript = thread->scriptNumber;
    call.callLine = static_cast<int32_t>(CurrentCompiledScript->lineTable[CurrentInstructionIndex]);
    call.ifDepth = static_cast<uint8_t>(thread->ifDepth);
    call.loopDepth = static_cast<uint8_t>(thread->loopDepth);
    thread->gosubDepth = static_cast<int8_t>(depth + 1);
    const LabelRecord& label = LabelTable.labels[index];
    thread->programCounter = label.instructionIndex;
    EnterThreadScript(thread, label.scriptNumber);
    return 0;
}

int CmdReturn() {
    ScriptThread* thread = CurrentThread;
    if (thread == nullptr) return -1;
    if (DecodeArguments(SLOT_RETURN) != 0) return -1;
    int32_t depth = thread->gosubDepth;
    if (depth <= 0) {
        if (thread->isRoot != 0) return NoEnclosingLevel(SLOT_RETURN, SLOT_GOSUB);
        // A thread started without a call level ends here.
        TreeNode* node = CurrentThreadNode;
        if (node != nullptr && node->payload == thread) {
            UnlinkChild(node);
            RetireThreadNode(node);
        }
        return -1;
    }
    ThreadArgumentSet* set = &thread->returnValues[depth - 1];
    for (int32_t k = 1; k <= 10; k++) StoreArgumentSlot(set, k, k - 1, 9 + k, 19 + k);
    const ThreadGosubLevel& call = thread->gosubLevels[depth - 1];
    thread->gosubDepth = static_cast<int8_t>(depth - 1);
    thread->programCounter = static_cast<uint32_t>(call.returnInstruction);
    EnterThreadScript(thread, call.returnScript);
    return 0;
}

// ---- IF blocks. Record 1 of an IF is its condition, record 2's length field the else target
// (0 none), record 3's the END IF instruction.

int CmdIf() {
    ScriptThread* thread = CurrentThread;
    uint8_t count = 0;
    const ArgumentRecord* records = InstructionRecords(&count);
    if (thread == nullptr) return -1;
    if (count < 3) return RefuseCurrentInstruction();
    int32_t depth = thread->ifDepth;
    if (depth + 1 >= THREAD_STACK_LEVELS) return LevelLimit(SLOT_IF);
    ThreadIfLevel& level = thread->ifLevels[depth];
    level.ifInstruction = static_cast<int32_t>(CurrentInstructionIndex);
    level.loopDepth = static_cast<uint8_t>(thread->loopDepth);
    level.endTarget = static_cast<int32_t>(records[2].expressionLength);
    thread->ifDepth = static_cast<int8_t>(depth + 1);
    bool ok = true;
    int64_t condition = EvaluateCondition(records[0], &ok);
    if (!ok) return RefuseCurrentInstruction();
    if (condition == 0) {
        uint32_t elseTarget = records[1].expressionLength;
        thread->programCounter = elseTarget != 0 ? elseTarget : records[2].expressionLength;
    }
    return 0;
}

int CmdElseIf() {
    ScriptThread* thread = CurrentThread;
    uint8_t count = 0;
    const ArgumentRecord* records = InstructionRecords(&count);
    if (thread == nullptr) return -1;
    if (thread->ifDepth <= 0) return NoEnclosingLevel(SLOT_ELSE_IF, SLOT_IF);
    if (count == 0) return 0;
    bool ok = true;
    int64_t condition = EvaluateCondition(records[0], &ok);
    if (!ok) return RefuseCurrentInstruction();
    if (condition == 0) {
        uint32_t next = count >= 2 ? records[1].expressionLength : 0;
        thread->programCounter =
            next != 0 ? next : static_cast<uint32_t>(thread->ifLevels[thread->ifDepth - 1].endTarget);
    }
    return 0;
}

int CmdElse() {
    ScriptThread* thread = CurrentThread;
    if (thread == nullptr) return -1;
    if (thread->ifDepth <= 0) return NoEnclosingLevel(SLOT_ELSE, SLOT_IF);
    thread->programCounter = static_cast<uint32_t>(thread->ifLevels[thread->ifDepth - 1].endTarget);
    return 0;
}

namespace {

// BREAK IF and REDO IF: leave n levels (argument 1, default 1) at once.
int LeaveIfLevels(int32_t slot, bool redo) {
    ScriptThread* thread = CurrentThread;
    if (thread == nullptr) return -1;
    if (DecodeArguments(slot) != 0) return -1;
    int64_t n = ArgumentValue(0, 1);
    if (n <= 0) return 0;
    int64_t j = static_cast<int64_t>(thread->ifDepth) - n + 1;
    if (j <= 0) return NoEnclosingLevel(slot, SLOT_IF);
    const ThreadIfLevel& outer = thread->ifLevels[j - 1];
    thread->loopDepth = static_cast<int8_t>(outer.loopDepth);
    if (redo) {
        thread->ifDepth = static_cast<int8_t>(j - 1);
        thread->programCounter = static_cast<uint32_t>(outer.ifInstruction);
    } else {
        thread->ifDepth = static_cast<int8_t>(j);
        thread->programCounter = static_cast<uint32_t>(outer.endTarget);
    }
    return 0;
}

}  // namespace

int CmdBreakIf() { return LeaveIfLevels(SLOT_BREAK_IF, false); }

int CmdRedoIf() { return LeaveIfLevels(SLOT_REDO_IF, true); }

int CmdEndIf() {
    ScriptThread* thread = CurrentThread;
    if (thread == nullptr) return -1;
    if (thread->ifDepth <= 0) return NoEnclosingLevel(SLOT_END_IF, SLOT_IF);
    thread->ifDepth -= 1;
    thread->ifLevels[thread->ifDepth].endTarget = 0;
    return 0;
}

// ---- Loops. Position 1 of a LOOP is its count, position 2's length field the loop-end
// instruction.

int CmdLoop() {
    ScriptThread* thread = CurrentThread;
    if (thread == nullptr) return -1;
    if (DecodeArguments(SLOT_LOOP) != 0) return -1;
    if (DecodedArguments.count < 2) return RefuseCurrentInstruction();
    int32_t depth = thread->loopDepth;
    if (depth + 1 >= THREAD_STACK_LEVELS) return LevelLimit(SLOT_LOOP);
    ThreadLoopLevel& level = thread->loopLevels[depth];
    level.firstBody = static_cast<int32_t>(CurrentInstructionIndex + 1);
    level.ifDepth = static_cast<uint8_t>(thread->ifDepth);
    level.loopEnd = static_cast<int32_t>(DecodedArguments.positions[2].expressionLength);
    level.counter = 1;
    // The count is the first record's own expression, whatever kind the command list declares.
    const DecodedArgument& count = DecodedArguments.positions[1];
    if (count.rawText == nullptr) return RefuseCurrentInstruction();
    level.count = EvaluateIntegerByType(count.expressionType, count.rawText, count.expressionLength);
    thread->loopDepth = static_cast<int8_t>(depth + 1);
    if (level.count == 0) {
        level.counter = 0;
        thread->programCounter = static_cast<uint32_t>(level.loopEnd);
    }
    return 0;
}

int CmdLoopEnd() {
    ScriptThread* thread = CurrentThread;
    if (thread == nullptr) return -1;
    if (thread->loopDepth <= 0) {
        ReportScriptError(MSG_LOOP_END_WITHOUT_LOOP, 1);
        return -1;
    }
    ThreadLoopLevel& level = thread->loopLevels[thread->loopDepth - 1];
    if (level.count != -1 && level.counter >= level.count) {
        thread->loopDepth -= 1;
        level.counter = 0;
        level.count = 0;
        level.firstBody = 0;
        return 0;
    }
    // Another pass; the counter wraps rather than overflow in an endless loop.
    level.counter = static_cast<int64_t>(static_cast<uint64_t>(level.counter) + 1);
    thread->programCounter = static_cast<uint32_t>(level.firstBody);
    thread->ifDepth = static_cast<int8_t>(level.ifDepth);
    return 0;
}

namespace {

// BREAK and CONTINUE: go to the loop end of the n-th enclosing loop (argument 1, default 1);
// BREAK makes that loop end close the level.
int LeaveLoops(int32_t slot, bool breakOut) {
    ScriptThread* thread = CurrentThread;
    if (thread == nullptr) return -1;
    if (DecodeArguments(slot) != 0) return -1;
    int64_t n = ArgumentValue(0, 1);
    if (n <= 0) return 0;
    int64_t j = static_cast<int64_t>(thread->loopDepth) - n + 1;
    if (j <= 0) return NoEnclosingLevel(slot, SLOT_LOOP);
    ThreadLoopLevel& level = thread->loopLevels[j - 1];
    thread->loopDepth = static_cast<int8_t>(j);
    thread->programCounter = static_cast<uint32_t>(level.loopEnd);
    thread->ifDepth = static_cast<int8_t>(level.ifDepth);
    if (breakOut) {
        level.counter = 0;
        level.count = 0;
    }
    return 0;
}

}  // namespace

int CmdBreakLoop() { return LeaveLoops(SLOT_BREAK_LOOP, true); }

int CmdContinueLoop() { return LeaveLoops(SLOT_CONTINUE_LOOP, false); }

// ---- Label test and quit.

int CmdLabelExists() {
    if (DecodeArguments(SLOT_LABEL_EXISTS) != 0) return -1;
    if (GivenArgument(2) == nullptr) return 0;
    const DecodedArgument* labelArg = GivenArgument(0);
    const DecodedArgument* destination = GivenArgument(1);
    if (destination == nullptr) return 0;
    const char* text = labelArg != nullptr && labelArg->text != nullptr ? labelArg->text : "";
    int found = FindLabel(text, static_cast<uint32_t>(std::strlen(text))) >= 0 ? 1 : 0;
    const ScriptVariable* variable = FindVariable(destination->referenceVariable);
    int32_t element = destination->referenceElement;
    if (variable == nullptr || element < 0 || element >= variable->elementCount) return 0;
    if (variable->type == VARIABLE_INTEGER) {
        SetIntegerElement(destination->referenceVariable, element, found);
    } else if (variable->type == VARIABLE_REAL) {
        SetRealElement(destination->referenceVariable, element, found);
    } else {
        ReportScriptError(MSG_WRONG_VARIABLE_TYPE, 1);
        return -1;
    }
    return 0;
}

int CmdQuit() {
    if (DecodeArguments(SLOT_QUIT) != 0) return -1;
    const DecodedArgument* restart = GivenArgument(0);
    if (restart != nullptr) RestartRequest = static_cast<uint8_t>(restart->value);
    QuitFlag = 1;
    return 0;
}
