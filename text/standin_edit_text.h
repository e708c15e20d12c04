// Stand-in for the glyph layer as the CG edit command's text operation uses it: choosing the
// current font slot and drawing one character into a CG. Until the glyph layer lands, a slot
// choice is ignored and a character draws nothing and advances the pen by 0 (the text
// operation then changes no pixel). The glyph layer replaces this file and its .cpp.
#pragma once

#include <cstdint>

#include "tree_node.h"

// Makes font slot n (0..7) current for text drawn into CGs; other values are the glyph
// layer's to refuse.
void SelectEditFontSlot(int64_t slot);
// Draws the character at text (bytes 1, or 2 for a Shift-JIS lead byte and its trail byte) into
// the node's CG with the current slot's settings, its cell's top-left pixel at (x, y), with the
// outline-or-shadow width effectWidth (0 plain, 1..10 outline, 11 and more shadow). Returns the
// pen's advance in pixels.
int32_t DrawEditTextChar(TreeNode* node, const char* text, int32_t bytes, int32_t x, int32_t y, int32_t effectWidth);
