// The path resolver: turns engine paths (Shift-JIS bytes, "\" or "/" separators) into the
// machine's own paths (UTF-8, "/" separators).
//
// A relative engine path is taken from the game folder (GameFolderNative, or the current folder
// while that is empty); an engine path that starts with a separator is taken from the root.
// A path is split into its parts only at character boundaries, because 0x5C ("\") is a common second byte of
// a two-byte character. Each part is converted from CP932 to UTF-8 and, when no entry of exactly
// that name exists, matched without regard to the case of ASCII letters against the entries of
// the folder reached so far. A part that matches nothing is kept as given, so a path to a file
// that is about to be created resolves too. Folder listings are kept between calls and read
// again when the folder's stat shows a change.
//
// Writes (RESOLVE_FOR_WRITE) stay inside the game folder and the save folder: a drive letter, or
// a path that leads anywhere else (an absolute path, ".." that climbs out), is refused.
// This check is lexical; the file services act only through the write fence (write_fence.h),
// which opens the folders on the way without following links.
#pragma once

#include <string>
#include <vector>

enum : int { RESOLVE_FOR_READ = 0, RESOLVE_FOR_WRITE = 1 };

// Resolves enginePath into native. 0 on success; -1 for an empty path, a drive letter, a
// path that cannot be converted, or (for writes) a path outside the writable folders.
int ResolveEnginePath(const char* enginePath, int purpose, std::string* native);

// Resolves for reading, and -1 as well when the resolver saw that no entry stands at the path
// (a part matched nothing in its folder), which spares the caller an open that would fail.
int ResolveExistingEnginePath(const char* enginePath, std::string* native);

// Splits a write path into the folder that fences it and the native parts beneath that
// folder. The fencing folder is the game folder for every path inside it (a save folder inside
// the game folder is one of the parts beneath), else the save folder. *namesFolder is set when
// the path names the game folder or the save folder itself. Nothing is opened: the write fence
// (write_fence.h) walks the parts without following links. -1 when the path is refused as
// ResolveEnginePath refuses writes.
int ResolveWriteBeneath(const char* enginePath, std::string* root, std::vector<std::string>* beneath,
                        int* namesFolder);
// Names the save folder (engine form, absolute or relative to the game folder) as a second
// place where writes are allowed. An empty or null path allows only the game folder.
void SetSaveFolderForWrites(const char* enginePath);

// 1 when the two names are equal up to the case of ASCII letters (bytes 0x80 and above must be
// equal), else 0.
int EqualNoCaseAscii(const char* a, const char* b);

// Drops the kept listing of a native folder. The file services call it after they create,
// replace or delete an entry there, so the next look-up reads the folder again.
void ForgetFolderListing(const std::string& nativeFolder);
