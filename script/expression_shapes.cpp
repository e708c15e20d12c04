// Decoding and running of the expression shapes (script/expression_shapes.h). Every shape run
// first reads all it needs without changing anything, and gives up (the bytecode then runs)
// when a condition of the fast form fails; only then does it write the evaluator's state,
// step by step as the opcodes of the bytecode would.
#include "script/expression_shapes.h"

#include <cstdlib>

#include "script/evaluator.h"
#include "script/evaluator_internal.h"
#include "script/variables.h"

uint8_t ExpressionShapesEnabled = 1;

namespace {

// ---- Decoding.

enum : uint8_t { TOKEN_CONSTANT = 0 };  // an integer literal; other tokens keep their opcode

struct Token {
    uint8_t code;
    uint16_t var;
    int64_t constant;
};

constexpr int MAX_TOKENS = 8;

bool IsShapeOperator(uint8_t op) {
    switch (op) {
    case '+': case '-': case '*': case '/': case '%': case 'A': case 'O': case '^':
    case '&': case '|': case '=': case '!': case '>': case '<': case 'Z': case 'S':
        return true;
    default:
        return false;
    }
}

// Splits the bytecode into tokens with the same bounds the run loop applies; -1 when it holds
// anything a shape does not cover (or more than MAX_TOKENS instructions, or a cut instruction).
int Tokenize(const uint8_t* data, uint32_t length, Token* tokens) {
    int n = 0;
    uint32_t offset = 0;
    while (offset < length) {
        if (length - offset < 3 || n == MAX_TOKENS) return -1;
        const uint8_t* instruction = data + offset;
        const uint8_t* operand = instruction + 3;
        uint32_t available = length - offset - 3;
        uint32_t operandLength = static_cast<uint32_t>(instruction[1] | (instruction[2] << 8));
        Token t{instruction[0], 0, 0};
        int width = 0;
        switch (t.code) {
        case 'B': width = 1; break;
        case 'W': width = 2; break;
        case 'I': width = 4; break;
        case 'L': width = 8; break;
        case 'H': case 'V': case 'v':
            if (available < 3) return -1;
            t.var = static_cast<uint16_t>(operand[1] | (operand[2] << 8));
            break;
        case ')':
            break;
        default:
            if (!IsShapeOperator(t.code)) return -1;
            break;
        }
        if (width != 0) {
            if (available < static_cast<uint32_t>(width)) return -1;
            t.code = TOKEN_CONSTANT;
            t.constant = ReadSigned(operand, width);
        }
        tokens[n++] = t;
        offset += 3 + operandLength;
    }
    return n;
}

// An operand starting at token at: a constant, "H", or "V" (constant or "H") ")". The index
// of the token after it, or -1.
int ParseOperand(const Token* t, int n, int at, ShapeOperand* o) {
    if (at >= n) return -1;
    if (t[at].code == TOKEN_CONSTANT) {
        o->kind = OPERAND_CONSTANT;
        o->constant = t[at].constant;
        return at + 1;
    }
    if (t[at].code == 'H') {
        o->kind = OPERAND_VARIABLE;
        o->var = t[at].var;
        return at + 1;
    }
    if (t[at].code != 'V' || at + 2 >= n || t[at + 2].code != ')') return -1;
    const Token& index = t[at + 1];
    if (index.code == TOKEN_CONSTANT) {
        o->indexKind = OPERAND_CONSTANT;
        o->constant = index.constant;
    } else if (index.code == 'H') {
        o->indexKind = OPERAND_VARIABLE;
        o->indexVar = index.var;
    } else {
        return -1;
    }
    o->kind = OPERAND_ELEMENT;
    o->var = t[at].var;
    return at + 3;
}

uint8_t DecodeForm(const uint8_t* data, uint32_t length, ExpressionShape* s) {
    Token t[MAX_TOKENS];
    int n = Tokenize(data, length, t);
    if (n <= 0) return SHAPE_GENERAL;
    if (t[0].code == 'v') {
        s->referenceVar = t[0].var;
        if (n == 1) return SHAPE_REFERENCE;
        if (ParseOperand(t, n, 1, &s->left) != n || s->left.kind != OPERAND_ELEMENT) {
            return SHAPE_GENERAL;
        }
        return SHAPE_REFERENCE;
    }
    int next = ParseOperand(t, n, 0, &s->left);
    if (next == n) return SHAPE_VALUE;
    if (next < 0) return SHAPE_GENERAL;
    next = ParseOperand(t, n, next, &s->right);
    if (next < 0 || next + 1 != n || !IsShapeOperator(t[next].code)) return SHAPE_GENERAL;
    s->op = t[next].code;
    return SHAPE_BINARY;
}

// Decodes record into s (done once per record: kept out of line, away from the run paths).
[[gnu::noinline]] void DecodeShape(ExpressionShape* s, const CompiledScript* script,
                                   const ArgumentRecord& record) {
    *s = ExpressionShape{};
    s->offset = record.expressionOffset;
    s->length = record.expressionLength;
    s->type = record.expressionType;
    uint64_t end = static_cast<uint64_t>(record.expressionOffset) + record.expressionLength;
    if (script->expressionData == nullptr || end > script->expressionSize) {
        s->form = SHAPE_GENERAL;
        return;
    }
    s->form = DecodeForm(script->expressionData + record.expressionOffset, record.expressionLength, s);
}

// ---- Resolving.

// The type codes whose integer entry is EvaluateInteger (integer arithmetic throughout).
inline bool IntegerType(uint8_t type) { return type == 1 || type == 3; }

// Shapes run only where the opcodes would behave as the shapes assume.
inline bool ShapesApply() { return RunTimeOpcodesInstalled != 0 && DeclarationMode == 0; }

// A user variable of integer type with at least element 0, or null.
const ScriptVariable* IntegerUserVariable(int32_t var) {
    if (var < FIRST_USER_VARIABLE || var >= VariableCount || VariableTable == nullptr) return nullptr;
    const ScriptVariable* v = VariableTable[var];
    if (v == nullptr || v->type != VARIABLE_INTEGER || v->elementCount < 1 || v->integers == nullptr) {
        return nullptr;
    }
    return v;
}

bool ResolveOperand(ShapeOperand* o) {
    if (o->kind == OPERAND_CONSTANT) return true;
    if (o->kind == OPERAND_VARIABLE) {
        const ScriptVariable* v = IntegerUserVariable(o->var);
        o->values = v != nullptr ? v->integers : nullptr;
        return v != nullptr;
    }
    if (o->kind != OPERAND_ELEMENT) return false;
    if (o->indexKind == OPERAND_VARIABLE) {
        const ScriptVariable* iv = IntegerUserVariable(o->indexVar);
        if (iv == nullptr) return false;
        o->indexValue = iv->integers;
    }
    // One dimension: the subscript's checks (index at most size - 1, element below the count)
    // become one bound. A size of 0 lets every index pass the first check.
    const ScriptVariable* a = IntegerUserVariable(o->var);
    if (a == nullptr || a->dimensionCount != 1) return false;
    uint32_t size = static_cast<uint32_t>(a->dims[0]);
    uint32_t count = static_cast<uint32_t>(a->elementCount);
    o->limit = (size != 0 && size < count) ? size : count;
    o->values = a->integers;
    return true;
}

[[gnu::noinline]] void ResolveShape(ExpressionShape* s) {
    s->generation = VariableLayoutGeneration;
    s->resolved = 0;
    if (s->form == SHAPE_REFERENCE) {
        // "v" needs its variable to exist; the assignment needs an integer user variable.
        if (s->referenceVar >= VariableCount || VariableTable == nullptr ||
            VariableTable[s->referenceVar] == nullptr) {
            return;
        }
        if (s->left.kind == OPERAND_ELEMENT) {
            if (!ResolveOperand(&s->left)) return;
        } else {
            const ScriptVariable* v = IntegerUserVariable(s->referenceVar);
            if (v == nullptr) return;
            s->referenceValues = v->integers;
        }
        s->resolved = 1;
        return;
    }
    if (s->form != SHAPE_VALUE && s->form != SHAPE_BINARY) return;
    if (!ResolveOperand(&s->left)) return;
    if (s->form == SHAPE_BINARY && !ResolveOperand(&s->right)) return;
    s->resolved = 1;
}

// ---- Running.

// Whether the shape's variables resolve in the present layout of the variable store.
inline bool Resolved(ExpressionShape* s) {
    if (s->generation != VariableLayoutGeneration) ResolveShape(s);
    return s->resolved != 0;
}

struct OperandValue {
    int64_t value;
    int64_t index;    // an element's index as pushed
    int32_t element;  // an element's flat position
};

// Reads a resolved operand without changing anything; false when an element's index lies
// outside its array (the bytecode then reports it).
inline bool ReadOperand(const ShapeOperand& o, OperandValue* out) {
    if (o.kind == OPERAND_CONSTANT) {
        out->value = o.constant;
        return true;
    }
    if (o.kind == OPERAND_VARIABLE) {
        out->value = o.values[0];
        return true;
    }
    int64_t index = o.indexKind == OPERAND_VARIABLE ? o.indexValue[0] : o.constant;
    uint32_t i = static_cast<uint32_t>(index);
    if (i >= o.limit) return false;
    out->index = index;
    out->element = static_cast<int32_t>(i);
    out->value = o.values[i];
    return true;
}

// Writes what the operand's opcodes leave when its value lands in stack slot p.
inline void CommitOperand(const ShapeOperand& o, const OperandValue& v, uint16_t p) {
    if (o.kind == OPERAND_VARIABLE) {
        LastVariable = o.var;
        LastElement = 0;
    } else if (o.kind == OPERAND_ELEMENT) {
        // "V" leaves a placeholder in p, the index lands in p + 1; ")" records the index and
        // puts the element's value in place of the placeholder.
        EvalStack.integers[p + 1] = v.index;
        EvalStack.tags[p + 1] = 0;
        SubscriptIndices[0] = v.index;
        SubscriptIndexCount = 1;
        LastVariable = o.var;
        LastElement = v.element;
    }
    EvalStack.integers[p] = v.value;
    EvalStack.tags[p] = 0;
}

int64_t IntegerOperator(uint8_t op, int64_t a, int64_t b) {
    switch (op) {
    case '+': return WrapAdd(a, b);
    case '-': return WrapSubtract(a, b);
    case '*': return WrapMultiply(a, b);
    case '/': return SafeDivide(a, b);
    case '%': return SafeRemainder(a, b);
    case 'A': return a & b;
    case 'O': return a | b;
    case '^': return a ^ b;
    case '&': return (a != 0 && b != 0) ? 1 : 0;
    case '|': return (a != 0 || b != 0) ? 1 : 0;
    case '=': return a == b ? 1 : 0;
    case '!': return a != b ? 1 : 0;
    case '>': return a > b ? 1 : 0;
    case '<': return a < b ? 1 : 0;
    case 'Z': return a >= b ? 1 : 0;
    default: return a <= b ? 1 : 0;  // 'S'
    }
}

// The pair of slots of an instruction, made when it has none; null when memory is short. The
// block may move when a pair is made, so pointers into it are used only until the next call.
[[gnu::noinline]] ExpressionShape* NewShapePair(CompiledScript* script, uint32_t instruction) {
    ShapeCache* cache = script->shapes;
    if (cache == nullptr) {
        cache = static_cast<ShapeCache*>(std::calloc(1, sizeof(ShapeCache)));
        if (cache == nullptr) return nullptr;
        cache->pairOf = static_cast<uint32_t*>(std::calloc(script->instructionCount, sizeof(uint32_t)));
        if (cache->pairOf == nullptr) {
            std::free(cache);
            return nullptr;
        }
        script->shapes = cache;
    }
    if (cache->count == cache->capacity) {
        uint32_t capacity = cache->capacity == 0 ? 16 : cache->capacity * 2;
        auto* grown = static_cast<ExpressionShape*>(
            std::realloc(cache->pairs, 2ull * capacity * sizeof(ExpressionShape)));
        if (grown == nullptr) return nullptr;
        cache->pairs = grown;
        cache->capacity = capacity;
    }
    ExpressionShape* pair = &cache->pairs[2ull * cache->count];
    pair[0] = ExpressionShape{};
    pair[1] = ExpressionShape{};
    cache->count += 1;
    cache->pairOf[instruction] = cache->count;
    return pair;
}

inline ExpressionShape* ShapePair(CompiledScript* script, uint32_t instruction) {
    if (ExpressionShapesEnabled == 0 || instruction >= script->instructionCount) return nullptr;
    const ShapeCache* cache = script->shapes;
    uint32_t pair = cache != nullptr ? cache->pairOf[instruction] : 0;
    if (pair == 0) return NewShapePair(script, instruction);
    return &cache->pairs[2ull * (pair - 1)];
}

// A slot holding the decoded form of record: decoded when it is new or its record has changed
// since.
inline ExpressionShape* CheckedShape(ExpressionShape* s, const CompiledScript* script,
                                     const ArgumentRecord& record) {
    if (s->form == SHAPE_UNDECODED || s->offset != record.expressionOffset ||
        s->length != record.expressionLength || s->type != record.expressionType) {
        DecodeShape(s, script, record);
    }
    return s;
}

// The operands of a value shape, read.
struct ValueRead {
    OperandValue left, right;
};

// Reads a value shape in integer mode without changing anything; false when it does not apply.
inline bool ReadValue(ExpressionShape* s, ValueRead* r) {
    if (s->form != SHAPE_VALUE && s->form != SHAPE_BINARY) return false;
    if (!IntegerType(s->type) || !Resolved(s) || !ReadOperand(s->left, &r->left)) return false;
    return s->form != SHAPE_BINARY || ReadOperand(s->right, &r->right);
}

// Writes what the value's run leaves and gives its result (slot 0).
[[gnu::always_inline]] inline int64_t CommitValue(const ExpressionShape& s, const ValueRead& r) {
    EvalMode = EVAL_MODE_INTEGER;
    ResetEvaluation();
    CommitOperand(s.left, r.left, 0);
    if (s.form == SHAPE_BINARY) {
        CommitOperand(s.right, r.right, 1);
        EvalStack.integers[0] = IntegerOperator(s.op, r.left.value, r.right.value);
    }
    EvalStack.pointer = 1;
    LastEvaluationFailed = 0;
    return EvalStack.integers[0];
}

}  // namespace

ExpressionShape* RecordShape(CompiledScript* script, uint32_t instruction, uint32_t which,
                             const ArgumentRecord& record) {
    ExpressionShape* pair = which <= 1 ? ShapePair(script, instruction) : nullptr;
    return pair != nullptr ? CheckedShape(&pair[which], script, record) : nullptr;
}

void ReleaseShapeCache(CompiledScript* script) {
    if (script->shapes == nullptr) return;
    std::free(script->shapes->pairOf);
    std::free(script->shapes->pairs);
    std::free(script->shapes);
    script->shapes = nullptr;
}

int64_t EvaluateShapedInteger(ExpressionShape* shape, const ArgumentRecord& record,
                              const uint8_t* data, uint32_t length) {
    ValueRead read{};
    if (shape != nullptr && ShapesApply() && ReadValue(shape, &read)) return CommitValue(*shape, read);
    return EvaluateIntegerByType(record.expressionType, data, length);
}

bool RunShapedAssignment(CompiledScript* script, uint32_t instruction,
                         const ArgumentRecord* records, uint8_t op) {
    ExpressionShape* pair = ShapePair(script, instruction);
    if (pair == nullptr || !ShapesApply()) return false;
    ExpressionShape* target = CheckedShape(&pair[0], script, records[0]);
    ExpressionShape* value = CheckedShape(&pair[1], script, records[1]);
    if (target->form != SHAPE_REFERENCE || !IntegerType(target->type) || !Resolved(target)) {
        return false;
    }
    OperandValue at{};
    if (target->left.kind == OPERAND_ELEMENT && !ReadOperand(target->left, &at)) return false;
    ValueRead read{};
    if (!ReadValue(value, &read)) return false;

    // The target's run ("v" with a placeholder 0 in slot 0, an element in slot 1) leaves only
    // this behind that the value's run does not overwrite.
    LastVariable = target->referenceVar;
    int64_t* element = target->referenceValues;
    if (target->left.kind == OPERAND_ELEMENT) {
        EvalStack.integers[1] = at.value;
        EvalStack.tags[1] = 0;
        EvalStack.integers[2] = at.index;
        EvalStack.tags[2] = 0;
        SubscriptIndices[0] = at.index;
        LastVariable = target->left.var;
        element = target->left.values + at.element;
    }
    ApplyIntegerAssignment(op, element, CommitValue(*value, read));
    return true;
}
