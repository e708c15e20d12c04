// Named shared memory between the engine and a program it starts (the script compiler): POSIX
// shared memory objects created exclusively with mode 0600, so no other user can open one we
// made, mapped whole, and unlinked when released. The names are predictable: another local user
// can create one first, which makes our exclusive creation fail (the hand-over then reports no
// connection) but never gives that user a say in what we read, since an area that is not ours
// alone is refused when opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct SharedArea {
    int fd = -1;
    uint8_t* base = nullptr;  // the mapping, size bytes, cleared at creation
    size_t size = 0;
    std::string name;         // "/name" as shm_open takes it
};

// The object name for a base name: unique per user and per process ("/<base>-<uid>-<pid>"),
// so a second engine of this user never meets it.
std::string SharedAreaName(const char* base);
// Creates and maps a new area of size bytes under name. A leftover object of this user under
// the same name (a crashed run of the same process id) is removed first. 0 on success, -1 on
// failure (nothing is left behind).
int CreateSharedArea(const std::string& name, size_t size, SharedArea* out);
// Opens and maps an existing area whole (the other side). An area owned by another user, or
// open to other users by its mode, is refused. 0 on success, -1 on failure.
int OpenSharedArea(const std::string& name, SharedArea* out);
// Unmaps and closes; unlink: also removes the name.
void ReleaseSharedArea(SharedArea* area, int unlink);
