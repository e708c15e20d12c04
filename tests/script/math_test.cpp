// The random generator against the standard library's MT19937, random ranges, the math
// command's functions and the coordinate projection's worked examples.
#include "script/math_commands.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "script/mersenne_twister.h"
#include "tests/script/thread_fixture.h"

namespace {

// Each seed includes 0 and a value near the 32-bit top, so both ends of the seeding arithmetic are
// compared draw for draw with the library generator over 2000 outputs.
TEST(MersenneTwisterTest, MatchesTheStandardGeneratorSeededTheSame) {
    for (uint32_t seed : {0u, 1u, 5489u, 0xFFFFFFF0u}) {
        SeedMersenneTwister(seed);
        std::mt19937 reference(seed);
        for (int i = 0; i < 2000; i++) {  // crosses three regenerations
            ASSERT_EQ(NextMersenneTwister(), reference()) << seed << " draw " << i;
        }
    }
}

TEST(MersenneTwisterTest, RandomRangesInEitherOrder) {
    SeedMersenneTwister(7);
    bool seen[6] = {};
    for (int i = 0; i < 500; i++) {
        // The bounds are given high first, yet every result must lie in 1..5, so the function has
        // to order them itself.
        int64_t r = RandomInRange(5, 1);
        ASSERT_GE(r, 1);
        ASSERT_LE(r, 5);
        // seen has six slots so r can index it directly; slot 0 stays unused.
        seen[r] = true;
        // Equal bounds leave a span of one, so the only possible draw is the bound itself.
        EXPECT_EQ(RandomInRange(7, 7), 7);
    }
    for (int v = 1; v <= 5; v++) EXPECT_TRUE(seen[v]) << v;

    // Every 64-bit value: no division by zero; the draw itself is the offset.
    constexpr int64_t lo = std::numeric_limits<int64_t>::min();
    // Both generators get the same seed, so the reference's first output is the draw RandomInRange
    // consumes.
    SeedMersenneTwister(9);
    std::mt19937 reference(9);
    // The offset is added in unsigned arithmetic because INT64_MIN plus a draw would overflow as
    // signed; a draw of 5, for example, gives INT64_MIN + 5.
    EXPECT_EQ(RandomInRange(std::numeric_limits<int64_t>::max(), lo),
              static_cast<int64_t>(static_cast<uint64_t>(lo) + reference()));
    // Negative bounds.
    for (int i = 0; i < 100; i++) {
        // These negative bounds come low first, the opposite order to the earlier loop.
        int64_t r = RandomInRange(-3, -1);
        ASSERT_TRUE(r >= -3 && r <= -1) << r;
    }
}

using MathCommandTest = ThreadGameTest;

TEST_F(MathCommandTest, FunctionsByTheirSelectingArgument) {
    struct Row {
        const char* name;
        std::vector<uint8_t> x;
        std::vector<uint8_t> y;
        // This 1-based number becomes argument index function - 1 when the command is built, so 5
        // selects index 4 and 8 selects index 7.
        uint8_t function;  // argument number
        int32_t var;
        double expected;
    };
    const double pi = std::acos(-1.0);
    const Row rows[] = {
        {"sin in real mode", ExprAsm().Int(1).Int(2).Op('/').bytes, {}, 5, V_REAL, std::sin(0.5)},
        {"cos", ExprAsm().Real(0.0).bytes, {}, 8, V_REAL, 1.0},
        {"atan2 of 1 and 0", ExprAsm().Int(1).bytes, ExprAsm().Int(0).bytes, 13, V_REAL, pi / 2},
        {"sqrt", ExprAsm().Int(16).bytes, {}, 15, V_REAL, 4.0},
        {"sqrt of a negative", ExprAsm().Int(-1).bytes, {}, 15, V_REAL, NAN},
        {"abs of an integer", ExprAsm().Int(-3).bytes, {}, 16, V_REAL, 3.0},
        {"log10", ExprAsm().Int(1000).bytes, {}, 19, V_REAL, 3.0},
        {"power", ExprAsm().Int(2).bytes, ExprAsm().Int(-1).bytes, 20, V_REAL, 0.5},
        {"an integer destination truncates", ExprAsm().Int(10).bytes, {}, 15, V_INT, 3},
        {"x of its own type: integer arithmetic", ExprAsm().Int(1).Int(2).Op('/').bytes, {}, 17, V_REAL, 1.0},
        {"sin wins over later arguments", ExprAsm().Real(0.0).bytes, {}, 5, V_REAL, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a fresh game, so no destination value carries over from the
        // previous row.
        Restart();
        KbnScript& s = Script();
        s.Label("SYSTEM_START");
        // Argument 0 names element 2 of the destination variable and argument 1 holds x; y is
        // added only for the two-operand rows.
        std::vector<KbnArg> args = {IntArg(0, ElementRef(row.var, 2)), IntArg(1, row.x)};
        if (!row.y.empty()) args.push_back(IntArg(2, row.y));
        args.push_back(IntArg(row.function - 1, 0));
        if (row.function == 5) args.push_back(IntArg(7, 1));  // cos given too: sin is first
        s.Add(C_MATH, args);
        Quit(s);
        Start();
        RunUntilQuit();
        ASSERT_EQ(Report(), "");
        // An integer destination takes the truncated result, so sqrt(10) = 3.16... is read back as
        // 3.
        if (row.var == V_INT) {
            EXPECT_EQ(Int(2), static_cast<int64_t>(row.expected));
        } else if (std::isnan(row.expected)) {
            EXPECT_TRUE(std::isnan(GetRealElement(V_REAL, 2)));
        } else {
            EXPECT_DOUBLE_EQ(GetRealElement(V_REAL, 2), row.expected);
        }
    }
}

TEST_F(MathCommandTest, RandomAndCrc32) {
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    s.Add(C_MATH, {IntArg(0, ElementRef(V_INT, 1)), IntArg(1, 7), IntArg(2, 7), IntArg(20, 1)});
    s.Add(C_MATH, {IntArg(0, ElementRef(V_INT, 2)), TextArg(3, "123456789"), IntArg(21, 1)});
    s.Add(C_MATH, {IntArg(0, ElementRef(V_INT, 3)), TextArg(3, ""), IntArg(21, 1)});
    Quit(s);
    Start();
    // The element is preset to 99, so the expected 0 shows that the CRC of the empty text was
    // actually written.
    SetIntegerElement(V_INT, 3, 99);
    RunUntilQuit();
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(Int(1), 7);
    // 0xCBF43926 is the standard CRC-32 check value for "123456789".
    EXPECT_EQ(Int(2), int64_t{0xCBF43926});  // unsigned 32-bit, not sign-extended
    EXPECT_EQ(Int(3), 0);
}

// Handlers that evaluate an argument themselves (the math command's x and y, the loop count)
// read that argument's own expression bytes, whatever kind the command list declares for it.
// Each game runs a loop first, whose jump-target argument at position 2 leaves raw bytes of
// another instruction behind.
TEST_F(MathCommandTest, ArgumentsAreEvaluatedFromTheirOwnBytesWhateverTheDeclaredKind) {
    // For each kind, x and y of the math command and the loop count are redeclared together before
    // the script is built.
    for (uint8_t kind : {KBN_INT, KBN_STR, KBN_RAW}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Restart();
        game.commands[C_MATH].params[1].kind = kind;
        game.commands[C_MATH].params[2].kind = kind;
        game.commands[C_LOOP].params[0].kind = kind;
        KbnScript& s = Script();
        s.Label("SYSTEM_START");
        Loop(s, 3, "end");
        Inc(s, 1);
        LoopEnd(s, "end");
        // Index 19 selects power, so 5 to the power 2 gives the 25 checked below.
        s.Add(C_MATH, {IntArg(0, ElementRef(V_INT, 2)), IntArg(1, 5), IntArg(2, 2), IntArg(19, 1)});
        // Index 20 selects the random range, and 4..4 can only give 4.
        s.Add(C_MATH, {IntArg(0, ElementRef(V_INT, 3)), IntArg(1, 4), IntArg(2, 4), IntArg(20, 1)});
        // Index 14 selects sqrt, so 16 gives the real 4.0.
        s.Add(C_MATH, {IntArg(0, ElementRef(V_REAL, 1)), IntArg(1, 16), IntArg(14, 1)});
        Quit(s);
        Start();
        RunUntilQuit();
        ASSERT_EQ(Report(), "");
        // Three loop passes each increment element 1, giving 3.
        EXPECT_EQ(Int(1), 3);
        EXPECT_EQ(Int(2), 25);
        EXPECT_EQ(Int(3), 4);
        EXPECT_DOUBLE_EQ(GetRealElement(V_REAL, 1), 4.0);
    }
}

TEST(ProjectionTest, WorkedExamples) {
    int64_t n[8] = {};
    double r[31] = {};
    double out[4];
    // Flat placement.
    n[7] = 1;
    r[13] = 100;
    r[18] = 50;
    r[16] = 50;
    ProjectCoordinates(n, r, out);
    EXPECT_DOUBLE_EQ(out[0], 75);
    EXPECT_DOUBLE_EQ(out[2], 50);
    // Projected with every value 0 but the screen size: the centre, scales 1.
    int64_t screen[8] = {0, 0, 0, 0, 0, 640, 480, 0};
    double zero[31] = {};
    ProjectCoordinates(screen, zero, out);
    EXPECT_DOUBLE_EQ(out[0], 320);
    EXPECT_DOUBLE_EQ(out[1], 240);
    // Zoom +100 doubles the scale: X = 320 + K1 * R6 with K1 = 2.
    zero[5] = 100;
    // With K1 = 2, an R6 of 10 gives 320 + 20 = 340, and out[2] is 200 for an R16 of 100.
    zero[6] = 10;
    zero[16] = 100;
    ProjectCoordinates(screen, zero, out);
    EXPECT_DOUBLE_EQ(out[0], 340);
    EXPECT_DOUBLE_EQ(out[2], 200);
}

TEST_F(MathCommandTest, ProjectionWritesOnlyExistingElements) {
    // Variable 1004 gets 34 elements, so indexes 31 to 33 exist to take the three projected
    // outputs.
    game.variables.push_back({1, 0, 1004, 2, {34}, 0, 0.0, {}});
    KbnScript& s = Script();
    s.Label("SYSTEM_START");
    s.Add(C_PROJECT, {IntArg(0, ExprAsm().Ref(V_N).bytes), IntArg(1, ExprAsm().Ref(1004).bytes)});
    // This call has no R argument, and the empty report shows it fails silently.
    s.Add(C_PROJECT, {IntArg(0, ExprAsm().Ref(V_N).bytes)});  // without R: nothing
    Quit(s);
    Start();
    SetIntegerElement(V_N, 5, 640);
    SetIntegerElement(V_N, 6, 480);
    SetRealElement(1004, 16, 100);
    SetRealElement(1004, 17, 50);
    RunUntilQuit();
    EXPECT_EQ(Report(), "");
    EXPECT_DOUBLE_EQ(GetRealElement(1004, 31), 320);
    EXPECT_DOUBLE_EQ(GetRealElement(1004, 32), 240);
    // At zero zoom the scale is 1, so element 33 equals the R16 of 100.
    EXPECT_DOUBLE_EQ(GetRealElement(1004, 33), 100);
}

}  // namespace
