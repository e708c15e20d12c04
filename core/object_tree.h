// The named object trees: lookup, insertion in sort-key order, unlinking, moving, script-path
// resolution and the creation of the four trees at start-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tree_node.h"

extern TreeNode* CgTreeRoot;
extern TreeNode* MenuTreeRoot;
extern TreeNode* ThreadTreeRoot;
extern TreeNode* SoundTreeRoot;

// Current-folder texts, 256 bytes each, joined in front of relative script paths.
extern char CurrentCgFolder[256];
extern char CurrentMenuFolder[256];
extern char CurrentThreadFolder[256];
extern char CurrentSoundFolder[256];

// 1 for the Shift-JIS lead bytes 0x81..0x9F and 0xE0..0xFC.
extern const uint8_t ShiftJisLeadBytes[256];
// Bytes of the character at p: 2 for a lead byte followed by a non-NUL byte, else 1. Scans of
// names and paths step by this, so a trail byte is never taken for "/", "\" or a space.
inline size_t ShiftJisCharBytes(const char* p) {
    return ShiftJisLeadBytes[uint8_t(p[0])] && p[1] ? 2 : 1;
}
// Non-zero for ".", "/" and ":"; filled by the core initialisation.
extern uint8_t PathCharTable[256];
void FillPathCharTable();

// Tree paths have at most 1023 bytes; callers' buffers for them hold 1024.
enum : int { TREE_PATH_SIZE = 1024 };

// Name hash of a part: adler32 with start value 0, masked to 31 bits.
uint32_t NameHash(const char* part, size_t length);

// The first folder child of parent whose name is the length bytes at part (part need not be
// NUL-terminated). Leaves never match.
TreeNode* FindChildByName(TreeNode* parent, const char* part, size_t length);
// Walks treePath from root: every part before a "/" must be a folder (a missing one reports
// 100230 naming it, fatal, and gives null); the last part is matched by name among the children
// of the folder reached, mode 0 leaf only, 1 folder only, anything else either (first in sibling
// order). A missing last part gives null without a report. A null root gives null.
TreeNode* FindNodeByPath(TreeNode* root, const char* treePath, int8_t mode);
// The folder that holds treePath's last part (root itself when the path has no "/"); a missing
// folder part reports 100230, fatal, and gives null.
TreeNode* ResolveParentFolder(const char* treePath, TreeNode* root);
// Links node under parent before the first child with a greater key (after every equal key),
// stores key in the node and counts the child. Returns parent.
TreeNode* InsertChildSorted(TreeNode* parent, TreeNode* node, int64_t key);
// Removes node from its parent's child list; the node keeps its parent pointer, children, name
// and payload. Null does nothing.
void UnlinkChild(TreeNode* node);
// The n-th child counting from 1 (n <= 1 gives the first); null past the last or without children.
TreeNode* GetNthChild(TreeNode* node, int64_t n);
// Re-inserts node under its parent with a new key (behind equal keys). 1 moved, 0 for a null
// node or a root.
int MoveNodeToSortKey(TreeNode* node, int64_t key);
// Frees a node's name and the node itself (not its payload or children); the owner unlinks it
// first.
void FreeTreeNode(TreeNode* node);

// Creates a node named after the last part of treePath under its parent folder (resolved from
// root), links it at key and attaches payload. Reports 100230 / 100010 / 900020 as the owners'
// creation rule says; returns null on failure (payload then still belongs to the caller).
TreeNode* CreateTreeNode(TreeNode* root, const char* treePath, uint8_t isFolder, int64_t key,
                         void* payload);

// Writes the tree path for a script path into out (outSize bytes, 1024 for object paths).
// Returns 1 for a folder path, 0 for a leaf, -1 for an error.
int ResolveScriptPath(char* out, size_t outSize, const char* scriptPath, const char* currentFolder,
                      uint8_t allowSpaces);

// Creates the four trees at start-up (CG, thread, sound, menu, in that order) and sets the
// current-folder texts. width and height are the main window's logical size, which the CG
// root and the folder "W0" take. Returns the node of the folder "W0", the main window's root
// CG, for start-up to store in the main window's record; null when it could not be created
// (the failure has been reported).
TreeNode* BuildObjectTrees(int32_t width, int32_t height);
// Frees the four trees with every node and payload and clears their roots (tests, and a
// shutdown that wants a clean heap). Each node's payload goes once through its owner's
// Free*Payload function, so this suits trees whose payloads are not shared between nodes (as
// BuildObjectTrees leaves them); CG records shared by reference are freed by the CG owner.
void FreeObjectTrees();
