// Named locks between processes, and the knock that brings a running instance forward.
//
// A named lock is an exclusive flock on a lock file of that name in the lock folder:
// $XDG_RUNTIME_DIR when it is set to an absolute path, else $TMPDIR, else /tmp. The lock is
// held while the file stays open and goes away with the process, so a crashed engine never
// leaves a stale lock behind. Lock files are created readable by the user only, are never
// followed through a symbolic link, and must be regular files owned by the user.
//
// The holder of an instance lock may also listen on a local socket beside the lock file. A
// second start that finds the lock taken knocks on that socket; the holder sees the knock the
// next time it polls and brings its main window to the front.
//
// Releasing a lock removes its lock file and socket, so that nothing is left in the lock folder.
// Both go while the lock is still held, the socket first. A lock counts as taken only when the
// lock file it is on still has the lock's name; a start that opened the file just before its
// removal therefore opens the name again instead of holding a lock on a removed file while
// another start locks a new one. Only a holder binds or removes the socket. Files left by a
// killed process are taken over by the next holder of the name.
#pragma once

#include <cstddef>

// One held lock: the open lock file and, when listening, the socket. -1 = not open.
struct NamedLock {
    int lock_fd = -1;
    int listen_fd = -1;
    char path[4096] = {};  // the lock file, removed when the lock is released
};

enum : int {
    NAMED_LOCK_TAKEN = 0,       // this process now holds the lock
    NAMED_LOCK_HELD = 1,        // another holder has it
    NAMED_LOCK_FAILED = -1,     // the lock file cannot be made or opened
};

// The folder lock files and sockets go into (no trailing "/").
const char* NamedLockFolder();

// Builds the path of the lock file for name into out (out_size bytes). Names that cannot be a
// file name (empty, ".", "..", holding "/", longer than 200 bytes) are replaced by a hashed
// form "kr-<16 hex digits>". Returns 0, or -1 when the path does not fit.
int NamedLockPath(const char* name, char* out, size_t out_size);

// Takes the lock without waiting. On NAMED_LOCK_TAKEN lock holds it (listen_fd -1).
int AcquireNamedLock(const char* name, NamedLock* lock);
// Removes the socket and the lock file, stops listening, closes the lock file and sets both
// descriptors to -1. A lock that is not held is left alone.
void ReleaseNamedLock(NamedLock* lock);

// Starts listening on the socket beside the lock (the lock must be held). Returns 0, or -1
// when no socket can be made; the lock still holds then, only the knock is lost.
int ListenForKnocks(const char* name, NamedLock* lock);
// Takes every waiting knock without blocking. Returns 1 when at least one came.
int TakeKnocks(NamedLock* lock);
// Knocks on the socket of the holder of name without waiting. Returns 0 when the holder was
// reached, -1 when nobody listens or its backlog is full.
int KnockOnHolder(const char* name);
