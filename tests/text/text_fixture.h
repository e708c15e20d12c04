// Shared fixture of the text tests: synthetic faces and glyphs through the font service's hooks
// (so most tests depend on no installed font and no rasteriser), CGs to draw into, and the
// message buffer and font slots set up as start-up sets them.
//
// The synthetic glyph of a character is a block of ink at the cell's top-left: fontHeight rows
// high, fontHeight columns wide for a two-byte character and fontHeight / 2 for a one-byte one;
// a test can put its own painter in SyntheticGlyphPainter.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "core/errors.h"
#include "core/object_tree.h"
#include "image/cg_image.h"
#include "platform/fonts.h"
#include "text/font_slots.h"
#include "text/glyph_draw.h"
#include "text/message_text.h"
#include "tests/support/error_message_writer.h"

// Clears canvas bit (x, y): ink.
inline void InkAt(uint8_t* bits, int32_t edge, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= edge || y >= edge) return;
    bits[y * (edge / 8) + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
}
inline void InkBlock(uint8_t* bits, int32_t edge, int32_t x0, int32_t y0, int32_t w, int32_t h) {
    for (int32_t y = y0; y < y0 + h; y++) {
        for (int32_t x = x0; x < x0 + w; x++) InkAt(bits, edge, x, y);
    }
}

struct SyntheticFonts {
    static inline std::vector<std::string> names;
    static inline std::vector<FontFaceEntry> faces;
    static inline int openResult = 0;
    static inline int renders = 0;
    static inline GlyphRequest lastRequest{};
    static inline std::string lastCharacter;
    static inline int (*painter)(const GlyphRequest*, uint8_t*, int32_t) = nullptr;

    static int32_t List(const FontFaceEntry** entries) {
        *entries = faces.empty() ? nullptr : faces.data();
        return static_cast<int32_t>(faces.size());
    }
    static int Open(int32_t) { return openResult; }
    static int Render(const GlyphRequest* r, uint8_t* bits, int32_t edge) {
        renders += 1;
        lastRequest = *r;
        lastCharacter.assign(r->character, static_cast<size_t>(r->characterBytes));
        if (painter != nullptr) return painter(r, bits, edge);
        const int32_t width = r->characterBytes == 2 ? r->height : r->height / 2;
        InkBlock(bits, edge, 0, 0, width, r->height);
        return 0;
    }
    // Installs the hooks with faces (CP932 name, Japanese flag, pitch bits).
    static void Install(const std::vector<std::tuple<std::string, uint8_t, uint8_t>>& list) {
        names.clear();
        faces.clear();
        for (const auto& [name, japanese, pitch] : list) names.push_back(name);
        for (size_t i = 0; i < list.size(); i++) {
            faces.push_back({names[i].c_str(), std::get<1>(list[i]), std::get<2>(list[i])});
        }
        openResult = 0;
        renders = 0;
        painter = nullptr;
        static const FontServiceHooks hooks{List, Open, Render};
        SetFontServiceHooks(&hooks);
    }
};

// CP932 names of the default faces the tests use.
inline const std::string MS_GOTHIC = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
inline const std::string MS_PGOTHIC = "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";
inline const std::string MS_MINCHO = "\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9";
inline const std::string IPA_GOTHIC = "\x49\x50\x41\x83\x53\x83\x56\x83\x62\x83\x4E";

// A glyph-drawing test: one fixed-pitch synthetic Japanese face, the catalogue and slots built,
// a 640 x 480 CG tree.
class GlyphTest : public ::testing::Test {
protected:
    void SetUp() override {
        SyntheticFonts::Install({{MS_GOTHIC, 1, 1}});
        BuildFontCatalogue();
        BuildObjectTrees(640, 480);
        // Messages read "#<id>" so a test can tell which was reported.
        static const std::vector<uint8_t> messages = WriteErrorMessageFile({{100010, "#100010"}, {102040, "#102040"}});
        ParseErrorMessageFile(messages.data(), messages.size());
        ErrorReportText[0] = '\0';
        QuitFlag = 0;
    }
    void TearDown() override {
        ResetErrorReporting();
        FreeObjectTrees();
        ReleaseFontCatalogue();
        SetFontServiceHooks(nullptr);
        QuitFlag = 0;
    }

    // A w x h CG under W0 filled with one pixel value.
    static TreeNode* MakeCg(const char* path, int32_t w, int32_t h, uint32_t fill = 0) {
        TreeNode* node = CreateCgNode(CgTreeRoot, path, 0, 1);
        CgImage* cg = CreateNodeCgImage(node);
        cg->pixels = AllocCgPixels(nullptr, w, h, nullptr);
        cg->width = w;
        cg->height = h;
        for (int32_t i = 0; i < w * h; i++) std::memcpy(cg->pixels + i * 4, &fill, 4);
        return node;
    }
    static CgImage* Cg(TreeNode* node) { return static_cast<CgImage*>(node->payload); }
    // The pixel as 0xAARRGGBB.
    static uint32_t Pixel(TreeNode* node, int32_t x, int32_t y) {
        uint32_t v;
        std::memcpy(&v, Cg(node)->pixels + (static_cast<int64_t>(y) * Cg(node)->width + x) * 4, 4);
        return v;
    }
};
