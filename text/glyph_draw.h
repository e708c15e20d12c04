// Glyph drawing: one character rendered into the current text-style slot's 1-bit canvas
// (RenderGlyph, with PrepareGlyphCanvas making the canvas), and copied from there into a CG's
// pixels with a two-colour gradient, in one of four orientations, plain or 4 x 4 oversampled,
// once or several times for an outline or a shadow (DrawTextChar). DrawTextChar is the one
// routine that puts a character into a CG's pixels: the message step and the CG edit command's
// text operation call it once per character and advance their pen by its result.
//
// Characters are given as a pointer to NUL-terminated Shift-JIS text: the first byte, and the
// second only when the first is a lead byte and the second is not NUL.
//
// Every routine here works with the current slot (text/font_slots.h, SelectFontSlot). Cell
// widths and heights outside 0..256 are clamped into that range; a cell of width or height 0
// draws nothing.
#pragma once

#include <cstdint>

struct TreeNode;

// Shift-JIS bytes of the character that starts at text: 2 for a lead byte followed by a byte
// that is not NUL, 1 otherwise (also for a lone lead byte at the end of a text).
int32_t GlyphCharBytes(const char* text);

// Makes the current slot's canvas and face ready for a style: 0 when nothing had to change,
// 1 when they were made, -1 on failure (100010 when the canvas cannot be allocated, 102040 when
// the face cannot be opened; both fatal and reported).
int PrepareGlyphCanvas(int32_t cellWidth, int32_t cellHeight, int32_t bold, int32_t fontHeight, int32_t edge);

// Renders one character (one byte, or two at a lead byte) into the current slot's canvas at the
// cell width (four times the cell width when smoothing is 1) and measures it: the advance and
// height in pixels. Both 0 when the canvas cannot be made.
struct GlyphMeasure {
    int32_t advance;
    int32_t height;
};
GlyphMeasure RenderGlyph(const char* character, int32_t cellWidth, int32_t cellHeight, int32_t bold,
                         int32_t smoothing);

// Twelve corner bytes: red, green, blue of the glyph cell's top-left, top-right, bottom-left and
// bottom-right corner in glyph space, so that after the orientation's rotation the corners on
// screen are those of the gradient kind. colour2 0xFFFFFFFF (-1) means colour1.
void ComputeGradientColours(int32_t gradientKind, int32_t orientation, uint32_t colour1, uint32_t colour2,
                            uint8_t corners[12]);

// The style and place of one copy of the rendered glyph.
struct GlyphBlit {
    uint32_t colour1;       // 0xRRGGBB
    uint32_t colour2;       // 0xRRGGBB, 0xFFFFFFFF = colour1
    int32_t gradientKind;   // 0..8 (others draw colour 1)
    int32_t orientation;    // 0..3 (others draw as 0)
    int32_t cellWidth;
    int32_t cellHeight;
    int32_t x;              // the cell's top-left pixel in the target CG
    int32_t y;
    int32_t blitMode;       // 0 writes the whole cell, others only ink (blended when smoothed)
};
// One copy of the glyph rendered last into the current slot's canvas. A cell that does not lie
// wholly inside the CG draws nothing (hasAlpha is still set). Always 0.
int BlitGlyph(const GlyphBlit& blit, TreeNode* target);
int BlitGlyphSmoothed(const GlyphBlit& blit, TreeNode* target);

// The character's style for DrawTextChar.
struct TextCharStyle {
    uint32_t colour1;
    uint32_t colour2;
    int32_t gradientKind;
    int32_t orientation;
    int32_t cellWidth;
    int32_t cellHeight;
    int32_t bold;
    int32_t smoothing;    // 1 = the 4 x 4 oversampled blit
    int32_t effectWidth;  // 0 one copy; 1..10 an outline of nine copies; 11 and more a shadow of
                          // three copies at width - 10
    int32_t blitMode;
};
// Draws one character (one byte, or two at a lead byte) at (x, y) of the target CG in the
// current slot's face and returns its advance.
int32_t DrawTextChar(const char* character, const TextCharStyle& style, int32_t x, int32_t y, TreeNode* target);
