// DecodeArguments per instruction on a typical argument mix: constant integers with range
// checks, a variable and an array element, a small arithmetic expression, a string literal, a
// reference and a raw-text record. Reports instructions per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/pack_files.h"
#include "platform/headless/headless.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/engine_config.h"
#include "script/evaluator.h"
#include "script/variables.h"
#include "tests/support/expr_asm.h"
#include "tests/support/kbn_writer.h"

namespace {

// Builds a one-instruction compiled script in memory and times DecodeArguments on it. CopyOf hands
// malloc'd copies of the built bytes to the command-list parser and the script preparer.
// SetUpScript must run first: it installs the headless platform, gives command 0 nine parameters,
// registers the script list, creates variable 1000 and the four-element array 1001, and makes the
// script current at instruction 0. After the loop argument 1 is checked against 116, then the
// compiled files and variables are released.
uint8_t* CopyOf(const std::vector<uint8_t>& bytes) {
    auto* copy = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    return copy;
}

// Loads one script whose instructions use slot 0 with a CG-command-like parameter list.
void SetUpScript() {
    InstallPlatform(HeadlessPlatformOps());
    HeadlessReset();
    DeriveDataKeys();
    InstallOpcodeTable(1);
    MainLogicalWidth = 640;
    MainLogicalHeight = 480;
    KbnGame game;
    game.commands[0].params = {{"path", KBN_STR, 0}, {"x", KBN_INT, 0},     {"y", KBN_INT, 0},
                               {"opacity", KBN_INT, 12}, {"blend", KBN_INT, 11}, {"show", KBN_INT, 3},
                               {"out", KBN_INT, 0},   {"mask", KBN_RAW, 0},  {"colour", KBN_INT, 24}};
    std::vector<uint8_t> list = WriteCommandListFile(game);
    ParseCommandList(CopyOf(list), static_cast<uint32_t>(list.size()), "krc.kbn");
    KbnScript& script = game.AddScript(0, "bench.txt");
    // Argument 1 is variable 1000 plus 16, so with 1000 set to 100 below it decodes to 116, the
    // value checked after the loop.
    script.Add(0, {TextArg(0, "bg/room"), IntArg(1, ExprAsm().Var(1000).Int(16).Op('+').bytes),
                   IntArg(2, ExprAsm().Sub(1001).Int(2).End().bytes), IntArg(3, 256),
                   IntArg(4, 0), IntArg(5, 1), IntArg(6, ExprAsm().Ref(1000).bytes),
                   IntArg(7, ExprAsm().Str("mask").bytes), IntArg(8, 0xFFFFFF)});
    std::vector<uint8_t> names = WriteScriptListFile(game);
    ParseScriptList(names.data(), static_cast<uint32_t>(names.size()), "krt_list.kbn");
    // The table of 1100 must reach ids 1000 and 1001.
    CreateVariableTable(1100);
    CreateIntegerVariable(1000, 100);
    // Array 1001 gets its single dimension of 4 elements before it is created.
    int64_t sizes[1] = {4};
    SetVariableDimensions(1001, 1, sizes);
    CreateIntegerVariable(1001, 5);
    std::vector<uint8_t> file = WriteCompiledScriptFile(script);
    ScriptTable[0] = static_cast<CompiledScript*>(std::calloc(1, sizeof(CompiledScript)));
    PrepareCompiledScript(ScriptTable[0], CopyOf(file), static_cast<uint32_t>(file.size()), "bench");
    CurrentCompiledScript = ScriptTable[0];
    CurrentInstructionIndex = 0;
}

void BM_DecodeTypicalInstruction(benchmark::State& state) {
    SetUpScript();
    for (auto _ : state) {
        uint8_t failed = DecodeArguments(0);
        benchmark::DoNotOptimize(failed);
        benchmark::DoNotOptimize(DecodedArguments.positions[2].value);
    }
    // Any of these marks the run failed, with the engine's error text when one was reported.
    if (QuitFlag != 0 || GivenArgument(1) == nullptr || GivenArgument(1)->value != 116) {
        state.SkipWithError(ErrorReportText[0] != 0 ? ErrorReportText : "decoding failed");
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["args"] = DecodedArguments.count;
    // The current script is cleared before the compiled files it points into are released.
    CurrentCompiledScript = nullptr;
    ReleaseCompiledFiles();
    ReleaseVariableTable();
}
BENCHMARK(BM_DecodeTypicalInstruction);

}  // namespace
