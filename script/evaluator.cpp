// The expression evaluator's state, string pool, run loop, entry points and opcode table.
// The opcode handlers live in evaluator_values.cpp (literals, variables, subscripts,
// conversions) and evaluator_ops.cpp (operators).
#include "script/evaluator.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/span_kernels.h"
#include "script/evaluator_internal.h"

// Holds the expression evaluator's shared state and runs expressions. An expression is a sequence
// of instructions, each a one-byte opcode, a two-byte little-endian operand length and the
// operands. RunExpressionSteps dispatches each through OpcodeTable, whose handlers push and pop
// EvalStack slots, and the result is left in slot 0. The entry functions set EvalMode, run the
// expression and read slot 0 as an integer, a real or text; the typed entries pick one of them
// from EvaluatorEntryTable by a type code 1..4. Strings live in a pool numbered from 1, and a
// slot's tag names its pool string, with 0 meaning a number.
EvalStackRecord EvalStack;
uint8_t EvalMode = EVAL_MODE_INTEGER;
int32_t LastVariable = 0;
int64_t LastElement = 0;
uint8_t ReferenceSeen = 0;
uint8_t DeclarationMode = 0;
int64_t SubscriptIndices[MAX_SUBSCRIPT_INDICES];
uint8_t SubscriptIndexCount = 0;
uint8_t LoadTimeFailure = 0;
uint8_t LastEvaluationFailed = 0;
uint8_t SubscriptDepth = 0;
uint8_t RunTimeOpcodesInstalled = 0;

OpcodeHandler OpcodeTable[256];
EvaluatorEntry EvaluatorEntryTable[20];

// Pool buffers, allocated on first use and kept; entry 0 stays null (tag 0 means a number).
static char* StringPool[STRING_POOL_ENTRIES];
// Starts at 1 because tag 0 marks a number; ReleaseStringPool sets it back to 1.
uint16_t NextPoolString = 1;
static char EmptyPoolText[1] = {'\0'};

// Output of the string modes: the caller's buffer, its capacity and the copied length.
static char* OutputBuffer = nullptr;
// Non-zero only while EvaluateIntoText runs, and only then does RunExpressionSteps copy a result
// into OutputBuffer.
static size_t OutputCapacity = 0;
static int32_t OutputLength = 0;

// The shared refusal for malformed input: it reports the unknown-opcode message and returns -1,
// which ends the run loop.
int FailMalformedExpression() {
    ReportScriptError(MSG_EVAL_UNKNOWN_OPCODE, 1);
    return -1;
}

// Tag 0 marks the slot as a number. The value goes into the integer field under integer arithmetic
// and into the real field as a double otherwise.
int PushInteger(int64_t value) {
    uint16_t sp = EvalStack.pointer;
    // A full stack fails the whole expression instead of overwriting the top slot.
    if (sp >= EVAL_STACK_SLOTS) return FailMalformedExpression();
    if (IntegerArithmetic()) EvalStack.integers[sp] = value;
    else EvalStack.reals[sp] = static_cast<double>(value);
    EvalStack.tags[sp] = 0;
    EvalStack.pointer = static_cast<uint16_t>(sp + 1);
    return 0;
}

int PushReal(double value) {
    uint16_t sp = EvalStack.pointer;
    if (sp >= EVAL_STACK_SLOTS) return FailMalformedExpression();
    // Under integer arithmetic a real is truncated toward zero: 2.9 becomes 2 and -2.9 becomes -2.
    if (IntegerArithmetic()) EvalStack.integers[sp] = TruncateRealToInteger(value);
    else EvalStack.reals[sp] = value;
    EvalStack.tags[sp] = 0;
    EvalStack.pointer = static_cast<uint16_t>(sp + 1);
    return 0;
}

// Writes a comparison result into an existing slot; it moves neither the stack pointer nor the
// slot's tag.
void SetSlotTruth(int32_t slot, bool truth) {
    if (IntegerArithmetic()) EvalStack.integers[slot] = truth ? 1 : 0;
    else EvalStack.reals[slot] = truth ? 1.0 : 0.0;
}

char* NewPoolString(uint16_t* index) {
    if (NextPoolString >= STRING_POOL_ENTRIES) {
        // More strings in one expression than the pool holds: refuse rather than reuse one
        // that is still on the stack.
        ReportScriptError(MSG_OUT_OF_MEMORY, 1);
        return nullptr;
    }
    uint16_t i = NextPoolString;
    // Buffers are allocated once and kept; a later string reuses one after its first byte is
    // cleared.
    if (StringPool[i] == nullptr) {
        StringPool[i] = static_cast<char*>(AllocZeroed(STRING_POOL_TEXT_BYTES));
        if (StringPool[i] == nullptr) {
            // A failed allocation sets QuitFlag and returns null without a message.
            QuitFlag = 1;
            return nullptr;
        }
    }
    NextPoolString = static_cast<uint16_t>(i + 1);
    StringPool[i][0] = '\0';
    *index = i;
    return StringPool[i];
}

char* PoolString(uint16_t index) {
    // Any unusable index, including 0 for a number, gives a shared empty string. Its first byte is
    // reset on every call in case a caller wrote into it.
    if (index == 0 || index >= STRING_POOL_ENTRIES || StringPool[index] == nullptr) {
        EmptyPoolText[0] = '\0';
        return EmptyPoolText;
    }
    return StringPool[index];
}

// Appends text at offset used and returns the number of bytes added. It stops before a character
// that would pass the last usable byte and keeps two-byte characters whole, so with one byte of
// room a lead byte and its trail byte are both left out. A lead byte followed by the terminator
// counts as one byte.
int32_t CopyIntoPool(char* pool, int32_t used, const char* text) {
    const int32_t limit = STRING_POOL_TEXT_BYTES - 1;
    int32_t n = used;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p != 0;) {
        int32_t width = (IsLeadByte(*p) && p[1] != 0) ? 2 : 1;
        if (n + width > limit) break;
        pool[n++] = static_cast<char>(*p++);
        if (width == 2) pool[n++] = static_cast<char>(*p++);
    }
    pool[n] = '\0';
    return n - used;
}

// Frees every buffer and resets the next index, so the next NewPoolString allocates afresh.
void ReleaseStringPool() {
    for (char*& p : StringPool) {
        std::free(p);
        p = nullptr;
    }
    NextPoolString = 1;
}

int64_t TruncateRealToInteger(double value) {
    // The processor's conversion gives the "integer indefinite" value for NaN and for values
    // outside the range; C++ leaves those undefined, so they are tested first.
    if (std::isnan(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0) {
        return INT64_MIN;
    }
    return static_cast<int64_t>(value);
}

static int RunExpressionSteps(const uint8_t* data, uint32_t length);

int RunExpression(const uint8_t* data, uint32_t length) {
    int result = RunExpressionSteps(data, length);
    // Every run records whether it failed, because the Evaluate functions return slot 0 either
    // way.
    LastEvaluationFailed = result != 0 ? 1 : 0;
    return result;
}

static int RunExpressionSteps(const uint8_t* data, uint32_t length) {
    // After installation every entry is non-null, so this installs the run-time table only when an
    // expression runs before start-up.
    if (OpcodeTable[0] == nullptr) InstallOpcodeTable(1);  // used before start-up filled it
    ResetEvaluation();
    uint32_t offset = 0;
    while (offset < length) {
        // Each instruction needs its three header bytes; a truncated header refuses the whole
        // expression.
        if (length - offset < 3) return FailMalformedExpression();
        const uint8_t* instruction = data + offset;
        uint32_t operandLength = static_cast<uint32_t>(instruction[1] | (instruction[2] << 8));
        // The handler receives every byte after the header up to the end of the expression, not
        // just its operand length, and must check its own operands. For example, 'B', 1, 0, x runs
        // the push on x, and the next instruction starts four bytes later.
        if (OpcodeTable[instruction[0]](instruction + 3, length - offset - 3) != 0) return -1;
        offset += 3 + operandLength;
    }
    bool stringMode = EvalMode == EVAL_MODE_STRING_INTEGER || EvalMode == EVAL_MODE_STRING_REAL;
    // Copied only when slot 0 holds a pool string. A numeric result in a string mode leaves the
    // buffer untouched and the returned length 0.
    if (stringMode && EvalStack.tags[0] != 0 && OutputBuffer != nullptr && OutputCapacity > 0) {
        const char* text = PoolString(EvalStack.tags[0]);
        size_t n = std::strlen(text);
        // Cut to capacity - 1 bytes so the terminator always fits.
        if (n > OutputCapacity - 1) n = OutputCapacity - 1;
        std::memcpy(OutputBuffer, text, n);
        OutputBuffer[n] = '\0';
        OutputLength = static_cast<int32_t>(n);
    }
    return 0;
}

int64_t EvaluateInteger(const uint8_t* data, uint32_t length) {
    EvalMode = EVAL_MODE_INTEGER;
    RunExpression(data, length);
    // Returns slot 0 whether or not the run failed; LastEvaluationFailed tells which.
    return EvalStack.integers[0];
}

int64_t EvaluateRealAsInteger(const uint8_t* data, uint32_t length) {
    EvalMode = EVAL_MODE_REAL;
    RunExpression(data, length);
    return TruncateRealToInteger(EvalStack.reals[0]);
}

double EvaluateIntegerAsReal(const uint8_t* data, uint32_t length) {
    EvalMode = EVAL_MODE_INTEGER;
    RunExpression(data, length);
    return static_cast<double>(EvalStack.integers[0]);
}

double EvaluateReal(const uint8_t* data, uint32_t length) {
    EvalMode = EVAL_MODE_REAL;
    RunExpression(data, length);
    return EvalStack.reals[0];
}

static int32_t EvaluateIntoText(uint8_t mode, char* buffer, size_t capacity, const uint8_t* data,
                                uint32_t length) {
    EvalMode = mode;
    OutputBuffer = buffer;
    OutputCapacity = capacity;
    OutputLength = 0;
    RunExpression(data, length);
    // Cleared after the run so a later evaluation in another mode cannot write into this caller's
    // buffer.
    OutputBuffer = nullptr;
    OutputCapacity = 0;
    return OutputLength;
}

int32_t EvaluateToString(char* buffer, size_t capacity, const uint8_t* data, uint32_t length) {
    return EvaluateIntoText(EVAL_MODE_STRING_INTEGER, buffer, capacity, data, length);
}

int32_t EvaluateToStringReal(char* buffer, size_t capacity, const uint8_t* data, uint32_t length) {
    return EvaluateIntoText(EVAL_MODE_STRING_REAL, buffer, capacity, data, length);
}

// A type code from a compiled file must be 1..4 before it indexes the entry table.
static bool ValidTypeCode(int32_t typeCode) {
    // The code indexes EvaluatorEntryTable. A bad one is reported, and the caller returns 0, 0.0
    // or a length of 0.
    if (typeCode >= 1 && typeCode <= 4) return true;
    ReportScriptError(MSG_EVAL_UNKNOWN_OPCODE, 1);
    return false;
}

int64_t EvaluateIntegerByType(int32_t typeCode, const uint8_t* data, uint32_t length) {
    if (!ValidTypeCode(typeCode)) return 0;
    return EvaluatorEntryTable[EVAL_GROUP_INTEGER + typeCode].integer(data, length);
}

double EvaluateRealByType(int32_t typeCode, const uint8_t* data, uint32_t length) {
    if (!ValidTypeCode(typeCode)) return 0.0;
    return EvaluatorEntryTable[EVAL_GROUP_REAL + typeCode].real(data, length);
}

double EvaluateRealArithmeticByType(int32_t typeCode, const uint8_t* data, uint32_t length) {
    if (!ValidTypeCode(typeCode)) return 0.0;
    return EvaluatorEntryTable[EVAL_GROUP_REAL_ARITHMETIC + typeCode].real(data, length);
}

int32_t EvaluateStringByType(int32_t typeCode, char* buffer, size_t capacity,
                             const uint8_t* data, uint32_t length) {
    if (!ValidTypeCode(typeCode)) return 0;
    return EvaluatorEntryTable[EVAL_GROUP_STRING + typeCode].text(buffer, capacity, data, length);
}

static void InstallEntryTable() {
    for (EvaluatorEntry& e : EvaluatorEntryTable) e = EvaluatorEntry{};
    for (int t = 1; t <= 4; ++t) {
        // So type 2 read as an integer goes through EvaluateRealAsInteger and is truncated, and
        // type 1 read as a real converts the integer result.
        bool realType = (t % 2) == 0;  // type codes 2 and 4 are real expressions
        EvaluatorEntryTable[EVAL_GROUP_INTEGER + t].integer =
            realType ? EvaluateRealAsInteger : EvaluateInteger;
        EvaluatorEntryTable[EVAL_GROUP_REAL + t].real =
            realType ? EvaluateReal : EvaluateIntegerAsReal;
        // The real-arithmetic group evaluates in real mode for all four type codes.
        EvaluatorEntryTable[EVAL_GROUP_REAL_ARITHMETIC + t].real = EvaluateReal;
        // Only type 4 gets real string mode; type 2, though real, is turned into text in integer
        // string mode.
        EvaluatorEntryTable[EVAL_GROUP_STRING + t].text =
            (t == 4) ? EvaluateToStringReal : EvaluateToString;
    }
}

void InstallOpcodeTable(int runTime) {
    // Any byte not assigned below reaches EvalUnknownOpcode.
    for (OpcodeHandler& h : OpcodeTable) h = EvalUnknownOpcode;
    OpcodeTable[uint8_t{'B'}] = EvalPushInt8;
    OpcodeTable[uint8_t{'W'}] = EvalPushInt16;
    OpcodeTable[uint8_t{'I'}] = EvalPushInt32;
    OpcodeTable[uint8_t{'L'}] = EvalPushInt64;
    OpcodeTable[uint8_t{'F'}] = EvalPushReal;
    OpcodeTable[uint8_t{'M'}] = EvalPushString;
    // With runTime 0 these three variable opcodes go to the load-time handler instead of reading
    // variables.
    OpcodeTable[uint8_t{'H'}] = runTime ? EvalPushVariable : EvalVariableAtLoadTime;
    OpcodeTable[uint8_t{'V'}] = runTime ? EvalBeginSubscript : EvalVariableAtLoadTime;
    OpcodeTable[uint8_t{'v'}] = runTime ? EvalVariableReference : EvalVariableAtLoadTime;
    OpcodeTable[uint8_t{')'}] = EvalEndSubscript;
    OpcodeTable[uint8_t{'R'}] = EvalNegate;
    OpcodeTable[uint8_t{'s'}] = EvalToString;
    OpcodeTable[uint8_t{'i'}] = EvalToNumber;
    OpcodeTable[uint8_t{'+'}] = EvalAdd;
    OpcodeTable[uint8_t{'-'}] = EvalSubtract;
    OpcodeTable[uint8_t{'*'}] = EvalMultiply;
    OpcodeTable[uint8_t{'/'}] = EvalDivide;
    OpcodeTable[uint8_t{'%'}] = EvalModulo;
    OpcodeTable[uint8_t{'A'}] = EvalBitAnd;
    OpcodeTable[uint8_t{'O'}] = EvalBitOr;
    OpcodeTable[uint8_t{'^'}] = EvalBitXor;
    OpcodeTable[uint8_t{'&'}] = EvalLogicalAnd;
    OpcodeTable[uint8_t{'|'}] = EvalLogicalOr;
    OpcodeTable[uint8_t{'='}] = EvalEqual;
    OpcodeTable[uint8_t{'!'}] = EvalNotEqual;
    OpcodeTable[uint8_t{'>'}] = EvalGreater;
    OpcodeTable[uint8_t{'<'}] = EvalLess;
    OpcodeTable[uint8_t{'Z'}] = EvalGreaterEqual;
    OpcodeTable[uint8_t{'S'}] = EvalLessEqual;
    OpcodeTable[uint8_t{','}] = EvalSeparator;
    RunTimeOpcodesInstalled = runTime ? 1 : 0;
    // The entry table is filled only here, so the typed Evaluate functions depend on
    // InstallOpcodeTable having run.
    InstallEntryTable();
}
