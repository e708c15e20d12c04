// Builders of test scripts for the compiled-file writer: the command slots and variables the
// test games use, and one-line forms of the instructions they are made of. Shared by the script
// fixtures, the robustness tests and the fuzz targets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/expr_asm.h"
#include "tests/support/kbn_writer.h"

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

// The variables (V_INT, V_REAL, V_STR, V_N), script 0 "main.txt" and the error messages every
// test game has; the texts read "#<id>" followed by their values.
void AddTestGameDefaults(KbnGame* game);
// The script of number n, added (named "script<n>.txt") when the game has none.
KbnScript& ScriptOf(KbnGame* game, uint16_t n);

// Scripts 0 and 1 of the robustness game: every control-flow road, a call into script 1, a
// started thread, labels looked up at run time, assignments and declarations.
void AddRobustnessScripts(KbnGame* game);
// A short script 0 with two labels, a script 1, thirty more labels and variables of every
// scope, for the side files.
void AddSideFileExtras(KbnGame* game);
