// The system calls of the file services' write path, reached through one table so that a test
// can make any single step fail (a full disk at the third write, a rename refused by a
// read-only folder) and check that nothing that was on disk is lost. The engine itself never
// changes the table; DefaultFileSyscalls holds the real calls.
//
// Every entry keeps the system call's own contract: a negative result (or null) is a failure
// with errno set.
#pragma once

#include <cstddef>
#include <cstdint>

struct FileSyscallTable {
    int (*makeTemp)(char* pattern);                            // mkstemp: the open of the new file
    intptr_t (*write)(int fd, const void* data, size_t count); // write: bytes written or -1
    int (*fsync)(int fd);                                      // fsync: 0 or -1
    int (*close)(int fd);                                      // close: 0 or -1
    int (*rename)(const char* from, const char* to);           // rename: 0 or -1
};

// The table the write path calls through. Starts as DefaultFileSyscalls.
extern FileSyscallTable FileSyscalls;
// The real system calls.
extern const FileSyscallTable DefaultFileSyscalls;
