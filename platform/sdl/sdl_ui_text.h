// Text and fills for the pictures the SDL backend draws itself (popup menus, boxes, dialogs):
// Shift-JIS text through the font service's smoothed glyphs, each set at its own advance, into a
// B,G,R,A pixel vector; showing such a picture in its window; handing the events a modal loop
// kept back to the engine.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <vector>

// The cell height of the backend's own text, in pixels.
enum : int32_t { UI_FONT_HEIGHT = 16 };

// The font face the backend draws with, chosen so that Japanese and Latin text both show:
// "IPA Pゴシック", else "IPAゴシック" (fonts-ipafont-gothic, which tools/setup-deps installs;
// the proportional face takes the place of the "ＭＳ Ｐゴシック" of the classic dialogs),
// else the face fontconfig matches for Japanese sans-serif text that has the Latin letters, else
// the first face that opens, else -1 (text is then left out; the pictures still work). A
// character the face lacks comes from a face that has it (platform/fonts.h).
int32_t SdlUiFontFace();

// Bytes of the Shift-JIS character at p: 2 for a lead byte followed by a byte, else 1.
int32_t SdlUiCharBytes(const char* p);

// Width of the character at p in the backend's face: its glyph's advance (half a cell for one
// byte, a whole cell for two, when there is no face).
int32_t SdlUiCharWidth(const char* p);

// Width of a text: the sum of its characters' advances.
int32_t SdlUiTextWidth(const char* text);

// Fills [x0,x1) x [y0,y1) of the w-wide picture px with colour c, clipped to the picture.
void SdlUiFill(std::vector<uint32_t>& px, int32_t w, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t c);

// Draws text smoothed with its top-left corner at (x, y), each character at the pen position the
// advances of those before it give, blending colour over the picture by the glyph's coverage,
// clipped to the picture.
void SdlUiDrawText(std::vector<uint32_t>& px, int32_t w, int32_t face, const char* text, int32_t x, int32_t y,
                   uint32_t colour);

// Shows the w x h picture px in the window (through the window's surface).
void SdlUiShowPicture(SDL_Window* window, std::vector<uint32_t>& px, int32_t w, int32_t h);
