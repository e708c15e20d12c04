// Control flow run as compiled scripts: the IF family, nesting limits, leaving IF levels, loop
// counts with BREAK and CONTINUE, GOSUB arguments and return values, RETURN across scripts,
// GOTO depths, the label test and the quit command.
#include "script/control_flow.h"

#include "tests/script/thread_fixture.h"

namespace {

using ControlFlowTest = ThreadGameTest;

TEST_F(ControlFlowTest, IfElseIfElseRunsExactlyOneBranch) {
    struct Row {
        int64_t value;
        int32_t branch;  // element set to 1
    };
    // Each value makes exactly one of the three conditions true: 1 the IF, 2 the ELSE IF, 3 the
    // final ELSE.
    for (Row row : {Row{1, 1}, Row{2, 2}, Row{3, 3}}) {
        SCOPED_TRACE(row.value);
        Restart();
        KbnScript& s = Script();
        s.Label("SYSTEM_START");
        Set(s, 0, row.value);
        If(s, Cond(0, '=', 1), "end", "elseif");
        Set(s, 1, 1);
        s.Add(C_ELSE);
        s.Mark("elseif");
        s.Add(C_ELSEIF, {IntArg(0, Cond(0, '=', 2)), TargetArg(1, "else")});
        Set(s, 2, 1);
        s.Add(C_ELSE);
        s.Mark("else");
        Set(s, 3, 1);
        s.Mark("end");
        s.Add(C_ENDIF);
        Set(s, 4, 1);
        Quit(s);
        Start();
        RunUntilQuit();
        EXPECT_EQ(Report(), "");
        // Only the element of the chosen branch is 1; element 4 after END IF always runs, and the
        // IF depth is back to 0.
        for (int32_t e = 1; e <= 3; e++) EXPECT_EQ(Int(e), e == row.branch ? 1 : 0) << e;
        EXPECT_EQ(Int(4), 1);
        EXPECT_EQ(System()->ifDepth, 0);
    }
}

// 63 levels of each kind open; the 64th is refused with 101600 naming its command.
TEST_F(ControlFlowTest, EachStackHoldsSixtyThreeLevels) {
    enum Kind { IF_LEVELS, LOOP_LEVELS, GOSUB_LEVELS };
    struct Row {
        Kind kind;
        const char* report;
        int64_t count;  // increments run: one per open level (and the first entry of a call)
    };
    const Row rows[] = {
        {IF_LEVELS, "#101600 IF IF 64", 63},
        {LOOP_LEVELS, "#101600 LOOP LOOP 64", 63},
        {GOSUB_LEVELS, "#101600 GOSUB GOSUB 64", 64},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.report);
        Restart();
        KbnScript& s = Script();
        s.Label("SYSTEM_START");
        // "again" increments and then calls itself; 63 calls succeed and the 64th is refused, so
        // the increment runs 64 times.
        if (row.kind == GOSUB_LEVELS) {
            s.Label("again");
            Inc(s, 0);
            s.Add(C_GOSUB, {TextArg(0, "again")});
        } else {
            // Each level is followed by an increment, so the 63 levels that open give 63
            // increments; the 64th open is refused.
            for (int i = 0; i < 64; i++) {
                if (row.kind == IF_LEVELS) If(s, ExprAsm().Int(1).bytes, "end");
                if (row.kind == LOOP_LEVELS) Loop(s, -1, "end");
                Inc(s, 0);
            }
        }
        Quit(s);
        // The "end" mark comes after Quit, so the level is only closed here if a jump lands on it.
        s.Mark("end");
        s.Add(C_ENDIF);
        Start();
        RunUntilQuit();
        EXPECT_EQ(Int(0), row.count);
        EXPECT_EQ(Report(), row.report);
        const ScriptThread* t = System();
        // A refused open leaves the depth at 63.
        EXPECT_EQ(row.kind == IF_LEVELS ? t->ifDepth : row.kind == LOOP_LEVELS ? t->loopDepth : t->gosubDepth, 63);
    }
}

TEST_F(ControlFlowTest, BreakIfAndRedoIfLeaveTheRightLevels) {
    struct Row {
        const char* name;
        uint8_t command;
        // -1 passes an explicit 0 as the number of levels.
        int64_t levels;      // 0: argument absent
        int64_t marks[3];    // inner after, outer after, end of script
        const char* report;
    };
    // Two nested IFs (both true). After the inner IF: the leaving command, then mark 0; after the
    // inner END IF mark 1; after the outer END IF mark 2.
    const Row rows[] = {
        {"break one", C_BREAKIF, 0, {0, 1, 1}, ""},
        {"break two", C_BREAKIF, 2, {0, 0, 1}, ""},
        {"break zero does nothing", C_BREAKIF, -1, {1, 1, 1}, ""},
        {"break three of two", C_BREAKIF, 3, {0, 0, 0}, "#101300 BREAKIF BREAKIF IF"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        KbnScript& s = Script();
        s.Label("SYSTEM_START");
        If(s, ExprAsm().Int(1).bytes, "outer");
        If(s, ExprAsm().Int(1).bytes, "inner");
        if (row.levels == 0) {
            s.Add(row.command);
        } else {
            s.Add(row.command, {IntArg(0, row.levels == -1 ? 0 : row.levels)});
        }
        Set(s, 0, 1);
        s.Mark("inner");
        s.Add(C_ENDIF);
        Set(s, 1, 1);
        s.Mark("outer");
        s.Add(C_ENDIF);
        Set(s, 2, 1);
        Quit(s);
        Start();
        RunUntilQuit();
        EXPECT_EQ(Report(), row.report);
        for (int e = 0; e < 3; e++) EXPECT_EQ(Int(e), row.marks[e]) << e;
        // The depth is only checked when the command succeeded; after the error the run stops
        // where it was.
        if (row.report[0] == '\0') {
            EXPECT_EQ(System()->ifDepth, 0);
        }
    }

    // REDO IF runs the IF again: the block repeats until its condition fails.
    Restart();
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    // REDO IF goes back to the IF while element 0 is below 3, so the body runs three times.
    If(s, Cond(0, '<', 3), "end");
    Inc(s, 0);
    s.Add(C_REDOIF);
    s.Mark("end");
    s.Add(C_ENDIF);
    Quit(s);
    Start();
    RunUntilQuit();
    EXPECT_EQ(Int(0), 3);
    EXPECT_EQ(System()->ifDepth, 0);
}

TEST_F(ControlFlowTest, LoopCountsBreakAndContinue) {
    struct Row {
        const char* name;
        int64_t count;
        int64_t breakAt;     // BREAK when the pass counter reaches it (0: never)
        int64_t continueAt;  // CONTINUE when it reaches it, skipping the second mark
        int64_t passes;      // mark 0: body entries
        int64_t tails;       // mark 1: body ends reached
    };
    // A count of 0 skips the body, a negative count other than -1 runs it once, and -1 repeats
    // until BREAK.
    const Row rows[] = {
        {"count 0 skips the body", 0, 0, 0, 0, 0},
        {"count 1 runs once", 1, 0, 0, 1, 1},
        {"count 3", 3, 0, 0, 3, 3},
        {"count -5 runs once", -5, 0, 0, 1, 1},
        {"endless until break", -1, 4, 0, 4, 3},
        {"continue on the last pass ends the loop", 3, 0, 3, 3, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Restart();
        KbnScript& s = Script();
        s.Label("SYSTEM_START");
        Loop(s, row.count, "end");
        Inc(s, 0);
        if (row.breakAt != 0) {
            // BREAK on pass 4 skips that pass's second increment, so passes is 4 and tails is 3.
            If(s, Cond(0, '=', row.breakAt), "b");
            s.Add(C_BREAK);
            s.Mark("b");
            s.Add(C_ENDIF);
        }
        if (row.continueAt != 0) {
            // CONTINUE on pass 3 of 3 skips the tail and ends the loop instead of starting a
            // fourth pass.
            If(s, Cond(0, '=', row.continueAt), "c");
            s.Add(C_CONTINUE);
            s.Mark("c");
            s.Add(C_ENDIF);
        }
        Inc(s, 1);
        LoopEnd(s, "end");
        Set(s, 2, 1);
        Quit(s);
        Start();
        RunUntilQuit();
        EXPECT_EQ(Report(), "");
        EXPECT_EQ(Int(0), row.passes);
        EXPECT_EQ(Int(1), row.tails);
        EXPECT_EQ(Int(2), 1);
        EXPECT_EQ(System()->loopDepth, 0);
        EXPECT_EQ(System()->ifDepth, 0);  // BREAK and CONTINUE restore the IF depth of the loop
    }
}

TEST_F(ControlFlowTest, BreakOutOfTwoLoopsAndLoopErrors) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    Loop(s, 5, "outer");
    Loop(s, 5, "inner");
    Inc(s, 0);
    // BREAK 2 leaves both loops on the first inner pass, so the outer increment never runs.
    s.Add(C_BREAK, {IntArg(0, 2)});
    LoopEnd(s, "inner");
    Inc(s, 1);
    LoopEnd(s, "outer");
    Set(s, 2, 1);
    // A BREAK with no open loop is refused with 101300 and names LOOP.
    s.Add(C_BREAK, {IntArg(0, 1)});
    Quit(s);
    Start();
    RunUntilQuit();
    EXPECT_EQ(Int(0), 1);
    EXPECT_EQ(Int(1), 0);
    EXPECT_EQ(Int(2), 1);
    EXPECT_EQ(Report(), "#101300 BREAK BREAK LOOP");

    Restart();
    KbnScript& t = Script();
    t.Label("SYSTEM_START");
    // LOOP END with no open loop reports 108120.
    t.Add(C_LOOPEND);
    Start();
    RunUntilQuit();
    EXPECT_EQ(ReportedId(), 108120);
}

TEST_F(ControlFlowTest, GosubArgumentsAndReturnValues) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    // GOSUB parameter 1 lands in integers[1] and parameter 22 in texts[2], as checked after the
    // first pass.
    s.Add(C_GOSUB, {TextArg(0, "sub"), IntArg(1, 5), TextArg(22, "ab")});
    Set(s, 1, 1);
    s.Add(C_GOSUB, {TextArg(0, "sub"), RealArg(13, ExprAsm().Real(1.5).bytes), TextArg(22, "x")});
    Quit(s);
    s.Label("sub");
    Inc(s, 0);
    Wait(s, 1);
    s.Add(C_RETURN, {IntArg(0, 7), RealArg(11, ExprAsm().Real(2.5).bytes), TextArg(22, "back")});
    Start();
    ScriptThread* t = System();

    Pass();  // into the first call
    ASSERT_EQ(Report(), "");
    EXPECT_EQ(t->gosubDepth, 1);
    // The arguments of call level 1 are in gosubArguments[1].
    const ThreadArgumentSet& args = t->gosubArguments[1];
    EXPECT_EQ(args.integers[1], 5);
    EXPECT_EQ(args.given[1], 1);
    EXPECT_STREQ(args.texts[2], "ab");
    EXPECT_EQ(args.given[2], 1);
    EXPECT_EQ(args.given[3], 0);
    EXPECT_EQ(args.reals[1], 0.0);
    // The buffer pointer is kept to show that the second call writes its text into the same
    // buffer.
    const char* firstBuffer = args.texts[2];
    // The call goes back to instruction 1, the Set right after the first GOSUB.
    EXPECT_EQ(t->gosubLevels[0].returnInstruction, 1);
    EXPECT_EQ(t->gosubLevels[0].callLine, 1);

    Pass();  // returns, calls again
    // RETURN parameter 0 lands in integers[1], 11 in reals[2] and 22 in texts[3] of
    // returnValues[0].
    const ThreadArgumentSet& back = t->returnValues[0];
    EXPECT_EQ(back.integers[1], 7);
    EXPECT_EQ(back.reals[2], 2.5);
    EXPECT_STREQ(back.texts[3], "back");
    EXPECT_EQ(back.given[4], 0);
    EXPECT_EQ(Int(1), 1);
    // The second call: integer 1 absent (cleared), real 2 given, text 2 reused in place.
    EXPECT_EQ(args.given[1], 0);
    EXPECT_EQ(args.integers[1], 0);
    EXPECT_EQ(args.reals[3], 1.5);
    EXPECT_EQ(args.texts[2], firstBuffer);
    EXPECT_STREQ(args.texts[2], "x");
    RunUntilQuit();
    EXPECT_EQ(Int(0), 2);
    EXPECT_EQ(t->gosubDepth, 0);
}

TEST_F(ControlFlowTest, ReturnGoesBackIntoTheCallingScript) {
    KbnScript& s = Script(0);
    s.Label("SYSTEM_START");
    Set(s, 0, 1);
    s.Add(C_GOSUB, {TextArg(0, "far")});
    Set(s, 2, 1);
    Quit(s);
    KbnScript& other = Script(1);
    other.Label("far");
    Set(other, 1, 1);
    Wait(other, 1);
    other.Add(C_RETURN);
    Start();
    // After one pass, SYSTEM is waiting inside script 1.
    Pass();
    EXPECT_EQ(System()->scriptNumber, 1);
    RunUntilQuit();
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Int(1), 1);
    EXPECT_EQ(Int(2), 1);
    // RETURN switched the thread back to script 0, where the Set after the GOSUB ran.
    EXPECT_EQ(System()->scriptNumber, 0);
}

TEST_F(ControlFlowTest, ReturnWithoutCallEndsAStartedThreadAndIsAnErrorInSystem) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    // THREAD starts a thread named "worker" at the label "work".
    s.Add(C_THREAD, {TextArg(0, "worker"), TextArg(34, "work")});
    Wait(s, 1);
    Set(s, 1, 1);
    s.Add(C_RETURN);
    s.Label("work");
    Set(s, 0, 1);
    s.Add(C_RETURN);
    Start();
    Pass();  // the worker, inserted before SYSTEM, runs in the same pass and ends
    EXPECT_EQ(Int(0), 1);
    // The worker's RETURN without a call ends that thread.
    EXPECT_EQ(Thread("worker"), nullptr);
    RunUntilQuit();
    EXPECT_EQ(Int(1), 1);
    // The same RETURN in SYSTEM is reported as error 101300 naming GOSUB, and the SYSTEM thread
    // stays.
    EXPECT_EQ(Report(), "#101300 RETURN RETURN GOSUB");
    EXPECT_NE(System(), nullptr);
}

TEST_F(ControlFlowTest, GotoTakesTheLabelDepthsWithinTheSubroutine) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    // Three IF levels are open when the subroutine is called.
    for (int i = 0; i < 3; i++) If(s, ExprAsm().Int(1).bytes, "end");
    s.Add(C_GOSUB, {TextArg(0, "sub")});
    s.Mark("end");
    Quit(s);
    s.Label("sub");
    s.Add(C_GOTO, {StrArg(0, ExprAsm().Str("in").Str("ner").Op('+').bytes)});  // looked up at run time
    s.Label("inner", 2, 1);
    Wait(s, 1);
    Start();
    Pass();
    EXPECT_EQ(Report(), "");
    // The label's depths are added to those at the call: 3 + 2 IF levels and 0 + 1 loop levels.
    EXPECT_EQ(System()->ifDepth, 5);
    EXPECT_EQ(System()->loopDepth, 1);

    Restart();
    KbnScript& t = Script();
    t.Label("SYSTEM_START");
    // A GOTO to a label that does not exist reports 108180 followed by the label name.
    t.Add(C_GOTO, {TextArg(0, "nowhere")});
    Start();
    Pass();
    EXPECT_EQ(Report().rfind("#108180 nowhere", 0), 0u);
}

TEST_F(ControlFlowTest, LabelExistsByDestinationType) {
    struct Row {
        int32_t var;
        const char* label;
        int64_t given;  // argument 3 given
        double stored;  // -1: nothing stored
        int32_t error;
    };
    const Row rows[] = {
        {V_INT, "SYSTEM_START", 1, 1, 0},
        {V_INT, "missing", 1, 0, 0},
        {V_REAL, "SYSTEM_START", 1, 1, 0},
        {V_INT, "SYSTEM_START", 0, -1, 0},
        {V_STR, "SYSTEM_START", 1, -1, 101140},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.var);
        Restart();
        KbnScript& s = Script();
        s.Label("SYSTEM_START");
        // Element 3 starts at -1, so "nothing stored" can be told apart from 0 and 1.
        Set(s, 3, -1);
        std::vector<KbnArg> args = {TextArg(0, row.label), IntArg(1, ElementRef(row.var, 3))};
        if (row.given) args.push_back(IntArg(2, 1));
        s.Add(C_LABELEXISTS, args);
        Quit(s);
        Start();
        // The real element also starts at -1, for the same reason.
        SetRealElement(V_REAL, 3, -1);
        RunUntilQuit();
        // A found label stores 1 and a missing one 0; if argument 3 is absent nothing is stored,
        // and a string destination is refused with 101140.
        EXPECT_EQ(ReportedId(), row.error);
        if (row.var == V_INT) {
            EXPECT_EQ(Int(3), static_cast<int64_t>(row.stored));
        }
        if (row.var == V_REAL) {
            EXPECT_EQ(GetRealElement(V_REAL, 3), row.stored);
        }
    }
}

TEST_F(ControlFlowTest, QuitStopsTheThreadAndCarriesTheRestartRequest) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    // 0x101 has a low byte of 1, which becomes the restart request.
    s.Add(C_QUIT, {IntArg(0, 0x101)});
    Set(s, 0, 1);
    Start();
    Pass();
    EXPECT_EQ(QuitFlag, 1);
    EXPECT_EQ(RestartRequest, 1);  // the low byte
    // QUIT stops the thread at once, so the Set after it never runs.
    EXPECT_EQ(Int(0), 0);
}

}  // namespace
