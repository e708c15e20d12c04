// Where the engine's executable is, and the current folder.
#pragma once

#include <cstddef>

// The executable as invoked: argv0 made absolute against the current folder, without
// resolving symbolic links (so a game folder can hold a link to an installed engine), with
// "." parts and repeated "/" dropped. When argv0 holds no "/" (found through PATH), the
// running image /proc/self/exe is taken instead. Returns 0, -1 when the path cannot be found,
// or -2 when it does not fit out (out_size bytes).
int FindExecutableNativePath(const char* argv0, char* out, size_t out_size);

// The executable's path with its folder as the system reaches it: every ".." and symbolic link
// in the folder resolved, the file name kept as given (it may be a link to an installed engine).
// Every spelling of one folder gives the same path. Returns 0, -1 when the folder cannot be
// resolved (it does not exist), or -2 when the path does not fit out (out_size bytes).
int ResolveExecutableFolder(const char* native_path, char* out, size_t out_size);

// Makes a native folder the current folder. 0 on success.
int SetCurrentFolder(const char* native_folder);

