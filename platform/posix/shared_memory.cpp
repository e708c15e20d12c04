// Named shared memory (see shared_memory.h).
#include "platform/posix/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

std::string SharedAreaName(const char* base) {
    // For base "krc", user id 1000 and process id 4242, the name is "/krc-1000-4242".
    return "/" + std::string(base) + "-" + std::to_string(getuid()) + "-" + std::to_string(getpid());
}

int CreateSharedArea(const std::string& name, size_t size, SharedArea* out) {
    *out = SharedArea();
    // A zero size is refused, because mmap cannot map zero bytes.
    if (size == 0) return -1;
    // A leftover of this user goes; one of another user stays (shared memory lives in a
    // sticky folder) and the exclusive creation below fails.
    shm_unlink(name.c_str());
    // O_EXCL makes creation fail when an object survived the unlink above. Mode 0600 keeps the
    // object to its owner.
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    void* base = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
        base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (base == MAP_FAILED) {
        close(fd);
        // The name is removed on failure, so a failed creation leaves no object behind.
        shm_unlink(name.c_str());
        return -1;
    }
    memset(base, 0, size);
    out->fd = fd;
    out->base = static_cast<uint8_t*>(base);
    out->size = size;
    out->name = name;
    return 0;
}

int OpenSharedArea(const std::string& name, SharedArea* out) {
    *out = SharedArea();
    int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct stat st;
    void* base = MAP_FAILED;
    // The object is mapped only when it has a size, is owned by this effective user and grants no
    // group or other access. The mapped length is the object's own size, not one supplied by the
    // caller.
    if (fstat(fd, &st) == 0 && st.st_size > 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0) {
        base = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (base == MAP_FAILED) {
        close(fd);
        return -1;
    }
    out->fd = fd;
    out->base = static_cast<uint8_t*>(base);
    out->size = static_cast<size_t>(st.st_size);
    out->name = name;
    return 0;
}

void ReleaseSharedArea(SharedArea* area, int unlink) {
    if (area->base != nullptr) munmap(area->base, area->size);
    if (area->fd >= 0) close(area->fd);
    // Removing the name does not undo mappings that other processes already hold.
    if (unlink && !area->name.empty()) shm_unlink(area->name.c_str());
    *area = SharedArea();
}
