// Decoded forms of the expression shapes that loops, conditions and assignments run most: a
// constant, one integer variable, one element of a one-dimensional integer array, two of these
// joined by an operator, and an assignment target (a variable or an array element).
//
// Records 0 and 1 of an instruction are decoded once, on their first run, into the script's
// shape slots, and their variables are resolved to element addresses, again only after a
// variable was declared, resized or released (VariableLayoutGeneration); later runs read the
// elements directly instead of stepping through the bytecode.
// A shape runs only when it gives exactly the bytecode's result and leaves the evaluator's state
// (stack, last variable and element, subscript indices, reference flag) as the bytecode run
// does. Anything else (another variable type, a system variable, an index outside its array,
// declaration mode, the load-time opcodes, a real expression type) runs the bytecode, with its
// errors and messages.
#pragma once

#include <cstdint>

#include "script/compiled_files.h"

enum : uint8_t {
    SHAPE_UNDECODED = 0,
    SHAPE_GENERAL = 1,    // no decoded form: the bytecode runs
    SHAPE_VALUE = 2,      // one operand
    SHAPE_BINARY = 3,     // two operands and an operator
    SHAPE_REFERENCE = 4,  // "v" of a variable, optionally followed by an element operand
};

enum : uint8_t {
    OPERAND_NONE = 0,
    OPERAND_CONSTANT = 1,
    OPERAND_VARIABLE = 2,  // element 0 of a variable
    OPERAND_ELEMENT = 3,   // an array element with a constant or variable index
};

struct ShapeOperand {
    uint8_t kind;       // OPERAND_*
    uint8_t indexKind;  // an element's index: OPERAND_CONSTANT or OPERAND_VARIABLE
    uint16_t var;       // the variable, or the array of an element
    uint16_t indexVar;  // the index variable
    uint32_t limit;     // resolved: an element's index (low 32 bits, unsigned) must be below it
    int64_t constant;   // the constant, or the constant index
    int64_t* values;    // resolved: the variable's elements
    const int64_t* indexValue;  // resolved: the index variable's element 0
};

struct ExpressionShape {
    uint32_t offset;        // the record fields it was decoded from: a record changed since is
    uint32_t length;        // decoded again
    uint8_t type;
    uint8_t form;           // SHAPE_*
    uint8_t op;             // SHAPE_BINARY: the operator's opcode
    uint8_t resolved;       // 1 when every variable resolved to an integer user variable
    uint16_t referenceVar;  // SHAPE_REFERENCE: the "v" variable; left is its element or NONE
    uint64_t generation;    // VariableLayoutGeneration the addresses were resolved in (0 never)
    int64_t* referenceValues;  // resolved: the elements of a plain reference's variable
    ShapeOperand left, right;
};

// A script's shape slots, made only for the instructions that run through them: per instruction
// the number of its pair of slots (0: none yet), and the pairs in one block that grows.
struct ShapeCache {
    uint32_t* pairOf;        // per instruction: pair number + 1, or 0
    ExpressionShape* pairs;  // two slots per pair (records 0 and 1)
    uint32_t count;
    uint32_t capacity;
};

// 1 (the default): shapes run; 0: every expression runs its bytecode (tests compare the two).
extern uint8_t ExpressionShapesEnabled;

// The shape slot of record which (0 or 1) of instruction of script, decoded on first use; null
// when shapes are off, the instruction is outside the script or memory is short. The pointer is
// good until the next call (slots of a script live in one block that may move). The record's
// expression bytes must lie inside the script's expression data (the callers check).
ExpressionShape* RecordShape(CompiledScript* script, uint32_t instruction, uint32_t which,
                             const ArgumentRecord& record);

// Frees a script's shape slots (with the script).
void ReleaseShapeCache(CompiledScript* script);

// EvaluateIntegerByType(record's type, data, length), through the shape when it applies.
int64_t EvaluateShapedInteger(ExpressionShape* shape, const ArgumentRecord& record,
                              const uint8_t* data, uint32_t length);

// An assignment with integer operator op (0..8) to an integer user variable, records 0 (target)
// and 1 (value) of instruction (which has at least two records): when both shapes apply, runs
// both (leaving the state of the two bytecode runs) and applies the operator to the target
// element. false: nothing was changed, the bytecode must run.
bool RunShapedAssignment(CompiledScript* script, uint32_t instruction,
                         const ArgumentRecord* records, uint8_t op);
