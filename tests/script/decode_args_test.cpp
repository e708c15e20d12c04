// Argument decoding, the range checks with their messages, the slot handlers of the command
// table and the argument operators.
#include "script/decode_args.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/pack_files.h"
#include "platform/headless/headless.h"
#include "script/command_table.h"
#include "script/compiled_files.h"
#include "script/engine_config.h"
#include "script/evaluator.h"
#include "script/variables.h"
#include "tests/support/expr_asm.h"
#include "tests/support/kbn_writer.h"

namespace {

// Message texts that show their id and every value, so a test reads what was reported.
std::vector<ErrorMessageEntry> ShowingMessages() {
    std::vector<ErrorMessageEntry> messages;
    for (uint32_t id : {101000u, 101010u, 101020u, 101030u, 101210u, 101220u, 900050u}) {
        messages.push_back({id, std::to_string(id) + " %s %s %d %d %d"});
    }
    return messages;
}

// Test command list: slot 0 carries one parameter of every kind; slot 9 (no operation) a
// checked parameter that must never be decoded.
std::vector<KbnCommand> TestCommands() {
    std::vector<KbnCommand> commands = ReferenceCommandList();
    commands[0].name = "TEST";
    commands[0].params = {{"num", KBN_INT, 13}, {"text", KBN_STR, 0}, {"raw", KBN_RAW, 0},
                          {"colour", KBN_INT, 25}, {"ref", KBN_INT, 0}};
    commands[9].params = {{"num", KBN_INT, 13}};
    return commands;
}

class DecodeArgsTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallPlatform(HeadlessPlatformOps());
        HeadlessReset();
        ResetErrorReporting();
        messageFile = WriteErrorMessageFile(ShowingMessages());
        ASSERT_EQ(ParseErrorMessageFile(messageFile.data(), messageFile.size()), 0);
        QuitFlag = 0;
        ErrorScriptLocation.CurrentLocation = CurrentScriptLocation;
        DeriveDataKeys();
        InstallOpcodeTable(1);
        game.commands = TestCommands();
        std::vector<uint8_t> list = WriteCommandListFile(game);
        uint8_t* copy = static_cast<uint8_t*>(std::malloc(list.size()));
        std::memcpy(copy, list.data(), list.size());
        ASSERT_EQ(ParseCommandList(copy, static_cast<uint32_t>(list.size()), "krc.kbn"), 0);
        game.AddScript(0, "test.txt");
        std::vector<uint8_t> names = WriteScriptListFile(game);
        ASSERT_EQ(ParseScriptList(names.data(), static_cast<uint32_t>(names.size()), "l"), 0);
        ASSERT_EQ(CreateVariableTable(1100), 0);
        MainLogicalWidth = 640;
        MainLogicalHeight = 480;
    }
    void TearDown() override {
        CurrentCompiledScript = nullptr;
        ReleaseCompiledFiles();
        ReleaseVariableTable();
        ReleaseDecodedArguments();
        ResetErrorReporting();
        QuitFlag = 0;
    }

    // Loads game.scripts[0] as script 0 and makes its instruction `index` current.
    void Load(uint32_t index = 0) {
        std::vector<uint8_t> file = WriteCompiledScriptFile(game.scripts[0]);
        uint8_t* copy = static_cast<uint8_t*>(std::malloc(file.size()));
        std::memcpy(copy, file.data(), file.size());
        ScriptTable[0] = static_cast<CompiledScript*>(std::calloc(1, sizeof(CompiledScript)));
        ASSERT_EQ(PrepareCompiledScript(ScriptTable[0], copy, static_cast<uint32_t>(file.size()), "s"), 1);
        CurrentCompiledScript = ScriptTable[0];
        CurrentInstructionIndex = index;
    }
    KbnScript& Script() { return game.scripts[0]; }
    static std::string Report() { return ErrorReportText; }
    // The report without the location prefix.
    static std::string Message() {
        std::string text = ErrorReportText;
        size_t at = text.rfind("\n\n");
        return at == std::string::npos ? text : text.substr(at + 2);
    }

    std::vector<uint8_t> messageFile;
    KbnGame game;
};

TEST_F(DecodeArgsTest, RangeChecksReportTheirMessagesWithTheirValues) {
    struct Row {
        uint8_t code;
        int64_t value;
        const char* report;  // "" passes
    };
    const Row rows[] = {
        {0, INT64_MIN, ""},
        {29, -5, ""},
        {1, 0, ""},
        {1, -1, "101010 TEST num -1 0 %d"},
        {2, 0, "101010 TEST num 0 1 %d"},
        {3, 1, ""},
        {3, 2, "101000 TEST num 2 0 1"},
        {3, -1, "101000 TEST num -1 0 1"},           // low 32 bits taken as unsigned
        {12, (int64_t{1} << 32) + 5, ""},            // high 32 bits are not looked at
        {13, 0, "101000 TEST num 0 1 256"},
        {13, 4294967297, ""},
        {17, 127, "101000 TEST num 127 128 1024"},
        {17, 128, ""},
        {23, 8193, "101000 TEST num 8193 128 8192"},
        {24, -1, ""},
        {24, 16777215, ""},
        {24, -2, "101020 TEST num -2 %d %d"},
        {25, 16777216, "101030 TEST num 16777216 %d %d"},
        {26, 639, ""},
        {26, 640, "101000 TEST num 640 0 639"},
        {27, 480, "101000 TEST num 480 0 479"},
        {28, 3, ""},
        {28, 4, "101210 TEST num 4 3 %d"},
        {28, -1, "101220 TEST num -1 %d %d"},
        {28, (int64_t{1} << 32) + 1, "101210 TEST num 4294967297 3 %d"},  // whole 64-bit value
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "code " << int(row.code) << " value " << row.value);
        ResetErrorReporting();
        ParseErrorMessageFile(messageFile.data(), messageFile.size());
        QuitFlag = 0;
        uint8_t failed = CheckArgumentRange(row.code, row.value, 0, 0);
        EXPECT_EQ(failed != 0, row.report[0] != '\0');
        EXPECT_EQ(QuitFlag, failed != 0 ? 1 : 0);
        EXPECT_EQ(Report(), row.report);
    }
}

TEST_F(DecodeArgsTest, DecodesEachKindAndRecordsTheReference) {
    int64_t sizes[1] = {5};
    ASSERT_EQ(SetVariableDimensions(1000, 1, sizes), 0);
    ASSERT_EQ(CreateIntegerVariable(1000, 7), 0);
    std::vector<uint8_t> rawBytes = ExprAsm().Int(9).bytes;
    Script().Add(0, {IntArg(0, ExprAsm().Int(40).Int(2).Op('+').bytes, 2),
                     TextArg(1, "abc"),
                     IntArg(2, rawBytes),
                     IntArg(4, ExprAsm().Ref(1000).Sub(1000).Int(3).End().bytes)});
    Load();
    ASSERT_EQ(DecodeArguments(0), 0);
    EXPECT_EQ(DecodedArguments.count, 4);
    const DecodedArgument* num = GivenArgument(0);
    ASSERT_NE(num, nullptr);
    EXPECT_EQ(num->value, 42);
    EXPECT_EQ(num->assignOperator, 2);
    EXPECT_EQ(num->referenceFlag, 0);
    ASSERT_NE(GivenArgument(1), nullptr);
    EXPECT_STREQ(GivenArgument(1)->text, "abc");
    ASSERT_NE(GivenArgument(2), nullptr);
    ASSERT_NE(GivenArgument(2)->rawText, nullptr);
    EXPECT_EQ(std::memcmp(GivenArgument(2)->rawText, rawBytes.data(), rawBytes.size()), 0);
    EXPECT_EQ(GivenArgument(3), nullptr);
    const DecodedArgument* ref = GivenArgument(4);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->referenceVariable, 1000);
    EXPECT_EQ(ref->referenceElement, 3);
    EXPECT_EQ(ref->referenceFlag, 1);
    EXPECT_EQ(QuitFlag, 0);
}

TEST_F(DecodeArgsTest, LaterRecordWinsAndAFailingCheckStopsTheDecoding) {
    // Parameter 0 twice: the map keeps the later position.
    Script().Add(0, {IntArg(0, 5), IntArg(0, 6)});
    // A failing colour check stops before the record after it.
    Script().Add(0, {IntArg(3, 16777216), IntArg(0, 8)});
    Load(0);
    ASSERT_EQ(DecodeArguments(0), 0);
    EXPECT_EQ(DecodedArguments.map[0], 2);
    EXPECT_EQ(GivenArgument(0)->value, 6);

    CurrentInstructionIndex = 1;
    EXPECT_NE(DecodeArguments(0), 0);
    EXPECT_EQ(QuitFlag, 1);
    EXPECT_EQ(GivenArgument(0), nullptr);
    EXPECT_EQ(Message(), "101030 TEST colour 16777216 %d %d");
    EXPECT_STREQ(ErrorLocation.file, "test.txt");
    EXPECT_EQ(ErrorLocation.line, 2);
}

TEST_F(DecodeArgsTest, RecordsOutsideTheCommandListOrTheExpressionDataAreRefused) {
    Script().Add(0, {IntArg(5, 1)});                       // slot 0 has parameters 0..4
    Script().Add(0, {RawFieldsArg(0, 4, 0xFFFFFFF0u)});    // integer expression out of range
    Script().Add(0, {RawFieldsArg(2, 0xFFFFFFFFu, 16)});   // raw text out of range: no text
    Load();
    for (uint32_t i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        ResetErrorReporting();
        QuitFlag = 0;
        CurrentInstructionIndex = i;
        EXPECT_NE(DecodeArguments(0), 0);
        EXPECT_EQ(QuitFlag, 1);
        EXPECT_NE(Report().find("test.txt"), std::string::npos);
    }
    QuitFlag = 0;
    CurrentInstructionIndex = 2;
    EXPECT_EQ(DecodeArguments(0), 0);
    EXPECT_EQ(GivenArgument(2)->rawText, nullptr);
}

TEST_F(DecodeArgsTest, SlotHandlersOfThisTable) {
    Script().Add(9, {IntArg(0, 0)});
    Script().Add(0, {IntArg(0, 0)});
    std::vector<KbnArg> flags;
    for (uint8_t p = 1; p < 100; p++) flags.push_back(IntArg(p, 0x100 + p));  // 99 records
    Script().Add(13, flags);
    Load();
    FillCommandTable();

    // No operation: returns 0 without decoding (its failing check never runs).
    CurrentInstructionIndex = 0;
    EXPECT_EQ(CommandTable[9](), 0);
    EXPECT_EQ(QuitFlag, 0);
    // Decode-only: the check runs and fails.
    CurrentInstructionIndex = 1;
    EXPECT_EQ(CommandTable[0](), -1);
    EXPECT_EQ(QuitFlag, 1);

    // Engine flags: entry p - 1 = low byte of parameter p for p = 2..99.
    ResetErrorReporting();
    QuitFlag = 0;
    InitEngineFlagTable();
    CurrentInstructionIndex = 2;
    EXPECT_EQ(CommandTable[13](), 0);
    EXPECT_EQ(EngineFlagTable[0], 1);
    EXPECT_EQ(EngineFlagTable[1], 2);
    EXPECT_EQ(EngineFlagTable[98], 99);
    EXPECT_EQ(EngineFlagTable[99], 1);

    // A slot without a command reports 900050 without the script's location.
    for (int slot : {24, 45, 68, 95, 102}) {
        SCOPED_TRACE(slot);
        ResetErrorReporting();
        ParseErrorMessageFile(messageFile.data(), messageFile.size());
        EXPECT_EQ(CommandTable[slot](), -1);
        EXPECT_EQ(Report(), "900050 %s %s %d %d %d");
        EXPECT_EQ(ErrorLocation.file, nullptr);
    }

    // Another subsystem installs its handler into its slot, and can take it out again.
    InstallCommandHandler(23, CmdNoOperation);
    EXPECT_EQ(CommandTable[23], CmdNoOperation);
    FillCommandTable();
    EXPECT_EQ(CommandTable[23], CmdNoOperation);
    InstallCommandHandler(23, nullptr);
    EXPECT_EQ(CommandTable[23], CmdUnassigned);
}

TEST(ArgumentOperators, PlainAndFloored) {
    struct Row {
        int32_t op;
        int64_t current, argument;
        int64_t plain, floored;  // floored with floor 10
    };
    const Row rows[] = {
        {0, 50, 3, 3, 3},          // "=" is not floored
        {1, 50, -45, 5, 5},        // "+=" is not floored
        {2, 50, 45, 5, 10},
        {2, 50, 10, 40, 40},
        {3, 50, 0, 0, 10},
        {4, 50, 0, 50, 50},        // "/=" 0 keeps the current value
        {4, 5, 0, 5, 5},           // ... unbounded even below the floor
        {4, -7, 2, -3, 10},        // truncates toward zero
        {4, INT64_MIN, -1, INT64_MIN, 10},  // wraps instead of trapping
        {1, INT64_MAX, 1, INT64_MIN, INT64_MIN},
        {7, 50, 3, 50, 50},        // unknown operator keeps the current value
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.op << " " << row.current << " " << row.argument);
        EXPECT_EQ(ApplyArgOperator(row.op, row.current, row.argument), row.plain);
        EXPECT_EQ(ApplyArgOperatorMin(row.op, row.current, row.argument, 10), row.floored);
    }
}

}  // namespace
