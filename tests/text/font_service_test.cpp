// The font service and catalogue on the real fontconfig and FreeType, with the project's fonts
// alone (a fontconfig configuration the test writes): a rectangle font written by the test is
// drawn pixel for pixel (regular, synthetic bold, through the glyph cache and through
// DrawTextChar into a CG), the catalogue's order and default faces, and Japanese text drawn with
// the IPA Gothic face. The default-face choice is also checked on synthetic catalogues.
#include <fstream>
#include <set>

#include "platform/posix/text_conv.h"
#include "tests/support/font_writer.h"
#include "tests/support/pack_writer.h"
#include "tests/text/text_fixture.h"

namespace {

const char TEST_FAMILY[] = "KrTestRect";
const char MONO_FAMILY[] = "KrTestMono";

// 'A': one bar; 'あ' (U+3042): a top bar and a stem below it.
const std::vector<TestGlyph> TEST_GLYPHS = {
    {0x41, 10, {{2, 4, 6, 12}}},
    {0x3042, 20, {{1, 2, 18, 3}, {8, 5, 3, 12}}},
};

bool Inked(const std::vector<TestGlyphRect>& rects, int32_t x, int32_t y, int32_t widen = 0) {
    for (const TestGlyphRect& r : rects) {
        if (x >= r.x && x < r.x + r.w + widen && y >= r.y && y < r.y + r.h) return true;
    }
    return false;
}

int32_t FaceIndex(const char* name) {
    const FontFaceEntry* entries = nullptr;
    const int32_t count = ListFontFaces(&entries);
    for (int32_t i = 0; i < count; i++) {
        if (std::strcmp(entries[i].name, name) == 0) return i;
    }
    return -1;
}

class FontServiceTest : public GlyphTest {
protected:
    void SetUp() override {
        GlyphTest::SetUp();
        SetFontServiceHooks(nullptr);
        ReleaseFontCatalogue();
        UseProjectFontsForTests();
        folder = MakeScratchFolder();
        for (auto [family, mono] : {std::pair{TEST_FAMILY, false}, std::pair{MONO_FAMILY, true}}) {
            const std::string path = folder + "/" + family + ".ttf";
            const std::vector<uint8_t> bytes = WriteRectangleFont(family, TEST_GLYPHS, mono);
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
            ASSERT_EQ(AddFontFile(path.c_str()), 0) << path;
        }
        BuildFontCatalogue();
    }
    void TearDown() override {
        GlyphTest::TearDown();
        ReleaseFontService();
        RemoveFolderTree(folder);
    }
    std::string folder;
};

// The catalogue: Japanese faces first, each group in byte order, one entry per name; the written
// fonts are listed with their pitch and as not Japanese; every slot starts on IPA Gothic, the
// substitute for the Windows default faces.
TEST_F(FontServiceTest, CatalogueOrderAndDefaultFace) {
    const FontFaceEntry* entries = nullptr;
    const int32_t count = ListFontFaces(&entries);
    ASSERT_GT(count, 2);
    std::set<std::string> seen;
    for (int32_t i = 0; i < count; i++) {
        EXPECT_TRUE(seen.insert(entries[i].name).second) << entries[i].name;
        if (i == 0) continue;
        EXPECT_GE(entries[i - 1].japanese, entries[i].japanese) << i;
        if (entries[i - 1].japanese == entries[i].japanese) {
            EXPECT_LT(std::string(entries[i - 1].name), std::string(entries[i].name)) << i;
        }
    }
    const int32_t rect = FaceIndex(TEST_FAMILY), mono = FaceIndex(MONO_FAMILY), ipa = FaceIndex(IPA_GOTHIC.c_str());
    ASSERT_GE(rect, 0);
    ASSERT_GE(mono, 0);
    ASSERT_GE(ipa, 0);
    EXPECT_EQ(entries[rect].japanese, 0);
    EXPECT_EQ(entries[ipa].japanese, 1);
    EXPECT_EQ(entries[rect].pitch, 2);
    EXPECT_EQ(entries[mono].pitch, 1);
    EXPECT_EQ(IsFontNonJapanese(rect), 1);
    EXPECT_EQ(FontCatalogue.proportional[rect], 1);
    EXPECT_EQ(FontCatalogue.proportional[mono], 0);
    for (int32_t slot = 0; slot < FONT_SLOT_COUNT; slot++) {
        SelectFontSlot(slot);
        EXPECT_EQ(std::string(GetSlotFontName()), IPA_GOTHIC) << slot;
    }
    SelectFontSlot(0);
}

// The rectangles come out pixel for pixel at the designed 20-pixel cell, top-aligned with the
// baseline at the ascent; bold (the font has no bold file) widens each stroke by one pixel; the
// second drawing of a glyph comes from the cache.
TEST_F(FontServiceTest, RectangleFontRendersPixelForPixel) {
    const int32_t face = FaceIndex(TEST_FAMILY);
    ASSERT_GE(face, 0);
    const char* characters[] = {"A", "\x82\xA0"};
    constexpr int32_t EDGE = 32;
    for (int32_t weight : {400, 700}) {
        for (int g = 0; g < 2; g++) {
            for (int pass = 0; pass < 2; pass++) {
                SCOPED_TRACE(testing::Message() << "weight " << weight << " glyph " << g << " pass " << pass);
                const GlyphCacheStats before = GetGlyphCacheStats();
                uint8_t bits[EDGE * EDGE / 8];
                std::memset(bits, 0xFF, sizeof bits);
                GlyphRequest request{face, TEST_FONT_CELL, weight, characters[g], g == 0 ? 1 : 2};
                ASSERT_EQ(RenderFontGlyph(&request, bits, EDGE), 0);
                for (int32_t y = 0; y < EDGE; y++) {
                    for (int32_t x = 0; x < EDGE; x++) {
                        const bool ink = (bits[y * 4 + x / 8] & (0x80 >> (x % 8))) == 0;
                        EXPECT_EQ(ink, Inked(TEST_GLYPHS[g].rects, x, y, weight == 700 ? 1 : 0)) << x << "," << y;
                    }
                }
                EXPECT_EQ(GetGlyphCacheStats().hits - before.hits, pass == 0 ? 0u : 1u);
            }
        }
    }
    // A face number outside the list does not open.
    GlyphRequest bad{-1, 20, 400, "A", 1};
    uint8_t bits[EDGE * EDGE / 8];
    EXPECT_EQ(RenderFontGlyph(&bad, bits, EDGE), -1);
    EXPECT_EQ(OpenFontFace(100000), -1);
}

// Through a text-style slot and DrawTextChar into a CG: every pixel of the cell, and the
// proportional measure of the ink.
TEST_F(FontServiceTest, DrawTextCharWithTheWrittenFont) {
    SelectFontSlot(1);
    ASSERT_EQ(SelectSlotFontByName(TEST_FAMILY), 1);
    TreeNode* cg = MakeCg("W0/cg", 30, 30, 0);
    const TextCharStyle style{0xFF8000, 0xFFFFFFFF, 0, 0, 20, 20, 0, 0, 0, 0};
    EXPECT_EQ(DrawTextChar("\x82\xA0", style, 5, 5, cg), 20);  // ink to column 18: 18 + 4, at most 20
    for (int32_t y = 0; y < 20; y++) {
        for (int32_t x = 0; x < 20; x++) {
            const uint32_t want = Inked(TEST_GLYPHS[1].rects, x, y) ? 0xFFFF8000u : 0xFF000000u;
            EXPECT_EQ(Pixel(cg, 5 + x, 5 + y), want) << x << "," << y;
        }
    }
    EXPECT_EQ(DrawTextChar("A", style, 5, 5, cg), 7 + 4);
    SelectFontSlot(0);
}

// Japanese text with the IPA Gothic face (every slot's default): each character puts ink into
// its own cell, smoothed and plain, and the fixed-pitch face advances a whole cell.
TEST_F(FontServiceTest, IpaGothicDrawsJapaneseIntoEachCell) {
    const char text[] = "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67";  // 日本語のテキスト
    for (int32_t smoothing : {1, 0}) {
        TreeNode* cg = MakeCg(smoothing ? "W0/s" : "W0/p", 8 * 24, 24, 0);
        const TextCharStyle style{0xFFFFFF, 0xFFFFFFFF, 0, 0, 24, 24, 0, smoothing, 0, 1};
        int32_t x = 0;
        for (int32_t i = 0; i < 8; i++) {
            const int32_t advance = DrawTextChar(text + 2 * i, style, x, 0, cg);
            EXPECT_EQ(advance, 24) << i;
            int32_t ink = 0;
            for (int32_t py = 0; py < 24; py++) {
                for (int32_t px = x; px < x + 24; px++) ink += (Pixel(cg, px, py) >> 24) > 128 ? 1 : 0;
            }
            EXPECT_GT(ink, 20) << "character " << i << " smoothing " << smoothing;
            EXPECT_LT(ink, 24 * 24 / 2) << "character " << i << " smoothing " << smoothing;
            x += advance;
        }
    }
    EXPECT_EQ(QuitFlag, 0);
}

// A face name as the catalogue holds it (CP932), from its Unicode spelling.
std::string FaceName(const char* utf8) {
    std::string cp932;
    EXPECT_EQ(Utf8ToCp932(utf8, std::strlen(utf8), &cp932), 0) << utf8;
    return cp932;
}

// The default face on synthetic catalogues: the first of the preferred faces present, each
// installed substitute only after the faces it replaces, else entry 0; the first of two
// entries of one name.
TEST(FontCatalogue, DefaultFacesAndSelection) {
    struct Row {
        std::vector<std::tuple<std::string, uint8_t, uint8_t>> faces;
        int32_t expected;
    };
    const std::string IPA_PGOTHIC = FaceName("IPA Pゴシック"), IPA_MINCHO = FaceName("IPA明朝");
    const std::string STD_GOTHIC = FaceName("標準ゴシック"), STD_MINCHO = FaceName("標準明朝");
    const Row rows[] = {
        {{{IPA_GOTHIC, 1, 1}, {STD_GOTHIC, 1, 1}}, 1},
        {{{IPA_MINCHO, 1, 1}, {STD_MINCHO, 1, 1}}, 1},
        {{{STD_MINCHO, 1, 1}, {IPA_PGOTHIC, 1, 2}, {MS_MINCHO, 1, 1}}, 1},
        {{{"Other", 0, 2}, {MS_MINCHO, 1, 1}, {MS_PGOTHIC, 1, 2}}, 2},
        {{{"Other", 0, 2}, {"More", 0, 2}}, 0},
        {{{MS_MINCHO, 1, 1}, {IPA_GOTHIC, 1, 1}, {MS_GOTHIC, 1, 1}}, 2},
        {{{MS_MINCHO, 1, 1}, {IPA_GOTHIC, 1, 1}}, 1},
        {{{"Dup", 1, 1}, {MS_MINCHO, 1, 1}, {MS_MINCHO, 0, 1}}, 1},
    };
    for (const Row& row : rows) {
        SyntheticFonts::Install(row.faces);
        BuildFontCatalogue();
        for (int32_t slot = 0; slot < FONT_SLOT_COUNT; slot++) EXPECT_EQ(FontSlotTable[slot].fontIndex, row.expected);
        EXPECT_EQ(CurrentFontSlot, 0);
    }
    // Index bounds: the count and negative numbers are refused and change nothing.
    EXPECT_EQ(SetSlotFontByIndex(3), 0);
    EXPECT_EQ(SetSlotFontByIndex(-1), 0);
    EXPECT_EQ(GetSlotFontIndex(), 1);
    EXPECT_EQ(SetSlotFontByIndex(2), 1);
    EXPECT_EQ(IsFontNonJapanese(2), 1);
    EXPECT_EQ(SelectSlotFontByName("Missing"), 0);
    EXPECT_EQ(GetSlotFontIndex(), 2);
    ReleaseFontCatalogue();
    SetFontServiceHooks(nullptr);
}

}  // namespace
