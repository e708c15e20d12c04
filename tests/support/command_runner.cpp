// One-instruction command runs for the handler tests (see command_runner.h).
#include "tests/support/command_runner.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/pack_files.h"
#include "script/command_table.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/evaluator.h"
#include "script/variables.h"

namespace {

// A malloc'd copy that the loaders take over.
uint8_t* OwnedCopy(const std::vector<uint8_t>& bytes) {
    // On a failed allocation this returns null without copying, and the loader is handed that
    // null.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(bytes.size()));
    if (copy != nullptr) std::memcpy(copy, bytes.data(), bytes.size());
    return copy;
}

}  // namespace

// The tables are installed before the command list is parsed. The list is written from
// runner->game at this point, so changes to its parameters must come before this call.
bool BeginCommandRun(CommandRunner* runner) {
    DeriveDataKeys();
    InstallOpcodeTable(1);
    InstallAssignOperators();
    InitEngineFlagTable();
    std::vector<uint8_t> list = WriteCommandListFile(runner->game);
    if (ParseCommandList(OwnedCopy(list), static_cast<uint32_t>(list.size()), "krc.kbn") != 0) return false;
    // The script is added after the command list is written, so it appears only in the script
    // list. That list is kept for reparsing on every instruction.
    runner->game.AddScript(0, "test.txt");
    runner->scriptList = WriteScriptListFile(runner->game);
    // 1100 slots leave room for the ids 1000 to 1002.
    if (CreateVariableTable(1100) != 0) return false;
    const int64_t one[1] = {1};
    // Each variable gets one dimension of size 1 before its value is created.
    for (int32_t v : {RUNNER_INT_VAR, RUNNER_STR_VAR, RUNNER_REAL_VAR}) {
        if (SetVariableDimensions(v, 1, one) != 0) return false;
    }
    return CreateIntegerVariable(RUNNER_INT_VAR, 5) == 0 && CreateStringVariable(RUNNER_STR_VAR, "x", 1) == 0 &&
           CreateRealVariable(RUNNER_REAL_VAR, 2.5) == 0;
}

int RunCommandInstruction(CommandRunner* runner, uint8_t command, std::vector<KbnArg> args) {
    KbnScript script;
    script.number = 0;
    script.name = "test.txt";
    script.Add(command, std::move(args));
    std::vector<uint8_t> file = WriteCompiledScriptFile(script);
    // Parsing the list again releases the previous instruction's script.
    if (ParseScriptList(runner->scriptList.data(), static_cast<uint32_t>(runner->scriptList.size()), "l") != 0) {
        return -1;
    }
    // PrepareCompiledScript signals success with 1, unlike the other steps, which use 0.
    ScriptTable[0] = static_cast<CompiledScript*>(std::calloc(1, sizeof(CompiledScript)));
    if (PrepareCompiledScript(ScriptTable[0], OwnedCopy(file), static_cast<uint32_t>(file.size()), "s") != 1) {
        return -1;
    }
    CurrentCompiledScript = ScriptTable[0];
    CurrentInstructionIndex = 0;
    // The handler is called straight from the table by command byte, with instruction 0 of script
    // 0 current.
    return CommandSlotHandlers[command]();
}

// The current-script pointer is cleared before the compiled files are released, so it never points
// into freed memory.
void EndCommandRun() {
    CurrentCompiledScript = nullptr;
    ReleaseCompiledFiles();
    ReleaseVariableTable();
    ReleaseDecodedArguments();
}
