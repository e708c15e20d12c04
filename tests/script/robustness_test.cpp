// Damaged compiled files: the side files (command list, variable count, script list,
// declarations, labels, configuration, error messages) parsed on their own and through the
// start of the script system, compiled scripts loaded and run for a few frames, and damaged
// thread state texts restored and run. Each damaged input must be refused with a reported
// message or give records that agree with each other; a run must stay inside its data and end.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>

#include "script/command_table.h"
#include "tests/script/thread_fixture.h"
#include "tests/support/error_message_writer.h"
#include "tests/support/robustness_mutations.h"
#include "tree_payloads.h"
#include "tests/support/engine_run.h"

namespace {

constexpr uint8_t C_LET = 39, C_DECLARE_INTEGER = 36, C_VARIABLE_OPERATION = 84, C_QUERY_VARIABLE = 85;

// ---- Bounded runs: every command handler passes through a guard that counts instructions and
// winds the engine down once the budget is spent, so a damaged jump that loops without waiting
// ends the run instead of the test.

CommandHandler SavedHandlers[COMMAND_SLOT_COUNT];
int64_t InstructionBudget;

template <int N>
int Guarded() {
    if (--InstructionBudget < 0) {
        QuitFlag = 1;
        return 1;
    }
    return SavedHandlers[N] != nullptr ? SavedHandlers[N]() : CmdUnassigned();
}

template <int... N>
void InstallGuards(std::integer_sequence<int, N...>) {
    (InstallCommandHandler(N, Guarded<N>), ...);
}

// A text [text, text + n) with its NUL inside [begin, end).
bool TextInside(const char* text, const uint8_t* begin, size_t size) {
    const char* b = reinterpret_cast<const char*>(begin);
    return text >= b && text < b + size && std::memchr(text, 0, static_cast<size_t>(b + size - text)) != nullptr;
}

// A loaded script's tables point inside its own sections.
void ExpectScriptConsistent(const CompiledScript* s) {
    if (s == nullptr || s->instructionCount == 0) return;
    for (uint32_t i = 0; i < s->instructionCount; i++) {
        ASSERT_LT(s->instructions[i].command, COMMAND_SLOT_COUNT);
        ASSERT_LE(s->argumentCounts[i], MAX_ARGUMENT_POSITIONS);
        for (uint8_t a = 0; a < s->argumentCounts[i]; a++) {
            ASSERT_LT(s->firstArguments[i][a].parameterId, PARAMETER_MAP_SIZE);
        }
    }
}

// Scrambles the sections of a plain compiled-script image the way the compiler does, by the
// section sizes its (possibly damaged) header gives, each cut at the end of the file.
void ScrambleImage(std::vector<uint8_t>* image) {
    std::vector<uint8_t>& b = *image;
    if (b.size() < SCRIPT_HEADER_SIZE) return;
    uint64_t at = SCRIPT_HEADER_SIZE;
    for (int s = 0; s < 4 && at < b.size(); s++) {
        uint32_t size;
        std::memcpy(&size, &b[12 + 4 * s], 4);
        uint64_t n = std::min<uint64_t>(size, b.size() - at);
        ScrambleSection(&b[at], static_cast<uint32_t>(n), ScriptFileKey);
        at += size;
    }
}

// Count, offset and length fields of a plain compiled-script image: the header and every
// argument record's bytes (the jump data of a call lives in its type and operator bytes).
std::vector<uint32_t> ScriptFields(const std::vector<uint8_t>& plain) {
    std::vector<uint32_t> out = {8, 12, 16, 20, 24};
    uint32_t instructionBytes, argumentBytes;
    std::memcpy(&instructionBytes, &plain[12], 4);
    std::memcpy(&argumentBytes, &plain[16], 4);
    uint32_t first = SCRIPT_HEADER_SIZE + instructionBytes;
    for (uint32_t r = 0; r + ARGUMENT_RECORD_SIZE <= argumentBytes; r += ARGUMENT_RECORD_SIZE) {
        out.push_back(first + r);  // parameter id, type and operator bytes
        out.push_back(first + r + 4);
        out.push_back(first + r + 8);
    }
    return out;
}

class ScriptRobustnessTest : public ThreadGameTest {
protected:
    void SetUp() override {
        ThreadGameTest::SetUp();
        std::memcpy(SavedHandlers, CommandSlotHandlers, sizeof SavedHandlers);
        InstallGuards(std::make_integer_sequence<int, COMMAND_SLOT_COUNT>());
        BuildSampleGame();
        ASSERT_TRUE(WriteGameLoose(folder, game));
    }
    void TearDown() override {
        std::memcpy(CommandSlotHandlers, SavedHandlers, sizeof SavedHandlers);
        FillCommandTable();
        ThreadGameTest::TearDown();
    }

    // Script 0 reaches every control-flow road, a call into script 1, a started thread, labels
    // looked up at run time, assignments and declarations.
    void BuildSampleGame() {
        KbnScript& s = Script(0);
        s.Label("SYSTEM_START");
        Set(s, 0, 1);
        If(s, Cond(0, '=', 1), "end1", "else1");
        Set(s, 1, 1);
        Loop(s, 3, "le1");
        Inc(s, 2);
        s.Add(C_BREAKIF, {IntArg(0, 0)});
        Wait(s, 1);
        LoopEnd(s, "le1");
        s.Add(C_ELSE);
        s.Mark("else1");
        s.Add(C_ELSEIF, {IntArg(0, Cond(0, '=', 2)), TargetArg(1, "else2")});
        Set(s, 1, 2);
        s.Add(C_ELSE);
        s.Mark("else2");
        Set(s, 1, 3);
        s.Mark("end1");
        s.Add(C_ENDIF);
        s.Add(C_GOSUB, {TextArg(0, "sub"), IntArg(1, 5), RealArg(13, ExprAsm().Real(1.5).bytes), TextArg(22, "ab")});
        s.Add(C_THREAD, {TextArg(0, "worker"), TextArg(34, "work"), IntArg(4, 3)});
        s.Add(C_LET, {IntArg(0, ExprAsm().Ref(V_STR).Sub(V_STR).Int(1).End().bytes),
                      StrArg(1, ExprAsm().Str("te").Str("xt").Op('+').bytes)});
        s.Add(C_GOTO, {StrArg(0, ExprAsm().Str("lo").Str("op").Op('+').bytes)});
        s.Label("loop");
        Inc(s, 3);
        s.Add(C_GOSUB, {TextArg(0, "far")});
        Wait(s, 1);
        s.Add(C_GOTO, {TextArg(0, "loop")});
        s.Label("sub");
        Inc(s, 4);
        Wait(s, 1);
        s.Add(C_RETURN, {IntArg(0, 7), TextArg(22, "back")});
        s.Label("work");
        Set(s, 5, 1);
        Wait(s, 2);
        s.Add(C_THREADEND);
        KbnScript& far = Script(1);
        far.Label("far");
        far.Add(C_DECLARE_INTEGER, {IntArg(0, ExprAsm().Sub(1010).Int(2).Int(3).End().bytes), IntArg(1, 7)});
        Loop(far, 2, "lf");
        Inc(far, 6);
        Wait(far, 1);
        far.Add(C_CONTINUE, {IntArg(0, 1)});
        LoopEnd(far, "lf");
        // Integer to text, the size of a string array, and a label test.
        far.Add(C_VARIABLE_OPERATION, {IntArg(0, ElementRef(V_INT, 3)), IntArg(1, ElementRef(V_STR, 2)), IntArg(6, 1)});
        far.Add(C_QUERY_VARIABLE, {IntArg(0, ExprAsm().Ref(V_STR).bytes), IntArg(1, ElementRef(V_N, 0)), IntArg(2, 1)});
        far.Add(C_LABELEXISTS, {TextArg(0, "sub"), IntArg(1, ElementRef(V_INT, 8))});
        far.Add(C_RETURN);
        game.variables.push_back({2, 1, 1020, 3, {2}, 0, 0.0, ExprAsm().Str("own").bytes});
    }

    // Puts the engine back to a fresh start without rewriting the game.
    void ResetEngine() {
        ReleaseEngineRun();
        HeadlessReset();
        HeadlessSetTime(START_TIME);
        InstallOpcodeTable(1);
        InstallAssignOperators();
        // A small root picture: these scripts draw nothing, and a full-size one per run costs
        // more than the run.
        BuildObjectTrees(128, 16);
        FrameCounter = 0;
        QuitFlag = 0;
        RestartRequest = 0;
        DebugMode = 0;
    }

    std::string Path(const std::string& name) const { return folder + "/krbin/" + name; }

    // Starts the script system and runs a few frames on a bounded budget. A refused start must
    // have reported a message.
    void StartAndRun(int frames = 8) {
        ResetEngine();
        InstructionBudget = 3000;
        if (StartScriptSystem() != 0) {
            ASSERT_NE(ErrorReportText[0], '\0') << "refused without a message";
            return;
        }
        for (int i = 0; i < frames && QuitFlag == 0; i++) Pass();
        for (int32_t n = 0; n < ScriptCount; n++) ASSERT_NO_FATAL_FAILURE(ExpectScriptConsistent(ScriptTable[n]));
    }

    // Writes each damaged copy of a file in place of the good one, starts and runs; puts the
    // good file back at the end.
    void RunDamagedFile(const std::string& name, const std::vector<uint8_t>& good, Mutator& mutator, int rounds,
                        const std::function<void(std::vector<uint8_t>*)>& finish = nullptr) {
        const std::vector<uint8_t> original = ReadFileBytesNative(Path(name));
        for (int round = 0; round < rounds; round++) {
            SCOPED_TRACE(name + " round " + std::to_string(round));
            std::vector<uint8_t> bytes = mutator.Damage(good);
            if (finish) finish(&bytes);
            ASSERT_TRUE(WriteFileBytes(Path(name), bytes));
            ASSERT_NO_FATAL_FAILURE(StartAndRun());
        }
        ASSERT_TRUE(WriteFileBytes(Path(name), original));
    }
};

// The sample game runs cleanly before any damage, so the loops below start from a good game.
TEST_F(ScriptRobustnessTest, SampleGameRunsCleanly) {
    ResetEngine();
    InstructionBudget = 1 << 20;
    ASSERT_EQ(StartScriptSystem(), 0) << ErrorReportText;
    for (int i = 0; i < 12; i++) Pass();
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(QuitFlag, 0);
    EXPECT_EQ(Int(1), 1);
    EXPECT_EQ(Int(2), 3);
    EXPECT_GT(Int(3), 1);
    EXPECT_EQ(Int(4), 1);
    EXPECT_EQ(Int(5), 1);
    EXPECT_GT(Int(6), 1);
    EXPECT_STREQ(GetStringElement(V_STR, 2), std::to_string(Int(3) - 1).c_str());
}

TEST_F(ScriptRobustnessTest, DamagedCompiledScriptsLoadAndRunInsideTheirData) {
    for (uint16_t n : {0, 1}) {
        const std::vector<uint8_t> plain = WriteCompiledScriptFile(Script(n), {0, 0, 0, 0});
        std::vector<uint8_t> good = plain;
        ScrambleImage(&good);
        char name[32];
        std::snprintf(name, sizeof name, "krt%05u.kbn", n);
        ASSERT_EQ(good, ReadFileBytesNative(Path(name)));
        Mutator mutator(2000 + n, ScriptFields(plain));
        ASSERT_NO_FATAL_FAILURE(RunDamagedFile(name, plain, mutator, n == 0 ? 1200 : 400, ScrambleImage));
    }
}

// Every cut of script 1 (the short one) and of script 0's header and first records.
TEST_F(ScriptRobustnessTest, EveryCutOfACompiledScriptIsRefused) {
    for (uint16_t n : {0, 1}) {
        char name[32];
        std::snprintf(name, sizeof name, "krt%05u.kbn", n);
        const std::vector<uint8_t> good = ReadFileBytesNative(Path(name));
        size_t limit = n == 1 ? good.size() : 120;
        for (size_t cut = 0; cut < limit; cut++) {
            SCOPED_TRACE(std::string(name) + " cut " + std::to_string(cut));
            ASSERT_TRUE(WriteFileBytes(Path(name), std::vector<uint8_t>(good.begin(), good.begin() + cut)));
            ASSERT_NO_FATAL_FAILURE(StartAndRun(3));
        }
        ASSERT_TRUE(WriteFileBytes(Path(name), good));
    }
}

// Each side file damaged on its own, through the whole start and a few frames.
TEST_F(ScriptRobustnessTest, DamagedSideFilesThroughTheStart) {
    for (const char* name : {"krc.kbn", "krt.kbn", "krt_list.kbn", "krv.kbn", "krl.kbn", "kre.kbn"}) {
        const std::vector<uint8_t> good = ReadFileBytesNative(Path(name));
        ASSERT_FALSE(good.empty()) << name;
        Mutator mutator(3000 + static_cast<uint32_t>(good.size()), {8, 12, 16});
        ASSERT_NO_FATAL_FAILURE(RunDamagedFile(name, good, mutator, 150));
    }
}

// ---- The side-file parsers on their own: many damaged copies and every cut, fast in memory.

class SideFileRobustnessTest : public ThreadGameTest {
protected:
    void SetUp() override {
        ThreadGameTest::SetUp();
        KbnScript& s = Script(0);
        s.Label("SYSTEM_START");
        Wait(s, 1);
        s.Label("second");
        game.AddScript(1, "other.txt").Label("third");
        for (int i = 0; i < 30; i++) game.extraLabels.push_back({"extra" + std::to_string(i), 1, 0, 0, 0});
        game.variables.push_back({2, 1, 1020, 3, {2, 3}, 0, 0.0, ExprAsm().Str("own").bytes});
        game.variables.push_back({1, 0, 1030, 2, {}, 0, 2.5, {}});
    }

    // Damaged copies of good and every cut of it, each handed to check.
    static void ForEachDamaged(const std::vector<uint8_t>& good, uint32_t seed, std::vector<uint32_t> fields,
                               int rounds, const std::function<void(const std::vector<uint8_t>&)>& check) {
        for (size_t cut = 0; cut < good.size(); cut++) {
            SCOPED_TRACE("cut " + std::to_string(cut));
            check(std::vector<uint8_t>(good.begin(), good.begin() + cut));
            if (::testing::Test::HasFatalFailure()) return;
        }
        Mutator mutator(seed, std::move(fields));
        for (int round = 0; round < rounds; round++) {
            SCOPED_TRACE("round " + std::to_string(round));
            check(mutator.Damage(good));
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    static uint8_t* Copy(const std::vector<uint8_t>& bytes) {
        auto* out = static_cast<uint8_t*>(std::malloc(bytes.size() + 1));
        if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
        return out;
    }
    static uint32_t Size(const std::vector<uint8_t>& bytes) { return static_cast<uint32_t>(bytes.size()); }
};

TEST_F(SideFileRobustnessTest, CommandList) {
    ForEachDamaged(WriteCommandListFile(game), 4001, {8}, 3000, [](const std::vector<uint8_t>& file) {
        ErrorReportText[0] = '\0';
        if (ParseCommandList(Copy(file), Size(file), "krc.kbn") != 0) {
            ASSERT_NE(ErrorReportText[0], '\0');
            return;
        }
        const uint8_t* data = CommandInfoTable.fileData;
        for (uint32_t c = 0; c < CommandInfoTable.count; c++) {
            const CommandInfo& info = CommandInfoTable.commands[c];
            ASSERT_TRUE(TextInside(info.name, data, file.size())) << c;
            for (uint8_t p = 0; p < info.parameterCount; p++) {
                ASSERT_TRUE(TextInside(info.parameters[p].name, data, file.size())) << c << " " << int{p};
            }
        }
        for (const char* text : FileErrorTexts) {
            ASSERT_TRUE(text == nullptr || TextInside(text, data, file.size()));
        }
    });
}

TEST_F(SideFileRobustnessTest, VariableCountScriptListAndLabels) {
    ForEachDamaged(WriteVariableCountFile(game), 4002, {4, 8, 12}, 500, [](const std::vector<uint8_t>& file) {
        ReleaseVariableTable();
        if (ParseVariableCount(file.data(), Size(file), "krt.kbn") == 0) {
            ASSERT_GT(VariableCount, 0);
            ASSERT_LE(VariableCount, 65536);
        }
    });
    ForEachDamaged(WriteScriptListFile(game), 4003, {8, 12, 16}, 3000, [](const std::vector<uint8_t>& file) {
        ErrorReportText[0] = '\0';
        if (ParseScriptList(file.data(), Size(file), "krt_list.kbn") != 0) {
            ASSERT_NE(ErrorReportText[0], '\0');
            return;
        }
        ASSERT_GE(ScriptCount, 0);
        for (int32_t n = 0; n < ScriptCount; n++) {
            ASSERT_EQ(ScriptTable[n], nullptr);
            ASSERT_TRUE(ScriptNameList[n] == nullptr || std::strlen(ScriptNameList[n]) <= file.size());
        }
    });
    const std::vector<uint8_t> labels = WriteLabelFile(game);
    std::vector<uint32_t> fields = {8};
    for (uint32_t b = 0; b < LABEL_BUCKET_COUNT; b += 7) fields.push_back(12 + 4 * b);
    ForEachDamaged(labels, 4004, fields, 3000, [](const std::vector<uint8_t>& file) {
        ErrorReportText[0] = '\0';
        if (ParseLabelTable(file.data(), Size(file), "krl.kbn") != 0) {
            ASSERT_NE(ErrorReportText[0], '\0');
            return;
        }
        for (uint32_t i = 0; i < LabelTable.count; i++) {
            const LabelRecord& label = LabelTable.labels[i];
            ASSERT_NE(label.name, nullptr);
            int32_t found = FindLabel(label.name, static_cast<uint32_t>(std::strlen(label.name)));
            ASSERT_LT(found, static_cast<int32_t>(LabelTable.count));
        }
        ASSERT_EQ(FindLabel("none", 4), -1);
    });
}

TEST_F(SideFileRobustnessTest, Declarations) {
    ASSERT_EQ(CreateVariableTable(2000), 0);
    ForEachDamaged(WriteDeclarationFile(game), 4005, {8}, 1000, [](const std::vector<uint8_t>& file) {
        ErrorReportText[0] = '\0';
        if (CheckVariableDeclarations(file.data(), Size(file), "krv.kbn") != 0) {
            ASSERT_NE(ErrorReportText[0], '\0');
            return;
        }
        // Creating the variables of a checked file reads only inside it.
        std::free(VariableDeclarationData);
        VariableDeclarationData = Copy(file);
        VariableDeclarationSize = Size(file);
        InitDeclaredVariables(-1);
        InitDeclaredVariables(1);
    });
}

TEST_F(SideFileRobustnessTest, EngineConfiguration) {
    const std::vector<uint8_t> good = WriteConfigFile(game.config);
    std::vector<uint32_t> fields;
    for (uint32_t at = CONFIG_WIDTH; at <= CONFIG_TITLE_LENGTH; at += 4) fields.push_back(at);
    ForEachDamaged(good, 4006, fields, 3000, [](const std::vector<uint8_t>& file) {
        ErrorReportText[0] = '\0';
        FrameTextureSize = {};
        int rc = ParseEngineConfig(file.data(), Size(file), 1920, 1080);
        if (rc != 0) {
            ASSERT_NE(ErrorReportText[0], '\0');
            return;
        }
        ASSERT_GE(MainLogicalWidth, 128);
        ASSERT_LE(MainLogicalWidth, 8192);
        ASSERT_GE(MainLogicalHeight, 16);
        ASSERT_LE(MainLogicalHeight, 8192);
        size_t title = strnlen(MainWindowTitle, sizeof MainWindowTitle);
        ASSERT_GT(title, 0u);
        ASSERT_LE(title, static_cast<size_t>(MAIN_TITLE_MAX));
        ASSERT_LE(FrameThreadMode, 1);
    });
    DebugMode = 0;
    ErrorDialogDebugSwitch = 0;
}

// ---- Thread state texts.

// Damaged state texts restored into the running SYSTEM thread (inside a call and a loop),
// which then runs on: the restored stacks and counter come from the text.
TEST_F(ScriptRobustnessTest, DamagedThreadStateTexts) {
    ResetEngine();
    InstructionBudget = 1 << 20;
    ASSERT_EQ(StartScriptSystem(), 0) << ErrorReportText;
    // Into the loop of the call in script 1.
    ScriptThread* system = System();
    ASSERT_NE(system, nullptr);
    for (int i = 0; i < 20 && (system->gosubDepth == 0 || system->loopDepth == 0); i++) Pass();
    ASSERT_EQ(system->scriptNumber, 1);
    ASSERT_EQ(system->gosubDepth, 1);
    ASSERT_EQ(system->loopDepth, 1);
    std::string good(static_cast<size_t>(ThreadStateLength(system)), '\0');
    ASSERT_EQ(EncodeThreadState(good.data(), good.size(), system), static_cast<int64_t>(good.size()));
    const std::vector<uint8_t> goodBytes(good.begin(), good.end());
    ScriptThread saved;
    std::memcpy(&saved, system, sizeof saved);

    Mutator mutator(5001);
    for (int round = 0; round < 3000; round++) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> bytes = goodBytes;
        if (round % 2 == 0) {
            // Letter for letter: the text stays well formed and only its values change.
            for (uint32_t k = 1 + mutator.Below(3); k > 0; k--) {
                uint32_t at = 8 + mutator.Below(static_cast<uint32_t>(bytes.size() - 8));
                bytes[at] = static_cast<uint8_t>('a' + mutator.Below(16));
            }
        } else {
            bytes = mutator.Damage(goodBytes);
        }
        ErrorReportText[0] = '\0';
        QuitFlag = 0;
        // The stacks as they were, except the argument texts the thread owns.
        system->ifDepth = saved.ifDepth;
        system->gosubDepth = saved.gosubDepth;
        system->loopDepth = saved.loopDepth;
        std::memcpy(system->ifLevels, saved.ifLevels, sizeof saved.ifLevels);
        std::memcpy(system->gosubLevels, saved.gosubLevels, sizeof saved.gosubLevels);
        std::memcpy(system->loopLevels, saved.loopLevels, sizeof saved.loopLevels);
        system->programCounter = saved.programCounter;
        system->scriptNumber = saved.scriptNumber;
        system->script = saved.script;
        system->waitFrames = 0;
        system->waitUntil = 0;
        uint16_t before = system->scriptNumber;
        int64_t read = RestoreThreadState(reinterpret_cast<const char*>(bytes.data()), bytes.size(), system);
        if (read <= 0) {
            ASSERT_EQ(read, 0);
            ASSERT_NE(ErrorReportText[0], '\0');
            continue;
        }
        ASSERT_LE(static_cast<uint64_t>(read), bytes.size());
        ASSERT_GE(system->ifDepth, 0);
        ASSERT_LT(system->ifDepth, THREAD_STACK_LEVELS);
        ASSERT_GE(system->gosubDepth, 0);
        ASSERT_LT(system->gosubDepth, THREAD_STACK_LEVELS);
        ASSERT_GE(system->loopDepth, 0);
        ASSERT_LT(system->loopDepth, THREAD_STACK_LEVELS);
        ASSERT_LT(system->scriptNumber, ScriptCount);
        if (system->scriptNumber != before) {
            system->script = nullptr;
            EnterThreadScript(system, system->scriptNumber);
        }
        ASSERT_LT(system->programCounter, system->script->instructionCount);
        InstructionBudget = 500;
        for (int i = 0; i < 4 && QuitFlag == 0; i++) Pass();
        system = System();
        ASSERT_NE(system, nullptr);  // SYSTEM cannot be ended
    }
}

}  // namespace
