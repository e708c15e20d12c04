// The font catalogue, the eight text-style slots with their glyph canvases, and the three lookup
// tables the glyph blits use. The catalogue is listed once at start-up from the font service
// (platform/fonts.h); slot 0 is the message window's style, slots 1 to 7 serve text drawn into
// CGs. Drawing a character into a canvas and into a CG is text/glyph_draw.h.
#pragma once

#include <cstdint>

enum : int32_t {
    FONT_SLOT_COUNT = 8,
    GLYPH_CELL_MAX = 256,           // cell sizes 0..256 have a canvas size
    GLYPH_CANVAS_SIZE_ENTRIES = 257,
    COVERAGE_ALPHA_ENTRIES = 32,
};

// The installed faces, filled once at start-up and never changed afterwards.
struct FontCatalogueRecord {
    int32_t count;
    char** names;          // count owned CP932 face names
    uint8_t* notJapanese;  // 0 for a Japanese-script face, else 1
    uint8_t* proportional; // from the pitch bits: default 1, fixed 0, variable 1, value 3 255
};
extern FontCatalogueRecord FontCatalogue;

// One text-style slot.
struct FontSlot {
    int32_t fontIndex;     // entry of FontCatalogue
    int32_t cellWidth;     // character cell width, pixels (also the font's rendering size)
    int32_t cellHeight;    // character cell height, pixels
    int32_t bold;          // non-zero renders with weight 700
    uint32_t colour1;      // 0xRRGGBB
    uint32_t colour2;      // 0xRRGGBB; 0xFFFFFFFF (-1) means colour 1
    uint8_t gradientKind;  // 0..8
    uint8_t orientation;   // 0..3
    uint8_t smoothing;     // 1 = 4x oversampled blit
    uint8_t blitMode;      // 0 writes the whole cell, other values blend ink into the CG
};
extern FontSlot FontSlotTable[FONT_SLOT_COUNT];
extern int32_t CurrentFontSlot;  // 0..7

// One slot's glyph canvas: a square 1-bit top-down bitmap (rows of edge / 8 bytes, bit 7 the
// leftmost pixel, 0 ink, 1 background), made on first use and remade when the style changes.
// The last* fields are what the canvas was last made for (-1 before the first use).
struct GlyphCanvas {
    uint8_t* bits;        // owned, bitsSize bytes; null until made
    int32_t bitsSize;     // edge * edge / 8
    int32_t edge;         // pixels
    int32_t fontHeight;   // the face's cell height the characters are rendered at
    int32_t weight;       // 400 or 700
    int32_t lastCellWidth;
    int32_t lastCellHeight;
    int32_t lastFontHeight;
    int32_t lastBold;
    int32_t lastFontIndex;
};
extern GlyphCanvas GlyphCanvasTable[FONT_SLOT_COUNT];

// Lookup tables, built by InitFontSlots:
// for a canvas byte b (0 bits are ink): 256 x (ink in the high four bits) + (ink in the low four).
extern int32_t GlyphCoverageTable[256];
// Alpha of a coverage count 0..16 (and up to 31): 18 x i, at most 255.
extern uint8_t CoverageAlphaTable[COVERAGE_ALPHA_ENTRIES];
// Canvas edge of a cell size s = 0..256: ((4 s + 32) rounded down to a multiple of 32) + 32.
extern int32_t GlyphCanvasSizeTable[GLYPH_CANVAS_SIZE_ENTRIES];

// The canvas edge for a cell width, clamped into the table's range.
int32_t GlyphCanvasEdge(int32_t cellWidth);

// Start-up: lists the catalogue, gives every slot its default face (the first of the default
// faces the catalogue holds, else entry 0), makes slot 0 current and runs InitFontSlots. 0.
int BuildFontCatalogue();
// The lookup tables, the slot defaults and empty canvases. 0.
int InitFontSlots();
// Makes slot n current (callers pass 0..7; others are ignored).
void SelectFontSlot(int32_t n);
// 1 when 0 <= n < count (the current slot's font becomes entry n), else 0 and nothing changes.
int SetSlotFontByIndex(int32_t n);
// 1 when an entry's name equals text byte for byte (the first in catalogue order), else 0.
int SelectSlotFontByName(const char* text);
const char* GetSlotFontName();   // "" when the slot's entry does not exist
int32_t GetSlotFontIndex();
int8_t IsSlotFontProportional(); // 1, 0 or -1; 1 when the slot's entry does not exist
const char* GetFontName(int32_t n);  // "" outside the catalogue
uint8_t IsFontNonJapanese(int32_t n);
int32_t GetFontCount();
// Shutdown: frees every slot's canvas.
void ReleaseGlyphCanvases();
// Frees the catalogue too (tests that build it again).
void ReleaseFontCatalogue();
