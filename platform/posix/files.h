// File services: the one place that does file I/O. Every name is an engine path (Shift-JIS,
// "\" or "/" separators) that goes through the path resolver (paths.h); writes, deletes and
// folder creation are fenced into the game folder and the save folder there.
//
// Reads are unbuffered (each read is one system call), which suits the data-file layer: it seeks
// to a directory or an entry and reads it whole. Writes, deletes and new folders drop the path
// resolver's kept listing of the folder they change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// An open file for reading. Opaque; from OpenFileForRead, released with CloseFile.
struct PlatformFile;

// Opens a regular file for reading; null when it does not exist, is a folder or cannot be read.
PlatformFile* OpenFileForRead(const char* enginePath);
void CloseFile(PlatformFile* file);
// Reads up to count bytes at the current position; returns the bytes read (short at the end
// of the file or on an error).
size_t ReadFileBytes(PlatformFile* file, void* out, size_t count);
// Reads up to count bytes at an absolute position without moving the current position, so
// several readers may share one open file. Returns the bytes read (short at the end of the
// file or on an error).
size_t ReadFileAt(PlatformFile* file, uint64_t position, void* out, size_t count);
// Moves to an absolute position; 0 on success, -1 on failure.
int SeekFile(PlatformFile* file, uint64_t position);
uint64_t TellFile(const PlatformFile* file);
// The file's length in bytes.
uint64_t FileLength(const PlatformFile* file);

// Reads a whole file into a malloc'd buffer (the caller frees it; null for an empty file).
// 0 on success, -1 when it cannot be opened, -2 no memory, -3 short read.
int ReadWholeFile(const char* enginePath, uint8_t** data, uint64_t* size);

// Writes a whole file: a temporary file in the same folder is written, flushed to the disk and
// renamed over the old one, so a failed write leaves the old file whole (and no temporary file
// behind; a successful write also removes the temporary files of earlier writes of the same file
// whose process was killed before its rename). 0 on success; -1 on failure with errno set to the error of the step that failed
// (EACCES for a path outside the folders that may be written). The steps go through
// FileSyscalls (file_syscalls.h), so tests can make each one fail.
int WriteWholeFile(const char* enginePath, const void* data, size_t size);

enum : int { PATH_MISSING = 0, PATH_IS_FILE = 1, PATH_IS_FOLDER = 2 };
// What stands at the path: PATH_MISSING, PATH_IS_FILE (anything not a folder) or PATH_IS_FOLDER.
int QueryPathKind(const char* enginePath);

// One entry of a folder listing: the name in CP932 and whether it is a folder.
struct FolderEntry {
    std::string name;
    bool isFolder;
};
// Lists a folder in the order the file system gives, without "." and "..". Names that have no
// CP932 form are left out (no engine path could name them). 0 on success, -1 when the folder
// cannot be read.
int ListFolder(const char* enginePath, std::vector<FolderEntry>* entries);

// Creates the folder and every missing folder above it. 0 when it exists afterwards.
int CreateDirectoryPath(const char* enginePath);

// Deletes a file. 0 on success, -1 when it is missing or cannot be deleted.
int DeleteFile(const char* enginePath);

// Removes an empty folder. 0 on success, -1 when it is missing, not empty or refused.
int RemoveFolder(const char* enginePath);
// Copies a file over destination (replacing the entry there, never writing through a link).
// The destination is fenced like every write. 0 on success, -1 on failure.
int CopyFileReplacing(const char* source, const char* destination);
// The size of a file on disk (not a folder). 0 with *size set; -1 (and *size 0) when nothing
// or a folder stands there.
int GetFileSizeOnDisk(const char* enginePath, uint64_t* size);
// Creates an empty file only when nothing exists under that name, then deletes it again.
// 1 created and removed, 0 a file of that name already exists (left untouched), -1 the
// folder is not writable.
int ProbeCreateFile(const char* enginePath);
// 1 when the folder that holds the engine path can be written by this process.
int IsFolderWritable(const char* enginePath);
