// Tests of the variable store (accessors, creation, resizing, assignment operators) and of the
// variable commands run as compiled instructions (declarations, text and array operations,
// queries).
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>

#include "core/pack_files.h"
#include "script/command_table.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "tests/script/eval_fixture.h"
#include "tests/support/kbn_writer.h"

namespace {

using VariableStoreTest = ScriptFixture;

// Each entry pairs a variable with an index the store must reject (-1, INT32_MIN, or an index
// equal to the declared size 3), or uses 1100 or -1, which are never declared. Every read must
// give the type's neutral value (0, 0.0 or null) and every write must return -1.
TEST_F(VariableStoreTest, BadIndicesReadZeroAndDropWrites) {
    DeclareInt(1000, {3});
    DeclareReal(1001, {3});
    DeclareString(1002, {3});
    struct Bad {
        int32_t var;
        int32_t index;
    };
    const Bad bad[] = {{1000, -1}, {1000, 3}, {1001, 3}, {1002, -1}, {1002, 3}, {1100, 0}, {-1, 0}, {1000, INT32_MIN}};
    for (const Bad& b : bad) {
        EXPECT_EQ(GetIntegerElement(b.var, b.index), 0) << b.var << "[" << b.index << "]";
        EXPECT_EQ(GetRealElement(b.var, b.index), 0.0);
        EXPECT_EQ(GetStringElement(b.var, b.index), nullptr);
        EXPECT_EQ(SetIntegerElement(b.var, b.index, 5), -1);
        EXPECT_EQ(SetRealElement(b.var, b.index, 5.0), -1);
        EXPECT_EQ(SetStringElement(b.var, b.index, "x"), -1);
    }
    // Bad indices are refused silently: no report is raised. The final loop shows that none of the
    // refused writes of 5 reached 1000's three elements.
    EXPECT_EQ(ReportedId(), 0);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(GetIntegerElement(1000, i), 0);
}

TEST_F(VariableStoreTest, SettersConvertBetweenNumbersAndRefuseOtherTypes) {
    DeclareInt(1000);
    DeclareReal(1001);
    DeclareString(1002);
    // A real written into an integer variable truncates toward zero, so -2.7 becomes -2, not -3.
    EXPECT_EQ(SetRealElement(1000, 0, -2.7), 0);
    EXPECT_EQ(GetIntegerElement(1000, 0), -2);
    EXPECT_EQ(SetRealElement(1000, 0, std::nan("")), 0);  // defined: the processor's value
    EXPECT_EQ(GetIntegerElement(1000, 0), INT64_MIN);
    EXPECT_EQ(SetIntegerElement(1001, 0, 7), 0);
    EXPECT_EQ(GetRealElement(1001, 0), 7.0);
    EXPECT_EQ(ReportedId(), 0);

    // A number written into a string variable still returns 0, but it raises report 101140 and
    // sets QuitFlag. ClearReports between the steps lets each ReportedId check see only its own
    // step's report.
    EXPECT_EQ(SetIntegerElement(1002, 0, 1), 0);
    EXPECT_EQ(ReportedId(), 101140);
    EXPECT_EQ(QuitFlag, 1);
    ClearReports();
    EXPECT_EQ(SetRealElement(1002, 0, 1.0), 0);
    EXPECT_EQ(ReportedId(), 101140);
    ClearReports();
    // Of the type mismatches here, only a text written into an integer variable returns -1; it
    // raises the same report.
    EXPECT_EQ(SetStringElement(1000, 0, "x"), -1);
    EXPECT_EQ(ReportedId(), 101140);
    ClearReports();
    EXPECT_EQ(GetStringElement(1000, 0), nullptr);  // not a string variable
    // Reading the wrong type raises nothing, unlike writing it.
    EXPECT_EQ(ReportedId(), 0);
}

// A million-element string variable starts with every buffer pointer null. Reading such an element
// still returns the empty text, not null, so unset elements need no allocation.
TEST_F(VariableStoreTest, StringElementsGrowExactlyAndCostNothingWhenEmpty) {
    DeclareString(1000, {1000000});
    const ScriptVariable* v = FindVariable(1000);
    EXPECT_EQ(v->strings[0], nullptr);
    EXPECT_EQ(v->strings[999999], nullptr);
    EXPECT_STREQ(GetStringElement(1000, 999999), "");

    ASSERT_EQ(SetStringElement(1000, 5, "hello"), 0);
    // The buffer is sized exactly: five letters plus the terminator give capacity 6.
    EXPECT_EQ(v->capacities[5], 6);
    const char* buffer = v->strings[5];
    ASSERT_EQ(SetStringElement(1000, 5, "hi"), 0);  // shorter: the buffer is reused
    EXPECT_EQ(v->strings[5], buffer);
    EXPECT_STREQ(GetStringElement(1000, 5), "hi");
    // Only the given byte count is copied (3 of the 8 bytes), and the result is terminated, giving
    // "abc".
    ASSERT_EQ(SetStringElementBytes(1000, 5, "abcdefgh", 3), 0);
    EXPECT_STREQ(GetStringElement(1000, 5), "abc");
    // A text taken from the element itself, both when the buffer stays and when it grows.
    ASSERT_EQ(SetStringElement(1000, 5, GetStringElement(1000, 5) + 1), 0);
    // The source starts one byte into the element's own buffer, so copying "abc" + 1 over itself
    // must give "bc".
    EXPECT_STREQ(GetStringElement(1000, 5), "bc");
    std::string longer(300, 'z');
    ASSERT_EQ(SetStringElement(1000, 6, longer.c_str()), 0);
    // The source is the element's own 300 bytes, so the expected text holds only if those bytes
    // are read before the buffer is replaced or reused.
    ASSERT_EQ(SetStringElementBytes(1000, 6, GetStringElement(1000, 6), 300), 0);
    EXPECT_EQ(std::string(GetStringElement(1000, 6)), longer);

    // The declaration's third argument fills all three elements with "init".
    DeclareString(1001, {3}, "init");
    for (int32_t i = 0; i < 3; ++i) EXPECT_STREQ(GetStringElement(1001, i), "init");
}

// Each case sets the dimensions, then creates the variable. The limit is 4000000, which the third
// case reaches exactly; 2000 × 2001 = 4002000 exceeds it. Eight sizes of 2000 multiply far beyond
// int64_t, and 4294967297 is 2^32 + 1. Any zero or negative size is refused, even when two
// negatives would give a positive product.
TEST_F(VariableStoreTest, CreationChecksTheElementCount) {
    struct Case {
        std::vector<int64_t> dims;
        int64_t count;   // expected elementCount, 0 when refused
        int32_t error;
    };
    const Case cases[] = {
        {{}, 1, 0},
        {{2, 3, 4}, 24, 0},
        {{4000000}, 4000000, 0},
        {{2000, 2001}, 0, 101100},
        {{2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000}, 0, 101100},  // no 64-bit overflow
        {{4294967297}, 0, 101100},  // does not wrap to 1 in the 32-bit size field
        {{0}, 0, 101110},
        {{3, 0, 3}, 0, 101110},
        {{-2, -3}, 0, 101110},      // two negative sizes are not six elements
    };
    for (const Case& c : cases) {
        ClearReports();
        // Each case first declares 1000 with five elements of 9. A refusal is then seen to leave
        // the variable undeclared instead of keeping the earlier declaration.
        DeclareInt(1000, {5}, 9);  // an earlier declaration to replace
        ClearReports();
        // Setting the dimensions accepts every case, zero and negative sizes included; the
        // counting and refusing happen in CreateIntegerVariable.
        ASSERT_EQ(SetVariableDimensions(1000, static_cast<int32_t>(c.dims.size()), c.dims.data()), 0);
        int rc = CreateIntegerVariable(1000, 7);
        const ScriptVariable* v = FindVariable(1000);
        EXPECT_EQ(ReportedId(), c.error) << ::testing::PrintToString(c.dims);
        if (c.error != 0) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(v->type, VARIABLE_UNDECLARED);
            EXPECT_EQ(GetIntegerElement(1000, 0), 0);
            continue;
        }
        // On success, elementCount is the product of the sizes, or 1 when no sizes are given. For
        // example, {2, 3, 4} gives 24, and the last element, index 23, holds the initial 7.
        EXPECT_EQ(v->elementCount, c.count);
        EXPECT_EQ(GetIntegerElement(1000, static_cast<int32_t>(c.count - 1)), 7);
        // Dimension slots past the given sizes stay 0, up to the eight slots of dims.
        for (size_t k = c.dims.size(); k < 8; ++k) EXPECT_EQ(v->dims[k], 0);
    }
    ClearReports();
    const int64_t sizes[] = {2000, 2001};
    SetVariableDimensions(1000, 2, sizes);
    CreateRealVariable(1000, 0.0);
    EXPECT_NE(ReportText().find("4000000"), std::string::npos);  // the limit is the value
    ClearReports();
    const int64_t nine[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    // Nine sizes exceed the eight slots, so SetVariableDimensions itself refuses them with 101110,
    // before any creation.
    EXPECT_EQ(SetVariableDimensions(1000, 9, nine), -1);
    EXPECT_EQ(ReportedId(), 101110);
}

// ResizeVariable takes the new element count. Growing keeps the existing values and zeroes the new
// places; shrinking drops the tail.
TEST_F(VariableStoreTest, ResizeKeepsTheFirstElements) {
    DeclareInt(1000, {3}, 4);
    ASSERT_EQ(ResizeVariable(1000, 5), 0);
    EXPECT_EQ(FindVariable(1000)->dims[0], 5);
    EXPECT_EQ(GetIntegerElement(1000, 2), 4);
    EXPECT_EQ(GetIntegerElement(1000, 4), 0);
    ASSERT_EQ(ResizeVariable(1000, 2), 0);
    EXPECT_EQ(FindVariable(1000)->elementCount, 2);
    EXPECT_EQ(GetIntegerElement(1000, 2), 0);  // now a bad index

    DeclareString(1001, {3}, "s");
    // A string variable shrunk from 3 to 1 and grown back to 4 keeps element 0's text, and the new
    // elements get the empty text.
    ASSERT_EQ(ResizeVariable(1001, 1), 0);  // removed buffers are released (ASan checks)
    ASSERT_EQ(ResizeVariable(1001, 4), 0);
    EXPECT_STREQ(GetStringElement(1001, 0), "s");
    EXPECT_STREQ(GetStringElement(1001, 3), "");

    // Resizing a variable that was never declared returns 0 and does not declare it.
    EXPECT_EQ(ResizeVariable(1050, 5), 0);  // undeclared: left alone
    EXPECT_EQ(FindVariable(1050)->type, VARIABLE_UNDECLARED);
    // One past the 4000000 limit is refused with -1 and 101100, and the two remaining elements
    // keep their 4.
    EXPECT_EQ(ResizeVariable(1000, 4000001), -1);
    EXPECT_EQ(ReportedId(), 101100);
    EXPECT_EQ(GetIntegerElement(1000, 1), 4);  // unchanged after the refusal
}

// As the cases show, slots 0 to 8 hold the integer operators and slots 9 to 17 the real ones. Both
// run in the order assign, add, subtract, multiply, divide, remainder, and, or, xor.
TEST_F(VariableStoreTest, AssignmentOperators) {
    struct Case {
        int slot;
        double start;
        double value;
        double want;
    };
    // The real remainder and bit operators truncate both operands to integers first. So 7.9 % 3.2
    // is 7 % 3 = 1, and 6.9 & 3.2 is 6 & 3 = 2. A divisor of 0.5 truncates to 0, which leaves the
    // element as it was.
    const Case reals[] = {
        {9, 1.5, 2.0, 2.0},
        {10, 1.5, 2.0, 3.5},
        {11, 1.5, 2.0, -0.5},
        {12, 1.5, 2.0, 3.0},
        {13, 3.0, 2.0, 1.5},
        {13, 3.0, 0.0, 3.0},            // divisor 0 leaves the element
        {14, 7.9, 3.2, 1.0},            // 7 % 3
        {14, 7.0, 0.5, 7.0},            // divisor truncates to 0: left
        {14, -7.0, 2.0, -1.0},
        {15, 6.9, 3.2, 2.0},            // 6 & 3
        {16, 6.9, 3.2, 7.0},
        {17, 6.9, 3.2, 5.0},
    };
    DeclareReal(1001, {2});
    for (const Case& c : reals) {
        SetRealElement(1001, 1, c.start);
        // Element 1 is reset to its start value before each call, so no case depends on another.
        AssignOperatorTable[c.slot](1001, 1, AssignValue{.real = c.value});
        EXPECT_EQ(GetRealElement(1001, 1), c.want) << "slot " << c.slot << " " << c.start << ", " << c.value;
    }
    SetRealElement(1001, 1, 3.0);
    // A NaN divisor is treated like zero: the element keeps 3.0.
    AssignOperatorTable[13](1001, 1, AssignValue{.real = std::nan("")});
    EXPECT_EQ(GetRealElement(1001, 1), 3.0);

    struct IntCase {
        int slot;
        int64_t start;
        int64_t value;
        int64_t want;
    };
    // Integer add, subtract and multiply wrap around, so INT64_MAX × 2 gives -2. Division
    // truncates toward zero: -7 / 2 = -3, remainder -1. INT64_MIN divided by -1 stays INT64_MIN,
    // and its remainder is 0.
    const IntCase ints[] = {
        {0, 5, 9, 9},
        {1, INT64_MAX, 1, INT64_MIN},  // wrap-around
        {2, INT64_MIN, 1, INT64_MAX},
        {3, INT64_MAX, 2, -2},
        {4, -7, 2, -3},
        {4, 7, 0, 7},                  // divisor 0 leaves the element
        {4, INT64_MIN, -1, INT64_MIN},
        {5, -7, 2, -1},
        {5, 7, 0, 7},
        {5, INT64_MIN, -1, 0},
        {6, 6, 3, 2},
        {7, 6, 3, 7},
        {8, 6, 3, 5},
    };
    DeclareInt(1000, {2});
    for (const IntCase& c : ints) {
        SetIntegerElement(1000, 1, c.start);
        AssignOperatorTable[c.slot](1000, 1, AssignValue{.integer = c.value});
        EXPECT_EQ(GetIntegerElement(1000, 1), c.want) << "slot " << c.slot << " " << c.start << ", " << c.value;
    }
    // A bad index or a variable of the other type is left alone.
    for (int slot = 0; slot < ASSIGN_OPERATOR_COUNT; ++slot) {
        // Index 2 equals the size of 1000, and -1 is negative. Every slot, integer and real alike,
        // must leave the store untouched and raise nothing, as the ReportedId check below
        // confirms.
        AssignOperatorTable[slot](1000, 2, AssignValue{.integer = 1});
        AssignOperatorTable[slot](1000, -1, AssignValue{.integer = 1});
    }
    SetIntegerElement(1000, 0, 10);
    // Slot 10, the real add, applied to the integer variable 1000 leaves its 10 unchanged.
    AssignOperatorTable[10](1000, 0, AssignValue{.real = 1.0});
    EXPECT_EQ(GetIntegerElement(1000, 0), 10);
    EXPECT_EQ(ReportedId(), 0);
}

// ---- The commands, run as compiled instructions.

constexpr uint8_t DECLARE_REAL = 20, DECLARE_INTEGER = 36, DECLARE_STRING = 75;
// These command numbers index both game.commands and CommandTable. The written command list and
// the called handler therefore refer to the same command.
constexpr uint8_t VARIABLE_OPERATION = 84, QUERY_VARIABLE = 85;

// Each test builds a compiled script holding one instruction from the game description, prepares
// it as script slot 0 and calls the command's handler directly.
class VariableCommandTest : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        DeriveDataKeys();
        // The search value of argument 17 is an integer expression (compared as a double).
        game.commands[QUERY_VARIABLE].params[16].kind = KBN_INT;
        // Script 0, named vars.txt, is the one that Run refills with a single instruction each
        // time.
        game.AddScript(0, "vars.txt");
    }
    void TearDown() override {
        // The current-script pointer is cleared before the compiled files are released, so it
        // never refers to a released script.
        CurrentCompiledScript = nullptr;
        ReleaseCompiledFiles();
        ReleaseDecodedArguments();
        ScriptFixture::TearDown();
    }

    // Runs one instruction of the given command with the given arguments; returns the
    // handler's result. Reports are cleared first.
    int Run(uint8_t command, std::vector<KbnArg> args) {
        // On every call the previous script is dropped, and the command and script list files are
        // written from game and parsed again. Each instruction is thus prepared against the
        // current description, including the parameter kind patched in SetUp.
        CurrentCompiledScript = nullptr;
        ReleaseCompiledFiles();
        std::vector<uint8_t> list = WriteCommandListFile(game);
        // The parser is given a malloc'd copy, whose lifetime is not tied to the local vector.
        ParseCommandList(Copy(list), static_cast<uint32_t>(list.size()), "krc.kbn");
        std::vector<uint8_t> names = WriteScriptListFile(game);
        ParseScriptList(names.data(), static_cast<uint32_t>(names.size()), "krt_list.kbn");
        game.scripts[0].instructions.clear();
        game.scripts[0].Add(command, std::move(args));
        std::vector<uint8_t> file = WriteCompiledScriptFile(game.scripts[0]);
        // Slot 0 gets a zeroed CompiledScript, and preparing it must return 1. Only then is it
        // made current, with index 0 pointing at the single instruction.
        ScriptTable[0] = static_cast<CompiledScript*>(std::calloc(1, sizeof(CompiledScript)));
        EXPECT_EQ(PrepareCompiledScript(ScriptTable[0], Copy(file), static_cast<uint32_t>(file.size()), "s"), 1);
        CurrentCompiledScript = ScriptTable[0];
        CurrentInstructionIndex = 0;
        ClearReports();
        // The handler takes no arguments; it is called through CommandTable, and its result is
        // returned to the test.
        return CommandTable[command]();
    }
    // Copy returns a malloc'd buffer holding the same bytes, for the parsers above.
    static uint8_t* Copy(const std::vector<uint8_t>& bytes) {
        auto* copy = static_cast<uint8_t*>(std::malloc(bytes.size()));
        std::memcpy(copy, bytes.data(), bytes.size());
        return copy;
    }
    // A reference argument to var (with an index when given).
    static KbnArg Ref(uint8_t parameterId, int32_t var, int32_t index = -1) {
        // A negative index, the default, writes the bare reference. Otherwise a subscript with the
        // one integer index follows it.
        ExprAsm a;
        a.Ref(var);
        if (index >= 0) a.Sub(var).Int(index).End();
        return IntArg(parameterId, a.bytes);
    }
    // A flag argument is the integer 1 under the given parameter id. Parameter ids are argument
    // numbers less one, so Flag(3) is argument 4.
    static KbnArg Flag(uint8_t parameterId) { return IntArg(parameterId, int64_t{1}); }
    static std::string Text(int32_t var, int32_t index = 0) {
        const char* t = GetStringElement(var, index);
        // A null element becomes "<null>", because constructing std::string from a null pointer is
        // undefined behaviour; this way the comparison fails readably.
        return t != nullptr ? t : "<null>";
    }

    // The description of commands and scripts that Run writes out as files before each
    // instruction.
    KbnGame game;
};

TEST_F(VariableCommandTest, DeclarationCommands) {
    // Two sizes, 2 and 3, give 2 × 3 = 6 elements, each set to the initial value 7.
    EXPECT_EQ(Run(DECLARE_INTEGER, {IntArg(0, Asm("V1010 B2 B3 )")), IntArg(1, Asm("B7"))}), 0);
    const ScriptVariable* v = FindVariable(1010);
    EXPECT_EQ(v->type, VARIABLE_INTEGER);
    EXPECT_EQ(v->dimensionCount, 2);
    EXPECT_EQ(v->elementCount, 6);
    EXPECT_EQ(GetIntegerElement(1010, 5), 7);

    // Declaring again replaces type, dimensions and contents; the new sizes are not limited by
    // the old ones.
    EXPECT_EQ(Run(DECLARE_STRING, {IntArg(0, Asm("V1010 B9 )")), StrArg(1, Asm("M'ab'"))}), 0);
    EXPECT_EQ(v->type, VARIABLE_STRING);
    EXPECT_EQ(v->elementCount, 9);
    // The last of the nine new elements holds the initial "ab".
    EXPECT_EQ(Text(1010, 8), "ab");

    // The H form with no sizes gives a variable of one element.
    EXPECT_EQ(Run(DECLARE_REAL, {IntArg(0, Asm("H1011")), RealArg(1, Asm("F2.5"))}), 0);
    EXPECT_EQ(FindVariable(1011)->elementCount, 1);
    EXPECT_EQ(GetRealElement(1011, 0), 2.5);
    // The initial value may read other variables (here an element of 1010's new text).
    EXPECT_EQ(Run(DECLARE_INTEGER, {IntArg(0, Asm("H1012")), IntArg(1, Asm("V1010 B8 ) i"))}), 0);
    // Converting "ab" raises 108210, while the declaration still returns 0.
    EXPECT_EQ(ReportedId(), 108210);  // "ab" is not a number
    SetStringElement(1010, 8, "41");
    // "41" converted, plus 1, gives 42.
    EXPECT_EQ(Run(DECLARE_INTEGER, {IntArg(0, Asm("H1012")), IntArg(1, Asm("V1010 B8 ) i B1 +"))}), 0);
    EXPECT_EQ(GetIntegerElement(1012, 0), 42);

    struct Bad {
        const char* name;
        int32_t error;
    };
    // 2000 × 2001 exceeds the element limit. A zero size and nine sizes are refused as they are at
    // creation. 1100, which the store rejects as a variable in the first test, gives its own
    // report. Each case makes the handler return -1.
    const Bad bad[] = {
        {"V1013 W2000 W2001 )", 101100},
        {"V1013 B0 )", 101110},
        {"V1013 B1 B1 B1 B1 B1 B1 B1 B1 B1 )", 101110},
        {"H1100", 108010},
    };
    for (const Bad& b : bad) {
        EXPECT_EQ(Run(DECLARE_INTEGER, {IntArg(0, Asm(b.name)), IntArg(1, Asm("B1"))}), -1) << b.name;
        EXPECT_EQ(ReportedId(), b.error) << b.name;
    }
}

// Argument 7 (Flag(6)) converts between text and a number in either direction. Text becomes an
// integer by truncation (12.5 gives 12), a 0x prefix is read as hexadecimal, and an empty text
// reads as 0. Exponent notation is refused with 108210, while a bare "0x" returns -1 with no
// report. Number-to-number and text-to-text are refused with 108200.
TEST_F(VariableCommandTest, NumberAndTextConversion) {
    DeclareString(1000);
    DeclareString(1001);
    DeclareInt(1002);
    DeclareReal(1003);
    struct Case {
        int32_t source;     // 1000 text, 1002 integer, 1003 real
        const char* text;   // source text, for 1000
        int64_t integer;    // source value, for 1002 / 1003
        int32_t dest;
        int result;
        int32_t error;
        const char* want;   // the destination afterwards, as text
    };
    const Case cases[] = {
        {1000, "12.5", 0, 1002, 0, 0, "12"},
        {1000, "12.5", 0, 1003, 0, 0, "12.500000"},
        {1000, "0x1F", 0, 1002, 0, 0, "31"},
        {1000, "-7", 0, 1003, 0, 0, "-7.000000"},
        {1000, "", 0, 1002, 0, 0, "0"},
        {1000, "1e5", 0, 1002, -1, 108210, "0"},
        {1000, "0x", 0, 1002, -1, 0, "0"},
        {1002, "", 42, 1001, 0, 0, "42"},
        {1003, "", 3, 1001, 0, 0, "3.000000"},
        {1002, "", 1, 1003, -1, 108200, "0.000000"},
        {1000, "1", 0, 1001, -1, 108200, ""},
    };
    // Every variable is reset each round, so a refused conversion shows its destination still at
    // the reset value ("0", "0.000000" or "").
    for (const Case& c : cases) {
        SetStringElement(1000, 0, c.text);
        SetStringElement(1001, 0, "");
        SetIntegerElement(1002, 0, c.source == 1002 ? c.integer : 0);
        SetRealElement(1003, 0, c.source == 1003 ? static_cast<double>(c.integer) : 0.0);
        EXPECT_EQ(Run(VARIABLE_OPERATION, {Ref(0, c.source), Ref(1, c.dest), Flag(6)}), c.result) << c.text;
        EXPECT_EQ(ReportedId(), c.error) << c.text;
        // Each destination is read back as text. A real is printed with six decimals, so 12.5
        // compares as "12.500000".
        std::string got = c.dest == 1001 ? Text(1001)
                        : c.dest == 1002 ? std::to_string(GetIntegerElement(1002, 0))
                                         : (std::ostringstream() << std::fixed << std::setprecision(6) << GetRealElement(1003, 0)).str();
        EXPECT_EQ(got, c.want) << c.text;
    }
}

// Start (argument 5) and count (argument 6) are counted in characters, not bytes. The five-byte
// text has three characters, so start 1 with count 3 takes all of it, while count 4 is refused
// with 120020.
TEST_F(VariableCommandTest, ExtractAndRemoveCountCharacters) {
    const std::string text = "\x82\xA0\x82\xA2" "a";  // two two-byte characters and a letter
    DeclareString(1000, {2});
    DeclareInt(1001);
    struct Case {
        bool extract;
        int64_t start, count;
        int result;
        int32_t error;
        std::string want;  // destination element 1 afterwards
    };
    const Case cases[] = {
        {true, 1, 3, 0, 0, text},
        {true, 1, 4, -1, 120020, "-"},
        {true, 2, 1, 0, 0, "\x82\xA2"},
        {true, 0, 1, 0, 0, "\x82\xA0"},     // a start below 1 acts as 1
        {true, 4, 0, 0, 0, ""},             // the end itself is a valid start
        {true, 5, 1, -1, 120010, "-"},
        {true, 1, -2, 0, 0, ""},
        {false, 2, 1, 0, 0, "\x82\xA0" "a"},
        {false, 1, 3, 0, 0, ""},
        {false, 5, 1, -1, 120110, "-"},
        {false, 2, 9, -1, 120120, "-"},
    };
    for (const Case& c : cases) {
        SetStringElement(1000, 0, text.c_str());
        // Element 1 is reset to "-" each round, so a refused operation shows up as "-" left in
        // place.
        SetStringElement(1000, 1, "-");
        int rc = Run(VARIABLE_OPERATION, {Ref(0, 1000, 0), Ref(1, 1000, 1), Flag(c.extract ? 3 : 2),
                                          IntArg(4, c.start), IntArg(5, c.count)});
        EXPECT_EQ(rc, c.result) << c.extract << " " << c.start << " " << c.count;
        EXPECT_EQ(ReportedId(), c.error) << c.extract << " " << c.start << " " << c.count;
        EXPECT_EQ(Text(1000, 1), c.want) << c.extract << " " << c.start << " " << c.count;
    }
    // Without argument 2 the result replaces the source.
    SetStringElement(1000, 0, text.c_str());
    // Argument 4 (Flag(3)) extracts. Starting at character 2, two characters are the second
    // two-byte character and the letter.
    EXPECT_EQ(Run(VARIABLE_OPERATION, {Ref(0, 1000, 0), Flag(3), IntArg(4, 2), IntArg(5, 2)}), 0);
    EXPECT_EQ(Text(1000, 0), "\x82\xA2" "a");
    // Text operations need string variables on both sides.
    EXPECT_EQ(Run(VARIABLE_OPERATION, {Ref(0, 1001), Flag(3), IntArg(5, 1)}), -1);
    EXPECT_EQ(ReportedId(), 108220);
    EXPECT_EQ(Run(VARIABLE_OPERATION, {Ref(0, 1000, 0), Ref(1, 1001), Flag(7)}), -1);
    EXPECT_EQ(ReportedId(), 108220);
}

// Argument 8 upper-cases ASCII only, and argument 9 also upper-cases the full-width letters.
// Arguments 10 and 11 lower-case in the same two ways. Argument 12 widens to full width, and
// argument 13 narrows back.
TEST_F(VariableCommandTest, CaseAndWidthConversions) {
    DeclareString(1000);
    DeclareString(1001);
    struct Case {
        uint8_t parameterId;  // argument - 1
        std::string source;
        std::string want;
    };
    const Case cases[] = {
        {7, "ab\x82\x81" "c", "AB\x82\x81" "C"},                 // ASCII only
        {8, "ab\x82\x81" "c", "AB\x82\x60" "C"},                 // full-width letters too
        {9, "AB\x82\x60" "C", "ab\x82\x60" "c"},
        {10, "AB\x82\x60" "C", "ab\x82\x81" "c"},
        {7, "\x83\x61", "\x83\x61"},                             // second byte 'a' untouched
        {11, "A1 \xB1\xDE~", "\x82\x60\x82\x50\x81\x40\x83\x41\x81\x4A\x81\x50"},
        {12, "\x82\x60\x82\x50\x81\x40\x83\x41\x81\x4A\x88\x9F", "A1 \xB1\xDE\x88\x9F"},
        {11, "a\x82", "\x82\x81\x82"},                           // a lead byte at the very end
    };
    for (const Case& c : cases) {
        SetStringElement(1000, 0, c.source.c_str());
        EXPECT_EQ(Run(VARIABLE_OPERATION, {Ref(0, 1000), Ref(1, 1001), Flag(c.parameterId)}), 0);
        EXPECT_EQ(Text(1001), c.want) << "argument " << c.parameterId + 1;
        // Only 1001 receives the result; the source keeps its text.
        EXPECT_EQ(Text(1000), c.source);
    }
    std::string longText(3000, 'x');  // full width doubles it beyond 4096 bytes: kept whole
    SetStringElement(1000, 0, longText.c_str());
    EXPECT_EQ(Run(VARIABLE_OPERATION, {Ref(0, 1000), Ref(1, 1001), Flag(11)}), 0);
    // Each of the 3000 letters becomes two bytes, giving 6000.
    EXPECT_EQ(Text(1001).size(), 6000u);
}

// Argument 16 (IntArg(15, i)) deletes element i, moving the later elements down and zeroing the
// last. Argument 15 inserts a zero at i, moving the rest up and dropping the last. An insert index
// past the end clears the last element, while a delete index past the end changes nothing.
TEST_F(VariableCommandTest, ArrayResizeInsertAndDelete) {
    auto values = [](int32_t var) {
        std::vector<int64_t> out;
        for (int32_t i = 0; i < FindVariable(var)->elementCount; ++i) out.push_back(GetIntegerElement(var, i));
        return out;
    };
    auto fill = [](int32_t var, std::vector<int64_t> v) {
        for (size_t i = 0; i < v.size(); ++i) SetIntegerElement(var, static_cast<int32_t>(i), v[i]);
    };
    DeclareInt(1000, {3});
    fill(1000, {1, 2, 3});
    EXPECT_EQ(Run(VARIABLE_OPERATION, {Ref(0, 1000), IntArg(15, int64_t{0})}), 0);
    EXPECT_EQ(values(1000), (std::vector<int64_t>{2, 3, 0}));
    fill(1000, {1, 2, 3});
    EXPECT_EQ(Run(VARIABLE_OPERATION, {Ref(0, 1000), IntArg(15, int64_t{2})}), 0);
    EXPECT_EQ(values(1000), (std::vector<int64_t>{1, 2, 0}));
    fill(1000, {1, 2, 3});
    EXPECT_EQ(Run(VARIABLE_OPERATION, {Ref(0, 1000), IntArg(15, int64_t{7})}), 0);  // beyond: nothing
    EXPECT_EQ(values(1000), (std::vector<int64_t>{1, 2, 3}));
    EXPECT_EQ(Run(VARIABLE_OPERATION, {Ref(0, 1000), IntArg(14, int64_t{0})}), 0);
    EXPECT_EQ(values(1000), (std::vector<int64_t>{0, 1, 2}));
    fill(1000, {1, 2, 3});
    EXPECT_EQ(Run(VARIABLE_OPERATION, {Ref(0, 1000), IntArg(14, int64_t{2})}), 0);  // the last
    EXPECT_EQ(values(1000), (std::vector<int64_t>{1, 2, 0}));
    fill(1000, {1, 2, 3});
    EXPECT_EQ(Run(VARIABLE_OPERATION, {Ref(0, 1000), IntArg(14, int64_t{9})}), 0);  // clears the last
    EXPECT_EQ(values(1000), (std::vector<int64_t>{1, 2, 0}));

    // Strings move with their buffers; the freed place becomes the empty text.
    DeclareString(1001, {3});
    SetStringElement(1001, 0, "a");
    SetStringElement(1001, 1, "b");
    SetStringElement(1001, 2, "c");
    // Deleting element 0 of "a", "b", "c" leaves "b", "c", "". Inserting at 1 then gives "b", "",
    // "c".
    EXPECT_EQ(Run(VARIABLE_OPERATION, {Ref(0, 1001), IntArg(15, int64_t{0})}), 0);
    EXPECT_EQ(Text(1001, 0) + Text(1001, 1) + Text(1001, 2) + "|", "bc|");
    EXPECT_EQ(Run(VARIABLE_OPERATION, {Ref(0, 1001), IntArg(14, int64_t{1})}), 0);
    EXPECT_EQ(Text(1001, 0) + "," + Text(1001, 1) + "," + Text(1001, 2), "b,,c");

    // Resize by the argument's operator; the order of operations 14, 15, 16 holds.
    fill(1000, {1, 2, 3});
    // IntArg(13, 2, 1) is argument 14 with value 2 and operator 1, the add of the integer slots,
    // so 3 + 2 = 5 elements. The resize runs before the insert at 0, giving {0, 1, 2, 3, 0}.
    EXPECT_EQ(Run(VARIABLE_OPERATION, {Ref(0, 1000), IntArg(13, 2, 1), IntArg(14, int64_t{0})}), 0);
    EXPECT_EQ(values(1000), (std::vector<int64_t>{0, 1, 2, 3, 0}));
    EXPECT_EQ(FindVariable(1000)->dims[0], 5);

    // Refusals are plain message boxes without caption; the quit flag stays clear.
    DeclareInt(1002, {2, 2});
    // Boxes are counted from here, so only the four refusals below are checked.
    const size_t boxes = HeadlessBoxCalls().size();
    // Operator 2 subtracts: the size 5 less 5 is 0, which is refused.
    EXPECT_EQ(Run(VARIABLE_OPERATION, {Ref(0, 1000), IntArg(13, 5, 2)}), -1);  // 5 - 5 = 0
    // 1002 has two dimensions, and resize, insert and delete each refuse it.
    EXPECT_EQ(Run(VARIABLE_OPERATION, {Ref(0, 1002), IntArg(13, 3)}), -1);
    EXPECT_EQ(Run(VARIABLE_OPERATION, {Ref(0, 1002), IntArg(14, int64_t{0})}), -1);
    EXPECT_EQ(Run(VARIABLE_OPERATION, {Ref(0, 1002), IntArg(15, int64_t{0})}), -1);
    // Each refusal opens exactly one box. The first box's full text is compared, along with the
    // first eight bytes of the insert and delete boxes.
    ASSERT_EQ(HeadlessBoxCalls().size(), boxes + 4);
    EXPECT_EQ(HeadlessBoxCalls()[boxes].text, "\x95\xCF\x8DX\x8C\xE3\x82\xCC\x94z\x97\xF1\x83T\x83" "C\x83Y\x82\xAA\x95s\x90\xB3\x82\xC5\x82\xB7\x81" "B");
    EXPECT_EQ(HeadlessBoxCalls()[boxes + 2].text.substr(0, 8), "\x94z\x97\xF1\x91}\x93\xFC");
    EXPECT_EQ(HeadlessBoxCalls()[boxes + 3].text.substr(0, 8), "\x94z\x97\xF1\x8D\xED\x8F\x9C");
    EXPECT_EQ(QuitFlag, 0);
    // The refused zero size left 1000 at five elements.
    EXPECT_EQ(values(1000).size(), 5u);
}

// The flag picks the query. Argument 3 gives the type (1 integer, 3 string, 0 undeclared),
// argument 4 the first character's byte length, and argument 5 the dimension count. Arguments 6 to
// 8 give each dimension's size (0 past the count), argument 14 the character count, and argument
// 15 a search for the value in argument 16, 17 or 18, from the start in argument 19.
TEST_F(VariableCommandTest, Queries) {
    DeclareInt(1000, {3, 4});
    DeclareReal(1001, {3});
    DeclareString(1002, {3});
    DeclareInt(1010);   // destination
    DeclareReal(1011);  // destination
    SetStringElement(1002, 0, "\x82\xA0" "b");
    SetStringElement(1002, 1, "ab");
    SetStringElement(1002, 2, "x");
    SetRealElement(1001, 1, 2.0);
    SetIntegerElement(1000, 2, 9);
    // Elements 2 and 7 of 1000 hold 9, so one match lies within the first dimension's size of 3
    // and one lies beyond it.
    SetIntegerElement(1000, 7, 9);

    struct Case {
        std::vector<KbnArg> extra;  // besides the source (1000 unless given) and destination
        int32_t source;
        int32_t sourceIndex;
        int64_t want;
    };
    // Searching 1000 for 9 gives 2 from the beginning. From 3 it gives -1, even though element 7
    // holds 9. From 7 it gives 7, the start itself.
    const Case cases[] = {
        {{Flag(2)}, 1002, -1, 3},                       // type
        {{Flag(2)}, 1050, -1, 0},
        {{Flag(4)}, 1000, -1, 2},                       // dimension count
        {{Flag(5)}, 1000, -1, 3},                       // sizes
        {{Flag(6)}, 1000, -1, 4},
        {{Flag(7)}, 1000, -1, 0},
        {{Flag(3)}, 1002, 0, 2},                        // first character two bytes
        {{Flag(3)}, 1002, 1, 1},
        {{Flag(13)}, 1002, 0, 2},                       // characters
        {{Flag(14), IntArg(15, 9)}, 1000, -1, 2},       // search
        {{Flag(14), IntArg(15, 9), IntArg(18, 3)}, 1000, -1, -1},  // from 3 to the size 3
        {{Flag(14), IntArg(15, 5)}, 1000, -1, -1},
        {{Flag(14), IntArg(15, 9), IntArg(18, 7)}, 1000, -1, 7},   // beyond the size: s itself
        {{Flag(14), IntArg(16, 2)}, 1001, -1, 1},
        {{Flag(14), TextArg(17, "x")}, 1002, -1, 2},
        {{Flag(14), TextArg(17, "zz")}, 1002, -1, -1},
        {{Flag(14)}, 1050, -1, 0},
        {{Flag(2), Flag(4)}, 1000, -1, 1},              // the first given one decides
    };
    for (const Case& c : cases) {
        std::vector<KbnArg> args = {Ref(0, c.source, c.sourceIndex), Ref(1, 1010)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // The destination is preset to 12345, so a query that writes nothing fails the comparison.
        SetIntegerElement(1010, 0, 12345);
        EXPECT_EQ(Run(QUERY_VARIABLE, args), 0);
        EXPECT_EQ(ReportedId(), 0);
        // c.extra[0] is the flag, so the message names the query's argument number.
        EXPECT_EQ(GetIntegerElement(1010, 0), c.want) << "source " << c.source << " query " << int(c.extra[0].parameterId) + 1;
    }

    // The first-character answer goes into a real destination as a real.
    EXPECT_EQ(Run(QUERY_VARIABLE, {Ref(0, 1002, 0), Ref(1, 1011), Flag(3)}), 0);
    EXPECT_EQ(GetRealElement(1011, 0), 2.0);
    // An empty text names the command and its argument 4.
    SetStringElement(1002, 2, "");
    // Argument 4 on an empty text is refused with -1 and 101450, and the report text includes the
    // command's name.
    EXPECT_EQ(Run(QUERY_VARIABLE, {Ref(0, 1002, 2), Ref(1, 1010), Flag(3)}), -1);
    EXPECT_EQ(ReportedId(), 101450);
    EXPECT_NE(ReportText().find("VARGET"), std::string::npos);
    // The character count of an integer variable is refused with 108220.
    EXPECT_EQ(Run(QUERY_VARIABLE, {Ref(0, 1000), Ref(1, 1010), Flag(13)}), -1);
    EXPECT_EQ(ReportedId(), 108220);
}

}  // namespace
