// The compose operations of the CG edit command: the target drawn onto the second CG with alpha
// and opacity, masking by equality or difference, the cross-fade of two CGs into a third, the
// rule-image wipe into a fourth, trimming to the opaque bounds, margins, and the GPU sprite
// paste. Placed CGs may stick out of the destination on any side; ClipComposeRect cuts them to
// the overlap (ClipResult, draw/compositor.h).
#pragma once

#include <cstdint>

#include "include/cg_image.h"
#include "tree_node.h"

// Writes ClipResult: the overlap of source (sw x sh) placed at (x, y) in dest (dw x dh).
// Computed in 64 bits; an empty overlap gives a width or height of 0 or less.
void ClipComposeRect(const CgImage* dest, const CgImage* source, int32_t x, int32_t y);

int BlitCgOnto(TreeNode* target, TreeNode* second, int32_t x, int32_t y);
int BlitCgWithTargetOpacity(TreeNode* target, TreeNode* second, int32_t x, int32_t y);
int MaskDifferences(TreeNode* target, TreeNode* second, int32_t x, int32_t y);
int MaskEqualities(TreeNode* target, TreeNode* second, int32_t x, int32_t y);
int CrossfadeCgs(TreeNode* target, TreeNode* second, TreeNode* third, int32_t x, int32_t y, int32_t value);
int WipeByRuleCg(TreeNode* target, TreeNode* second, TreeNode* third, TreeNode* fourth, int32_t x, int32_t y,
                 int32_t progress, int32_t vagueness);
// Fills MaskWeightTable for the wipe: the compositor's mask rule without the opacity step.
void BuildRuleWeightTable(int64_t threshold, int64_t softness);
// One row of the wipe over bytes bytes: each pixel with weight w = MaskWeightTable[rule blue]
// above 1 becomes second - ((w * (second - first)) >> 8) per byte, else second.
void MixByRuleWeights(const uint8_t* first, const uint8_t* second, const uint8_t* rule, uint8_t* out, size_t bytes);
// Side flags: 8 top, 4 bottom, 2 left, 1 right. 0, or -1 when no buffer could be made.
int TrimToOpaqueBounds(TreeNode* target, TreeNode* second, int32_t count, int32_t sides);
// Margins may be negative (which cuts). 0, or -1 (no buffer, or no pixel left: a plain box).
int AddCgMargins(TreeNode* target, TreeNode* second, int32_t count, int64_t left, int64_t right, int64_t top,
                 int64_t bottom);
// Hands the target to the GPU texture upload of the second CG. 0, or -1 after a failed upload
// (written to the debug log).
int PasteCgBySprite(TreeNode* target, TreeNode* second);
