// The compiled files of the script compiler and their loaders: the command list (krc.kbn), the
// variable count (krt.kbn), the script list (krt_list.kbn), the variable declarations
// (krv.kbn), the label table (krl.kbn) and the compiled scripts (krt%05d.kbn, four scrambled
// sections each), the binding of every instruction to its command handler, the load-time
// pre-resolution of jump labels, FindLabel and the loading steps of StartScriptSystem.
//
// Every file is read whole through OpenDataFile; all numbers are little-endian. The files are
// outside input: every count, offset, length and number is checked against the bytes that are
// there before it is used, and a file that lies is refused with message 104010 naming it.
// The Parse* functions do the work on bytes in memory; the Load* functions read the file and
// call them.
#pragma once

#include <cstdint>

#include "script/command_table.h"

enum : int {
    FILE_ERROR_TEXT_COUNT = 37,   // runtime-library file error numbers 0..36
    NAMED_KEY_COUNT = 256,
    LABEL_BUCKET_COUNT = 256,
    LABEL_TEXT_BUFFER = 1024,     // label expressions are evaluated into this many bytes
};
enum : uint32_t {
    VARIABLE_FILE_VERSION = 475,       // the only krt.kbn version the engine accepts
    LABEL_PRERESOLVED = 268435456,     // 2^28: flag of a jump's pre-resolved label index
    ARGUMENT_RECORD_SIZE = 12,
    SCRIPT_HEADER_SIZE = 32,
};

// Parameter kinds of the command list.
enum : uint8_t {
    PARAM_KIND_INTEGER = 0,  // integer expression
    PARAM_KIND_STRING = 1,   // string expression
    PARAM_KIND_RAW = 2,      // raw text: the expression bytes, not evaluated
};

// One parameter of a command, as krc.kbn describes it.
struct CommandParameterInfo {
    const char* name;   // NUL-terminated, inside the kept file data
    uint8_t kind;       // PARAM_KIND_*
    uint8_t checkCode;  // range-check code, 0 none (script/decode_args.h)
};

// One command of krc.kbn (record i describes CommandTable slot i).
struct CommandInfo {
    const char* name;                        // inside the kept file data
    uint8_t parameterCount;                  // parameter ids 0..parameterCount - 1
    const CommandParameterInfo* parameters;  // parameterCount entries
};

struct CommandInfoTableRecord {
    uint32_t count;            // commands described (may be more or fewer than 103)
    CommandInfo* commands;     // count entries
    CommandParameterInfo* parameterStore;  // every command's parameters, one block
    uint8_t* fileData;         // krc.kbn, kept for the run (the names point into it)
};
extern CommandInfoTableRecord CommandInfoTable;

// Texts for the runtime library's file error numbers 0..36 (the save commands).
extern const char* FileErrorTexts[FILE_ERROR_TEXT_COUNT];
// Entry i: the key number the scripts' named key i stands for.
extern uint8_t NamedKeyTable[NAMED_KEY_COUNT];

// krt.kbn: the value handed to scripts unchanged as integer system variable 102.
extern uint32_t CompilerVariableValue;

// The script list. ScriptTable[n] is null until script n is loaded.
struct CompiledScript;
extern int32_t ScriptCount;
extern CompiledScript** ScriptTable;
extern char** ScriptNameList;  // ScriptCount names, NUL-terminated; null for a missing record

// krv.kbn, kept whole for InitDeclaredVariables.
extern uint8_t* VariableDeclarationData;
extern uint32_t VariableDeclarationSize;

// One label of krl.kbn.
struct LabelRecord {
    char* name;                 // copy with a terminating NUL (names are at most 255 bytes)
    uint32_t crc;               // CRC-32 of the name
    uint32_t instructionIndex;  // where the label stands in its script
    uint16_t scriptNumber;
    uint8_t ifDepth;            // IF depth at the label, counted within its subroutine
    uint8_t loopDepth;          // loop depth at the label
};
struct LabelTableRecord {
    uint32_t count;
    uint32_t bucketStarts[LABEL_BUCKET_COUNT];  // first label whose CRC has b as its top byte;
                                                // entry 0 is always 0
    LabelRecord* labels;
    char* nameStore;  // every name with its NUL, one block
};
extern LabelTableRecord LabelTable;

// One instruction of a compiled script.
struct ScriptInstruction {
    uint8_t command;        // CommandTable slot 0..102
    uint8_t argumentCount;  // ArgumentRecords of this instruction (at most 99)
    uint8_t unused[2];
};

// One argument of an instruction. For a few commands the last three fields carry jump data
// (instruction indices, a pre-resolved label index) instead of an expression.
struct ArgumentRecord {
    uint8_t parameterId;       // position in the command's parameter list, 0..99
    uint8_t unused;
    uint8_t expressionType;    // evaluator type code 1..4
    uint8_t assignOperator;    // ARG_OP_*
    uint32_t expressionLength; // bytes
    uint32_t expressionOffset; // from the start of the expression-data section
};
static_assert(sizeof(ArgumentRecord) == ARGUMENT_RECORD_SIZE, "file record layout");

struct ShapeCache;

// One loaded compiled script. The file data stays in memory and the sections are used in place.
struct CompiledScript {
    uint16_t scriptNumber;
    uint32_t instructionCount;         // 0 for a script whose file could not be read
    CommandHandler* handlers[2];       // the handler pair: [0] PauseWhileInactive for every
                                       // instruction, [1] the bound command handler
    uint8_t* argumentCounts;           // per instruction
    ArgumentRecord** firstArguments;   // per instruction: its first ArgumentRecord
    const uint8_t* expressionData;     // the expression-data section
    uint32_t expressionSize;           // its size in bytes
    const uint32_t* lineTable;         // per instruction: the source line
    const ScriptInstruction* instructions;
    uint8_t* fileData;                 // the file, kept (sections point into it)
    uint8_t* ownedArguments;           // aligned copy of the argument section when the file's
    uint32_t* ownedLines;              // ... and line table are not 4-byte aligned, else null
    ShapeCache* shapes;                // decoded forms of records 0 and 1 of the instructions
                                       // that ran them (script/expression_shapes.h)
};

// ---- Loading steps. Each returns 0 on success; failures are reported (fatal) before return.
// The loading steps of StartScriptSystem in order: error messages, command list, variable
// count, script list, declarations, global variables, labels, then the start label "SYSTEM_START"
// and the SYSTEM thread. 0 ok, non-zero when a step failed.
int StartScriptSystem();

int LoadCommandList();
uint8_t LoadVariableCount();
int LoadScriptList();
int AllocScriptTable();
int LoadVariableDeclarations();
int LoadLabelTable();
// key -1: creates every global variable; a script number: that script's own variables.
// 0 ok, -1 on error.
int InitDeclaredVariables(int32_t key);
// 1 when script n is loaded (now or before), 0 when its file cannot be read or is refused.
int LoadCompiledScript(uint16_t n);
// Label index of a NUL-terminated name of length bytes, or -1.
int32_t FindLabel(const char* name, uint32_t length);
// The name of command slot n from the command list ("" when the list has none).
const char* CommandNameOf(int32_t slot);
// The name of script n from the script list ("" when the list has none).
const char* ScriptNameOf(uint16_t n);

// The same steps on file bytes already in memory (name is the file's name for messages). The
// command list keeps data (it must come from malloc); the others only read it.
int ParseCommandList(uint8_t* data, uint32_t size, const char* name);
uint8_t ParseVariableCount(const uint8_t* data, uint32_t size, const char* name);
int ParseScriptList(const uint8_t* data, uint32_t size, const char* name);
int ParseLabelTable(const uint8_t* data, uint32_t size, const char* name);
// Checks that every record of krv.kbn fits inside the file.
int CheckVariableDeclarations(const uint8_t* data, uint32_t size, const char* name);
// Unscrambles and binds a compiled script read into data (from malloc; the script keeps it).
// 1 ok, 0 refused (reported).
int PrepareCompiledScript(CompiledScript* script, uint8_t* data, uint32_t size, const char* name);

// Scrambling of the four sections: byte i of a section is XORed with key byte i mod 4.
void ScrambleSection(uint8_t* bytes, uint32_t size, const uint8_t key[4]);

// The engine path of compiled script n: "krbin\krt%05d.kbn".
void CompiledScriptPath(char* out, uint32_t size, uint32_t n);

// Frees every table of this module (tests and shutdown).
void ReleaseCompiledFiles();
