// Writes a small TrueType font for tests: each glyph is a set of rectangles on whole pixels of a
// 20-pixel cell (ascent 16, descent 4, 50 font units to a pixel), so every FreeType version
// rasterises it at 20 pixels to exactly those pixels. The font has a Unicode character map,
// horizontal metrics, Windows ascent and descent, and a family name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum : int32_t {
    TEST_FONT_CELL = 20,     // the cell height the rectangles are designed for
    TEST_FONT_ASCENT = 16,   // baseline row at that height
    TEST_FONT_UNITS_PER_PIXEL = 50,
};

// A rectangle in pixels of the 20-pixel cell: left column, top row, width and height.
struct TestGlyphRect {
    int32_t x, y, w, h;
};
struct TestGlyph {
    uint32_t codePoint;  // Unicode, at most 0xFFFE
    int32_t advance;     // pixels
    std::vector<TestGlyphRect> rects;
};

// The font file's bytes.
std::vector<uint8_t> WriteRectangleFont(const std::string& family, const std::vector<TestGlyph>& glyphs,
                                        bool fixedPitch = false);

// The folders of the font faces the project installs (tools/setup-deps): Debian's IPA Gothic and
// IPA Mincho packages.
std::vector<std::string> ProjectFontFolders();

// Writes folder/fonts.conf, a fontconfig configuration that lists only the fonts in fontFolders
// (no system configuration, no user fonts), keeps its cache in folder/cache, and declares each
// family of japaneseFamilies Japanese (language "ja") when its files are scanned, as fontconfig
// would for a face that covers Japanese. Returns the file's path. A test points FONTCONFIG_FILE
// at it before the font service starts fontconfig, so the faces it sees are these alone.
std::string WriteFontconfigFile(const std::string& folder, const std::vector<std::string>& fontFolders,
                                const std::vector<std::string>& japaneseFamilies = {});

// Writes a rectangle font (WriteRectangleFont) to path; false when it cannot be written.
bool WriteRectangleFontFile(const std::string& path, const std::string& family, const std::vector<TestGlyph>& glyphs);

// Points fontconfig at a configuration of the given font folders (and the families declared
// Japanese, see WriteFontconfigFile) written into a scratch folder, and restarts the font
// service so that its next call lists those faces alone. Returns the scratch folder, which the
// caller removes.
std::string UseFontFoldersForTests(const std::vector<std::string>& folders,
                                   const std::vector<std::string>& japaneseFamilies = {});

// The project's fonts only (ProjectFontFolders), the same way; the configuration is written once
// per process and removed at its end.
void UseProjectFontsForTests();
