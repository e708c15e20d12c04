// The backend's own text with any set of fonts, on fonts the tests write and the project's
// fonts alone (a fontconfig configuration written by the test): with a Japanese face without
// Latin letters first in the catalogue, every Latin and every Japanese character of a dialog
// button, a menu-bar item and a message line puts down ink; Latin text is set smoothed with each
// glyph's own advance; and the menu strip's text drawn on the main thread while frames draw
// message text on another thread shares the font service safely. That test runs in the normal
// suite; ThreadSanitizer checks it in a KR_TSAN build:
//   cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKR_TSAN=ON -DKR_SANITIZE=OFF
//   cmake --build build/tsan --target test_sdl
//   build/tsan/test_sdl --gtest_filter='SdlUiText.*'   (no "ThreadSanitizer" warning)
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/fonts.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "platform/posix/text_conv.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/sdl/sdl_ui_text.h"
#include "tests/sdl/sdl_test_env.h"
#include "tests/support/font_writer.h"
#include "tests/support/pack_writer.h"
#include "tests/text/text_fixture.h"

namespace {

// A Japanese face without Latin glyphs whose name sorts before every other Japanese face, as
// fonts-droid-fallback does before "IPAGothic"; and a face with Latin glyphs only.
const char NO_LATIN[] = "Aa Kana Only";
const char LATIN[] = "KrTestLatin";

// CP932 of a text written here in Unicode.
std::string Sjis(const char* utf8) {
    std::string out;
    EXPECT_EQ(Utf8ToCp932(utf8, std::strlen(utf8), &out), 0) << utf8;
    return out;
}

// The Japanese characters the texts below use: a top bar and a stem each.
std::vector<TestGlyph> KanaOnlyGlyphs() {
    std::vector<TestGlyph> glyphs;
    for (const char32_t c : std::u32string(U"編集終了ゲーム日本語の")) {
        glyphs.push_back({static_cast<uint32_t>(c), 20, {{2, 2, 16, 3}, {8, 5, 3, 12}}});
    }
    return glyphs;
}

// The printable ASCII characters, each one bar inside its advance: 15 pixels for "Q", 5 for
// "i" and "t", 10 for the others at the 20-pixel design cell.
std::vector<TestGlyph> LatinGlyphs() {
    std::vector<TestGlyph> glyphs;
    for (uint32_t c = 0x21; c < 0x7F; c++) {
        const int32_t advance = c == 'Q' ? 15 : c == 'i' || c == 't' ? 5 : 10;
        glyphs.push_back({c, advance, {{1, 4, advance - 2, 12}}});
    }
    return glyphs;
}

// Black text drawn smoothed on a light face: a pixel is ink when the text covers at least half
// of it.
bool IsInk(uint32_t pixel) { return (pixel & 0x808080u) == 0; }

// For each character of text (CP932) drawn by the backend at pen (x, y) of a w-wide picture:
// true when its cell (its advance wide, a cell high) holds ink. Spaces are left out.
void ExpectEachCharacterInked(const std::vector<uint32_t>& px, int32_t w, const std::string& text, int32_t x,
                              int32_t y, const char* where) {
    const int32_t h = static_cast<int32_t>(px.size()) / w;
    for (const char* p = text.c_str(); *p != '\0'; p += SdlUiCharBytes(p)) {
        const int32_t advance = SdlUiCharWidth(p);
        int32_t ink = 0;
        for (int32_t py = y; py < y + UI_FONT_HEIGHT && py < h; py++) {
            for (int32_t px_x = x; px_x < x + advance && px_x < w; px_x++) ink += IsInk(px[static_cast<size_t>(py) * w + px_x]);
        }
        if (*p != ' ') {
            EXPECT_GT(ink, 0) << where << ": character \"" << Cp932ToUtf8(p, static_cast<size_t>(SdlUiCharBytes(p)))
                              << "\" at x " << x;
        }
        x += advance;
    }
}

// When a window other than the engine's is shown (a dialog), its exit key is pushed.
uint32_t engine_window_id = 0;
int ExitWhenShown(void*, SDL_Event* e) {
    if (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_SHOWN && e->window.windowID != engine_window_id) {
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.windowID = e->window.windowID;
        key.key.keysym.sym = SDLK_x;
        SDL_PushEvent(&key);
    }
    return 1;
}

enum : int32_t { WIDTH = 240, HEIGHT = 48, STRIP_PAD = 8, STRIP_TEXT_TOP = 2 };

class SdlUiText : public GlyphTest {
protected:
    static void SetUpTestSuite() { UseOffscreenSdlForTests(); }
    void SetUp() override {
        GlyphTest::SetUp();
        SetFontServiceHooks(nullptr);
        ReleaseFontCatalogue();
        folder = MakeScratchFolder();
        InstallPlatform(SdlPlatformOps());
        ClearEngineMessages();
        PlatformWindowDesc desc = {"text", 40, 60, WIDTH, HEIGHT, KR_WINDOW_BORDER};
        window = Platform->CreateWindow(&desc);
        if (window == 0) return;
        Platform->ShowWindow(window, 1);
        engine_window_id = SdlNativeWindowId(window);
        SDL_AddEventWatch(ExitWhenShown, nullptr);
        SdlDrawDialogsWithoutScreenForTests(true);
    }
    void TearDown() override {
        SDL_DelEventWatch(ExitWhenShown, nullptr);
        SdlDrawDialogsWithoutScreenForTests(false);
        Platform->Shutdown();
        ClearEngineMessages();
        GlyphTest::TearDown();
        ReleaseFontService();
        RemoveFolderTree(folder);
        UseProjectFontsForTests();
    }
    // Presents a plain picture: the strip is drawn with it.
    void Present() {
        const std::vector<uint32_t> picture(static_cast<size_t>(WIDTH) * HEIGHT, 0xFF3C5A78);
        Platform->Present(window, reinterpret_cast<const uint8_t*>(picture.data()), WIDTH, HEIGHT, WIDTH * 4, nullptr,
                          nullptr);
    }
    // The fonts the test writes (the Latin-less face, and the Latin face when asked), with the
    // given further font folders, as the only faces fontconfig knows; the catalogue built on them.
    void UseWrittenFonts(bool latin, const std::vector<std::string>& more) {
        const std::string fonts = folder + "/fonts";
        ASSERT_EQ(mkdir(fonts.c_str(), 0700), 0);
        ASSERT_TRUE(WriteRectangleFontFile(fonts + "/kana.ttf", NO_LATIN, KanaOnlyGlyphs()));
        if (latin) {
            ASSERT_TRUE(WriteRectangleFontFile(fonts + "/latin.ttf", LATIN, LatinGlyphs()));
        }
        std::vector<std::string> folders = {fonts};
        folders.insert(folders.end(), more.begin(), more.end());
        fontconfig = UseFontFoldersForTests(folders, {NO_LATIN});
        BuildFontCatalogue();
    }

    std::string folder, fontconfig;
    uint32_t window = 0;
};

// The menu bar: one top item, with a drop-down of one item.
const PlatformMenuItem* BarItems(const std::string& text) {
    static std::string kept;
    static PlatformMenuItem items[1];
    kept = text;
    items[0] = {kept.c_str(), 0, 0, 0, 1};
    return items;
}
const PlatformMenuItem DROP_ITEMS[1] = {{"Quit", 13, 0, 0, -1}};

TEST_F(SdlUiText, LatinAndJapaneseShowWithALatinLessFaceFirst) {
    if (window == 0) GTEST_SKIP() << "no SDL video driver: " << SDL_GetError();
    struct Row {
        const char* what;
        bool projectFonts;  // with the project's fonts (IPA), else with the Latin face only
    };
    const Row rows[] = {{"the project's fonts beside it", true}, {"a Latin-only face beside it", false}};
    const std::string ipaP = Sjis("IPA Pゴシック");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ReleaseFontCatalogue();
        RemoveFolderTree(folder);
        folder = MakeScratchFolder();
        UseWrittenFonts(!row.projectFonts, row.projectFonts ? ProjectFontFolders() : std::vector<std::string>{});
        const FontFaceEntry* faces = nullptr;
        ASSERT_GT(ListFontFaces(&faces), 0);
        ASSERT_STREQ(faces[0].name, NO_LATIN) << "the Latin-less face comes first";
        ASSERT_EQ(faces[0].japanese, 1);
        if (row.projectFonts) {
            if (FindFontFace(ipaP.c_str()) < 0) GTEST_SKIP() << "the IPA fonts are not installed (tools/setup-deps)";
            EXPECT_EQ(SdlUiFontFace(), FindFontFace(ipaP.c_str())) << "the backend chooses its face on purpose";
        } else {
            EXPECT_EQ(SdlUiFontFace(), 0) << "no Japanese face with Latin letters: the first face";
        }

        // A dialog's buttons: "編集(E)" and "終了(X)".
        const std::string report = Sjis("日本語 Quit");
        PlatformErrorDialog dialog = {"Info", report.c_str(), 2, window, nullptr, nullptr};
        EXPECT_EQ(Platform->ErrorDialog(&dialog), KR_ERROR_DIALOG_EXIT);
        SdlDialogPicture picture{};
        ASSERT_EQ(SdlLastDialogPicture(&picture), 0);
        ASSERT_EQ(picture.button_count, 2);
        const std::string labels[2] = {Sjis("編集(E)"), Sjis("終了(X)")};
        for (int32_t i = 0; i < 2; i++) {
            const PlatformRect& r = picture.buttons[i];
            const int32_t x = r.left + (r.right - r.left - SdlUiTextWidth(labels[i].c_str())) / 2;
            const int32_t y = r.top + (r.bottom - r.top - UI_FONT_HEIGHT) / 2;
            ExpectEachCharacterInked(picture.pixels, picture.width, labels[i], x, y, "button");
        }

        // A menu-bar item.
        const std::string item = Sjis("ゲーム(G) Quit");
        const PlatformMenu menus[2] = {{BarItems(item), 1}, {DROP_ITEMS, 1}};
        Platform->SetWindowMenu(window, menus, 2);
        Present();
        std::vector<uint32_t> strip;
        int32_t sw = 0;
        ASSERT_EQ(SdlReadMenuStrip(window, &strip, &sw), 0);
        ExpectEachCharacterInked(strip, sw, item, STRIP_PAD, STRIP_TEXT_TOP, "menu item");
        Platform->SetWindowMenu(window, nullptr, 0);

        // A message line in the Latin-less face (catalogue entry 0), drawn 1-bit as message text is.
        SelectFontSlot(0);
        ASSERT_EQ(SetSlotFontByIndex(0), 1);
        const std::string line = Sjis("日本語のQuit(E)");
        TreeNode* cg = MakeCg(row.projectFonts ? "W0/a" : "W0/b", 400, 20, 0);
        const TextCharStyle style{0xFFFFFF, 0xFFFFFFFF, 0, 0, 20, 20, 0, 0, 0, 1};
        int32_t x = 0;
        for (const char* p = line.c_str(); *p != '\0'; p += SdlUiCharBytes(p)) {
            const int32_t advance = DrawTextChar(p, style, x, 0, cg);
            int32_t ink = 0;
            for (int32_t py = 0; py < 20; py++) {
                for (int32_t px = x; px < x + advance && px < 400; px++) ink += (Pixel(cg, px, py) >> 24) > 128;
            }
            EXPECT_GT(ink, 0) << "message character \"" << Cp932ToUtf8(p, static_cast<size_t>(SdlUiCharBytes(p))) << "\"";
            x += advance;
        }
        RemoveFolderTree(fontconfig);
    }
}

// "Quit" in the Latin face (in place of the Latin-less face the backend uses here) is as wide
// as its glyphs' advances, which the font gives at the 20-pixel design cell as 15, 10, 5 and 5
// and the backend's 16-pixel cell scales by 16/20 to 12, 8, 4 and 4; drawn whole it is each
// glyph drawn alone at its pen position; and it is smoothed: some pixels are partly covered.
TEST_F(SdlUiText, LatinIsSetWithEachGlyphsOwnAdvance) {
    UseWrittenFonts(true, {});
    ASSERT_EQ(SdlUiFontFace(), 0);
    const int32_t advances[4] = {12, 8, 4, 4};
    const char* const word = "Quit";
    int32_t sum = 0;
    for (int32_t i = 0; i < 4; i++) {
        EXPECT_EQ(SdlUiCharWidth(word + i), advances[i]) << word[i];
        sum += advances[i];
    }
    EXPECT_EQ(SdlUiTextWidth(word), sum);
    enum : int32_t { W = 48, H = 20 };
    const uint32_t BACK = 0xFFF0F0F0, INK = 0xFF000000;
    std::vector<uint32_t> whole(W * H, BACK), apart(W * H, BACK);
    SdlUiDrawText(whole, W, SdlUiFontFace(), word, 2, 2, INK);
    for (int32_t i = 0, x = 2; i < 4; x += advances[i], i++) {
        const char one[2] = {word[i], '\0'};
        SdlUiDrawText(apart, W, SdlUiFontFace(), one, x, 2, INK);
    }
    EXPECT_EQ(whole, apart);
    int32_t partial = 0, full = 0;
    for (uint32_t p : whole) {
        partial += p != BACK && p != INK;
        full += p == INK;
    }
    EXPECT_GT(full, 0);
    EXPECT_GT(partial, 0) << "the edges are smoothed";
    RemoveFolderTree(fontconfig);
}

// The main thread redraws the menu strip (as a click on it does, inside the event pump) while
// a frame thread draws message text: both reach the font service's faces and glyph cache. Under
// ThreadSanitizer this reports a race unless the service serialises them.
TEST_F(SdlUiText, MenuStripAndMessageTextFromTwoThreads) {
    if (window == 0) GTEST_SKIP() << "no SDL video driver: " << SDL_GetError();
    UseProjectFontsForTests();
    BuildFontCatalogue();
    const std::string item = Sjis("ゲーム(G) Quit");
    const PlatformMenu menus[2] = {{BarItems(item), 1}, {DROP_ITEMS, 1}};
    TreeNode* cg = MakeCg("W0/frames", 640, 64, 0);
    const std::string text = Sjis("日本語のテキストを描きます。Message text 0123456789");
    std::atomic<bool> done{false};
    std::atomic<int32_t> drawn{0};
    std::thread frames([&] {
        // Every size is new to the cache: each character is rendered through FreeType.
        for (int32_t size = 12; !done.load() && size < 64; size++) {
            const TextCharStyle style{0xFFFFFF, 0xFFFFFFFF, 0, 0, size, size, 0, 1, 0, 1};
            int32_t x = 0;
            for (const char* p = text.c_str(); *p != '\0' && x < 600; p += SdlUiCharBytes(p)) {
                x += DrawTextChar(p, style, x, 0, cg);
                drawn.fetch_add(1);
            }
        }
    });
    // At least 40 strips, and on until the frames have drawn a good part of their text.
    for (int32_t i = 0; i < 2000 && (i < 40 || drawn.load() < 200); i++) {
        Platform->SetWindowMenu(window, menus, 2);
        Present();  // draws the strip's text
        Platform->PumpEvents();
        ClearEngineMessages();
    }
    done.store(true);
    frames.join();
    EXPECT_GT(drawn.load(), 0);
    std::vector<uint32_t> strip;
    int32_t sw = 0;
    ASSERT_EQ(SdlReadMenuStrip(window, &strip, &sw), 0);
    int32_t ink = 0;
    for (uint32_t p : strip) ink += IsInk(p);
    EXPECT_GT(ink, 20);
}

}  // namespace
