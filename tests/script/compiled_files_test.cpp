// Loading a game written by the compiled-file writer (loose and from packs), label
// pre-resolution, script loading with own variables, and crafted bad files.
#include "script/compiled_files.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/data_files.h"
#include "core/engine_paths.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "core/pack_files.h"
#include "platform/headless/headless.h"
#include "script/decode_args.h"
#include "script/evaluator.h"
#include "script/variables.h"
#include "tests/support/expr_asm.h"
#include "tests/support/kbn_writer.h"
#include "tests/support/pack_writer.h"

namespace {

using GameFiles = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

enum : uint8_t { NOP = 9, GOTO = 28, GOSUB = 29 };

// Keeps the top 8 bits of the zlib CRC-32 of a name, giving 0..255; the label tests rely on label
// order following this value (a name below every other value becomes label 0, a name at 255
// becomes the last label).
uint32_t TopByte(const std::string& name) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(name.data()),
                                       static_cast<uInt>(name.size()))) >> 24;
}

// A small game: script 0 starts at SYSTEM_START and jumps and calls into script 1; globals of
// every type, own variables of both scripts and a record of an unknown type.
KbnGame SmallGame() {
    // Each error-message text starts with its id, so the refusal rows can find the id (for example
    // 105000 or 108180) in the report text.
    KbnGame game;
    for (uint32_t id : {105000u, 901030u, 900070u, 108180u}) {
        game.errorMessages.push_back({id, std::to_string(id) + " %s"});
    }
    // Only entries 0 and 1 get texts here; the load test expects an entry with no text, such as
    // 36, to read "file error 36".
    game.fileErrorTexts = {"no error", "not permitted"};
    game.namedKeys[3] = 27;
    game.compilerValue = 4711;
    // Script 0 holds SYSTEM_START, so it is the only script loaded by StartScriptSystem; script 1
    // stays unloaded until LoadCompiledScript(1).
    KbnScript& main = game.AddScript(0, "main.txt");
    main.Label("SYSTEM_START");
    main.Add(NOP, {}, 10);
    main.Add(GOTO, {TextArg(0, "sub")}, 11);
    main.Add(GOSUB, {TextArg(0, "sub"), IntArg(1, 5)}, 12);
    main.Add(GOTO, {TextArg(0, "ab")}, 13);  // no such label; 7 expression bytes
    KbnScript& sub = game.AddScript(1, "sub.txt");
    // The two extra numbers come back as the label's ifDepth 1 and loopDepth 2 in the load test.
    sub.Label("sub", 1, 2);
    sub.Add(NOP);
    // A first field of 1 gives a global and 2 an own variable of the script in the second field;
    // the types used are 1 integer, 2 real, 3 string and 5 the unknown type. 1000 with dims {3}
    // reads 7 at element 2, and 1002 with dims {2,2} reads "abc" at element 3 from the expression
    // "ab" + "c".
    game.variables = {
        {1, 0, 1000, 1, {3}, 7, 0.0, {}},
        {1, 0, 1001, 2, {}, 0, 2.5, {}},
        {1, 0, 1002, 3, {2, 2}, 0, 0.0, ExprAsm().Str("ab").Str("c").Op('+').bytes},
        {2, 0, 1003, 1, {}, 11, 0.0, {}},
        {2, 1, 1004, 3, {}, 0, 0.0, ExprAsm().Str("own").bytes},
        {1, 0, 1005, 5, {}, 0, 0.0, {}},
        {2, 1, 1006, 1, {}, 5, 0.0, {}},
    };
    return game;
}

// Finds a built file by its path; if the path is absent it records a test failure and hands back
// one static empty vector, so a row's patch still runs without crashing.
std::vector<uint8_t>& FileOf(GameFiles& files, const std::string& name) {
    for (auto& [fileName, bytes] : files) {
        if (fileName == name) return bytes;
    }
    ADD_FAILURE() << "no file " << name;
    static std::vector<uint8_t> none;
    return none;
}

// Writes value little-endian, low byte first; at + 4 must not exceed the vector size, because
// nothing checks the bounds.
void PutU32At(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

class CompiledFilesTest : public ::testing::Test {
protected:
    // The game folder gets a trailing slash, and release mode and data keys are set before the
    // opcode table is installed and the first Reset runs.
    void SetUp() override {
        InstallPlatform(HeadlessPlatformOps());
        HeadlessReset();
        folder = MakeScratchFolder();
        std::snprintf(GameFolderNative, sizeof GameFolderNative, "%s/", folder.c_str());
        ReleaseMode = 1;
        DeriveDataKeys();
        InstallOpcodeTable(1);
        Reset();
    }
    // Undoes SetUp in reverse: scripts and trees are released, then the pack index and the scratch
    // folder, and the folder path and release mode are cleared.
    void TearDown() override {
        Reset();
        FreeObjectTrees();
        ReleasePackIndex();
        RemoveFolderTree(folder);
        GameFolderNative[0] = '\0';
        ReleaseMode = 0;
    }
    // A fresh start: new object trees (the SYSTEM thread points into the loaded scripts), no
    // loaded files, no reports.
    void Reset() {
        // The current script pointer is cleared and the trees are freed before the compiled files
        // are released, so no thread keeps pointing into a released script.
        CurrentCompiledScript = nullptr;
        FreeObjectTrees();
        BuildObjectTrees(640, 480);
        ReleaseCompiledFiles();
        ReleaseVariableTable();
        ResetErrorReporting();
        QuitFlag = 0;
    }
    // BuildGameFiles names files like "krbin/krc.kbn", so the krbin folder must exist first; a
    // failed ASSERT returns only from this helper.
    void WriteFiles(const GameFiles& files) {
        std::filesystem::create_directories(folder + "/krbin");
        for (const auto& [name, bytes] : files) {
            ASSERT_TRUE(WriteFileBytes(folder + "/" + name, bytes));
        }
    }
    static std::string Report() { return ErrorReportText; }

    std::string folder;
};

TEST_F(CompiledFilesTest, GameLoadsLooseAndFromPacks) {
    enum Where { LOOSE, PACK, COMPRESSED_PACK };
    // The same game is checked as loose files, as an uncompressed pack and as a compressed pack.
    for (Where where : {LOOSE, PACK, COMPRESSED_PACK}) {
        SCOPED_TRACE(where);
        Reset();
        // The pack index and the folder are cleared on each pass, so a pack written in an earlier
        // pass cannot be found again.
        ReleasePackIndex();
        RemoveFolderTree(folder);
        std::filesystem::create_directories(folder);
        KbnGame game = SmallGame();
        if (where == LOOSE) {
            ASSERT_TRUE(WriteGameLoose(folder, game));
        } else {
            ASSERT_TRUE(WriteGamePack(folder + "/game.kpf", game, where == COMPRESSED_PACK));
            // RegisterPackFiles must return 0 and find exactly the one pack that was written.
            ASSERT_EQ(RegisterPackFiles(), 0);
            ASSERT_EQ(PackIndexTable.packCount, 1);
        }
        ASSERT_EQ(StartScriptSystem(), 0) << Report();
        EXPECT_EQ(QuitFlag, 0);

        // Command list, file-error texts and named keys.
        ASSERT_EQ(CommandInfoTable.count, 103u);
        EXPECT_STREQ(CommandInfoTable.commands[29].name, "GOSUB");
        ASSERT_EQ(CommandInfoTable.commands[86].parameterCount, 2);
        EXPECT_STREQ(CommandInfoTable.commands[86].parameters[1].name, "ms");
        EXPECT_EQ(CommandInfoTable.commands[86].parameters[1].checkCode, 1);
        EXPECT_EQ(CommandInfoTable.commands[29].parameters[11].kind, PARAM_KIND_RAW);
        EXPECT_STREQ(FileErrorTexts[1], "not permitted");
        EXPECT_STREQ(FileErrorTexts[36], "file error 36");
        EXPECT_EQ(NamedKeyTable[3], 27);
        // Command 24 has no handler and gets CmdUnassigned, while 9 (NOP) gets CmdNoOperation.
        EXPECT_EQ(CommandTable[24], CmdUnassigned);
        EXPECT_EQ(CommandTable[9], CmdNoOperation);

        // Variable count, script list, labels.
        EXPECT_EQ(VariableCount, 2000);
        EXPECT_EQ(CompilerVariableValue, 4711u);
        ASSERT_EQ(ScriptCount, 2);
        EXPECT_STREQ(ScriptNameList[1], "sub.txt");
        EXPECT_EQ(LabelTable.count, 2u);
        // The look-up takes the name length and is case-sensitive, so "SUB" is not found.
        int32_t sub = FindLabel("sub", 3);
        ASSERT_GE(sub, 0);
        EXPECT_EQ(LabelTable.labels[sub].scriptNumber, 1);
        EXPECT_EQ(LabelTable.labels[sub].ifDepth, 1);
        EXPECT_EQ(LabelTable.labels[sub].loopDepth, 2);
        EXPECT_EQ(FindLabel("SUB", 3), -1);

        // Globals with their initial values; the start script's own variables; not script 1's.
        EXPECT_EQ(GetIntegerElement(1000, 2), 7);
        EXPECT_EQ(FindVariable(1000)->elementCount, 3);
        EXPECT_EQ(GetRealElement(1001, 0), 2.5);
        EXPECT_STREQ(GetStringElement(1002, 3), "abc");
        EXPECT_EQ(GetIntegerElement(1003, 0), 11);
        // 1004 belongs to script 1, which is not loaded yet; 1005 has the unknown type and is
        // never declared.
        EXPECT_EQ(FindVariable(1004)->type, VARIABLE_UNDECLARED);
        EXPECT_EQ(FindVariable(1005)->type, VARIABLE_UNDECLARED);

        // The start script is loaded and bound; its line table reads although the section
        // after 7 expression bytes is not 4-byte aligned in the file.
        ASSERT_NE(ScriptTable[0], nullptr);
        EXPECT_EQ(ScriptTable[1], nullptr);
        const CompiledScript* script = ScriptTable[0];
        ASSERT_EQ(script->instructionCount, 4u);
        // Instruction 1 is the NOP; instruction 2 is the GOSUB with its label and integer
        // argument.
        EXPECT_EQ(script->handlers[1][0], CmdNoOperation);
        EXPECT_EQ(script->argumentCounts[2], 2);
        // 13 is the source line given to the fourth Add in SmallGame.
        EXPECT_EQ(script->lineTable[3], 13u);
        EXPECT_EQ(script->firstArguments[2][1].parameterId, 1);
        Reset();
    }
}

TEST_F(CompiledFilesTest, ScriptLoadsOnceWithItsOwnVariables) {
    ASSERT_TRUE(WriteGameLoose(folder, SmallGame()));
    ASSERT_EQ(StartScriptSystem(), 0) << Report();
    // Script 1's own variable stays undeclared until that script is loaded.
    EXPECT_EQ(FindVariable(1006)->type, VARIABLE_UNDECLARED);
    // A successful load returns 1 and declares 1004 and 1006 with their initial values.
    ASSERT_EQ(LoadCompiledScript(1), 1);
    EXPECT_STREQ(GetStringElement(1004, 0), "own");
    EXPECT_EQ(GetIntegerElement(1006, 0), 5);
    SetIntegerElement(1006, 0, 99);
    // The file is deleted, so the second call can only succeed without reading it; 99 surviving
    // shows the own variables are not set up again.
    std::filesystem::remove(folder + "/krbin/krt00001.kbn");
    EXPECT_EQ(LoadCompiledScript(1), 1);  // not read again
    EXPECT_EQ(GetIntegerElement(1006, 0), 99);
    // Script 2 is not in the list, so the call returns 0 without setting the quit flag.
    EXPECT_EQ(LoadCompiledScript(2), 0);  // outside the script list
    EXPECT_EQ(QuitFlag, 0);
}

TEST_F(CompiledFilesTest, MissingScriptFileLeavesAnEmptyScriptWithoutMessage) {
    KbnGame game = SmallGame();
    game.AddScript(2, "gone.txt");
    ASSERT_TRUE(WriteGameLoose(folder, game));
    // The script stays in the list, but its compiled file is gone.
    std::filesystem::remove(folder + "/krbin/krt00002.kbn");
    ASSERT_EQ(StartScriptSystem(), 0) << Report();
    // The load fails with 0, yet it leaves an empty script object in the table and reports
    // nothing.
    EXPECT_EQ(LoadCompiledScript(2), 0);
    EXPECT_EQ(QuitFlag, 0);
    EXPECT_EQ(Report(), "");
    ASSERT_NE(ScriptTable[2], nullptr);
    EXPECT_EQ(ScriptTable[2]->instructionCount, 0u);
}

// Every jump and call of script 0 names a label; after loading, each record must hold what the
// label look-up gives: a jump label + 2^28, a call the index in 16 bits except label 0 (0 means
// "look it up when the call runs").
TEST_F(CompiledFilesTest, JumpAndCallLabelsArePreResolvedWhenConstant) {
    KbnGame game = SmallGame();
    // Twelve labels, one of which sorts before every other label (so label 0 is among them).
    uint32_t lowest = std::min(TopByte("SYSTEM_START"), TopByte("sub"));
    ASSERT_GT(lowest, 0u);
    std::vector<std::string> names;
    // The first 11 names are L0..L10; after that, low0, low1 and so on are tried until one with a
    // top byte below lowest is appended, which ends the loop with twelve names.
    for (int i = 0; names.size() < 11 || names.back().rfind("low", 0) != 0; i++) {
        std::string low = "low" + std::to_string(i);
        if (names.size() < 11) names.push_back("L" + std::to_string(i));
        else if (TopByte(low) < lowest) names.push_back(low);
    }
    // Script 0 is rebuilt from scratch, so instruction 2i is the GOTO and 2i + 1 the GOSUB of
    // names[i].
    KbnScript& main = game.scripts[0];
    main.instructions.clear();
    main.labels.clear();
    main.marks.clear();
    main.Label("SYSTEM_START");
    for (const std::string& name : names) {
        main.Label(name);
        main.Add(GOTO, {TextArg(0, name)});
        main.Add(GOSUB, {TextArg(0, name), IntArg(1, 1)});
    }
    // A label taken from variable 1002 is not a constant, so it cannot be resolved at load time.
    uint32_t fromVariable = main.Add(GOTO, {StrArg(0, ExprAsm().Var(1002).bytes)});
    uint32_t unknown = main.Add(GOTO, {TextArg(0, "nowhere")});
    uint32_t callVariable = main.Add(GOSUB, {StrArg(0, ExprAsm().Var(1002).bytes)});
    ASSERT_TRUE(WriteGameLoose(folder, game));
    ASSERT_EQ(StartScriptSystem(), 0) << Report();

    const CompiledScript* script = ScriptTable[0];
    bool sawLabelZero = false;
    for (size_t i = 0; i < names.size(); i++) {
        SCOPED_TRACE(names[i]);
        int32_t label = FindLabel(names[i].c_str(), static_cast<uint32_t>(names[i].size()));
        ASSERT_GE(label, 0);
        sawLabelZero |= label == 0;
        const ArgumentRecord& jump = script->firstArguments[2 * i][0];
        // A resolved jump stores the label index plus LABEL_PRERESOLVED in expressionLength; for
        // example, label 3 gives 3 + 2^28.
        EXPECT_EQ(jump.expressionLength, static_cast<uint32_t>(label) + LABEL_PRERESOLVED);
        const ArgumentRecord& call = script->firstArguments[2 * i + 1][0];
        // A resolved call splits the index across two fields: the low byte in expressionType and
        // the high byte in assignOperator, so label 300 gives 44 and 1.
        EXPECT_EQ(call.expressionType | (call.assignOperator << 8), label);
        EXPECT_EQ(script->firstArguments[2 * i + 1][1].expressionType, 1);  // other records kept
    }
    EXPECT_TRUE(sawLabelZero);
    // A label taken from a variable, or one that does not exist, is left for run time.
    EXPECT_LT(script->firstArguments[fromVariable][0].expressionLength, LABEL_PRERESOLVED);
    EXPECT_LT(script->firstArguments[unknown][0].expressionLength, LABEL_PRERESOLVED);
    const ArgumentRecord& call = script->firstArguments[callVariable][0];
    // The call through a variable keeps 0, the marker for a look-up when the call runs.
    EXPECT_EQ(call.expressionType | (call.assignOperator << 8), 0);
    EXPECT_EQ(QuitFlag, 0);
}

TEST_F(CompiledFilesTest, LabelBeyondSixteenBitsIsLeftForRunTimeAndStillFound) {
    KbnGame game = SmallGame();
    std::string last;
    // 65540 extra labels push the table past 65536 entries, so some label index needs more than 16
    // bits.
    for (int i = 0; i < 65540; i++) {
        std::string name = "far" + std::to_string(i);
        game.extraLabels.push_back({name, 1, 0, 0, 0});
        // The last added name whose top byte is 255 is kept; the asserts below make sure the two
        // script labels stay below 255, so this name sorts last.
        if (TopByte(name) == 255) last = name;
    }
    ASSERT_FALSE(last.empty());
    ASSERT_GT(TopByte("SYSTEM_START"), 0u);
    ASSERT_LT(TopByte("SYSTEM_START"), 255u);
    ASSERT_LT(TopByte("sub"), 255u);
    // SmallGame already has instructions 0..3, so this GOSUB is instruction 4 and the GOTO is
    // instruction 5.
    game.scripts[0].Add(GOSUB, {TextArg(0, last)});
    game.scripts[0].Add(GOTO, {TextArg(0, last)});
    ASSERT_TRUE(WriteGameLoose(folder, game));
    ASSERT_EQ(StartScriptSystem(), 0) << Report();

    int32_t label = FindLabel(last.c_str(), static_cast<uint32_t>(last.size()));
    EXPECT_EQ(label, static_cast<int32_t>(LabelTable.count) - 1);
    ASSERT_GT(label, 0xFFFF);
    const CompiledScript* script = ScriptTable[0];
    const ArgumentRecord& call = script->firstArguments[4][0];
    // The index does not fit the 16 bits a call holds, so the call keeps 0 and is looked up when
    // it runs; the jump is still resolved.
    EXPECT_EQ(call.expressionType | (call.assignOperator << 8), 0);
    EXPECT_EQ(script->firstArguments[5][0].expressionLength,
              static_cast<uint32_t>(label) + LABEL_PRERESOLVED);
}

TEST_F(CompiledFilesTest, BadSideFilesAreRefusedWithTheirMessages) {
    struct Row {
        const char* what;
        std::function<void(KbnGame&)> game;
        std::function<void(GameFiles&)> files;
        const char* report;  // expected in the report; "" for a refusal without message
    };
    auto none = [](KbnGame&) {};
    auto keep = [](GameFiles&) {};
    // Each row either changes the game before it is built or patches the built files, and names
    // the text expected in the report.
    const Row rows[] = {
        {"command count lies", none,
         [](GameFiles& f) { PutU32At(FileOf(f, "krbin/krc.kbn"), 8, 0x7FFFFFFF); }, "krc.kbn"},
        {"command list cut", none,
         [](GameFiles& f) { FileOf(f, "krbin/krc.kbn").resize(300); }, "krc.kbn"},
        {"named keys cut", none,
         [](GameFiles& f) { FileOf(f, "krbin/krc.kbn").pop_back(); }, "krc.kbn"},
        {"variable version", [](KbnGame& g) { g.version = 474; }, keep, "105000"},
        {"variable count cut", none,
         [](GameFiles& f) { FileOf(f, "krbin/krt.kbn").resize(12); }, "krt.kbn"},
        {"too many variables", [](KbnGame& g) { g.highestVariable = 70000; }, keep, "krt.kbn"},
        {"script count lies", none,
         [](GameFiles& f) { PutU32At(FileOf(f, "krbin/krt_list.kbn"), 8, 1000); }, "krt_list.kbn"},
        {"script name length lies", none,
         [](GameFiles& f) { PutU32At(FileOf(f, "krbin/krt_list.kbn"), 16, 0xFFFFFFF0u); },
         "krt_list.kbn"},
        {"script number equals count", [](KbnGame& g) { g.scripts[1].number = 2; }, keep, "901030"},
        {"declarations cut", none,
         [](GameFiles& f) { FileOf(f, "krbin/krv.kbn").resize(30); }, "krv.kbn"},
        {"nine dimensions",
         [](KbnGame& g) { g.variables[0].dims.assign(9, 1); }, keep, "krv.kbn"},
        {"variable number outside the table",
         [](KbnGame& g) { g.variables[3].number = 2000; }, keep, "900070"},
        {"label count lies", none,
         [](GameFiles& f) { PutU32At(FileOf(f, "krbin/krl.kbn"), 8, 5000); }, "krl.kbn"},
        {"label record cut", none,
         [](GameFiles& f) { FileOf(f, "krbin/krl.kbn").resize(1040); }, "krl.kbn"},
        {"no start label",
         [](KbnGame& g) { g.scripts[0].labels.clear(); }, keep, "108180 SYSTEM_START"},
        {"label file missing", none,
         [](GameFiles& f) {
             // The function returns right after erase, because the iterator is no longer valid
             // once its element is erased.
             for (auto it = f.begin(); it != f.end(); ++it) {
                 if (it->first == "krbin/krl.kbn") {
                     f.erase(it);
                     return;
                 }
             }
         },
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Reset();
        RemoveFolderTree(folder);
        KbnGame game = SmallGame();
        row.game(game);
        // The game is built to bytes first, so a row can patch those bytes before they are
        // written.
        GameFiles files = BuildGameFiles(game);
        row.files(files);
        WriteFiles(files);
        EXPECT_NE(StartScriptSystem(), 0);
        // A refusal without a message must leave the quit flag at 0 and the report empty; every
        // other refusal sets it to 1 and names its file or id.
        if (row.report[0] == '\0') {
            EXPECT_EQ(QuitFlag, 0);
            EXPECT_EQ(Report(), "");
        } else {
            EXPECT_EQ(QuitFlag, 1);
            EXPECT_NE(Report().find(row.report), std::string::npos) << Report();
        }
    }
}

TEST_F(CompiledFilesTest, BadCompiledScriptsAreRefused) {
    // The bytes at offsets 32, 33 and 36 are stored XORed with key bytes, so the rows XOR each new
    // value so that it reads back as 103, 3 or 100.
    const std::array<uint8_t, 4> key = KbnScriptKey();
    // Offsets: header 32 bytes, then the instruction section (script 1: 1 instruction, 4 bytes),
    // then the argument section.
    struct Row {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
    };
    const Row rows[] = {
        {"section sizes past the end", [](std::vector<uint8_t>& f) { PutU32At(f, 16, 0xFFFFFFF0u); }},
        {"file shorter than its header", [](std::vector<uint8_t>& f) { f.resize(20); }},
        {"more instructions than the section holds",
         [](std::vector<uint8_t>& f) { PutU32At(f, 8, 0x40000000); }},
        {"line table too short", [](std::vector<uint8_t>& f) { PutU32At(f, 24, 0); }},
        {"command number 103", [&](std::vector<uint8_t>& f) { f[32] = 103 ^ key[0]; }},
        {"argument records past the section", [&](std::vector<uint8_t>& f) { f[33] = 3 ^ key[1]; }},
        {"argument count 100", [&](std::vector<uint8_t>& f) { f[33] = 100 ^ key[1]; }},
        {"parameter id 100", [&](std::vector<uint8_t>& f) { f[36] = 100 ^ key[0]; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Reset();
        RemoveFolderTree(folder);
        KbnGame game = SmallGame();
        // Script 1 becomes a single NOP with one integer argument, which gives the fixed layout
        // the offsets above describe.
        game.scripts[1].instructions.clear();
        game.scripts[1].Add(NOP, {IntArg(0, 1)});
        GameFiles files = BuildGameFiles(game);
        row.change(FileOf(files, "krbin/krt00001.kbn"));
        WriteFiles(files);
        // Start still succeeds, because the damaged script 1 is only read by
        // LoadCompiledScript(1).
        ASSERT_EQ(StartScriptSystem(), 0) << Report();
        // A damaged script fails to load and sets the quit flag; the report names its file, and an
        // empty script is left in its place.
        EXPECT_EQ(LoadCompiledScript(1), 0);
        EXPECT_EQ(QuitFlag, 1);
        EXPECT_NE(Report().find("krt00001.kbn"), std::string::npos) << Report();
        ASSERT_NE(ScriptTable[1], nullptr);
        EXPECT_EQ(ScriptTable[1]->instructionCount, 0u);
    }
}

}  // namespace
