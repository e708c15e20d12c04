// Tests of error reporting: message texts from the built-in set and kre.kbn, the location
// prefix, the quit flag, the once-per-run error dialog, the safe formatter, file-name parts, the
// editor table and the starting of programs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/editor_launch.h"
#include "core/engine_paths.h"
#include "core/errors.h"
#include "core/safe_format.h"
#include "platform/headless/headless.h"
#include "platform/posix/process.h"
#include "tests/support/error_message_writer.h"

namespace {

// Shift-JIS texts the tests look for.
const char OUT_OF_MEMORY_SJIS[] =  // メモリ不足です。
    "\x83\x81\x83\x82\x83\x8A\x95s\x91\xAB\x82\xC5\x82\xB7\x81" "B";
const char WRONG_ID_HEAD_SJIS[] = "[\x93\xE0\x95\x94\x83G\x83\x89\x81[]";  // [内部エラー]
const char LOCATION_HEAD_SJIS[] = "[\x91\xCE\x8F\xDB\x83t\x83@\x83" "C\x83\x8B]\n";  // [対象ファイル]

// The script location the hook reports while a test sets it.
const char* HookFile = nullptr;
int32_t HookLine = 1;
int HookLocation(const char** file, int32_t* line) {
    if (!HookFile) return 0;
    *file = HookFile;
    *line = HookLine;
    return 1;
}

class ErrorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallPlatform(HeadlessPlatformOps());
        HeadlessReset();
        ResetErrorReporting();
        QuitFlag = 0;
        ErrorDialogDebugSwitch = 0;
        ErrorDialogOwner = 0;
        HookFile = nullptr;
        HookLine = 1;
        ErrorScriptLocation.CurrentLocation = HookLocation;
    }
    void TearDown() override {
        ResetErrorReporting();
        ErrorScriptLocation.CurrentLocation = nullptr;
    }
    // Loads a message file image, kept alive for the test (the table points into it).
    int Load(const std::vector<ErrorMessageEntry>& messages, int64_t countOverride = -1) {
        file = WriteErrorMessageFile(messages, countOverride);
        return ParseErrorMessageFile(file.data(), file.size());
    }
    const std::vector<HeadlessBoxCall>& Calls() { return HeadlessBoxCalls(); }

    std::vector<uint8_t> file;
};

TEST_F(ErrorsTest, MessageTextsComeFromBuiltInsThenFileThenWrongIdText) {
    ASSERT_EQ(Load({{100010, "file text"}, {200000, "first"}, {200000, "second"},
                    {200001, ""}}), 0);
    EXPECT_STREQ(LookUpErrorMessage(100010), OUT_OF_MEMORY_SJIS);  // built-in wins
    EXPECT_STREQ(LookUpErrorMessage(200000), "first");             // first of two records
    EXPECT_STREQ(LookUpErrorMessage(200001), "");
    EXPECT_EQ(std::string(LookUpErrorMessage(123456)).rfind(WRONG_ID_HEAD_SJIS, 0), 0u);
    EXPECT_EQ(std::string(LookUpErrorMessage(-5)).rfind(WRONG_ID_HEAD_SJIS, 0), 0u);
}

TEST_F(ErrorsTest, MessageFileParserRefusesShortAndLyingFiles) {
    const std::vector<ErrorMessageEntry> two = {{1, "a"}, {2, "b"}};
    std::vector<uint8_t> whole = WriteErrorMessageFile(two);
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
        int expected;
    } rows[] = {
        {"empty", {}, -1},
        {"header cut", std::vector<uint8_t>(whole.begin(), whole.begin() + 15), -1},
        {"no records", WriteErrorMessageFile({}), 0},
        {"count larger than records", WriteErrorMessageFile(two, 3), -1},
        {"count 0xFFFFFFFF", WriteErrorMessageFile(two, 0xFFFFFFFF), -1},
        {"id cut", std::vector<uint8_t>(whole.begin(), whole.begin() + 16 + 6 + 2), -1},
        {"text without terminator", std::vector<uint8_t>(whole.begin(), whole.end() - 1), -1},
        {"count smaller than records", WriteErrorMessageFile(two, 1), 0},
        {"whole", whole, 0},
    };
    for (const Row& r : rows) {
        // A copy of exactly the row's size, so reading past it is caught.
        uint8_t* copy = static_cast<uint8_t*>(malloc(r.bytes.size() + 1));
        std::copy(r.bytes.begin(), r.bytes.end(), copy);
        EXPECT_EQ(ParseErrorMessageFile(r.bytes.empty() ? nullptr : copy, r.bytes.size()),
                  r.expected) << r.what;
        if (r.expected < 0) {
            EXPECT_EQ(std::string(LookUpErrorMessage(1)).rfind(WRONG_ID_HEAD_SJIS, 0), 0u)
                << r.what << ": a refused file leaves the table empty";
        }
        ResetErrorReporting();
        free(copy);
    }
}

TEST_F(ErrorsTest, MessageFileHoldsAtMost256Messages) {
    std::vector<ErrorMessageEntry> many;
    for (uint32_t i = 0; i < 300; ++i) many.push_back({500000 + i, "m" + std::to_string(i)});
    ASSERT_EQ(Load(many), 0);
    EXPECT_STREQ(LookUpErrorMessage(500255), "m255");
    EXPECT_EQ(std::string(LookUpErrorMessage(500256)).rfind(WRONG_ID_HEAD_SJIS, 0), 0u);
}

TEST_F(ErrorsTest, ScriptErrorsCarryTheLocationPrefix) {
    ASSERT_EQ(Load({{300000, "bad value %d in [%s]"}}), 0);
    HookFile = "scene%d.txt";  // a "%" in a file name is shown as it stands
    HookLine = 42;
    ReportScriptErrorFormatted(300000, 1, 7, "cg");
    const std::string expected = std::string(LOCATION_HEAD_SJIS) + "scene%d.txt\n\n[" +
                                 "\x8F\xEA\x8F\x8A]\n42 \x8Ds\x96\xDA\n\n[\x93\xE0\x97" "e]\n\n" +
                                 "bad value 7 in [cg]";
    EXPECT_EQ(std::string(ErrorReportText), expected);
    EXPECT_EQ(ErrorLocation.file, HookFile);
    EXPECT_EQ(ErrorLocation.line, 42);

    // An engine error, or a script error while no thread is current, has no prefix and clears
    // the location.
    ReportEngineErrorFormatted(300000, 0, 1, "x");
    EXPECT_STREQ(ErrorReportText, "bad value 1 in [x]");
    EXPECT_EQ(ErrorLocation.file, nullptr);
    HookFile = nullptr;
    ReportScriptError(100010, 0);
    EXPECT_STREQ(ErrorReportText, OUT_OF_MEMORY_SJIS);
    EXPECT_EQ(ErrorLocation.file, nullptr);
    EXPECT_EQ(ErrorLocation.line, 1);
}

TEST_F(ErrorsTest, QuitFlagFollowsTheLastReportAndTheDialogShowsOnce) {
    ReportEngineError(100010, 1);
    EXPECT_EQ(QuitFlag, 1);
    ReportEngineErrorFormatted(104060, 0, "a.png");  // a later non-fatal report clears it
    EXPECT_EQ(QuitFlag, 0);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_TRUE(Calls()[0].error_dialog);
    EXPECT_EQ(Calls()[0].text, OUT_OF_MEMORY_SJIS);
    EXPECT_EQ(Calls()[0].caption, "KORINE Debug Info.");
    // The dialog leaves the cursor count as it found it (the host's cursor rule shows and hides
    // it around the dialog).
    EXPECT_EQ(HeadlessCursorCount(), 0);
    // The second report still built its text.
    EXPECT_NE(std::string(ErrorReportText).find("[a.png]"), std::string::npos);
}

TEST_F(ErrorsTest, EditButtonFollowsDebugSwitchAndLocation) {
    struct Row {
        uint8_t debug;
        const char* file;
        int32_t button;
    } rows[] = {{0, "a.txt", 0}, {0, nullptr, 0}, {1, nullptr, 1}, {1, "a.txt", 2}};
    for (const Row& r : rows) {
        HeadlessReset();
        ResetErrorReporting();
        ErrorDialogDebugSwitch = r.debug;
        ErrorDialogOwner = 7;
        HookFile = r.file;
        ReportScriptError(100010, 1);
        ASSERT_EQ(Calls().size(), 1u);
        EXPECT_EQ(Calls()[0].buttons, r.button) << "debug " << int(r.debug) << " file " << (r.file ? r.file : "none");
        EXPECT_EQ(Calls()[0].owner, 7u);
    }
}

TEST_F(ErrorsTest, FileTextsCannotReadValuesThatWereNotGiven) {
    // A hostile text reported without values, and with values of other kinds.
    ASSERT_EQ(Load({{300001, "%s %d %n %p %*d %5.2f %%"}, {300002, "%s|%x|%c|%d"}}), 0);
    ReportEngineError(300001, 1);
    EXPECT_STREQ(ErrorReportText, "%s %d %n %p %*d %5.2f %");
    ReportEngineErrorFormatted(300002, 1, 12, "t", 65.0, nullptr);
    EXPECT_STREQ(ErrorReportText, "12|t|A|(null)");
}

TEST_F(ErrorsTest, FormatterConversionsAndCutting) {
    struct Row {
        const char* format;
        std::vector<FormatArg> args;
        const char* expected;
    } rows[] = {
        {"[%5d|%-4s|%03x|%X|%c|%u]",
         {MakeFormatArg(-42), MakeFormatArg("ab"), MakeFormatArg(10), MakeFormatArg(255u),
          MakeFormatArg('Z'), MakeFormatArg(uint32_t(4000000000u))},
         "[  -42|ab  |00a|FF|Z|4000000000]"},
        {"%.2f %i %.1s", {MakeFormatArg(2.5), MakeFormatArg(int64_t(-1) << 40), MakeFormatArg("xyz")},
         "2.50 -1099511627776 x"},
        {"%d%%%q%", {MakeFormatArg(1)}, "1%%q%"},
        // Narrow values show their 32-bit form in the unsigned conversions, wide ones all 64 bits.
        {"%x %u %X", {MakeFormatArg(-1), MakeFormatArg(int16_t(-2)), MakeFormatArg(int64_t(-1))},
         "ffffffff 4294967294 FFFFFFFFFFFFFFFF"},
        {"%s", {MakeFormatArg(int8_t(-3))}, "-3"},
        {"%9999d", {MakeFormatArg(1)}, "%9999d"},  // widths beyond 999 are text
    };
    for (const Row& r : rows) {
        char out[128];
        SafeFormatArgs(out, sizeof out, r.format, r.args.data(), r.args.size());
        EXPECT_STREQ(out, r.expected) << r.format;
    }
    // Cutting keeps whole Shift-JIS characters: "a" + two 2-byte characters into 3 bytes.
    char small[3];
    EXPECT_EQ(SafeFormatArgs(small, sizeof small, "a\x82\xA0\x82\xA2", nullptr, 0), 1u);
    EXPECT_STREQ(small, "a");
}

size_t FormatList(char* out, size_t size, const char* format, ...) {
    va_list values;
    va_start(values, format);
    size_t n = SafeFormat(out, size, format, values);
    va_end(values);
    return n;
}

TEST_F(ErrorsTest, VaListFormatterReadsLengthModifiers) {
    char out[64];
    FormatList(out, sizeof out, "%lld %zu %hd %ld %s %%", (long long)INT64_MIN, size_t(7), 70000,
               -5L, "t");
    EXPECT_STREQ(out, "-9223372036854775808 7 4464 -5 t %");
}

TEST_F(ErrorsTest, MessageBoxIsSystemModalWithoutOwner) {
    HeadlessQueueMessageBoxAnswer(KR_IDCANCEL);
    EXPECT_EQ(ShowMessageBox("cap", "X=%d, Y=%d", 9000, 10), KR_IDCANCEL);
    EXPECT_EQ(ShowMessageBox(nullptr, "plain"), KR_IDOK);
    ASSERT_EQ(Calls().size(), 2u);
    EXPECT_EQ(Calls()[0].text, "X=9000, Y=10");
    EXPECT_EQ(Calls()[0].caption, "cap");
    EXPECT_EQ(Calls()[0].owner, 0u);
    EXPECT_EQ(Calls()[0].style & KR_MB_SYSTEMMODAL, uint32_t(KR_MB_SYSTEMMODAL));
    EXPECT_EQ(Calls()[1].caption, "");
}

TEST_F(ErrorsTest, FileNamePartIsShiftJisAware) {
    struct Row {
        const char* path;
        int result;
        const char* name;
    } rows[] = {
        {"C:\\Program Files\\EmEditor\\EmEditor.exe", 1, "EmEditor.exe"},
        {"/usr/bin/vim", 1, "vim"},
        {"sakura.exe", 1, "sakura.exe"},
        {"dir/", 0, ""},
        {"dir\\", 0, ""},
        {"", 0, ""},
        {nullptr, 0, ""},
        // 0x5C after the lead byte 0x95 is the second byte of one character, not a separator.
        {"a\\\x95\\x.exe", 1, "\x95\\x.exe"},
    };
    for (const Row& r : rows) {
        char out[261] = "junk";
        EXPECT_EQ(GetFileNamePart(out, r.path), r.result) << (r.path ? r.path : "null");
        EXPECT_STREQ(out, r.name) << (r.path ? r.path : "null");
    }
    std::string longPath = "/x/" + std::string(400, 'n');
    char out[261];
    EXPECT_EQ(GetFileNamePart(out, longPath.c_str()), 1);
    EXPECT_EQ(std::string(out), std::string(260, 'n'));
}

TEST_F(ErrorsTest, EditorTableChoosesArgumentsByProgramName) {
    using Args = std::vector<std::string>;
    struct Row {
        const char* editor;
        Args expected;
    } rows[] = {
        {"EmEditor.exe", {"/g/s.txt", "/l", "12"}},
        {"emeditor.EXE", {"/g/s.txt", "/l", "12"}},  // case does not matter
        {"apsaly.exe", {"/j12", "/g/s.txt"}},
        {"GINNIEFE.exe", {"/g/s.txt", "/r12"}},
        {"JmEdit2.exe", {"/g/s.txt/12"}},
        {"MIW.exe", {"/g/s.txt+12"}},
        {"QXW32.exe", {"-J12", "/g/s.txt"}},
        {"TeraPad.exe", {"/jl=12", "/g/s.txt"}},
        {"whinny.exe", {"/g/s.txt/12"}},
        {"sakura.exe", {"/g/s.txt", "-Y=12"}},
        {"hidemaru.exe", {"/j12", "/g/s.txt"}},
        {"vim", {"/g/s.txt"}},  // any other editor gets the path only
        {"EmEditor", {"/g/s.txt"}},
        {"", {"/g/s.txt"}},
    };
    for (const Row& r : rows) EXPECT_EQ(EditorArguments(r.editor, "/g/s.txt", 12), r.expected) << r.editor;
}

TEST_F(ErrorsTest, ProgramsStartWithAnArgumentVectorAndAreReaped) {
    const char* exitThree[] = {"sh", "-c", "exit 3", nullptr};
    int32_t pid = 0;
    ASSERT_EQ(SpawnProcess("sh", exitThree, &pid), 0);
    int code = -1;
    ASSERT_EQ(WaitProcess(pid, &code), 0);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(WaitProcess(pid, &code), -1);  // already reaped

    // An argument with spaces and quotes stays one argument (no shell splits it).
    const char* oneArg[] = {"sh", "-c", "test \"$#\" = 1 && test \"$1\" = 'a \"b\" c'", "sh",
                            "a \"b\" c", nullptr};
    ASSERT_EQ(SpawnProcess("/bin/sh", oneArg, &pid), 0);
    ASSERT_EQ(WaitProcess(pid, &code), 0);
    EXPECT_EQ(code, 0);

    const char* missing[] = {"no-such-program-kr", nullptr};
    EXPECT_EQ(SpawnProcess("no-such-program-kr", missing, nullptr), -1);
}

// Keeps $VISUAL and $EDITOR as they were around a test that changes them.
struct EditorVariables {
    std::string visual, editor;
    bool hadVisual, hadEditor;
    EditorVariables() {
        const char* v = getenv("VISUAL");
        const char* e = getenv("EDITOR");
        hadVisual = v != nullptr;
        hadEditor = e != nullptr;
        visual = v ? v : "";
        editor = e ? e : "";
    }
    ~EditorVariables() {
        if (hadVisual) setenv("VISUAL", visual.c_str(), 1); else unsetenv("VISUAL");
        if (hadEditor) setenv("EDITOR", editor.c_str(), 1); else unsetenv("EDITOR");
    }
};

TEST_F(ErrorsTest, EditButtonStartsTheEditorOnTheScriptFile) {
    // The "editor" is the shell, which is not in the table and so gets the script's path
    // alone: it runs the script, which leaves a mark beside itself.
    EditorVariables keep;
    char folder[] = "/tmp/kr_edit_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string game = std::string(folder) + "/";
    std::ofstream(game + "scene.txt") << "echo edited > \"$(dirname \"$0\")/mark\"\n";
    char savedGame[sizeof GameFolderNative];
    memcpy(savedGame, GameFolderNative, sizeof savedGame);
    snprintf(GameFolderNative, sizeof GameFolderNative, "%s", game.c_str());
    setenv("VISUAL", "/bin/sh", 1);

    ErrorDialogDebugSwitch = 1;
    HookFile = "SCENE.TXT";  // the resolver matches the real file's case
    HookLine = 5;
    HeadlessQueueErrorDialogAnswer(KR_ERROR_DIALOG_EDIT);
    ReportScriptError(100010, 1);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].buttons, 2);
    bool marked = false;
    for (int i = 0; i < 500 && !marked; ++i) {
        marked = std::ifstream(game + "mark").good();
        if (!marked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(marked) << "the editor did not run on the script";

    memcpy(GameFolderNative, savedGame, sizeof savedGame);
    remove((game + "mark").c_str());
    remove((game + "scene.txt").c_str());
    remove(folder);
}

TEST_F(ErrorsTest, AssociatedProgramIsVisualThenEditor) {
    EditorVariables keep;
    char out[64];
    setenv("VISUAL", "/usr/bin/kate", 1);
    setenv("EDITOR", "vi", 1);
    EXPECT_EQ(FindAssociatedProgram(out, sizeof out), 1);
    EXPECT_STREQ(out, "/usr/bin/kate");
    setenv("VISUAL", "", 1);
    EXPECT_EQ(FindAssociatedProgram(out, sizeof out), 1);
    EXPECT_STREQ(out, "vi");
    unsetenv("VISUAL");
    unsetenv("EDITOR");
    EXPECT_EQ(FindAssociatedProgram(out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    // With no editor the edit button does nothing.
    EXPECT_EQ(OpenScriptInEditor("s.txt", 3), -1);
}

}  // namespace
