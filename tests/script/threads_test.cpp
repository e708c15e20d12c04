// The scheduler (order with folders and disabled threads, waits on the virtual clock, the re-run
// limit, threads ended during the walk, the inactive pause, the debug corner stop), the thread
// commands, and the thread state text's golden bytes, round trip and refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/message_queue.h"
#include "script/engine_config.h"
#include "tests/script/thread_fixture.h"
#include "tree_payloads.h"

namespace {

// Adds helpers that put threads straight into the live thread tree after Start, so a test can
// choose names, folders and sort keys instead of starting threads from script.
class SchedulerTest : public ThreadGameTest {
protected:
    // A label whose thread records its visit: V_INT[0] counts visits, V_INT[slot] gets the count.
    void RecordingLabel(const std::string& name, int32_t slot) {
        KbnScript& s = Script();
        s.Label(name);
        Inc(s, 0);
        SetExpr(s, slot, Element(V_INT, 0));
        // Yielding for one pass before jumping back makes each thread record exactly once per
        // pass, so V_INT[slot] shows its place in that pass's walk.
        Wait(s, 1);
        s.Add(C_GOTO, {TextArg(0, name)});
    }
    // Creates the node under ThreadTreeRoot with the given sort key and folder flag (1 for a
    // folder), then attaches a fresh thread as its payload; folders get a thread too, which is
    // where their enable flags live.
    static TreeNode* AddNode(const char* path, int64_t key, uint8_t folder) {
        TreeNode* node = CreateTreeNode(ThreadTreeRoot, path, folder, key, nullptr);
        EXPECT_NE(node, nullptr) << path;
        NewScriptThread(node);
        return node;
    }
    // Moves the new thread into the label's script and instruction; the label must exist, as the
    // found index is used without a check.
    static ScriptThread* AddThread(const char* path, int64_t key, const char* label) {
        ScriptThread* t = static_cast<ScriptThread*>(AddNode(path, key, 0)->payload);
        const LabelRecord& l = LabelTable.labels[FindLabel(label, static_cast<uint32_t>(std::strlen(label)))];
        EnterThreadScript(t, l.scriptNumber);
        t->programCounter = l.instructionIndex;
        return t;
    }
    // SYSTEM only waits and loops, so it changes no V_INT element and the added threads are the
    // only recorders.
    void IdleSystem() {
        KbnScript& s = Script();
        s.Label("SYSTEM_START");
        Wait(s, 1);
        s.Add(C_GOTO, {TextArg(0, "SYSTEM_START")});
    }
};

TEST_F(SchedulerTest, SiblingsRunLastFirstAndDisabledOnesAreSkipped) {
    IdleSystem();
    for (int k = 1; k <= 5; k++) RecordingLabel("rec" + std::to_string(k), k);
    Start();
    AddThread("t1", 5, "rec1");
    AddThread("t2", 200, "rec2");
    TreeNode* folder = AddNode("f", 50, 1);
    AddThread("f/t3", 1, "rec3");
    AddThread("f/t4", 2, "rec4");
    ScriptThread* t5 = AddThread("t5", 300, "rec5");
    t5->enable2 = 2;  // 1 & 2 == 0
    Pass();
    EXPECT_EQ(Report(), "");
    // Keys sort ascending and the walk runs from the end: t5 (300) is disabled, then t2 (200)
    // records 1, folder f (50) runs f/t4 (2) as 2 and f/t3 (1) as 3, and t1 (5) records 4.
    const int64_t order[] = {0, 4, 1, 3, 2, 0};
    for (int k = 1; k <= 5; k++) EXPECT_EQ(Int(k), order[k]) << k;

    // Disabling the folder's own thread skips both of its children; only t2 then t1 run, giving 1
    // and 2.
    static_cast<ScriptThread*>(folder->payload)->enable1 = 0;
    // Clears the visit counter in element 0 as well, so the second pass counts from 1 again.
    for (int k = 0; k <= 5; k++) SetIntegerElement(V_INT, k, 0);
    Pass();
    const int64_t without[] = {0, 2, 1, 0, 0, 0};
    for (int k = 1; k <= 5; k++) EXPECT_EQ(Int(k), without[k]) << k;
    EXPECT_EQ(Thread("f/t3")->enable1, 1);  // the folder's flag, not the threads'
}

// Positions are counted afresh after a thread edits the list it is walked in: a thread started
// in front shifts every later position by one, so the walk meets the older thread again and a
// sibling waits for the next pass. A pass without edits takes them all, last first.
TEST_F(SchedulerTest, ThreadStartedDuringTheWalkShiftsTheRemainingPositions) {
    IdleSystem();
    for (int k = 1; k <= 4; k++) RecordingLabel("rec" + std::to_string(k), k);
    KbnScript& s = Script();
    s.Label("starter");
    s.Add(C_THREAD, {TextArg(0, "w/n"), TextArg(34, "rec4")});  // takes position 1
    Wait(s, 1000);
    Start();
    AddNode("w", 1000, 1);
    AddThread("w/a", 10, "rec1");
    AddThread("w/b", 20, "rec2");
    AddThread("w/c", 30, "starter");
    AddThread("w/d", 40, "rec3");
    // Positions before the pass are a1 b2 c3 d4; d runs at 4, c at 3 puts n at 1, giving n1 a2 b3
    // c4 d5, so the walk goes on at 2 (a) and then 1 (n), and b misses this pass.
    Pass();
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(FindNodeByPath(ThreadTreeRoot, "w/n", 0)->sortKey, 1);
    const int64_t first[] = {0, 2, 0, 1, 3};  // d, (c), a at position 2, n at position 1
    for (int k = 1; k <= 4; k++) EXPECT_EQ(Int(k), first[k]) << k;
    Pass();
    const int64_t second[] = {0, 6, 5, 4, 7};  // d, (c), b, a, n
    for (int k = 1; k <= 4; k++) EXPECT_EQ(Int(k), second[k]) << k;
}

TEST_F(SchedulerTest, WaitsCountPassesAndTheClockAcrossItsWrap) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    Inc(s, 0);
    Wait(s, 0, 300);  // due 0x2C, past the wrap
    Inc(s, 1);
    Wait(s, 3);
    Inc(s, 2);
    s.Add(C_WAIT);  // neither frames nor time: no yield
    Inc(s, 3);
    Wait(s, 1);
    Inc(s, 4);
    Quit(s);
    Start();
    struct Step {
        uint32_t advance;  // ms before the pass
        int64_t reached;   // highest element set after it
    };
    // Pass 0 enters SYSTEM and starts the 300 ms wait; it ends only once 299 + 1 ms have been
    // added, and pass 3 then starts a three-pass wait that passes 4 and 5 hold and pass 6 ends;
    // pass 6 runs through the empty wait and starts a one-pass wait that pass 7 ends with the
    // quit.
    const Step steps[] = {{0, 0}, {0, 0}, {299, 0}, {1, 1}, {0, 1}, {0, 1}, {0, 3}, {0, 4}};
    int i = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(i++);
        HeadlessAdvanceTime(step.advance);
        Pass();
        for (int e = 0; e <= 4; e++) EXPECT_EQ(Int(e), e <= step.reached ? 1 : 0) << e;
    }
    EXPECT_EQ(QuitFlag, 1);
}

// Within one value of FrameStepCount a request raises SchedulerRerun only MAX_SCHEDULER_RERUNS
// times; the next one is ignored until the step count changes.
TEST_F(SchedulerTest, ReRunsPerFrameAreLimited) {
    FrameStepCount = 41;
    for (int i = 0; i < MAX_SCHEDULER_RERUNS; i++) {
        SchedulerRerun = 0;
        RequestSchedulerRerun();
        ASSERT_EQ(SchedulerRerun, 1) << i;
    }
    SchedulerRerun = 0;
    RequestSchedulerRerun();
    EXPECT_EQ(SchedulerRerun, 0);
    FrameStepCount += 1;
    RequestSchedulerRerun();
    EXPECT_EQ(SchedulerRerun, 1);
    // Clears the flag the last request raised.
    SchedulerRerun = 0;
}

TEST_F(SchedulerTest, ThreadsEndedDuringTheWalkAreFreedAfterIt) {
    IdleSystem();
    KbnScript& s = Script();
    s.Label("c");
    s.Add(C_THREADEND, {TextArg(0, "f/b")});  // not yet visited
    Set(s, 5, 1);
    // Thread c sets element 5 but not 7 before the first pass ends, and sets 7 only on the second
    // pass.
    s.Add(C_THREADEND, {TextArg(0, "g/c")});  // a namesake elsewhere: this thread yields
    Set(s, 7, 1);
    Wait(s, 100);
    s.Label("a");
    s.Add(C_THREADEND, {TextArg(0, "f")});  // the folder holding this thread
    Set(s, 6, 1);
    s.Add(C_THREADEND);  // and itself
    Set(s, 8, 1);
    s.Label("b");
    Set(s, 9, 1);
    Wait(s, 100);
    Start();
    AddNode("f", 1, 1);
    AddThread("f/a", 1, "a");
    AddThread("f/b", 2, "b");
    AddNode("g", 0, 1);
    AddThread("g/c", 1, "b");
    AddThread("c", 2, "c");
    // The root walk goes c (2), f (1), g (0); c ends f/b and g/c before they are reached, and in
    // f, a ends its own folder yet still runs on to set element 6, then ends itself before element
    // 8.
    Pass();
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Int(5), 1);
    EXPECT_EQ(Int(6), 1);
    EXPECT_EQ(Int(7), 0);
    EXPECT_EQ(Int(8), 0);
    EXPECT_EQ(Int(9), 0);  // f/b and g/c were ended before their turn
    EXPECT_EQ(FindNodeByPath(ThreadTreeRoot, "f", 1), nullptr);
    // After the walk no thread is current, and the ended folder f and its threads are gone from
    // the tree.
    EXPECT_EQ(CurrentThread, nullptr);
    Pass();
    EXPECT_EQ(Int(7), 1);
}

// With the message loop running, RunWhileInactive off and timers paused, a pass waits on the clock
// before running SYSTEM's next instruction.
TEST_F(SchedulerTest, PauseWhileInactiveWaitsThenRunsTheInstruction) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    Set(s, 0, 1);
    Wait(s, 1);
    Start();
    struct Row {
        bool quit;       // the quit message arrives during the wait
        int64_t ran;     // the instruction ran
    };
    for (Row row : {Row{false, 1}, Row{true, 0}}) {
        SCOPED_TRACE(row.quit);
        // Sends SYSTEM back to its first instruction so each row runs the Set again.
        System()->programCounter = 0;
        SetIntegerElement(V_INT, 0, 0);
        MessageLoopRunning = 1;
        RunWhileInactive = 0;
        TimersPaused = 1;
        if (row.quit) HeadlessQueueEvent(EngineMessage{0, KR_WM_QUIT, 0, 0});
        uint32_t before = Platform->GetTime();
        Pass();
        EXPECT_EQ(Int(0), row.ran);
        // Without a quit the pass advances the headless clock by 10 ms and then runs Set; a queued
        // quit ends the wait at once with no time spent and no instruction run.
        EXPECT_EQ(Platform->GetTime() - before, row.quit ? 0u : 10u);
    }
    // Restores the globals this test changed.
    RunWhileInactive = 1;
    TimersPaused = 0;
    MessageLoopRunning = 0;
}

TEST_F(SchedulerTest, DebugCornersAskOnceAllFourWereVisited) {
    // Desktop 1920 x 1080 (the headless default): corners reach 8 pixels in.
    DebugCornersVisited = 0;
    NoteDebugCursor(960, 540);
    NoteDebugCursor(9, 8);  // just outside
    EXPECT_EQ(DebugCornersVisited, 0);
    // The answer is queued before the box appears; the box is asked only when the fourth distinct
    // corner is reached.
    HeadlessQueueMessageBoxAnswer(KR_IDNO);
    // Bottom right (1919 - 8, 1079 - 8), bottom left and top left at 8 pixels in all count; top
    // right then completes the set.
    NoteDebugCursor(1911, 1071);
    NoteDebugCursor(0, 1079);
    NoteDebugCursor(8, 8);
    EXPECT_TRUE(HeadlessBoxCalls().empty());
    NoteDebugCursor(1919, 0);
    ASSERT_EQ(HeadlessBoxCalls().size(), 1u);
    EXPECT_EQ(HeadlessBoxCalls()[0].caption, "[\x83" "f\x83o\x83" "b\x83O\x8B@\x94\x5C]");
    EXPECT_EQ(HeadlessBoxCalls()[0].style, KR_MB_YESNO | KR_MB_ICONINFO);
    EXPECT_EQ(QuitFlag, 0);
    EXPECT_EQ(DebugCornersVisited, 0);  // answering no starts a new collection
    HeadlessQueueMessageBoxAnswer(KR_IDYES);
    // Three corners are not enough for a second box; the fourth, bottom left at (3, 1075), asks
    // again, and yes sets QuitFlag.
    for (auto [x, y] : {std::pair{1919, 1079}, {0, 0}, {1919, 0}}) NoteDebugCursor(x, y);
    EXPECT_EQ(HeadlessBoxCalls().size(), 1u);
    NoteDebugCursor(3, 1075);
    EXPECT_EQ(HeadlessBoxCalls().size(), 2u);
    EXPECT_EQ(QuitFlag, 1);
}

// ---- Thread commands.

using ThreadCommandTest = SchedulerTest;

TEST_F(ThreadCommandTest, OrderValueOperators) {
    struct Row {
        uint8_t op;
        int64_t value;
        bool rerun;
        int64_t key;
    };
    // Each row gives argument 3's operator byte and value, whether argument 37 asks for a re-run,
    // and w's expected sort key; w starts at 10, so operator 1 with 10 gives 20.
    const Row rows[] = {
        {1, 10, false, 20}, {1, 10, true, 30}, {2, 50, false, 1}, {0, 0, false, 0},
        {3, 0, false, 1},   {4, 0, false, 10}, {4, 3, false, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.op) + " " + std::to_string(row.value));
        Restart();
        IdleSystem();
        KbnScript& s = Script();
        s.Label("main");
        // IntArg's third parameter carries the operator applied to the order value.
        std::vector<KbnArg> args = {TextArg(0, "w"), IntArg(3, row.value, row.op)};
        if (row.rerun) args.push_back(IntArg(37, 1));
        s.Add(C_THREAD, args);
        Wait(s, 100);
        Start();
        AddThread("w", 10, "SYSTEM_START");
        // The driver's key 500 sorts above w's, so the walk runs it first, in the same pass.
        AddThread("driver", 500, "main");
        Pass();
        EXPECT_EQ(Report(), "");
        EXPECT_EQ(FindNodeByPath(ThreadTreeRoot, "w", 0)->sortKey, row.key);
        EXPECT_EQ(SchedulerRerun, row.rerun ? 1 : 0);
        SchedulerRerun = 0;
    }
}

TEST_F(ThreadCommandTest, StartCreatesAThreadAtItsLabelWithStartArguments) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    // Argument 34 names the label, 4 and 5 become start integers 1 and 2, 14 becomes real 1, and 2
    // given as 0 leaves the thread disabled.
    s.Add(C_THREAD, {TextArg(0, "n"), TextArg(34, "work"), IntArg(4, 11), IntArg(5, -2), IntArg(14, 3),
                     IntArg(2, 0)});
    s.Add(C_THREAD, {TextArg(0, "nothere")});
    s.Label("work");
    Set(s, 0, 1);
    Wait(s, 1);
    Start();
    Pass();
    // The THREAD without a label is reported by its name and does not stop SYSTEM's pass.
    EXPECT_EQ(Report(), "#101400 THREAD nothere %s");
    ScriptThread* t = Thread("n");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(FindNodeByPath(ThreadTreeRoot, "n", 0)->sortKey, 1);
    EXPECT_EQ(t->startArguments.integers[1], 11);
    EXPECT_EQ(t->startArguments.integers[2], -2);
    EXPECT_EQ(t->startArguments.reals[1], 3.0);
    // Instruction 2 is the first after "work", following SYSTEM's two THREAD commands.
    EXPECT_EQ(t->programCounter, 2u);
    EXPECT_EQ(t->enable2, 0);
    EXPECT_EQ(Int(0), 0);  // disabled: it never ran

    Restart();
    KbnScript& u = Script();
    u.Label("SYSTEM_START");
    // A name ending in a slash is refused, and the report shows it without the slash.
    u.Add(C_THREAD, {TextArg(0, "x/"), TextArg(34, "SYSTEM_START")});
    Start();
    Pass();
    EXPECT_EQ(Report(), "#101293 THREAD x %s");
}

TEST_F(ThreadCommandTest, EndRefusesSystemAndMissingThreads) {
    struct Row {
        const char* path;
        const char* report;
    };
    const Row rows[] = {
        {"SYSTEM", "#101420 THREADEND %s %s"},
        {"", "#101420 THREADEND %s %s"},
        {"nothere", "#101400 THREADEND nothere %s"},
        {"zz/a", "#100230"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        Restart();
        KbnScript& s = Script();
        s.Label("SYSTEM_START");
        s.Add(C_THREADEND, {TextArg(0, row.path)});
        Start();
        Pass();
        // rfind at position 0 checks that the report starts with the expected text, since the last
        // row's report goes on past its id.
        EXPECT_EQ(Report().rfind(row.report, 0), 0u) << Report();
        // SYSTEM survives every refused end.
        EXPECT_NE(System(), nullptr);
    }
}

TEST_F(ThreadCommandTest, QueryAnswersByTheFirstGivenArgument) {
    struct Row {
        const char* path;
        int32_t query;  // argument number
        int32_t var;
        int64_t integer;
        const char* text;
    };
    const Row rows[] = {
        {"SYSTEM", 3, V_INT, 1, nullptr},     {"SYSTEM", 4, V_INT, 1, nullptr},
        {"SYSTEM", 6, V_INT, 100, nullptr},   {"SYSTEM", 17, V_INT, 1, nullptr},
        {"", 9, V_INT, 3, nullptr},           {"SYSTEM", 9, V_INT, 3, nullptr},
        {"SYSTEM", 7, V_STR, 0, "main.txt"},  {"SYSTEM", 7, V_INT, -7, nullptr},
        {"nothere", 7, V_STR, 0, ""},         {"nothere", 3, V_INT, 0, nullptr},
        {"SYSTEM", 8, V_REAL, 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " " + std::to_string(row.query));
        Restart();
        KbnScript& s = Script();
        s.Label("SYSTEM_START");
        Set(s, 1, -7);
        If(s, ExprAsm().Int(1).bytes, "end");
        // row.query is one more than the number IntArg takes; argument 17 is also given, and the
        // earlier argument decides the answer.
        s.Add(C_THREADGET, {TextArg(0, row.path), IntArg(1, ElementRef(row.var, 1)),
                            IntArg(static_cast<uint8_t>(row.query - 1), 1), IntArg(17, 1)});
        s.Mark("end");
        s.Add(C_ENDIF);
        Quit(s);
        Start();
        // Old values are set first so the test sees whether the query overwrote them: 9.5 becomes
        // 0.0, while a text answer into an integer leaves -7.
        SetStringElement(V_STR, 1, "old");
        SetRealElement(V_REAL, 1, 9.5);
        RunUntilQuit();
        EXPECT_EQ(Report(), "");
        if (row.var == V_INT) {
            EXPECT_EQ(Int(1), row.integer);
        }
        if (row.var == V_REAL) {
            EXPECT_EQ(GetRealElement(V_REAL, 1), 0.0);
        }
        if (row.var == V_STR) {
            EXPECT_STREQ(GetStringElement(V_STR, 1), row.text);
        }
    }
}

// ---- The state text.

class ThreadStateTest : public ThreadGameTest {
protected:
    // Adds scripts 1 and 2 with ten instructions each, so program counters 0 to 9 are valid for
    // them; calloc gives two zeroed threads outside the tree for encoding and restoring.
    void SetUp() override {
        ThreadGameTest::SetUp();
        KbnScript& s = Script();
        s.Label("SYSTEM_START");
        Wait(s, 1);
        KbnScript& a = game.AddScript(1, "a.tx");
        for (int i = 0; i < 10; i++) a.Add(9);
        KbnScript& c = game.AddScript(2, "c.tx");  // listed, but its file goes missing
        for (int i = 0; i < 10; i++) c.Add(9);
        Start();
        thread = static_cast<ScriptThread*>(std::calloc(1, sizeof(ScriptThread)));
        other = static_cast<ScriptThread*>(std::calloc(1, sizeof(ScriptThread)));
    }
    void TearDown() override {
        std::free(thread);
        std::free(other);
        ThreadGameTest::TearDown();
    }
    // Sizes the text by ThreadStateLength and expects encoding to fill exactly that many bytes.
    std::string Encode(const ScriptThread* t) {
        std::string out(static_cast<size_t>(ThreadStateLength(t)), '\0');
        EXPECT_EQ(EncodeThreadState(out.data(), out.size(), t), static_cast<int64_t>(out.size()));
        return out;
    }
    // Puts one level on each of the IF, GOSUB and loop stacks.
    void FillLevels() {
        thread->ifDepth = 1;
        thread->ifLevels[0] = {2, 0x1A, 0x2B};
        thread->gosubDepth = 1;
        thread->gosubLevels[0] = {1, 0, 3, 1, 77};
        thread->loopDepth = 1;
        thread->loopLevels[0] = {1, 4, 9, 2, -1};
    }

    ScriptThread* thread;
    ScriptThread* other;
};

const std::string MAGIC("\x01\x02\x03\x04\x05\x06\x07\x08", 8);

TEST_F(ThreadStateTest, GoldenBytes) {
    thread->scriptNumber = 1;
    thread->programCounter = 5;
    thread->messageBlockArgument[0] = 0x12345678;
    std::string bare = Encode(thread);
    EXPECT_EQ(bare.size(), 46u);
    // Each hex nibble is written as a letter from a (0) to p (15), so 0x12345678 reads bcdefghi,
    // program counter 5 reads aaaaaaaf, and 4 is the length of "a.tx"; 8 + 5 × 2 + 3 × 8 + 4 gives
    // 46 bytes.
    EXPECT_EQ(bare, MAGIC + "aa" "aa" "aa" "aa" "aa" "bcdefghi" "aaaaaaaf" "aaaaaaae" "a.tx");

    FillLevels();
    // The IF level's 0x1A and 0x2B read bk and cl, and the loop count -1 reads pppppppp.
    EXPECT_EQ(Encode(thread), MAGIC + "ab" "ac" "aaaaaabk" "aaaaaacl" "aa"
                                      "ab" "ab" "aa" "aaaaaaad" "aaaaaaab"
                                      "ab" "ab" "aaaaaaae" "aaaaaaaj" "aaaaaaac" "pppppppp"
                                      "aa" "bcdefghi" "aaaaaaaf" "aaaaaaae" "a.tx");
}

TEST_F(ThreadStateTest, RoundTripAndNameCase) {
    FillLevels();
    thread->scriptNumber = 1;
    thread->programCounter = 7;
    thread->reserved1 = 0xC3;
    std::string text = Encode(thread);
    ASSERT_EQ(RestoreThreadState(text.data(), text.size(), other), static_cast<int64_t>(text.size()));
    EXPECT_EQ(Encode(other), text);
    EXPECT_EQ(other->loopLevels[0].count, -1);
    // Fields outside the levels, such as reserved1, come through a restore unchanged.
    EXPECT_EQ(other->reserved1, 0xC3);
    EXPECT_EQ(other->script, nullptr);  // entering the script is the caller's step

    // Restoring with the name in upper case still finds script 1, so script names compare without
    // case.
    std::string upper = text.substr(0, text.size() - 4) + "A.TX";
    std::memset(other, 0, sizeof *other);
    EXPECT_GT(RestoreThreadState(upper.data(), upper.size(), other), 0);
    EXPECT_EQ(other->scriptNumber, 1);
    EXPECT_EQ(RestoreThreadState(nullptr, 0, other), -1);
    EXPECT_EQ(EncodeThreadState(upper.data(), 10, thread), -1);  // too small a buffer
}

TEST_F(ThreadStateTest, DamagedTextsAreRefusedAndChangeNothing) {
    thread->scriptNumber = 1;
    thread->programCounter = 5;
    FillLevels();
    const std::string good = Encode(thread);
    auto with = [&](size_t at, const std::string& bytes) {
        std::string t = good;
        t.replace(at, bytes.size(), bytes);
        return t;
    };
    struct Row {
        const char* name;
        std::string text;
        int32_t error;
    };
    // From the end: four name bytes, eight for its length, then the eight-letter program counter.
    const size_t pcAt = good.size() - 4 - 16;
    const Row rows[] = {
        {"bad magic", with(0, "\x09"), 900000},
        {"cut short", good.substr(0, good.size() - 12), 900000},
        {"IF depth 64", with(8, "ea"), 900000},
        {"loop depth 200 at an IF", with(10, "mi"), 900000},
        {"not a letter", with(12, "z"), 900000},
        {"return script not listed", with(8 + 2 + 18 + 2 + 2 + 2 + 2 + 8, "aaaaaaah"), 900000},
        {"program counter past the script", with(pcAt, "aaaaaaak"), 900000},
        {"name longer than the text", with(good.size() - 12, "aaaaaaaf"), 900000},
        {"unknown script", with(good.size() - 4, "b.tx"), 102130},
        {"script file missing", with(good.size() - 4, "c.tx"), 102130},
    };
    // Removes script 2's compiled file, so c.tx stays listed with no file behind it.
    std::filesystem::remove(folder + "/krbin/krt00002.kbn");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ErrorReportText[0] = '\0';
        // Fills the target with 0x5A and keeps a copy, so any byte written by a refused restore
        // shows up in the comparison.
        std::memset(other, 0x5A, sizeof *other);
        ScriptThread before;
        std::memcpy(&before, other, sizeof before);
        // "ea" makes the IF depth 0x40 (64), "mi" is 200, the GOSUB field at 44 names script 7,
        // and "aaaaaaak" puts the counter at 10, past a.tx's last instruction (9).
        EXPECT_EQ(RestoreThreadState(row.text.data(), row.text.size(), other), 0);
        EXPECT_EQ(ReportedId(), row.error);
        EXPECT_EQ(std::memcmp(&before, other, sizeof before), 0);
    }
}

}  // namespace
