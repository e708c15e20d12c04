// The file operation command (save a CG as an image, preload, make and remove folders, copy,
// delete save files, run programs) and the file query command (exists, size, associated
// program). Every path goes through the file services, whose write fence keeps changes inside
// the game folder and the save folder; programs start with an argument vector, never a shell.
#include <cstring>
#include <string>
#include <vector>

#include "core/data_files.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "host/frame_loop.h"
#include "host/os_commands.h"
#include "host/startup.h"
#include "image/cg_commands.h"
#include "image/image_writers.h"
#include "platform/main_thread.h"
#include "platform/posix/files.h"
#include "platform/posix/paths.h"
#include "platform/posix/process.h"
#include "platform/posix/text_conv.h"
#include "script/decode_args.h"
#include "script/variables.h"
#include "tree_payloads.h"

namespace {

enum : int32_t { MSG_CG_NOT_FOUND = 101250, MSG_WRONG_TYPE = 101140 };

const DecodedArgument* Arg(int32_t n) { return GivenArgument(n - 1); }
const char* ArgText(const DecodedArgument* a) { return a != nullptr && a->text != nullptr ? a->text : ""; }

bool EndsWithNoCase(const std::string& text, const char* suffix) {
    size_t n = strlen(suffix);
    return text.size() >= n && EqualNoCaseAscii(text.c_str() + text.size() - n, suffix);
}

bool LeadByte(uint8_t c) { return ShiftJisLeadBytes[c] != 0; }

// True when the last character of text is a single-byte "\" (not the second byte of a
// two-byte character).
bool EndsInSeparator(const std::string& text) {
    bool last = false;
    for (size_t i = 0; i < text.size(); i++) {
        if (LeadByte(static_cast<uint8_t>(text[i])) && i + 1 < text.size()) {
            i++;
            last = false;
        } else {
            last = text[i] == '\\';
        }
    }
    return last;
}

// ---- saving a CG --------------------------------------------------------------------------

enum : int32_t { FORMAT_BMP = 0, FORMAT_PNG = 1, FORMAT_JPEG = 2 };

int32_t ChosenFormat() {
    // Of arguments 12, 13 and 14 the last one given with the value 1 wins; 12 with another value
    // still means PNG.
    int32_t format = FORMAT_PNG;
    const DecodedArgument* bmp = Arg(12);
    if (bmp != nullptr && bmp->value == 1) format = FORMAT_BMP;
    const DecodedArgument* png = Arg(13);
    if (png != nullptr && png->value == 1) format = FORMAT_PNG;
    const DecodedArgument* jpeg = Arg(14);
    if (jpeg != nullptr && jpeg->value == 1) format = FORMAT_JPEG;
    return format;
}

int64_t Clamp(int64_t v, int64_t low, int64_t high) { return v < low ? low : v > high ? high : v; }

int SaveCg(const std::string& file) {
    char treePath[TREE_PATH_SIZE];
    if (ResolveScriptPath(treePath, sizeof treePath, ArgText(Arg(11)), CurrentCgFolder, 0) < 0) return -1;
    if (ResolveParentFolder(treePath, CgTreeRoot) == nullptr) return -1;  // 100230 reported
    TreeNode* node = FindNodeByPath(CgTreeRoot, treePath, 0);  // mode 0: a leaf
    CgImage* cg = node != nullptr ? static_cast<CgImage*>(node->payload) : nullptr;
    if (cg == nullptr) {
        ReportScriptErrorFormatted(MSG_CG_NOT_FOUND, 1, CommandSlotName(SLOT_FILE_OPERATION), treePath);
        return -1;
    }
    if (file.empty()) return 0;
    const DecodedArgument* quality = Arg(10);
    std::string path = file;
    switch (ChosenFormat()) {
    case FORMAT_BMP:
        if (!EndsWithNoCase(path, ".bmp")) path += ".bmp";
        return SaveCgAsBmp(cg, path.c_str()) < 0 ? -1 : 0;
    case FORMAT_JPEG:
        if (!EndsWithNoCase(path, ".jpg")) path += ".jpg";
        return SaveCgAsJpeg(cg, path.c_str(), static_cast<int32_t>(quality ? Clamp(quality->value, 1, 100) : 90)) < 0
                   ? -1
                   : 0;
    default:
        if (!EndsWithNoCase(path, ".png")) path += ".png";
        return SaveCgAsPng(cg, path.c_str(), static_cast<int32_t>(quality ? Clamp(quality->value, 0, 9) : 5)) < 0 ? -1
                                                                                                                 : 0;
    }
}

// ---- running programs -----------------------------------------------------------------------

// Starts the program or document named by file with the parameter text. pid receives the
// started process. 0 started, -1 not.
int StartProgram(const std::string& file, const char* parameters, int32_t* pid) {
    std::string native;
    if (ResolveExistingEnginePath(file.c_str(), &native) != 0) return -1;
    std::string program;
    if (!FindProgramForFile(native.c_str(), &program)) return -1;
    std::vector<std::string> args;
    args.push_back(program);
    if (program != native) args.push_back(native);  // a document opened by its program
    for (std::string& a : SplitProgramParameters(parameters)) args.push_back(a);
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return SpawnProcess(program.c_str(), argv.data(), pid);
}

// The script waits here until the program ends. The engine's windows keep being served (on the
// main thread the messages are pumped here; with the frame thread on, the main thread serves
// them itself), and a close of the engine ends the wait: the program is then left to run and
// reaped later.
void WaitForProgram(int32_t pid) {
    for (;;) {
        if (WaitProcessFor(pid, 10, nullptr) != 0) return;
        if (IsMainThread()) PumpMessages();
        if (QuitFlag != 0 || MessageLoopRunning == 0) {
            ReapLater(pid);
            return;
        }
    }
}

void RunProgram(const std::string& file, bool wait) {
    if (file.empty()) return;
    int32_t pid = 0;
    if (StartProgram(file, ArgText(Arg(9)), &pid) != 0) return;
    if (wait) {
        WaitForProgram(pid);
    } else {
        ReapLater(pid);
    }
}

// ---- the query's answer ---------------------------------------------------------------------

// Stores a number into the output variable: an integer or a real (the same value); a text
// variable reports 101140 when wrongTypeFails, else stores nothing. 0, or -1 after a report.
int StoreNumber(const DecodedArgument* out, int64_t value, bool wrongTypeFails) {
    const ScriptVariable* v = FindVariable(out->referenceVariable);
    if (v == nullptr) return 0;
    if (v->type == VARIABLE_INTEGER) {
        SetIntegerElement(out->referenceVariable, out->referenceElement, value);
    } else if (v->type == VARIABLE_REAL) {
        SetRealElement(out->referenceVariable, out->referenceElement, static_cast<double>(value));
    } else if (wrongTypeFails) {
        ReportScriptError(MSG_WRONG_TYPE, 1);
        return -1;
    }
    return 0;
}

int ProbeWithExtensions(const std::string& name, const char* const* extensions) {
    if (ProbeFileExists(name.c_str(), 0) == 1) return 1;
    for (size_t i = 0; extensions[i] != nullptr; i++) {
        if (ProbeFileExists((name + extensions[i]).c_str(), 0) == 1) return 1;
    }
    return 0;
}

}  // namespace

bool PrepareOsPath(const char* text, std::string* out) {
    out->clear();
    size_t length = strlen(text);
    if (length > OS_PATH_LIMIT) return false;
    out->assign(text, length);
    for (size_t i = 0; i < length; i++) {
        uint8_t c = static_cast<uint8_t>((*out)[i]);
        if (LeadByte(c) && i + 1 < length) {
            i++;
        } else if (c >= 'A' && c <= 'Z') {
            (*out)[i] = static_cast<char>(c + 32);
        } else if (c == '/') {
            (*out)[i] = '\\';
        }
    }
    return true;
}

std::vector<std::string> SplitProgramParameters(const char* text) {
    std::vector<std::string> args;
    std::string current;
    bool inQuotes = false, any = false;
    for (const char* p = text; *p != '\0'; p++) {
        if (*p == '"') {
            inQuotes = !inQuotes;
            any = true;
        } else if (!inQuotes && (*p == ' ' || *p == '\t')) {
            if (any) args.push_back(current);
            current.clear();
            any = false;
        } else {
            current += *p;
            any = true;
            if (LeadByte(static_cast<uint8_t>(*p)) && p[1] != '\0') current += *++p;
        }
    }
    if (any) args.push_back(current);
    return args;
}

int CmdFileOperation() {
    if (DecodeArguments(SLOT_FILE_OPERATION) != 0) return -1;
    std::string file, destination, folder;
    PrepareOsPath(ArgText(Arg(1)), &file);
    PrepareOsPath(ArgText(Arg(2)), &destination);
    if (PrepareOsPath(ArgText(Arg(3)), &folder) && !folder.empty() && !EndsInSeparator(folder)) folder += "\\";

    // Preloads into the group value - 1 (values 1..4).
    const int32_t argKinds[2][2] = {{15, 0}, {16, 1}};
    for (const auto& ak : argKinds) {
        const DecodedArgument* a = Arg(ak[0]);
        if (a == nullptr || a->value < 1 || a->value > PRELOAD_GROUPS || file.empty()) continue;
        int32_t g = static_cast<int32_t>(a->value - 1);
        int32_t count = PreloadCacheTable.groups[g].count;
        PreloadFileIntoCache(g, count, file.c_str(), static_cast<uint8_t>(ak[1]), count >= PRELOAD_GROUP_CAPACITY);
    }
    if (Arg(11) != nullptr && SaveCg(file) != 0) return -1;
    if (Arg(4) != nullptr && !folder.empty()) CreateDirectoryPath(folder.c_str());
    if (Arg(5) != nullptr && !file.empty() && !destination.empty()) {
        CopyFileReplacing(file.c_str(), destination.c_str());
    }
    if (Arg(6) != nullptr) {
        // Only save files are ever deleted: ".sd" is appended to any other name.
        if (!file.empty()) DeleteFile((EndsWithNoCase(file, ".sd") ? file : file + ".sd").c_str());
        if (!folder.empty()) RemoveFolder(folder.c_str());
    }
    if (Arg(7) != nullptr) {
        RunProgram(file, false);
    } else if (Arg(8) != nullptr) {
        RunProgram(file, true);
    }
    return 0;
}

int CmdFileQuery() {
    if (DecodeArguments(SLOT_FILE_QUERY) != 0) return -1;
    const DecodedArgument* out = Arg(8);
    int32_t subject = 0;
    for (int32_t n = 1; n <= 4; n++) {
        if (Arg(n) != nullptr) subject = n;
    }
    std::string name;
    if (subject != 0) PrepareOsPath(ArgText(Arg(subject)), &name);
    if (Arg(5) != nullptr) {
        static const char* const IMAGE_EXTENSIONS[] = {".bmp", ".png", ".jpg", ".gif", ".psd", nullptr};
        static const char* const SOUND_EXTENSIONS[] = {".ogg", ".wav", nullptr};
        static const char* const NONE[] = {nullptr};
        int found = 0;
        if (!name.empty()) {
            switch (subject) {
            case 1: found = ProbeFileExists(name.c_str(), 1) == 1; break;
            case 2: found = ProbeWithExtensions(name, NONE); break;
            case 3: found = ProbeWithExtensions(name, IMAGE_EXTENSIONS); break;
            case 4: found = ProbeWithExtensions(name, SOUND_EXTENSIONS); break;
            default: break;
            }
        }
        if (out != nullptr && StoreNumber(out, found, true) != 0) return -1;
    } else if (Arg(6) != nullptr) {
        uint64_t size = 0;
        if (subject == 2 && !name.empty()) GetFileSizeOnDisk(name.c_str(), &size);
        if (out != nullptr) SetIntegerElement(out->referenceVariable, out->referenceElement, static_cast<int64_t>(size));
    } else if (Arg(7) != nullptr) {
        std::string program;
        std::string native;
        if (subject != 1 && !name.empty() && ResolveExistingEnginePath(name.c_str(), &native) == 0 &&
            FindProgramForFile(native.c_str(), &program)) {
            std::string engineForm;
            program = Utf8ToCp932(program.data(), program.size(), &engineForm) == 0 ? engineForm : std::string();
        }
        if (out == nullptr) return 0;
        const ScriptVariable* v = FindVariable(out->referenceVariable);
        if (v != nullptr && v->type == VARIABLE_STRING) {
            SetStringElement(out->referenceVariable, out->referenceElement, program.c_str());
        } else {
            StoreNumber(out, 0, false);
        }
    }
    return 0;
}
