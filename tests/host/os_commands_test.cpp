// The OS commands: CSV reading and counting, the clipboard, the message box and input dialog
// with their answer mapping, and the registry read's failure path.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/os_commands.h"
#include "tests/script/thread_fixture.h"

namespace {

// ---- CSV --------------------------------------------------------------------------------------

struct CsvCase {
    const char* name;
    std::string text;
    std::vector<std::string> fields;  // what the read command stores
    // It can be lower than the number of fields read, as in the example case, which reads seven
    // fields and counts 5.
    int64_t count;                    // what the count command stores
};

TEST(CsvTest, FieldsAndCounts) {
    // This is longer than the field limit, so the first stored field is cut to CSV_FIELD_LIMIT
    // bytes while the field after the comma is still read.
    const std::string longField(5000, 'x');
    const CsvCase cases[] = {
        // Four lines: blanks before b skipped, the empty line one element, single quotes keep
        // the comma and the quotes; no final line break, so the last field is not counted.
        {"example", "a, b,c\r\nd\r\n\r\ne,'f,g'", {"a", "b", "c", "d", "", "e", "'f,g'"}, 5},
        {"lf", "a,b\nc\n", {"a", "b", "c", ""}, 3},
        {"cr", "a,b\rc\r", {"a", "b", "c", ""}, 3},
        {"crlf and lone cr", "a\r\n\rb", {"a", "", "b"}, 1},
        {"leading comma", ",a", {"", "a"}, 1},
        {"trailing blanks kept", " \ta b \t,c", {"a b \t", "c"}, 1},
        {"double quotes end with the line", "\"a,b\r\nc,d", {"\"a,b", "c", "d"}, 2},
        {"single quotes go on", "'a\r\nb,c',d", {"'a", "b,c'", "d"}, 2},
        // Two-byte characters whose second byte is "\" (0x5C) or "|" stay whole.
        {"shift-jis", "\x95\x5C,\x83\x5C\x83\x7C\r\n", {"\x95\x5C", "\x83\x5C\x83\x7C", ""}, 2},
        // A lead byte before a comma or a line end is not a character with it.
        {"stray lead byte", "\x81,a\x82\nb", {"\x81", "a\x82", "b"}, 2},
        {"long field cut", longField + ",b", {std::string(CSV_FIELD_LIMIT, 'x'), "b"}, 1},
        {"empty", "", {""}, 0},
    };
    // Each case goes through both the splitter and the counter over the same bytes and byte
    // length, and the case name labels any failure.
    for (const CsvCase& c : cases) {
        EXPECT_EQ(SplitCsvFields(c.text.data(), c.text.size()), c.fields) << c.name;
        EXPECT_EQ(CountCsvFields(c.text.data(), c.text.size()), c.count) << c.name;
    }
}

TEST(ClipboardFilterTest, KeepsBoundedTextWithoutControls) {
    // The six bytes a, b, tab, c, CR, LF repeat until there are at least 2000 bytes, which is
    // input past the read limit with controls between the letters. Each six input bytes leave abc,
    // hence abcabc at the start.
    std::string big;
    while (big.size() < 2000) big += "ab\tc\r\n";
    std::string kept = FilterClipboardText(big.c_str());
    EXPECT_LE(kept.size(), CLIPBOARD_READ_LIMIT);
    EXPECT_EQ(kept.find_first_of("\t\r\n"), std::string::npos);
    EXPECT_EQ(kept.substr(0, 6), "abcabc");
    // A two-byte character cut by the limit is dropped whole; a lead byte before a control
    // character does not carry it through.
    std::string edge(CLIPBOARD_READ_LIMIT - 1, 'a');
    // This is the limit minus one letters, then a two-byte character. Its second byte would fall
    // past the limit, so the filtered text stops before the pair, and the zz after it is lost too.
    edge += "\x82\xA0zz";
    EXPECT_EQ(FilterClipboardText(edge.c_str()), std::string(CLIPBOARD_READ_LIMIT - 1, 'a'));
    // Only two bytes come out, equal to the whole pair, and the line break is still removed.
    EXPECT_EQ(FilterClipboardText("\x82\n\x82\xA0"), "\x82\xA0");
}

// A stored 0 means the answer is not one of the style's buttons, such as Yes under OK and Cancel.
// Cancel stores 2 even under the OK-only style.
TEST(BoxAnswerTest, MapsAnswersByButtons) {
    struct Row {
        uint32_t buttons;
        int32_t answer, stored;
    } rows[] = {
        {KR_MB_OK, KR_IDOK, 1},          {KR_MB_OK, KR_IDCANCEL, 2},        {KR_MB_OKCANCEL, KR_IDOK, 1},
        {KR_MB_OKCANCEL, KR_IDCANCEL, 2}, {KR_MB_OKCANCEL, KR_IDYES, 0},     {KR_MB_YESNO, KR_IDYES, 1},
        {KR_MB_YESNO, KR_IDNO, 2},       {KR_MB_YESNOCANCEL, KR_IDCANCEL, 3}, {KR_MB_YESNOCANCEL, KR_IDOK, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(MapBoxAnswer(r.buttons, r.answer), r.stored) << r.buttons << " " << r.answer;
}

// ---- the commands run from scripts ----------------------------------------------------------------

class OsCommandTest : public ThreadGameTest {
protected:
    void SetUp() override {
        ThreadGameTest::SetUp();
        InstallOsCommands();
        // This adds the text array V_TEXTS that the commands below store into. The CSV test fills
        // seven of its elements and the other tests use elements 0 to 2.
        game.variables.push_back({1, 0, V_TEXTS, 3, {16}, 0, 0.0, ExprAsm().Str("").bytes});
    }
    static constexpr int32_t V_TEXTS = 1004;  // string[16]
    static std::string Text(int32_t var, int32_t element) {
        // A null element reads as the empty string, so the comparisons never touch a null pointer.
        const char* t = GetStringElement(var, element);
        return t ? t : "";
    }
    void Put(const std::string& name, const std::string& text) {
        // Parent folders are made first so that nested names such as data/table.csv can be
        // written.
        std::filesystem::create_directories(std::filesystem::path(folder + "/" + name).parent_path());
        WriteFileBytes(folder + "/" + name, std::vector<uint8_t>(text.begin(), text.end()));
    }
};

TEST_F(OsCommandTest, CsvCommandsReadAndCountFiles) {
    Put("data/table.csv", "a, b,c\r\nd\r\n\r\ne,'f,g'");
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    // This name differs from the written one in case, and the count command's name below uses
    // doubled backslashes. Both still reach data/table.csv, as the stored fields and the count of
    // 5 show.
    s.Add(SLOT_READ_CSV, {TextArg(0, "DATA/Table.csv"), StrArg(1, ElementRef(V_TEXTS, 0))});
    s.Add(SLOT_COUNT_CSV, {TextArg(0, "data\\\\table.csv"), IntArg(1, 0), IntArg(2, ElementRef(V_INT, 3))});
    // Element 4 becomes 1 only if the thread got past both commands before the missing file.
    Set(s, 4, 1);
    // The missing file stops the thread with an error report. Element 0 still holding a afterwards
    // shows that the failed read stored nothing.
    s.Add(SLOT_READ_CSV, {TextArg(0, "missing.csv"), StrArg(1, ElementRef(V_TEXTS, 0))});
    Quit(s);
    Start();
    Pass();
    const char* expected[] = {"a", "b", "c", "d", "", "e", "'f,g'"};
    for (int i = 0; i < 7; i++) EXPECT_EQ(Text(V_TEXTS, i), expected[i]) << i;
    EXPECT_EQ(Int(3), 5);
    EXPECT_EQ(Int(4), 1);
    // The data-file layer's report names the file; the thread stopped there.
    EXPECT_NE(std::string(ErrorReportText).find("missing.csv"), std::string::npos);
    EXPECT_EQ(Text(V_TEXTS, 0), "a");
}

TEST_F(OsCommandTest, ClipboardRoundTripAndEmptyClipboard) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    // The clipboard is emptied before Start, so this first read stops the thread for the frame,
    // and element 1 is not yet set after one pass.
    s.Add(SLOT_GET_CLIPBOARD, {IntArg(0, 1), StrArg(1, ElementRef(V_TEXTS, 0))});
    Set(s, 1, 1);
    s.Add(SLOT_SET_CLIPBOARD, {IntArg(0, 1), TextArg(1, "copy\x82\xA0me")});
    // Without argument 0 this set leaves the clipboard alone, so the second read still gets the
    // text set just before it.
    s.Add(SLOT_SET_CLIPBOARD, {TextArg(1, "not without argument 1")});
    s.Add(SLOT_GET_CLIPBOARD, {IntArg(0, 1), StrArg(1, ElementRef(V_TEXTS, 1))});
    Quit(s);
    HeadlessSetClipboard(nullptr);
    Start();
    Pass();
    EXPECT_EQ(Int(1), 0);  // the empty clipboard stopped the thread for the frame
    EXPECT_EQ(Text(V_TEXTS, 0), "");
    RunUntilQuit();
    EXPECT_EQ(HeadlessClipboard(), "copy\x82\xA0me");
    EXPECT_EQ(Text(V_TEXTS, 1), "copy\x82\xA0me");
}

// The expected style combines the button set chosen by buttonArg, the default button from argument
// 18 and the icon from argument 19. A default of 1 or of 7 adds no default-button flag, and icons
// 0 and 9 add no icon flag.
TEST_F(OsCommandTest, MessageBoxStylesAndStoredAnswers) {
    struct Row {
        int32_t buttonArg;  // 14, 15, 16 or 0 for none
        int64_t defaultButton, icon;
        int32_t answer;
        uint32_t style;
        int64_t stored;     // -1: nothing stored
    } rows[] = {
        {0, 0, 0, KR_IDOK, KR_MB_OK, 1},
        {14, 2, 1, KR_IDCANCEL, KR_MB_OKCANCEL | KR_MB_DEFBUTTON2 | KR_MB_ICONINFO, 2},
        {15, 3, 2, KR_IDNO, KR_MB_YESNO | KR_MB_DEFBUTTON3 | KR_MB_ICONQUESTION, 2},
        {16, 1, 3, KR_IDCANCEL, KR_MB_YESNOCANCEL | KR_MB_ICONWARNING, 3},
        {16, 7, 4, KR_IDYES, KR_MB_YESNOCANCEL | KR_MB_ICONERROR, 1},
        {15, 0, 9, KR_IDOK, KR_MB_YESNO, -1},
    };
    for (const Row& r : rows) {
        // Each row starts a fresh run with the commands installed again, so exactly one box is
        // recorded per row.
        Restart();
        InstallOsCommands();
        KbnScript& s = Script();
        s.Label("SYSTEM_START");
        // Element 5 starts at -1. In the last row the answer OK is not one of the Yes/No buttons,
        // so the -1 stays; every other row overwrites it.
        Set(s, 5, -1);
        std::vector<KbnArg> args = {TextArg(0, "Caption"), TextArg(1, "Question?"), IntArg(11, ElementRef(V_INT, 5)),
                                    IntArg(18, r.defaultButton), IntArg(19, r.icon)};
        // buttonArg counts from 1, so 14 becomes argument index 13, and setting it to 1 picks that
        // button set.
        if (r.buttonArg != 0) args.push_back(IntArg(static_cast<uint8_t>(r.buttonArg - 1), 1));
        s.Add(SLOT_INPUT_DIALOG, args);
        Quit(s);
        // The headless box returns this queued answer in place of a user's click.
        HeadlessQueueMessageBoxAnswer(r.answer);
        Start();
        RunUntilQuit();
        ASSERT_EQ(HeadlessBoxCalls().size(), 1u);
        EXPECT_EQ(HeadlessBoxCalls()[0].style, r.style) << r.buttonArg;
        EXPECT_EQ(HeadlessBoxCalls()[0].text, "Question?");
        EXPECT_EQ(HeadlessBoxCalls()[0].caption, "Caption");
        EXPECT_EQ(Int(5), r.stored) << r.buttonArg << " " << r.answer;
    }
}

TEST_F(OsCommandTest, InputDialogAnswersOrStoresNothingWhenItCannotShow) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    // Arguments 9 and 17 give the default text and a maximum length of 4, both visible in the
    // recorded call Name|Your name?|Taro|4. Argument 10 receives the typed text and argument 11
    // receives the button as a real.
    auto dialog = [&](int32_t textElement, int32_t buttonElement) {
        s.Add(SLOT_INPUT_DIALOG, {TextArg(0, "Name"), TextArg(1, "Your name?"), TextArg(9, "Taro"),
                                  StrArg(10, ElementRef(V_TEXTS, textElement)),
                                  RealArg(11, ElementRef(V_REAL, buttonElement)), IntArg(16, 1), IntArg(17, 4)});
    };
    dialog(0, 0);
    dialog(1, 1);
    Quit(s);
    // The first answer is accepted and cut from Hanako-san to its first four bytes, Hana. The
    // second, false, stands for a dialog that cannot be shown.
    HeadlessQueueInputAnswer({true, "Hanako-san"});
    HeadlessQueueInputAnswer({false, ""});
    Start();
    // These are set after Start and before the run, so element 1 holds old and 7.0 when the second
    // dialog fails and can be checked unchanged.
    SetStringElement(V_TEXTS, 1, "old");
    SetRealElement(V_REAL, 1, 7.0);
    RunUntilQuit();
    EXPECT_EQ(Report(), "");
    ASSERT_EQ(HeadlessInputDialogCalls().size(), 2u);
    EXPECT_EQ(HeadlessInputDialogCalls()[0], "Name|Your name?|Taro|4");
    EXPECT_EQ(Text(V_TEXTS, 0), "Hana");  // cut to the maximum length
    EXPECT_EQ(GetRealElement(V_REAL, 0), 1.0);
    // No dialog: nothing is shown instead and nothing is stored.
    EXPECT_TRUE(HeadlessBoxCalls().empty());
    EXPECT_EQ(Text(V_TEXTS, 1), "old");
    EXPECT_EQ(GetRealElement(V_REAL, 1), 7.0);
}

// Both known roots, written with forward slashes or doubled backslashes, find no value here and
// clear their output to empty or 0, even over old and 42. The unknown root leaves its 42 alone.
TEST_F(OsCommandTest, RegistryReadsClearTheOutput) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    Set(s, 6, 42);
    Set(s, 7, 42);
    s.Add(SLOT_READ_REGISTRY, {TextArg(0, "HKEY_LOCAL_MACHINE/Software/Game"), TextArg(1, "Path"),
                               StrArg(2, ElementRef(V_TEXTS, 2))});
    s.Add(SLOT_READ_REGISTRY, {TextArg(0, "HKEY_CURRENT_USER\\\\Software"), TextArg(1, "N"),
                               IntArg(2, ElementRef(V_INT, 6))});
    s.Add(SLOT_READ_REGISTRY, {TextArg(0, "HKEY_NOWHERE\\Software"), TextArg(1, "N"),
                               IntArg(2, ElementRef(V_INT, 7))});
    Quit(s);
    Start();
    SetStringElement(V_TEXTS, 2, "old");
    RunUntilQuit();
    EXPECT_EQ(Text(V_TEXTS, 2), "");
    EXPECT_EQ(Int(6), 0);
    EXPECT_EQ(Int(7), 42);  // no known root key: nothing stored
}

}  // namespace
