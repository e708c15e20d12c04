// The write fence (see write_fence.h).
#include "platform/posix/write_fence.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/posix/paths.h"

namespace {

using Parts = std::vector<std::string>;

int WalkOnly;

enum : size_t { NAME_LIMIT = 255 };

// A part the fence accepts: a plain name of at most NAME_LIMIT bytes. The resolver has already
// dropped "." and "..", but a converted two-byte character could still carry a "/".
bool PlainName(const std::string& part) {
    return !part.empty() && part.size() <= NAME_LIMIT && part != "." && part != ".." &&
           part.find('/') == std::string::npos && part.find('\0') == std::string::npos;
}

int OpenFolderPart(int folder, const std::string& part) {
    return openat(folder, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// openat2 beneath root without links; -2 when the kernel (or a sandbox) does not offer it.
int OpenBeneath2(int root, const std::string& relative) {
#ifdef SYS_openat2
    struct open_how how = {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
    for (int attempt = 0; attempt < 4; attempt++) {
        long fd = syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno == ENOSYS || errno == EPERM || errno == E2BIG || errno == EINVAL) return -2;
        if (errno != EAGAIN && errno != EINTR) return -1;
    }
    return -2;
#else
    (void)root;
    (void)relative;
    return -2;
#endif
}

// Opens parts[0..count) beneath root. create: makes the missing ones.
int OpenFolderBeneath(int root, const std::string& rootNative, const Parts& parts, size_t count, int create) {
    if (count == 0) return fcntl(root, F_DUPFD_CLOEXEC, 0);
    if (!create && !WalkOnly) {
        std::string relative;
        for (size_t i = 0; i < count; i++) relative += (i ? "/" : "") + parts[i];
        int fd = OpenBeneath2(root, relative);
        if (fd != -2) return fd;
    }
    int folder = fcntl(root, F_DUPFD_CLOEXEC, 0);
    std::string native = rootNative;
    for (size_t i = 0; i < count && folder >= 0; i++) {
        int next = OpenFolderPart(folder, parts[i]);
        if (next < 0 && errno == ENOENT && create) {
            if (mkdirat(folder, parts[i].c_str(), 0755) == 0) ForgetFolderListing(native);
            next = OpenFolderPart(folder, parts[i]);
        }
        close(folder);
        folder = next;
        native += (native == "/" ? "" : "/") + parts[i];
    }
    return folder;
}

// Makes the fence root and every missing folder above it. The root is the configured game or
// save folder, so its own path is trusted as it stands.
void CreateRootLevels(const std::string& native) {
    for (size_t slash = native.find('/', 1);; slash = native.find('/', slash + 1)) {
        std::string level = slash == std::string::npos ? native : native.substr(0, slash);
        if (mkdir(level.c_str(), 0755) == 0) {
            size_t up = level.rfind('/');
            ForgetFolderListing(up == 0 ? "/" : level.substr(0, up));
        }
        if (slash == std::string::npos) break;
    }
}

bool ProcFolders() {
    static const bool present = access("/proc/self/fd", X_OK) == 0;
    return present;
}

}  // namespace

int OpenFencedTarget(const char* enginePath, int createFolders, FencedTarget* out) {
    CloseFencedTarget(out);
    std::string rootNative;
    Parts beneath;
    int namesFolder = 0;
    if (ResolveWriteBeneath(enginePath, &rootNative, &beneath, &namesFolder) != 0) return -1;
    if (createFolders) CreateRootLevels(rootNative);
    for (const std::string& part : beneath) {
        if (!PlainName(part)) return -1;
    }
    int root = open(rootNative.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return -1;
    // The folder itself is never a target; report whether it stands.
    size_t count = namesFolder ? beneath.size() : beneath.size() - 1;
    int folder = OpenFolderBeneath(root, rootNative, beneath, count, createFolders);
    close(root);
    if (folder < 0) return -1;
    if (namesFolder) {
        close(folder);
        return 1;
    }
    out->folder = folder;
    out->leaf = beneath.back();
    out->native = rootNative;
    for (const std::string& part : beneath) out->native += (out->native == "/" ? "" : "/") + part;
    return 0;
}

void CloseFencedTarget(FencedTarget* target) {
    if (target->folder >= 0) close(target->folder);
    target->folder = -1;
}

std::string FencedEntryPath(const FencedTarget& target) {
    if (!ProcFolders()) return target.native;
    return "/proc/self/fd/" + std::to_string(target.folder) + "/" + target.leaf;
}

void SetFenceWalkOnly(int on) { WalkOnly = on; }
