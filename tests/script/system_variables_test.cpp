// System variables and the assignment command, run as compiled scripts: what the numbers read
// (host state, timers across the clock's wrap, keys by named key and joystick, GOSUB, return
// and start values), the key rule on writes, the writes that change engine state, refused
// writes, the folder texts, the dropped-file list, and assignment to user variables with every
// operator.
#include "script/system_variables.h"

#include <cmath>
#include <cstdlib>

#include "core/data_files.h"
#include "host/frame_loop.h"
#include "host/input.h"
#include "host/settings.h"
#include "host/window_commands.h"
#include "host/window_proc.h"
#include "text/message_text.h"
#include "tests/script/thread_fixture.h"
#include "window_context.h"

namespace {

constexpr uint8_t C_LET = 39;
constexpr int32_t V_READS = 1005;  // integer[64]: one element per row of the read table

// The value expression of system variable number at element.
std::vector<uint8_t> Sys(int32_t number, int32_t element) {
    return ExprAsm().Sub(number).Int(element).End().bytes;
}
// target <op>= value (an integer expression unless text is set).
void Let(KbnScript& s, const std::vector<uint8_t>& target, const std::vector<uint8_t>& value,
         uint8_t op = 0, bool text = false) {
    s.Add(C_LET, {IntArg(0, target, op), text ? StrArg(1, value) : IntArg(1, value)});
}
// V_INT[element] = system integer number[sysElement].
void ReadInto(KbnScript& s, int32_t element, int32_t number, int32_t sysElement) {
    Let(s, ElementRef(V_INT, element), Sys(number, sysElement));
}
std::vector<uint8_t> Text(const std::string& text) { return ExprAsm().Str(text).bytes; }

class SystemVariablesTest : public ThreadGameTest {
protected:
    void SetUp() override {
        ThreadGameTest::SetUp();
        ResetInputState();
        for (uint32_t id : {101150u, 107010u}) {
            game.errorMessages.push_back({id, "#" + std::to_string(id)});
        }
        // The system variables the tests use, declared as the compiler would.
        auto declare = [this](uint16_t number, uint8_t type, std::vector<uint32_t> dims) {
            KbnVariable v{1, 0, number, type, std::move(dims), 0, 0.0, {}};
            if (type == 3) v.text = Text("");
            game.variables.push_back(v);
        };
        declare(0, 1, {16});
        declare(1, 1, {8});
        declare(10, 2, {});
        for (uint16_t n : {12, 14}) declare(n, 3, {9});
        for (uint16_t n : {15, 48, 49, 86, 88, 89, 102, 104, 110, 111, 112, 123}) declare(n, 1, {});
        for (uint16_t n : {2, 3, 4, 9, 11, 13, 87, 90, 91, 96, 97, 98, 99, 113, 116, 118, 120, 121, 124}) {
            declare(n, 1, {});
        }
        // Sized past the ten value slots, so that reads beyond them can be tried.
        for (uint16_t n : {50, 53, 54, 57, 58}) declare(n, 1, {16});
        for (uint16_t n : {51, 55, 59}) declare(n, 2, {16});
        for (uint16_t n : {52, 56, 60}) declare(n, 3, {16});
        declare(105, 3, {256});
        for (uint16_t n : {81, 100, 101, 103, 106, 107, 108, 109}) declare(n, 3, {});
        declare(95, 1, {});
        declare(122, 1, {2000});
        for (uint16_t n : {125, 126, 259, 387, 393}) declare(n, 1, {});
        for (uint16_t n : {254, 258, 388, 392, 521, 525}) declare(n, 1, {600});
        game.variables.push_back({1, 0, 1004, 2, {4}, 0, 0.0, {}});  // reals for the real reads
        game.variables.push_back({1, 0, V_READS, 1, {64}, 0, 0.0, {}});
        game.namedKeys[0] = 65;
        game.namedKeys[1] = 66;
        game.namedKeys[128] = 70;
        }
    void TearDown() override {
        ReleaseDroppedFileList();
        for (WindowContext*& w : WindowContextTable) w = nullptr;
        ResetInputState();
        MenuCommandId = 0;
        WindowNotices = WindowNoticesRecord{};
        for (int i = 0; i < 4; i++) {
            ScriptTimerRunning[i] = 1;
            ScriptTimerPauseStart[i] = 0;
        }
        std::strcpy(CurrentCgFolder, "W0");
        std::strcpy(CurrentMenuFolder, "M0");
        ThreadGameTest::TearDown();
    }
    // Runs the script to its quit and returns the report ("" when none).
    std::string Run() {
        Quit(Script());
        Start();
        RunUntilQuit();
        return Report();
    }
    static std::string Str(int32_t element) {
        const char* text = GetStringElement(V_STR, element);
        return text != nullptr ? text : "(null)";
    }
    // A dropped-file list of these paths, as the window procedure builds it.
    static void Drop(const std::vector<std::string>& paths) {
        ReleaseDroppedFileList();
        DroppedFileList.names = static_cast<char**>(calloc(paths.size(), sizeof(char*)));
        for (size_t i = 0; i < paths.size(); i++) {
            DroppedFileList.names[i] = static_cast<char*>(calloc(1, DROPPED_NAME_BYTES));
            std::strcpy(DroppedFileList.names[i], paths[i].c_str());
        }
        DroppedFileList.count = DroppedFileList.held = static_cast<uint32_t>(paths.size());
    }
};

// Integer reads through the evaluator: a table of (number, element) and the value set up for it.
TEST_F(SystemVariablesTest, IntegerReadsFollowEngineState) {
    struct Row {
        int32_t number, element;
        int64_t expected;
    };
    const Row rows[] = {
        {86, 0, 475},
        {49, 0, 999},
        {1, 0, 44},        // the clock, wrapped
        {1, 1, 300},       // timer 1 runs across the clock's wrap
        {89, 0, 300},      // the same timer
        {1, 2, 100},       // timer 2 stopped 100 ms after its start
        {1, 5, 0},         // no such element
        {0, 10, 15},       // start time: element 2 the day,
        {0, 11, 3},        //   element 3 the day of week
        {0, 8, 2026},
        {111, 0, 321},
        {112, 0, 321},     // the same main-window mouse x
        {102, 0, -2},      // the hand-over value is sign-extended
        {104, 0, -1},      // the thread root's children, counted below
        {110, 0, 0x123456789},
        {122, 65, 7},
        {122, 0, 0},
        {122, 1500, 0},    // beyond the key table: no read outside it
        {125, 0, 7},       // named key 0 is key 65
        {259, 0, 4},       // its press count
        {393, 0, 65},      // named key 0's key number
        {254, 1, 11},      // joystick 1 up (key 420)
        {254, 20, 0},      // joystick 20 does not exist
        {258, 33, 12},     // joystick 1 button 1 (key 425)
        {388, 1, 5},       // joystick 1 up's press count
        {521, 1, 420},
        {525, 33, 425},
        {15, 0, 2},
        {87, 0, 12345},    // frame steps
        {88, 0, 1},        // frames: the first pass is frame 1
        {2, 0, 255},
        {3, 0, 9},
        {4, 0, 1},
        {9, 0, 1},
        {11, 0, 1},
        {13, 0, 3},
        {90, 0, 2},
        {99, 0, 1},
        {91, 0, 0},
        {121, 0, 0},
        {95, 0, 1},        // the window notices
        {96, 0, 2},
        {97, 0, 3},
        {98, 0, 4},
        {123, 0, 0x41},
        {124, 0, 2},
        {113, 0, 55},      // window 1's mouse x
        {116, 0, 654},     // the main window's mouse y
        {118, 0, 66},      // window 1's mouse y
        {120, 0, 0},       // window 3 does not exist
    };
    FrameStepCount = 12345;
    OsCode = 255;
    DirectXVersion = 9;
    SoundEnabled = 1;
    FolderReadOnly = 1;
    DebugMode = 1;
    StartArgumentCount = 3;
    SaveFolderMode = 2;
    ScriptSettingsFlag = 1;
    WindowNotices.maximize = 1;
    WindowNotices.minimize = 2;
    WindowNotices.closeRequest = 3;
    WindowNotices.captionDoubleClick = 4;
    WindowNotices.lastKey = 0x41;
    WindowNotices.mouseButton = 2;
    WindowContext second{};
    second.mouseX = 55;
    second.mouseY = 66;
    WindowContextTable[1] = &second;
    HeadlessSetTime(START_TIME);
    StartTime = StartTimeRecord{2026, 12, 3, 15, 10, 20, 30, 400};
    ScriptTimers[0] = START_TIME;
    ScriptTimerRunning[1] = 0;
    ScriptTimers[1] = START_TIME + 50u;
    ScriptTimerPauseStart[1] = START_TIME + 150u;
    WindowContext main{};
    main.mouseX = 321;
    main.mouseY = 654;
    WindowContextTable[0] = &main;
    game.compilerValue = 0xFFFFFFFEu;
    MenuCommandId = 0x123456789;
    KeyValues[65] = 7;
    KeyPressCounts[65] = 4;
    KeyValues[420] = 11;
    KeyPressCounts[420] = 5;
    KeyValues[425] = 12;
    Drop({"a.png", "b.png"});
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    for (size_t i = 0; i < std::size(rows); i++) {
        Let(s, ElementRef(V_READS, static_cast<int32_t>(i)), Sys(rows[i].number, rows[i].element));
    }
    Quit(s);
    Start();
    HeadlessSetTime(START_TIME + 300u);  // past the wrap
    RunUntilQuit();
    ASSERT_EQ(Report(), "");
    int64_t threads = 0;
    for (TreeNode* n = ThreadTreeRoot->firstChild; n != nullptr; n = n->nextSibling) threads++;
    for (size_t i = 0; i < std::size(rows); i++) {
        EXPECT_EQ(GetIntegerElement(V_READS, static_cast<int32_t>(i)), rows[i].number == 104 ? threads : rows[i].expected)
            << "number " << rows[i].number << " element " << rows[i].element;
    }
    FrameStepCount = 0;
    SoundEnabled = 0;
    FolderReadOnly = 0;
    StartArgumentCount = 0;
    SaveFolderMode = 0;
    ScriptSettingsFlag = 0;
}

TEST_F(SystemVariablesTest, LocalTimeFieldsAreInRange) {
    for (int32_t e = 0; e < 8; e++) {
        int64_t v = GetSystemInteger(0, e);
        static const int64_t low[8] = {2024, 1, 1, 0, 0, 0, 0, 0};
        static const int64_t high[8] = {9999, 12, 31, 6, 23, 60, 60, 999};
        EXPECT_GE(v, low[e]) << e;
        EXPECT_LE(v, high[e]) << e;
    }
    // The clock read twice in one expression never goes back.
    // The clock is unsigned: near its wrap it reads large, not negative.
    HeadlessSetTime(START_TIME);
    int64_t first = GetSystemInteger(1, 0);
    EXPECT_EQ(first, int64_t{START_TIME});
    EXPECT_LE(first, GetSystemInteger(1, 0));
}

TEST_F(SystemVariablesTest, RealAndStringReads) {
    StartArguments[0] = const_cast<char*>("krengine");
    StartArguments[1] = const_cast<char*>("/arg");
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    s.Add(C_LET, {IntArg(0, ExprAsm().Ref(1004).Sub(1004).Int(0).End().bytes),
                  RealArg(1, ExprAsm().Var(10).bytes)});
    Let(s, ElementRef(V_STR, 0), Sys(12, 1), 0, true);
    Let(s, ElementRef(V_STR, 1), ExprAsm().Var(103).bytes, 0, true);
    Let(s, ElementRef(V_STR, 2), Sys(105, 65), 0, true);
    Let(s, ElementRef(V_STR, 3), Sys(12, 5), 0, true);  // an argument not given
    std::string report = Run();
    StartArguments[0] = StartArguments[1] = nullptr;
    ASSERT_EQ(report, "");
    EXPECT_EQ(GetRealElement(1004, 0), 3.141592653589793);
    EXPECT_EQ(Str(0), "/arg");
    EXPECT_EQ(Str(1), "SYSTEM");
    EXPECT_EQ(Str(2), "A");
    EXPECT_EQ(Str(3), "");
}

// The key rule: a write keeps the sign the key's state allows; other key numbers, joysticks and
// press counts take the value as it is.
TEST_F(SystemVariablesTest, KeyWritesFollowTheKeyRule) {
    struct Row {
        int32_t number, element, key;
        bool pressed;
        int64_t value, stored;
    };
    const Row rows[] = {
        {122, 65, 65, true, 5, 5},
        {122, 67, 67, false, 5, 0},
        {122, 68, 68, true, -3, 0},
        {125, 0, 65, false, -3, -3},  // named key 0 (65), released this time
        {126, 0, 66, true, 9, 9},
        {254, 1, 420, true, 4, 4},
        {258, 33, 425, false, 4, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.number);
        Restart();
        KeyStates[row.key] = row.pressed ? KEY_STATE_PRESSED : KEY_STATE_RELEASED;
        KeyValues[row.key] = 77;
        KbnScript& s = Script();
        s.Label("SYSTEM_START");
        Let(s, ExprAsm().Ref(row.number).Sub(row.number).Int(row.element).End().bytes,
            ExprAsm().Int(row.value).bytes, 1 /* "+=" is ignored */);
        ASSERT_EQ(Run(), "");
        EXPECT_EQ(KeyValues[row.key], row.stored);
    }
}

TEST_F(SystemVariablesTest, WritesChangeEngineState) {
    KeyPressCounts[70] = 3;
    KeyPressCounts[420] = 3;
    KeyPressCounts[425] = 3;
    KeyValues[0] = 8;
    MenuCommandId = 100;
    Drop({"a.png"});
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    Let(s, ExprAsm().Ref(110).bytes, ExprAsm().Int(7).bytes, 1);  // "+=" stores 7, no sum
    Let(s, ExprAsm().Ref(95).bytes, ExprAsm().Int(0x1FF).bytes);
    Let(s, ExprAsm().Ref(96).bytes, ExprAsm().Int(0x102).bytes);
    Let(s, ExprAsm().Ref(97).bytes, ExprAsm().Int(3).bytes);
    Let(s, ExprAsm().Ref(98).bytes, ExprAsm().Int(-1).bytes);
    Let(s, ExprAsm().Ref(124).bytes, ExprAsm().Int(0x100000003).bytes);
    Let(s, ExprAsm().Ref(15).bytes, ExprAsm().Int(0x100000000).bytes);  // the count becomes 0
    Let(s, ExprAsm().Ref(123).bytes, ExprAsm().Int(0x100000005).bytes);
    Let(s, ExprAsm().Ref(387).bytes, ExprAsm().Int(-2).bytes);    // named key 128 (70)
    Let(s, ExprAsm().Ref(388).Sub(388).Int(1).End().bytes, ExprAsm().Int(9).bytes);
    Let(s, ExprAsm().Ref(392).Sub(392).Int(33).End().bytes, ExprAsm().Int(10).bytes);
    Let(s, ExprAsm().Ref(122).Sub(122).Int(0).End().bytes, ExprAsm().Int(5).bytes);  // nothing
    Let(s, ExprAsm().Ref(122).Sub(122).Int(1500).End().bytes, ExprAsm().Int(5).bytes);  // nothing
    Let(s, ExprAsm().Ref(1004).Sub(1004).Int(0).End().bytes, ExprAsm().Int(1).bytes);
    Let(s, ExprAsm().Ref(10).bytes, ExprAsm().Int(1).bytes);  // a real system variable: nothing
    ASSERT_EQ(Run(), "");
    EXPECT_EQ(MenuCommandId, 7);
    EXPECT_EQ(WindowNotices.maximize, 0xFF);
    EXPECT_EQ(WindowNotices.minimize, 2);
    EXPECT_EQ(WindowNotices.closeRequest, 3);
    EXPECT_EQ(WindowNotices.captionDoubleClick, 0xFF);
    EXPECT_EQ(WindowNotices.mouseButton, 3);
    EXPECT_EQ(DroppedFileList.count, 0u);
    EXPECT_EQ(WindowNotices.lastKey, 5);
    EXPECT_EQ(KeyPressCounts[70], -2);
    EXPECT_EQ(KeyPressCounts[420], 9);
    EXPECT_EQ(KeyPressCounts[425], 10);
    EXPECT_EQ(KeyValues[0], 8);
    EXPECT_EQ(GetSystemReal(10, 0), 3.141592653589793);
}

// Numbers without a write are refused with 101150, through the command and the write functions.
TEST_F(SystemVariablesTest, ReadOnlyNumbersRefuseWrites) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    Let(s, ExprAsm().Ref(86).bytes, ExprAsm().Int(1).bytes);
    Set(s, 0, 1);  // not reached
    EXPECT_EQ(Run(), "#101150");
    EXPECT_EQ(Int(0), 0);
    EXPECT_EQ(QuitFlag, 1);

    for (int32_t number : {0, 1, 2, 9, 13, 48, 50, 86, 88, 104, 111, 121, 393, 521, 600, 999}) {
        ErrorReportText[0] = '\0';
        EXPECT_EQ(WriteSystemInteger(number, 0, 1), -1) << number;
        EXPECT_EQ(ReportedId(), 101150) << number;
    }
    for (int32_t number : {12, 14, 52, 81, 83, 103, 105, 107, 108, 500}) {
        ErrorReportText[0] = '\0';
        EXPECT_EQ(WriteSystemString(number, 0, "x"), -1) << number;
        EXPECT_EQ(ReportedId(), 101150) << number;
    }
}

TEST_F(SystemVariablesTest, FolderTextsAreWrittenAndRead) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    Let(s, ExprAsm().Ref(106).bytes, Text("W0/menu"), 0, true);
    Let(s, ExprAsm().Ref(109).bytes, Text("M1"), 0, true);
    Let(s, ElementRef(V_STR, 0), ExprAsm().Var(106).bytes, 0, true);
    Let(s, ElementRef(V_STR, 1), ExprAsm().Var(109).bytes, 0, true);
    Let(s, ElementRef(V_STR, 2), ExprAsm().Var(107).bytes, 0, true);
    ASSERT_EQ(Run(), "");
    EXPECT_STREQ(CurrentCgFolder, "W0/menu");
    EXPECT_STREQ(CurrentMenuFolder, "M1");
    EXPECT_EQ(Str(0), "W0/menu");
    EXPECT_EQ(Str(1), "M1");
    EXPECT_EQ(Str(2), "S0");
}

// Texts longer than the 256-byte folder are cut without overrun and never split a character.
TEST_F(SystemVariablesTest, LongFolderTextsAreCutAtACharacterBoundary) {
    std::string plain(300, 'a');
    ASSERT_EQ(WriteSystemString(106, 0, plain.c_str()), 0);
    EXPECT_EQ(std::strlen(CurrentCgFolder), 255u);
    std::string twoByte = std::string(254, 'a') + "\x82\xA0" + "bbb";  // a character at 254..255
    ASSERT_EQ(WriteSystemString(109, 0, twoByte.c_str()), 0);
    EXPECT_EQ(std::string(CurrentMenuFolder), std::string(254, 'a'));
    char small[4];
    std::strcpy(CurrentCgFolder, "ab\x82\xA0");
    GetSystemString(106, 0, small, sizeof small);
    EXPECT_STREQ(small, "ab");
}

// The count can be set past the paths the list holds; the paths beyond stay unreadable.
TEST_F(SystemVariablesTest, DroppedFilesReadOnlyThePathsHeld) {
    Drop({"first.png", "second.png"});
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    Let(s, ElementRef(V_STR, 0), Sys(14, 1), 0, true);
    Let(s, ExprAsm().Ref(15).bytes, ExprAsm().Int(5).bytes);
    ReadInto(s, 0, 15, 0);
    Let(s, ElementRef(V_STR, 1), Sys(14, 0), 0, true);
    Let(s, ElementRef(V_STR, 2), Sys(14, 3), 0, true);  // beyond the list
    Set(s, 1, 1);                                         // not reached
    EXPECT_EQ(Run(), "#107010");
    EXPECT_EQ(Str(0), "second.png");
    EXPECT_EQ(Int(0), 5);
    EXPECT_EQ(Str(1), "first.png");
    EXPECT_EQ(Int(1), 0);
    // Lowering the count hides paths; an empty list refuses every index.
    DroppedFileList.count = 1;
    ErrorReportText[0] = '\0';
    char out[64];
    GetSystemString(14, 1, out, sizeof out);
    EXPECT_EQ(ReportedId(), 107010);
    EXPECT_STREQ(out, "");
    ReleaseDroppedFileList();
    ErrorReportText[0] = '\0';
    GetSystemString(14, 0, out, sizeof out);
    EXPECT_EQ(ReportedId(), 107010);
}

// GOSUB arguments, their given flags, return values, the loop counter and start arguments, read
// at the levels where the script stands.
TEST_F(SystemVariablesTest, CallValuesAreReadAtTheCurrentLevel) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    ReadInto(s, 0, 58, 2);
    s.Add(C_GOSUB, {TextArg(0, "sub"), IntArg(1, 11), RealArg(12, ExprAsm().Real(2.5).bytes),
                    TextArg(23, "three")});
    ReadInto(s, 5, 54, 1);
    ReadInto(s, 6, 57, 1);
    ReadInto(s, 7, 57, 2);
    Let(s, ElementRef(V_STR, 1), Sys(56, 3), 0, true);
    ReadInto(s, 8, 50, 1);  // back at level 0: start argument 1, never given
    Loop(s, 3, "end");
    SetExpr(s, 9, ExprAsm().Append(Element(V_INT, 9)).Append(Sys(48, 0)).Op('+').bytes);
    LoopEnd(s, "end");
    ReadInto(s, 10, 48, 0);  // outside loops
    ReadInto(s, 11, 50, 11);  // beyond the ten slots
    Quit(s);
    s.Label("sub");
    ReadInto(s, 1, 50, 1);
    ReadInto(s, 2, 53, 1);
    ReadInto(s, 3, 53, 4);
    s.Add(C_LET, {IntArg(0, ExprAsm().Ref(1004).Sub(1004).Int(1).End().bytes),
                  RealArg(1, Sys(51, 2))});
    Let(s, ElementRef(V_STR, 0), Sys(52, 3), 0, true);
    s.Add(C_RETURN, {IntArg(0, 21), TextArg(22, "back")});
    Start();
    System()->startArguments.integers[2] = 42;
    RunUntilQuit();
    ASSERT_EQ(Report(), "");
    EXPECT_EQ(Int(0), 42);
    EXPECT_EQ(Int(1), 11);
    EXPECT_EQ(Int(2), 1);
    EXPECT_EQ(Int(3), 0);
    EXPECT_EQ(GetRealElement(1004, 1), 2.5);
    EXPECT_EQ(Str(0), "three");
    EXPECT_EQ(Int(5), 21);
    EXPECT_EQ(Int(6), 1);
    EXPECT_EQ(Int(7), 0);
    EXPECT_EQ(Str(1), "back");
    EXPECT_EQ(Int(8), 0);
    EXPECT_EQ(Int(9), 6);
    EXPECT_EQ(Int(10), 0);
    EXPECT_EQ(Int(11), 0);
}

// At GOSUB level 0 the thread's start arguments stand for the call arguments; a call's own
// arguments hide them until it returns.
TEST_F(SystemVariablesTest, LevelZeroReadsTheThreadStartArguments) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    s.Add(C_THREAD, {TextArg(0, "worker"), TextArg(34, "work"), IntArg(4, 7), IntArg(15, 3)});
    Wait(s, 3);
    Quit(s);
    s.Label("work");
    ReadInto(s, 1, 50, 1);
    s.Add(C_LET, {IntArg(0, ExprAsm().Ref(1004).Sub(1004).Int(2).End().bytes), RealArg(1, Sys(51, 2))});
    s.Add(C_GOSUB, {TextArg(0, "call"), IntArg(1, 99)});
    ReadInto(s, 3, 50, 1);
    s.Add(C_RETURN);
    s.Label("call");
    ReadInto(s, 2, 50, 1);
    s.Add(C_RETURN);
    Start();
    RunUntilQuit();
    ASSERT_EQ(Report(), "");
    EXPECT_EQ(Int(1), 7);
    EXPECT_EQ(GetRealElement(1004, 2), 3.0);
    EXPECT_EQ(Int(2), 99);
    EXPECT_EQ(Int(3), 7);
}

// Assignment to user variables: every integer operator, real and string forms, and the refusals.
TEST_F(SystemVariablesTest, AssignsUserVariablesWithEachOperator) {
    struct Row {
        uint8_t op;
        int64_t expected;  // 20 <op> 6
    };
    const Row rows[] = {{0, 6}, {1, 26}, {2, 14}, {3, 120}, {4, 3}, {5, 2}, {6, 4}, {7, 22}, {8, 18}};
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    for (const Row& row : rows) {
        Set(s, row.op, 20);
        Let(s, ElementRef(V_INT, row.op), ExprAsm().Int(6).bytes, row.op);
    }
    Let(s, ExprAsm().Ref(V_REAL).Sub(V_REAL).Int(0).End().bytes, ExprAsm().Real(1.5).bytes);
    s.Add(C_LET, {IntArg(0, ExprAsm().Ref(V_REAL).Sub(V_REAL).Int(0).End().bytes, 1),
                  RealArg(1, ExprAsm().Real(2.25).bytes)});
    Let(s, ElementRef(V_STR, 0), Text("ab"), 0, true);
    Let(s, ElementRef(V_STR, 0), Text("cd"), 1, true);
    ASSERT_EQ(Run(), "");
    for (const Row& row : rows) EXPECT_EQ(Int(row.op), row.expected) << int(row.op);
    EXPECT_EQ(GetRealElement(V_REAL, 0), 3.75);
    EXPECT_EQ(Str(0), "abcd");
}

TEST_F(SystemVariablesTest, AssignRefusesWrongTargets) {
    struct Row {
        const char* what;
        std::vector<uint8_t> target;
        uint8_t op;
        const char* report;  // a part of the report text
    };
    const Row rows[] = {
        {"string -=", ElementRef(V_STR, 0), 2, "#101140"},
        {"undeclared user variable", ExprAsm().Ref(1500).bytes, 0, "#101140"},
        {"damaged operator", ElementRef(V_INT, 0), 40, "main.txt"},  // built-in 104010 text
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Restart();
        KbnScript& s = Script();
        s.Label("SYSTEM_START");
        Let(s, row.target, Text("x"), row.op, true);
        Set(s, 1, 1);  // not reached
        Run();
        EXPECT_NE(std::strstr(ErrorReportText, row.report), nullptr) << ErrorReportText;
        EXPECT_EQ(QuitFlag, 1);
        EXPECT_EQ(Int(1), 0);
    }
}

// A target whose subscript fails without a message (a text that is no hexadecimal number) names
// no element: nothing is written, and the script goes on.
TEST_F(SystemVariablesTest, AssignWritesNothingThroughASilentlyFailedTarget) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    Let(s, ExprAsm().Ref(V_INT).Sub(V_INT).Str("0xZZ").Op('i').End().bytes, ExprAsm().Int(5).bytes);
    Set(s, 1, 1);
    ASSERT_EQ(Run(), "");
    EXPECT_EQ(QuitFlag, 1);  // by the quit command at the end
    for (int32_t e = 0; e < 32; e++) EXPECT_EQ(Int(e), e == 1 ? 1 : 0) << e;
}

// An add-assignment whose joined text passes the 4096-byte buffer is cut, not overrun.
TEST_F(SystemVariablesTest, LongStringAddAssignStaysInsideTheBuffer) {
    std::string long1(3000, 'a'), long2(3000, 'b');
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    Let(s, ElementRef(V_STR, 0), Text(long1), 0, true);
    Let(s, ElementRef(V_STR, 0), Text(long2), 1, true);
    ASSERT_EQ(Run(), "");
    std::string joined = Str(0);
    EXPECT_EQ(joined.size(), 4095u);
    EXPECT_EQ(joined.substr(0, 3000), long1);
}

// Numbers 100 and 101 read the message text and its op stream. Assigning 100 copies the text
// over the start of the message text: reading it back gives that text, while the next appended
// text still goes after the old length; a text longer than the buffer is cut, not overrun.
TEST_F(SystemVariablesTest, MessageTextRoundTrip) {
    ASSERT_EQ(CreateMessageTextBuffer(), 0);
    constexpr uint8_t C_MSG = 90;
    auto append = [](KbnScript& s, const std::string& text) {
        s.Add(C_MSG, {IntArg(0, std::vector<uint8_t>(text.begin(), text.end()))});
    };
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    append(s, "abcd");
    Let(s, ElementRef(V_STR, 0), ExprAsm().Var(100).bytes, 0, true);
    Let(s, ElementRef(V_STR, 1), ExprAsm().Var(101).bytes, 0, true);
    Let(s, ExprAsm().Ref(100).bytes, Text("xy"), 0, true);
    Let(s, ElementRef(V_STR, 2), ExprAsm().Var(100).bytes, 0, true);
    append(s, "e");
    std::string report = Run();
    ASSERT_EQ(report, "");
    EXPECT_EQ(Str(0), "abcd");
    EXPECT_EQ(Str(1), "1111");
    EXPECT_EQ(Str(2), "xy");
    EXPECT_EQ(std::string(MessageTextBuffer.text, 5), std::string("xy\0de", 5));
    EXPECT_EQ(MessageTextBuffer.textLength, 5);
    SetMessageText(std::string(9000, 'z').c_str());
    SetMessageOps(std::string(9000, 'z').c_str());
    EXPECT_EQ(std::strlen(GetMessageText()), size_t{MESSAGE_TEXT_BYTES - 1});
    EXPECT_EQ(std::strlen(GetMessageOps()), size_t{MESSAGE_OP_CAPACITY - 1});
    ReleaseMessageTextBuffer();
}

}  // namespace
