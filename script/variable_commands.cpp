// The variable commands: the three declarations (slots 36, 20, 75), the text and array
// operations (slot 84) and the variable queries (slot 85).
#include <cstdio>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/pack_files.h"
#include "script/command_table.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/evaluator.h"
#include "script/variable_text.h"
#include "script/variables.h"

// Command-table slots of these commands. Each slot is passed to DecodeArguments, and slot 85 also
// indexes CommandInfoTable for the empty-text message.
enum : int32_t {
    SLOT_DECLARE_REAL = 20,
    SLOT_DECLARE_INTEGER = 36,
    SLOT_DECLARE_STRING = 75,
    SLOT_VARIABLE_OPERATION = 84,
    SLOT_QUERY_VARIABLE = 85,
};

// Message ids passed to ReportScriptError. The extract and remove pairs are handed to
// CharacterRange so that each operation reports its own start or count failure.
enum : int32_t {
    MSG_VARIABLE_MISSING = 108010,
    MSG_EMPTY_FIRST_CHARACTER = 101450,
    MSG_WRONG_VARIABLE_TYPE = 101140,
    MSG_CONVERSION_TYPES = 108200,
    MSG_TEXT_NOT_A_NUMBER = 108210,
    MSG_TEXT_OPERATION_TYPE = 108220,
    MSG_EXTRACT_START = 120010,
    MSG_EXTRACT_COUNT = 120020,
    MSG_REMOVE_START = 120110,
    MSG_REMOVE_COUNT = 120120,
};

// Capacity of the declaration's string buffer; EvaluateStringByType receives it as its limit
// through sizeof.
constexpr size_t DECLARATION_TEXT_BUFFER = 4096;

// Message-box texts of the array operations, kept as raw byte strings and passed to ShowMessageBox
// unchanged.
static const char* const ResizeSizeText =
    "\x95\xCF\x8DX\x8C\xE3\x82\xCC\x94z\x97\xF1\x83T\x83" "C\x83Y\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7\x81" "B";
static const char* const ResizeNotOneDimensionalText =
    "\x94z\x97\xF1\x83T\x83" "C\x83Y\x82\xF0\x95\xCF\x8DX\x82\xB5\x82\xE6\x82\xA4\x82\xC6\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x82\xAA\x81"
    "A\x82\xB1\x82\xCC\x95\xCF\x90\x94\x82\xCD\x82P\x8E\x9F\x8C\xB3\x94z\x97\xF1\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B";
static const char* const InsertNotOneDimensionalText =
    "\x94z\x97\xF1\x91}\x93\xFC\x8F\x88\x97\x9D\x82\xF0\x82\xB5\x82\xE6\x82\xA4\x82\xC6\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x82\xAA\x81"
    "A\x82\xB1\x82\xCC\x95\xCF\x90\x94\x82\xCD\x82P\x8E\x9F\x8C\xB3\x94z\x97\xF1\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B";
static const char* const DeleteNotOneDimensionalText =
    "\x94z\x97\xF1\x8D\xED\x8F\x9C\x8F\x88\x97\x9D\x82\xF0\x82\xB5\x82\xE6\x82\xA4\x82\xC6\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x82\xAA\x81"
    "A\x82\xB1\x82\xCC\x95\xCF\x90\x94\x82\xCD\x82P\x8E\x9F\x8C\xB3\x94z\x97\xF1\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81" "B";

// ---- Declarations.

int DeclareVariable(uint8_t type, const uint8_t* nameExpr, uint32_t nameLength,
                    const uint8_t* valueExpr, uint32_t valueLength, int32_t valueTypeCode) {
    // The name: in declaration mode its subscripts are the dimension sizes, not indices.
    DeclarationMode = 1;
    int failed = 0;
    EvalMode = EVAL_MODE_INTEGER;
    // RunExpression leaves the named variable in LastVariable and its subscripts in
    // SubscriptIndices and SubscriptIndexCount, which the lines below read.
    failed = RunExpression(nameExpr, nameLength);
    // Declaration mode is switched off before the failure check, so a failed name never leaves
    // later expressions reading subscripts as sizes.
    DeclarationMode = 0;
    if (failed != 0) return -1;
    int32_t var = LastVariable;
    if (FindVariable(var) == nullptr) {
        ReportScriptError(MSG_VARIABLE_MISSING, 1);
        return -1;
    }
    // Unused dimensions are zero-filled: a name with the two subscripts 3 and 4 gives sizes {3, 4,
    // 0, ...} and count 2.
    int64_t sizes[MAX_SUBSCRIPT_INDICES];
    int32_t count = SubscriptIndexCount;
    for (int32_t k = 0; k < MAX_SUBSCRIPT_INDICES; ++k) sizes[k] = k < count ? SubscriptIndices[k] : 0;
    // Dimensions are set before the Create call, so the variable is built in its final shape.
    if (SetVariableDimensions(var, count, sizes) != 0) return -1;

    // Any type other than integer or real takes the string path.
    switch (type) {
    case VARIABLE_INTEGER: {
        // Without a value expression the variable starts at 0; otherwise the expression is
        // evaluated according to its decoded type code.
        int64_t initial = valueExpr != nullptr ? EvaluateIntegerByType(valueTypeCode, valueExpr, valueLength) : 0;
        return CreateIntegerVariable(var, initial);
    }
    case VARIABLE_REAL: {
        double initial = valueExpr != nullptr ? EvaluateRealByType(valueTypeCode, valueExpr, valueLength) : 0.0;
        return CreateRealVariable(var, initial);
    }
    default: {
        // The buffer is static, so it keeps the previous declaration's text between calls. Without
        // a value expression the length stays 0, so none of that text is used.
        static char text[DECLARATION_TEXT_BUFFER];
        int32_t length = 0;
        if (valueExpr != nullptr) {
            length = EvaluateStringByType(3, text, sizeof text, valueExpr, valueLength);
        }
        return CreateStringVariable(var, text, length);
    }
    }
}

// The expression bytes of decoded position pos of the current instruction; false when the
// position was not decoded or its bytes lie outside the script's expression data.
static bool PositionExpression(int32_t pos, const uint8_t** data, uint32_t* length, int32_t* type) {
    const CompiledScript* script = CurrentCompiledScript;
    // Without a current compiled script there is no expression data to point into.
    if (script == nullptr || pos > DecodedArguments.count) return false;
    const DecodedArgument& a = DecodedArguments.positions[pos];
    // The end is computed in 64 bits so that offset plus length cannot wrap before the bounds
    // check against expressionSize.
    uint64_t end = static_cast<uint64_t>(a.expressionOffset) + a.expressionLength;
    if (script->expressionData == nullptr || end > script->expressionSize) return false;
    *data = script->expressionData + a.expressionOffset;
    *length = a.expressionLength;
    *type = a.expressionType;
    return true;
}

static int DeclareFromInstruction(int32_t slot, uint8_t type) {
    // Decoding fills DecodedArguments, which PositionExpression reads, so it must run first.
    if (DecodeArguments(slot) != 0) return -1;
    const uint8_t* name = nullptr;
    const uint8_t* value = nullptr;
    uint32_t nameLength = 0, valueLength = 0;
    int32_t nameType = 0, valueType = 0;
    // Position 1 holds the variable name and is required.
    if (!PositionExpression(1, &name, &nameLength, &nameType)) return -1;
    // Position 2 is the optional initial value. When it is absent, DeclareVariable receives null
    // and uses 0, 0.0 or empty text.
    if (!PositionExpression(2, &value, &valueLength, &valueType)) value = nullptr;
    // Any nonzero declaration result becomes -1.
    return DeclareVariable(type, name, nameLength, value, valueLength, valueType) != 0 ? -1 : 0;
}

int CmdDeclareInteger() { return DeclareFromInstruction(SLOT_DECLARE_INTEGER, VARIABLE_INTEGER); }
int CmdDeclareReal() { return DeclareFromInstruction(SLOT_DECLARE_REAL, VARIABLE_REAL); }
int CmdDeclareString() { return DeclareFromInstruction(SLOT_DECLARE_STRING, VARIABLE_STRING); }

// ---- Shared pieces of the two utility commands.

// Argument n (1-based) of the current decoding, or null.
static const DecodedArgument* Argument(int32_t n) { return GivenArgument(n - 1); }

// An element named by a reference argument.
struct ElementRef {
    // Variable id; 0 when the reference argument was not given.
    int32_t var;
    // Element index within that variable, as decoded from the reference.
    int32_t index;
};

static ElementRef ReferenceOf(int32_t n) {
    const DecodedArgument* a = Argument(n);
    // A missing argument yields variable 0, element 0, which callers pass on to the element
    // setters as it is.
    if (a == nullptr) return ElementRef{0, 0};
    return ElementRef{a->referenceVariable, a->referenceElement};
}

static uint8_t TypeOf(int32_t var) {
    const ScriptVariable* v = FindVariable(var);
    // An id that FindVariable does not know reports VARIABLE_UNDECLARED, so the type checks fail
    // instead of dereferencing null.
    return v != nullptr ? v->type : uint8_t{VARIABLE_UNDECLARED};
}

// The text of a string element, "" when it has none.
static const char* TextOf(ElementRef e) {
    const char* t = GetStringElement(e.var, e.index);
    // Callers can copy the result into a std::string or compare it without a null check.
    return t != nullptr ? t : "";
}

// Reports the message and returns -1, the failure result of every command here.
static int Fail(int32_t id) {
    ReportScriptError(id, 1);
    return -1;
}

// Steps n characters from p; null when the text ends first.
static const char* Advance(const char* p, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        // The check comes before each step, so stepping exactly to the terminator succeeds:
        // Advance("ab", 2) returns the '\0', while Advance("ab", 3) returns null.
        if (*p == '\0') return nullptr;
        // A two-byte character counts as one step.
        p += CharacterWidth(p);
    }
    return p;
}

// ---- CmdVariableOperation.

// Argument 7: number to text, or text to number.
static int ConvertNumberText(ElementRef src, ElementRef dst) {
    uint8_t st = TypeOf(src.var), dt = TypeOf(dst.var);
    bool numericPair = (st == VARIABLE_INTEGER || st == VARIABLE_REAL) &&
                       (dt == VARIABLE_INTEGER || dt == VARIABLE_REAL);
    // Only number-to-text and text-to-number pass. Two numeric types are rejected, and so are two
    // of the same type, such as text to text.
    if (numericPair || st == dt) return Fail(MSG_CONVERSION_TYPES);
    char text[512];
    if (st == VARIABLE_INTEGER) {
        // Integers are written with %lld, so -42 gives "-42".
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(GetIntegerElement(src.var, src.index)));
        SetStringElement(dst.var, dst.index, text);
        return 0;
    }
    if (st == VARIABLE_REAL) {
        // Reals use %f with six decimals: 2.5 gives "2.500000".
        std::snprintf(text, sizeof text, "%f", GetRealElement(src.var, src.index));
        SetStringElement(dst.var, dst.index, text);
        return 0;
    }
    // An undeclared source whose destination type differs does nothing and still succeeds.
    if (st != VARIABLE_STRING) return 0;
    int64_t integer = 0;
    double real = 0.0;
    // ParseNumberText decides between integer and real. A real result is stored as a real and
    // every other success as an integer, whatever the destination's type.
    switch (ParseNumberText(TextOf(src), &integer, &real)) {
    case NUMBER_TEXT_BAD_HEX: return -1;  // no message
    case NUMBER_TEXT_NOT_A_NUMBER: return Fail(MSG_TEXT_NOT_A_NUMBER);
    case NUMBER_TEXT_REAL: SetRealElement(dst.var, dst.index, real); return 0;
    default: SetIntegerElement(dst.var, dst.index, integer); return 0;
    }
}

// The character range of arguments 5 (start, 1-based) and 6 (count) in text: [*from, *to).
// Returns 0, or the message id of the start or the count running past the text.
static int32_t CharacterRange(const char* text, const char** from, const char** to,
                              int32_t startMessage, int32_t countMessage) {
    const DecodedArgument* a5 = Argument(5);
    const DecodedArgument* a6 = Argument(6);
    // A missing start means the first character; a missing count means an empty range.
    int64_t start = a5 != nullptr ? a5->value : 1;
    int64_t count = a6 != nullptr ? a6->value : 0;
    // Starts below 1 are clamped, so 0 and negative values behave like 1.
    if (start < 1) start = 1;
    const char* p = Advance(text, start - 1);
    if (p == nullptr) return startMessage;
    // A zero or negative count gives an empty range at the start. In "abcde", start 2 with count 3
    // puts from at 'b' and to at 'e'. Start 6 lands on the terminator and is valid with count 0,
    // while start 7 returns startMessage.
    const char* q = count > 0 ? Advance(p, count) : p;
    if (q == nullptr) return countMessage;
    *from = p;
    *to = q;
    return 0;
}

// Arguments 4 (extract) and 3 (remove); the result goes to argument 2 or back to the source.
static int ExtractOrRemove(ElementRef src, bool extract) {
    // Without argument 2 the result replaces the source element itself.
    ElementRef dst = Argument(2) != nullptr ? ReferenceOf(2) : src;
    std::string text = TextOf(src);  // a copy: the destination may be the source
    const char* from = nullptr;
    const char* to = nullptr;
    // from and to point into the copy, so they stay valid while the destination, which may be the
    // source, is rewritten.
    int32_t failure = extract ? CharacterRange(text.c_str(), &from, &to, MSG_EXTRACT_START, MSG_EXTRACT_COUNT)
                              : CharacterRange(text.c_str(), &from, &to, MSG_REMOVE_START, MSG_REMOVE_COUNT);
    if (failure != 0) return Fail(failure);
    if (extract) {
        // Extract stores only [from, to): "abcde" with start 2 and count 3 stores "bcd".
        SetStringElementBytes(dst.var, dst.index, from, to - from);
        return 0;
    }
    // Remove keeps the bytes before from and after to, so the same range turns "abcde" into "ae".
    std::string rest(text.c_str(), static_cast<size_t>(from - text.c_str()));
    rest += to;
    SetStringElementBytes(dst.var, dst.index, rest.data(), static_cast<int64_t>(rest.size()));
    return 0;
}

static void StoreText(ElementRef dst, const std::string& text) {
    // The stored length is the std::string's byte count.
    SetStringElementBytes(dst.var, dst.index, text.data(), static_cast<int64_t>(text.size()));
}

// Arguments 8..11: copy the source text, then change its case.
static void CopyWithCase(ElementRef src, ElementRef dst, void (*mapCase)(char*)) {
    // The case change works on a copy, so the source is untouched when the destination differs.
    std::string text = TextOf(src);
    // data() of a non-const std::string is writable, and mapCase edits it in place up to the
    // terminator.
    mapCase(text.data());
    StoreText(dst, text);
}

// The one-dimensional variable that arguments 14..16 work on, or null after the message box.
static ScriptVariable* OneDimensional(int32_t var, const char* complaint) {
    ScriptVariable* v = FindVariable(var);
    // Only variables with exactly one dimension qualify; an unknown id also gets the message box.
    if (v != nullptr && v->dimensionCount == 1) return v;
    ShowMessageBox(nullptr, complaint);
    return nullptr;
}

// Argument 14: the new first-dimension size by the argument's operator.
static int ResizeArray(int32_t var, const DecodedArgument* a) {
    ScriptVariable* v = FindVariable(var);
    // An unknown variable counts as size 0.
    int64_t current = v != nullptr ? v->dims[0] : 0;
    // The argument's assignment operator combines the current first-dimension size with the
    // argument value.
    int64_t size = ApplyArgOperator(a->assignOperator, current, a->value);
    // The size is checked before the dimension count, so a zero or negative result shows the size
    // message even for a multi-dimensional variable.
    if (size <= 0) {
        ShowMessageBox(nullptr, ResizeSizeText);
        return -1;
    }
    v = OneDimensional(var, ResizeNotOneDimensionalText);
    if (v == nullptr) return -1;
    // An unchanged size skips ResizeVariable.
    if (size == v->dims[0]) return 0;
    return ResizeVariable(var, size) != 0 ? -1 : 0;
}

// Clears element i of a variable to 0, 0.0 or the empty text.
static void ClearElement(ScriptVariable* v, int64_t i) {
    switch (v->type) {
    case VARIABLE_INTEGER: v->integers[i] = 0; break;
    case VARIABLE_REAL: v->reals[i] = 0.0; break;
    case VARIABLE_STRING:
        // Strings keep their buffer and only the first byte is cleared, so the capacity entry
        // stays valid.
        if (v->strings[i] != nullptr) v->strings[i][0] = '\0';
        break;
    default: break;
    }
}

// Moves elements [from, from + count) to [to, to + count) (overlapping allowed) and puts the
// element that falls out into the freed place; strings move by their buffers.
static void RotateElements(ScriptVariable* v, int64_t first, int64_t last, bool towardEnd) {
    // Moving n elements overwrites the far end, so that element is saved first and written into
    // the freed place.
    size_t n = static_cast<size_t>(last - first);
    auto rotate = [&](auto* a) {
        // With first 1 and last 4, moving toward the end shifts elements 1..3 to 2..4 and puts the
        // old element 4 at 1. The other direction shifts 2..4 to 1..3 and puts the old element 1
        // at 4.
        auto saved = towardEnd ? a[last] : a[first];
        if (towardEnd) std::memmove(a + first + 1, a + first, n * sizeof(*a));
        else std::memmove(a + first, a + first + 1, n * sizeof(*a));
        (towardEnd ? a[first] : a[last]) = saved;
    };
    switch (v->type) {
    case VARIABLE_INTEGER: rotate(v->integers); break;
    case VARIABLE_REAL: rotate(v->reals); break;
    // String pointers and their capacities rotate together, so each buffer stays paired with its
    // capacity and no buffer is lost or held twice.
    case VARIABLE_STRING: rotate(v->strings); rotate(v->capacities); break;
    default: break;
    }
}

// Argument 15: insert a cleared element at p; the last element drops out.
static int InsertElement(int32_t var, int64_t p) {
    ScriptVariable* v = OneDimensional(var, InsertNotOneDimensionalText);
    if (v == nullptr) return -1;
    // last is the index of the final element of the single dimension.
    int64_t last = v->dims[0] - 1;
    // Negative positions and undeclared variables are ignored, and the command still succeeds.
    if (p < 0 || v->type == VARIABLE_UNDECLARED) return 0;
    // A position past the end is clamped to the last element, which is then just cleared.
    if (p > last) p = last;
    // With size 5 and p 1, elements 1..3 shift to 2..4, and the old element 4 comes to 1 and is
    // cleared, reusing its string buffer.
    RotateElements(v, p, last, true);
    ClearElement(v, p);
    return 0;
}

// Argument 16: delete element p; the elements after it move down and the last is cleared.
static int DeleteElement(int32_t var, int64_t p) {
    ScriptVariable* v = OneDimensional(var, DeleteNotOneDimensionalText);
    if (v == nullptr) return -1;
    int64_t last = v->dims[0] - 1;
    // Positions outside 0..last are ignored, and the command still succeeds.
    if (p < 0 || p > last || v->type == VARIABLE_UNDECLARED) return 0;
    RotateElements(v, p, last, false);
    // With size 5 and p 1, elements 2..4 shift to 1..3, and the old element 1, now at 4, is
    // cleared.
    ClearElement(v, last);
    return 0;
}

// The text operations need string variables on both sides.
static bool TextOperandsOk(ElementRef src) {
    if (TypeOf(src.var) != VARIABLE_STRING) return false;
    // When argument 2 is missing, only the source is checked.
    return Argument(2) == nullptr || TypeOf(ReferenceOf(2).var) == VARIABLE_STRING;
}

static int RunTextOperations(ElementRef src, ElementRef dst) {
    // Each given argument writes the destination from the source, in the order 12, 13, then 8 to
    // 11. When the destination is another element, only the last given operation's result remains.
    // Here dst is argument 2's reference, which is variable 0, element 0 when it is absent.
    if (Argument(12) != nullptr) StoreText(dst, HalfToFullWidth(TextOf(src)));
    if (Argument(13) != nullptr) StoreText(dst, FullToHalfWidth(TextOf(src)));
    if (Argument(8) != nullptr) CopyWithCase(src, dst, UpperCaseAscii);
    if (Argument(9) != nullptr) CopyWithCase(src, dst, UpperCaseMultibyte);
    if (Argument(10) != nullptr) CopyWithCase(src, dst, LowerCaseAscii);
    if (Argument(11) != nullptr) CopyWithCase(src, dst, LowerCaseMultibyte);
    return 0;
}

int CmdVariableOperation() {
    if (DecodeArguments(SLOT_VARIABLE_OPERATION) != 0) return -1;
    ElementRef src = ReferenceOf(1);
    ElementRef dst = ReferenceOf(2);  // variable 0, element 0 without argument 2
    // Conversion excludes every other operation in the same call.
    if (Argument(7) != nullptr) return ConvertNumberText(src, dst);
    // Arguments 3, 4 and 8 to 13 all need string operands, checked once before any of them runs.
    bool textOperation = Argument(4) != nullptr || Argument(3) != nullptr;
    for (int32_t n = 8; n <= 13; ++n) textOperation = textOperation || Argument(n) != nullptr;
    if (textOperation && !TextOperandsOk(src)) return Fail(MSG_TEXT_OPERATION_TYPE);
    // Extract wins over remove, and either one ends the command before the width, case and array
    // operations.
    if (Argument(4) != nullptr) return ExtractOrRemove(src, true);
    if (Argument(3) != nullptr) return ExtractOrRemove(src, false);
    RunTextOperations(src, dst);
    // The array operations run on the source variable in the order resize, insert, delete,
    // stopping at the first failure; each sees the result of the one before it.
    if (const DecodedArgument* a = Argument(14)) {
        if (ResizeArray(src.var, a) != 0) return -1;
    }
    if (const DecodedArgument* a = Argument(15)) {
        if (InsertElement(src.var, a->value) != 0) return -1;
    }
    if (const DecodedArgument* a = Argument(16)) {
        if (DeleteElement(src.var, a->value) != 0) return -1;
    }
    return 0;
}

// ---- CmdQueryVariable.

// Argument 4: 2 when the text starts with a two-byte character, else 1.
static int QueryFirstCharacter(ElementRef src, ElementRef dst) {
    if (TypeOf(src.var) != VARIABLE_STRING) return Fail(MSG_TEXT_OPERATION_TYPE);
    const char* text = TextOf(src);
    if (*text == '\0') {
        const char* command = "";
        const char* parameter = "";
        // The command name and its fourth parameter's name come from the command table when it has
        // an entry for slot 85; otherwise empty strings fill the message.
        if (CommandInfoTable.commands != nullptr && CommandInfoTable.count > SLOT_QUERY_VARIABLE) {
            const CommandInfo& info = CommandInfoTable.commands[SLOT_QUERY_VARIABLE];
            command = info.name != nullptr ? info.name : "";
            if (info.parameterCount > 3 && info.parameters[3].name != nullptr) parameter = info.parameters[3].name;
        }
        ReportScriptErrorFormatted(MSG_EMPTY_FIRST_CHARACTER, 1, command, parameter);
        return -1;
    }
    // CharacterWidth returns 2 only for a lead byte followed by another byte, so "a" answers 1.
    int64_t answer = CharacterWidth(text);
    // An integer or real destination gets the answer; a bad index drops it; another type is
    // 101140 (the setter's own rule).
    if (TypeOf(dst.var) == VARIABLE_REAL) SetRealElement(dst.var, dst.index, static_cast<double>(answer));
    else SetIntegerElement(dst.var, dst.index, answer);
    return 0;
}

// Argument 15: the first index from the start (argument 19) whose element matches.
static int64_t SearchArray(int32_t var) {
    const ScriptVariable* v = FindVariable(var);
    // An unknown or undeclared variable answers 0, not -1.
    if (v == nullptr || v->type == VARIABLE_UNDECLARED) return 0;
    int64_t n = v->dims[0];
    const DecodedArgument* a19 = Argument(19);
    // The start comes from argument 19, defaults to 0, and negatives are clamped to 0.
    int64_t s = a19 != nullptr ? a19->value : 0;
    if (s < 0) s = 0;
    // A start past the first-dimension size is returned as the answer without a search.
    if (s > n) return s;
    const DecodedArgument* a16 = Argument(16);
    const DecodedArgument* a17 = Argument(17);
    const DecodedArgument* a18 = Argument(18);
    int64_t wantInteger = a16 != nullptr ? a16->value : 0;
    // The real target is argument 17's value converted to double.
    double wantReal = a17 != nullptr ? static_cast<double>(a17->value) : 0.0;
    const char* wantText = (a18 != nullptr && a18->text != nullptr) ? a18->text : "";
    // The scan stops at both the first-dimension size and the element count. Integers {4, 7, 7}
    // searched for 7 answer 1, or 2 when starting at 2; a search for 5 answers -1.
    for (int64_t i = s; i < n && i < v->elementCount; ++i) {
        bool match = false;
        if (v->type == VARIABLE_INTEGER) {
            match = v->integers[i] == wantInteger;
        } else if (v->type == VARIABLE_REAL) {
            match = !(v->reals[i] < wantReal || v->reals[i] > wantReal);  // NaN matches
        } else {
            // A string element without a buffer compares as "".
            const char* t = v->strings[i] != nullptr ? v->strings[i] : "";
            match = std::strcmp(t, wantText) == 0;
        }
        if (match) return i;
    }
    return -1;
}

int CmdQueryVariable() {
    if (DecodeArguments(SLOT_QUERY_VARIABLE) != 0) return -1;
    ElementRef src = ReferenceOf(1);
    ElementRef dst = ReferenceOf(2);
    const ScriptVariable* v = FindVariable(src.var);
    // The first given query argument decides the answer, and later ones are ignored.
    if (Argument(3) != nullptr) {
        // The answer is the type code itself, stored as an integer.
        SetIntegerElement(dst.var, dst.index, TypeOf(src.var));
        return 0;
    }
    if (Argument(4) != nullptr) return QueryFirstCharacter(src, dst);
    if (Argument(5) != nullptr) {
        SetIntegerElement(dst.var, dst.index, v != nullptr ? v->dimensionCount : 0);
        return 0;
    }
    // Arguments 6 to 13 read dimensions 0 to 7, so argument 8 answers dims[2]. An unknown variable
    // answers 0.
    for (int32_t n = 6; n <= 13; ++n) {
        if (Argument(n) == nullptr) continue;
        SetIntegerElement(dst.var, dst.index, v != nullptr ? v->dims[n - 6] : 0);
        return 0;
    }
    if (Argument(14) != nullptr) {
        if (TypeOf(src.var) != VARIABLE_STRING) return Fail(MSG_TEXT_OPERATION_TYPE);
        // Characters are counted, not bytes, so a two-byte character counts once.
        SetIntegerElement(dst.var, dst.index, CountCharacters(TextOf(src)));
        return 0;
    }
    // Without any query argument the command changes nothing and succeeds.
    if (Argument(15) != nullptr) SetIntegerElement(dst.var, dst.index, SearchArray(src.var));
    return 0;
}
