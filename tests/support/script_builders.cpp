// Test games shared by the script fixtures, the robustness tests and the fuzz targets.
#include "tests/support/script_builders.h"

namespace {

// Command slots used only by these builders; the header's enum holds the rest.
constexpr uint8_t C_LET = 39, C_DECLARE_INTEGER = 36, C_VARIABLE_OPERATION = 84, C_QUERY_VARIABLE = 85;

}  // namespace

// Adds script 0, the four shared variables and the error texts. Each listed id gets three string
// values, so 100010 reads "#100010 %s %s %s". Only 101600 takes a number as its third value.
void AddTestGameDefaults(KbnGame* game) {
    game->AddScript(0, "main.txt");
    game->variables = {
        {1, 0, V_INT, 1, {32}, 0, 0.0, {}},
        {1, 0, V_REAL, 2, {40}, 0, 0.0, {}},
        {1, 0, V_STR, 3, {4}, 0, 0.0, ExprAsm().Str("").bytes},
        {1, 0, V_N, 1, {8}, 0, 0.0, {}},
    };
    for (uint32_t id : {100010u, 100230u, 101140u, 101293u, 101300u, 101400u, 101420u,
                        102130u, 104010u, 108120u, 108180u, 900000u}) {
        game->errorMessages.push_back({id, "#" + std::to_string(id) + " %s %s %s"});
    }
    game->errorMessages.push_back({101600, "#101600 %s %s %d"});
}

// Searches linearly and returns the first script numbered n. Only when none matches does it add
// one, so n = 1 adds "script1.txt" once and later calls find that script.
KbnScript& ScriptOf(KbnGame* game, uint16_t n) {
    for (KbnScript& s : game->scripts) {
        if (s.number == n) return s;
    }
    return game->AddScript(n, "script" + std::to_string(n) + ".txt");
}

// V_INT[0] is set to 1 first, so the If takes its first branch. Elements 1 to 6 of V_INT then show
// which parts ran.
void AddRobustnessScripts(KbnGame* game) {
    KbnScript& s = ScriptOf(game, 0);
    s.Label("SYSTEM_START");
    Set(s, 0, 1);
    If(s, Cond(0, '=', 1), "end1", "else1");
    Set(s, 1, 1);
    Loop(s, 3, "le1");
    Inc(s, 2);
    s.Add(C_BREAKIF, {IntArg(0, 0)});
    Wait(s, 1);
    LoopEnd(s, "le1");
    s.Add(C_ELSE);
    s.Mark("else1");
    // Reached only when V_INT[0] is not 1: a value of 2 runs this branch, and any other value
    // falls through to else2.
    s.Add(C_ELSEIF, {IntArg(0, Cond(0, '=', 2)), TargetArg(1, "else2")});
    Set(s, 1, 2);
    s.Add(C_ELSE);
    s.Mark("else2");
    Set(s, 1, 3);
    s.Mark("end1");
    s.Add(C_ENDIF);
    s.Add(C_GOSUB, {TextArg(0, "sub"), IntArg(1, 5), RealArg(13, ExprAsm().Real(1.5).bytes), TextArg(22, "ab")});
    s.Add(C_THREAD, {TextArg(0, "worker"), TextArg(34, "work"), IntArg(4, 3)});
    s.Add(C_LET, {IntArg(0, ExprAsm().Ref(V_STR).Sub(V_STR).Int(1).End().bytes),
                  StrArg(1, ExprAsm().Str("te").Str("xt").Op('+').bytes)});
    // The jump target is built at run time from "lo" and "op" joined with '+', which spells the
    // "loop" label below.
    s.Add(C_GOTO, {StrArg(0, ExprAsm().Str("lo").Str("op").Op('+').bytes)});
    // This loop never exits: each pass counts in V_INT[3], calls "far" in script 1 and waits a
    // frame. The "sub" and "work" code below is reached only through the GOSUB and THREAD above.
    s.Label("loop");
    Inc(s, 3);
    s.Add(C_GOSUB, {TextArg(0, "far")});
    Wait(s, 1);
    s.Add(C_GOTO, {TextArg(0, "loop")});
    s.Label("sub");
    Inc(s, 4);
    Wait(s, 1);
    s.Add(C_RETURN, {IntArg(0, 7), TextArg(22, "back")});
    s.Label("work");
    Set(s, 5, 1);
    Wait(s, 2);
    s.Add(C_THREADEND);
    KbnScript& far = ScriptOf(game, 1);
    far.Label("far");
    far.Add(C_DECLARE_INTEGER, {IntArg(0, ExprAsm().Sub(1010).Int(2).Int(3).End().bytes), IntArg(1, 7)});
    Loop(far, 2, "lf");
    Inc(far, 6);
    Wait(far, 1);
    far.Add(C_CONTINUE, {IntArg(0, 1)});
    LoopEnd(far, "lf");
    // Integer to text, the size of a string array, and a label test.
    far.Add(C_VARIABLE_OPERATION, {IntArg(0, ElementRef(V_INT, 3)), IntArg(1, ElementRef(V_STR, 2)), IntArg(6, 1)});
    far.Add(C_QUERY_VARIABLE, {IntArg(0, ExprAsm().Ref(V_STR).bytes), IntArg(1, ElementRef(V_N, 0)), IntArg(2, 1)});
    far.Add(C_LABELEXISTS, {TextArg(0, "sub"), IntArg(1, ElementRef(V_INT, 8))});
    far.Add(C_RETURN);
    // Appended after the four shared variables; 1020 starts with the text "own".
    game->variables.push_back({2, 1, 1020, 3, {2}, 0, 0.0, ExprAsm().Str("own").bytes});
}

void AddSideFileExtras(KbnGame* game) {
    KbnScript& s = ScriptOf(game, 0);
    s.Label("SYSTEM_START");
    Wait(s, 1);
    s.Label("second");
    game->AddScript(1, "other.txt").Label("third");
    // Adds thirty labels, extra0 to extra29, all with the same trailing fields.
    for (int i = 0; i < 30; i++) game->extraLabels.push_back({"extra" + std::to_string(i), 1, 0, 0, 0});
    game->variables.push_back({2, 1, 1020, 3, {2, 3}, 0, 0.0, ExprAsm().Str("own").bytes});
    game->variables.push_back({1, 0, 1030, 2, {}, 0, 2.5, {}});
}
