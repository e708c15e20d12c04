// Shared fixture of the scheduler, control-flow, thread and math tests: a game written by the
// compiled-file writer into a scratch folder, started with StartScriptSystem on the headless
// backend, and run pass by pass. Error messages read "#<id>" followed by their values, so a
// test can tell which message was reported and with what.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine_paths.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "core/pack_files.h"
#include "host/frame_loop.h"
#include "host/startup.h"
#include "platform/headless/headless.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/engine_config.h"
#include "script/evaluator.h"
#include "script/scheduler.h"
#include "script/variables.h"
#include "script_thread.h"
#include "tests/support/expr_asm.h"
#include "tests/support/kbn_writer.h"
#include "tests/support/pack_writer.h"
#include "tests/support/engine_run.h"

// Command slots the test scripts use.
enum : uint8_t {
    C_ELSEIF = 11, C_QUIT = 12, C_GOTO = 28, C_GOSUB = 29, C_IF = 30, C_ELSE = 31,
    C_BREAKIF = 32, C_REDOIF = 33, C_ENDIF = 34, C_LABELEXISTS = 38, C_LOOP = 41, C_BREAK = 42,
    C_CONTINUE = 43, C_LOOPEND = 44, C_MATH = 46, C_PROJECT = 47, C_RETURN = 62,
    C_THREAD = 77, C_THREADEND = 78, C_THREADGET = 79, C_WAIT = 86,
};

// Variables every test game declares: 1000 integer[32] (marks and counters), 1001 real[40],
// 1002 string[4], 1003 integer[8].
enum : int32_t { V_INT = 1000, V_REAL = 1001, V_STR = 1002, V_N = 1003 };

// Instruction builders.
inline std::vector<uint8_t> ElementRef(int32_t var, int32_t element) {
    return ExprAsm().Ref(var).Sub(var).Int(element).End().bytes;
}
inline std::vector<uint8_t> Element(int32_t var, int32_t element) {
    return ExprAsm().Sub(var).Int(element).End().bytes;
}
// var[element] = value (through MATH's power function: value ^ 1).
inline void Set(KbnScript& s, int32_t element, int64_t value, int32_t var = V_INT) {
    s.Add(C_MATH, {IntArg(0, ElementRef(var, element)), IntArg(1, value), IntArg(2, 1), IntArg(19, 1)});
}
// var[element] = expression.
inline void SetExpr(KbnScript& s, int32_t element, const std::vector<uint8_t>& expr) {
    s.Add(C_MATH, {IntArg(0, ElementRef(V_INT, element)), IntArg(1, expr), IntArg(2, 1), IntArg(19, 1)});
}
// V_INT[element] += 1.
inline void Inc(KbnScript& s, int32_t element) {
    SetExpr(s, element, ExprAsm().Append(Element(V_INT, element)).Int(1).Op('+').bytes);
}
// Condition "V_INT[element] <op> value".
inline std::vector<uint8_t> Cond(int32_t element, char op, int64_t value) {
    return ExprAsm().Append(Element(V_INT, element)).Int(value).Op(op).bytes;
}
inline KbnArg NoTarget(uint8_t parameterId) { return RawFieldsArg(parameterId, 0, 0); }
inline void If(KbnScript& s, const std::vector<uint8_t>& cond, const std::string& end,
               const std::string& elseMark = "") {
    s.Add(C_IF, {IntArg(0, cond), elseMark.empty() ? NoTarget(1) : TargetArg(1, elseMark), TargetArg(2, end)});
}
inline void Loop(KbnScript& s, int64_t count, const std::string& end) {
    s.Add(C_LOOP, {IntArg(0, count), TargetArg(1, end)});
}
inline void LoopEnd(KbnScript& s, const std::string& mark) {
    s.Mark(mark);
    s.Add(C_LOOPEND);
}
inline void Wait(KbnScript& s, int64_t frames, int64_t ms = 0) {
    std::vector<KbnArg> args;
    if (frames != 0) args.push_back(IntArg(0, frames));
    if (ms != 0) args.push_back(IntArg(1, ms));
    s.Add(C_WAIT, args);
}
inline void Quit(KbnScript& s) { s.Add(C_QUIT); }

class ThreadGameTest : public ::testing::Test {
protected:
    static constexpr uint32_t START_TIME = 0xFFFFFF00u;  // near the clock's wrap

    void SetUp() override {
        InstallPlatform(HeadlessPlatformOps());
        HeadlessReset();
        HeadlessSetTime(START_TIME);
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
        RestartRequest = 0;
        game.AddScript(0, "main.txt");
        game.variables = {
            {1, 0, V_INT, 1, {32}, 0, 0.0, {}},
            {1, 0, V_REAL, 2, {40}, 0, 0.0, {}},
            {1, 0, V_STR, 3, {4}, 0, 0.0, ExprAsm().Str("").bytes},
            {1, 0, V_N, 1, {8}, 0, 0.0, {}},
        };
        for (uint32_t id : {100010u, 100230u, 101140u, 101293u, 101300u, 101400u, 101420u,
                            102130u, 104010u, 108120u, 108180u, 900000u}) {
            game.errorMessages.push_back({id, "#" + std::to_string(id) + " %s %s %s"});
        }
        game.errorMessages.push_back({101600, "#101600 %s %s %d"});
    }
    void TearDown() override {
        ReleaseEngineRun();
        RemoveFolderTree(folder);
        GameFolderNative[0] = '\0';
        ReleaseMode = 0;
        RestartRequest = 0;
        DebugMode = 0;
    }

    // The script of number n (0 is added by SetUp).
    KbnScript& Script(uint16_t n = 0) {
        for (KbnScript& s : game.scripts) {
            if (s.number == n) return s;
        }
        return game.AddScript(n, "script" + std::to_string(n) + ".txt");
    }

    // Starts over with an empty game (for tests that walk a table of games).
    void Restart() {
        TearDown();
        game = KbnGame();
        SetUp();
    }

    // Writes the game and starts the script system; the SYSTEM thread stands at SYSTEM_START.
    void Start() {
        ASSERT_TRUE(WriteGameLoose(folder, game));
        ASSERT_EQ(StartScriptSystem(), 0) << ErrorReportText;
        ErrorReportText[0] = '\0';
    }
    // One scheduler pass.
    void Pass() {
        FrameCounter += 1;
        RunScriptThreads(ThreadTreeRoot);
    }
    // Passes until the quit flag is set, at most limit.
    void RunUntilQuit(int limit = 100) {
        for (int i = 0; i < limit && QuitFlag == 0; i++) Pass();
    }

    static ScriptThread* Thread(const char* treePath) {
        TreeNode* node = FindNodeByPath(ThreadTreeRoot, treePath, 2);
        return node != nullptr ? static_cast<ScriptThread*>(node->payload) : nullptr;
    }
    static ScriptThread* System() { return Thread("SYSTEM"); }
    static int64_t Int(int32_t element) { return GetIntegerElement(V_INT, element); }

    // The report since Start: "#<id> <values>", or "" when there was none.
    static std::string Report() {
        const char* hash = std::strchr(ErrorReportText, '#');
        return hash != nullptr ? std::string(hash) : std::string();
    }
    static int32_t ReportedId() {
        const char* hash = std::strchr(ErrorReportText, '#');
        return hash != nullptr ? std::atoi(hash + 1) : 0;
    }

    KbnGame game;
    std::string folder;
};
