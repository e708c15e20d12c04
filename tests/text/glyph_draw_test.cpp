// Glyph drawing with synthetic glyphs: the lookup tables, every gradient kind in every orientation
// at the cell's corners, the plain and smoothed blits in both blit modes with their alpha values,
// outline and shadow footprints, the fit test, canvas reuse, measuring, and cells whose canvas
// rows or sizes lie outside the tables.
#include <tuple>

#include "tests/text/text_fixture.h"

namespace {

const char KANJI[] = "\x93\xFA";  // 日: a two-byte character (synthetic glyph: a full cell)

TextCharStyle Style(uint32_t c1, uint32_t c2, int32_t kind, int32_t orientation, int32_t w, int32_t h,
                    int32_t smoothing = 0, int32_t effect = 0, int32_t blitMode = 0) {
    return TextCharStyle{c1, c2, kind, orientation, w, h, 0, smoothing, effect, blitMode};
}

TEST(GlyphTables, SizesCoverageAndAlpha) {
    InitFontSlots();
    const std::pair<int32_t, int32_t> sizes[] = {{0, 64}, {7, 64}, {8, 96}, {20, 128}, {24, 160}, {256, 1088}};
    for (const auto& [s, edge] : sizes) EXPECT_EQ(GlyphCanvasSizeTable[s], edge) << s;
    const std::pair<int32_t, int32_t> alpha[] = {{0, 0}, {3, 54}, {14, 252}, {15, 255}, {16, 255}, {31, 255}};
    for (const auto& [i, a] : alpha) EXPECT_EQ(CoverageAlphaTable[i], a) << i;
    // 0 bits are ink: the high nibble's count times 256 plus the low nibble's.
    const std::pair<int32_t, int32_t> coverage[] = {{0x00, 4 * 256 + 4}, {0xFF, 0}, {0x0F, 4 * 256}, {0x7E, 256 + 1}};
    for (const auto& [b, n] : coverage) EXPECT_EQ(GlyphCoverageTable[b], n) << b;
    // Sizes outside the table are clamped, never indexes.
    EXPECT_EQ(GlyphCanvasEdge(-5), 64);
    EXPECT_EQ(GlyphCanvasEdge(100000), 1088);
}

// Every kind in every orientation: the four on-screen corners of a fully inked cell carry the
// kind's corner colours (mid = colour 1 + (colour 2 - colour 1) / 2 per channel).
TEST_F(GlyphTest, GradientKindsLandOnTheirScreenCornersInEveryOrientation) {
    const uint32_t c1 = 0xFF2000, c2 = 0x0040FF, mid = 0x80307F;  // 255+(-255)/2, 32+32/2, 0+255/2
    const uint32_t table[9][4] = {
        {c1, c1, c1, c1}, {c1, c1, c2, c2}, {c2, c2, c1, c1}, {c1, c2, c1, c2}, {c2, c1, c2, c1},
        {c1, mid, mid, c2}, {mid, c1, c2, mid}, {c2, mid, mid, c1}, {mid, c2, c1, mid},
    };
    TreeNode* cg = MakeCg("W0/cg", 64, 64);
    for (int32_t kind = 0; kind <= 8; kind++) {
        for (int32_t o = 0; o <= 3; o++) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " orientation " << o);
            // A 20 x 12 cell: 20 wide and 12 high upright, 12 wide and 20 high turned.
            DrawTextChar(KANJI, Style(c1, c2, kind, o, 20, 12), 10, 10, cg);
            const bool turned = o == 1 || o == 3;
            const int32_t right = 10 + (turned ? 12 : 20) - 1, bottom = 10 + (turned ? 20 : 12) - 1;
            EXPECT_EQ(Pixel(cg, 10, 10), 0xFF000000u | table[kind][0]);
            EXPECT_EQ(Pixel(cg, right, 10), 0xFF000000u | table[kind][1]);
            EXPECT_EQ(Pixel(cg, 10, bottom), 0xFF000000u | table[kind][2]);
            EXPECT_EQ(Pixel(cg, right, bottom), 0xFF000000u | table[kind][3]);
        }
    }
}

// Kind 1 from red to blue on a 20 x 20 cell: row 10 is 0x790086 across the row; turned a quarter
// the colours still run from the top of the screen to the bottom.
TEST_F(GlyphTest, VerticalGradientRowsAreUniform) {
    TreeNode* cg = MakeCg("W0/cg", 40, 40);
    for (int32_t o : {0, 1}) {
        DrawTextChar(KANJI, Style(0xFF0000, 0x0000FF, 1, o, 20, 20), 0, 0, cg);
        for (int32_t x = 0; x < 20; x++) {
            EXPECT_EQ(Pixel(cg, x, 0), 0xFFFF0000u) << o;
            EXPECT_EQ(Pixel(cg, x, 10), 0xFF790086u) << o;
            EXPECT_EQ(Pixel(cg, x, 19), 0xFF0000FFu) << o;
        }
    }
}

// Colour 2 of -1 is colour 1; a cell 1 pixel wide or high takes the start colours.
TEST_F(GlyphTest, SameColourAndOnePixelCells) {
    TreeNode* cg = MakeCg("W0/cg", 40, 40);
    DrawTextChar(KANJI, Style(0x336699, 0xFFFFFFFF, 8, 0, 20, 20), 0, 0, cg);
    EXPECT_EQ(Pixel(cg, 19, 19), 0xFF336699u);
    for (auto [w, h] : {std::pair{1, 5}, std::pair{5, 1}, std::pair{1, 1}}) {
        DrawTextChar(KANJI, Style(0x102030, 0x405060, 5, 0, w, h), 30, 30, cg);
        EXPECT_EQ(Pixel(cg, 30, 30), 0xFF102030u) << w << "x" << h;
    }
}

// Plain blit: mode 0 writes the whole cell (background opaque black); other modes write ink only.
TEST_F(GlyphTest, PlainBlitModes) {
    for (int32_t mode : {0, 1}) {
        TreeNode* cg = MakeCg(mode == 0 ? "W0/a" : "W0/b", 30, 30, 0x11223344);
        DrawTextChar("A", Style(0xABCDEF, 0xFFFFFFFF, 0, 0, 20, 20, 0, 0, mode), 0, 0, cg);  // ink: 10 x 20
        EXPECT_EQ(Pixel(cg, 9, 19), 0xFFABCDEFu);
        EXPECT_EQ(Pixel(cg, 10, 0), mode == 0 ? 0xFF000000u : 0x11223344u);
        EXPECT_EQ(Pixel(cg, 20, 0), 0x11223344u);  // outside the cell
        EXPECT_EQ(Cg(cg)->hasAlpha, 1);
    }
}

// Smoothed: 4 x 4 coverage gives alpha 255 for a full block, 54 for three sub-pixels and 0 for
// none (blit mode 0 writes the colour even then); blit mode 1 blends into a transparent pixel.
TEST_F(GlyphTest, SmoothedCoverageAlpha) {
    SyntheticFonts::painter = [](const GlyphRequest*, uint8_t* bits, int32_t edge) {
        InkBlock(bits, edge, 0, 0, 4, 4);  // pixel 0: all sixteen
        InkAt(bits, edge, 4, 0);           // pixel 1: three
        InkAt(bits, edge, 5, 0);
        InkAt(bits, edge, 4, 1);
        return 0;
    };
    TreeNode* a = MakeCg("W0/a", 30, 30, 0x00000000);
    DrawTextChar(KANJI, Style(0x123456, 0xFFFFFFFF, 0, 0, 20, 20, 1, 0, 0), 0, 0, a);
    EXPECT_EQ(Pixel(a, 0, 0), 0xFF123456u);
    EXPECT_EQ(Pixel(a, 1, 0), 0x36123456u);  // 54
    EXPECT_EQ(Pixel(a, 2, 0), 0x00123456u);
    TreeNode* b = MakeCg("W0/b", 30, 30, 0x00000000);
    DrawTextChar(KANJI, Style(0x123456, 0xFFFFFFFF, 0, 0, 20, 20, 1, 0, 1), 0, 0, b);
    EXPECT_EQ(Pixel(b, 0, 0), 0xFF123456u);
    EXPECT_EQ(Pixel(b, 2, 0), 0x00123456u);
    // Three sub-pixels over an opaque white pixel: alpha stays 255, colour moves 55/256 of the way.
    TreeNode* c = MakeCg("W0/c", 30, 30, 0xFFFFFFFF);
    DrawTextChar(KANJI, Style(0x000000, 0xFFFFFFFF, 0, 0, 20, 20, 1, 0, 1), 0, 0, c);
    const uint32_t v = 255 + (0 - 255) * 55 / 256;  // 201
    EXPECT_EQ(Pixel(c, 1, 0), 0xFF000000u | v << 16 | v << 8 | v);
}

// Blit mode 1, smoothed: every coverage count 0..16 blended over destinations of several alphas
// and colours, against the blend formula.
TEST_F(GlyphTest, SmoothedBlendFollowsTheFormula) {
    SyntheticFonts::painter = [](const GlyphRequest*, uint8_t* bits, int32_t edge) {
        for (int32_t j = 0; j <= 16; j++) {
            for (int32_t k = 0; k < j; k++) InkAt(bits, edge, 4 * j + k % 4, k / 4);  // j sub-pixels in pixel j
        }
        return 0;
    };
    const uint32_t colour = 0x20C0FF;
    for (uint32_t dest : {0x00000000u, 0x01FFFFFFu, 0x4D102030u, 0x80FF00FFu, 0xFEFFFFFFu, 0xFF000000u}) {
        TreeNode* cg = MakeCg(("W0/d" + std::to_string(dest)).c_str(), 20, 20, dest);
        DrawTextChar(KANJI, Style(colour, 0xFFFFFFFF, 0, 0, 20, 20, 1, 0, 1), 0, 0, cg);
        for (int32_t j = 0; j <= 16; j++) {
            const int32_t a1 = CoverageAlphaTable[j] + 1, dA = static_cast<int32_t>(dest >> 24);
            const int32_t nA = (dA + a1 - dA * a1 / 256 - 1) & 255;
            uint32_t want = static_cast<uint32_t>(nA) << 24;
            for (int shift : {16, 8, 0}) {
                const int32_t d = static_cast<int32_t>(dest >> shift & 255), c = static_cast<int32_t>(colour >> shift & 255);
                want |= static_cast<uint32_t>((d + (c - d) * a1 / (nA + 1)) & 255) << shift;
            }
            EXPECT_EQ(Pixel(cg, j, 0), want) << std::hex << dest << " coverage " << std::dec << j;
        }
    }
}

// Outline of width 2: nine copies, the outermost two pixels from the pen; shadow 12: copies two
// right, two down and both, none at the pen. Footprints of a one-pixel glyph.
TEST_F(GlyphTest, OutlineAndShadowFootprints) {
    struct Row {
        int32_t effect;
        std::vector<std::pair<int32_t, int32_t>> inked;  // offsets from the pen
    };
    const Row rows[] = {
        {0, {{0, 0}}},
        {2, {{-2, -2}, {-2, 0}, {-2, 2}, {0, -2}, {0, 0}, {0, 2}, {2, -2}, {2, 0}, {2, 2}}},
        {12, {{2, 0}, {0, 2}, {2, 2}}},
    };
    for (const Row& row : rows) {
        TreeNode* cg = MakeCg(("W0/e" + std::to_string(row.effect)).c_str(), 11, 11, 0);
        DrawTextChar(KANJI, Style(0xFFFFFF, 0xFFFFFFFF, 0, 0, 1, 1, 0, row.effect, 1), 5, 5, cg);
        for (int32_t y = 0; y < 11; y++) {
            for (int32_t x = 0; x < 11; x++) {
                bool want = false;
                for (auto [dx, dy] : row.inked) want = want || (x == 5 + dx && y == 5 + dy);
                EXPECT_EQ(Pixel(cg, x, y), want ? 0xFFFFFFFFu : 0u) << row.effect << " at " << x << "," << y;
            }
        }
    }
}

// A cell one pixel past the right edge draws nothing and leaves the CG clean, but sets hasAlpha;
// a turned cell is tested with its turned extent.
TEST_F(GlyphTest, CellsThatDoNotFitAreNotDrawn) {
    TreeNode* cg = MakeCg("W0/cg", 40, 30, 0x01010101);
    Cg(cg)->hasAlpha = 0;
    Cg(FindNodeByPath(CgTreeRoot, "W0", 1))->hasDirtyRect = 0;
    DrawTextChar(KANJI, Style(0xFFFFFF, 0xFFFFFFFF, 0, 0, 20, 20), 21, 0, cg);
    EXPECT_EQ(Cg(cg)->hasAlpha, 1);
    EXPECT_EQ(Pixel(cg, 39, 0), 0x01010101u);
    EXPECT_EQ(Cg(FindNodeByPath(CgTreeRoot, "W0", 1))->hasDirtyRect, 0);
    // 30 wide and 10 high: fits upright at y 20, not turned (10 wide, 30 high).
    DrawTextChar(KANJI, Style(0xFFFFFF, 0xFFFFFFFF, 0, 0, 30, 10), 0, 20, cg);
    EXPECT_EQ(Pixel(cg, 29, 29), 0xFFFFFFFFu);
    DrawTextChar(KANJI, Style(0x00FF00, 0xFFFFFFFF, 0, 1, 30, 10), 30, 5, cg);
    EXPECT_EQ(Pixel(cg, 30, 5), 0x01010101u);
}

// Rendering twice with one style makes the canvas once; measuring by the face's pitch.
TEST_F(GlyphTest, CanvasReuseAndMeasuring) {
    EXPECT_EQ(PrepareGlyphCanvas(20, 20, 0, 20, 128), 1);
    EXPECT_EQ(PrepareGlyphCanvas(20, 20, 0, 20, 128), 0);
    EXPECT_EQ(PrepareGlyphCanvas(20, 20, 1, 20, 128), 1);
    EXPECT_EQ(GlyphCanvasTable[0].weight, 700);
    // Fixed pitch: one-byte characters half the cell, two-byte the cell.
    EXPECT_EQ(RenderGlyph("A", 20, 20, 0, 0).advance, 10);
    EXPECT_EQ(RenderGlyph(KANJI, 20, 20, 0, 0).advance, 20);
    EXPECT_EQ(RenderGlyph(KANJI, 20, 20, 0, 0).height, 20);
    EXPECT_EQ(SyntheticFonts::lastRequest.height, 20);
    RenderGlyph(KANJI, 20, 20, 0, 1);
    EXPECT_EQ(SyntheticFonts::lastRequest.height, 80);  // smoothed: four times the cell
    // Proportional: the ink's extent at the canvas's scale, plus 4, at most the cell.
    ReleaseFontCatalogue();
    SyntheticFonts::Install({{"P", 1, 2}, {"Odd", 1, 3}});
    BuildFontCatalogue();
    EXPECT_EQ(RenderGlyph("A", 20, 20, 0, 1).advance, 40 / 4 - 1 + 4);  // ink columns 0..39
    EXPECT_EQ(RenderGlyph("A", 20, 20, 0, 0).advance, 13);               // ink columns 0..9
    EXPECT_EQ(RenderGlyph(KANJI, 20, 20, 0, 1).advance, 20);
    SetSlotFontByIndex(1);
    EXPECT_EQ(RenderGlyph(KANJI, 20, 20, 0, 1).advance, 4);  // pitch bits 3
}

// A face that cannot be opened: 102040, fatal; the character measures 0 and draws nothing.
TEST_F(GlyphTest, FaceThatDoesNotOpenIsReported) {
    SyntheticFonts::openResult = -1;
    TreeNode* cg = MakeCg("W0/cg", 30, 30, 0x05050505);
    EXPECT_EQ(DrawTextChar(KANJI, Style(0xFFFFFF, 0xFFFFFFFF, 0, 0, 20, 20), 0, 0, cg), 0);
    EXPECT_NE(std::strstr(ErrorReportText, "102040"), nullptr) << ErrorReportText;
    EXPECT_EQ(QuitFlag, 1);
    EXPECT_EQ(Pixel(cg, 0, 0), 0x05050505u);
}

// Cell sizes outside 0..256 are clamped; a cell of size 0 draws nothing. Smoothed cells whose
// last glyph row reads canvas rows past the canvas's end (172 x 12, 256 x 20, ...) read only the
// canvas (AddressSanitizer watches the exactly sized canvas) and count the missing rows as no ink.
TEST_F(GlyphTest, CellSizesOutsideTheTablesStayInsideTheCanvas) {
    SyntheticFonts::painter = [](const GlyphRequest*, uint8_t* bits, int32_t edge) {
        std::memset(bits, 0, static_cast<size_t>(edge) * edge / 8);  // ink everywhere
        return 0;
    };
    TreeNode* cg = MakeCg("W0/cg", 300, 300, 0);
    EXPECT_EQ(DrawTextChar(KANJI, Style(0xFFFFFF, 0xFFFFFFFF, 0, 0, 1000, -3, 1), 0, 0, cg), 256);
    EXPECT_EQ(Pixel(cg, 0, 0), 0u);  // a cell 0 high draws nothing
    EXPECT_EQ(DrawTextChar(KANJI, Style(0xFFFFFF, 0xFFFFFFFF, 0, 0, 1000, 300, 1), 0, 0, cg), 256);
    EXPECT_EQ(Pixel(cg, 255, 255), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(cg, 256, 0), 0u);
    for (auto [w, h] : {std::pair{172, 12}, std::pair{175, 12}, std::pair{241, 24}, std::pair{256, 20},
                        std::pair{255, 30}, std::pair{151, 3}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        DrawTextChar(KANJI, Style(0xFFFFFF, 0xFFFFFFFF, 0, 0, w, h, 1), 0, 0, cg);
        EXPECT_EQ(Pixel(cg, 0, 0), 0xFFFFFFFFu);
        const int32_t step = 100 * h / w > 0 ? 100 * h / w : 1;
        const int32_t edge = GlyphCanvasSizeTable[w];
        const int32_t r = 400 * (h - 1) / step;
        const uint32_t alpha = r >= edge ? 0xFFu : CoverageAlphaTable[4 * (edge - r < 4 ? edge - r : 4)];
        if (r < edge) {
            EXPECT_EQ(Pixel(cg, 0, h - 1) >> 24, alpha);
        }
    }
}

}  // namespace
