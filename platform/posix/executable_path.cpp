// The executable's path and the current folder.
#include "platform/posix/executable_path.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// Drops "." parts and repeated "/" of an absolute path; ".." stays, since lexical removal could
// name another file when a symbolic link stands before it.
std::string DropDotParts(const std::string& path) {
    std::string out;
    size_t i = 0;
    // Walks the path one part at a time between slashes; empty parts from a leading or repeated
    // "/" and "." parts are skipped, so "/a//./b/../c" becomes "/a/b/../c".
    while (i < path.size()) {
        size_t end = path.find('/', i);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(i, end - i);
        if (!part.empty() && part != ".") out += "/" + part;
        i = end + 1;
    }
    // A path made only of slashes and dots leaves nothing, which stands for the root.
    return out.empty() ? "/" : out;
}

int CopyOut(const std::string& text, char* out, size_t out_size) {
    // The text needs room for its NUL as well; when it does not fit, out is left untouched and -2
    // answers.
    if (text.size() + 1 > out_size) return -2;
    memcpy(out, text.c_str(), text.size() + 1);
    return 0;
}

}  // namespace

int FindExecutableNativePath(const char* argv0, char* out, size_t out_size) {
    // With no "/" in argv0 the shell found the program through PATH, so the running image's link
    // is read instead.
    if (argv0 == nullptr || strchr(argv0, '/') == nullptr) {
        std::string buf(4096, '\0');
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n <= 0) return -1;
        // readlink neither terminates nor reports a longer target, so a result filling the whole
        // buffer may be cut and is refused.
        if (static_cast<size_t>(n) >= buf.size()) return -2;
        buf.resize(static_cast<size_t>(n));
        return CopyOut(buf, out, out_size);
    }
    std::string path = argv0;
    if (path[0] != '/') {
        std::string cwd(4096, '\0');
        if (getcwd(cwd.data(), cwd.size()) == nullptr) return -1;
        // getcwd wrote a NUL-terminated text; the string is trimmed to it before joining.
        cwd.resize(strlen(cwd.c_str()));
        path = cwd + "/" + path;
    }
    return CopyOut(DropDotParts(path), out, out_size);
}

int ResolveExecutableFolder(const char* native_path, char* out, size_t out_size) {
    const char* slash = strrchr(native_path, '/');
    if (slash == nullptr) return -1;
    std::string folder(native_path, static_cast<size_t>(slash - native_path));
    // A path like "/game" leaves an empty folder part, which is the root.
    char* reached = realpath(folder.empty() ? "/" : folder.c_str(), nullptr);
    if (reached == nullptr) return -1;
    std::string path = reached;
    free(reached);
    // The root already ends in "/", so no second one is added.
    if (path != "/") path += "/";
    return CopyOut(path + (slash + 1), out, out_size);
}

int SetCurrentFolder(const char* native_folder) { return chdir(native_folder) == 0 ? 0 : -1; }

