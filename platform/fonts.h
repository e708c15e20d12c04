// The font service: the installed font faces (from fontconfig) and one character at a time drawn
// into a 1-bit glyph canvas (through FreeType), with a glyph cache that keeps FreeType off the
// steady-state path. It stands where the engine's font layer would ask the system for its font
// families and for a character drawn with a font. The same service serves real runs and tests;
// tests can replace the face list and the rasteriser with hooks (below) so that most of them do
// not depend on installed fonts or on a FreeType version.
//
// Face names are CP932 (Shift-JIS) texts. Characters are one Shift-JIS byte or a lead byte and
// its trail byte. All calls are made on the thread that runs the frames; nothing is locked.
#pragma once

#include <cstdint>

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
// baseline at the face's ascent. Ink outside the canvas is cut. 0 drawn (a character without a
// glyph draws no ink), -1 when the face cannot be opened.
int RenderFontGlyph(const GlyphRequest* request, uint8_t* bits, int32_t edge);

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
