// Message text speed: characters per second drawn into a CG with the IPA Gothic face (plain,
// smoothed, outlined, gradient), with a cold and a warm glyph cache, beside FreeType's own
// FT_Load_Char + FT_Render_Glyph of the same characters at the same sizes in the same run; and a
// whole 8,190-byte message block skipped (fast-forwarded) in one frame.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "core/object_tree.h"
#include "host/input.h"
#include "image/cg_image.h"
#include "platform/fonts.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/posix/text_conv.h"
#include "script_thread.h"
#include "text/font_slots.h"
#include "text/glyph_draw.h"
#include "text/message_text.h"

namespace {

constexpr int32_t CELL = 24;
constexpr int32_t TARGET_W = 1280, TARGET_H = 720;

// 240 distinct two-byte characters: hiragana, katakana and the first kanji rows.
std::vector<std::string> Characters() {
    std::vector<std::string> out;
    auto add = [&](uint8_t lead, uint8_t first, uint8_t last) {
        for (uint32_t t = first; t <= last && out.size() < 240; t++) {
            if (t == 0x7F) continue;
            out.push_back(std::string{static_cast<char>(lead), static_cast<char>(t)});
        }
    };
    add(0x82, 0x9F, 0xF1);
    add(0x83, 0x40, 0x96);
    add(0x88, 0x9F, 0xFC);
    add(0x89, 0x40, 0xFC);
    return out;
}

TreeNode* Target = nullptr;

void SetUpEngine() {
    static bool done = false;
    if (done) return;
    done = true;
    InstallPlatform(HeadlessPlatformOps());
    HeadlessReset();
    BuildObjectTrees(2048, 2048);
    BuildFontCatalogue();
    CreateMessageTextBuffer();
    Target = CreateCgNode(CgTreeRoot, "W0/text", 0, 1);
    CgImage* cg = CreateNodeCgImage(Target);
    cg->pixels = AllocCgPixels(nullptr, 2048, 2048, nullptr);
    cg->width = cg->height = 2048;
}

// Draws every character once per iteration, in rows across the target.
void DrawCharacters(benchmark::State& state, int32_t smoothing, int32_t effect, int32_t gradient, bool cold) {
    SetUpEngine();
    const std::vector<std::string> chars = Characters();
    const TextCharStyle style{0xFFFFFF, 0x3060FF, gradient, 0, CELL, CELL, 0, smoothing, effect, 1};
    for (auto _ : state) {
        if (cold) ClearGlyphCache();
        int32_t x = 16, y = 16;
        for (const std::string& c : chars) {
            x += DrawTextChar(c.c_str(), style, x, y, Target);
            if (x + CELL + 16 >= TARGET_W) {
                x = 16;
                y = y + CELL + 16 >= TARGET_H ? 16 : y + CELL;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(chars.size()));
}

void BM_DrawPlain(benchmark::State& s) { DrawCharacters(s, 0, 0, 0, s.range(0) != 0); }
void BM_DrawSmoothed(benchmark::State& s) { DrawCharacters(s, 1, 0, 0, s.range(0) != 0); }
void BM_DrawOutlined(benchmark::State& s) { DrawCharacters(s, 1, 2, 0, s.range(0) != 0); }
void BM_DrawGradient(benchmark::State& s) { DrawCharacters(s, 1, 0, 5, s.range(0) != 0); }
BENCHMARK(BM_DrawPlain)->ArgName("cold")->Arg(1)->Arg(0);
BENCHMARK(BM_DrawSmoothed)->ArgName("cold")->Arg(1)->Arg(0);
BENCHMARK(BM_DrawOutlined)->ArgName("cold")->Arg(1)->Arg(0);
BENCHMARK(BM_DrawGradient)->ArgName("cold")->Arg(1)->Arg(0);

// FreeType alone: the same characters loaded and rendered to 1-bit bitmaps at the pixel size the
// engine renders at (the cell for plain drawing, four times the cell for smoothed drawing).
void BM_FreeTypeLoadRender(benchmark::State& state) {
    FcInit();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("IPAGothic"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    if (match == nullptr || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
        state.SkipWithError("IPAGothic not found");
        return;
    }
    FT_Library library;
    FT_Face face;
    FT_Init_FreeType(&library);
    FT_New_Face(library, reinterpret_cast<const char*>(file), 0, &face);
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(state.range(0)));
    std::vector<FT_ULong> codes;
    for (const std::string& c : Characters()) {
        const std::string utf8 = Cp932ToUtf8(c.data(), c.size());
        const auto* u = reinterpret_cast<const unsigned char*>(utf8.data());
        codes.push_back(((u[0] & 0x0Fu) << 12) | ((u[1] & 0x3Fu) << 6) | (u[2] & 0x3Fu));
    }
    for (auto _ : state) {
        for (FT_ULong code : codes) {
            FT_Load_Char(face, code, FT_LOAD_TARGET_MONO | FT_LOAD_NO_HINTING);
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(codes.size()));
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    FcPatternDestroy(match);
    FcPatternDestroy(pattern);
}
BENCHMARK(BM_FreeTypeLoadRender)->ArgName("px")->Arg(CELL)->Arg(4 * CELL);

// A full block of 4,095 two-byte characters (8,190 bytes) shown in one frame with a fast-forward
// key held: every character is drawn (16-pixel cells fill the 2048 x 2048 target) and the block
// ends.
void BM_SkipWholeBlock(benchmark::State& state) {
    SetUpEngine();
    MessageTextBufferRecord& b = MessageTextBuffer;
    const std::vector<std::string> chars = Characters();
    b.target = Target;
    b.waitMode = 1;
    MessageAdvanceKeys[4] = 200;
    KeyValues[200] = 3;
    ScriptThread thread{};
    for (auto _ : state) {
        state.PauseTiming();
        b.finished = 1;
        ClearMessageTextBuffer();
        for (int32_t i = 0; i < MESSAGE_TEXT_LIMIT / 2; i++) {
            const std::string& c = chars[static_cast<size_t>(i) % chars.size()];
            b.text[2 * i] = c[0];
            b.text[2 * i + 1] = c[1];
            b.ops[i] = '2';
            b.opCellWidth[i] = b.opCellHeight[i] = 16;
            b.opColour1[i] = 0xFFFFFF;
            b.opColour2[i] = 0xFFFFFFFFu;
            b.opDelay[i] = 50;
        }
        b.textLength = MESSAGE_TEXT_LIMIT;
        b.opCount = MESSAGE_TEXT_LIMIT / 2;
        b.ops[b.opCount++] = 'E';
        b.penX = b.penY = 0;
        thread.suspended = 1;
        state.ResumeTiming();
        UpdateMessageText(&thread);
        if (thread.suspended != 0) state.SkipWithError("the block did not end in one frame");
    }
    state.SetItemsProcessed(state.iterations() * (MESSAGE_TEXT_LIMIT / 2));
    KeyValues[200] = 0;
}
BENCHMARK(BM_SkipWholeBlock)->Unit(benchmark::kMillisecond);

}  // namespace
