// Translation of the paths scripts write into tree paths (ResolveScriptPath).
//
// A script path is "/"-separated; a leading ":" takes it from the tree's root, anything else
// (a leading "/" included) is relative to the tree's current folder. A part "./" is dropped and
// a part "../" removes the previous part, never climbing above the root. A path that ends in
// "/" names a folder.
#include <cstring>

#include "core/errors.h"
#include "core/object_tree.h"

namespace {

// The joined text (current folder, "/", script path) is held in a buffer of this size; longer
// input is refused as a buffer shortage.
constexpr size_t JOINED_SIZE = TREE_PATH_SIZE;

// Bounded writer over the caller's buffer.
struct PathOut {
    char* out;
    size_t size;    // capacity including the terminator
    size_t length;  // bytes written
};

bool Put(PathOut* o, const char* bytes, size_t n) {
    if (o->length + n >= o->size) return false;
    memcpy(o->out + o->length, bytes, n);
    o->length += n;
    o->out[o->length] = 0;
    return true;
}

bool HasPathChar(const char* p) {
    for (size_t i = 0; p[i]; i += ShiftJisCharBytes(p + i))
        if (PathCharTable[uint8_t(p[i])]) return true;
    return false;
}

void TrimSlashes(PathOut* o) {
    while (o->length > 0 && o->out[o->length - 1] == '/') --o->length;
    o->out[o->length] = 0;
}

// "../": removes the last part of out with the "/" run in front of it and leaves one "/" at
// the end; out becomes empty when that part was the only one, and an empty out stays empty.
// "/" is never a Shift-JIS trail byte, so scanning backwards for it is safe.
void DropLastPart(PathOut* o) {
    if (o->length == 0) return;
    TrimSlashes(o);
    while (o->length > 0 && o->out[o->length - 1] != '/') --o->length;
    TrimSlashes(o);
    if (o->length > 0) Put(o, "/", 1);
}

int RefuseTooLong(const char* scriptPath) {
    ReportScriptErrorFormatted(MSG_BUFFER_TOO_SMALL, 1, scriptPath);
    return -1;
}

// Step 2: the current folder and the script path joined, or the script path from the root.
bool JoinPath(char* joined, const char* scriptPath, const char* currentFolder) {
    PathOut j = {joined, JOINED_SIZE, 0};
    joined[0] = 0;
    if (scriptPath[0] == ':') {
        const char* rest = scriptPath + 1;
        if (rest[0] == '/') ++rest;
        return Put(&j, rest, strlen(rest));
    }
    if (scriptPath[0] == '/') ++scriptPath;  // a leading "/" stays relative
    if (!Put(&j, currentFolder, strlen(currentFolder))) return false;
    if (currentFolder[0] && !Put(&j, "/", 1)) return false;
    return Put(&j, scriptPath, strlen(scriptPath));
}

}  // namespace

int ResolveScriptPath(char* out, size_t outSize, const char* scriptPath, const char* currentFolder,
                      uint8_t allowSpaces) {
    if (!out || outSize == 0) return -1;
    out[0] = 0;
    if (!scriptPath) scriptPath = "";
    if (!currentFolder) currentFolder = "";
    PathOut o = {out, outSize, 0};

    // Step 1: a plain name is joined to the current folder with no further checks.
    if (!HasPathChar(scriptPath)) {
        if (currentFolder[0] && (!Put(&o, currentFolder, strlen(currentFolder)) || !Put(&o, "/", 1)))
            return RefuseTooLong(scriptPath);
        if (!Put(&o, scriptPath, strlen(scriptPath))) return RefuseTooLong(scriptPath);
        return 0;
    }

    char joined[JOINED_SIZE];
    if (!JoinPath(joined, scriptPath, currentFolder)) return RefuseTooLong(scriptPath);

    // Steps 3 and 4: walk the joined text part by part (an empty text leaves out empty).
    size_t i = 0;
    while (joined[i]) {
        size_t run = i;
        while (joined[i] == '/') ++i;
        if (i > run && !Put(&o, joined + run, i - run)) return RefuseTooLong(scriptPath);
        if (!joined[i]) break;
        size_t start = i;
        while (joined[i] && joined[i] != '/') {
            if (joined[i] == ' ' && !allowSpaces) {
                ReportScriptErrorFormatted(MSG_SPACE_IN_PATH, 1, joined);
                return -1;
            }
            i += ShiftJisCharBytes(joined + i);
        }
        bool slash = joined[i] == '/';
        if (slash) ++i;
        size_t n = i - start;
        if (slash && n == 2 && joined[start] == '.') continue;
        if (slash && n == 3 && joined[start] == '.' && joined[start + 1] == '.') {
            DropLastPart(&o);
            continue;
        }
        if (!Put(&o, joined + start, n)) return RefuseTooLong(scriptPath);
    }

    // Step 5: a trailing "/" marks a folder path.
    if (o.length > 0 && out[o.length - 1] == '/') {
        out[--o.length] = 0;
        return 1;
    }
    return 0;
}
