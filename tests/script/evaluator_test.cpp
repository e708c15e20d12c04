// Tests of the expression evaluator over assembled bytecode: operators in both arithmetics,
// literals and escapes, text and number conversions, subscripts and references, declaration and
// load-time modes, the entry table, and damaged expressions.
#include <cmath>
#include <random>

#include "tests/script/eval_fixture.h"

namespace {

struct Outcome {
    int64_t integer = 0;
    double real = 0.0;
    std::string text;
    int32_t length = 0;
    int32_t error = 0;
};

// Runs an expression through the entry point of a mode (1, 2, 3, 4). String modes start with
// the buffer holding "unchanged".
Outcome Evaluate(const std::vector<uint8_t>& e, int mode) {
    ScriptFixture::ClearReports();
    Outcome o;
    const uint32_t n = static_cast<uint32_t>(e.size());
    if (mode == 1) o.integer = EvaluateInteger(e.data(), n);
    if (mode == 2) o.real = EvaluateReal(e.data(), n);
    if (mode >= 3) {
        char buffer[STRING_POOL_TEXT_BYTES] = "unchanged";
        o.length = mode == 3 ? EvaluateToString(buffer, sizeof buffer, e.data(), n)
                             : EvaluateToStringReal(buffer, sizeof buffer, e.data(), n);
        o.text = buffer;
    }
    o.error = ScriptFixture::ReportedId();
    return o;
}

using EvaluatorTest = ScriptFixture;

// One row: expression, mode (1 integer, 2 real), expected value in that mode, expected message.
struct NumberCase {
    const char* expr;
    int mode;
    int64_t integer;
    double real;
    int32_t error;
};

TEST_F(EvaluatorTest, OperatorsInBothArithmetics) {
    const NumberCase cases[] = {
        // pushes
        {"B-5", 1, -5, 0, 0},
        {"W-300", 1, -300, 0, 0},
        {"I70000", 1, 70000, 0, 0},
        {"L-9223372036854775808", 1, INT64_MIN, 0, 0},
        {"F1.9", 1, 1, 0, 0},
        {"F-1.9", 1, -1, 0, 0},
        {"F1e300", 1, INT64_MIN, 0, 0},  // out of range: defined, as the processor does it
        {"B5", 2, 0, 5.0, 0},
        {"L3", 2, 0, 3.0, 0},
        {"F2.25", 2, 0, 2.25, 0},
        // arithmetic
        {"B2 B3 +", 1, 5, 0, 0},
        {"F0.5 F0.25 +", 2, 0, 0.75, 0},
        {"B2 B3 -", 1, -1, 0, 0},
        {"F1 F2.5 -", 2, 0, -1.5, 0},
        {"B6 B7 *", 1, 42, 0, 0},
        {"L9223372036854775807 B1 +", 1, INT64_MIN, 0, 0},
        {"L4611686018427387904 B4 *", 1, 0, 0, 0},
        {"B7 B0 /", 1, 0, 0, 0},
        {"F7 F0 /", 2, 0, 0.0, 0},
        {"B-7 B2 /", 1, -3, 0, 0},
        {"F7 F2 /", 2, 0, 3.5, 0},
        {"B-7 B2 %", 1, -1, 0, 0},
        {"B7 B0 %", 1, 0, 0, 0},
        {"L-9223372036854775808 B-1 /", 1, INT64_MIN, 0, 0},
        {"L-9223372036854775808 B-1 %", 1, 0, 0, 0},
        {"L-9223372036854775808 B0 /", 1, 0, 0, 0},
        {"B5 R", 1, -5, 0, 0},
        {"L-9223372036854775808 R", 1, INT64_MIN, 0, 0},
        {"F2.5 R", 2, 0, -2.5, 0},
        // integer-only operators leave the left operand in real arithmetic
        {"F7.5 F2 %", 2, 0, 7.5, 0},
        {"B6 B3 A", 1, 2, 0, 0},
        {"B6 B3 A", 2, 0, 6.0, 0},
        {"B6 B3 O", 1, 7, 0, 0},
        {"B6 B3 O", 2, 0, 6.0, 0},
        {"B6 B3 ^", 1, 5, 0, 0},
        {"B6 B3 ^", 2, 0, 6.0, 0},
        // comparisons and logic: 1 / 0 in the current arithmetic
        {"B3 B2 >", 1, 1, 0, 0},
        {"B3 B2 >", 2, 0, 1.0, 0},
        {"B3 B2 <", 1, 0, 0, 0},
        {"F0.5 F0.7 <", 2, 0, 1.0, 0},
        {"F0.5 F0.7 <", 1, 0, 0, 0},  // both truncate to 0 in integer arithmetic
        {"B2 B2 Z", 1, 1, 0, 0},
        {"B1 B2 Z", 2, 0, 0.0, 0},
        {"B2 B2 S", 1, 1, 0, 0},
        {"B3 B2 S", 1, 0, 0, 0},
        {"B4 B4 =", 1, 1, 0, 0},
        {"F0.5 F0.5 =", 2, 0, 1.0, 0},
        {"B4 B5 !", 1, 1, 0, 0},
        {"B2 B0 &", 1, 0, 0, 0},
        {"B2 B3 &", 2, 0, 1.0, 0},
        {"B0 B0 |", 1, 0, 0, 0},
        {"B0 F0.5 |", 2, 0, 1.0, 0},
        {"B1 B2 , +", 1, 3, 0, 0},
        // strings compared byte for byte, in both arithmetics
        {"M'ab' M'ab' =", 1, 1, 0, 0},
        {"M'ab' M'ab' =", 2, 0, 1.0, 0},
        {"M'ab' M'ac' !", 1, 1, 0, 0},
        {"M'ab' M'ac' !", 2, 0, 1.0, 0},
        {"M'ab' M'abc' =", 1, 0, 0, 0},
        // number and string mixed
        {"M'a' B1 +", 1, 0, 0, 160010},
        {"B1 M'a' +", 1, 0, 0, 160010},
        {"B1 M'a' =", 2, 0, 0, 160010},
        {"M'a' B1 !", 1, 0, 0, 160010},
        // no handler
        {"#7F", 1, 0, 0, 900030},
        {"B1 #00", 1, 0, 0, 900030},
    };
    for (const NumberCase& c : cases) {
        Outcome o = Evaluate(Asm(c.expr), c.mode);
        EXPECT_EQ(o.error, c.error) << c.expr << " mode " << c.mode;
        if (c.error != 0) {
            EXPECT_EQ(QuitFlag, 1) << c.expr;
            continue;
        }
        if (c.mode == 1) EXPECT_EQ(o.integer, c.integer) << c.expr;
        else EXPECT_EQ(o.real, c.real) << c.expr;
    }
}

// One row for the string modes: expression, mode (3 or 4), expected text (the buffer after the
// call) and length, expected message.
struct TextCase {
    const char* expr;
    int mode;
    std::string text;
    int32_t length;
    int32_t error;
};

TEST_F(EvaluatorTest, StringResultsAndNumberToText) {
    const TextCase cases[] = {
        {"M'abc'", 3, "abc", 3, 0},
        {"M'ab' M'cd' +", 3, "abcd", 4, 0},
        {"M'a' M'b' + M'c' +", 4, "abc", 3, 0},
        {"B42 s", 3, "42", 2, 0},
        {"B-42 s", 4, "-42.000000", 10, 0},
        {"F1.5 s", 3, "1", 1, 0},
        {"F1.5 s", 4, "1.500000", 8, 0},
        {"M'n=' B7 s +", 3, "n=7", 3, 0},
        // a number result leaves the buffer alone and gives 0
        {"B7", 3, "unchanged", 0, 0},
        {"M'x' M'x' =", 3, "unchanged", 0, 0},
        {"", 3, "unchanged", 0, 0},
    };
    for (const TextCase& c : cases) {
        Outcome o = Evaluate(Asm(c.expr), c.mode);
        EXPECT_EQ(o.error, c.error) << c.expr;
        EXPECT_EQ(o.text, c.text) << c.expr;
        EXPECT_EQ(o.length, c.length) << c.expr;
    }
}

TEST_F(EvaluatorTest, TextToNumber) {
    const NumberCase cases[] = {
        {"M'0x1F' i", 1, 31, 0, 0},
        {"M'0x1Fzz' i", 1, 31, 0, 0},
        {"M'0x1F' i", 2, 0, 31.0, 0},
        {"M'0xFFFFFFFFFFFFFFFF' i", 1, -1, 0, 0},
        {"M'0x8000000000000000' i", 1, INT64_MIN, 0, 0},
        {"M'0X1F' i", 1, 0, 0, 108210},
        {"M'12abc' i", 1, 0, 0, 108210},
        {"M'1e5' i", 2, 0, 0, 108210},
        {"M'' i", 1, 0, 0, 0},
        {"M'1.9' i", 1, 1, 0, 0},
        {"M'1.9' i", 2, 0, 1.9, 0},
        {"M'-25' i", 1, -25, 0, 0},
        {"M'-25' i", 2, 0, -25.0, 0},
        {"M'99999999999999999999' i", 1, INT64_MAX, 0, 0},  // saturates like _atoi64
        {"M'12' i B1 +", 1, 13, 0, 0},
    };
    for (const NumberCase& c : cases) {
        Outcome o = Evaluate(Asm(c.expr), c.mode);
        EXPECT_EQ(o.error, c.error) << c.expr;
        if (c.error != 0) continue;
        if (c.mode == 1) EXPECT_EQ(o.integer, c.integer) << c.expr;
        else EXPECT_EQ(o.real, c.real) << c.expr;
    }
    // Hexadecimal without digits or with more than 16 fails without a message.
    for (const char* bad : {"M'0x' i", "M'0xg' i", "M'0x11111111111111111' i"}) {
        ClearReports();
        EvalMode = EVAL_MODE_INTEGER;
        std::vector<uint8_t> e = Asm(bad);
        EXPECT_EQ(RunExpression(e.data(), static_cast<uint32_t>(e.size())), -1) << bad;
        EXPECT_EQ(ReportedId(), 0) << bad;
    }
}

TEST_F(EvaluatorTest, LiteralsAndEscapes) {
    struct Case {
        std::string body;  // bytes between the delimiters
        std::string want;
    };
    const Case cases[] = {
        {"a\\qb", "aqb"},
        {"a\\\\b", "a\\b"},
        {"x\\ny\\tz", "x\ny\tz"},
        {"a\\'b", "a"},                      // escaped delimiter still ends the text
        {"\x95\x5Cn", "\x95\x5Cn"},          // 0x5C as a second byte is not an escape
        {"\x82\xA0\x82\xA2", "\x82\xA0\x82\xA2"},
    };
    for (const Case& c : cases) {
        Outcome o = Evaluate(ExprAsm().Str(c.body, '\'').bytes, 3);
        EXPECT_EQ(o.text, c.want) << c.body;
    }
    // A literal without its closing delimiter ends with the expression.
    const uint8_t open[] = {'M', 3, 0, '\'', 'a', 'b'};
    char buffer[16] = "";
    EXPECT_EQ(EvaluateToString(buffer, sizeof buffer, open, sizeof open), 2);
    EXPECT_STREQ(buffer, "ab");
}

TEST_F(EvaluatorTest, StringsAreCutToThePoolSizeAtACharacterBoundary) {
    std::string longText(5000, 'x');
    Outcome o = Evaluate(ExprAsm().Str(longText).bytes, 3);
    EXPECT_EQ(o.length, STRING_POOL_TEXT_BYTES - 1);

    // 4094 bytes and a two-byte character do not fit in 4095: the character is left out whole.
    std::string half(4094, 'a');
    o = Evaluate(ExprAsm().Str(half).Str("\x82\xA0").Op('+').bytes, 3);
    EXPECT_EQ(o.length, 4094);
    EXPECT_EQ(o.error, 0);

    // A caller's smaller buffer gets the text cut to fit.
    std::vector<uint8_t> e = Asm("M'abcdef'");
    char small[4];
    EXPECT_EQ(EvaluateToString(small, sizeof small, e.data(), static_cast<uint32_t>(e.size())), 3);
    EXPECT_STREQ(small, "abc");
}

TEST_F(EvaluatorTest, VariablesSubscriptsAndReferences) {
    DeclareInt(1000, {3, 4, 5});
    for (int32_t i = 0; i < 60; ++i) SetIntegerElement(1000, i, i * 10);
    DeclareReal(1001, {}, 2.5);
    DeclareString(1002, {2}, "hi");
    DeclareInt(1003, {3});
    SetIntegerElement(1003, 2, 1);

    const NumberCase cases[] = {
        {"V1000 B1 B2 B3 )", 1, 330, 0, 0},           // (1*4 + 2)*5 + 3 = 33
        {"V1000 B0 B0 B0 )", 1, 0, 0, 0},
        {"V1000 B2 B3 B4 )", 1, 590, 0, 0},           // the last element
        {"V1000 B1 B2 B3 ) F0.5 +", 2, 0, 330.5, 0},  // real arithmetic outside the subscript
        {"V1000 F1.9 B2 B3 )", 2, 0, 330.0, 0},       // integer arithmetic inside it
        {"V1000 B3 B0 B0 )", 1, 0, 0, 107010},        // index equal to the size
        {"V1000 B-1 B0 B0 )", 1, 0, 0, 107010},
        {"V1000 B0 B4 B0 )", 1, 0, 0, 107010},
        {"V1000 B0 B0 B5 )", 1, 0, 0, 107010},
        {"V1000 B0 B0 B0 I70 )", 1, 0, 0, 107010},    // an extra index beyond the elements
        {"V1000 M'1' )", 1, 0, 0, 160010},
        {"V1000 V1003 B2 ) B0 B0 )", 1, 200, 0, 0},   // nested: 1003[2] = 1
        {"H1001", 2, 0, 2.5, 0},
        {"H1001", 1, 2, 0, 0},
        {"H1000 B1 +", 1, 1, 0, 0},
        {"H1050", 1, 0, 0, 0},                        // declared nowhere: pushes 0
        {"H1100", 1, 0, 0, 108010},                   // beyond the table
        {"V1100 B0 )", 1, 0, 0, 108010},
        {"v1100", 1, 0, 0, 108010},
    };
    for (const NumberCase& c : cases) {
        Outcome o = Evaluate(Asm(c.expr), c.mode);
        EXPECT_EQ(o.error, c.error) << c.expr;
        if (c.error != 0) continue;
        if (c.mode == 1) EXPECT_EQ(o.integer, c.integer) << c.expr;
        else EXPECT_EQ(o.real, c.real) << c.expr;
    }

    Outcome o = Evaluate(Asm("V1002 B1 ) M'!' +"), 3);
    EXPECT_EQ(o.text, "hi!");

    // A reference names the variable and, through the subscript that follows, the element.
    std::vector<uint8_t> ref = Asm("v1000 V1000 B1 B2 B3 )");
    EvaluateInteger(ref.data(), static_cast<uint32_t>(ref.size()));
    EXPECT_EQ(ReferenceSeen, 1);
    EXPECT_EQ(LastVariable, 1000);
    EXPECT_EQ(LastElement, 33);
    std::vector<uint8_t> plain = Asm("H1001");
    EvaluateInteger(plain.data(), static_cast<uint32_t>(plain.size()));
    EXPECT_EQ(ReferenceSeen, 0);
    EXPECT_EQ(LastVariable, 1001);
    EXPECT_EQ(LastElement, 0);
}

TEST_F(EvaluatorTest, DeclarationModeReadsSubscriptsAsSizes) {
    DeclarationMode = 1;
    std::vector<uint8_t> e = Asm("V1050 B2 B3 B1 W300 + )");
    EvalMode = EVAL_MODE_INTEGER;
    EXPECT_EQ(RunExpression(e.data(), static_cast<uint32_t>(e.size())), 0);
    EXPECT_EQ(ReportedId(), 0);  // 1050 is undeclared and 301 is beyond any size: no check
    EXPECT_EQ(LastVariable, 1050);
    ASSERT_EQ(SubscriptIndexCount, 3);
    EXPECT_EQ(SubscriptIndices[0], 2);
    EXPECT_EQ(SubscriptIndices[1], 3);
    EXPECT_EQ(SubscriptIndices[2], 301);

    e = Asm("H1051");
    EXPECT_EQ(RunExpression(e.data(), static_cast<uint32_t>(e.size())), 0);
    EXPECT_EQ(LastVariable, 1051);
    EXPECT_EQ(EvalStack.pointer, 0);  // nothing pushed
    EXPECT_EQ(SubscriptIndexCount, 0);
    DeclarationMode = 0;
}

TEST_F(EvaluatorTest, LoadTimeModeRefusesVariables) {
    InstallOpcodeTable(0);
    LoadTimeFailure = 0;
    for (const char* expr : {"H1000", "V1000 B0 )", "v1000", "M'a' H1000 +"}) {
        ClearReports();
        LoadTimeFailure = 0;
        char buffer[64] = "";
        std::vector<uint8_t> e = Asm(expr);
        EXPECT_EQ(EvaluateToString(buffer, sizeof buffer, e.data(), static_cast<uint32_t>(e.size())), 0) << expr;
        EXPECT_EQ(LoadTimeFailure, 1) << expr;
        EXPECT_EQ(ReportedId(), 0) << expr;
    }
    LoadTimeFailure = 0;
    char buffer[64] = "";
    std::vector<uint8_t> label = Asm("M'LA' M'BEL' +");
    EXPECT_EQ(EvaluateToString(buffer, sizeof buffer, label.data(), static_cast<uint32_t>(label.size())), 5);
    EXPECT_EQ(LoadTimeFailure, 0);
    EXPECT_STREQ(buffer, "LABEL");
    InstallOpcodeTable(1);
}

TEST_F(EvaluatorTest, EntryTableByTypeCode) {
    std::vector<uint8_t> real = Asm("F2.7");
    std::vector<uint8_t> text = Asm("F1.5 s");
    const uint32_t rn = static_cast<uint32_t>(real.size()), tn = static_cast<uint32_t>(text.size());
    EXPECT_EQ(EvaluateIntegerByType(1, real.data(), rn), 2);   // integer arithmetic
    EXPECT_EQ(EvaluateIntegerByType(2, real.data(), rn), 2);   // real, truncated
    EXPECT_EQ(EvaluateRealByType(1, real.data(), rn), 2.0);
    EXPECT_EQ(EvaluateRealByType(4, real.data(), rn), 2.7);
    EXPECT_EQ(EvaluateRealArithmeticByType(3, real.data(), rn), 2.7);
    char buffer[32];
    EXPECT_EQ(EvaluateStringByType(3, buffer, sizeof buffer, text.data(), tn), 1);
    EXPECT_STREQ(buffer, "1");
    EXPECT_EQ(EvaluateStringByType(4, buffer, sizeof buffer, text.data(), tn), 8);
    EXPECT_STREQ(buffer, "1.500000");
    for (int32_t bad : {0, 5, -1, 255}) {
        ClearReports();
        EXPECT_EQ(EvaluateIntegerByType(bad, real.data(), rn), 0);
        EXPECT_EQ(ReportedId(), 900030) << bad;
    }
}

// Damaged expressions fail with a message and never read or write out of bounds.
TEST_F(EvaluatorTest, DamagedExpressionsFailCleanly) {
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t error;
    };
    ExprAsm many;
    for (int i = 0; i < EVAL_STACK_SLOTS + 1; ++i) many.Int8(1);
    ExprAsm strings;
    for (int i = 0; i < STRING_POOL_ENTRIES; ++i) strings.Str("s").Op(',');
    ExprAsm deep;
    DeclareInt(1000, {2});
    for (int i = 0; i <= MAX_SUBSCRIPT_DEPTH; ++i) deep.Sub(1000);
    const Case cases[] = {
        {{'B', 1}, 900030},                  // header cut short
        {{'B', 1, 0}, 900030},               // operand missing
        {{'I', 4, 0, 1, 2}, 900030},         // operand cut short
        {{'L', 8, 0, 1, 2, 3, 4}, 900030},
        {{'H', 3, 0, '$', 0xE8}, 900030},
        {{'M', 0, 0}, 900030},               // no delimiter
        {Asm("+"), 900030},                  // operator without operands
        {Asm("B1 -"), 900030},
        {Asm("R"), 900030},
        {Asm("s"), 900030},
        {Asm(")"), 900030},                  // closing a subscript never opened
        {many.bytes, 900030},                // stack overflow
        {deep.bytes, 900030},                // subscripts nested too deep
        {strings.bytes, 100010},             // more strings than the pool holds
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        Outcome o = Evaluate(cases[i].bytes, 3);
        EXPECT_EQ(o.error, cases[i].error) << "case " << i;
    }
}

// Every prefix of a mixed expression, and random bytes, run without sanitizer reports.
TEST_F(EvaluatorTest, TruncatedAndRandomBytesAreSafe) {
    DeclareInt(1000, {3, 4});
    DeclareString(1001, {2}, "abc");
    std::vector<uint8_t> e = Asm("v1000 V1000 B1 B2 ) M'x\\ny' V1001 B1 ) + B3 s + M'0x10' i F2.5 * ,");
    for (size_t n = 0; n <= e.size(); ++n) {
        Evaluate(std::vector<uint8_t>(e.begin(), e.begin() + static_cast<std::ptrdiff_t>(n)), 3);
    }
    std::mt19937 random(12345);
    const char alphabet[] = "BWILFMHVv)Rsi+-*/%AO^&|=!><ZS,\x03\x00\xFF";
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes(random() % 40);
        for (uint8_t& b : bytes) {
            b = (random() % 2) ? static_cast<uint8_t>(alphabet[random() % (sizeof alphabet - 1)])
                               : static_cast<uint8_t>(random());
        }
        Evaluate(bytes, 1 + static_cast<int>(random() % 4));
    }
    DeclarationMode = 1;
    for (int round = 0; round < 500; ++round) {
        std::vector<uint8_t> bytes(random() % 40);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(alphabet[random() % (sizeof alphabet - 1)]);
        Evaluate(bytes, 1);
    }
    DeclarationMode = 0;
}

}  // namespace
