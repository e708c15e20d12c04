// What the operations of the CG edit command share: the buffer rule for their results (the CG
// allocation rule with both sides bounded), the hand-over of a new buffer to a CG, and the
// record of the command's call that the operations read. The command itself is in
// image/cg_edit.h; the filters, resizes and compositions in cg_filters.h, cg_resize.h and
// cg_compose.h.
#pragma once

#include <cstdint>

#include "include/cg_image.h"
#include "tree_node.h"

// Largest width and height an edit result may have.
enum : int32_t { EDIT_MAX_SIDE = 8192 };

// A new pixel buffer of width x height by the CG allocation rule, with no file name. Sizes are
// taken in 64 bits: a side above 8192 shows the size box and reports 100010, a side below 1 or
// no memory reports 100010 (all fatal) and gives null. clear: the pixels start as 0 (for
// kernels that leave some pixels unwritten); otherwise only the spare bytes are cleared.
uint8_t* AllocEditPixels(int64_t width, int64_t height, bool clear);

// Installs pixels (width x height) as the CG's buffer: marks the old extent dirty, releases the
// old buffer unless it is the new one, stores the new size and marks the new extent dirty.
void ReplaceCgPixels(TreeNode* node, CgImage* cg, uint8_t* pixels, int32_t width, int32_t height);

// The CG record of a node, or null.
inline CgImage* EditRecord(TreeNode* node) {
    return node != nullptr ? static_cast<CgImage*>(node->payload) : nullptr;
}
