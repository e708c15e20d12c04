// The path resolver: engine paths (Shift-JIS, "\" or "/") to native paths (UTF-8, "/"), with
// case-insensitive matching of ASCII letters and the write fence around the game and save
// folders.
#include "platform/posix/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "core/engine_paths.h"
#include "platform/posix/text_conv.h"

namespace {

using Parts = std::vector<std::string>;

// Native parts of the save folder (absolute), empty when none is set.
Parts SaveFolderParts;

bool IsShiftJisLead(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Splits an engine path at "\" and "/" that stand at character boundaries.
Parts SplitEnginePath(const char* path) {
    Parts parts;
    std::string part;
    for (size_t i = 0; path[i] != '\0'; ++i) {
        uint8_t c = static_cast<uint8_t>(path[i]);
        if (IsShiftJisLead(c) && path[i + 1] != '\0') {
            part += path[i];
            part += path[++i];
        } else if (c == '\\' || c == '/') {
            parts.push_back(part);
            part.clear();
        } else {
            part += path[i];
        }
    }
    parts.push_back(part);
    return parts;
}

// Splits a native absolute path at "/".
Parts SplitNativePath(const std::string& path) {
    Parts parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string JoinNative(const Parts& parts, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += "/" + parts[i];
    return out.empty() ? "/" : out;
}

bool PathExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The parts of the folder relative engine paths start from.
Parts GameFolderParts() {
    if (GameFolderNative[0] == '/') return SplitNativePath(GameFolderNative);
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return Parts();
    Parts parts = SplitNativePath(cwd);
    if (GameFolderNative[0] != '\0') {
        for (const std::string& p : SplitNativePath(GameFolderNative)) parts.push_back(p);
    }
    return parts;
}

bool AllAscii(const std::string& s) {
    for (char c : s) {
        if (static_cast<uint8_t>(c) >= 0x80) return false;
    }
    return true;
}

// Applies the engine parts to base lexically: "" and "." vanish, ".." removes the previous part
// (never above the root). Converts each part to UTF-8.
Parts ApplyParts(Parts base, const Parts& engineParts) {
    for (const std::string& part : engineParts) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!base.empty()) base.pop_back();
            continue;
        }
        base.push_back(AllAscii(part) ? part : Cp932ToUtf8(part.data(), part.size()));
    }
    return base;
}

// Finds an entry of folder whose name equals name up to ASCII case; empty when none.
std::string FindNoCase(const std::string& folder, const std::string& name) {
    std::string found;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return found;
    while (struct dirent* e = readdir(dir)) {
        if (EqualNoCaseAscii(e->d_name, name.c_str())) {
            found = e->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

// Replaces each part from index first on by the entry that matches it without regard to case,
// as long as the folders exist.
void MatchCase(Parts* parts, size_t first) {
    for (size_t i = first; i < parts->size(); ++i) {
        if (PathExists(JoinNative(*parts, i + 1))) continue;
        std::string match = FindNoCase(JoinNative(*parts, i), (*parts)[i]);
        if (match.empty()) return;  // the rest does not exist yet: keep it as given
        (*parts)[i] = match;
    }
}

bool HasPrefix(const Parts& parts, const Parts& prefix) {
    if (prefix.empty() || parts.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (parts[i] != prefix[i]) return false;
    }
    return true;
}

// Resolves to parts; false for an empty path or a drive letter.
bool ResolveParts(const char* enginePath, Parts* out) {
    if (enginePath == nullptr || enginePath[0] == '\0') return false;
    Parts engineParts = SplitEnginePath(enginePath);
    const std::string& first = engineParts[0];
    if (first.size() == 2 && first[1] == ':') return false;
    bool absolute = first.empty();
    Parts base = absolute ? Parts() : GameFolderParts();
    size_t fixed = base.size();
    Parts parts = ApplyParts(base, engineParts);
    if (!PathExists(JoinNative(parts, parts.size()))) MatchCase(&parts, parts.size() < fixed ? 0 : fixed);
    *out = parts;
    return true;
}

}  // namespace

int EqualNoCaseAscii(const char* a, const char* b) {
    for (;; ++a, ++b) {
        uint8_t x = static_cast<uint8_t>(*a), y = static_cast<uint8_t>(*b);
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return 0;
        if (x == 0) return 1;
    }
}

int ResolveEnginePath(const char* enginePath, int purpose, std::string* native) {
    Parts parts;
    if (!ResolveParts(enginePath, &parts)) return -1;
    if (purpose == RESOLVE_FOR_WRITE && !HasPrefix(parts, GameFolderParts()) &&
        !HasPrefix(parts, SaveFolderParts)) {
        return -1;
    }
    *native = JoinNative(parts, parts.size());
    return 0;
}

void SetSaveFolderForWrites(const char* enginePath) {
    SaveFolderParts.clear();
    if (enginePath == nullptr || enginePath[0] == '\0') return;
    Parts parts;
    if (ResolveParts(enginePath, &parts)) SaveFolderParts = parts;
}
