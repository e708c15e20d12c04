// Compiled-file writer for tests, benchmarks and the sample game: builds every file of the
// folder krbin from C++ calls, the way the script compiler would.
//
//  - the command list (krc.kbn) with parameter kinds and range-check codes; ReferenceCommandList
//    gives the engine's commands (extended as each command lands);
//  - the variable count (krt.kbn), the variable declarations of every scope and type (krv.kbn);
//  - the script list (krt_list.kbn) and the compiled scripts (krt%05d.kbn) with instructions,
//    argument records, expressions (assembled with tests/support/expr_asm.h), jump targets
//    given by mark name and patched in, a line table, and the four sections scrambled with the
//    engine's own key definitions (core/data_keys.h);
//  - the labels (krl.kbn) in their CRC buckets, the configuration (krcfg.kbn) and the error
//    messages (kre.kbn).
// The files are written loose into a folder, into a pack (tests/support/pack_writer.h), or
// returned as images for crafting bad files.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/error_message_writer.h"

// Parameter kinds and a few check codes, as the command list stores them.
enum : uint8_t { KBN_INT = 0, KBN_STR = 1, KBN_RAW = 2 };

struct KbnParam {
    std::string name;
    uint8_t kind = KBN_INT;
    uint8_t check = 0;
};
struct KbnCommand {
    std::string name;
    std::vector<KbnParam> params;
};

// The engine's 103 commands by slot: names, and parameter lists for the commands the tests
// write (the others have an empty list).
std::vector<KbnCommand> ReferenceCommandList();

// One argument record. With target set, the length field holds the instruction index of that
// mark (jump data) and no expression is written; with raw set, length and offset are written as
// they stand.
struct KbnArg {
    uint8_t parameterId = 0;
    uint8_t type = 1;  // evaluator type code 1..4
    uint8_t op = 0;    // 0 "=", 1 "+=", 2 "-=", 3 "*=", 4 "/="
    std::vector<uint8_t> expr;
    std::string target;
    bool raw = false;
    uint32_t length = 0;
    uint32_t offset = 0;
};
KbnArg IntArg(uint8_t parameterId, const std::vector<uint8_t>& expr, uint8_t op = 0);
KbnArg IntArg(uint8_t parameterId, int64_t value, uint8_t op = 0);
KbnArg RealArg(uint8_t parameterId, const std::vector<uint8_t>& expr);  // type code 2
KbnArg StrArg(uint8_t parameterId, const std::vector<uint8_t>& expr);   // type code 3
KbnArg TextArg(uint8_t parameterId, const std::string& literal);        // a string literal
KbnArg TargetArg(uint8_t parameterId, const std::string& mark);
KbnArg RawFieldsArg(uint8_t parameterId, uint32_t length, uint32_t offset);

struct KbnInstruction {
    uint8_t command = 0;
    std::vector<KbnArg> args;
    uint32_t line = 0;
};

struct KbnLabel {
    std::string name;
    uint16_t script = 0;
    uint32_t instruction = 0;
    uint8_t ifDepth = 0;
    uint8_t loopDepth = 0;
};

struct KbnScript {
    uint16_t number = 0;
    std::string name;
    std::vector<KbnInstruction> instructions;
    std::map<std::string, uint32_t> marks;  // mark name -> instruction index
    std::vector<KbnLabel> labels;

    // Appends an instruction (line 0 means "its index + 1") and returns its index.
    uint32_t Add(uint8_t command, std::vector<KbnArg> args = {}, uint32_t line = 0);
    // Names the next instruction as a jump target.
    void Mark(const std::string& mark);
    // A label at the next instruction (also a mark of the same name).
    void Label(const std::string& name, uint8_t ifDepth = 0, uint8_t loopDepth = 0);
};

struct KbnVariable {
    uint8_t scope = 1;   // 1 global, 2 own variable of script
    uint16_t script = 0;
    uint16_t number = 0;
    uint8_t type = 1;    // 1 integer, 2 real, 3 string; others write no initial value
    std::vector<uint32_t> dims;
    int64_t integer = 0;
    double real = 0.0;
    std::vector<uint8_t> text;  // type 3: the string expression of the initial value
};

struct KbnConfig {
    uint32_t width = 640;
    uint32_t height = 480;
    uint32_t show = 1;
    std::array<uint8_t, 8> imageOrder{1, 2, 3, 4, 0, 0, 0, 0};
    std::array<uint8_t, 4> soundOrder{1, 2, 0, 0};
    uint32_t frameThread = 0;
    uint32_t debug = 0;
    uint32_t sound = 0;
    uint32_t resizable = 0;
    uint32_t framed = 1;
    std::string title = "krengine test";
    int32_t titleLengthOverride = -1;  // written instead of the real length when not negative
};

struct KbnGame {
    std::vector<KbnCommand> commands = ReferenceCommandList();
    std::vector<std::string> fileErrorTexts;  // up to 37; missing ones are "file error N"
    std::array<uint8_t, 256> namedKeys{};
    uint32_t version = 475;
    uint32_t highestVariable = 1999;
    uint32_t compilerValue = 0;
    std::vector<KbnScript> scripts;
    std::vector<KbnVariable> variables;
    std::vector<KbnLabel> extraLabels;  // besides the scripts' own labels
    KbnConfig config;
    std::vector<ErrorMessageEntry> errorMessages;

    // Adds a script (numbers are usually 0, 1, 2 ...); the reference stays valid until the next
    // AddScript.
    KbnScript& AddScript(uint16_t number, const std::string& name);
};

// The script-file key the engine derives (CRC-32 of the key text, most significant byte first).
std::array<uint8_t, 4> KbnScriptKey();

// File images.
std::vector<uint8_t> WriteCommandListFile(const KbnGame& game);
std::vector<uint8_t> WriteVariableCountFile(const KbnGame& game);
std::vector<uint8_t> WriteScriptListFile(const KbnGame& game);
std::vector<uint8_t> WriteDeclarationFile(const KbnGame& game);
std::vector<uint8_t> WriteLabelFile(const KbnGame& game);
std::vector<uint8_t> WriteConfigFile(const KbnConfig& config);
// A compiled script, its sections scrambled with key (KbnScriptKey() for the engine's own).
std::vector<uint8_t> WriteCompiledScriptFile(const KbnScript& script,
                                             const std::array<uint8_t, 4>& key);
std::vector<uint8_t> WriteCompiledScriptFile(const KbnScript& script);

// Every file of the game: (name with "/" separators, e.g. "krbin/krc.kbn", image).
std::vector<std::pair<std::string, std::vector<uint8_t>>> BuildGameFiles(const KbnGame& game);
// Writes every file under folder (making folder/krbin). true on success.
bool WriteGameLoose(const std::string& folder, const KbnGame& game);
// Writes every file into one pack at packPath (entries "krbin\\krc.kbn" ...); compress stores
// the entries zlib-compressed. true on success.
bool WriteGamePack(const std::string& packPath, const KbnGame& game, bool compress = false);

// Scrambles the sections of a plain compiled-script image in place the way the compiler does,
// with the engine's key, by the section sizes its (possibly damaged) header gives, each cut at
// the end of the file.
void ScrambleCompiledScript(std::vector<uint8_t>* image);
