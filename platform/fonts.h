// The font service: the installed font faces (from fontconfig) and one character at a time drawn
// into a 1-bit glyph canvas (through FreeType), or smoothed for the pictures the backend draws
// itself, with a glyph cache that keeps FreeType off the steady-state path. It stands where the
// engine's font layer would ask the system for its font families and for a character drawn with
// a font. A character the face lacks is drawn from a face that has it, as the system's font
// linking does. The same service serves real runs and tests; tests can replace the face list
// and the rasteriser with hooks (below) so that most of them do not depend on installed fonts or
// on a FreeType version.
//
// Face names are CP932 (Shift-JIS) texts. Characters are one Shift-JIS byte or a lead byte and
// its trail byte. Calls come from more than one thread: the frames draw message text while the
// main thread draws the backend's menus and boxes. One lock inside the service serialises every
// call, so the faces and the glyph cache are never used by two threads at once.
#pragma once

#include <cstdint>
#include <vector>

// One installed face (a font family: its regular and, when installed, its bold file).
struct FontFaceEntry {
    const char* name;  // CP932 face name, owned by the service; the family's Japanese name when
                       // it has one, else its first name
    uint8_t japanese;  // 1 when the face's language coverage includes Japanese
    uint8_t pitch;     // pitch bits: 1 fixed pitch, 2 variable pitch (from FreeType)
};

// The installed faces: one entry per face name, Japanese faces first, then by the bytes of the
// name, so the order does not depend on the order fontconfig happens to list files in. Listed on
// first use and kept; *entries stays valid until AddFontFile or ReleaseFontService. Faces whose
// name has no CP932 form are left out.
int32_t ListFontFaces(const FontFaceEntry** entries);

// The face with exactly this CP932 name, -1 when none is listed.
int32_t FindFontFace(const char* name);

// The listed face fontconfig ranks first for Japanese sans-serif text among the Japanese faces
// that also have the ASCII letters and digits; -1 when no listed face has them.
int32_t MatchJapaneseSansFace();

// Adds a font file (UTF-8 path) to the faces the service lists, for this process only (tests
// add a font they wrote). 0 added, -1 when fontconfig refuses the file. The next ListFontFaces
// lists again and the glyph cache is emptied, since face numbers may change.
int AddFontFile(const char* path);

// 0 when face number face (an index into ListFontFaces) can be opened for drawing, else -1.
int OpenFontFace(int32_t face);

// One character to draw.
struct GlyphRequest {
    int32_t face;           // index into ListFontFaces
    int32_t height;         // cell height in pixels: the face's ascent and descent together
    int32_t weight;         // 400 regular, 700 bold (a face without a bold file is emboldened)
    const char* character;  // Shift-JIS bytes
    int32_t characterBytes; // 1 or 2
};

// Draws the character into a square 1-bit top-down canvas of edge x edge pixels (rows of
// edge / 8 bytes, bit 7 of a byte its leftmost pixel, a 0 bit ink), clearing the bits of its ink
// and leaving every other bit as the caller set it: the cell's top-left corner at (0, 0), the
// baseline at the face's ascent. Ink outside the canvas is cut. A character the face has no
// glyph for is drawn from the face fontconfig finds for it (its character set holds the
// character), on this face's baseline. 0 drawn (a character no face has draws no ink), -1 when
// the face cannot be opened.
int RenderFontGlyph(const GlyphRequest* request, uint8_t* bits, int32_t edge);

// A character drawn smoothed (anti-aliased) for the backend's own pictures: its coverage and
// how far the pen moves after it.
struct SmoothGlyph {
    int32_t left;     // column of the first coverage column, from the character's pen position
    int32_t top;      // row of the first coverage row, from the cell's top (the baseline is at
                      // the face's ascent)
    int32_t width;    // coverage columns
    int32_t rows;     // coverage rows
    int32_t advance;  // pixels from this character's pen position to the next one's: the
                      // glyph's own advance (half a cell, or a whole one for two bytes, when no
                      // face has the character)
    std::vector<uint8_t> coverage;  // width x rows, top row first: 0 no ink to 255 full ink
};

// Draws the character smoothed into *out, with the same face choice and substitute faces as
// RenderFontGlyph. 0 drawn, -1 when the face cannot be opened. The test hooks do not reach it.
int RenderSmoothGlyph(const GlyphRequest* request, SmoothGlyph* out);

// The advance RenderSmoothGlyph gives the character (from the same cache entry), for measuring
// text without copying its coverage; -1 when the face cannot be opened.
int32_t FontGlyphAdvance(const GlyphRequest* request);

// Test hooks: a non-null member replaces the service's own answer. SetFontServiceHooks(nullptr)
// goes back to fontconfig and FreeType.
struct FontServiceHooks {
    int32_t (*listFaces)(const FontFaceEntry** entries);
    int (*openFace)(int32_t face);
    int (*renderGlyph)(const GlyphRequest* request, uint8_t* bits, int32_t edge);
};
void SetFontServiceHooks(const FontServiceHooks* hooks);

// The glyph cache: rendered glyphs by face, height, weight and character, so that drawing a
// character again costs no FreeType call. Bounded: when it holds more than GLYPH_CACHE_BYTES of
// glyph bits it is emptied and refills.
enum : int64_t { GLYPH_CACHE_BYTES = 16 * 1024 * 1024 };
struct GlyphCacheStats {
    uint64_t hits;    // glyphs drawn from the cache
    uint64_t misses;  // glyphs rendered through FreeType
};
GlyphCacheStats GetGlyphCacheStats();
void ClearGlyphCache();

// Closes every face, FreeType and fontconfig, forgets the face list (and the files added with
// AddFontFile) and empties the cache (shutdown, tests). The next call starts over.
void ReleaseFontService();
