// The editor table and the start of the associated editor for the error dialog's edit button.
#include "core/editor_launch.h"

#include <cstring>

#include "core/errors.h"
#include "platform/posix/paths.h"
#include "platform/posix/process.h"

namespace {

// One row of the editor table: up to three argument patterns, in which "%p" stands for the
// path and "%l" for the line as a decimal number. The classic command-line form is noted
// beside each row.
struct EditorForm {
    const char* program;    // editor program file name, compared without regard to case
    const char* args[3];    // argument patterns, null after the last
};

const EditorForm EDITOR_TABLE[] = {
    {"apsaly.exe", {"/j%l", "%p"}},             // " /j%d %s"
    {"EmEditor.exe", {"%p", "/l", "%l"}},       // " "path" /l %d"
    {"Ginnie.exe", {"%p", "/r%l"}},             // " "path" /r%d"
    {"GinnieFE.exe", {"%p", "/r%l"}},
    {"Jcref.exe", {"%p", "/r%l"}},
    {"JmEdit2.exe", {"%p/%l"}},                 // " "path"/%d"
    {"K2Editor.exe", {"%p", "/j%l"}},           // " %s /j%d"
    {"MIW.exe", {"%p+%l"}},                     // " "path+%d""
    {"oseditor2.exe", {"/j%l", "%p"}},          // " /j%d %s"
    {"otbedit.exe", {"%p", "/r%l"}},            // " %s /r%d"
    {"QXW32.exe", {"-J%l", "%p"}},              // " -J%d "path""
    {"tepa.exe", {"/j%l", "%p"}},               // " /j%d "path""
    {"TeraPad.exe", {"/jl=%l", "%p"}},          // " /jl=%d %s"
    {"whinny.exe", {"%p/%l"}},                  // " "path/%d""
    {"WZEDITOR.exe", {"%p", "/j%l"}},           // " %s /j%d"
    {"sakura.exe", {"%p", "-Y=%l"}},            // " "path" -Y=%d"
    {"hidemaru.exe", {"/j%l", "%p"}},           // " /j%d "path""
};
const EditorForm OTHER_EDITOR = {"", {"%p"}};

std::string Expand(const char* pattern, const char* path, int32_t line) {
    std::string out;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 'p') {
            out += path;
            ++p;
        } else if (p[0] == '%' && p[1] == 'l') {
            out += std::to_string(line);
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> EditorArguments(const char* editorFileName, const char* path,
                                         int32_t line) {
    const EditorForm* form = &OTHER_EDITOR;
    for (const EditorForm& row : EDITOR_TABLE) {
        if (editorFileName && EqualNoCaseAscii(row.program, editorFileName)) {
            form = &row;
            break;
        }
    }
    std::vector<std::string> args;
    for (const char* pattern : form->args) {
        if (!pattern) break;
        args.push_back(Expand(pattern, path ? path : "", line));
    }
    return args;
}

int OpenScriptInEditor(const char* scriptFile, int32_t line) {
    std::string path;
    if (!scriptFile || ResolveEnginePath(scriptFile, RESOLVE_FOR_READ, &path) != 0) return -1;
    char program[4096];
    if (!FindAssociatedProgram(program, sizeof program)) return -1;
    char name[261];
    GetFileNamePart(name, program);
    std::vector<std::string> args = EditorArguments(name, path.c_str(), line);
    std::vector<const char*> argv;
    argv.push_back(program);
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return SpawnReaped(program, argv.data());
}
