// File services over POSIX descriptors: unbuffered reads, whole-file reads and replacing
// writes, path queries, folder listings and creation, deletion and the write probe.
#include "platform/posix/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/file_syscalls.h"
#include "platform/posix/paths.h"
#include "platform/posix/text_conv.h"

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

// The temporary file of a write is the file's name, this suffix and six characters of mkstemp.
const char TEMPORARY_SUFFIX[] = ".kr-tmp-";

// Removes the temporary files an earlier write of the same file left when its process was killed
// before the rename: names of exactly the temporary file's form, nothing else.
void RemoveLeftoverTemporaries(const std::string& native) {
    size_t slash = native.rfind('/');
    std::string prefix = native.substr(slash == std::string::npos ? 0 : slash + 1) + TEMPORARY_SUFFIX;
    DIR* dir = opendir(ParentOf(native).c_str());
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
    std::string native;
    if (ResolveEnginePath(enginePath, RESOLVE_FOR_WRITE, &native) != 0) {
        errno = EACCES;
        return -1;
    }
    std::string temp = native + TEMPORARY_SUFFIX + "XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    int fd = FileSyscalls.makeTemp(name.data());
    if (fd < 0) return -1;
    // Each step runs only when the ones before it succeeded; the first failure's errno is kept
    // for the caller's report. The old file is replaced only by a complete, flushed copy.
    bool ok = WriteAll(fd, static_cast<const uint8_t*>(data), size) && FileSyscalls.fsync(fd) == 0;
    int failure = ok ? 0 : errno;
    if (FileSyscalls.close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    // mkstemp creates the file readable by the user only; give it the usual mode.
    if (ok && chmod(name.data(), 0644) != 0) {
        ok = false;
        failure = errno;
    }
    if (ok && FileSyscalls.rename(name.data(), native.c_str()) != 0) {
        ok = false;
        failure = errno;
    }
    if (ok) {
        SyncFolder(ParentOf(native));
        RemoveLeftoverTemporaries(native);
    } else {
        unlink(name.data());
    }
    ForgetFolderListing(ParentOf(native));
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

int CreateFolderPath(const char* enginePath) {
    std::string native;
    if (ResolveEnginePath(enginePath, RESOLVE_FOR_WRITE, &native) != 0) return -1;
    // Walk down from the root, creating each missing level.
    for (size_t slash = native.find('/', 1);; slash = native.find('/', slash + 1)) {
        std::string level = slash == std::string::npos ? native : native.substr(0, slash);
        if (mkdir(level.c_str(), 0755) == 0) ForgetFolderListing(ParentOf(level));
        else if (errno != EEXIST) return -1;
        if (slash == std::string::npos) break;
    }
    struct stat st;
    return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

int DeleteFile(const char* enginePath) {
    std::string native;
    if (ResolveEnginePath(enginePath, RESOLVE_FOR_WRITE, &native) != 0) return -1;
    int r = unlink(native.c_str()) == 0 ? 0 : -1;
    ForgetFolderListing(ParentOf(native));
    return r;
}

int ProbeCreateFile(const char* enginePath) {
    std::string native;
    if (ResolveEnginePath(enginePath, RESOLVE_FOR_WRITE, &native) != 0) return -1;
    int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        struct stat st;
        return (errno == EEXIST && lstat(native.c_str(), &st) == 0) ? 0 : -1;
    }
    close(fd);
    unlink(native.c_str());
    ForgetFolderListing(ParentOf(native));
    return 1;
}

int IsFolderWritable(const char* enginePath) {
    std::string native;
    if (ResolveEnginePath(enginePath, RESOLVE_FOR_READ, &native) != 0) return 0;
    return access(ParentOf(native).c_str(), W_OK) == 0 ? 1 : 0;
}
