// File services over POSIX descriptors: unbuffered reads, whole-file reads and replacing
// writes, path queries, folder listings and creation, deletion and the write probe.
#include "platform/posix/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/file_syscalls.h"
#include "platform/posix/paths.h"
#include "platform/posix/text_conv.h"
#include "platform/posix/write_fence.h"

struct PlatformFile {
    int fd;           // open descriptor, read only
    uint64_t length;  // bytes in the file when it was opened
    uint64_t position;
};

namespace {

// Opens a regular file. O_NONBLOCK keeps the open of a named pipe from waiting for a writer
// (it has no effect on the reads of a regular file); anything but a regular file is refused.
PlatformFile* OpenNative(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    PlatformFile* file = static_cast<PlatformFile*>(malloc(sizeof(PlatformFile)));
    if (file == nullptr) {
        close(fd);
        return nullptr;
    }
    file->fd = fd;
    file->length = static_cast<uint64_t>(st.st_size);
    file->position = 0;
    return file;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        intptr_t n = FileSyscalls.write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;  // no progress and no error named: count it as an I/O error
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Flushes a folder's entries, so that a rename into it survives a crash of the machine.
void SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

std::string ParentOf(const std::string& native) {
    size_t slash = native.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : native.substr(0, slash);
}

// The temporary file of a write stands beside the file as ".kr-tmp-", sixteen hex digits of a
// hash of the file's name, "-" and six characters of mkstemp. The name stays short whatever the
// file's name (a name of up to 255 bytes can be written), and it still tells which file a
// leftover temporary belonged to.
const char TEMPORARY_PREFIX[] = ".kr-tmp-";

std::string TemporaryStem(const std::string& leaf) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char c : leaf) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 1099511628211ull;
    }
    static const char HEX[] = "0123456789abcdef";
    std::string stem = TEMPORARY_PREFIX;
    for (int shift = 60; shift >= 0; shift -= 4) stem += HEX[(hash >> shift) & 15];
    return stem + "-";
}

// Removes the temporary files an earlier write of the same file left when its process was killed
// before the rename: names of exactly the temporary file's form, nothing else.
void RemoveLeftoverTemporaries(const std::string& folder, const std::string& leaf) {
    const std::string prefix = TemporaryStem(leaf);
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
            unlinkat(dirfd(dir), e->d_name, 0);
        }
    }
    closedir(dir);
}

}  // namespace

PlatformFile* OpenFileForRead(const char* enginePath) {
    std::string native;
    if (ResolveExistingEnginePath(enginePath, &native) != 0) return nullptr;
    return OpenNative(native);
}

void CloseFile(PlatformFile* file) {
    if (file == nullptr) return;
    close(file->fd);
    free(file);
}

size_t ReadFileBytes(PlatformFile* file, void* out, size_t count) {
    size_t done = 0;
    uint8_t* dst = static_cast<uint8_t*>(out);
    while (done < count) {
        ssize_t n = read(file->fd, dst + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    file->position += done;
    return done;
}

size_t ReadFileAt(PlatformFile* file, uint64_t position, void* out, size_t count) {
    size_t done = 0;
    uint8_t* dst = static_cast<uint8_t*>(out);
    while (done < count) {
        if (position + done > static_cast<uint64_t>(INT64_MAX)) break;
        ssize_t n = pread(file->fd, dst + done, count - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

int SeekFile(PlatformFile* file, uint64_t position) {
    if (position > static_cast<uint64_t>(INT64_MAX)) return -1;
    if (lseek(file->fd, static_cast<off_t>(position), SEEK_SET) < 0) return -1;
    file->position = position;
    return 0;
}

uint64_t TellFile(const PlatformFile* file) { return file->position; }

uint64_t FileLength(const PlatformFile* file) { return file->length; }

int ReadWholeFile(const char* enginePath, uint8_t** data, uint64_t* size) {
    *data = nullptr;
    *size = 0;
    PlatformFile* file = OpenFileForRead(enginePath);
    if (file == nullptr) return -1;
    uint64_t length = file->length;
    if (length > SIZE_MAX) {
        CloseFile(file);
        return -2;
    }
    uint8_t* buffer = nullptr;
    if (length > 0) {
        buffer = static_cast<uint8_t*>(malloc(static_cast<size_t>(length)));
        if (buffer == nullptr) {
            CloseFile(file);
            return -2;
        }
    }
    size_t got = length > 0 ? ReadFileBytes(file, buffer, static_cast<size_t>(length)) : 0;
    CloseFile(file);
    if (got != length) {
        free(buffer);
        return -3;
    }
    *data = buffer;
    *size = length;
    return 0;
}

int WriteWholeFile(const char* enginePath, const void* data, size_t size) {
    FencedTarget target;
    if (OpenFencedTarget(enginePath, 0, &target) != 0) {
        errno = EACCES;
        return -1;
    }
    // The paths reach the entry through the folder the fence opened.
    std::string native = FencedEntryPath(target);
    std::string folder = ParentOf(native);
    std::string temp = folder + "/" + TemporaryStem(target.leaf) + "XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = FileSyscalls.makeTemp(name.data());
    if (fd < 0) {
        int failure = errno;
        CloseFencedTarget(&target);
        errno = failure;
        return -1;
    }
    // Each step runs only when the ones before it succeeded; the first failure's errno is kept
    // for the caller's report. The old file is replaced only by a complete, flushed copy.
    // mkstemp creates the file readable by the user only; it gets the usual mode through its
    // descriptor, which stays the file made whatever is put in place of its name meanwhile.
    bool ok = fchmod(fd, 0644) == 0 && WriteAll(fd, static_cast<const uint8_t*>(data), size) &&
              FileSyscalls.fsync(fd) == 0;
    int failure = ok ? 0 : errno;
    if (FileSyscalls.close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && FileSyscalls.rename(name.data(), native.c_str()) != 0) {
        ok = false;
        failure = errno;
    }
    if (ok) {
        SyncFolder(folder);
        RemoveLeftoverTemporaries(folder, target.leaf);
    } else {
        unlink(name.data());
    }
    ForgetFolderListing(ParentOf(target.native));
    CloseFencedTarget(&target);
    errno = failure;
    return ok ? 0 : -1;
}

int QueryPathKind(const char* enginePath) {
    std::string native;
    if (ResolveExistingEnginePath(enginePath, &native) != 0) return PATH_MISSING;
    struct stat st;
    if (stat(native.c_str(), &st) != 0) return PATH_MISSING;
    return S_ISDIR(st.st_mode) ? PATH_IS_FOLDER : PATH_IS_FILE;
}

int ListFolder(const char* enginePath, std::vector<FolderEntry>* entries) {
    entries->clear();
    std::string native;
    if (ResolveEnginePath(enginePath, RESOLVE_FOR_READ, &native) != 0) return -1;
    DIR* dir = opendir(native.c_str());
    if (dir == nullptr) return -1;
    while (struct dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        FolderEntry entry;
        if (Utf8ToCp932(e->d_name, strlen(e->d_name), &entry.name) != 0) continue;
        struct stat st;
        std::string full = native + "/" + e->d_name;
        entry.isFolder = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        entries->push_back(entry);
    }
    closedir(dir);
    return 0;
}

int CreateDirectoryPath(const char* enginePath) {
    FencedTarget target;
    // A path naming the game or save folder itself is not a target, but the call has made that
    // folder by then.
    int opened = OpenFencedTarget(enginePath, 1, &target);
    if (opened != 0) return opened == 1 ? 0 : -1;
    if (mkdirat(target.folder, target.leaf.c_str(), 0755) == 0) ForgetFolderListing(ParentOf(target.native));
    struct stat st;
    int r = fstatat(target.folder, target.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
    CloseFencedTarget(&target);
    return r;
}

namespace {
std::atomic<uint32_t> CopyCounter;

// Removes the entry of a fenced path (flags 0: a file or link, AT_REMOVEDIR: an empty folder).
int RemoveFenced(const char* enginePath, int flags) {
    FencedTarget target;
    if (OpenFencedTarget(enginePath, 0, &target) != 0) return -1;
    int r = unlinkat(target.folder, target.leaf.c_str(), flags) == 0 ? 0 : -1;
    ForgetFolderListing(ParentOf(target.native));
    CloseFencedTarget(&target);
    return r;
}
}  // namespace

int DeleteFile(const char* enginePath) { return RemoveFenced(enginePath, 0); }

int RemoveFolder(const char* enginePath) { return RemoveFenced(enginePath, AT_REMOVEDIR); }

int CopyFileReplacing(const char* source, const char* destination) {
    PlatformFile* from = OpenFileForRead(source);
    if (from == nullptr) return -1;
    FencedTarget target;
    if (OpenFencedTarget(destination, 0, &target) != 0) {
        CloseFile(from);
        return -1;
    }
    // The copy goes to a new file beside the destination and is renamed over it: the rename
    // replaces whatever entry stands there (a link included) and never writes through it.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; attempt++) {
        temp = ".kr-copy-" + std::to_string(getpid()) + "-" + std::to_string(CopyCounter.fetch_add(1));
        fd = openat(target.folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    bool ok = fd >= 0;
    uint8_t buffer[65536];
    while (ok) {
        size_t got = ReadFileBytes(from, buffer, sizeof buffer);
        if (got == 0) break;
        ok = WriteAll(fd, buffer, got);
    }
    ok = ok && TellFile(from) == FileLength(from);
    if (fd >= 0) ok = (close(fd) == 0) && ok;
    if (ok) ok = renameat(target.folder, temp.c_str(), target.folder, target.leaf.c_str()) == 0;
    if (!ok && fd >= 0) unlinkat(target.folder, temp.c_str(), 0);
    CloseFile(from);
    ForgetFolderListing(ParentOf(target.native));
    CloseFencedTarget(&target);
    return ok ? 0 : -1;
}

int ProbeCreateFile(const char* enginePath) {
    FencedTarget target;
    if (OpenFencedTarget(enginePath, 0, &target) != 0) return -1;
    int r = 1;
    int fd = openat(target.folder, target.leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        struct stat st;
        r = (errno == EEXIST && fstatat(target.folder, target.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) ? 0 : -1;
    } else {
        close(fd);
        unlinkat(target.folder, target.leaf.c_str(), 0);
        ForgetFolderListing(ParentOf(target.native));
    }
    CloseFencedTarget(&target);
    return r;
}

int IsFolderWritable(const char* enginePath) {
    std::string native;
    if (ResolveEnginePath(enginePath, RESOLVE_FOR_READ, &native) != 0) return 0;
    return access(ParentOf(native).c_str(), W_OK) == 0 ? 1 : 0;
}

int GetFileSizeOnDisk(const char* enginePath, uint64_t* size) {
    *size = 0;
    std::string native;
    if (ResolveExistingEnginePath(enginePath, &native) != 0) return -1;
    struct stat st;
    if (stat(native.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    *size = static_cast<uint64_t>(st.st_size);
    return 0;
}
