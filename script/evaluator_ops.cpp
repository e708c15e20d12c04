// The evaluator's operator opcodes. A two-operand operator pops the right operand and leaves
// the result in the left operand's slot. Integer arithmetic wraps around in 64 bits and gives
// defined results where C++ would not (division and remainder by 0 or of the most negative
// value by -1).
#include <cstring>

#include "core/errors.h"
#include "script/evaluator_internal.h"

// Pops the right operand: *left and *right become the two slots. -1 (reported) when the stack
// holds fewer than two values.
static int PopOperands(int32_t* left, int32_t* right) {
    if (EvalStack.pointer < 2) return FailMalformedExpression();
    EvalStack.pointer = static_cast<uint16_t>(EvalStack.pointer - 1);
    *right = EvalStack.pointer;
    *left = EvalStack.pointer - 1;
    return 0;
}

int EvalNegate(const uint8_t*, uint32_t) {
    if (EvalStack.pointer == 0) return FailMalformedExpression();
    int32_t top = EvalStack.pointer - 1;
    if (IntegerArithmetic()) EvalStack.integers[top] = WrapSubtract(0, EvalStack.integers[top]);
    else EvalStack.reals[top] = -EvalStack.reals[top];
    return 0;
}

// "+", "=" and "!" look at the tags: a number with a string is message 160010.
static int CheckSameKinds(int32_t l, int32_t r) {
    if ((EvalStack.tags[l] == 0) == (EvalStack.tags[r] == 0)) return 0;
    ReportScriptError(MSG_EVAL_MIXED_TYPES, 1);
    return -1;
}

int EvalAdd(const uint8_t*, uint32_t) {
    int32_t l = 0, r = 0;
    if (PopOperands(&l, &r) != 0 || CheckSameKinds(l, r) != 0) return -1;
    if (EvalStack.tags[l] != 0) {
        // Append in place: the left pool string grows (cut at the pool size).
        char* left = PoolString(EvalStack.tags[l]);
        int32_t used = static_cast<int32_t>(std::strlen(left));
        CopyIntoPool(left, used, PoolString(EvalStack.tags[r]));
        EvalStack.tags[r] = 0;
        return 0;
    }
    if (IntegerArithmetic()) EvalStack.integers[l] = WrapAdd(EvalStack.integers[l], EvalStack.integers[r]);
    else EvalStack.reals[l] += EvalStack.reals[r];
    return 0;
}

// The arithmetic operators on numbers; they do not look at the tags.
enum ArithmeticOp { OP_SUBTRACT, OP_MULTIPLY, OP_DIVIDE };

static int Arithmetic(ArithmeticOp op) {
    int32_t l = 0, r = 0;
    if (PopOperands(&l, &r) != 0) return -1;
    if (IntegerArithmetic()) {
        int64_t a = EvalStack.integers[l], b = EvalStack.integers[r];
        EvalStack.integers[l] = op == OP_SUBTRACT ? WrapSubtract(a, b)
                              : op == OP_MULTIPLY ? WrapMultiply(a, b)
                                                  : SafeDivide(a, b);
        return 0;
    }
    double a = EvalStack.reals[l], b = EvalStack.reals[r];
    if (op == OP_SUBTRACT) EvalStack.reals[l] = a - b;
    else if (op == OP_MULTIPLY) EvalStack.reals[l] = a * b;
    else EvalStack.reals[l] = (b == 0.0) ? 0.0 : a / b;
    return 0;
}

int EvalSubtract(const uint8_t*, uint32_t) { return Arithmetic(OP_SUBTRACT); }
int EvalMultiply(const uint8_t*, uint32_t) { return Arithmetic(OP_MULTIPLY); }
int EvalDivide(const uint8_t*, uint32_t) { return Arithmetic(OP_DIVIDE); }

// "%", "A", "O", "^" exist only in integer arithmetic; in real arithmetic the right operand is
// dropped and the left one stays.
enum IntegerOnlyOp { OP_MODULO, OP_AND, OP_OR, OP_XOR };

static int IntegerOnly(IntegerOnlyOp op) {
    int32_t l = 0, r = 0;
    if (PopOperands(&l, &r) != 0) return -1;
    if (!IntegerArithmetic()) return 0;
    int64_t a = EvalStack.integers[l], b = EvalStack.integers[r];
    switch (op) {
    case OP_MODULO: EvalStack.integers[l] = SafeRemainder(a, b); break;
    case OP_AND: EvalStack.integers[l] = a & b; break;
    case OP_OR: EvalStack.integers[l] = a | b; break;
    case OP_XOR: EvalStack.integers[l] = a ^ b; break;
    }
    return 0;
}

int EvalModulo(const uint8_t*, uint32_t) { return IntegerOnly(OP_MODULO); }
int EvalBitAnd(const uint8_t*, uint32_t) { return IntegerOnly(OP_AND); }
int EvalBitOr(const uint8_t*, uint32_t) { return IntegerOnly(OP_OR); }
int EvalBitXor(const uint8_t*, uint32_t) { return IntegerOnly(OP_XOR); }

// Whether a slot's number in the current arithmetic is non-zero.
static bool NonZero(int32_t slot) {
    return IntegerArithmetic() ? EvalStack.integers[slot] != 0 : EvalStack.reals[slot] != 0.0;
}

int EvalLogicalAnd(const uint8_t*, uint32_t) {
    int32_t l = 0, r = 0;
    if (PopOperands(&l, &r) != 0) return -1;
    SetSlotTruth(l, NonZero(l) && NonZero(r));
    return 0;
}

int EvalLogicalOr(const uint8_t*, uint32_t) {
    int32_t l = 0, r = 0;
    if (PopOperands(&l, &r) != 0) return -1;
    SetSlotTruth(l, NonZero(l) || NonZero(r));
    return 0;
}

// "=" and "!": numbers, or two strings compared byte for byte (the result slot then becomes a
// number).
static int Equality(bool wantEqual) {
    int32_t l = 0, r = 0;
    if (PopOperands(&l, &r) != 0 || CheckSameKinds(l, r) != 0) return -1;
    bool equal;
    if (EvalStack.tags[l] != 0) {
        equal = std::strcmp(PoolString(EvalStack.tags[l]), PoolString(EvalStack.tags[r])) == 0;
        EvalStack.tags[l] = 0;
        EvalStack.tags[r] = 0;
    } else if (IntegerArithmetic()) {
        equal = EvalStack.integers[l] == EvalStack.integers[r];
    } else {
        equal = EvalStack.reals[l] == EvalStack.reals[r];
    }
    SetSlotTruth(l, equal == wantEqual);
    return 0;
}

int EvalEqual(const uint8_t*, uint32_t) { return Equality(true); }
int EvalNotEqual(const uint8_t*, uint32_t) { return Equality(false); }

enum OrderOp { OP_GREATER, OP_LESS, OP_GREATER_EQUAL, OP_LESS_EQUAL };

template <typename T>
static bool Order(OrderOp op, T a, T b) {
    switch (op) {
    case OP_GREATER: return a > b;
    case OP_LESS: return a < b;
    case OP_GREATER_EQUAL: return a >= b;
    default: return a <= b;
    }
}

static int Compare(OrderOp op) {
    int32_t l = 0, r = 0;
    if (PopOperands(&l, &r) != 0) return -1;
    bool result = IntegerArithmetic() ? Order(op, EvalStack.integers[l], EvalStack.integers[r])
                                      : Order(op, EvalStack.reals[l], EvalStack.reals[r]);
    SetSlotTruth(l, result);
    return 0;
}

int EvalGreater(const uint8_t*, uint32_t) { return Compare(OP_GREATER); }
int EvalLess(const uint8_t*, uint32_t) { return Compare(OP_LESS); }
int EvalGreaterEqual(const uint8_t*, uint32_t) { return Compare(OP_GREATER_EQUAL); }
int EvalLessEqual(const uint8_t*, uint32_t) { return Compare(OP_LESS_EQUAL); }

int EvalSeparator(const uint8_t*, uint32_t) { return 0; }

int EvalUnknownOpcode(const uint8_t*, uint32_t) {
    ReportScriptError(MSG_EVAL_UNKNOWN_OPCODE, 1);
    return -1;
}
