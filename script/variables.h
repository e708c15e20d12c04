// The typed script variable store: the variable records and their table, the element getters
// and setters every command handler uses, creation and resizing of variables, the assignment
// operator table, and the variable commands (declarations, text and array operations, queries).
//
// Variables are numbered; numbers below 1000 are system variables whose values come from engine
// state (script/system_variables.h). Elements are addressed by one flat row-major index.
// Numbers are stored in one flat array per variable; string elements each own a NUL-terminated
// Shift-JIS buffer, except that an element holding the empty text may have no buffer at all
// (null pointer, capacity 0), so a large string array costs no allocation per empty element.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int64_t MAX_VARIABLE_ELEMENTS = 4000000;  // largest element count of one variable
constexpr int32_t MAX_VARIABLE_DIMENSIONS = 8;
constexpr int32_t FIRST_USER_VARIABLE = 1000;       // numbers below are system variables

// Variable types (ScriptVariable::type).
enum : uint8_t {
    VARIABLE_UNDECLARED = 0,
    VARIABLE_INTEGER = 1,
    VARIABLE_REAL = 2,
    VARIABLE_STRING = 3,
};

// One script variable. Every record exists from load on, zero-filled (undeclared).
struct ScriptVariable {
    uint8_t type;            // VARIABLE_*: 0 not declared, 1 integer, 2 real, 3 string
    uint8_t dimensionCount;  // 0..8
    int32_t dims[8];         // size of each dimension, first first; unused entries 0
    int64_t elementCount;    // product of the used dims (1 with none), 1..4000000 when declared
    int64_t* integers;       // elementCount values (integer variables), else null
    double* reals;           // elementCount values (real variables), else null
    char** strings;          // elementCount owned text buffers (string variables); an entry may
                             // be null, which reads as the empty text
    uint16_t* capacities;    // allocated bytes of each string buffer, at most the real size
                             // (saturated at 65535); 0 for a null entry
};

// One entry per variable number 0..VariableCount - 1 (the loader makes it from the highest
// number the variable-count file names, plus one). Null until CreateVariableTable.
extern ScriptVariable** VariableTable;
extern int32_t VariableCount;

// Raised whenever a record's type, dimensions, element count or storage changes and whenever
// the table is made or released: a cache of resolved element addresses (the decoded expression
// shapes) is valid only while it is unchanged.
extern uint64_t VariableLayoutGeneration;

// Makes the table with count zero-filled records, replacing (and releasing) any earlier one.
// 0 ok; -1 when memory runs out (message 100010, fatal) or count is not 1..65536.
int CreateVariableTable(int64_t count);
// Releases the table and every record's storage (shutdown and tests).
void ReleaseVariableTable();
// The record of a variable number, or null when the number is outside the table.
ScriptVariable* FindVariable(int32_t var);

// ---- Element accessors. A bad index (outside 0..elementCount - 1, or a variable number outside
// the table) reads 0, 0.0 or null and drops a write without a message. They never grow a
// variable and allocate only to grow a string buffer.

// var < 1000: GetSystemInteger. Integer variables: the element; real variables: the element
// truncated toward zero; other types 0.
int64_t GetIntegerElement(int32_t var, int32_t index);
// var < 1000: GetSystemReal. Real variables: the element; integer variables: converted; else 0.0.
double GetRealElement(int32_t var, int32_t index);
// String variables only (else null). For var < 1000 the system text is first stored into the
// element. The pointer stays valid until the element is written again; an element without a
// buffer gives a pointer to a shared empty text.
const char* GetStringElement(int32_t var, int32_t index);

// 0 stored; -1 bad index. Integer variable stores, real variable stores converted; any other
// type reports 101140 (fatal) and returns 0.
int SetIntegerElement(int32_t var, int32_t index, int64_t value);
// 0 stored; -1 bad index. Real stores; integer stores truncated toward zero; else 101140, 0.
int SetRealElement(int32_t var, int32_t index, double value);
// 0 stored; -1 bad index, or not a string variable (101140, fatal), or out of memory (100010).
// A buffer that is too small is replaced by one of exactly length + 1 bytes.
int SetStringElement(int32_t var, int32_t index, const char* text);
int SetStringElementBytes(int32_t var, int32_t index, const char* bytes, int64_t length);
// The empty answer of a query: "" into a string variable, 0 into a number variable; nothing when
// the variable does not exist.
void ClearElement(int32_t var, int32_t index);

// ---- Creation and size. The caller sets dimensionCount and dims first.

// elementCount = product of the used dims. 0 ok; above 4000000: 101100 (value 4000000), -1;
// a dimension of zero or below: 101110, -1. Both fatal; elementCount is left unchanged.
int ComputeElementCount(int32_t var);
// Sets the type, computes the count, replaces the storage and fills every element with the
// initial value. 0 ok, -1 on failure (after which the variable is undeclared and empty).
int CreateIntegerVariable(int32_t var, int64_t initial);
int CreateRealVariable(int32_t var, double initial);
int CreateStringVariable(int32_t var, const char* text, int64_t length);
// Sets dimensionCount and dims from declared sizes (values outside 0..4000001 are saturated so
// that ComputeElementCount reports them). count above 8: 101110 (fatal), -1. 0 ok.
int SetVariableDimensions(int32_t var, int32_t count, const int64_t* sizes);
// Resizes a one-dimensional variable to newCount elements, keeping the first ones; new numbers
// are 0, new strings empty. Type 0: nothing, 0. Count outside 1..4000000: as ComputeElementCount.
// A variable of any other shape is left alone (-1, no report: callers check the shape first).
int ResizeVariable(int32_t var, int64_t newCount);

// ---- Assignment operators: slots 0..8 for integer variables (value.integer), 9..17 for real
// variables (value.real), in the order =, +=, -=, *=, /=, %=, &=, |=, ^=. Each does nothing for a
// bad index or a variable of the other type.
union AssignValue {
    int64_t integer;
    double real;
};
using AssignOperatorFn = void (*)(int32_t var, int32_t index, AssignValue value);
// The integer operators 0..8 on an element: wrap-around arithmetic; a divisor of 0 leaves the
// element; the most negative value divided by -1 wraps to itself, its remainder is 0.
inline void ApplyIntegerAssignment(uint8_t op, int64_t* e, int64_t b) {
    const int64_t a = *e;
    const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
    switch (op) {
    case 0: *e = b; break;
    case 1: *e = static_cast<int64_t>(ua + ub); break;
    case 2: *e = static_cast<int64_t>(ua - ub); break;
    case 3: *e = static_cast<int64_t>(ua * ub); break;
    case 4:
        if (b == 0) return;
        *e = (b == -1) ? static_cast<int64_t>(0 - ua) : a / b;
        break;
    case 5:
        if (b == 0) return;
        *e = (b == -1) ? 0 : a % b;
        break;
    case 6: *e = a & b; break;
    case 7: *e = a | b; break;
    default: *e = a ^ b; break;
    }
}
constexpr int ASSIGN_OPERATOR_COUNT = 18;
extern AssignOperatorFn AssignOperatorTable[ASSIGN_OPERATOR_COUNT];
void InstallAssignOperators();

// ---- Variable commands (handler protocol of the command table: no arguments, 0 go on,
// non-zero stop the thread for this frame).
int CmdDeclareInteger();    // slot 36
int CmdDeclareReal();       // slot 20
int CmdDeclareString();     // slot 75
int CmdVariableOperation(); // slot 84
int CmdQueryVariable();     // slot 85

// The declaration itself, for callers that hold the two expressions: nameExpr is evaluated in
// declaration mode (its subscripts become the dimension sizes), valueExpr with its own type
// code (1..4) into the variable's type. type is VARIABLE_INTEGER, VARIABLE_REAL or
// VARIABLE_STRING. 0 ok, -1 on failure.
int DeclareVariable(uint8_t type, const uint8_t* nameExpr, uint32_t nameLength,
                    const uint8_t* valueExpr, uint32_t valueLength, int32_t valueTypeCode);

// Shift-JIS helpers of the text operations, exposed for the tests.
// Upper-cases a..z in place, stepping over two-byte characters (LowerCaseAscii, the other
// direction, is the data-file layer's, core/pack_files.h).
void UpperCaseAscii(char* text);
// Number of characters of a text (a two-byte character counts once).
int64_t CountCharacters(const char* text);
