// Argument decoding: turns the current instruction's argument records into DecodedArguments
// (evaluation by parameter kind, output references, raw texts) and applies the range checks of
// the command list with their messages.
//
// Handlers read an argument by parameter id: position = DecodedArguments.map[id]; 0 means the
// argument was not given. Values of positions this decoding did not fill are left over from
// earlier decodings and mean nothing.
#pragma once

#include <cstdint>

struct CompiledScript;

enum : int {
    MAX_ARGUMENT_POSITIONS = 99,   // positions 1..99
    PARAMETER_MAP_SIZE = 100,      // parameter ids 0..99
    ARGUMENT_TEXT_BUFFER = 4096,   // string buffer of one position
};

// Range-check codes of the command list (0 and codes above 28 mean no check).
enum : uint8_t {
    CHECK_NONE = 0,
    CHECK_COLOUR_OR_MINUS_ONE = 24,
    CHECK_COLOUR = 25,
    CHECK_MAIN_WIDTH = 26,
    CHECK_MAIN_HEIGHT = 27,
    CHECK_ZERO_TO_THREE = 28,
    CHECK_CODE_LAST = 28,
};

// One decoded argument (one position).
struct DecodedArgument {
    int32_t parameterId;       // from the record
    int32_t expressionType;    // evaluator type code 1..4
    int32_t assignOperator;    // ARG_OP_* (script/command_table.h)
    uint32_t expressionLength; // bytes (or jump data for a few commands)
    uint32_t expressionOffset;
    int64_t value;             // integer kind: the value
    int32_t referenceVariable; // LastVariable after the evaluation
    int32_t referenceElement;  // low 32 bits of LastElement
    uint8_t referenceFlag;     // ReferenceSeen: the argument named the variable itself
    const uint8_t* rawText;    // the expression bytes (every kind); null when the record's
                               // range lies outside the expression data
    char* text;                // string kind: 4096-byte buffer, allocated on first use and kept
};

// The decoded arguments of the current instruction (one record for the engine).
struct DecodedArgumentsRecord {
    uint8_t count;                                   // records of the instruction
    DecodedArgument positions[MAX_ARGUMENT_POSITIONS + 1];  // index 1..count
    uint8_t map[PARAMETER_MAP_SIZE];                 // parameter id -> position, 0 = not given
};
extern DecodedArgumentsRecord DecodedArguments;

// The instruction being run: the scheduler sets both before every handler call. Outside a
// handler CurrentCompiledScript is null.
extern CompiledScript* CurrentCompiledScript;
extern uint32_t CurrentInstructionIndex;

// Decodes the current instruction's arguments for command c. 0 ok; non-zero when a range check
// failed or the instruction's records do not fit the command list or the script (reported,
// fatal); the remaining records are then not decoded.
uint8_t DecodeArguments(int32_t command);
// The same, except that string arguments are always evaluated with integer arithmetic: a
// call's records carry the pre-resolved label index where the type and operator would be.
uint8_t DecodeGosubArguments(int32_t command);

// The position of a parameter, or null when it was not given in this decoding.
const DecodedArgument* GivenArgument(int32_t parameterId);

// The range check of one value. 0 when it passes; otherwise reports the code's message for
// command c's parameter p (fatal, with the script location) and returns non-zero.
uint8_t CheckArgumentRange(uint8_t code, int64_t value, int32_t command, int32_t parameterId);

// The name of parameter parameterId of command c from the command list ("" when the list has
// none), for messages that name a parameter.
const char* ParameterName(int32_t command, int32_t parameterId);

// Reports the running instruction's records as not fitting its command (the compiled file is
// damaged): message 104010 naming the current script, fatal. Returns -1.
int RefuseCurrentInstruction();

// Releases the per-position string buffers (tests and shutdown).
void ReleaseDecodedArguments();

// The script location hook of the error reporter: the name and source line of the instruction
// being run, when there is one.
int CurrentScriptLocation(const char** file, int32_t* line);
