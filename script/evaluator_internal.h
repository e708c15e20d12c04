// Pieces of the expression evaluator shared by its source files (state, run loop and entry
// points in evaluator.cpp; operator opcodes in evaluator_ops.cpp; variable opcodes and
// literals in evaluator_values.cpp). Not for use outside the evaluator.
#pragma once

#include <cstdint>

#include "core/object_tree.h"
#include "core/wrap_arith.h"
#include "script/evaluator.h"

// Message ids the evaluator reports.
enum : int32_t {
    MSG_EVAL_INDEX_OUTSIDE = 107010,
    MSG_EVAL_NO_VARIABLE = 108010,
    MSG_EVAL_NOT_A_NUMBER = 108210,
    MSG_EVAL_MIXED_TYPES = 160010,
    MSG_EVAL_UNKNOWN_OPCODE = 900030,
};

// Shift-JIS lead bytes (0x81..0x9F, 0xE0..0xFC) start two-byte characters.
inline bool IsLeadByte(uint8_t b) { return ShiftJisLeadBytes[b] != 0; }

// Subscript depth of the running evaluation.
extern uint8_t SubscriptDepth;

// Arithmetic is integer when the mode is odd or a subscript is open.
inline bool IntegerArithmetic() { return (EvalMode & 1) != 0 || SubscriptDepth > 0; }

// Reports a damaged expression (an instruction or operand cut short, a stack or pool limit
// passed, an operator without operands) as message 900030 and returns -1.
int FailMalformedExpression();

// Pushes a number into the view of the current arithmetic (tag 0). -1 when the stack is full
// (reported).
int PushInteger(int64_t value);
int PushReal(double value);
// Makes the slot hold a number in the current arithmetic: 1 or 0.
void SetSlotTruth(int32_t slot, bool truth);

// The next pool string of this evaluation, with its index in *index; null when the pool is used
// up (reported, 100010) or cannot be allocated (QuitFlag set, no message).
char* NewPoolString(uint16_t* index);
// The text of a pool index (a tag); the shared empty text for 0 or an index never allocated.
char* PoolString(uint16_t index);
// Copies at most STRING_POOL_TEXT_BYTES - 1 bytes of text into a pool buffer, cut so that no
// two-byte character is split. Returns the bytes copied.
int32_t CopyIntoPool(char* pool, int32_t used, const char* text);

// Little-endian operand of width bytes, sign-extended (the integer literals).
int64_t ReadSigned(const uint8_t* p, int width);

// Opcode handlers defined in evaluator_values.cpp.
int EvalPushInt8(const uint8_t* operand, uint32_t available);
int EvalPushInt16(const uint8_t* operand, uint32_t available);
int EvalPushInt32(const uint8_t* operand, uint32_t available);
int EvalPushInt64(const uint8_t* operand, uint32_t available);
int EvalPushReal(const uint8_t* operand, uint32_t available);
int EvalPushString(const uint8_t* operand, uint32_t available);
int EvalPushVariable(const uint8_t* operand, uint32_t available);
int EvalBeginSubscript(const uint8_t* operand, uint32_t available);
int EvalVariableReference(const uint8_t* operand, uint32_t available);
int EvalEndSubscript(const uint8_t* operand, uint32_t available);
int EvalVariableAtLoadTime(const uint8_t* operand, uint32_t available);
int EvalToString(const uint8_t* operand, uint32_t available);
int EvalToNumber(const uint8_t* operand, uint32_t available);

// Opcode handlers defined in evaluator_ops.cpp.
int EvalNegate(const uint8_t* operand, uint32_t available);
int EvalAdd(const uint8_t* operand, uint32_t available);
int EvalSubtract(const uint8_t* operand, uint32_t available);
int EvalMultiply(const uint8_t* operand, uint32_t available);
int EvalDivide(const uint8_t* operand, uint32_t available);
int EvalModulo(const uint8_t* operand, uint32_t available);
int EvalBitAnd(const uint8_t* operand, uint32_t available);
int EvalBitOr(const uint8_t* operand, uint32_t available);
int EvalBitXor(const uint8_t* operand, uint32_t available);
int EvalLogicalAnd(const uint8_t* operand, uint32_t available);
int EvalLogicalOr(const uint8_t* operand, uint32_t available);
int EvalEqual(const uint8_t* operand, uint32_t available);
int EvalNotEqual(const uint8_t* operand, uint32_t available);
int EvalGreater(const uint8_t* operand, uint32_t available);
int EvalLess(const uint8_t* operand, uint32_t available);
int EvalGreaterEqual(const uint8_t* operand, uint32_t available);
int EvalLessEqual(const uint8_t* operand, uint32_t available);
int EvalSeparator(const uint8_t* operand, uint32_t available);
int EvalUnknownOpcode(const uint8_t* operand, uint32_t available);

// The next pool string of the running evaluation (1 at its start).
extern uint16_t NextPoolString;

// Step 1 of every run: everything one evaluation leaves behind is reset. Also used by the
// decoded expression shapes (script/expression_shapes.cpp), which leave the evaluator's state
// exactly as a run of the bytecode does.
inline void ResetEvaluation() {
    NextPoolString = 1;
    EvalStack.pointer = 0;
    EvalStack.tags[0] = 0;
    EvalStack.integers[0] = 0;  // an empty expression yields 0
    EvalStack.reals[0] = 0.0;
    SubscriptDepth = 0;
    SubscriptIndexCount = 0;
    LastElement = 0;
    ReferenceSeen = 0;
}
// 1 while OpcodeTable holds the run-time handlers that InstallOpcodeTable(1) put there.
extern uint8_t RunTimeOpcodesInstalled;
