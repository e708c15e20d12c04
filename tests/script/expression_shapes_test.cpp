// The decoded expression shapes against the bytecode: every case runs the same instructions once
// with the shapes and once with them switched off, and everything a later command could see
// must be the same (the variables, the evaluator's state, the reported message, the handler's
// result), on the first run (decoding) and on the second (the cached shape).
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/pack_files.h"
#include "script/command_table.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/expression_shapes.h"
#include "tests/script/eval_fixture.h"
#include "script/save_data.h"
#include "tests/support/kbn_writer.h"
#include "tests/support/save_file_writer.h"

namespace {

// Runs a single assembled instruction against a fixed set of declared variables and compares what
// it leaves behind. The fixture writes a one-entry script list in SetUp; each Load parses that
// list again and prepares a freshly written compiled script in slot 0. RunTwice sets the global
// shape switch, redeclares the variables, resets the evaluator state, and runs instruction 0
// twice, calling an optional hook between the runs. After each run, Observe snapshots the globals
// into an Outcome. ExpectSame does this with shapes on and then off and compares the two snapshots
// run by run. The remaining tests check that shapes exist and are resolved, and that the cached
// addresses are dropped whenever storage moves.
enum : uint8_t { C_ASSIGN = 39 };
// Variable numbers that the assembled strings below refer to, such as H1000 and V1002; EMPTY is
// left out of DeclareAll, so reads of 1007 reach an undeclared variable.
enum : int32_t {
    A = 1000,       // integer 7
    B = 1001,       // integer -3
    ARRAY = 1002,   // integer array of 5: 10 20 30 40 50
    REAL = 1003,    // real 2.5
    TEXT = 1004,    // string "12"
    GRID = 1005,    // integer 2 x 3: 0..5
    BIG = 1006,     // integer INT64_MAX
    EMPTY = 1007,   // never declared
};

// Everything of one run that a later command could observe.
struct Outcome {
    // Either the command handler's return value or the condition's value, narrowed to int.
    int result = 0;
    int32_t reported = 0;
    uint8_t quit = 0;
    std::vector<int64_t> integers;
    double real = 0;
    std::string text;
    // Evaluator flags read straight from the globals of the same names, so a path that leaves one
    // set differently fails the comparison.
    uint8_t mode = 0, referenceSeen = 0, indexCount = 0, failed = 0, loadTimeFailure = 0;
    int32_t lastVariable = 0;
    int64_t lastElement = 0, firstIndex = 0;
    uint16_t pointer = 0;
    // The first four evaluation-stack integer slots and their tags; RunTwice seeds them with 1111,
    // 2222, 3333 and 4444, so left-over writes must match between the two paths.
    int64_t slots[4] = {};
    uint16_t tags[4] = {};
    double real0 = 0;

    // Compares every field; the raw arrays go through memcmp because they have no operator==.
    bool operator==(const Outcome& o) const {
        return result == o.result && reported == o.reported && quit == o.quit &&
               integers == o.integers && real == o.real && text == o.text && mode == o.mode &&
               referenceSeen == o.referenceSeen && indexCount == o.indexCount && failed == o.failed &&
               loadTimeFailure == o.loadTimeFailure && lastVariable == o.lastVariable &&
               lastElement == o.lastElement && firstIndex == o.firstIndex && pointer == o.pointer &&
               std::memcmp(slots, o.slots, sizeof slots) == 0 && std::memcmp(tags, o.tags, sizeof tags) == 0 &&
               real0 == o.real0;
    }
};

// Builds the text printed beside a failed comparison, one line for the shaped run and one for the
// bytecode run.
std::string Describe(const Outcome& o) {
    std::string s = "result " + std::to_string(o.result) + " message " + std::to_string(o.reported) +
                    " quit " + std::to_string(o.quit) + " vars";
    for (int64_t v : o.integers) s += " " + std::to_string(v);
    s += " real " + std::to_string(o.real) + " text '" + o.text + "' mode " + std::to_string(o.mode) +
         " last " + std::to_string(o.lastVariable) + "/" + std::to_string(o.lastElement) + " ref " +
         std::to_string(o.referenceSeen) + " indices " + std::to_string(o.indexCount) + ":" +
         std::to_string(o.firstIndex) + " failed " + std::to_string(o.failed) + " sp " +
         std::to_string(o.pointer) + " slots";
    for (int i = 0; i < 4; i++) s += " " + std::to_string(o.slots[i]) + "/" + std::to_string(o.tags[i]);
    return s;
}

// Copies the image into a block from malloc, so the buffer given to PrepareCompiledScript does not
// depend on the vector that goes out of scope in Load.
uint8_t* OwnedCopy(const std::vector<uint8_t>& bytes) {
    auto* copy = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    return copy;
}

struct ExpressionShapesTest : ScriptFixture {
    std::vector<uint8_t> scriptList;

    // Builds the script list once per test: one script, number 0, named test.txt, which Load
    // parses again before every preparation.
    void SetUp() override {
        ScriptFixture::SetUp();
        DeriveDataKeys();
        KbnGame game;
        game.AddScript(0, "test.txt");
        scriptList = WriteScriptListFile(game);
    }
    // Puts back the globals that the tests change, so a failing case cannot leave shapes switched
    // off or a dangling current script for the next test.
    void TearDown() override {
        CurrentCompiledScript = nullptr;
        ExpressionShapesEnabled = 1;
        ReleaseCompiledFiles();
        ScriptFixture::TearDown();
    }

    // Redeclaring on every run resets values that the previous run or hook changed. Declaring
    // ARRAY with {5} and then setting each element gives 10, 20, 30, 40, 50.
    void DeclareAll() {
        DeclareInt(A, {}, 7);
        DeclareInt(B, {}, -3);
        DeclareInt(ARRAY, {5});
        for (int i = 0; i < 5; i++) SetIntegerElement(ARRAY, i, 10 * (i + 1));
        DeclareReal(REAL, {}, 2.5);
        DeclareString(TEXT, {}, "12");
        DeclareInt(GRID, {2, 3});
        for (int i = 0; i < 6; i++) SetIntegerElement(GRID, i, i);
        DeclareInt(BIG, {}, INT64_MAX);
    }

    // Places a zeroed CompiledScript in slot 0 and prepares it from the image. The checks use
    // EXPECT, so a failed parse or preparation still returns the slot.
    CompiledScript* Load(const KbnScript& script) {
        std::vector<uint8_t> file = WriteCompiledScriptFile(script);
        EXPECT_EQ(ParseScriptList(scriptList.data(), static_cast<uint32_t>(scriptList.size()), "l"), 0);
        ScriptTable[0] = static_cast<CompiledScript*>(std::calloc(1, sizeof(CompiledScript)));
        EXPECT_EQ(PrepareCompiledScript(ScriptTable[0], OwnedCopy(file), static_cast<uint32_t>(file.size()), "s"), 1);
        return ScriptTable[0];
    }

    // Reads only globals, in a fixed order: A, B, BIG, ARRAY[0..4] and GRID[0..5], which makes 14
    // integers.
    static Outcome Observe(int result) {
        Outcome o;
        o.result = result;
        o.reported = ReportedId();
        o.quit = QuitFlag;
        for (int32_t v : {A, B, BIG}) o.integers.push_back(GetIntegerElement(v, 0));
        for (int i = 0; i < 5; i++) o.integers.push_back(GetIntegerElement(ARRAY, i));
        for (int i = 0; i < 6; i++) o.integers.push_back(GetIntegerElement(GRID, i));
        o.real = GetRealElement(REAL, 0);
        const char* text = GetStringElement(TEXT, 0);
        // A null from GetStringElement, for example after TEXT stops being a string, is recorded
        // as empty text.
        o.text = text != nullptr ? text : "";
        o.mode = EvalMode;
        o.referenceSeen = ReferenceSeen;
        o.indexCount = SubscriptIndexCount;
        o.firstIndex = SubscriptIndices[0];
        o.failed = LastEvaluationFailed;
        o.loadTimeFailure = LoadTimeFailure;
        o.lastVariable = LastVariable;
        o.lastElement = LastElement;
        o.pointer = EvalStack.pointer;
        for (int i = 0; i < 4; i++) {
            o.slots[i] = EvalStack.integers[i];
            o.tags[i] = EvalStack.tags[i];
        }
        o.real0 = EvalStack.reals[0];
        return o;
    }

    // Runs the script's first instruction twice (the between hook runs after the first run),
    // through its handler, or as a condition when asCondition is set; the two outcomes.
    std::vector<Outcome> RunTwice(const KbnScript& script, bool shapes, bool asCondition,
                                  const std::function<void(CompiledScript*)>& between) {
        ExpressionShapesEnabled = shapes ? 1 : 0;
        DeclareAll();
        ClearReports();
        // Clears the evaluator's last-access records so both modes start each case from the same
        // values.
        LastVariable = 0;
        LastElement = 0;
        LoadTimeFailure = 0;
        SubscriptIndices[0] = 0;
        for (int i = 0; i < 4; i++) {
            EvalStack.integers[i] = 1111 * (i + 1);  // stale contents a run may leave in place
            EvalStack.tags[i] = 0;
        }
        CompiledScript* compiled = Load(script);
        std::vector<Outcome> outcomes;
        // The first run decodes the expression; the second can use the cached shape, or it must
        // notice the change the hook made.
        for (int run = 0; run < 2; run++) {
            CurrentCompiledScript = compiled;
            CurrentInstructionIndex = 0;
            int result = 0;
            if (asCondition) {
                // Evaluates instruction 0's first argument record directly, passing its shape, its
                // record, and its slice of the expression bytes, without going through a command
                // handler.
                const ArgumentRecord& record = compiled->firstArguments[0][0];
                result = static_cast<int>(EvaluateShapedInteger(
                    RecordShape(compiled, 0, 0, record), record,
                    compiled->expressionData + record.expressionOffset, record.expressionLength));
            } else {
                // Dispatches through the command table by the instruction's command number,
                // C_ASSIGN in every script built here.
                result = CommandSlotHandlers[script.instructions[0].command]();
            }
            outcomes.push_back(Observe(result));
            // The hook runs only after the first run, so the second run meets the change with a
            // shape that may already be cached.
            if (run == 0 && between) between(compiled);
        }
        CurrentCompiledScript = nullptr;
        // Restores the opcode table and declaration mode, because some hooks change them and the
        // next RunTwice must not inherit that.
        InstallOpcodeTable(1);
        DeclarationMode = 0;
        return outcomes;
    }

    // The same program with and without shapes gives the same outcomes.
    void ExpectSame(const std::string& label, const KbnScript& script, bool asCondition = false,
                    const std::function<void(CompiledScript*)>& between = nullptr) {
        // The shaped pass runs first; each RunTwice redeclares the variables and loads the script
        // again, so the bytecode pass does not start from the state the shaped pass left.
        std::vector<Outcome> fast = RunTwice(script, true, asCondition, between);
        std::vector<Outcome> general = RunTwice(script, false, asCondition, between);
        ASSERT_EQ(fast.size(), general.size());
        for (size_t i = 0; i < fast.size(); i++) {
            // Compares each run separately, so a mismatch shows whether decoding or the cached
            // shape differs.
            EXPECT_TRUE(fast[i] == general[i]) << label << " run " << i + 1 << "\n shapes:   "
                                               << Describe(fast[i]) << "\n bytecode: " << Describe(general[i]);
        }
    }
};

// Builds one C_ASSIGN instruction: argument 0 is the target with the operator code, and argument 1
// is the value with its type. The type defaults to 1; the real-typed case passes 2.
KbnScript AssignScript(const std::string& target, uint8_t op, const std::string& value, uint8_t valueType = 1) {
    KbnScript s;
    s.number = 0;
    s.name = "test.txt";
    KbnArg v = IntArg(1, Asm(value));
    v.type = valueType;
    s.Add(C_ASSIGN, {IntArg(0, Asm(target), op), v});
    return s;
}

// Builds a C_ASSIGN instruction with only argument 0, which RunTwice evaluates as a condition when
// asCondition is set.
KbnScript ConditionScript(const std::string& condition) {
    KbnScript s;
    s.number = 0;
    s.name = "test.txt";
    s.Add(C_ASSIGN, {IntArg(0, Asm(condition))});
    return s;
}

// Assembled value expressions, each run three ways by the first test. It includes out-of-range
// indices, overflowing and zero-divisor operations, non-integer operands, and byte sequences that
// do not form a complete expression.
const char* const kValues[] = {
    // constants, variables, elements
    "B5", "W-300", "I70000", "L9223372036854775807", "H1000", "H1001", "H1006",
    "V1002 B2 )", "V1002 B4 )", "V1002 H1000 )", "V1002 B5 )", "V1002 B-1 )", "V1002 H1001 )",
    "L4294967298", "V1002 L4294967298 )",
    // operators on every operand kind, with overflow and zero divisors
    "H1000 B3 +", "H1006 B1 +", "H1006 H1006 *", "L-9223372036854775807 B-2 -", "H1000 B0 /",
    "H1000 B0 %", "L-9223372036854775808 B-1 /", "L-9223372036854775808 B-1 %", "H1001 B2 /",
    "H1001 B2 %", "H1000 H1001 A", "H1000 H1001 O", "H1000 H1001 ^", "H1000 B0 &", "H1000 H1001 |",
    "H1000 B7 =", "H1000 B7 !", "H1000 H1001 >", "H1000 H1001 <", "H1000 B7 Z", "H1000 B8 S",
    "V1002 H1000 ) B0 =", "V1002 B1 ) V1002 B2 ) -", "B2 V1002 B3 ) *", "H1000 V1002 H1001 ) +",
    // other types and kinds: the bytecode runs
    "H1003", "H1003 B1 +", "H1004", "H1004 B1 +", "B1 H1004 +", "H1007", "H1200", "V1005 B1 )",
    "V1005 B1 B2 )", "V1000 B0 )", "V1003 B0 )", "F2.75", "H1000 R", "H1000 B3",
    // damaged bytecode
    "#42", "H1000 +", "#48:24", "V1002 B1", "B1 )",
};

// Each value is evaluated as a condition, added to v1000 with operator 1, and assigned to ARRAY[3]
// with operator 0, so both the read path and the write path see it.
TEST_F(ExpressionShapesTest, ValuesGiveTheBytecodesResultsAsConditionsAndAssignedValues) {
    for (const char* value : kValues) {
        ExpectSame(std::string("condition ") + value, ConditionScript(value), true);
        ExpectSame(std::string("v1000 += ") + value, AssignScript("v1000", 1, value));
        ExpectSame(std::string("v1002[3] = ") + value, AssignScript("v1002 V1002 B3 )", 0, value));
    }
    // A real-typed value runs its bytecode in real arithmetic.
    ExpectSame("real-typed value", AssignScript("v1000", 0, "H1000 B2 /", 2));
}

// 15 targets times operators 0 to 9 times 5 values gives 750 cases. The targets include scalar,
// element, real, string, grid, undeclared, whole-array and malformed forms.
TEST_F(ExpressionShapesTest, TargetsAndOperatorsGiveTheBytecodesResults) {
    const char* const targets[] = {
        "v1000", "v1006", "v1002 V1002 B0 )", "v1002 V1002 H1000 )", "v1002 V1002 H1001 )",
        "v1002 V1002 B4 )", "v1000 V1002 B1 )", "v1003", "v1004", "v1005 V1005 B1 B2 )",
        "v1007", "v1200", "v1002", "H1000", "#76",
    };
    for (const char* target : targets) {
        for (uint8_t op = 0; op <= 9; op++) {
            for (const char* value : {"B3", "B0", "B-1", "H1006", "V1002 B1 )"}) {
                ExpectSame(std::string(target) + " op " + std::to_string(op) + " " + value,
                           AssignScript(target, op, value));
            }
        }
    }
}

TEST_F(ExpressionShapesTest, ShapesFollowChangesBetweenRuns) {
    // ARRAY[A] += ARRAY[B] + 1. With A = 7 and B = -3, both indices are outside the five elements
    // on the first run.
    KbnScript element = AssignScript("v1002 V1002 H1000 )", 1, "V1002 H1001 ) B1 +");
    // A variable becomes another type, an array shrinks under its index, grows, is declared
    // again elsewhere in memory, or the table is made anew.
    ExpectSame("index variable becomes a string", element, false, [](CompiledScript*) {
        DeclareString(A, {}, "3");
    });
    // On the second run the index is in range: ARRAY[4] is updated from ARRAY[0].
    ExpectSame("index in range after a change", element, false, [](CompiledScript*) {
        SetIntegerElement(A, 0, 4);
        SetIntegerElement(B, 0, 0);
    });
    // With two elements left, index A = 2 is just past the end, while B = 1 still reads ARRAY[1].
    ExpectSame("array resized below the index", element, false, [](CompiledScript*) {
        SetIntegerElement(A, 0, 2);
        SetIntegerElement(B, 0, 1);
        ResizeVariable(ARRAY, 2);
    });
    // Ten elements all set to 6, so the second run computes ARRAY[8] += ARRAY[9] + 1, giving 6 + 7
    // = 13.
    ExpectSame("array declared again", element, false, [](CompiledScript*) {
        SetIntegerElement(A, 0, 8);
        SetIntegerElement(B, 0, 9);
        DeclareInt(ARRAY, {10}, 6);
    });
    ExpectSame("array made real", element, false, [](CompiledScript*) { DeclareReal(ARRAY, {5}, 1.5); });
    // After the new table, ARRAY has three elements of 5, so ARRAY[1] += ARRAY[2] + 1 gives 5 + 6
    // = 11.
    ExpectSame("table made anew", element, false, [](CompiledScript*) {
        ASSERT_EQ(CreateVariableTable(1100), 0);
        DeclareInt(A, {}, 1);
        DeclareInt(B, {}, 2);
        DeclareInt(ARRAY, {3}, 5);
    });
    // Declaration mode and the load-time opcodes take the bytecode's way.
    ExpectSame("declaration mode", element, false, [](CompiledScript*) { DeclarationMode = 1; });
    ExpectSame("load-time opcodes", ConditionScript("H1000 B1 +"), true,
               [](CompiledScript*) { InstallOpcodeTable(0); });
    // A record pointed at other bytes is decoded again.
    KbnScript two = AssignScript("v1000", 0, "H1001 B1 -");
    // A second instruction whose value record is used as the source for the hooks below.
    two.Add(C_ASSIGN, {IntArg(0, Asm("v1001")), IntArg(1, Asm("V1002 B4 )"))});
    ExpectSame("record changed", two, false, [](CompiledScript* script) {
        // Copies instruction 1's value record over instruction 0's, so the record now points at
        // different expression bytes than the ones already decoded.
        script->firstArguments[0][1] = script->firstArguments[1][1];
    });
    ExpectSame("record cut short", two, false, [](CompiledScript* script) {
        // Shortens the value record by one byte, so the cached decode no longer covers the
        // record's bytes.
        script->firstArguments[0][1].expressionLength -= 1;
    });
}

TEST_F(ExpressionShapesTest, CommonShapesRunDecoded) {
    // The benchmark's shapes are decoded and resolved, so the comparisons above compared the
    // decoded path and not the bytecode twice.
    DeclareAll();
    // Each value is run as ARRAY[1] += value.
    const char* const shaped[] = {"B1", "H1000", "V1002 H1000 )", "H1000 H1000 *", "V1002 B2 ) B0 ="};
    for (const char* value : shaped) {
        CompiledScript* script = Load(AssignScript("v1002 V1002 B1 )", 1, value));
        CurrentCompiledScript = script;
        CurrentInstructionIndex = 0;
        // Runs the handler once so the shapes are built before they are inspected.
        CommandSlotHandlers[C_ASSIGN]();
        ASSERT_NE(script->shapes, nullptr) << value;
        // Record 0 is the target and record 1 is the value; both must hold a specific decoded
        // form, be resolved, and carry the current layout generation.
        for (uint32_t which = 0; which < 2; which++) {
            const ExpressionShape* shape = RecordShape(script, 0, which, script->firstArguments[0][which]);
            ASSERT_NE(shape, nullptr) << value;
            EXPECT_GT(shape->form, SHAPE_GENERAL) << value;
            EXPECT_EQ(shape->resolved, 1) << value;
            EXPECT_EQ(shape->generation, VariableLayoutGeneration) << value;
        }
        CurrentCompiledScript = nullptr;
    }
}

// A decoded shape keeps the addresses of the elements it reads. Every path that moves or frees a
// variable's storage must make the next run resolve them again: run under AddressSanitizer, a
// path that did not would read freed memory here. Each row runs a resolved shape, changes the
// store through one path and runs it again, with the shapes and without; the outcomes must match.
TEST_F(ExpressionShapesTest, CachedShapesResolveAgainAfterEveryPathThatMovesOrFreesStorage) {
    // ARRAY[A] += ARRAY[B] + 1: the shape holds ARRAY's elements and A's and B's element 0.
    const KbnScript program = AssignScript("v1002 V1002 H1000 )", 1, "V1002 H1001 ) B1 +");
    // A save image with two entries: entry 1 is a five-element integer array of 5 to 1, and entry
    // 2 is a scalar 2. The row below loads them into ARRAY and B.
    const std::vector<uint8_t> saveFile =
        BuildSaveFileImage({{1, 0, RawIntegerItem({5}, {5, 4, 3, 2, 1})}, {2, 0, RawIntegerItem({}, {2})}});
    using Change = std::function<void(ExpressionShapesTest*, CompiledScript**)>;
    struct Row {
        const char* path;
        Change change;
    };
    const Row rows[] = {
        {"declared again", [](ExpressionShapesTest*, CompiledScript**) {
             DeclareInt(ARRAY, {5}, 6);
             DeclareInt(A, {}, 2);
             DeclareInt(B, {}, 4);
         }},
        {"resized", [](ExpressionShapesTest*, CompiledScript**) { ASSERT_EQ(ResizeVariable(ARRAY, 9), 0); }},
        {"released by a declaration without elements", [](ExpressionShapesTest*, CompiledScript**) {
             // Giving ARRAY zero elements and then creating it releases the storage the shape
             // points into.
             const int64_t none = 0;
             ASSERT_EQ(SetVariableDimensions(ARRAY, 1, &none), 0);
             EXPECT_NE(CreateIntegerVariable(ARRAY, 0), 0);
         }},
        {"whole variables loaded from a save", [&saveFile](ExpressionShapesTest*, CompiledScript**) {
             ASSERT_EQ(LoadSaveEntryFromMemory(saveFile.data(), saveFile.size(), 1, LoadTarget{nullptr, ARRAY, 0, 1},
                                               "shapes.sd"), 0);
             ASSERT_EQ(LoadSaveEntryFromMemory(saveFile.data(), saveFile.size(), 2, LoadTarget{nullptr, B, 0, 1},
                                               "shapes.sd"), 0);
         }},
        {"variable table made anew under the script", [](ExpressionShapesTest* t, CompiledScript**) {
             ASSERT_EQ(CreateVariableTable(1100), 0);
             t->DeclareAll();
         }},
        {"script and variables loaded again", [&program](ExpressionShapesTest* t, CompiledScript** script) {
             ReleaseCompiledFiles();
             KbnGame game;
             game.variables.push_back({1, 0, 1099, 1, {}, 0, 0.0, {}});
             const std::vector<uint8_t> count = WriteVariableCountFile(game);
             ASSERT_EQ(ParseVariableCount(count.data(), static_cast<uint32_t>(count.size()), "count"), 0);
             t->DeclareAll();
             *script = t->Load(program);
         }},
    };
    for (const Row& row : rows) {
        std::vector<Outcome> outcomes[2];
        // Shapes on first, then off; outcomes is indexed by the switch value, so outcomes[1] holds
        // the shaped runs.
        for (int shapes = 1; shapes >= 0; shapes--) {
            ExpressionShapesEnabled = static_cast<uint8_t>(shapes);
            DeclareAll();
            // With A = 3 and B = 1, the first run computes ARRAY[3] += ARRAY[1] + 1, giving 40 +
            // 20 + 1 = 61.
            SetIntegerElement(A, 0, 3);
            SetIntegerElement(B, 0, 1);
            ClearReports();
            CompiledScript* script = Load(program);
            for (int run = 0; run < 2; run++) {
                CurrentCompiledScript = script;
                CurrentInstructionIndex = 0;
                outcomes[shapes].push_back(Observe(CommandSlotHandlers[C_ASSIGN]()));
                // Stops after the second run, so the change happens only between the two runs.
                if (run == 1) break;
                if (shapes == 1) {
                    // The first run decoded and resolved the shape, so the second may reuse it.
                    const ExpressionShape* shape = RecordShape(script, 0, 1, script->firstArguments[0][1]);
                    ASSERT_NE(shape, nullptr) << row.path;
                    ASSERT_EQ(shape->resolved, 1) << row.path;
                    ASSERT_EQ(shape->generation, VariableLayoutGeneration) << row.path;
                }
                row.change(this, &script);
            }
            CurrentCompiledScript = nullptr;
            // Releases the files and builds a new variable table, so the next mode or row starts
            // from the same empty store.
            ReleaseCompiledFiles();
            ASSERT_EQ(CreateVariableTable(1100), 0);
        }
        // Compares the shaped and bytecode outcomes run by run for this storage path.
        for (size_t i = 0; i < outcomes[1].size(); i++) {
            EXPECT_TRUE(outcomes[1][i] == outcomes[0][i]) << row.path << " run " << i + 1 << "\n shapes:   "
                                                          << Describe(outcomes[1][i]) << "\n bytecode: "
                                                          << Describe(outcomes[0][i]);
        }
    }
}

}  // namespace
