// The write fence: every change the engine makes on disk (a written file, a new folder, a
// deletion, a copy, the creation probe) happens in a folder that was opened beneath the game
// folder or the save folder one part at a time, never through a symbolic link. A link planted
// in either folder, a ".." or an absolute path therefore cannot carry a write outside them,
// and a later swap of a folder on the way cannot either, because the work is done through the
// open folder.
//
// openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS walks the parts in one call where the
// kernel has it; otherwise each part is opened with O_NOFOLLOW | O_DIRECTORY.
#pragma once

#include <string>

struct FencedTarget {
    int folder = -1;     // the folder that holds the entry, open; -1 when not open
    std::string leaf;    // the entry's name in that folder: never empty, "." or "..", no "/"
    std::string native;  // the entry's path as the resolver spells it (for listing upkeep)
};

// Opens the folder that holds enginePath's entry. createFolders: missing folders on the way
// are made (mode 0755), the game or save folder itself included. 0 on success; 1 when the path
// names the game or save folder itself, which is never a target, and that folder stands (reached
// without a link, like any other folder on the way); -1 when the path is refused: outside both
// folders, a link or a non-folder on the way, a part too long, or a part that is not a plain name.
int OpenFencedTarget(const char* enginePath, int createFolders, FencedTarget* out);
// Closes the folder (safe on a target that was never opened).
void CloseFencedTarget(FencedTarget* target);
// A path that reaches the entry through the open folder ("/proc/self/fd/N/leaf"), for calls
// that take paths: they act in that folder whatever happens to the folders above it. Where
// /proc is missing this is the resolver's path.
std::string FencedEntryPath(const FencedTarget& target);
// Test hook: non-zero makes the fence walk part by part even where openat2 exists.
void SetFenceWalkOnly(int on);
