// Starting, reaping and choosing other programs (see process.h).
#include "platform/posix/process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <thread>
#include <vector>

// Declared here so that SpawnProcess hands the child this process's environment as it stands at
// the call, and SpawnProcessWithEnvironment can copy it as the start of the child's list.
extern char** environ;

int SpawnProcess(const char* program, const char* const* argv, int32_t* pid) {
    if (!program || !program[0] || !argv || !argv[0]) return -1;
    pid_t child = 0;
    char* const* args = const_cast<char* const*>(argv);  // posix_spawn does not write them
    // A program name that contains "/" is taken as a path as it stands; any other name is searched
    // in PATH by posix_spawnp. Both return an error number rather than setting errno, so only zero
    // counts as started.
    int rc = strchr(program, '/') ? posix_spawn(&child, program, nullptr, nullptr, args, environ)
                                  : posix_spawnp(&child, program, nullptr, nullptr, args, environ);
    if (rc != 0) return -1;
    if (pid) *pid = int32_t(child);
    return 0;
}

int WaitProcess(int32_t pid, int* exitCode) {
    int status = 0;
    pid_t r;
    do {
        // A signal that interrupts the wait is not a failure, so the wait is simply started again.
        r = waitpid(pid_t(pid), &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return -1;
    // A normal exit gives its status; a death by signal gives 128 plus the signal number, e.g.
    // SIGKILL (9) gives 137.
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return 0;
}

int SpawnReaped(const char* program, const char* const* argv) {
    int32_t pid = 0;
    if (SpawnProcess(program, argv, &pid) != 0) return -1;
    ReapLater(pid);
    return 0;
}

int FindAssociatedProgram(char* out, size_t outSize) {
    if (!out || outSize == 0) return 0;
    out[0] = 0;
    const char* names[] = {"VISUAL", "EDITOR"};
    for (const char* name : names) {
        const char* value = getenv(name);
        if (!value || !value[0]) continue;
        size_t n = strlen(value);
        // The name needs room for its terminating null, so "vim" fits only when outSize is at
        // least 4. A $VISUAL that is too long returns 0 at once, with out left empty, and $EDITOR
        // is not tried.
        if (n >= outSize) return 0;
        memcpy(out, value, n + 1);
        return 1;
    }
    return 0;
}

int WaitProcessFor(int32_t pid, uint32_t ms, int* exitCode) {
    // Polls with WNOHANG in steps of at most 2 ms: no signal handler or extra thread is needed.
    for (uint32_t waited = 0;; waited += 2) {
        int status = 0;
        pid_t r = waitpid(pid_t(pid), &status, WNOHANG);
        // The interrupted pass still adds 2 to waited without sleeping, so a run of signals
        // shortens the wait.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        // A result of 0 means the child is still running.
        if (r == pid_t(pid)) {
            if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return 1;
        }
        // Counts 2 ms steps, not clock time. With ms = 5 the child is checked after 0, 2, 4 and 6
        // ms of sleep, and only then is 0 returned; ms = 0 checks once and never sleeps.
        if (waited >= ms) return 0;
        struct timespec step = {0, 2000000};
        nanosleep(&step, nullptr);
    }
}

void ReapLater(int32_t pid) {
    // The thread blocks until the child ends and drops its exit code; being detached, it is never
    // joined.
    std::thread([pid] { WaitProcess(pid, nullptr); }).detach();
}

int FindProgramForFile(const char* nativePath, std::string* program) {
    program->clear();
    struct stat st;
    if (nativePath == nullptr || stat(nativePath, &st) != 0) return 0;
    // Only an executable regular file is run itself; a folder, or a file without execute
    // permission, falls through to the PATH search. A path that stat cannot reach gives 0.
    if (S_ISREG(st.st_mode) && access(nativePath, X_OK) == 0) {
        *program = nativePath;
        return 1;
    }
    const char* path = getenv("PATH");
    if (path == nullptr) return 0;
    for (const char* p = path;;) {
        const char* end = strchr(p, ':');
        std::string folder(p, end ? size_t(end - p) : strlen(p));
        // An empty PATH entry, as in "a::b", is skipped rather than read as the current folder.
        if (!folder.empty()) {
            std::string candidate = folder + "/xdg-open";
            if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
                *program = candidate;
                return 1;
            }
        }
        if (end == nullptr) return 0;
        p = end + 1;
    }
}

int SpawnProcessWithEnvironment(const char* program, const char* const* argv, const char* const* extra, int32_t* pid) {
    if (!program || !program[0] || !argv || !argv[0]) return -1;
    std::vector<char*> env;
    for (char** e = environ; e && *e; e++) env.push_back(*e);
    for (const char* const* e = extra; e && *e; e++) env.push_back(const_cast<char*>(*e));
    // posix_spawn needs the list to end with a null. The pointers stay owned by environ and by the
    // caller, and they only have to last through the spawn call.
    env.push_back(nullptr);
    pid_t child = 0;
    char* const* args = const_cast<char* const*>(argv);
    int rc = strchr(program, '/') ? posix_spawn(&child, program, nullptr, nullptr, args, env.data())
                                  : posix_spawnp(&child, program, nullptr, nullptr, args, env.data());
    if (rc != 0) return -1;
    if (pid) *pid = int32_t(child);
    return 0;
}

void KillProcess(int32_t pid) {
    // A pid of 0 or below would signal a whole process group or every process, so such values are
    // ignored.
    if (pid > 0) kill(pid_t(pid), SIGKILL);
}
