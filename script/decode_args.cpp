// Argument decoding and the range checks of the command list.
#include "script/decode_args.h"

#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "script/compiled_files.h"
#include "script/engine_config.h"
#include "script/evaluator.h"

// Decodes the current instruction's argument records into the positions of DecodedArguments and
// checks each integer value against its range code from the command list. Decode reads
// CurrentCompiledScript at CurrentInstructionIndex and looks up the command's parameter list. For
// each record it fills a position, points the parameter map at it and hands the expression bytes
// to DecodeOne, which evaluates them by parameter kind; CheckArgumentRange then tests the value.
// The first failing record stops the loop. Refusals and range failures both go through the script
// error reporter, and CurrentScriptLocation gives that reporter the running instruction's file and
// line.
DecodedArgumentsRecord DecodedArguments;
CompiledScript* CurrentCompiledScript;
uint32_t CurrentInstructionIndex;

namespace {

enum : int32_t {
    MSG_RANGE = 101000,          // command, parameter, value, minimum, maximum
    MSG_BELOW_MINIMUM = 101010,  // command, parameter, value, minimum
    MSG_COLOUR_OR_NONE = 101020, // command, parameter, value
    MSG_COLOUR = 101030,         // command, parameter, value
    MSG_ABOVE_THREE = 101210,    // command, parameter, value, 3
    MSG_NEGATIVE = 101220,       // command, parameter, value
};

// Bounds of codes 1..23 (codes 1 and 2 have no maximum).
struct RangeBounds {
    int32_t minimum;
    int32_t maximum;
};
// Indexed directly by check code, so entry 0 is unused and entries 1 and 2 use only their minimum.
// For example, code 6 accepts 1..3 and code 17 accepts 128..1024.
constexpr RangeBounds RANGE_BOUNDS[24] = {
    {0, 0},     {0, 0},    {1, 0},     {0, 1},    {0, 2},     {0, 3},     {1, 3},
    {0, 4},     {0, 8},    {1, 8},     {0, 15},   {0, 18},    {0, 256},   {1, 256},
    {0, 512},   {0, 1024}, {1, 1024},  {128, 1024}, {0, 2048}, {1, 2048}, {0, 8192},
    {1, 8192},  {16, 8192}, {128, 8192},
};

// Codes 3..27: only the low 32 bits count, as an unsigned distance from the minimum.
uint8_t CheckLow32(int64_t value, int32_t minimum, int32_t maximum, int32_t command,
                   int32_t parameterId) {
    // The high 32 bits are dropped, so 0x100000002 is tested as 2 and can pass a 1..3 range.
    uint32_t low = static_cast<uint32_t>(value);
    uint32_t span = static_cast<uint32_t>(maximum) - static_cast<uint32_t>(minimum);
    // Subtracting the minimum with unsigned wrap-around turns the two-sided test into one
    // comparison. For 1..3 the span is 2: a value of 0 gives 0 - 1 = 0xFFFFFFFF, which is above 2
    // and fails, while 3 gives 2 and passes.
    if (low - static_cast<uint32_t>(minimum) <= span) {
        return 0;
    }
    // The message shows the full 64-bit value, even though only its low 32 bits were tested.
    ReportScriptErrorFormatted(MSG_RANGE, 1, CommandNameOf(command),
                               ParameterName(command, parameterId), value, minimum, maximum);
    return 1;
}

// A record that does not fit the command list or the script: the compiled file is damaged.
uint8_t RefuseRecord() {
    // RefuseCurrentInstruction reports against the current script and returns -1; this turns that
    // into the non-zero result the decoding functions return.
    RefuseCurrentInstruction();
    return 1;
}

// The expression bytes of a record, or null when its range lies outside the expression data.
const uint8_t* ExpressionBytes(const CompiledScript* script, const ArgumentRecord& record) {
    // The end is summed in 64 bits, so a large offset plus length cannot wrap around below
    // expressionSize and slip through.
    uint64_t end = static_cast<uint64_t>(record.expressionOffset) + record.expressionLength;
    if (script->expressionData == nullptr || end > script->expressionSize) {
        return nullptr;
    }
    return script->expressionData + record.expressionOffset;
}

// Copies what the evaluator left from the evaluation just run. It has to follow that evaluation
// directly, before another one overwrites those globals. LastElement is narrowed to its low 32
// bits.
void RecordReference(DecodedArgument* arg) {
    arg->referenceVariable = LastVariable;
    arg->referenceElement = static_cast<int32_t>(static_cast<uint64_t>(LastElement));
    arg->referenceFlag = ReferenceSeen;
}

// Evaluates one record into position arg by the parameter's kind. 0 ok, non-zero refused.
uint8_t DecodeOne(const CompiledScript* script, const ArgumentRecord& record, uint8_t kind,
                  bool gosubForm, DecodedArgument* arg) {
    const uint8_t* bytes = ExpressionBytes(script, record);
    // Every kind keeps its own expression bytes: a handler that evaluates an argument itself
    // (with the argument's own type or in real mode) must never read another instruction's.
    arg->rawText = bytes;
    if (kind == PARAM_KIND_INTEGER) {
        if (bytes == nullptr) {
            return RefuseRecord();
        }
        arg->value = EvaluateIntegerByType(record.expressionType, bytes, record.expressionLength);
        RecordReference(arg);
        return 0;
    }
    if (kind == PARAM_KIND_STRING) {
        if (bytes == nullptr) {
            return RefuseRecord();
        }
        // The buffer is allocated once per position and reused by later decodings; only
        // ReleaseDecodedArguments frees it.
        if (arg->text == nullptr) {
            arg->text = static_cast<char*>(std::calloc(ARGUMENT_TEXT_BUFFER, 1));
            if (arg->text == nullptr) {
                ReportScriptError(MSG_OUT_OF_MEMORY, 1);
                return 1;
            }
        }
        // The call form ignores record.expressionType and always uses integer string mode, because
        // that field holds other data in a call's records.
        if (gosubForm) {
            EvaluateToString(arg->text, ARGUMENT_TEXT_BUFFER, bytes, record.expressionLength);
        } else {
            EvaluateStringByType(record.expressionType, arg->text, ARGUMENT_TEXT_BUFFER, bytes,
                                 record.expressionLength);
        }
        RecordReference(arg);
        return 0;
    }
    // Raw text (and any kind the engine does not know): nothing is evaluated.
    return 0;
}

uint8_t Decode(int32_t command, bool gosubForm) {
    // Clearing the map first means GivenArgument never reports a position from an earlier
    // instruction, even when this decoding stops early or has no records.
    std::memset(DecodedArguments.map, 0, sizeof DecodedArguments.map);
    DecodedArguments.count = 0;
    const CompiledScript* script = CurrentCompiledScript;
    // With no script, or an index past the last instruction, nothing is decoded and the result is
    // success with count 0.
    if (script == nullptr || CurrentInstructionIndex >= script->instructionCount) {
        return 0;
    }
    uint8_t count = script->argumentCounts[CurrentInstructionIndex];
    const ArgumentRecord* records = script->firstArguments[CurrentInstructionIndex];
    // A count above 99 or a command outside the command list is refused only when the instruction
    // has records; one with none passes.
    if (count > MAX_ARGUMENT_POSITIONS || command < 0 ||
        static_cast<uint32_t>(command) >= CommandInfoTable.count) {
        return count == 0 ? 0 : RefuseRecord();
    }
    const CommandInfo& info = CommandInfoTable.commands[command];
    // count is set before the loop. After a failure it still names every record, although only the
    // positions up to the failing one were filled.
    DecodedArguments.count = count;
    // Positions start at 1 because a map value of 0 means "not given"; record i - 1 fills position
    // i.
    for (int32_t i = 1; i <= count; i++) {
        const ArgumentRecord& record = records[i - 1];
        // The id must fit both the 100-entry map and this command's parameter list before it
        // indexes either.
        if (record.parameterId >= PARAMETER_MAP_SIZE || record.parameterId >= info.parameterCount) {
            return RefuseRecord();
        }
        DecodedArgument* arg = &DecodedArguments.positions[i];
        arg->parameterId = record.parameterId;
        arg->expressionType = record.expressionType;
        arg->assignOperator = record.assignOperator;
        arg->expressionLength = record.expressionLength;
        arg->expressionOffset = record.expressionOffset;
        // When two records name the same parameter, the map keeps the later position; both records
        // are still decoded and checked.
        DecodedArguments.map[record.parameterId] = static_cast<uint8_t>(i);
        const CommandParameterInfo& param = info.parameters[record.parameterId];
        if (DecodeOne(script, record, param.kind, gosubForm, arg) != 0) {
            return 1;
        }
        // Only integer arguments have a value to check; a check code on a string or raw-text
        // parameter would test a value left over from an earlier decoding.
        if (param.kind == PARAM_KIND_INTEGER &&
            CheckArgumentRange(param.checkCode, arg->value, command, record.parameterId) != 0) {
            return 1;
        }
    }
    return 0;
}

}  // namespace

// Returns "" rather than null for an unknown command or parameter, so callers can pass the result
// straight into a message.
const char* ParameterName(int32_t command, int32_t parameterId) {
    if (command >= 0 && static_cast<uint32_t>(command) < CommandInfoTable.count) {
        const CommandInfo& info = CommandInfoTable.commands[command];
        if (parameterId >= 0 && parameterId < info.parameterCount) {
            return info.parameters[parameterId].name;
        }
    }
    return "";
}

uint8_t DecodeArguments(int32_t command) { return Decode(command, false); }

uint8_t DecodeGosubArguments(int32_t command) { return Decode(command, true); }

// Returns null both for an id outside 0..99 and for a parameter the latest decoding did not fill.
const DecodedArgument* GivenArgument(int32_t parameterId) {
    if (parameterId < 0 || parameterId >= PARAMETER_MAP_SIZE) {
        return nullptr;
    }
    uint8_t position = DecodedArguments.map[parameterId];
    return position == 0 ? nullptr : &DecodedArguments.positions[position];
}

// Codes above 28 pass here exactly like CHECK_NONE.
uint8_t CheckArgumentRange(uint8_t code, int64_t value, int32_t command, int32_t parameterId) {
    if (code == CHECK_NONE || code > CHECK_CODE_LAST) {
        return 0;
    }
    // Codes 1 and 2 compare the whole signed 64-bit value against a minimum only. Code 2 refuses 0
    // and any negative value; code 1 refuses only negatives.
    if (code <= 2) {
        int32_t minimum = RANGE_BOUNDS[code].minimum;
        if (value >= minimum) {
            return 0;
        }
        ReportScriptErrorFormatted(MSG_BELOW_MINIMUM, 1, CommandNameOf(command),
                                   ParameterName(command, parameterId), value, minimum);
        return 1;
    }
    if (code <= 23) {
        return CheckLow32(value, RANGE_BOUNDS[code].minimum, RANGE_BOUNDS[code].maximum, command,
                          parameterId);
    }
    switch (code) {
    case CHECK_COLOUR_OR_MINUS_ONE: {
        // The low 32 bits are read as signed: 0xFFFFFFFF is -1 and passes, 0x00FFFFFF passes, and
        // 0x01000000 fails.
        int32_t low = static_cast<int32_t>(static_cast<uint32_t>(value));
        if (low >= -1 && low <= 0xFFFFFF) {
            return 0;
        }
        ReportScriptErrorFormatted(MSG_COLOUR_OR_NONE, 1, CommandNameOf(command),
                                   ParameterName(command, parameterId), value);
        return 1;
    }
    case CHECK_COLOUR:
        // Here -1 becomes 0xFFFFFFFF and fails, unlike the previous code.
        if (static_cast<uint32_t>(value) <= 0xFFFFFF) {
            return 0;
        }
        ReportScriptErrorFormatted(MSG_COLOUR, 1, CommandNameOf(command),
                                   ParameterName(command, parameterId), value);
        return 1;
    // The bounds come from the configured logical size, so these checks rely on ParseEngineConfig
    // having run. With a width of 800 the accepted range is 0..799.
    case CHECK_MAIN_WIDTH:
        return CheckLow32(value, 0, MainLogicalWidth - 1, command, parameterId);
    case CHECK_MAIN_HEIGHT:
        return CheckLow32(value, 0, MainLogicalHeight - 1, command, parameterId);
    // Reached only for code 28, since codes above 28 returned at the top. The high bits count
    // here, so 0x100000000 is refused as above three.
    default:  // CHECK_ZERO_TO_THREE: the whole 64-bit value
        if (value < 0) {
            ReportScriptErrorFormatted(MSG_NEGATIVE, 1, CommandNameOf(command),
                                       ParameterName(command, parameterId), value);
            return 1;
        }
        if (value > 3) {
            ReportScriptErrorFormatted(MSG_ABOVE_THREE, 1, CommandNameOf(command),
                                       ParameterName(command, parameterId), value, 3);
            return 1;
        }
        return 0;
    }
}

// With no current script the message is given an empty name. Returning -1 lets a handler return
// this call's result directly.
int RefuseCurrentInstruction() {
    const char* name = "";
    if (CurrentCompiledScript != nullptr) name = ScriptNameOf(CurrentCompiledScript->scriptNumber);
    ReportScriptErrorFormatted(MSG_FILE_UNREADABLE, 1, name);
    return -1;
}

// Each buffer is freed before the memset clears the pointers. Zeroing them makes the next string
// decoding allocate afresh rather than write into freed memory.
void ReleaseDecodedArguments() {
    for (DecodedArgument& arg : DecodedArguments.positions) {
        std::free(arg.text);
    }
    std::memset(&DecodedArguments, 0, sizeof DecodedArguments);
}

// Returns 0 and leaves file and line untouched unless the script, its number in the name list and
// the instruction index are all in range.
int CurrentScriptLocation(const char** file, int32_t* line) {
    const CompiledScript* script = CurrentCompiledScript;
    if (script == nullptr || ScriptNameList == nullptr || script->scriptNumber >= ScriptCount ||
        CurrentInstructionIndex >= script->instructionCount ||
        ScriptNameList[script->scriptNumber] == nullptr) {
        return 0;
    }
    *file = ScriptNameList[script->scriptNumber];
    *line = static_cast<int32_t>(script->lineTable[CurrentInstructionIndex]);
    return 1;
}
