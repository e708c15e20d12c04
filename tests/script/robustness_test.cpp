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
        InstallInstructionBudget();
        AddRobustnessScripts(&game);
        ASSERT_TRUE(WriteGameLoose(folder, game));
    }
    void TearDown() override {
        RemoveInstructionBudget();
        ThreadGameTest::TearDown();
    }

    // Puts the engine back to a fresh start without rewriting the game. A small root picture:
    // these scripts draw nothing, and a full-size one per run costs more than the run.
    static void ResetEngine() { RestartScriptGameRun(128, 16); }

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
        for (int32_t n = 0; n < ScriptCount; n++) ASSERT_TRUE(CompiledScriptConsistent(ScriptTable[n])) << n;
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
        ScrambleCompiledScript(&good);
        char name[32];
        std::snprintf(name, sizeof name, "krt%05u.kbn", n);
        ASSERT_EQ(good, ReadFileBytesNative(Path(name)));
        Mutator mutator(2000 + n, ScriptFields(plain));
        ASSERT_NO_FATAL_FAILURE(RunDamagedFile(name, plain, mutator, n == 0 ? 1200 : 400, ScrambleCompiledScript));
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
        AddSideFileExtras(&game);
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
