// The assignment command (slot 39): evaluates the target reference, then assigns the value to
// a user variable through the assignment operators, or writes a system variable.
//
// It does not go through the argument decoder: the target's record carries the assignment
// operator and must not be evaluated as an ordinary argument.
#include <cstring>

#include "core/errors.h"
#include "core/object_tree.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/evaluator.h"
#include "script/expression_shapes.h"
#include "script/system_variables.h"
#include "script/variable_text.h"
#include "script/variables.h"

namespace {

enum : int32_t { MSG_WRONG_VARIABLE_TYPE = 101140 };

constexpr int32_t LAST_ASSIGN_OPERATOR = 8;  // =, +=, -=, *=, /=, %=, &=, |=, ^=
constexpr int32_t REAL_OPERATOR_BASE = 9;    // the real forms follow the integer ones

// An argument record's expression bytes inside the running script.
struct Expression {
    const uint8_t* data;
    uint32_t length;
    int32_t type;  // evaluator type code
};

// The expression of record i of the current instruction; false when the instruction has fewer
// records or the bytes lie outside the script's expression data.
bool RecordExpression(uint8_t i, Expression* out, uint8_t* op) {
    const CompiledScript* script = CurrentCompiledScript;
    if (script == nullptr || CurrentInstructionIndex >= script->instructionCount) return false;
    if (script->argumentCounts[CurrentInstructionIndex] <= i) return false;
    const ArgumentRecord& record = script->firstArguments[CurrentInstructionIndex][i];
    uint64_t end = static_cast<uint64_t>(record.expressionOffset) + record.expressionLength;
    if (script->expressionData == nullptr || end > script->expressionSize) return false;
    out->data = script->expressionData + record.expressionOffset;
    out->length = record.expressionLength;
    out->type = record.expressionType;
    if (op != nullptr) *op = record.assignOperator;
    return true;
}

int WrongType() {
    ReportScriptError(MSG_WRONG_VARIABLE_TYPE, 1);
    return -1;
}

// Copies the first bytes of text that fit in capacity - 1 bytes, stopping at a character
// boundary. Returns the bytes copied (no terminator is written).
size_t CopyPrefix(char* out, size_t capacity, const char* text) {
    size_t n = 0;
    while (text[n] != '\0') {
        size_t step = static_cast<size_t>(CharacterWidth(text + n));
        if (n + step > capacity - 1) break;
        n += step;
    }
    std::memcpy(out, text, n);
    return n;
}

// String user variable: "=" stores the value, "+=" appends it to the element's text.
int AssignUserString(int32_t var, int32_t element, uint8_t op, const Expression& value) {
    static char buffer[SYSTEM_TEXT_WORK_BYTES];
    if (op > 1) return WrongType();
    size_t prefix = 0;
    if (op == 1) {
        const char* current = GetStringElement(var, element);
        prefix = CopyPrefix(buffer, sizeof buffer, current != nullptr ? current : "");
    }
    buffer[prefix] = '\0';
    int32_t length = EvaluateStringByType(value.type, buffer + prefix, sizeof buffer - prefix,
                                          value.data, value.length);
    SetStringElementBytes(var, element, buffer, static_cast<int64_t>(prefix) + length);
    return 0;
}

int AssignUser(int32_t var, int32_t element, uint8_t op, const Expression& value) {
    const ScriptVariable* v = FindVariable(var);
    uint8_t type = v != nullptr ? v->type : uint8_t{VARIABLE_UNDECLARED};
    if (type == VARIABLE_STRING) return AssignUserString(var, element, op, value);
    if (type != VARIABLE_INTEGER && type != VARIABLE_REAL) return WrongType();
    // The operator indexes the table: a value beyond the nine operators is a damaged file.
    if (op > LAST_ASSIGN_OPERATOR) return RefuseCurrentInstruction();
    AssignValue operand;
    if (type == VARIABLE_INTEGER) {
        operand.integer = EvaluateIntegerByType(value.type, value.data, value.length);
        AssignOperatorTable[op](var, element, operand);
    } else {
        operand.real = EvaluateRealArithmeticByType(value.type, value.data, value.length);
        AssignOperatorTable[REAL_OPERATOR_BASE + op](var, element, operand);
    }
    return 0;
}

// System variable: the operator is ignored; integers and texts go to their writes, reals and
// undeclared numbers do nothing.
int AssignSystem(int32_t var, int32_t element, const Expression& value) {
    static char buffer[SYSTEM_TEXT_WORK_BYTES];
    const ScriptVariable* v = FindVariable(var);
    uint8_t type = v != nullptr ? v->type : uint8_t{VARIABLE_UNDECLARED};
    if (type == VARIABLE_INTEGER) {
        int64_t integer = EvaluateIntegerByType(value.type, value.data, value.length);
        return WriteSystemInteger(var, element, integer);
    }
    if (type == VARIABLE_STRING) {
        buffer[0] = '\0';
        int32_t length = EvaluateStringByType(value.type, buffer, sizeof buffer, value.data, value.length);
        buffer[length] = '\0';
        return WriteSystemString(var, element, buffer);
    }
    return 0;
}

}  // namespace

namespace {

// The assignment through the bytecode of both records.
[[gnu::noinline]] int AssignThroughBytecode() {
    Expression target{}, value{};
    uint8_t op = 0;
    if (!RecordExpression(0, &target, &op) || !RecordExpression(1, &value, nullptr)) {
        return RefuseCurrentInstruction();
    }
    // A failed target evaluation leaves LastVariable and LastElement half-set: nothing is
    // written then, whether the failure was reported (which stops the engine) or silent (a
    // text that is not a hexadecimal number).
    uint8_t quitBefore = QuitFlag;
    LastEvaluationFailed = 0;
    EvaluateIntegerByType(target.type, target.data, target.length);
    if (LastEvaluationFailed != 0 || (QuitFlag != 0 && quitBefore == 0)) return -1;
    int32_t var = LastVariable;
    int32_t element = static_cast<int32_t>(LastElement);
    if (var >= FIRST_USER_VARIABLE) return AssignUser(var, element, op, value);
    return AssignSystem(var, element, value);
}

}  // namespace

int CmdAssign() {
    // The common integer case through the decoded shapes of the two records.
    CompiledScript* script = CurrentCompiledScript;
    uint32_t instruction = CurrentInstructionIndex;
    if (script != nullptr && instruction < script->instructionCount &&
        script->argumentCounts[instruction] >= 2) {
        const ArgumentRecord* records = script->firstArguments[instruction];
        uint8_t op = records[0].assignOperator;
        if (op <= LAST_ASSIGN_OPERATOR && RunShapedAssignment(script, instruction, records, op)) {
            return 0;
        }
    }
    return AssignThroughBytecode();
}
