// The user's folders after the XDG rules, and the administrator query.
#include "platform/posix/user_folders.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

// An environment value that is an absolute path, else empty.
std::string AbsoluteEnv(const char* name) {
    const char* v = getenv(name);
    return v != nullptr && v[0] == '/' ? std::string(v) : std::string();
}

// Drops trailing slashes but keeps a lone "/", so "/home/u//" becomes "/home/u" and "/" stays "/".
std::string TrimSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// XDG_DOCUMENTS_DIR="$HOME/..." from user-dirs.dirs, with $HOME substituted; empty if absent.
std::string DocumentsFromUserDirs(const std::string& home) {
    // A relative or unset XDG_CONFIG_HOME falls back to ~/.config.
    std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
    if (config.empty()) config = home + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    while (std::getline(file, line)) {
        // The prefix test runs first, so back() is never reached on an empty line; lines without a
        // closing quote are skipped.
        if (line.compare(0, key.size(), key) != 0 || line.back() != '"') continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // Only a leading $HOME is replaced: "$HOME/Docs" with home "/home/u" gives "/home/u/Docs".
        if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
        // Values that are still empty or relative are skipped, so the first absolute entry wins.
        if (!value.empty() && value[0] == '/') return TrimSlashes(value);
    }
    return std::string();
}

}  // namespace

int GetUserDataFolder(std::string* native) {
    std::string data = AbsoluteEnv("XDG_DATA_HOME");
    if (data.empty()) {
        std::string home = AbsoluteEnv("HOME");
        // Fails without writing *native.
        if (home.empty()) return -1;
        data = TrimSlashes(home) + "/.local/share";
    }
    *native = TrimSlashes(data);
    return 0;
}

int GetUserDocumentsFolder(std::string* native) {
    std::string home = TrimSlashes(AbsoluteEnv("HOME"));
    if (home.empty()) return -1;
    std::string documents = DocumentsFromUserDirs(home);
    *native = documents.empty() ? home + "/Documents" : documents;
    return 0;
}

// Checks the effective uid, so a setuid-root process also counts as privileged.
int IsPrivilegedUser() { return geteuid() == 0 ? 1 : 0; }
