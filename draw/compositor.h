// The CPU compositor: fine dirty marking up the CG tree, composition of a window's CG tree
// folder by folder (only the dirty rectangle, from the topmost child that hides everything
// beneath it), clipping of a child to the folder's dirty rectangle, the mask weight table, and
// the per-frame reset of the dirty marks. Child rows are blended by the draw workers.
#pragma once

#include <cstdint>

#include "cg_image.h"
#include "tree_node.h"

// The part of a child that falls inside the folder's dirty rectangle, in pixels. Written
// immediately before a blend job is filled from it; the compose operations write it too.
struct ClipResultRecord {
    int32_t sourceX;  // first pixel to draw, in the child's own pixels
    int32_t sourceY;
    int32_t targetX;  // where it lands in the folder
    int32_t targetY;
    int32_t width;
    int32_t height;
};
extern ClipResultRecord ClipResult;

// What the compositor needs of each of the four engine windows. The window code publishes each
// window's root, shown flag and size here from its WindowContext (PublishWindowToCompositor);
// the blackPainted mark set here is moved into the WindowContext by PresentWindow.
struct CompositorWindow {
    TreeNode* rootCg;      // the window's root CG folder; null when none
    uint8_t shown;         // 1 while the window is shown
    int32_t width;         // logical size, pixels
    int32_t height;
    uint8_t blackPainted;  // set to 1 by ComposeWindow once the window shows a picture
};
enum : int32_t { COMPOSITOR_WINDOWS = 4 };
extern CompositorWindow CompositorWindows[COMPOSITOR_WINDOWS];

// Receives the resolved tree path of a mask CG.
extern char MaskPathBuffer[1024];

// Merges each node's placement (low 32 bits of x and y) into its parent's dirtyRect, from the
// node up to the top of its tree, and marks the parents dirty. A null node does nothing. 0.
int MarkDirtyUpwards(TreeNode* node);

// Composes window index (0..3) when it is shown, has a visible root CG and the root is dirty.
// Returns QuitFlag (0 or 1), or -1 when composition failed.
int ComposeWindow(int index);

// Brings a folder's composite up to date over its dirty rectangle. nested is 0 for a window
// root (its composite is marked as carrying alpha) and 1 otherwise. 0, or -1 on failure (a mask
// path that cannot be resolved; a mask of another size than its child, reported as 100310).
int ComposeCgTree(TreeNode* folder, int32_t nested);

// Folds the node's dirtyRect into its updateRect (the whole CG when wholeDirty is set).
void MergeDirtyRect(TreeNode* node);

// Writes ClipResult: the child's placement intersected with the folder's dirtyRect, per axis by
// the overflow bits (4 left, 8 right, 1 top, 2 bottom). Bits above 15 write nothing.
void ClipChildToFolder(const CgImage* folder, const CgImage* child, int32_t bits);

// Clears the dirty marks of every CG of the sibling list and of all folders below it.
void ResetDirtyBounds(TreeNode* first);

// Rebuilds MaskWeightTable from a mask threshold and softness; with applyOpacity 1 every weight
// is then scaled by opacity/256 (the compositor), with 0 not (the rule-image wipe).
void BuildMaskWeightTable(int32_t threshold, int32_t softness, int32_t opacity, int32_t applyOpacity);
