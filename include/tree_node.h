// TreeNode: one node of the engine's four named object trees (CGs, script threads, sound
// objects, menu items). Allocated cleared with AllocZeroed; the operations live in
// core/object_tree.h.
#pragma once

#include <cstdint>

struct TreeNode {
    TreeNode* firstChild;    // null when the node has no children
    TreeNode* lastChild;     // null when the node has no children
    TreeNode* prevSibling;   // null for the first child
    TreeNode* nextSibling;   // null for the last child
    TreeNode* parent;        // null for a root
    char* name;              // owned, NUL-terminated, one path part without "/"; null for a root
    int32_t nameLength;      // bytes of name without the terminator
    uint32_t nameHash;       // adler32 (start 0) & 0x7FFFFFFF, plus 0x80000000 for a folder
    int32_t childCount;
    int64_t sortKey;         // siblings stand in ascending signed order, ties in insertion order
    uint8_t isFolder;        // 1 folder, 0 leaf
    void* payload;           // the owner's record (CgImage, ScriptThread, SoundObject, MenuItem)
    // Scheduler: counts every link and unlink among this node's children, so a walk by position
    // knows when a sibling pointer it holds still stands where it found it.
    uint32_t childEdits;
};
