// The message buffer, its commands and the message step, run as compiled scripts on the virtual
// clock with synthetic glyphs: the op stream and its records, the text limits and their order of
// checks, delays, the advance and fast-forward keys, wait mode 0, line breaking with the kinsoku
// rules and the drop at the bottom, and the text-style commands.
#include "host/input.h"
#include "tests/script/thread_fixture.h"
#include "tests/text/text_fixture.h"

namespace {

enum : uint8_t { C_FONT = 21, C_FONTGET = 22, C_MSGEND = 64, C_MSGSET = 80, C_MSGGET = 81, C_MSG = 90, C_MSGVALUE = 94 };

const std::string NICHI = "\x93\xFA", HON = "\x96\x7B", GO = "\x8C\xEA";  // 日 本 語
const std::string MARU = "\x81\x42", KAGI = "\x81\x75", EXCL = "\x81\x49", QUES = "\x81\x48";  // 。「！？
const int32_t ADVANCE_KEY = 13, FAST_KEY = 17;

KbnArg Raw(uint8_t parameterId, const std::string& bytes) {
    return IntArg(parameterId, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}
void Msg(KbnScript& s, const std::string& text) { s.Add(C_MSG, {Raw(0, text)}); }
void End(KbnScript& s) { s.Add(C_MSGEND, {IntArg(0, 7)}); }
// Message settings: (argument, value) pairs; argument 1 (the target) is given as a path.
void Settings(KbnScript& s, const std::vector<std::pair<int, int64_t>>& args, const std::string& target = "") {
    std::vector<KbnArg> list;
    if (!target.empty()) list.push_back(TextArg(0, target));
    for (auto [n, v] : args) list.push_back(IntArg(static_cast<uint8_t>(n - 1), v));
    s.Add(C_MSGSET, list);
}

class MessageTest : public ThreadGameTest {
protected:
    void SetUp() override {
        ThreadGameTest::SetUp();
        SyntheticFonts::Install({{MS_GOTHIC, 1, 1}});
        BuildFontCatalogue();
        ASSERT_EQ(CreateMessageTextBuffer(), 0);
        ResetInputState();
        for (uint32_t id : {102000u, 102030u, 900010u, 101250u, 101010u, 101240u}) {
            game.errorMessages.push_back({id, "#" + std::to_string(id) + " %s %s %d %d"});
        }
    }
    void TearDown() override {
        ThreadGameTest::TearDown();
        ReleaseMessageTextBuffer();
        ReleaseFontCatalogue();
        SetFontServiceHooks(nullptr);
        ResetInputState();
        MessageSkipDelays = 0;
    }
    void Restart() {
        TearDown();
        game = KbnGame();
        SetUp();
    }
    // Starts the game with a w x h message target "W0/msg" (transparent black).
    void StartWithTarget(int32_t w = 200, int32_t h = 100) {
        Start();
        if (HasFatalFailure()) return;
        target = CreateCgNode(CgTreeRoot, "W0/msg", 0, 1);
        CgImage* cg = CreateNodeCgImage(target);
        cg->pixels = AllocCgPixels(nullptr, w, h, nullptr);
        cg->width = w;
        cg->height = h;
        std::memset(cg->pixels, 0, static_cast<size_t>(w) * h * 4);
    }
    // The common head of a script: the target, wait mode 1, no delay, the keys, and the three
    // block-end flags.
    KbnScript& Head(int32_t delay = 0, int64_t click = 1, int64_t line = 1, int64_t page = 1) {
        KbnScript& s = Script();
        s.Label("SYSTEM_START");
        Settings(s, {{2, 1}, {3, ADVANCE_KEY}, {7, FAST_KEY}, {11, delay}, {18, line}, {19, page}, {20, click}}, "msg");
        return s;
    }
    uint32_t Alpha(int32_t x, int32_t y) const {
        const CgImage* cg = static_cast<const CgImage*>(target->payload);
        return cg->pixels[(static_cast<int64_t>(y) * cg->width + x) * 4 + 3];
    }
    static MessageTextBufferRecord& B() { return MessageTextBuffer; }

    TreeNode* target = nullptr;
};

// Ops and their records: one per character with the live style and the delay (half for one
// byte), the block-end ops in order, the end-of-block record words in the thread, the thread
// held; a click-wait from the settings command stops the thread and skips the later arguments.
TEST_F(MessageTest, OpsCarryTheirRecords) {
    KbnScript& s = Head(41);
    s.Add(C_FONT, {IntArg(4, 0x123456), IntArg(6, 3), IntArg(9, 24)});  // slot 0: colour 1, kind, width
    Msg(s, "ab" + NICHI);
    End(s);
    Set(s, 0, 1);
    Settings(s, {{16, 1}, {12, 1}});
    Set(s, 1, 1);
    StartWithTarget();
    Pass();
    EXPECT_STREQ(B().ops, "112CRPE");
    EXPECT_STREQ(B().text, ("ab" + NICHI).c_str());
    EXPECT_EQ(B().opDelay[0], 20);
    EXPECT_EQ(B().opDelay[2], 41);
    EXPECT_EQ(B().opColour1[2], 0x123456u);
    EXPECT_EQ(B().opGradient[2], 3);
    EXPECT_EQ(B().opCellWidth[2], 24);
    EXPECT_EQ(B().opCellHeight[4], 20);  // 'R' records the cell size, 'C' and 'P' record none
    EXPECT_EQ(B().opCellHeight[3], 0);
    EXPECT_EQ(System()->suspended, 1);
    EXPECT_EQ(System()->messageBlockArgument[0], 0x00010000u);  // id 0, type 1, operator 0
    EXPECT_EQ(Int(0), 0);
    // Settings argument 16 in wait mode 1: only the 'C', and the thread stops for the frame.
    ClearMessageTextBuffer();
    B().finished = 1;
    ClearMessageTextBuffer();
    System()->suspended = 0;
    Pass();
    EXPECT_EQ(Int(0), 1);
    EXPECT_STREQ(B().ops, "C");
    EXPECT_EQ(Int(1), 0);
    // Clearing an unfinished buffer changes nothing.
    ClearMessageTextBuffer();
    EXPECT_STREQ(B().ops, "C");
}

// The limits and the order of their checks; values as text; bad single bytes as spaces; a lone
// lead byte at the end of a text is one one-byte character; an empty text appends nothing.
TEST_F(MessageTest, AppendLimits) {
    struct Row {
        const char* what;
        std::vector<std::string> texts;  // appended with slot 90
        std::vector<KbnArg> values;      // then appended with slot 94
        int32_t report;                  // 0 none
        const char* ops;                 // when short enough to spell, else null
        int32_t textLength;
    };
    const std::string k8000(8000, 'k'), k190(190, 'k');
    const Row rows[] = {
        {"8000 + 190", {k8000, k190}, {}, 0, nullptr, 8190},
        {"8000 + 191", {k8000, k190 + "k"}, {}, 102000, nullptr, 8000},
        {"katakana value", {}, {StrArg(0, ExprAsm().Str("\xB1\xB2").bytes)}, 0, "11", 2},
        {"integer and real", {}, {IntArg(0, -1234), RealArg(0, ExprAsm().Real(1.5).bytes)}, 0, nullptr, 13},
        {"value over 1024", {}, {StrArg(0, ExprAsm().Str(std::string(1025, 'v')).bytes)}, 102030, "", 0},
        {"length before size", {k8000}, {StrArg(0, ExprAsm().Str(std::string(1025, 'v')).bytes)}, 102000, nullptr, 8000},
        {"value to 8189", {k8000}, {StrArg(0, ExprAsm().Str(std::string(189, 'v')).bytes)}, 0, nullptr, 8189},
        {"value past 8189", {k8000}, {StrArg(0, ExprAsm().Str(std::string(190, 'v')).bytes)}, 102000, nullptr, 8000},
        {"lone lead byte", {"a\x82"}, {}, 0, "11", 2},
        {"empty", {""}, {}, 0, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Restart();
        KbnScript& s = Head();
        for (const std::string& t : row.texts) Msg(s, t);
        for (const KbnArg& v : row.values) s.Add(C_MSGVALUE, {v});
        Set(s, 0, 1);
        StartWithTarget();
        Pass();
        EXPECT_EQ(ReportedId(), row.report) << Report();
        EXPECT_EQ(B().textLength, row.textLength);
        EXPECT_EQ(B().opCount, row.textLength);  // every text here is one-byte characters
        if (row.ops != nullptr) {
            EXPECT_STREQ(B().ops, row.ops);
        }
        EXPECT_EQ(B().text[B().textLength], '\0');
    }
    EXPECT_STREQ(B().text, "");
    // The values' texts.
    Restart();
    KbnScript& s = Head();
    s.Add(C_MSGVALUE, {IntArg(0, -1234)});
    s.Add(C_MSGVALUE, {RealArg(0, ExprAsm().Real(1.5).bytes)});
    s.Add(C_MSGVALUE, {StrArg(0, ExprAsm().Str("\xB1" "A\n").bytes)});
    StartWithTarget();
    Pass();
    EXPECT_STREQ(B().text, "-12341.500000 A ");
}

// A full text of one-byte characters still gets its block-end ops; further control ops from the
// settings command are refused once the op stream is full.
TEST_F(MessageTest, OpStreamIsBounded) {
    KbnScript& s = Head();
    Msg(s, std::string(8000, 'k'));
    Msg(s, std::string(190, 'k'));
    Settings(s, {{12, 1}});
    Settings(s, {{12, 1}});
    StartWithTarget();
    Pass();
    EXPECT_EQ(ReportedId(), 102000);
    EXPECT_EQ(B().opCount, 8191);
    Restart();
    KbnScript& t = Head();
    Msg(t, std::string(8000, 'k'));
    Msg(t, std::string(190, 'k'));
    End(t);
    StartWithTarget();
    Pass();
    EXPECT_EQ(ReportedId(), 0);
    EXPECT_EQ(B().opCount, 8194);
    EXPECT_EQ(std::string(B().ops + 8190), "CRPE");
}

// Delays on the virtual clock: with 100 ms per character three characters show at 0, 100 and
// 200 ms; a 250 ms frame shows the second and third together; the thread goes on in the frame
// that finishes the block.
TEST_F(MessageTest, CharactersAppearAsTheirDelaysFallDue) {
    KbnScript& s = Head(100, 0, 0, 0);
    Msg(s, NICHI + HON + GO);
    End(s);
    Set(s, 0, 1);
    StartWithTarget();
    Pass();  // the block is written
    Pass();
    EXPECT_EQ(B().penX, 20);
    HeadlessAdvanceTime(99);
    Pass();
    EXPECT_EQ(B().penX, 20);
    HeadlessAdvanceTime(1);
    Pass();
    EXPECT_EQ(B().penX, 40);
    EXPECT_EQ(Int(0), 0);
    Restart();
    KbnScript& t = Head(100, 0, 0, 0);
    Msg(t, NICHI + HON + GO);
    End(t);
    Set(t, 0, 1);
    StartWithTarget();
    Pass();
    Pass();
    HeadlessAdvanceTime(250);
    Pass();
    EXPECT_EQ(B().penX, 60);
    EXPECT_EQ(Int(0), 1);
    EXPECT_EQ(System()->suspended, 0);
    EXPECT_EQ(Alpha(45, 5), 255u);
}

// A click-wait holds until an advance key goes down (held keys do not count); the page op then
// clears the target. Holding a fast-forward key shows a block with a click-wait in two frames.
TEST_F(MessageTest, AdvanceAndFastForwardKeys) {
    KbnScript& s = Head(1000);
    Msg(s, NICHI + HON);
    End(s);
    Set(s, 0, 1);
    StartWithTarget();
    Pass();
    Pass();
    HeadlessAdvanceTime(1000);
    Pass();
    EXPECT_EQ(B().waiting, 1);
    EXPECT_EQ(Alpha(25, 5), 255u);
    KeyValues[ADVANCE_KEY] = 2;  // held since an earlier frame
    Pass();
    EXPECT_EQ(B().waiting, 1);
    KeyValues[ADVANCE_KEY] = 1;
    Pass();
    EXPECT_EQ(B().waiting, 0);
    KeyValues[ADVANCE_KEY] = 2;
    Pass();
    EXPECT_EQ(Int(0), 1);
    EXPECT_EQ(Alpha(5, 5), 0u);  // the page op cleared the target
    EXPECT_EQ(B().penX, 0);

    Restart();
    KbnScript& t = Head(1000, 1, 0, 0);
    Msg(t, NICHI + HON);
    End(t);
    Set(t, 0, 1);
    StartWithTarget();
    Pass();
    KeyValues[FAST_KEY] = 5;
    Pass();
    EXPECT_EQ(B().penX, 40);
    EXPECT_EQ(Int(0), 0);
    Pass();
    EXPECT_EQ(Int(0), 1);
}

// Wait mode 0: nothing is drawn and the thread goes on in the next frame.
TEST_F(MessageTest, WaitModeZeroReleasesWithoutDrawing) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    Settings(s, {{2, 0}}, "msg");
    Msg(s, NICHI);
    End(s);
    Set(s, 0, 1);
    StartWithTarget();
    Pass();
    EXPECT_EQ(Int(0), 0);
    Pass();
    EXPECT_EQ(Int(0), 1);
    EXPECT_EQ(B().penX, 0);
    EXPECT_EQ(B().textLength, 0);
    EXPECT_EQ(Alpha(5, 5), 0u);
}

// Another wait mode appends the block-end ops but releases the thread without drawing or
// clearing, so its blocks pile up.
TEST_F(MessageTest, OtherWaitModesAccumulate) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    Settings(s, {{2, 2}}, "msg");
    Msg(s, "a");
    End(s);
    Msg(s, "b");
    End(s);
    Set(s, 0, 1);
    StartWithTarget();
    Pass();
    Pass();
    Pass();
    EXPECT_EQ(Int(0), 1);
    EXPECT_STREQ(B().text, "ab");
    EXPECT_STREQ(B().ops, "1CRPE1CRPE");
    EXPECT_EQ(B().penX, 0);
    EXPECT_EQ(Alpha(1, 1), 0u);
}

// Line breaking in a 100-pixel-wide target with 20-pixel cells, and the drop at the bottom.
TEST_F(MessageTest, LineBreakingRules) {
    struct Row {
        const char* what;
        std::string text;
        int32_t penX, penY;      // before the step
        int32_t height;          // of the target
        int32_t endX, endY;      // pen afterwards
        std::vector<std::pair<int32_t, int32_t>> inked;  // cell corners that got ink
    };
    const Row rows[] = {
        {"。 hangs into the last cell", MARU, 58, 0, 100, 78, 0, {{58, 0}}},
        {"ordinary character breaks", NICHI, 58, 0, 100, 20, 20, {{0, 20}}},
        {"one-byte character breaks", "a", 58, 0, 100, 10, 20, {{0, 20}}},
        {"「 does not end a line", KAGI, 38, 0, 100, 20, 20, {{0, 20}}},
        {"！？ stay together", EXCL + QUES, 38, 0, 100, 78, 0, {{38, 0}, {58, 0}}},
        {"room for four", KAGI, 17, 0, 100, 37, 0, {{17, 0}}},
        {"no room below", NICHI + HON, 0, 30, 50, 0, 30, {}},
        {"new line below the bottom", NICHI + HON, 80, 10, 50, 0, 30, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Restart();
        KbnScript& s = Head(0, 0, 0, 0);
        Msg(s, row.text);
        End(s);
        Set(s, 0, 1);
        StartWithTarget(100, row.height);
        Pass();
        B().penX = row.penX;
        B().penY = row.penY;
        Pass();
        EXPECT_EQ(Int(0), 1);
        EXPECT_EQ(B().penX, row.endX);
        EXPECT_EQ(B().penY, row.endY);
        for (auto [x, y] : row.inked) EXPECT_EQ(Alpha(x + 1, y + 1), 255u) << x << "," << y;
        if (row.inked.empty()) {
            for (int32_t y = 0; y < row.height; y++) {
                for (int32_t x = 0; x < 100; x++) ASSERT_EQ(Alpha(x, y), 0u) << x << "," << y;
            }
        }
    }
}

// After a drop the text position is at the end of the text: a page op that follows resets the
// pen, and the characters after it draw nothing instead of reading past the text.
TEST_F(MessageTest, NothingIsDrawnFromPastTheTextAfterADrop) {
    KbnScript& s = Head(0, 0, 0, 0);
    Msg(s, NICHI);
    Settings(s, {{13, 1}});
    Msg(s, HON + "a");
    End(s);
    Set(s, 0, 1);
    StartWithTarget(100, 40);
    Pass();
    B().penY = 30;
    Pass();
    EXPECT_EQ(Int(0), 1);
    EXPECT_EQ(B().penX, 0);
    EXPECT_EQ(B().penY, 0);
    EXPECT_EQ(Alpha(5, 5), 0u);
}

// Assigning a shorter text to system variable 100 leaves a NUL inside the message text
// ("abcd" then "xy" gives "xy\0d", then "e" is appended): the NUL is passed over and the
// characters after it are still drawn.
TEST_F(MessageTest, CharactersAfterANulLeftByAShorterAssignmentAreDrawn) {
    constexpr uint8_t C_LET = 39;
    game.variables.push_back({1, 0, 100, 3, {}, 0, 0.0, {}});
    KbnScript& s = Head(0, 0, 0, 0);
    Msg(s, "abcd");
    s.Add(C_LET, {IntArg(0, ExprAsm().Ref(100).bytes), StrArg(1, ExprAsm().Str("xy").bytes)});
    Msg(s, "e");
    End(s);
    Set(s, 0, 1);
    StartWithTarget();
    Pass();
    Pass();
    EXPECT_EQ(Int(0), 1);
    EXPECT_EQ(B().penX, 40);  // x, y, d and e, each half a 20-pixel cell
    EXPECT_EQ(Alpha(35, 5), 255u);
}

// An op letter the step does not know is 900010, fatal; without a target nothing advances.
TEST_F(MessageTest, UnknownOpAndMissingTarget) {
    KbnScript& s = Head(0, 0, 0, 0);
    Msg(s, NICHI);
    End(s);
    Set(s, 0, 1);
    StartWithTarget();
    Pass();
    B().ops[0] = 'X';
    Pass();
    EXPECT_EQ(ReportedId(), 900010);
    EXPECT_EQ(QuitFlag, 1);

    Restart();
    KbnScript& t = Script();
    t.Label("SYSTEM_START");
    Msg(t, NICHI);
    End(t);
    Set(t, 0, 1);
    StartWithTarget();
    Pass();
    Pass();
    Pass();
    EXPECT_EQ(Int(0), 0);
    EXPECT_EQ(B().opIndex, 0);
    // A target that is missing or a folder: 101250 naming the path.
    Restart();
    KbnScript& u = Script();
    u.Label("SYSTEM_START");
    Settings(u, {}, "nothing");
    StartWithTarget();
    Pass();
    EXPECT_EQ(ReportedId(), 101250);
    EXPECT_NE(Report().find("W0/nothing"), std::string::npos) << Report();
}

// Freeing the target CG forgets it; the query command reads the settings back.
TEST_F(MessageTest, QueryAndForgottenTarget) {
    KbnScript& s = Head(0, 1, 0, 1);
    for (int n = 2; n <= 8; n++) s.Add(C_MSGGET, {IntArg(static_cast<uint8_t>(n - 1), 1), IntArg(8, ElementRef(V_INT, n))});
    s.Add(C_MSGGET, {IntArg(8, ElementRef(V_INT, 9))});
    StartWithTarget();
    SetIntegerElement(V_INT, 9, 77);
    Pass();
    const int64_t expected[] = {1, 0, 0, 0, 0, 1, 1};
    for (int n = 2; n <= 8; n++) EXPECT_EQ(Int(n), expected[n - 2]) << n;
    EXPECT_EQ(Int(9), 77);  // none selected: nothing stored
    EXPECT_EQ(B().target, target);
    EXPECT_EQ(static_cast<CgImage*>(target->payload)->isMessageTarget, 1);
    FreeCgNode(target);
    EXPECT_EQ(B().target, nullptr);
}

// Text-style commands: the operators with their limits, slot 0 mirrored into the message style
// and slot 0 current again afterwards, font numbers and their errors, and the queries.
TEST_F(MessageTest, TextStyleCommands) {
    ReleaseFontCatalogue();
    SyntheticFonts::Install({{MS_GOTHIC, 1, 1}, {"Latin", 0, 2}});
    BuildFontCatalogue();
    KbnScript& s = Head();
    s.Add(C_FONT, {IntArg(0, 3), IntArg(4, 0xFFFFF8), IntArg(9, 5)});
    s.Add(C_FONT, {IntArg(0, 3), IntArg(4, 0x10, 1), IntArg(9, 10, 2), IntArg(6, 4, 3), IntArg(7, 0, 4)});
    s.Add(C_FONT, {IntArg(1, 2), IntArg(10, 7, 1), IntArg(5, -1)});  // slot 0: font 2, height 27
    auto query = [&](int n, int element, std::vector<KbnArg> extra = {}) {
        extra.push_back(IntArg(static_cast<uint8_t>(n - 1), 1));
        extra.push_back(IntArg(18, ElementRef(V_INT, element)));
        s.Add(C_FONTGET, extra);
    };
    query(10, 0);
    query(12, 1);
    query(14, 2);
    query(5, 3);
    query(15, 4, {TextArg(17, "A")});
    s.Add(C_FONTGET, {IntArg(1, 1), IntArg(0, 1), IntArg(18, ElementRef(V_STR, 0))});
    s.Add(C_FONT, {IntArg(1, 3)});
    Set(s, 5, 1);
    StartWithTarget();
    Pass();
    const FontSlot& slot3 = FontSlotTable[3];
    EXPECT_EQ(slot3.colour1, 0xFFFFFFu);  // += 0x10 from 0xFFFFF8 stops at the maximum
    EXPECT_EQ(slot3.cellWidth, 0);        // -= 10 from 5 stops at 0
    EXPECT_EQ(slot3.gradientKind, 4);     // *= 4 from 1
    EXPECT_EQ(slot3.orientation, 0);      // /= 0 keeps the value
    EXPECT_EQ(B().colour1, 0xFFFFFFu);    // slot 3 is not the message's
    EXPECT_EQ(CurrentFontSlot, 0);
    EXPECT_EQ(FontSlotTable[0].fontIndex, 1);
    EXPECT_EQ(B().cellHeight, 27);
    EXPECT_EQ(B().colour2, 0xFFFFFFFFu);
    EXPECT_EQ(Int(0), 27);
    EXPECT_EQ(Int(1), 2);
    EXPECT_EQ(Int(2), 1);   // font 2 is not Japanese
    EXPECT_EQ(Int(3), -1);
    EXPECT_EQ(Int(4), 13);  // proportional face: ink columns 0..39 of the fourfold canvas
    EXPECT_EQ(GetStringElement(V_STR, 0), MS_GOTHIC);
    EXPECT_EQ(ReportedId(), 101240);
    EXPECT_EQ(Int(5), 0);
    Restart();
    KbnScript& t = Head();
    t.Add(C_FONT, {IntArg(0, 2), IntArg(1, 0)});
    StartWithTarget();
    Pass();
    EXPECT_EQ(ReportedId(), 101010);
    EXPECT_EQ(CurrentFontSlot, 2);  // the failing command does not go back to slot 0
}

}  // namespace
