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
// Non-zero for ".", "/" and ":"; filled by the core initialisation.
extern uint8_t PathCharTable[256];
void FillPathCharTable();

// Name hash of a part: adler32 with start value 0, masked to 31 bits.
uint32_t NameHash(const char* part, size_t length);

TreeNode* FindChildByName(TreeNode* parent, const char* part, size_t length);
// mode: 0 leaf only, 1 folder only, anything else either.
TreeNode* FindNodeByPath(TreeNode* root, const char* treePath, int8_t mode);
TreeNode* ResolveParentFolder(const char* treePath, TreeNode* root);
TreeNode* InsertChildSorted(TreeNode* parent, TreeNode* node, int64_t key);
void UnlinkChild(TreeNode* node);
TreeNode* GetNthChild(TreeNode* node, int64_t n);
int MoveNodeToSortKey(TreeNode* node, int64_t key);

// Creates a node named after the last part of treePath under its parent folder (resolved from
// root), links it at key and attaches payload. Reports 100230 / 100010 / 900020 as the owners'
// creation rule says; returns null on failure (payload then still belongs to the caller).
TreeNode* CreateTreeNode(TreeNode* root, const char* treePath, uint8_t isFolder, int64_t key,
                         void* payload);

// Writes the tree path for a script path into out (outSize bytes, 1024 for object paths).
// Returns 1 for a folder path, 0 for a leaf, -1 for an error.
int ResolveScriptPath(char* out, size_t outSize, const char* scriptPath, const char* currentFolder,
                      uint8_t allowSpaces);

void BuildObjectTrees();
