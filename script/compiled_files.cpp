// Loaders of the script compiler's side files and compiled scripts, label look-up and the
// loading steps of the script system's start.
//
// Divisions, in order: the checked byte reader; the command list; the variable count; the
// script list; the variable declarations; the labels; the compiled scripts; the start.
#include "script/compiled_files.h"
#include "script/save_data.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/data_files.h"
#include "core/errors.h"
#include "core/pack_files.h"
#include "script/decode_args.h"
#include "script/evaluator.h"
#include "script/expression_shapes.h"
#include "script/scheduler.h"
#include "script/variables.h"

// Filled by ParseCommandList: commands holds count + 1 records whose parameters lie in one
// parameterStore block, and fileData keeps the file's bytes, because every name and parameter name
// points into them.
CommandInfoTableRecord CommandInfoTable;
// Points into CommandInfoTable.fileData, so these texts live only as long as the loaded command
// list; ReleaseCommandList nulls them all.
const char* FileErrorTexts[FILE_ERROR_TEXT_COUNT];
// Copied from the NAMED_KEY_COUNT bytes that follow the error texts in the command list file.
uint8_t NamedKeyTable[NAMED_KEY_COUNT];
uint32_t CompilerVariableValue;
int32_t ScriptCount;
// ScriptCount + 1 entries indexed by script number; an entry stays null until LoadCompiledScript
// creates the record.
CompiledScript** ScriptTable;
// Indexed by script number; a number no list record names stays null, and ScriptNameOf then gives
// "".
char** ScriptNameList;
// The whole krv.kbn kept after its check, because InitDeclaredVariables walks it again at the
// start and at each script's load.
uint8_t* VariableDeclarationData;
uint32_t VariableDeclarationSize;
LabelTableRecord LabelTable;

namespace {

enum : int32_t {
    MSG_BAD_VERSION = 105000,
    MSG_BAD_SCRIPT_NUMBER = 901030,
    MSG_BAD_VARIABLE_NUMBER = 900070,
    MSG_LABEL_NOT_FOUND = 108180,
};

// Buffer of a string declaration's evaluated initial text.
constexpr int32_t DECLARATION_TEXT_BYTES = 4096;

constexpr char COMMAND_LIST_FILE[] = "krbin\\krc.kbn";
constexpr char VARIABLE_COUNT_FILE[] = "krbin\\krt.kbn";
constexpr char SCRIPT_LIST_FILE[] = "krbin\\krt_list.kbn";
constexpr char DECLARATION_FILE[] = "krbin\\krv.kbn";
constexpr char LABEL_FILE[] = "krbin\\krl.kbn";
constexpr char START_LABEL[] = "SYSTEM_START";
constexpr uint32_t MAX_VARIABLE_TABLE = 65536;  // variable numbers in bytecode are u16

// ---- Checked byte reader: every read tests the bytes left; a failed read sets ok to false
// and yields zero, so a walk can read on and test ok once at the end of a record.
struct ByteReader {
    // Total bytes of data; pos never exceeds it while ok holds.
    const uint8_t* data;
    uint64_t size;
    uint64_t pos;
    // Sticky: once false, every later read fails and yields zero or null.
    bool ok;
};

// A start past the end makes the reader fail at once, so every read from it yields zero.
ByteReader MakeReader(const uint8_t* data, uint64_t size, uint64_t pos) {
    return {data, size, pos, pos <= size};
}

// Comparing count with size - pos avoids overflowing pos + count. Example: size 10, pos 8, count 4
// fails because 4 > 2, and pos stays 8.
bool Take(ByteReader* r, uint64_t count) {
    if (!r->ok || count > r->size - r->pos) {
        r->ok = false;
        return false;
    }
    r->pos += count;
    return true;
}

uint8_t ReadU8(ByteReader* r) { return Take(r, 1) ? r->data[r->pos - 1] : 0; }

// Little-endian: the bytes 0x34 0x12 give 0x1234.
uint16_t ReadU16(ByteReader* r) {
    if (!Take(r, 2)) return 0;
    const uint8_t* p = r->data + r->pos - 2;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ReadU32(ByteReader* r) {
    if (!Take(r, 4)) return 0;
    const uint8_t* p = r->data + r->pos - 4;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t ReadU64(ByteReader* r) {
    // The low half is read in its own statement so that it surely comes before the high half;
    // inside one expression the order of the two reads would be unspecified.
    uint64_t low = ReadU32(r);
    return low | (static_cast<uint64_t>(ReadU32(r)) << 32);
}

// A NUL-terminated text inside the data; null (and ok false) when no NUL is left.
const char* ReadText(ByteReader* r) {
    if (!r->ok) return nullptr;
    const void* nul = std::memchr(r->data + r->pos, 0, r->size - r->pos);
    if (nul == nullptr) {
        r->ok = false;
        return nullptr;
    }
    const char* text = reinterpret_cast<const char*>(r->data + r->pos);
    r->pos = static_cast<const uint8_t*>(nul) - r->data + 1;
    return text;
}

// A one-off read at a fixed offset; it yields 0 when fewer than 4 bytes are left there, which lets
// callers peek at a count before they check the file's size.
uint32_t PeekU32(const uint8_t* data, uint64_t size, uint64_t pos) {
    ByteReader r = MakeReader(data, size, pos);
    return ReadU32(&r);
}

// Reports MSG_FILE_UNREADABLE with the file's name, then returns -1 so callers can return its
// result directly.
int RefuseFile(const char* name) {
    ReportEngineErrorFormatted(MSG_FILE_UNREADABLE, 1, name);
    return -1;
}

// Reads a whole side file. 0 with file filled, -1 when it cannot be read.
int ReadSideFile(DataFile* file, const char* name, uint8_t reportMissing) {
    // Cleared first so that a failed open leaves no stale data pointer or size behind.
    std::memset(file, 0, sizeof *file);
    if (OpenDataFile(file, name, reportMissing, 1) != DATA_FILE_LOADED) {
        return -1;
    }
    return 0;
}

// Frees what a loaded script owns (not the record itself).
void FreeScriptParts(CompiledScript* script) {
    // handlers[0] is one block that holds both handler arrays (handlers[1] points into it), so it
    // is the only one freed; instructions and expressionData point into fileData and need no free
    // of their own.
    std::free(script->handlers[0]);
    std::free(script->argumentCounts);
    std::free(script->firstArguments);
    std::free(script->fileData);
    std::free(script->ownedArguments);
    std::free(script->ownedLines);
    ReleaseShapeCache(script);
}

// ---- Command list.

void ReleaseCommandList() {
    std::free(CommandInfoTable.commands);
    std::free(CommandInfoTable.parameterStore);
    std::free(CommandInfoTable.fileData);
    std::memset(&CommandInfoTable, 0, sizeof CommandInfoTable);
    std::memset(FileErrorTexts, 0, sizeof FileErrorTexts);
}

// Walks the command records; with commands set, fills them (parameters from store).
// Returns false when a record runs past the end of the file.
bool WalkCommands(ByteReader* r, uint32_t count, CommandInfo* commands,
                  CommandParameterInfo* store, uint64_t* parameterTotal) {
    // Runs twice: first with commands null just to count the parameters, so that the store can be
    // allocated as one block, then again to fill it.
    uint64_t total = 0;
    for (uint32_t i = 0; i < count && r->ok; i++) {
        const char* name = ReadText(r);
        uint8_t n = ReadU8(r);
        if (commands != nullptr) {
            // Command i's parameters start at store + total, right after those of the commands
            // before it.
            commands[i] = {name, n, store + total};
        }
        for (uint8_t j = 0; j < n && r->ok; j++) {
            const char* parameterName = ReadText(r);
            uint8_t kind = ReadU8(r);
            uint8_t check = ReadU8(r);
            if (commands != nullptr) {
                store[total + j] = {parameterName, kind, check};
            }
        }
        total += n;
    }
    *parameterTotal = total;
    return r->ok;
}

}  // namespace

// Takes ownership of data: it is freed on every failure and kept as CommandInfoTable.fileData on
// success, since the tables point into it.
int ParseCommandList(uint8_t* data, uint32_t size, const char* name) {
    ReleaseCommandList();
    // Peeked before the size check; in a file shorter than 12 bytes it reads as 0, and the check
    // below refuses the file anyway.
    uint32_t count = PeekU32(data, size, 8);
    // Each command takes at least its name's NUL and its parameter count.
    if (size < 16 || count > (size - 16) / 2) {
        std::free(data);
        return RefuseFile(name);
    }
    ByteReader r = MakeReader(data, size, 16);
    uint64_t parameterTotal = 0;
    if (!WalkCommands(&r, count, nullptr, nullptr, &parameterTotal)) {
        std::free(data);
        return RefuseFile(name);
    }
    // The texts go to a local array first, so FileErrorTexts only changes once the whole file has
    // been accepted; a missing text leaves the reader failed, and the Take below then refuses the
    // file.
    const char* texts[FILE_ERROR_TEXT_COUNT];
    for (const char*& text : texts) {
        text = ReadText(&r);
    }
    if (!Take(&r, NAMED_KEY_COUNT)) {
        std::free(data);
        return RefuseFile(name);
    }
    std::memcpy(NamedKeyTable, data + r.pos - NAMED_KEY_COUNT, NAMED_KEY_COUNT);
    // One extra element each, so that a list with no commands or no parameters still gets a
    // non-null block and is not taken for running out of memory.
    CommandInfoTable.commands = static_cast<CommandInfo*>(std::calloc(count + 1, sizeof(CommandInfo)));
    CommandInfoTable.parameterStore = static_cast<CommandParameterInfo*>(
        std::calloc(parameterTotal + 1, sizeof(CommandParameterInfo)));
    if (CommandInfoTable.commands == nullptr || CommandInfoTable.parameterStore == nullptr) {
        std::free(data);
        ReleaseCommandList();
        ReportEngineError(MSG_OUT_OF_MEMORY, 1);
        return -1;
    }
    // The second walk is not checked: the first walk over the same bytes already proved that every
    // record fits.
    ByteReader fill = MakeReader(data, size, 16);
    WalkCommands(&fill, count, CommandInfoTable.commands, CommandInfoTable.parameterStore,
                 &parameterTotal);
    CommandInfoTable.count = count;
    CommandInfoTable.fileData = data;
    std::memcpy(FileErrorTexts, texts, sizeof texts);
    // The handler table is rebuilt after each load of the command list.
    FillCommandTable();
    return 0;
}

// The file's bytes pass to ParseCommandList, which keeps or frees them, so they are not freed
// here.
int LoadCommandList() {
    DataFile file;
    if (ReadSideFile(&file, COMMAND_LIST_FILE, 1) != 0) {
        return -1;
    }
    return ParseCommandList(file.data, file.size, COMMAND_LIST_FILE);
}

// ---- Variable count.

uint8_t ParseVariableCount(const uint8_t* data, uint32_t size, const char* name) {
    // Unlike the other loaders, this one returns 1 on failure and 0 on success.
    if (size < 16) {
        RefuseFile(name);
        return 1;
    }
    if (PeekU32(data, size, 4) != VARIABLE_FILE_VERSION) {
        ReportEngineError(MSG_BAD_VERSION, 1);
        return 1;
    }
    // The highest variable number; the table gets highest + 1 entries. Example: 65535 passes and
    // gives 65536 entries, while 65536 is refused.
    uint32_t highest = PeekU32(data, size, 8);
    if (highest >= MAX_VARIABLE_TABLE) {
        RefuseFile(name);
        return 1;
    }
    CompilerVariableValue = PeekU32(data, size, 12);
    return CreateVariableTable(static_cast<int64_t>(highest) + 1) == 0 ? 0 : 1;
}

// Frees the file at once, since nothing keeps pointers into it.
uint8_t LoadVariableCount() {
    DataFile file;
    if (ReadSideFile(&file, VARIABLE_COUNT_FILE, 1) != 0) {
        return 1;
    }
    uint8_t result = ParseVariableCount(file.data, file.size, VARIABLE_COUNT_FILE);
    std::free(file.data);
    return result;
}

// ---- Script list.

namespace {

// ScriptCount is reset only after the loop, because the loop uses it as the bound for both arrays.
void ReleaseScriptTables() {
    for (int32_t n = 0; n < ScriptCount; n++) {
        if (ScriptNameList != nullptr) std::free(ScriptNameList[n]);
        if (ScriptTable != nullptr && ScriptTable[n] != nullptr) {
            FreeScriptParts(ScriptTable[n]);
            std::free(ScriptTable[n]);
        }
    }
    std::free(ScriptNameList);
    std::free(ScriptTable);
    ScriptNameList = nullptr;
    ScriptTable = nullptr;
    ScriptCount = 0;
}

}  // namespace

// All entries start null; a null entry means that script has not been loaded.
int AllocScriptTable() {
    ScriptTable = static_cast<CompiledScript**>(
        std::calloc(static_cast<size_t>(ScriptCount) + 1, sizeof(CompiledScript*)));
    if (ScriptTable == nullptr) {
        ReportEngineError(MSG_OUT_OF_MEMORY, 1);
        return -1;
    }
    return 0;
}

// Does not own data: the names are copied, so the caller frees the file.
int ParseScriptList(const uint8_t* data, uint32_t size, const char* name) {
    ReleaseScriptTables();
    uint32_t count = PeekU32(data, size, 8);
    // A record takes at least 24 bytes.
    if (size < 12 || count > (size - 12) / 24) {
        return RefuseFile(name);
    }
    ScriptCount = static_cast<int32_t>(count);
    if (AllocScriptTable() != 0) {
        return -1;
    }
    ScriptNameList = static_cast<char**>(std::calloc(count + 1, sizeof(char*)));
    if (ScriptNameList == nullptr) {
        ReportEngineError(MSG_OUT_OF_MEMORY, 1);
        return -1;
    }
    ByteReader r = MakeReader(data, size, 12);
    for (uint32_t i = 0; i < count; i++) {
        uint32_t number = ReadU32(&r);
        uint32_t length = ReadU32(&r);
        uint64_t at = r.pos;
        // Skips the name and the 16 bytes after it, which are not read; a record running past the
        // end refuses the file before its number is checked.
        if (!Take(&r, static_cast<uint64_t>(length) + 16)) {
            return RefuseFile(name);
        }
        if (number >= count) {
            ReportEngineError(MSG_BAD_SCRIPT_NUMBER, 1);
            return -1;
        }
        char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
        if (copy == nullptr) {
            ReportEngineError(MSG_OUT_OF_MEMORY, 1);
            return -1;
        }
        std::memcpy(copy, data + at, length);
        copy[length] = '\0';
        std::free(ScriptNameList[number]);  // a repeated number: the later record wins
        ScriptNameList[number] = copy;
    }
    return 0;
}

int LoadScriptList() {
    DataFile file;
    if (ReadSideFile(&file, SCRIPT_LIST_FILE, 1) != 0) {
        return -1;
    }
    int result = ParseScriptList(file.data, file.size, SCRIPT_LIST_FILE);
    std::free(file.data);
    return result;
}

// ---- Variable declarations.

namespace {

// One krv.kbn record as read.
struct DeclarationRecord {
    uint8_t scope;          // 1 global, 2 own variable of scriptNumber
    uint16_t scriptNumber;
    uint16_t variable;
    uint8_t type;           // 1 integer, 2 real, 3 string; others have no initial value
    uint8_t dimensionCount; // 0..8
    // Each extent is read as 4 unsigned bytes and widened into the 64-bit field.
    int64_t dims[MAX_VARIABLE_DIMENSIONS];
    uint64_t initialBits;   // types 1 and 2: the 8 bytes of the value
    // Points into VariableDeclarationData without a copy, so it is valid while that data stays
    // loaded.
    const uint8_t* text;    // type 3: the string expression
    uint16_t textLength;
};

// Record layout: scope u8, script u16, variable u16, type u8, dimension count u8, one u32 per
// dimension, then 8 value bytes (integer, real) or a u16 length and the text (string). Example: an
// integer with 2 dimensions takes 1+2+2+1+1+8+8 = 23 bytes.
bool ReadDeclaration(ByteReader* r, DeclarationRecord* d) {
    d->scope = ReadU8(r);
    d->scriptNumber = ReadU16(r);
    d->variable = ReadU16(r);
    d->type = ReadU8(r);
    d->dimensionCount = ReadU8(r);
    if (d->dimensionCount > MAX_VARIABLE_DIMENSIONS) {
        return false;
    }
    for (uint8_t i = 0; i < d->dimensionCount; i++) {
        d->dims[i] = ReadU32(r);
    }
    d->text = nullptr;
    d->textLength = 0;
    if (d->type == VARIABLE_INTEGER || d->type == VARIABLE_REAL) {
        d->initialBits = ReadU64(r);
    } else if (d->type == VARIABLE_STRING) {
        d->textLength = ReadU16(r);
        d->text = r->data + r->pos;
        // A text running past the end fails here, and the ok test below then rejects the record.
        Take(r, d->textLength);
    }
    return r->ok;
}

// Creates the variable of a selected record. 0 ok, -1 failed (reported).
int CreateDeclaredVariable(const DeclarationRecord& d, char* text) {
    if (d.type < VARIABLE_INTEGER || d.type > VARIABLE_STRING) {
        return 0;  // no initial value: nothing is created
    }
    // The dimensions are set before the variable gets its value.
    if (SetVariableDimensions(d.variable, d.dimensionCount, d.dims) != 0) {
        return -1;
    }
    if (d.type == VARIABLE_INTEGER) {
        int64_t value;
        // The 8 stored bytes are reinterpreted as they are, not converted from another number
        // type.
        std::memcpy(&value, &d.initialBits, sizeof value);
        return CreateIntegerVariable(d.variable, value);
    }
    if (d.type == VARIABLE_REAL) {
        double value;
        std::memcpy(&value, &d.initialBits, sizeof value);
        return CreateRealVariable(d.variable, value);
    }
    // A numeric result leaves the buffer unwritten: start from the empty text, not from the
    // text of the record before.
    text[0] = '\0';
    int32_t length = EvaluateToString(text, DECLARATION_TEXT_BYTES, d.text, d.textLength);
    return CreateStringVariable(d.variable, text, length);
}

}  // namespace

// Walks every record once at load, so a damaged file is refused before any variable is created;
// the record count is a u16 at offset 8, hence the 10-byte minimum.
int CheckVariableDeclarations(const uint8_t* data, uint32_t size, const char* name) {
    if (size < 10) {
        return RefuseFile(name);
    }
    ByteReader r = MakeReader(data, size, 8);
    uint16_t count = ReadU16(&r);
    DeclarationRecord d;
    for (uint16_t i = 0; i < count; i++) {
        if (!ReadDeclaration(&r, &d)) {
            return RefuseFile(name);
        }
    }
    return 0;
}

// The previous declaration data is replaced only once the new file has passed the check.
int LoadVariableDeclarations() {
    DataFile file;
    if (ReadSideFile(&file, DECLARATION_FILE, 1) != 0) {
        return -1;
    }
    if (CheckVariableDeclarations(file.data, file.size, DECLARATION_FILE) != 0) {
        std::free(file.data);
        return -1;
    }
    std::free(VariableDeclarationData);
    VariableDeclarationData = file.data;
    VariableDeclarationSize = file.size;
    return 0;
}

// key -1 creates the global variables (scope 1); a script number creates that script's own
// variables (scope 2). It stops at the first failure, and with no declaration data loaded the
// count is 0 and it returns 0.
int InitDeclaredVariables(int32_t key) {
    char* text = static_cast<char*>(std::malloc(DECLARATION_TEXT_BYTES));
    if (text == nullptr) {
        ReportEngineError(MSG_OUT_OF_MEMORY, 1);
        return -1;
    }
    int result = 0;
    ByteReader r = MakeReader(VariableDeclarationData, VariableDeclarationSize, 8);
    uint16_t count = VariableDeclarationData != nullptr ? ReadU16(&r) : 0;
    DeclarationRecord d;
    for (uint16_t i = 0; i < count && result == 0; i++) {
        if (!ReadDeclaration(&r, &d)) {
            result = RefuseFile(DECLARATION_FILE);
            break;
        }
        // Checked for every record, also those the key does not select.
        if (d.variable >= VariableCount) {
            ReportEngineError(MSG_BAD_VARIABLE_NUMBER, 1);
            result = -1;
            break;
        }
        // key is compared after the u16 script number is widened to int, so -1 never matches a
        // script. Example: key 5 selects only scope-2 records of script 5.
        bool selected = (key == -1 && d.scope == 1) || (key == d.scriptNumber && d.scope == 2);
        if (selected && CreateDeclaredVariable(d, text) != 0) {
            result = -1;
        }
    }
    std::free(text);
    return result;
}

// ---- Labels.

namespace {

void ReleaseLabels() {
    std::free(LabelTable.labels);
    std::free(LabelTable.nameStore);
    std::memset(&LabelTable, 0, sizeof LabelTable);
}

}  // namespace

// Layout: a 12-byte head, LABEL_BUCKET_COUNT u32 bucket starts, then per label a u8 name length,
// the name, crc u32, instruction u32, script u16, if depth u8 and loop depth u8, which is 13 bytes
// plus the name. The names are copied, so the caller may free the file.
int ParseLabelTable(const uint8_t* data, uint32_t size, const char* name) {
    ReleaseLabels();
    constexpr uint32_t RECORDS_AT = 12 + 4 * LABEL_BUCKET_COUNT;
    uint32_t count = PeekU32(data, size, 8);
    // A record takes at least 13 bytes.
    if (size < RECORDS_AT || count > (size - RECORDS_AT) / 13) {
        return RefuseFile(name);
    }
    LabelTable.labels = static_cast<LabelRecord*>(std::calloc(count + 1, sizeof(LabelRecord)));
    LabelTable.nameStore = static_cast<char*>(std::malloc(size));  // names with NULs fit in size
    if (LabelTable.labels == nullptr || LabelTable.nameStore == nullptr) {
        ReleaseLabels();
        ReportEngineError(MSG_OUT_OF_MEMORY, 1);
        return -1;
    }
    ByteReader r = MakeReader(data, size, 12);
    for (uint32_t& start : LabelTable.bucketStarts) {
        start = ReadU32(&r);
    }
    // The first bucket starts at label 0 whatever the file says; a start at or beyond count just
    // makes FindLabel find nothing.
    LabelTable.bucketStarts[0] = 0;
    char* names = LabelTable.nameStore;
    for (uint32_t i = 0; i < count; i++) {
        LabelRecord* label = &LabelTable.labels[i];
        uint8_t length = ReadU8(&r);
        uint64_t at = r.pos;
        // A failed skip is caught by the ok test below, together with the reads after it.
        Take(&r, length);
        label->crc = ReadU32(&r);
        label->instructionIndex = ReadU32(&r);
        label->scriptNumber = ReadU16(&r);
        label->ifDepth = ReadU8(&r);
        label->loopDepth = ReadU8(&r);
        if (!r.ok) {
            ReleaseLabels();
            return RefuseFile(name);
        }
        std::memcpy(names, data + at, length);
        names[length] = '\0';
        label->name = names;
        names += length + 1;
    }
    LabelTable.count = count;
    return 0;
}

// reportMissing is 0 here, but a missing label file still returns -1, and StartScriptSystem then
// stops.
int LoadLabelTable() {
    DataFile file;
    if (ReadSideFile(&file, LABEL_FILE, 0) != 0) {
        return -1;
    }
    int result = ParseLabelTable(file.data, file.size, LABEL_FILE);
    std::free(file.data);
    return result;
}

// The CRC's top 8 bits pick the bucket where the scan starts. length feeds only the CRC; the name
// comparison runs to name's NUL. Returns the first matching label's index, or -1.
int32_t FindLabel(const char* name, uint32_t length) {
    uint32_t crc = ComputeCrc32(name, length);
    uint32_t first = LabelTable.bucketStarts[crc >> 24];
    // The scan runs on past the end of the bucket to the last label.
    for (uint32_t i = first; i < LabelTable.count; i++) {
        const LabelRecord& label = LabelTable.labels[i];
        if (label.crc == crc && std::strcmp(label.name, name) == 0) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// An unknown slot, or one without a name, gives "" rather than null.
const char* CommandNameOf(int32_t slot) {
    if (slot >= 0 && static_cast<uint32_t>(slot) < CommandInfoTable.count &&
        CommandInfoTable.commands[slot].name != nullptr) {
        return CommandInfoTable.commands[slot].name;
    }
    return "";
}

const char* ScriptNameOf(uint16_t n) {
    if (ScriptNameList == nullptr || n >= ScriptCount || ScriptNameList[n] == nullptr) return "";
    return ScriptNameList[n];
}

// ---- Compiled scripts.

void CompiledScriptPath(char* out, uint32_t size, uint32_t n) {
    // Example: script 7 gives "krbin\krt00007.kbn"; numbers are at most 65535, so 5 digits and a
    // 32-byte buffer suffice.
    std::snprintf(out, size, "krbin\\krt%05u.kbn", n);
}

// XOR with the 4-byte key, repeating from the section's own start, so byte 5 uses key[1]; a second
// call restores the bytes.
void ScrambleSection(uint8_t* bytes, uint32_t size, const uint8_t key[4]) {
    for (uint32_t i = 0; i < size; i++) {
        bytes[i] ^= key[i & 3];
    }
}

namespace {

// Section sizes of a compiled script's header.
struct ScriptLayout {
    uint32_t instructionCount;
    uint32_t sizes[4];    // instructions, arguments, expression data, line table
    uint64_t offsets[4];  // from the start of the file
};

// The instruction count is at offset 8 and the four section sizes at 12..27; the sections follow
// the header back to back. Offsets add up in 64 bits, so four large sizes cannot wrap below size.
bool ReadLayout(const uint8_t* data, uint32_t size, ScriptLayout* layout) {
    if (size < SCRIPT_HEADER_SIZE) return false;
    layout->instructionCount = PeekU32(data, size, 8);
    uint64_t at = SCRIPT_HEADER_SIZE;
    for (int s = 0; s < 4; s++) {
        layout->sizes[s] = PeekU32(data, size, 12 + 4 * s);
        layout->offsets[s] = at;
        at += layout->sizes[s];
    }
    uint64_t perInstruction = 4ull * layout->instructionCount;
    // The instruction and line sections must hold at least 4 bytes per instruction. Example: 10
    // instructions need at least 40 bytes in each.
    return at <= size && layout->sizes[0] >= perInstruction && layout->sizes[3] >= perInstruction;
}

// A section used in place when it is 4-byte aligned, else copied into an aligned block.
void* AlignedSection(uint8_t* data, uint64_t offset, uint32_t size, void** owned) {
    *owned = nullptr;
    // Returns null when the copy cannot be allocated; PrepareCompiledScript treats that as running
    // out of memory.
    if (offset % 4 == 0) return data + offset;
    *owned = std::malloc(static_cast<size_t>(size) + 4);
    if (*owned != nullptr) std::memcpy(*owned, data + offset, size);
    return *owned;
}

// Points every instruction at its first argument record; false when the records of all
// instructions do not fit the argument section, or an instruction is out of range.
bool BindInstructions(CompiledScript* script, const ArgumentRecord* arguments,
                      uint32_t argumentBytes) {
    // The instructions' records lie one after the other in instruction order. Example: counts 2, 0
    // and 3 start at records 0, 2 and 2, and use 5 records, which must fit in argumentBytes.
    uint64_t used = 0;
    for (uint32_t i = 0; i < script->instructionCount; i++) {
        const ScriptInstruction& instruction = script->instructions[i];
        if (instruction.command >= COMMAND_SLOT_COUNT ||
            instruction.argumentCount > MAX_ARGUMENT_POSITIONS) {
            return false;
        }
        if ((used + instruction.argumentCount) * ARGUMENT_RECORD_SIZE > argumentBytes) {
            return false;
        }
        // The const is dropped because PreResolveLabels later rewrites fields of these records in
        // place.
        script->firstArguments[i] = const_cast<ArgumentRecord*>(arguments) + used;
        used += instruction.argumentCount;
        for (uint8_t a = 0; a < instruction.argumentCount; a++) {
            if (script->firstArguments[i][a].parameterId >= PARAMETER_MAP_SIZE) return false;
        }
        script->argumentCounts[i] = instruction.argumentCount;
        // Each command handler is copied from CommandTable now, so the command list must be loaded
        // before any script, and later changes to CommandTable do not reach an already loaded
        // script.
        script->handlers[0][i] = PauseWhileInactive;
        script->handlers[1][i] = CommandTable[instruction.command];
    }
    return true;
}

// The label a record's expression names when it is constant, or -1. Variables cannot be read
// at load time (the evaluator is in load-time mode), so such a label is left to run time.
int32_t ConstantLabel(const CompiledScript* script, const ArgumentRecord& record) {
    // The record's bytes are range-checked before the evaluator reads them.
    uint64_t end = static_cast<uint64_t>(record.expressionOffset) + record.expressionLength;
    if (end > script->expressionSize) return -1;
    char text[LABEL_TEXT_BUFFER];
    text[0] = '\0';
    LoadTimeFailure = 0;
    int32_t length = EvaluateToString(text, sizeof text, script->expressionData + record.expressionOffset,
                                      record.expressionLength);
    if (LoadTimeFailure != 0 || length < 0) return -1;
    return FindLabel(text, static_cast<uint32_t>(length));
}

enum : uint8_t { COMMAND_GOTO = 28, COMMAND_GOSUB = 29 };

// Pre-resolves the labels of jumps and calls: a jump stores label + 2^28 in its first record's
// length field; a call stores the label in bytes 2-3 of its label record, where 0 means "look it
// up when the call runs" (so label 0, and labels beyond 16 bits, are looked up then).
void PreResolveLabels(CompiledScript* script) {
    // ConstantLabel's evaluations run between these two calls; table 1 is installed again before
    // returning.
    InstallOpcodeTable(0);
    for (uint32_t i = 0; i < script->instructionCount; i++) {
        uint8_t command = script->instructions[i].command;
        ArgumentRecord* records = script->firstArguments[i];
        if (command == COMMAND_GOTO && script->argumentCounts[i] > 0) {
            // Only the first record of a jump is pre-resolved. Example: label 12 is stored as 12 +
            // 268435456 = 268435468.
            int32_t label = ConstantLabel(script, records[0]);
            if (label >= 0 && static_cast<uint32_t>(label) < LABEL_PRERESOLVED) {
                records[0].expressionLength = static_cast<uint32_t>(label) + LABEL_PRERESOLVED;
            }
        } else if (command == COMMAND_GOSUB) {
            for (uint8_t a = 0; a < script->argumentCounts[i]; a++) {
                // Only the records with parameter id 0, the label records, are touched.
                if (records[a].parameterId != 0) continue;
                // Cleared first, so a label that cannot be pre-resolved leaves 0, the mark for a
                // run-time look-up.
                records[a].expressionType = 0;
                records[a].assignOperator = 0;
                int32_t label = ConstantLabel(script, records[a]);
                if (label > 0 && label <= 0xFFFF) {
                    // Example: label 300 (0x012C) stores 0x2C in expressionType and 0x01 in
                    // assignOperator.
                    records[a].expressionType = static_cast<uint8_t>(label & 0xFF);
                    records[a].assignOperator = static_cast<uint8_t>(label >> 8);
                }
            }
        }
    }
    InstallOpcodeTable(1);
}

// Frees the script's parts, fileData among them, and zeroes the record, keeping only its number.
void ClearScript(CompiledScript* script) {
    uint16_t number = script->scriptNumber;
    FreeScriptParts(script);
    std::memset(script, 0, sizeof *script);
    script->scriptNumber = number;
}

}  // namespace

// Returns 1 when the script is ready and 0 on failure. data is stored as fileData first, so every
// failing path frees it through ClearScript. Steps: check the layout, unscramble, point at the
// sections, allocate, bind, pre-resolve labels, create the script's own variables.
int PrepareCompiledScript(CompiledScript* script, uint8_t* data, uint32_t size, const char* name) {
    ClearScript(script);
    script->fileData = data;
    ScriptLayout layout;
    if (!ReadLayout(data, size, &layout)) {
        ClearScript(script);
        RefuseFile(name);
        return 0;
    }
    for (int s = 0; s < 4; s++) {
        // Every section is unscrambled in place, before anything reads it.
        ScrambleSection(data + layout.offsets[s], layout.sizes[s], ScriptFileKey);
    }
    uint32_t count = layout.instructionCount;
    // The instruction section is used in place, without an aligned copy.
    script->instructions = reinterpret_cast<const ScriptInstruction*>(data + layout.offsets[0]);
    void* owned = nullptr;
    auto* arguments = static_cast<ArgumentRecord*>(
        AlignedSection(data, layout.offsets[1], layout.sizes[1], &owned));
    script->ownedArguments = static_cast<uint8_t*>(owned);
    script->lineTable = static_cast<const uint32_t*>(
        AlignedSection(data, layout.offsets[3], layout.sizes[3], &owned));
    script->ownedLines = static_cast<uint32_t*>(owned);
    script->expressionData = data + layout.offsets[2];
    script->expressionSize = layout.sizes[2];
    // One block for both handler arrays; handlers[1] is set to its second half below.
    script->handlers[0] = static_cast<CommandHandler*>(std::calloc(2ull * count + 1, sizeof(CommandHandler)));
    script->argumentCounts = static_cast<uint8_t*>(std::calloc(count + 1, 1));
    script->firstArguments = static_cast<ArgumentRecord**>(std::calloc(count + 1, sizeof(ArgumentRecord*)));
    if (arguments == nullptr || script->lineTable == nullptr || script->handlers[0] == nullptr ||
        script->argumentCounts == nullptr || script->firstArguments == nullptr) {
        ClearScript(script);
        ReportEngineError(MSG_OUT_OF_MEMORY, 1);
        return 0;
    }
    script->handlers[1] = script->handlers[0] + count;
    script->instructionCount = count;
    if (!BindInstructions(script, arguments, layout.sizes[1])) {
        ClearScript(script);
        RefuseFile(name);
        return 0;
    }
    PreResolveLabels(script);
    // Its result does not change this function's return value.
    InitDeclaredVariables(script->scriptNumber);
    return 1;
}

// Returns 1 when the script is loaded now or was loaded earlier, 0 otherwise. The record enters
// the table before the file is read, so a later call for the same number returns 1 even after a
// failed load; the record then holds no instructions.
int LoadCompiledScript(uint16_t n) {
    if (ScriptTable == nullptr || n >= ScriptCount) {
        return 0;  // no such script in the list: nothing to load or to remember
    }
    if (ScriptTable[n] != nullptr) {
        return 1;  // a script is loaded once per run
    }
    auto* script = static_cast<CompiledScript*>(std::calloc(1, sizeof(CompiledScript)));
    if (script == nullptr) {
        ReportEngineError(MSG_OUT_OF_MEMORY, 1);
        return 0;
    }
    script->scriptNumber = n;
    ScriptTable[n] = script;
    char path[32];
    CompiledScriptPath(path, sizeof path, n);
    DataFile file;
    // reportMissing is 0, so a missing script file is not reported by OpenDataFile.
    if (ReadSideFile(&file, path, 0) != 0) {
        return 0;
    }
    return PrepareCompiledScript(script, file.data, file.size, path);
}

// ---- The start.

int StartScriptSystem() {
    // Returns 0 on success and 1 on failure. The steps run in order and stop at the first failure:
    // the variable table is created before any declaration fills it, and the labels are loaded
    // before the start label is looked up.
    ErrorScriptLocation.CurrentLocation = CurrentScriptLocation;
    InstallSaveDataCommands();
    if (LoadErrorMessageTable() != 0 || LoadCommandList() != 0 || LoadVariableCount() != 0 ||
        LoadScriptList() != 0 || LoadVariableDeclarations() != 0 ||
        InitDeclaredVariables(-1) != 0 || LoadLabelTable() != 0) {
        return 1;
    }
    // sizeof - 1 leaves out the terminating NUL, so the CRC covers the 12 characters of
    // "SYSTEM_START".
    int32_t label = FindLabel(START_LABEL, sizeof START_LABEL - 1);
    if (label < 0) {
        // The start needs the label's record; its absence is reported as a missing label.
        ReportEngineErrorFormatted(MSG_LABEL_NOT_FOUND, 1, START_LABEL);
        return 1;
    }
    // A failure entering the start label makes the start fail.
    return EnterStartLabel(label) != 0 ? 1 : 0;
}

// Releases every table this file loads and resets the compiler value and the key bytes, so a later
// start can load them again.
void ReleaseCompiledFiles() {
    ReleaseCommandList();
    ReleaseScriptTables();
    ReleaseLabels();
    std::free(VariableDeclarationData);
    VariableDeclarationData = nullptr;
    VariableDeclarationSize = 0;
    CompilerVariableValue = 0;
    std::memset(NamedKeyTable, 0, sizeof NamedKeyTable);
}
