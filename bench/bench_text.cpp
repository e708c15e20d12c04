// Message text speed: 240 characters drawn into a CG with the default face, plain and smoothed,
// with a cold and a warm glyph cache, each beside FreeType rendering the same characters at the
// same size from the same face file into a B,G,R,A bitmap, interleaved in one run (plain ink is
// compared pixel for pixel); outlined and gradient text alone; and a whole 8,190-byte message
// block skipped (fast-forwarded) in one frame.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include "bench/bench_ratios.h"
#include "core/object_tree.h"
#include "host/input.h"
#include "image/cg_image.h"
#include "include/cg_image.h"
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

// Where each character of a pass lands: the cell's top-left pixel.
struct Pen {
    int32_t x, y;
};

// Draws every character once, in rows across the target; the cells it drew at.
std::vector<Pen> DrawPass(const std::vector<std::string>& chars, const TextCharStyle& style) {
    std::vector<Pen> pens;
    pens.reserve(chars.size());
    int32_t x = 16, y = 16;
    for (const std::string& c : chars) {
        pens.push_back({x, y});
        x += DrawTextChar(c.c_str(), style, x, y, Target);
        if (x + CELL + 16 >= TARGET_W) {
            x = 16;
            y = y + CELL + 16 >= TARGET_H ? 16 : y + CELL;
        }
    }
    return pens;
}

// Engine-only timing of the styles that have no FreeType counterpart (outline, gradient).
void DrawCharacters(benchmark::State& state, int32_t smoothing, int32_t effect, int32_t gradient, bool cold) {
    SetUpEngine();
    const std::vector<std::string> chars = Characters();
    const TextCharStyle style{0xFFFFFF, 0x3060FF, gradient, 0, CELL, CELL, 0, smoothing, effect, 1};
    for (auto _ : state) {
        if (cold) ClearGlyphCache();
        benchmark::DoNotOptimize(DrawPass(chars, style).size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(chars.size()));
}

void BM_DrawOutlined(benchmark::State& s) { DrawCharacters(s, 1, 2, 0, s.range(0) != 0); }
void BM_DrawGradient(benchmark::State& s) { DrawCharacters(s, 1, 0, 5, s.range(0) != 0); }
BENCHMARK(BM_DrawOutlined)->ArgName("cold")->Arg(1)->Arg(0);
BENCHMARK(BM_DrawGradient)->ArgName("cold")->Arg(1)->Arg(0);

// ---- FreeType beside the engine ----------------------------------------------------------------

// The face the engine's current slot draws with, opened through FreeType and sized as the font
// service sizes it: the cell height spread over the face's Windows ascent and descent (or its
// ascender and descender), the baseline at the scaled ascent.
struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int32_t baseline = 0;
    std::vector<FT_ULong> codes;

    bool Open(int32_t height) {
        const std::string family = Cp932ToUtf8(GetSlotFontName());
        FcInit();
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcChar8* file = nullptr;
        bool ok = match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
                  FT_Init_FreeType(&library) == 0 &&
                  FT_New_Face(library, reinterpret_cast<const char*>(file), 0, &face) == 0;
        if (match != nullptr) FcPatternDestroy(match);
        FcPatternDestroy(pattern);
        if (!ok) return false;
        int64_t ascent = face->ascender, descent = -face->descender;
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
            ascent = os2->usWinAscent;
            descent = os2->usWinDescent;
        }
        const int64_t total = ascent + descent > 0 ? ascent + descent : 1;
        FT_Size_RequestRec request{};
        request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
        request.height = static_cast<FT_Long>((int64_t{height} * 64 * face->units_per_EM + total / 2) / total);
        FT_Request_Size(face, &request);
        baseline = static_cast<int32_t>((ascent * height + total / 2) / total);
        for (const std::string& c : Characters()) {
            const std::string utf8 = Cp932ToUtf8(c.data(), c.size());
            const auto* u = reinterpret_cast<const unsigned char*>(utf8.data());
            codes.push_back(((u[0] & 0x0Fu) << 12) | ((u[1] & 0x3Fu) << 6) | (u[2] & 0x3Fu));
        }
        return true;
    }
    ~FreeTypeFace() {
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }
};

// A B,G,R,A picture the size of the engine's target, drawn into as the engine draws into its CG.
struct Canvas {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t{2048} * 2048 * 4, 0);
    uint8_t* At(int32_t x, int32_t y) { return &pixels[(size_t(y) * 2048 + size_t(x)) * 4]; }
};

// Blits a rendered glyph (1-bit, or 8-bit coverage) into the canvas cell at pen, white ink,
// cut to the cell as the engine cuts it: 1-bit ink is written, coverage is blended.
void BlitBitmap(Canvas* canvas, const FT_Bitmap& bitmap, int32_t left, int32_t top, Pen pen) {
    for (int32_t r = 0; r < static_cast<int32_t>(bitmap.rows); r++) {
        const int32_t y = pen.y + top + r;
        if (y < pen.y || y >= pen.y + CELL) continue;
        const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch;
        for (int32_t c = 0; c < static_cast<int32_t>(bitmap.width); c++) {
            const int32_t x = pen.x + left + c;
            if (x < pen.x || x >= pen.x + CELL) continue;
            uint8_t* px = canvas->At(x, y);
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                if ((row[c >> 3] & (0x80 >> (c & 7))) != 0) px[0] = px[1] = px[2] = px[3] = 255;
                continue;
            }
            const int32_t a = row[c];
            if (a == 0) continue;
            for (int k = 0; k < 3; k++) px[k] = static_cast<uint8_t>(px[k] + (255 - px[k]) * a / 255);
            px[3] = 255;
        }
    }
}

// A rendered glyph kept for the warm pass (FreeType has no cache of its own here).
struct KeptGlyph {
    FT_Bitmap bitmap;
    std::vector<unsigned char> buffer;
    int32_t left, top;
};

// FreeType loading and rendering every character (unhinted; 1-bit for plain text, 8-bit
// coverage for smoothed) and blitting it at the engine's pens.
void FreeTypePass(FreeTypeFace* ft, bool smoothed, const std::vector<Pen>& pens, Canvas* canvas,
                  std::vector<KeptGlyph>* keep) {
    for (size_t i = 0; i < ft->codes.size(); i++) {
        const FT_Int32 load = FT_LOAD_NO_HINTING | (smoothed ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
        if (FT_Load_Char(ft->face, ft->codes[i], load) != 0) continue;
        if (FT_Render_Glyph(ft->face->glyph, smoothed ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) continue;
        const FT_GlyphSlot g = ft->face->glyph;
        const int32_t top = ft->baseline - g->bitmap_top;
        BlitBitmap(canvas, g->bitmap, g->bitmap_left, top, pens[i]);
        if (keep != nullptr) {
            KeptGlyph k{g->bitmap, {}, g->bitmap_left, top};
            k.buffer.assign(g->bitmap.buffer, g->bitmap.buffer + size_t(std::abs(g->bitmap.pitch)) * g->bitmap.rows);
            k.bitmap.buffer = k.buffer.data();
            keep->push_back(std::move(k));
        }
    }
}

// Plain (1-bit at the cell size) or smoothed (the engine's 4 x 4 oversampled 1-bit render beside
// FreeType's own 8-bit coverage at the cell size) drawing of the same characters at the same
// size into a B,G,R,A bitmap, with a cold glyph cache (FreeType loads and renders every
// character) or a warm one (FreeType's bitmaps kept from an earlier pass and blitted),
// interleaved. For plain text both sides use the same face file, size request and load flags,
// so after the rounds one pass of each is compared: the same pixels must be ink.
void DrawVsFreeType(benchmark::State& state, bool smoothed, bool cold) {
    SetUpEngine();
    const std::vector<std::string> chars = Characters();
    const TextCharStyle style{0xFFFFFF, 0xFFFFFFFF, 0, 0, CELL, CELL, 0, smoothed ? 1 : 0, 0, 1};
    FreeTypeFace ft;
    if (!ft.Open(CELL)) {
        state.SkipWithError("the engine's face did not open through fontconfig and FreeType");
        for (auto _ : state) {}
        return;
    }
    CgImage* target = static_cast<CgImage*>(Target->payload);
    std::memset(target->pixels, 0, size_t{2048} * 2048 * 4);
    const std::vector<Pen> pens = DrawPass(chars, style);
    Canvas canvas;
    std::vector<KeptGlyph> kept;
    FreeTypePass(&ft, smoothed, pens, &canvas, &kept);
    char title[64];
    std::snprintf(title, sizeof title, "%s text, %s cache", smoothed ? "smoothed" : "plain", cold ? "cold" : "warm");
    RunInterleaved(state, title,
                   {{"engine",
                     [&] {
                         if (cold) ClearGlyphCache();
                         DrawPass(chars, style);
                     }},
                    {"freetype",
                     [&] {
                         if (cold) {
                             FreeTypePass(&ft, smoothed, pens, &canvas, nullptr);
                         } else {
                             for (size_t i = 0; i < kept.size(); i++) {
                                 BlitBitmap(&canvas, kept[i].bitmap, kept[i].left, kept[i].top, pens[i]);
                             }
                         }
                     }}},
                   static_cast<int>(state.range(0)));
    if (!smoothed) {
        std::memset(target->pixels, 0, size_t{2048} * 2048 * 4);
        DrawPass(chars, style);
        Canvas fresh;
        FreeTypePass(&ft, false, pens, &fresh, nullptr);
        int64_t ink = 0, differing = 0;
        for (size_t i = 0; i < fresh.pixels.size(); i += 4) {
            const bool engineInk = target->pixels[i] != 0;
            ink += engineInk ? 1 : 0;
            differing += engineInk != (fresh.pixels[i] != 0) ? 1 : 0;
        }
        std::printf("%s: %lld ink pixels, %lld differ from FreeType's\n", title, static_cast<long long>(ink),
                    static_cast<long long>(differing));
        if (differing != 0 || ink == 0) state.SkipWithError("the engine's ink differs from FreeType's");
    }
    state.SetLabel(title);
}

void BM_PlainVsFreeType(benchmark::State& s) { DrawVsFreeType(s, false, s.range(1) != 0); }
void BM_SmoothedVsFreeType(benchmark::State& s) { DrawVsFreeType(s, true, s.range(1) != 0); }
BENCHMARK(BM_PlainVsFreeType)->Args({31, 1})->Args({31, 0})->ArgNames({"rounds", "cold"})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothedVsFreeType)->Args({31, 1})->Args({31, 0})->ArgNames({"rounds", "cold"})->Iterations(1)->Unit(benchmark::kMillisecond);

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
