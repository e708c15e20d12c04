// Named locks through flock on lock files, and the knock socket beside them.
#include "platform/posix/instance_lock.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

enum : size_t { NAME_LIMIT = 200, PATH_LIMIT = 4096 };

// Turns of opening the lock file again after it was removed under this start. Each such turn
// follows a holder's release, so they run out only while releases keep coming faster than one
// open and flock.
enum : int { ACQUIRE_TURNS = 64 };

// FNV-1a over the name: a stable short form for names too long or odd for a file name.
uint64_t HashName(const char* name) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        h ^= *p;
        h *= 0x100000001b3ull;
    }
    return h;
}

bool IsPlainFileName(const char* name) {
    size_t n = strlen(name);
    if (n == 0 || n > NAME_LIMIT) return false;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
    return strchr(name, '/') == nullptr;
}

bool IsAbsoluteDir(const char* dir) { return dir != nullptr && dir[0] == '/'; }

// Path of the knock socket: the lock path with ".sock", or a hashed name in the lock folder
// when that would not fit a socket address.
int KnockSocketAddress(const char* name, sockaddr_un* addr) {
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    char path[PATH_LIMIT];
    if (NamedLockPath(name, path, sizeof path) != 0) return -1;
    int n = snprintf(addr->sun_path, sizeof addr->sun_path, "%s.sock", path);
    if (n > 0 && static_cast<size_t>(n) < sizeof addr->sun_path) return 0;
    n = snprintf(addr->sun_path, sizeof addr->sun_path, "%s/kr-%016llx.sock", NamedLockFolder(),
                 static_cast<unsigned long long>(HashName(name)));
    return n > 0 && static_cast<size_t>(n) < sizeof addr->sun_path ? 0 : -1;
}

// Whether path still names the file open as fd.
bool StillNamedBy(const char* path, int fd) {
    struct stat opened, named;
    return fstat(fd, &opened) == 0 && lstat(path, &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// Opens the lock file, making it when it is missing. -1 when it cannot be opened or is not a
// regular file of this user's: in a shared temporary folder another user could have planted it.
int OpenLockFile(const char* path) {
    int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

// Removes the socket file that fd listens on, when it is still this user's socket.
void RemoveKnockSocket(int fd) {
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    socklen_t length = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return;
    if (length > sizeof addr || addr.sun_family != AF_UNIX || addr.sun_path[0] == '\0') return;
    addr.sun_path[sizeof addr.sun_path - 1] = '\0';
    struct stat st;
    if (lstat(addr.sun_path, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid()) {
        unlink(addr.sun_path);
    }
}

}  // namespace

const char* NamedLockFolder() {
    const char* dir = getenv("XDG_RUNTIME_DIR");
    if (IsAbsoluteDir(dir)) return dir;
    dir = getenv("TMPDIR");
    if (IsAbsoluteDir(dir)) return dir;
    return "/tmp";
}

int NamedLockPath(const char* name, char* out, size_t out_size) {
    int n;
    if (IsPlainFileName(name)) {
        n = snprintf(out, out_size, "%s/%s", NamedLockFolder(), name);
    } else {
        n = snprintf(out, out_size, "%s/kr-%016llx", NamedLockFolder(),
                     static_cast<unsigned long long>(HashName(name)));
    }
    return n > 0 && static_cast<size_t>(n) < out_size ? 0 : -1;
}

int AcquireNamedLock(const char* name, NamedLock* lock) {
    lock->lock_fd = -1;
    lock->listen_fd = -1;
    if (NamedLockPath(name, lock->path, sizeof lock->path) != 0) return NAMED_LOCK_FAILED;
    for (int turn = 0; turn < ACQUIRE_TURNS; ++turn) {
        int fd = OpenLockFile(lock->path);
        if (fd < 0) return NAMED_LOCK_FAILED;
        int locked = flock(fd, LOCK_EX | LOCK_NB);
        int err = errno;
        // A holder removes the file before it lets the lock go. A lock on a removed file, or a
        // refusal by a holder that is going, says nothing about who holds the name now.
        if (!StillNamedBy(lock->path, fd)) {
            close(fd);
            continue;
        }
        if (locked != 0) {
            close(fd);
            return err == EWOULDBLOCK ? NAMED_LOCK_HELD : NAMED_LOCK_FAILED;
        }
        lock->lock_fd = fd;
        return NAMED_LOCK_TAKEN;
    }
    return NAMED_LOCK_FAILED;
}

void ReleaseNamedLock(NamedLock* lock) {
    // While the name is still this lock's, no other holder can have bound the socket or made a
    // new lock file: both are this lock's own to remove.
    if (lock->lock_fd >= 0 && StillNamedBy(lock->path, lock->lock_fd)) {
        if (lock->listen_fd >= 0) RemoveKnockSocket(lock->listen_fd);
        unlink(lock->path);
    }
    if (lock->listen_fd >= 0) close(lock->listen_fd);
    if (lock->lock_fd >= 0) close(lock->lock_fd);  // closing the file drops the flock
    lock->listen_fd = -1;
    lock->lock_fd = -1;
}

int ListenForKnocks(const char* name, NamedLock* lock) {
    if (lock->lock_fd < 0) return -1;
    sockaddr_un addr;
    if (KnockSocketAddress(name, &addr) != 0) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Only the lock holder gets here, so a socket file left by an earlier holder is stale.
    struct stat st;
    if (lstat(addr.sun_path, &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
            close(fd);
            return -1;
        }
        unlink(addr.sun_path);
    }
    mode_t old_mask = umask(0077);
    int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    umask(old_mask);
    if (bound != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    lock->listen_fd = fd;
    return 0;
}

int TakeKnocks(NamedLock* lock) {
    if (lock->listen_fd < 0) return 0;
    int knocked = 0;
    for (;;) {
        int fd = accept4(lock->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) break;
        close(fd);
        knocked = 1;
    }
    return knocked;
}

int KnockOnHolder(const char* name) {
    sockaddr_un addr;
    if (KnockSocketAddress(name, &addr) != 0) return -1;
    // Non-blocking: a holder that is not pumping (a modal box is open) may have a full
    // backlog, and the knocking start must still leave at once.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int result = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 0 : -1;
    close(fd);
    return result;
}
