// Opcodes of the evaluator that produce values: number and string literals, variables, array
// subscripts and references, the load-time form of the variable opcodes (which fails), and the
// conversions between numbers and text.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "script/evaluator_internal.h"
#include "script/system_variables.h"
#include "script/variables.h"

// One frame per open subscript: the stack position of its placeholder and the variable.
static uint16_t FramePlaceholder[MAX_SUBSCRIPT_DEPTH];
static int32_t FrameVariable[MAX_SUBSCRIPT_DEPTH];

int64_t ReadSigned(const uint8_t* p, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    if (width < 8) {
        uint64_t sign = uint64_t{1} << (8 * width - 1);
        v = (v ^ sign) - sign;
    }
    return static_cast<int64_t>(v);
}

static int PushFixedInteger(const uint8_t* operand, uint32_t available, int width) {
    if (available < static_cast<uint32_t>(width)) return FailMalformedExpression();
    return PushInteger(ReadSigned(operand, width));
}

int EvalPushInt8(const uint8_t* operand, uint32_t available) { return PushFixedInteger(operand, available, 1); }
int EvalPushInt16(const uint8_t* operand, uint32_t available) { return PushFixedInteger(operand, available, 2); }
int EvalPushInt32(const uint8_t* operand, uint32_t available) { return PushFixedInteger(operand, available, 4); }
int EvalPushInt64(const uint8_t* operand, uint32_t available) { return PushFixedInteger(operand, available, 8); }

int EvalPushReal(const uint8_t* operand, uint32_t available) {
    if (available < 8) return FailMalformedExpression();
    double d;
    std::memcpy(&d, operand, 8);
    return PushReal(d);
}

// Makes the top-to-be slot a string slot holding pool string index and pushes it.
static void PushPoolSlot(uint16_t index) {
    uint16_t sp = EvalStack.pointer;
    EvalStack.integers[sp] = 0;
    EvalStack.reals[sp] = 0.0;
    EvalStack.tags[sp] = index;
    EvalStack.pointer = static_cast<uint16_t>(sp + 1);
}

// Decodes a literal's bytes (after the delimiter) into out: backslash escapes and two-byte
// characters. The text ends at the delimiter or at the end of the expression; a text longer
// than a pool string is cut at a character boundary.
static void DecodeLiteral(char* out, const uint8_t* p, const uint8_t* end, uint8_t delimiter) {
    const int32_t limit = STRING_POOL_TEXT_BYTES - 1;
    int32_t n = 0;
    while (p < end && *p != delimiter) {
        uint8_t b = *p;
        if (IsLeadByte(b) && p + 1 < end) {
            if (n + 2 > limit) break;
            out[n++] = static_cast<char>(b);
            out[n++] = static_cast<char>(p[1]);
            p += 2;
            continue;
        }
        if (b == '\\') {
            uint8_t c = (p + 1 < end) ? p[1] : 0;
            if (c == '\\' || c == 'n' || c == 't') {
                b = (c == '\\') ? '\\' : (c == 'n' ? 10 : 9);
                p += 1;
            } else {
                ++p;  // an unknown escape drops the backslash; the byte after it is ordinary
                continue;
            }
        }
        if (n + 1 > limit) break;
        out[n++] = static_cast<char>(b);
        ++p;
    }
    out[n] = '\0';
}

int EvalPushString(const uint8_t* operand, uint32_t available) {
    if (available < 1) return FailMalformedExpression();
    if (EvalStack.pointer >= EVAL_STACK_SLOTS) return FailMalformedExpression();
    uint16_t index;
    char* out = NewPoolString(&index);
    if (out == nullptr) return -1;
    DecodeLiteral(out, operand + 1, operand + available, operand[0]);
    PushPoolSlot(index);
    return 0;
}

// ---- Variables.

static int ReadVariableOperand(const uint8_t* operand, uint32_t available, int32_t* var) {
    if (available < 3) return FailMalformedExpression();
    *var = operand[1] | (operand[2] << 8);
    return 0;
}

// The record of a variable opcode's variable; null (reported 108010) when it has none.
static const ScriptVariable* ExistingVariable(int32_t var) {
    const ScriptVariable* v = FindVariable(var);
    if (v == nullptr) ReportScriptError(MSG_EVAL_NO_VARIABLE, 1);
    return v;
}

// A variable opcode needs the variable's record, except for the name of a declaration.
static int CheckVariableExists(int32_t var) {
    if (DeclarationMode && SubscriptDepth == 0) return 0;
    return ExistingVariable(var) != nullptr ? 0 : -1;
}

// Pushes element of variable var (record v) by the variable's type, in the current arithmetic.
// A variable without a type (or an element outside it) pushes 0.
static int PushVariableValue(const ScriptVariable* v, int32_t var, int64_t element) {
    uint16_t sp = EvalStack.pointer;
    if (sp >= EVAL_STACK_SLOTS) return FailMalformedExpression();
    uint8_t type = (element >= 0 && element < v->elementCount) ? v->type : 0;
    bool system = var < FIRST_USER_VARIABLE;
    int32_t el = static_cast<int32_t>(element);
    switch (type) {
    case VARIABLE_INTEGER:
        return PushInteger(system ? GetSystemInteger(var, el) : v->integers[el]);
    case VARIABLE_REAL:
        return PushReal(system ? GetSystemReal(var, el) : v->reals[el]);
    case VARIABLE_STRING: {
        uint16_t index;
        char* out = NewPoolString(&index);
        if (out == nullptr) return -1;
        if (system) {
            GetSystemString(var, el, out, STRING_POOL_TEXT_BYTES);
            out[STRING_POOL_TEXT_BYTES - 1] = '\0';
        } else {
            const char* text = GetStringElement(var, el);
            CopyIntoPool(out, 0, text != nullptr ? text : "");
        }
        PushPoolSlot(index);
        return 0;
    }
    default:
        return PushInteger(0);
    }
}

int EvalPushVariable(const uint8_t* operand, uint32_t available) {
    int32_t var = 0;
    if (ReadVariableOperand(operand, available, &var) != 0) return -1;
    LastVariable = var;
    LastElement = 0;
    if (DeclarationMode && SubscriptDepth == 0) return 0;  // the declaration reads LastVariable
    const ScriptVariable* v = ExistingVariable(var);
    if (v == nullptr) return -1;
    return PushVariableValue(v, var, 0);
}

int EvalBeginSubscript(const uint8_t* operand, uint32_t available) {
    int32_t var = 0;
    if (ReadVariableOperand(operand, available, &var) != 0) return -1;
    LastVariable = var;
    LastElement = 0;
    if (CheckVariableExists(var) != 0) return -1;
    if (SubscriptDepth >= MAX_SUBSCRIPT_DEPTH) return FailMalformedExpression();
    FramePlaceholder[SubscriptDepth] = EvalStack.pointer;
    FrameVariable[SubscriptDepth] = var;
    ++SubscriptDepth;  // the placeholder already belongs to the integer arithmetic
    return PushInteger(0);
}

int EvalVariableReference(const uint8_t* operand, uint32_t available) {
    int32_t var = 0;
    if (ReadVariableOperand(operand, available, &var) != 0) return -1;
    LastVariable = var;
    LastElement = 0;
    if (CheckVariableExists(var) != 0) return -1;
    ReferenceSeen = 1;
    return PushInteger(0);
}

// Row-major flat element of the indices on the stack; -1 (reported 107010) when an index lies
// outside its dimension or the element outside the variable.
static int64_t FlatElement(const ScriptVariable* v, uint16_t first, uint16_t count) {
    if (v->dimensionCount == 0) return 0;
    uint64_t element = 0;
    for (uint16_t k = 0; k < count; ++k) {
        // Only the low 32 bits count, as an unsigned number, so negative indices fail; an index
        // beyond the declared dimensions has size 0 and is caught by the final test.
        uint32_t index = static_cast<uint32_t>(EvalStack.integers[first + k]);
        uint32_t size = k < v->dimensionCount ? static_cast<uint32_t>(v->dims[k]) : 0;
        if (index > size - 1u) {
            ReportScriptError(MSG_EVAL_INDEX_OUTSIDE, 1);
            return -1;
        }
        element = element * size + index;
    }
    if (element >= static_cast<uint64_t>(v->elementCount)) {
        ReportScriptError(MSG_EVAL_INDEX_OUTSIDE, 1);
        return -1;
    }
    return static_cast<int64_t>(element);
}

int EvalEndSubscript(const uint8_t* operand, uint32_t available) {
    if (SubscriptDepth == 0) return FailMalformedExpression();
    --SubscriptDepth;
    uint16_t placeholder = FramePlaceholder[SubscriptDepth];
    int32_t var = FrameVariable[SubscriptDepth];
    if (EvalStack.pointer <= placeholder) return FailMalformedExpression();
    uint16_t first = static_cast<uint16_t>(placeholder + 1);
    uint16_t count = static_cast<uint16_t>(EvalStack.pointer - first);
    for (uint16_t k = 0; k < count; ++k) {
        if (EvalStack.tags[first + k] != 0) {
            ReportScriptError(MSG_EVAL_MIXED_TYPES, 1);
            return -1;
        }
        if (k < MAX_SUBSCRIPT_INDICES) SubscriptIndices[k] = EvalStack.integers[first + k];
    }
    SubscriptIndexCount = static_cast<uint8_t>(count > 255 ? 255 : count);
    LastVariable = var;
    if (DeclarationMode && SubscriptDepth == 0) {
        EvalStack.pointer = first;  // the declaration reads the indices as dimension sizes
        return 0;
    }
    const ScriptVariable* v = ExistingVariable(var);
    if (v == nullptr) return -1;
    int64_t element = FlatElement(v, first, count);
    if (element < 0) return -1;
    LastElement = element;
    EvalStack.pointer = placeholder;
    return PushVariableValue(v, var, element);
}

int EvalVariableAtLoadTime(const uint8_t* operand, uint32_t available) {
    LoadTimeFailure = 1;
    return -1;
}

// ---- Conversions.

int EvalToString(const uint8_t* operand, uint32_t available) {
    uint16_t sp = EvalStack.pointer;
    if (sp == 0) return FailMalformedExpression();
    uint16_t index;
    char* out = NewPoolString(&index);
    if (out == nullptr) return -1;
    if (IntegerArithmetic()) {
        std::snprintf(out, STRING_POOL_TEXT_BYTES, "%lld",
                      static_cast<long long>(EvalStack.integers[sp - 1]));
    } else {
        std::snprintf(out, STRING_POOL_TEXT_BYTES, "%f", EvalStack.reals[sp - 1]);
    }
    EvalStack.pointer = static_cast<uint16_t>(sp - 1);
    PushPoolSlot(index);
    return 0;
}

static int HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "0x" and 1 to 16 hexadecimal digits (later bytes ignored) as a two's-complement value.
// -1 when there is no digit or more than 16.
static int ParseHexText(const char* text, int64_t* value) {
    uint64_t v = 0;
    int digits = 0;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text) + 2; HexDigit(*p) >= 0; ++p) {
        if (++digits > 16) return -1;
        v = (v << 4) | static_cast<uint64_t>(HexDigit(*p));
    }
    if (digits == 0) return -1;
    *value = static_cast<int64_t>(v);
    return 0;
}

int64_t TextToInteger64(const char* text) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    while (*p == ' ' || (*p >= 9 && *p <= 13)) ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = (*p++ == '-');
    // Accumulate as a negative number so that INT64_MIN itself is reached; saturate on overflow.
    int64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        int d = *p - '0';
        if (v < (INT64_MIN + d) / 10) return negative ? INT64_MIN : INT64_MAX;
        v = v * 10 - d;
    }
    if (negative) return v;
    return v == INT64_MIN ? INT64_MAX : -v;
}

int ParseNumberText(const char* text, int64_t* integer, double* real) {
    if (text[0] == '0' && text[1] == 'x') {
        return ParseHexText(text, integer) == 0 ? NUMBER_TEXT_INTEGER : NUMBER_TEXT_BAD_HEX;
    }
    bool dot = false;
    const char* p = text;
    for (; *p != '\0'; ++p) {
        if (*p == '.') dot = true;
        else if (*p != '-' && (*p < '0' || *p > '9')) break;
    }
    if (*p != '\0') return NUMBER_TEXT_NOT_A_NUMBER;
    if (dot) {
        *real = std::strtod(text, nullptr);
        return NUMBER_TEXT_REAL;
    }
    *integer = TextToInteger64(text);
    return NUMBER_TEXT_INTEGER;
}

int EvalToNumber(const uint8_t* operand, uint32_t available) {
    uint16_t sp = EvalStack.pointer;
    if (sp == 0) return FailMalformedExpression();
    int32_t slot = sp - 1;
    if (EvalStack.tags[slot] == 0) return 0;  // already a number
    const char* s = PoolString(EvalStack.tags[slot]);
    EvalStack.tags[slot] = 0;
    int64_t integer = 0;
    double real = 0.0;
    switch (ParseNumberText(s, &integer, &real)) {
    case NUMBER_TEXT_BAD_HEX:
        return -1;  // fails without a message
    case NUMBER_TEXT_NOT_A_NUMBER:
        ReportScriptError(MSG_EVAL_NOT_A_NUMBER, 1);
        return -1;
    case NUMBER_TEXT_REAL:
        if (IntegerArithmetic()) EvalStack.integers[slot] = TruncateRealToInteger(real);
        else EvalStack.reals[slot] = real;
        return 0;
    default:
        if (IntegerArithmetic()) EvalStack.integers[slot] = integer;
        else EvalStack.reals[slot] = static_cast<double>(integer);
        return 0;
    }
}
