// The CG commands that make, change, query and delete CGs: the CG object command (slot 1), the
// CG delete command (slot 3) and the CG query command (slot 4), with the clamped argument
// operator and the folder deletion they use.
#pragma once

#include <cstdint>

#include "tree_node.h"

enum : int32_t {
    CG_OBJECT_SLOT = 1,
    CG_DELETE_SLOT = 3,
    CG_QUERY_SLOT = 4,
};

// Message ids of the CG commands.
enum : int32_t {
    MSG_CG_NO_SORT_KEY = 100240,        // new leaf without a sort key (command name)
    MSG_CG_RESIZE_ONE_SIDE = 100243,    // leaf canvas resize with only one of width and height
    MSG_CG_RESIZE_NO_IMAGE = 100244,    // leaf canvas resize without an image load
    MSG_CG_NOTHING_TO_CREATE = 101230,  // new leaf without image or share source (name, path)
    MSG_CG_SHARE_MISSING = 101250,      // share source not found (command name, source path)
    MSG_CG_FOLDER_IMAGE = 101280,       // image or share source for a folder (command name)
    MSG_CG_QUERY_NO_POSITION = 101295,  // CG-position query without x or y (command, parameter)
};

// Command slot 1: creates a CG (from an image, as a further reference to another CG, or as a
// folder) and sets its image, pending visibility and opacity, position, sort key, size, mask,
// blend mode, GPU drawing fields and script value. 0 go on; -1 stop the thread (after errors).
int CmdCgObject();
// Command slot 3: removes a CG, or a folder with everything below it. A missing CG is no error.
int CmdCgDelete();
// Command slot 4: stores one property of a CG into a script variable (0 or "" for a missing CG).
int CmdCgQuery();

// The argument operator with bounds: "=" gives argument unchanged; "+=" caps at maximum;
// "-=" floors at minimum; "*=" and "/=" clamp to both; "/=" by 0 and unknown operators keep
// current unchanged.
int64_t ApplyArgOperatorClamped(int32_t op, int64_t current, int64_t argument, int64_t minimum,
                                int64_t maximum);

// Frees every child of node, each folder's children before the folder.
void FreeChildNodes(TreeNode* node);
// FreeChildNodes, then the node itself.
void DeleteCgFolder(TreeNode* node);

// The name of a command slot from the loaded command list ("" when the list does not hold it).
const char* CommandSlotName(int32_t slot);
// The name of parameter id parameterId of a command slot ("" when the list does not hold it).
const char* ParameterSlotName(int32_t slot, int32_t parameterId);
