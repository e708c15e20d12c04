// Upkeep of CgImage records and CG-tree nodes: creating, sharing and freeing records and nodes,
// the pixel-buffer allocation rule, the key colour, coarse dirty marking of a node and its
// ancestors, and the per-frame move of pending visibility and opacity into the live fields.
// The record itself is in include/cg_image.h; composition and fine dirty marking are in
// draw/compositor.h.
#pragma once

#include <cstdint>

#include "include/cg_image.h"
#include "tree_node.h"

// The colour of pixels whose alpha is 0 after an image load: B, G, R 0x80 and alpha 0.
extern const uint32_t KeyColour;

// Bytes of a pixel buffer for width x height by the one allocation rule: one spare row and
// four spare bytes beyond the pixels (width*4*(height+1) + 4). -1 when width or height is
// below 1 or the size does not fit in 32 bits (such a buffer is refused like a failed
// allocation).
int64_t CgPixelBufferBytes(int32_t width, int32_t height);

// Allocates a zeroed record with the defaults (visible, opacity 256, 1 x 1, mask threshold 256,
// gpuLevel 128, gpuColour 0x808080) and its two empty 261-byte texts, makes it the node's
// payload and sets refCount to 1. No pixel buffer. 0, or 1 after reporting 100010 (fatal); the
// node then keeps no payload. A null node returns 1 without a report.
int AttachNewCgImage(TreeNode* node);
// AttachNewCgImage and the new record; null for a null node or a failed attachment.
CgImage* CreateNodeCgImage(TreeNode* node);
// Makes record the node's payload and adds 1 to refCount when both are given; always 0. A payload
// the node held before is not released.
int AddCgImageReference(TreeNode* node, CgImage* record);
// Null for a null node, else AddCgImageReference and the record.
CgImage* ShareCgImage(TreeNode* node, CgImage* record);

// Resizes old (or allocates when old is null) to the buffer size of width x height; contents are
// kept up to the smaller size and not cleared beyond it, except the spare row and spare bytes,
// which are cleared so that kernels reading one pixel past a row read zeros. A width above 8192
// shows the size box and reports 100010; any other failure reports 104030 naming fileName, or
// 100010 when fileName is null; all fatal. On failure the result is null and old is left as it
// was (still owned by the caller).
uint8_t* AllocCgPixels(uint8_t* old, int32_t width, int32_t height, const char* fileName);
// The size refusal of the allocation rule: the system-modal box "ＣＧサイズが大きすぎます。
// X=%d, Y=%d" with the size, then 100010 (fatal).
void ReportCgTooLarge(int64_t width, int64_t height);

// Creates a bare node (no payload) for the last part of path under the folder that holds it,
// resolved from root. Null path: 900020; missing folder part: 100230 (by the resolver);
// allocation failure: 100010; all fatal and null.
TreeNode* CreateCgNode(TreeNode* root, const char* path, uint8_t isFolder, int64_t sortKey);

// Takes a CG node out of its tree, clears the root of every window that shows it (with or
// without the record's window-root mark) and the drag layer when it is the node, forgets it as
// the message-text target, drops its
// reference to its record (releasing textures, pixels and texts at 0, and then the record
// itself) and frees the node and its name. A null node does nothing.
void FreeCgNode(TreeNode* node);

// Every pixel whose alpha byte is 0 becomes KeyColour. Does nothing without pixels.
void ApplyKeyColour(CgImage* cg);

// Coarse dirty marking: the node and each ancestor (up to and including the top node, stopping
// at a node without payload) merge their own placement into their own dirtyRect.
void MarkPlacementDirtyUpwards(TreeNode* node);

// Walks the sibling list that starts at first, and every folder below it, moving pending
// visibility and opacity into the live fields; a changed CG is marked with MarkDirtyUpwards.
void ApplyPendingVisibility(TreeNode* first);

// Capture of the GPU layer drawing into a CG: no operation creates the surface it needs, so it
// changes nothing and returns 0.
int CaptureScreenToCg(TreeNode* node);

// ResyncFrameClock (the pacer's clock reset after a load) lives with the pacer in
// host/frame_loop.h.

// Provided by the message-text module: forgets node when it is the message text's target.
void ForgetMessageTargetNode(TreeNode* node);
