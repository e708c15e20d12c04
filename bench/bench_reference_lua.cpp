// The script interpreter beside Lua 5.4 on the same two programs, interleaved in one run: a loop
// of 10,000,000 turns adding 1 to a counter, and a sieve of Eratosthenes over 1,000,000 numbers
// (clear the table, strike the multiples, count the primes: 78,498). Lua runs each program with
// globals and with locals; the engine's variables are always global. The engine runs each
// program also with its decoded expression shapes off, beside the default. Every run of every
// case is checked for the program's answer.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_ratios.h"
#include "core/pack_files.h"
#include "core/engine_paths.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "host/frame_loop.h"
#include "host/startup.h"
#include "platform/headless/headless.h"
#include "script/compiled_files.h"
#include "script/engine_config.h"
#include "script/evaluator.h"
#include "script/expression_shapes.h"
#include "script/scheduler.h"
#include "script/variables.h"
#include "tests/support/engine_run.h"
#include "tests/support/expr_asm.h"
#include "tests/support/kbn_writer.h"
#include "tests/support/pack_writer.h"

namespace {

enum : uint8_t { C_IF = 30, C_ENDIF = 34, C_QUIT = 12, C_ASSIGN = 39, C_LOOP = 41, C_BREAK = 42, C_LOOPEND = 44 };
enum : int32_t { V_I = 1000, V_J = 1001, V_K = 1002, V_COUNT = 1003, V_X = 1004, V_FLAGS = 1005 };
constexpr int64_t TURNS = 10000000;
constexpr int64_t N = 1000000;

std::vector<uint8_t> E(const std::string& text) { return AssembleExpr(text); }
std::string S(int64_t v) { return std::to_string(v); }

// target op= value, target and value in the assembler's text form.
void Assign(KbnScript& s, const std::string& target, uint8_t op, const std::string& value) {
    s.Add(C_ASSIGN, {IntArg(0, E(target), op), IntArg(1, E(value))});
}
void If(KbnScript& s, const std::string& cond, const std::string& end) {
    s.Add(C_IF, {IntArg(0, E(cond)), RawFieldsArg(1, 0, 0), TargetArg(2, end)});
}
void EndIf(KbnScript& s, const std::string& mark) {
    s.Mark(mark);
    s.Add(C_ENDIF);
}
void Loop(KbnScript& s, int64_t count, const std::string& end) { s.Add(C_LOOP, {IntArg(0, count), TargetArg(1, end)}); }
void LoopEnd(KbnScript& s, const std::string& mark) {
    s.Mark(mark);
    s.Add(C_LOOPEND);
}
// IF cond: BREAK out of the loop.
void BreakIf(KbnScript& s, const std::string& cond, const std::string& mark) {
    If(s, cond, mark);
    s.Add(C_BREAK);
    EndIf(s, mark);
}

void LoopProgram(KbnScript& s) {
    s.Label("loop");
    Assign(s, "v" + S(V_X), 0, "B0");
    Loop(s, TURNS, "l");
    Assign(s, "v" + S(V_X), 1, "B1");
    LoopEnd(s, "l");
    s.Add(C_QUIT);
}

void SieveProgram(KbnScript& s) {
    const std::string flagsAt = "V" + S(V_FLAGS) + " ";
    s.Label("sieve");
    Assign(s, "v" + S(V_K), 0, "B0");
    Loop(s, N + 1, "clear");
    Assign(s, "v" + S(V_FLAGS) + " " + flagsAt + "H" + S(V_K) + " )", 0, "B0");
    Assign(s, "v" + S(V_K), 1, "B1");
    LoopEnd(s, "clear");
    Assign(s, "v" + S(V_I), 0, "B2");
    Loop(s, -1, "outer");
    BreakIf(s, "H" + S(V_I) + " H" + S(V_I) + " * L" + S(N) + " >", "o1");
    If(s, flagsAt + "H" + S(V_I) + " ) B0 =", "prime");
    Assign(s, "v" + S(V_J), 0, "H" + S(V_I) + " H" + S(V_I) + " *");
    Loop(s, -1, "inner");
    BreakIf(s, "H" + S(V_J) + " L" + S(N) + " >", "i1");
    Assign(s, "v" + S(V_FLAGS) + " " + flagsAt + "H" + S(V_J) + " )", 0, "B1");
    Assign(s, "v" + S(V_J), 1, "H" + S(V_I));
    LoopEnd(s, "inner");
    EndIf(s, "prime");
    Assign(s, "v" + S(V_I), 1, "B1");
    LoopEnd(s, "outer");
    Assign(s, "v" + S(V_COUNT), 0, "B0");
    Assign(s, "v" + S(V_K), 0, "B2");
    Loop(s, N - 1, "count");
    If(s, flagsAt + "H" + S(V_K) + " ) B0 =", "c1");
    Assign(s, "v" + S(V_COUNT), 1, "B1");
    EndIf(s, "c1");
    Assign(s, "v" + S(V_K), 1, "B1");
    LoopEnd(s, "count");
    s.Add(C_QUIT);
}

// A headless engine with both programs loaded; Run puts the SYSTEM thread at a label and runs
// passes until the program quits.
struct Engine {
    std::string folder;
    int32_t loopLabel = -1, sieveLabel = -1;

    bool Start() {
        InstallPlatform(HeadlessPlatformOps());
        HeadlessReset();
        folder = MakeScratchFolder();
        std::snprintf(GameFolderNative, sizeof GameFolderNative, "%s/", folder.c_str());
        ReleaseMode = 1;
        DeriveDataKeys();
        FillPathCharTable();
        InstallOpcodeTable(1);
        InstallAssignOperators();
        BuildObjectTrees(640, 480);
        FrameCounter = 0;
        QuitFlag = 0;
        KbnGame game;
        KbnScript& s = game.AddScript(0, "main.txt");
        s.Label("SYSTEM_START");
        s.Add(C_QUIT);
        LoopProgram(s);
        SieveProgram(s);
        for (int32_t v : {V_I, V_J, V_K, V_COUNT, V_X}) game.variables.push_back({1, 0, static_cast<uint16_t>(v), 1, {}, 0, 0.0, {}});
        game.variables.push_back({1, 0, V_FLAGS, 1, {static_cast<uint32_t>(N + 1)}, 0, 0.0, {}});
        if (!WriteGameLoose(folder, game) || StartScriptSystem() != 0) return false;
        loopLabel = FindLabel("loop", 4);
        sieveLabel = FindLabel("sieve", 5);
        return loopLabel >= 0 && sieveLabel >= 0;
    }
    void Run(int32_t label) {
        QuitFlag = 0;
        EnterStartLabel(label);
        for (int i = 0; i < 10 && QuitFlag == 0; i++) {
            FrameCounter += 1;
            RunScriptThreads(ThreadTreeRoot);
        }
    }
    void Stop() {
        ReleaseEngineRun();
        RemoveFolderTree(folder);
        GameFolderNative[0] = '\0';
        ReleaseMode = 0;
    }
};

const char* const kLuaLoopGlobal = "x = 0 for t = 1, 10000000 do x = x + 1 end result = x";
const char* const kLuaLoopLocal = "local x = 0 for t = 1, 10000000 do x = x + 1 end result = x";
const char* const kLuaSieveGlobal =
    "n = 1000000 flags = {} k = 0 while k <= n do flags[k] = 0 k = k + 1 end "
    "i = 2 while i * i <= n do if flags[i] == 0 then j = i * i while j <= n do flags[j] = 1 j = j + i end end "
    "i = i + 1 end count = 0 k = 2 while k <= n do if flags[k] == 0 then count = count + 1 end k = k + 1 end "
    "result = count";
const char* const kLuaSieveLocal =
    "local n = 1000000 local flags = {} local k = 0 while k <= n do flags[k] = 0 k = k + 1 end "
    "local i = 2 while i * i <= n do if flags[i] == 0 then local j = i * i while j <= n do flags[j] = 1 j = j + i end end "
    "i = i + 1 end local count = 0 k = 2 while k <= n do if flags[k] == 0 then count = count + 1 end k = k + 1 end "
    "result = count";

// Runs a program whose last statement stores its answer in the global "result" (cleared first);
// the answer, or -1 when the program failed or stored none.
int64_t RunLua(lua_State* L, const char* program) {
    lua_pushnil(L);
    lua_setglobal(L, "result");
    if (luaL_dostring(L, program) != 0) {
        lua_pop(L, 1);
        return -1;
    }
    lua_getglobal(L, "result");
    int isNumber = 0;
    const int64_t result = lua_tointegerx(L, -1, &isNumber);
    lua_pop(L, 1);
    return isNumber != 0 ? result : -1;
}

void BM_ScriptVsLua(benchmark::State& state) {
    Engine engine;
    if (!engine.Start()) {
        state.SkipWithError(ErrorReportText[0] != 0 ? ErrorReportText : "the engine did not start");
        for (auto _ : state) {}
        engine.Stop();
        return;
    }
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const bool sieve = state.range(1) == 1;
    const int32_t label = sieve ? engine.sieveLabel : engine.loopLabel;
    const int32_t answerVariable = sieve ? V_COUNT : V_X;
    const int64_t expected = sieve ? 78498 : TURNS;
    // Every run of every case must give the answer; the first wrong one is kept for the report.
    std::string wrong;
    auto check = [&](const char* name, int64_t result) {
        if (result != expected && wrong.empty()) wrong = std::string(name) + " gave " + S(result);
    };
    // The engine's answer variable is set to -1 before each run (one store, timed with the run).
    auto runEngine = [&](const char* name) {
        SetIntegerElement(answerVariable, 0, -1);
        engine.Run(label);
        check(name, GetIntegerElement(answerVariable, 0));
    };
    RunInterleaved(state, sieve ? "sieve 1,000,000" : "loop 10,000,000",
                   {{"engine", [&] { runEngine("engine"); }},
                    {"lua_globals", [&] { check("lua_globals", RunLua(L, sieve ? kLuaSieveGlobal : kLuaLoopGlobal)); }},
                    {"lua_locals", [&] { check("lua_locals", RunLua(L, sieve ? kLuaSieveLocal : kLuaLoopLocal)); }},
                    // The same program with every expression run as bytecode (decoded shapes
                    // off): engine / engine_bytecode is what the shapes save.
                    {"engine_bytecode", [&] {
                         ExpressionShapesEnabled = 0;
                         runEngine("engine_bytecode");
                         ExpressionShapesEnabled = 1;
                     }}},
                   static_cast<int>(state.range(0)));
    if (!wrong.empty()) state.SkipWithError(("a wrong answer (expected " + S(expected) + "): " + wrong).c_str());
    lua_close(L);
    engine.Stop();
}
BENCHMARK(BM_ScriptVsLua)->Args({7, 0})->Args({7, 1})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
