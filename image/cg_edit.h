// The CG edit command (slot 2): one call changes the pixels of one CG by one operation chosen
// from the script's arguments (a filter, resize, rotation, composition, fill, copy, swap,
// sprite paste or text), with up to three further CGs that are made when missing. Also the
// pixel-op dispatcher that decides where a filter's result goes, the swap of two CG nodes and
// the start-up installation of the edit and frame-set commands.
#pragma once

#include <cstdint>

#include "tree_node.h"

enum : int32_t { CG_EDIT_SLOT = 2 };

// Message ids of the edit command (texts from the error-message file).
enum : int32_t {
    MSG_EDIT_VALUE_RANGE = 101000,    // value or destination size out of range
    MSG_EDIT_SWAP_RECT = 101281,      // swap with a rectangle argument
    MSG_EDIT_ROTATE_RECT = 101282,    // rotation with a rectangle argument
    MSG_EDIT_MOSAIC_RECT = 101283,    // mosaic with a rectangle argument
    MSG_EDIT_SCATTER_RECT = 101284,   // scatter with a rectangle argument
    MSG_EDIT_FURTHER_FOLDER = 101291, // a further CG's path names a folder
    MSG_EDIT_COPY_NO_SECOND = 101296, // copy without a second CG
    MSG_EDIT_SWAP_NO_SECOND = 101297, // swap without a second CG
    MSG_EDIT_COMPOSE_NO_SECOND = 101298,  // composition without a second CG
};

// Command slot 2. 0 go on; -1 stop the thread for this frame (after an error or a failed
// operation).
int CmdCgEdit();

// Runs pixel op number op over the inclusive rectangle of the target's pixels (the rectangle
// lies inside the target). count 0 replaces the target's pixels by the result; count >= 1
// gives the result to the second CG and leaves the target's pixels alone. mode is the fill mode
// of op 22. 0, or -1 when no buffer could be made. A target without pixels, an unknown op or an
// empty rectangle changes nothing.
int RunPixelOp(int32_t op, TreeNode* target, TreeNode* second, int32_t left, int32_t top, int32_t right,
               int32_t bottom, int32_t value, uint32_t colour, int32_t count, int32_t mode);

// Exchanges two CG nodes' names and sort keys (each keeps its record); mode 1 also exchanges
// x and y, mode 2 also visibility, opacity, mask threshold and softness and blend mode. 0.
int SwapCgNodes(TreeNode* a, TreeNode* b, int32_t mode);
// Re-inserts each node under its own parent with the other's sort key. 1, or 0 when a node is
// missing.
int SwapSortKeys(TreeNode* a, TreeNode* b);
// Recomposes a folder CG from its children at once as an opaque composite.
void RecompositeFolder(TreeNode* node);

// Start-up: installs the edit command (slot 2) and the frame-set commands (slots 91 to 93).
void InstallImageEditCommands();
