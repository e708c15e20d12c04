// The real system calls behind FileSyscalls (see file_syscalls.h).
#include "platform/posix/file_syscalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

// O_CLOEXEC keeps the temporary file's descriptor from passing to programs started by exec.
int RealMakeTemp(char* pattern) { return mkostemp(pattern, O_CLOEXEC); }
intptr_t RealWrite(int fd, const void* data, size_t count) { return write(fd, data, count); }
int RealFsync(int fd) { return fsync(fd); }
int RealClose(int fd) { return close(fd); }
int RealRename(const char* from, const char* to) { return rename(from, to); }

}  // namespace

// Entries in the order FileSyscallTable declares them: makeTemp, write, fsync, close, rename.
const FileSyscallTable DefaultFileSyscalls = {RealMakeTemp, RealWrite, RealFsync, RealClose, RealRename};
// A copy, so a test can replace single entries and restore them from DefaultFileSyscalls.
FileSyscallTable FileSyscalls = DefaultFileSyscalls;
