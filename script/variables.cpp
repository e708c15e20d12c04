// The variable store: the variable table, element accessors, creation and resizing of
// variables and the assignment operator table. The variable commands are in
// variable_commands.cpp.
#include "script/variables.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/span_kernels.h"
#include "script/evaluator.h"
#include "script/system_variables.h"

// One pointer per variable number; each record is a separate allocation, so replacing a variable's
// storage never moves the record itself.
ScriptVariable** VariableTable = nullptr;
int32_t VariableCount = 0;
// Every function below that changes a record's type, dimensions, count or storage, or the table
// itself, adds 1 here, so a saved value that still matches means no layout has changed since it
// was saved.
uint64_t VariableLayoutGeneration = 1;
AssignOperatorFn AssignOperatorTable[ASSIGN_OPERATOR_COUNT];

enum : int32_t {
    MSG_TOO_MANY_ELEMENTS = 101100,
    MSG_NO_ELEMENTS = 101110,
    MSG_WRONG_VARIABLE_TYPE = 101140,
};

// Variable numbers are u16 in the bytecode and the declaration file.
constexpr int64_t MAX_VARIABLE_TABLE = 65536;
// System texts 100 and 101 (message text and op stream) reach 8190 bytes.
constexpr size_t SYSTEM_TEXT_BUFFER = 8192;

// Returned by GetStringElement for an element without a buffer; its byte is set to NUL again
// before each return, so it always reads as the empty text.
static char SharedEmptyText[1] = {'\0'};

// Frees what a variable owns and leaves it undeclared with no elements.
static void ReleaseStorage(ScriptVariable* v) {
    // Raised first, because the type, the count and all storage change below.
    VariableLayoutGeneration += 1;
    if (v->strings != nullptr) {
        // Entries that were never given a buffer are null, and free ignores null, so no entry
        // needs a separate test.
        for (int64_t i = 0; i < v->elementCount; ++i) std::free(v->strings[i]);
    }
    std::free(v->integers);
    std::free(v->reals);
    std::free(v->strings);
    std::free(v->capacities);
    v->integers = nullptr;
    v->reals = nullptr;
    v->strings = nullptr;
    v->capacities = nullptr;
    v->type = VARIABLE_UNDECLARED;
    v->elementCount = 0;
}

void ReleaseVariableTable() {
    // Raised even when no table exists, since callers treat the call itself as a layout change.
    VariableLayoutGeneration += 1;
    if (VariableTable != nullptr) {
        for (int32_t i = 0; i < VariableCount; ++i) {
            if (VariableTable[i] == nullptr) continue;
            ReleaseStorage(VariableTable[i]);
            std::free(VariableTable[i]);
        }
        std::free(VariableTable);
    }
    VariableTable = nullptr;
    VariableCount = 0;
}

// Any earlier table is released first, so after a failure no table is left and VariableCount is 0.
// A count outside 1..65536 is reported with the out-of-memory message.
int CreateVariableTable(int64_t count) {
    VariableLayoutGeneration += 1;
    ReleaseVariableTable();
    if (count < 1 || count > MAX_VARIABLE_TABLE) {
        ReportScriptError(MSG_OUT_OF_MEMORY, 1);
        return -1;
    }
    auto table = static_cast<ScriptVariable**>(AllocZeroed(static_cast<size_t>(count) * sizeof(ScriptVariable*)));
    if (table == nullptr) {
        ReportScriptError(MSG_OUT_OF_MEMORY, 1);
        return -1;
    }
    VariableTable = table;
    for (int64_t i = 0; i < count; ++i) {
        table[i] = static_cast<ScriptVariable*>(AllocZeroed(sizeof(ScriptVariable)));
        if (table[i] == nullptr) {
            // Only records 0..i-1 exist at this point; setting the count to i makes
            // ReleaseVariableTable free exactly those and then the table.
            VariableCount = static_cast<int32_t>(i);
            ReleaseVariableTable();
            ReportScriptError(MSG_OUT_OF_MEMORY, 1);
            return -1;
        }
    }
    VariableCount = static_cast<int32_t>(count);
    return 0;
}

ScriptVariable* FindVariable(int32_t var) {
    // Also gives null before any table exists, so every accessor built on this is harmless before
    // CreateVariableTable.
    if (var < 0 || var >= VariableCount || VariableTable == nullptr) return nullptr;
    return VariableTable[var];
}

// The record when index is an element of it, else null.
static inline ScriptVariable* ElementOwner(int32_t var, int32_t index) {
    // The index is checked against this record's count, so even a system variable answers only for
    // indexes inside its declared elements.
    ScriptVariable* v = FindVariable(var);
    if (v == nullptr || index < 0 || index >= v->elementCount) return nullptr;
    return v;
}

// ---- Getters.

int64_t GetIntegerElement(int32_t var, int32_t index) {
    ScriptVariable* v = ElementOwner(var, index);
    if (v == nullptr) return 0;
    // This follows the index check, so GetSystemInteger is reached only with an index inside the
    // record.
    if (var < FIRST_USER_VARIABLE) return GetSystemInteger(var, index);
    if (v->type == VARIABLE_INTEGER) return v->integers[index];
    // Truncation toward zero: 2.9 reads as 2 and -2.9 as -2.
    if (v->type == VARIABLE_REAL) return TruncateRealToInteger(v->reals[index]);
    return 0;
}

double GetRealElement(int32_t var, int32_t index) {
    ScriptVariable* v = ElementOwner(var, index);
    if (v == nullptr) return 0.0;
    if (var < FIRST_USER_VARIABLE) return GetSystemReal(var, index);
    if (v->type == VARIABLE_REAL) return v->reals[index];
    if (v->type == VARIABLE_INTEGER) return static_cast<double>(v->integers[index]);
    return 0.0;
}

const char* GetStringElement(int32_t var, int32_t index) {
    ScriptVariable* v = ElementOwner(var, index);
    if (v == nullptr || v->type != VARIABLE_STRING) return nullptr;
    // The system text is built in a static buffer of 8192 bytes, whose last byte is forced to NUL,
    // and is then stored into the element. The caller therefore gets the element's own buffer, not
    // the static one.
    if (var < FIRST_USER_VARIABLE) {
        static char work[SYSTEM_TEXT_BUFFER];
        work[0] = '\0';
        GetSystemString(var, index, work, sizeof work);
        work[sizeof work - 1] = '\0';
        SetStringElement(var, index, work);
    }
    // Read only after the store above, because SetStringElement may have replaced the element's
    // buffer.
    char* text = v->strings[index];
    if (text != nullptr) return text;
    SharedEmptyText[0] = '\0';
    return SharedEmptyText;
}

// ---- Setters.

int SetIntegerElement(int32_t var, int32_t index, int64_t value) {
    ScriptVariable* v = ElementOwner(var, index);
    if (v == nullptr) return -1;
    if (v->type == VARIABLE_INTEGER) {
        v->integers[index] = value;
    } else if (v->type == VARIABLE_REAL) {
        v->reals[index] = static_cast<double>(value);
    } else {
        // A wrong type is reported but still returns 0, as the header states; only a bad index
        // gives -1.
        ReportScriptError(MSG_WRONG_VARIABLE_TYPE, 1);
    }
    return 0;
}

int SetRealElement(int32_t var, int32_t index, double value) {
    ScriptVariable* v = ElementOwner(var, index);
    if (v == nullptr) return -1;
    if (v->type == VARIABLE_REAL) {
        v->reals[index] = value;
    } else if (v->type == VARIABLE_INTEGER) {
        v->integers[index] = TruncateRealToInteger(value);
    } else {
        ReportScriptError(MSG_WRONG_VARIABLE_TYPE, 1);
    }
    return 0;
}

int SetStringElementBytes(int32_t var, int32_t index, const char* bytes, int64_t length) {
    ScriptVariable* v = ElementOwner(var, index);
    // A negative length is refused before the type check, so it gets no message.
    if (v == nullptr || length < 0) return -1;
    if (v->type != VARIABLE_STRING) {
        ReportScriptError(MSG_WRONG_VARIABLE_TYPE, 1);
        return -1;
    }
    int64_t needed = length + 1;
    char* old = v->strings[index];
    // An element's buffer is reused when its capacity covers length + 1. Example: a capacity of 10
    // takes 9 bytes in place, while 10 bytes need 11, so a new buffer of exactly 11 bytes is made.
    if (old == nullptr || v->capacities[index] < needed) {
        // The bytes may lie in the old buffer: copy before releasing it.
        char* fresh = static_cast<char*>(std::malloc(static_cast<size_t>(needed)));
        if (fresh == nullptr) {
            ReportScriptError(MSG_OUT_OF_MEMORY, 1);
            return -1;
        }
        if (length > 0) std::memcpy(fresh, bytes, static_cast<size_t>(length));
        fresh[length] = '\0';
        std::free(old);
        v->strings[index] = fresh;
        // Saturation keeps the recorded capacity at or below the real size. For a 70000-byte text
        // it records 65535, so a later text of 65535 bytes or more gets a new buffer and never
        // overruns the old one.
        v->capacities[index] = static_cast<uint16_t>(needed > 65535 ? 65535 : needed);
        return 0;
    }
    // memmove, because the source may overlap the element's own buffer, for example when a tail of
    // the same text is stored.
    if (length > 0) std::memmove(old, bytes, static_cast<size_t>(length));
    old[length] = '\0';
    return 0;
}

int SetStringElement(int32_t var, int32_t index, const char* text) {
    // Null stores the empty text, so callers may pass an absent result directly.
    if (text == nullptr) text = "";
    return SetStringElementBytes(var, index, text, static_cast<int64_t>(std::strlen(text)));
}

void ClearElement(int32_t var, int32_t index) {
    // An undeclared record also takes the integer path; it has 0 elements, so SetIntegerElement
    // drops the write without a message.
    const ScriptVariable* v = FindVariable(var);
    if (v != nullptr && v->type == VARIABLE_STRING) {
        SetStringElement(var, index, "");
    } else if (v != nullptr) {
        SetIntegerElement(var, index, 0);
    }
}

// ---- Creation and size.

// The element count of the dimensions, or -1 after reporting why it is not allowed.
static int64_t CheckedElementCount(const ScriptVariable* v) {
    int64_t count = 1;
    // Capped at 8 because dims has 8 entries. With no dimensions the loop does nothing and the
    // count stays 1.
    uint8_t n = v->dimensionCount > MAX_VARIABLE_DIMENSIONS ? MAX_VARIABLE_DIMENSIONS : v->dimensionCount;
    for (uint8_t k = 0; k < n; ++k) {
        // Every size must be positive on its own: two negative sizes would otherwise make a
        // positive count with dimensions the subscripts cannot address.
        if (v->dims[k] <= 0) {
            ReportScriptError(MSG_NO_ELEMENTS, 1);
            return -1;
        }
        // Before this step the count is at most 4000000 and a size is at most 2^31-1, so the
        // product stays far below 2^63 and is tested before it could overflow. Example: sizes 3
        // and 4 give 12.
        count *= v->dims[k];
        if (count > MAX_VARIABLE_ELEMENTS) {
            ReportScriptErrorFormatted(MSG_TOO_MANY_ELEMENTS, 1, static_cast<int32_t>(MAX_VARIABLE_ELEMENTS));
            return -1;
        }
    }
    return count;
}

int ComputeElementCount(int32_t var) {
    VariableLayoutGeneration += 1;
    ScriptVariable* v = FindVariable(var);
    if (v == nullptr) return -1;
    int64_t count = CheckedElementCount(v);
    if (count < 0) return -1;
    // Only elementCount changes here; the storage arrays are not resized to match.
    v->elementCount = count;
    return 0;
}

int SetVariableDimensions(int32_t var, int32_t count, const int64_t* sizes) {
    VariableLayoutGeneration += 1;
    ScriptVariable* v = FindVariable(var);
    if (v == nullptr) return -1;
    if (count < 0 || count > MAX_VARIABLE_DIMENSIONS) {
        ReportScriptError(MSG_NO_ELEMENTS, 1);
        return -1;
    }
    v->dimensionCount = static_cast<uint8_t>(count);
    // Entries past count are zeroed, and sizes is read only for k < count, so count 0 needs no
    // array.
    for (int32_t k = 0; k < MAX_VARIABLE_DIMENSIONS; ++k) {
        int64_t s = k < count ? sizes[k] : 0;
        // Saturate so that the 32-bit field keeps the verdict: too large stays too large.
        if (s > MAX_VARIABLE_ELEMENTS) s = MAX_VARIABLE_ELEMENTS + 1;
        if (s < 0) s = 0;
        v->dims[k] = static_cast<int32_t>(s);
    }
    return 0;
}

// Common start of the creators: the count, or -1 after which the variable is left empty.
static int64_t PrepareCreation(ScriptVariable* v) {
    int64_t count = CheckedElementCount(v);
    // A rejected shape leaves the variable undeclared and empty, so nothing stale remains under
    // the new dimensions.
    if (count < 0) ReleaseStorage(v);
    return count;
}

static int FailCreation(ScriptVariable* v) {
    ReleaseStorage(v);
    ReportScriptError(MSG_OUT_OF_MEMORY, 1);
    return -1;
}

int CreateIntegerVariable(int32_t var, int64_t initial) {
    VariableLayoutGeneration += 1;
    ScriptVariable* v = FindVariable(var);
    if (v == nullptr) return -1;
    int64_t count = PrepareCreation(v);
    if (count < 0) return -1;
    // The new array is obtained before the old storage is freed. Zero-filled memory already holds
    // 0, so the fill loop runs only for a nonzero initial value.
    auto values = static_cast<int64_t*>(AllocZeroed(static_cast<size_t>(count) * sizeof(int64_t)));
    if (values == nullptr) return FailCreation(v);
    if (initial != 0) {
        for (int64_t i = 0; i < count; ++i) values[i] = initial;
    }
    // ReleaseStorage clears the type and the count, so both are set again after it.
    ReleaseStorage(v);
    v->integers = values;
    v->elementCount = count;
    v->type = VARIABLE_INTEGER;
    return 0;
}

int CreateRealVariable(int32_t var, double initial) {
    VariableLayoutGeneration += 1;
    ScriptVariable* v = FindVariable(var);
    if (v == nullptr) return -1;
    int64_t count = PrepareCreation(v);
    if (count < 0) return -1;
    auto values = static_cast<double*>(AllocZeroed(static_cast<size_t>(count) * sizeof(double)));
    if (values == nullptr) return FailCreation(v);
    // Every element is filled, whatever the initial value.
    for (int64_t i = 0; i < count; ++i) values[i] = initial;
    ReleaseStorage(v);
    v->reals = values;
    v->elementCount = count;
    v->type = VARIABLE_REAL;
    return 0;
}

int CreateStringVariable(int32_t var, const char* text, int64_t length) {
    VariableLayoutGeneration += 1;
    ScriptVariable* v = FindVariable(var);
    if (v == nullptr) return -1;
    if (text == nullptr || length < 0) length = 0;
    int64_t count = PrepareCreation(v);
    if (count < 0) return -1;
    // Unlike the numeric creators, the old storage goes before allocating, so an allocation
    // failure also leaves the variable empty.
    ReleaseStorage(v);
    v->strings = static_cast<char**>(AllocZeroed(static_cast<size_t>(count) * sizeof(char*)));
    v->capacities = static_cast<uint16_t*>(AllocZeroed(static_cast<size_t>(count) * sizeof(uint16_t)));
    if (v->strings == nullptr || v->capacities == nullptr) return FailCreation(v);
    // The count and the type must be set before the loop, since SetStringElementBytes checks both
    // through ElementOwner.
    v->elementCount = count;
    v->type = VARIABLE_STRING;
    // Elements start without buffers (the empty text); only a non-empty initial text costs a
    // buffer per element.
    if (length == 0) return 0;
    for (int64_t i = 0; i < count; ++i) {
        // Each element gets its own buffer of length + 1 bytes, so changing one element leaves the
        // others untouched.
        if (SetStringElementBytes(var, static_cast<int32_t>(i), text, length) != 0) {
            // A failure partway frees the buffers already made; the setter has already reported
            // it.
            ReleaseStorage(v);
            return -1;
        }
    }
    return 0;
}

// Moves the first keep elements of v's storage into new arrays of count elements.
static int ResizeStorage(ScriptVariable* v, int64_t count) {
    VariableLayoutGeneration += 1;
    // Example: 5 elements to 3 keeps 3 and frees strings 3 and 4; 5 to 8 keeps 5 and adds 3 zeroed
    // or null entries. elementCount is left for the caller to set.
    int64_t keep = count < v->elementCount ? count : v->elementCount;
    size_t n = static_cast<size_t>(count);
    switch (v->type) {
    case VARIABLE_INTEGER:
    case VARIABLE_REAL: {
        void* old = v->type == VARIABLE_INTEGER ? static_cast<void*>(v->integers) : static_cast<void*>(v->reals);
        // Eight bytes per element serve both the int64_t and the double arrays.
        void* fresh = AllocZeroed(n * 8);
        if (fresh == nullptr) return -1;
        std::memcpy(fresh, old, static_cast<size_t>(keep) * 8);
        std::free(old);
        if (v->type == VARIABLE_INTEGER) v->integers = static_cast<int64_t*>(fresh);
        else v->reals = static_cast<double*>(fresh);
        return 0;
    }
    case VARIABLE_STRING: {
        auto strings = static_cast<char**>(AllocZeroed(n * sizeof(char*)));
        auto caps = static_cast<uint16_t*>(AllocZeroed(n * sizeof(uint16_t)));
        // On failure the old arrays are untouched, so the variable stays as it was.
        if (strings == nullptr || caps == nullptr) {
            std::free(strings);
            std::free(caps);
            return -1;
        }
        std::memcpy(strings, v->strings, static_cast<size_t>(keep) * sizeof(char*));
        std::memcpy(caps, v->capacities, static_cast<size_t>(keep) * sizeof(uint16_t));
        // Kept buffers move by copying their pointers into the new array; only the dropped ones
        // are freed.
        for (int64_t i = keep; i < v->elementCount; ++i) std::free(v->strings[i]);
        std::free(v->strings);
        std::free(v->capacities);
        v->strings = strings;
        v->capacities = caps;
        return 0;
    }
    default:
        return 0;
    }
}

int ResizeVariable(int32_t var, int64_t newCount) {
    VariableLayoutGeneration += 1;
    ScriptVariable* v = FindVariable(var);
    // A missing or undeclared variable counts as done (0), with nothing allocated.
    if (v == nullptr || v->type == VARIABLE_UNDECLARED) return 0;
    // Only one-dimensional variables resize: the element count is recomputed from the
    // dimensions, which would disagree with the storage of any other shape.
    if (v->dimensionCount != 1) return -1;
    // The new count is tested before anything is allocated, with the messages of the count.
    if (newCount <= 0) {
        ReportScriptError(MSG_NO_ELEMENTS, 1);
        return -1;
    }
    if (newCount > MAX_VARIABLE_ELEMENTS) {
        ReportScriptErrorFormatted(MSG_TOO_MANY_ELEMENTS, 1, static_cast<int32_t>(MAX_VARIABLE_ELEMENTS));
        return -1;
    }
    if (ResizeStorage(v, newCount) != 0) {
        ReportScriptError(MSG_OUT_OF_MEMORY, 1);
        return -1;
    }
    v->elementCount = newCount;
    // dims[0] is updated so that ComputeElementCount, which works from the dimensions, agrees with
    // the storage; with one dimension it yields newCount again.
    v->dims[0] = static_cast<int32_t>(newCount);
    return ComputeElementCount(var);
}

// ---- Assignment operators.

static inline int64_t* IntegerTarget(int32_t var, int32_t index) {
    ScriptVariable* v = ElementOwner(var, index);
    // Null for a bad index or a real variable, so integer operators drop such writes silently.
    return (v != nullptr && v->type == VARIABLE_INTEGER) ? &v->integers[index] : nullptr;
}

static inline double* RealTarget(int32_t var, int32_t index) {
    ScriptVariable* v = ElementOwner(var, index);
    return (v != nullptr && v->type == VARIABLE_REAL) ? &v->reals[index] : nullptr;
}

// One instance per integer slot 0..8. OP is a template argument, so each slot gets its own
// function with the operation fixed.
template <uint8_t OP>
static void IntegerAssign(int32_t var, int32_t index, AssignValue value) {
    int64_t* e = IntegerTarget(var, index);
    if (e != nullptr) ApplyIntegerAssignment(OP, e, value.integer);
}

// a and b are read before expr runs; the (void)a keeps AssignReal, which ignores a, free of an
// unused-variable warning.
#define REAL_ASSIGN(name, expr)                                       \
    static void name(int32_t var, int32_t index, AssignValue value) { \
        double* e = RealTarget(var, index);                           \
        if (e == nullptr) return;                                     \
        double a = *e, b = value.real;                                \
        (void)a;                                                      \
        expr;                                                         \
    }

// The bitwise and remainder forms work on both operands truncated toward zero.
static inline int64_t T(double d) { return TruncateRealToInteger(d); }

REAL_ASSIGN(AssignReal, *e = b)
REAL_ASSIGN(AddReal, *e = a + b)
REAL_ASSIGN(SubtractReal, *e = a - b)
REAL_ASSIGN(MultiplyReal, *e = a * b)
REAL_ASSIGN(DivideReal, if (b == 0.0 || std::isnan(b)) return; *e = a / b)
REAL_ASSIGN(RemainderReal, int64_t d = T(b); if (d == 0) return;
            *e = static_cast<double>(d == -1 ? 0 : T(a) % d))
REAL_ASSIGN(AndReal, *e = static_cast<double>(T(a) & T(b)))
REAL_ASSIGN(OrReal, *e = static_cast<double>(T(a) | T(b)))
REAL_ASSIGN(XorReal, *e = static_cast<double>(T(a) ^ T(b)))

void InstallAssignOperators() {
    // The order gives integer slots 0..8 and then real slots 9..17, in the operator order the
    // header lists. The global table holds null pointers until this copy runs.
    static const AssignOperatorFn table[ASSIGN_OPERATOR_COUNT] = {
        IntegerAssign<0>, IntegerAssign<1>, IntegerAssign<2>, IntegerAssign<3>, IntegerAssign<4>,
        IntegerAssign<5>, IntegerAssign<6>, IntegerAssign<7>, IntegerAssign<8>,
        AssignReal, AddReal, SubtractReal, MultiplyReal, DivideReal,
        RemainderReal, AndReal, OrReal, XorReal,
    };
    std::memcpy(AssignOperatorTable, table, sizeof table);
}
