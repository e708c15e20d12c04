// The expression evaluator: the interpreter of the stack bytecode that every script argument
// is compiled into. It holds the one value stack (integer, real and string-tag views), the
// string pool, the evaluator state the argument decoder and declarations read back (last
// variable and element, reference flag, subscript indices), the opcode table and the entry
// points by result kind (EvaluatorEntryTable).
//
// Bytecode: instructions of an opcode byte, a u16 little-endian operand length n and n operand
// bytes; the next instruction starts 3 + n bytes further. Every read is bounded by the length
// the caller gives, so a damaged expression fails with a message instead of reading past it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t EVAL_STACK_SLOTS = 1024;       // value-stack slots
constexpr int32_t STRING_POOL_ENTRIES = 1024;    // pool strings; entry 0 is never used
constexpr int32_t STRING_POOL_TEXT_BYTES = 4096; // one pool string: 4095 bytes and a NUL
constexpr int32_t MAX_SUBSCRIPT_DEPTH = 127;     // nested open subscripts
constexpr int32_t MAX_SUBSCRIPT_INDICES = 8;     // indices kept in SubscriptIndices

// EvalMode values. Arithmetic is integer when the mode is odd or a subscript is open.
enum : uint8_t {
    EVAL_MODE_INTEGER = 1,
    EVAL_MODE_REAL = 2,
    EVAL_MODE_STRING_INTEGER = 3,  // string result, integer arithmetic
    EVAL_MODE_STRING_REAL = 4,     // string result, real arithmetic
};

// The value stack: three parallel views per slot.
struct EvalStackRecord {
    int64_t integers[EVAL_STACK_SLOTS];  // integer view
    double reals[EVAL_STACK_SLOTS];      // real view
    uint16_t tags[EVAL_STACK_SLOTS];     // 0 a number, else the pool index of a string
    uint16_t pointer;                    // slots in use; the result is slot 0
};
extern EvalStackRecord EvalStack;

// Evaluator state.
extern uint8_t EvalMode;          // EVAL_MODE_*
extern int32_t LastVariable;      // variable named by the last variable opcode
extern int64_t LastElement;       // its flat element (0 unless a subscript closed on it)
extern uint8_t ReferenceSeen;     // 1 when the reference opcode ran in this evaluation
extern uint8_t DeclarationMode;   // set by the declaration commands around their evaluation
extern int64_t SubscriptIndices[MAX_SUBSCRIPT_INDICES]; // indices of the last closed subscript
extern uint8_t SubscriptIndexCount; // how many indices it had (may exceed 8; only 8 are kept)
extern uint8_t LoadTimeFailure;   // set when a variable opcode ran in load-time mode
extern uint8_t LastEvaluationFailed;  // 1 when the last RunExpression failed, with or without
                                      // a message (some conversions fail silently)

// Runs an expression in the current EvalMode. 0 ok, -1 when an opcode failed (its error is
// already reported). In the string modes a string result is copied to the output buffer set by
// the string entry points.
int RunExpression(const uint8_t* data, uint32_t length);

// Entry points. Each runs the expression and returns its result view of slot 0 whether or not
// the run failed.
int64_t EvaluateInteger(const uint8_t* data, uint32_t length);       // mode 1
int64_t EvaluateRealAsInteger(const uint8_t* data, uint32_t length); // mode 2, truncated
double EvaluateIntegerAsReal(const uint8_t* data, uint32_t length);  // mode 1, converted
double EvaluateReal(const uint8_t* data, uint32_t length);           // mode 2
// Modes 3 and 4: when the result is a string it is copied with its NUL into buffer (capacity
// bytes; a longer result is cut to capacity - 1 bytes) and its length is returned; when the
// result is a number the buffer is not written and 0 is returned.
int32_t EvaluateToString(char* buffer, size_t capacity, const uint8_t* data, uint32_t length);
int32_t EvaluateToStringReal(char* buffer, size_t capacity, const uint8_t* data, uint32_t length);

// EvaluatorEntryTable: four groups of five entries, indexed by group base + expression type
// code 1..4 (entries 0, 5, 10, 15 are empty). Groups 0 and 5 (integer and real result) and 10
// (real arithmetic) use the number members; group 15 (string result) uses text.
enum : int32_t {
    EVAL_GROUP_INTEGER = 0,
    EVAL_GROUP_REAL = 5,
    EVAL_GROUP_REAL_ARITHMETIC = 10,
    EVAL_GROUP_STRING = 15,
};
struct EvaluatorEntry {
    int64_t (*integer)(const uint8_t* data, uint32_t length);  // group 0
    double (*real)(const uint8_t* data, uint32_t length);      // groups 5 and 10
    int32_t (*text)(char* buffer, size_t capacity, const uint8_t* data, uint32_t length); // 15
};
extern EvaluatorEntry EvaluatorEntryTable[20];

// Table look-ups with the type code checked: a type code outside 1..4 (a damaged compiled file)
// reports 900030 (fatal) and gives 0, 0.0 or length 0 without evaluating.
int64_t EvaluateIntegerByType(int32_t typeCode, const uint8_t* data, uint32_t length);
double EvaluateRealByType(int32_t typeCode, const uint8_t* data, uint32_t length);
double EvaluateRealArithmeticByType(int32_t typeCode, const uint8_t* data, uint32_t length);
int32_t EvaluateStringByType(int32_t typeCode, char* buffer, size_t capacity,
                             const uint8_t* data, uint32_t length);

// OpcodeTable: 256 handlers indexed by opcode byte. A handler gets its operand and the bytes
// available from the operand's start to the end of the expression (at least the operand
// length), and returns 0 to go on, non-zero to fail the evaluation.
using OpcodeHandler = int (*)(const uint8_t* operand, uint32_t available);
extern OpcodeHandler OpcodeTable[256];
// Fills OpcodeTable. runTime 0: the variable opcodes "H", "V", "v" fail and set LoadTimeFailure
// (label pre-resolution); 1: the normal handlers. Also fills EvaluatorEntryTable.
void InstallOpcodeTable(int runTime);

// Frees the string pool (shutdown and tests); it is allocated again on next use.
void ReleaseStringPool();

// Truncation of a double toward zero as the processor does it: NaN and values outside the
// int64 range give INT64_MIN. Used wherever a real becomes an integer.
int64_t TruncateRealToInteger(double value);

// Decimal text to int64 as the C runtime's _atoi64 reads it: optional blanks and sign, then
// digits up to the first other byte; values beyond the range saturate.
int64_t TextToInteger64(const char* text);

// Reads a number text as the to-number opcode does: "0x" and 1..16 hexadecimal digits (later
// bytes ignored; two's complement); else only digits, "." and "-" are allowed, with a "."
// the text is a real (strtod), without one an integer (TextToInteger64); "" is the integer 0.
enum : int {
    NUMBER_TEXT_INTEGER = 0,      // *integer set
    NUMBER_TEXT_REAL = 1,         // *real set
    NUMBER_TEXT_BAD_HEX = 2,      // "0x" without digits or with more than 16
    NUMBER_TEXT_NOT_A_NUMBER = 3, // another byte in the text
};
int ParseNumberText(const char* text, int64_t* integer, double* real);
