// The sample game run whole on the headless backend: start-up from its pack, the intro movie
// (skipped with a click on its first picture unless a test says otherwise), frames with scripted
// keyboard and mouse input, the pictures presented at chosen frames checked against a reference
// composition of the layers with the blend formulas (pixel probes and a whole-picture hash),
// and the two ways out: Escape and closing the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/object_tree.h"
#include "core/pack_files.h"
#include "core/span_kernels.h"
#include "host/frame_loop.h"
#include "host/startup.h"
#include "include/cg_image.h"
#include "include/window_context.h"
#include "platform/headless/headless.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "platform/posix/text_conv.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/variables.h"
#include "tests/support/pack_writer.h"
#include "tests/support/sample_game.h"
#include "tests/support/sample_game_edit.h"
#include "tests/support/sample_game_movie.h"
#include "tests/support/sample_game_menus.h"
#include "tests/support/sample_game_save.h"
#include "tests/support/engine_run.h"

namespace fs = std::filesystem;

namespace {

// ---- reference composition ------------------------------------------------------------------

// One layer as the compositor saw it when the frame was presented.
struct LayerState {
    std::string name;
    int64_t x = 0, y = 0;
    int32_t width = 0, height = 0;
    int32_t opacity = 256, blendMode = 0;
    bool visible = false, hasAlpha = false;
    std::vector<uint8_t> pixels;  // B, G, R, A
};

// R(s, d) of the modes the sample uses, from their definitions.
int BlendByte(int mode, int s, int d) {
    switch (mode) {
    case 0: return s;
    case 1: return std::min(d + s, 255);
    case 2: return std::max(s - d, 0);
    case 3: return s * d / 255;
    case 5: return s + d - s * d / 255;
    default: ADD_FAILURE() << "mode " << mode << " has no reference here"; return d;
    }
}

int FloorDiv256(int v) { return v >> 8; }  // arithmetic shift: rounds toward minus infinity

// Draws one child with alpha onto picture (B, G, R, A, SAMPLE_WIDTH wide). Every row the sample
// draws starts and ends on whole pixel pairs, so the whole-group forms of the kernels apply:
// level 1 and levels 2/3 round the normal mode differently.
void DrawAlphaLayer(std::vector<uint8_t>& picture, const LayerState& l, int level) {
    const int a = l.opacity;
    for (int32_t y = 0; y < l.height; y++) {
        int64_t py = l.y + y;
        if (py < 0 || py >= SAMPLE_HEIGHT) continue;
        for (int32_t x = 0; x < l.width; x++) {
            int64_t px = l.x + x;
            if (px < 0 || px >= SAMPLE_WIDTH) continue;
            const uint8_t* s = &l.pixels[(static_cast<size_t>(y) * l.width + x) * 4];
            uint8_t* d = &picture[(static_cast<size_t>(py) * SAMPLE_WIDTH + px) * 4];
            const int A = s[3];
            if (l.blendMode == 0) {
                const int f = a == 256 ? A : (a * A) >> 8;
                for (int i = 0; i < 4; i++) {
                    d[i] = static_cast<uint8_t>(level == 1 ? (d[i] * (256 - f) + s[i] * (f + 1)) >> 8
                                                           : std::min(255, ((s[i] * (f + 1)) >> 8) +
                                                                               ((d[i] * (256 - f)) >> 8)));
                }
            } else {
                const int f = a == 256 ? A + 1 : (a * (A + 1)) >> 8;
                for (int i = 0; i < 3; i++) {
                    d[i] = static_cast<uint8_t>(d[i] + FloorDiv256((BlendByte(l.blendMode, s[i], d[i]) - d[i]) * f));
                }
            }
        }
    }
}

// The picture the window should show: the background copied, then every visible sprite in
// drawing order.
std::vector<uint8_t> ExpectedPicture(const std::vector<LayerState>& layers, int level) {
    std::vector<uint8_t> picture(static_cast<size_t>(SAMPLE_WIDTH) * SAMPLE_HEIGHT * 4, 0);
    for (const LayerState& l : layers) {
        if (!l.visible || l.opacity == 0) continue;
        if (!l.hasAlpha) {
            EXPECT_EQ(l.opacity, 256);
            EXPECT_EQ(l.blendMode, 0);
            EXPECT_EQ(l.x, 0);
            EXPECT_EQ(l.width, SAMPLE_WIDTH);
            picture.assign(l.pixels.begin(), l.pixels.begin() + picture.size());
            continue;
        }
        DrawAlphaLayer(picture, l, level);
    }
    return picture;
}

// FNV-1a over the colour bytes (the alpha byte of a window picture is not shown).
uint64_t ColourHash(const std::vector<uint8_t>& picture) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < picture.size(); i++) {
        if (i % 4 == 3) continue;
        h = (h ^ picture[i]) * 1099511628211ull;
    }
    return h;
}

// ---- the run --------------------------------------------------------------------------------

// What the test saw at one presented frame.
struct Snapshot {
    int64_t tick = 0;
    std::vector<uint8_t> picture;
    std::vector<LayerState> layers;
};

// Input given after the frame of a tick was presented (so it counts from the next frame on).
struct TimedInput {
    int64_t tick;
    EngineMessage message;  // window 0 = the main window
};

struct GameRun {
    std::vector<TimedInput> inputs;
    std::vector<int64_t> snapshotTicks;
    std::map<int64_t, Snapshot> snapshots;
    std::map<int64_t, bool> inputsSent;
    int64_t lastTick = -1;
    std::map<int64_t, int> presents;  // presents of the main window per tick
    std::map<int64_t, std::chrono::steady_clock::time_point> firstPresentAt;  // per tick
    int64_t keepLastOf = -1;          // the tick whose last presented picture is kept
    std::vector<uint8_t> lastPicture;
    bool skipIntro = true;            // a click on the intro's first picture skips it
    std::map<int64_t, int32_t> cursors;  // the system cursor shape when the tick's frame was presented
    HeadlessMenuList windowMenu;          // the main window's menu bar, as last seen
};

constexpr int64_t SAFETY_TICKS = 600;

uint32_t Packed(int32_t x, int32_t y) { return (static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFF); }

LayerState ReadLayer(const SampleLayer& layer) {
    LayerState l;
    l.name = layer.name;
    TreeNode* node = FindNodeByPath(CgTreeRoot, ("W0/" + layer.name).c_str(), 0);
    if (node == nullptr || node->payload == nullptr) return l;
    const CgImage* cg = static_cast<const CgImage*>(node->payload);
    l.x = cg->x;
    l.y = cg->y;
    l.width = cg->width;
    l.height = cg->height;
    l.opacity = cg->opacity;
    l.blendMode = cg->blendMode;
    l.visible = cg->visible != 0;
    l.hasAlpha = cg->hasAlpha != 0;
    if (cg->pixels != nullptr) l.pixels.assign(cg->pixels, cg->pixels + static_cast<size_t>(cg->width) * cg->height * 4);
    return l;
}

void OnPresent(uint32_t window, void* user) {
    GameRun* run = static_cast<GameRun*>(user);
    if (window != WindowContextTable[0]->hwnd) return;
    int64_t tick = GetIntegerElement(SAMPLE_VAR_TICK, 0);
    run->presents[tick]++;
    run->firstPresentAt.emplace(tick, std::chrono::steady_clock::now());
    if (tick == run->keepLastOf) run->lastPicture = HeadlessGetWindow(window)->picture;
    run->lastTick = tick;
    run->cursors[tick] = HeadlessSystemCursorShape();
    if (const HeadlessMenuList* bar = HeadlessWindowMenu(window)) run->windowMenu = *bar;
    for (int64_t t : run->snapshotTicks) {
        if (t != tick || run->snapshots.count(t) != 0) continue;
        Snapshot& snap = run->snapshots[t];
        snap.tick = tick;
        snap.picture = HeadlessGetWindow(window)->picture;
        for (const SampleLayer& layer : SampleLayers()) snap.layers.push_back(ReadLayer(layer));
    }
    // A game that does not quit by itself is closed, so the test ends and reports it.
    if (tick == SAFETY_TICKS) HeadlessQueueEvent(EngineMessage{window, KR_WM_CLOSE, 0, 0});
    if (run->inputsSent[tick]) return;
    run->inputsSent[tick] = true;
    for (const TimedInput& in : run->inputs) {
        if (in.tick != tick) continue;
        EngineMessage m = in.message;
        if (m.window == 0) m.window = window;
        HeadlessQueueEvent(m);
    }
}

// Starts the sample game from its pack through EngineMain and runs it to its end.
class SampleGameTest : public ::testing::Test {
protected:
    // The headless machine and the frame loop's flags as a fresh start of the engine finds them.
    static void ResetEngineState() {
        HeadlessReset();
        InstallPlatform(HeadlessPlatformOps());
        QuitFlag = 0;
        MessageLoopRunning = 1;
        FrameCounter = 0;
        MainWindowShown = 0;  // so the next run's first frame shows its window
    }
    void SetUp() override {
        ResetEngineState();
        HeadlessSetTime(0xFFFFF000u);
        saved_ = fs::current_path();
        root_ = MakeScratchFolder();
        fs::create_directories(fs::path(root_) / "run");
        setenv("XDG_RUNTIME_DIR", (fs::path(root_) / "run").c_str(), 1);
        ASSERT_TRUE(WriteSampleGame((fs::path(root_) / "game").string()));
    }
    void TearDown() override {
        HeadlessSetPresentObserver(nullptr, nullptr);
        fs::current_path(saved_);
        ReleaseEngineRun();
        RemoveFolderTree(root_);
    }
    int RunGame(GameRun* run) {
        if (run->skipIntro) {
            const uint32_t at = (240u << 16) | 320u;
            run->inputs.insert(run->inputs.begin(), {{0, EngineMessage{0, KR_WM_ACTIVATE, 1, 0}},
                                                     {0, EngineMessage{0, KR_WM_LBUTTONDOWN, 1, at}},
                                                     {1, EngineMessage{0, KR_WM_LBUTTONUP, 0, at}}});
        }
        HeadlessSetPresentObserver(OnPresent, run);
        std::string exe = (fs::path(root_) / "game" / "krengine").string();
        std::vector<char*> argv = {exe.data(), nullptr};
        int result = EngineMain(1, argv.data());
        HeadlessSetPresentObserver(nullptr, nullptr);
        return result;
    }

    fs::path saved_;
    std::string root_;
};

const SampleLayer& Layer(const char* name) {
    for (const SampleLayer& l : SampleLayers()) {
        if (l.name == name) return l;
    }
    return SampleLayers().front();
}

const LayerState& StateOf(const Snapshot& snap, const char* name) {
    for (const LayerState& l : snap.layers) {
        if (l.name == name) return l;
    }
    return snap.layers.front();
}

const uint8_t* PixelAt(const std::vector<uint8_t>& picture, int32_t x, int32_t y) {
    return &picture[(static_cast<size_t>(y) * SAMPLE_WIDTH + x) * 4];
}

TEST_F(SampleGameTest, PlaysWithArrowsMouseAndClicksAndQuitsOnEscape) {
    const SampleLayer& star = Layer("star");
    GameRun run;
    auto key = [](uint32_t kind, int32_t vk) { return EngineMessage{0, kind, vk, 0}; };
    const uint32_t mouseAt = Packed(400, 300);
    run.inputs = {
        {1, EngineMessage{0, KR_WM_ACTIVATE, 1, 0}},  // the window gets the focus
        {2, key(KR_WM_KEYDOWN, 39)},   // right arrow held for passes 3..7
        {7, key(KR_WM_KEYUP, 39)},
        {7, key(KR_WM_KEYDOWN, 40)},   // down arrow held for passes 8..10
        {10, key(KR_WM_KEYUP, 40)},
        {12, EngineMessage{0, KR_WM_MOUSEMOVE, 0, mouseAt}},
        {15, EngineMessage{0, KR_WM_LBUTTONDOWN, 1, mouseAt}},
        {16, EngineMessage{0, KR_WM_LBUTTONUP, 0, mouseAt}},
        {18, EngineMessage{0, KR_WM_LBUTTONDOWN, 1, mouseAt}},
        {19, EngineMessage{0, KR_WM_LBUTTONUP, 0, mouseAt}},
        {60, key(KR_WM_KEYDOWN, 27)},  // Escape: the next pass quits
    };
    run.snapshotTicks = {1, 11, 14, 17, 20, 30, 60};  // 60: the sun fully opaque
    ASSERT_EQ(RunGame(&run), 0);

    EXPECT_STREQ(ErrorReportText, "");
    EXPECT_EQ(QuitFlag, 1);
    EXPECT_EQ(run.lastTick, 60);
    EXPECT_EQ(run.presents[60], 1);  // the quitting pass (tick still 60) shows nothing
    EXPECT_EQ(GetIntegerElement(SAMPLE_VAR_TICK, 0), 60);  // Escape is tested before the tick counts
    ASSERT_EQ(run.snapshots.size(), run.snapshotTicks.size());

    // Where the star is and how it is drawn, after each kind of input.
    struct StarCase {
        int64_t tick;
        int64_t x, y;
        int32_t mode;
    } cases[] = {
        {1, star.x, star.y, 0},
        {11, star.x + 5 * SAMPLE_STAR_STEP, star.y + 3 * SAMPLE_STAR_STEP, 0},
        {14, 400 - star.width / 2, 300 - star.height / 2, 0},
        {17, 400 - star.width / 2, 300 - star.height / 2, 1},
        {20, 400 - star.width / 2, 300 - star.height / 2, 2},
    };
    for (const StarCase& c : cases) {
        const LayerState& s = StateOf(run.snapshots[c.tick], "star");
        EXPECT_EQ(s.x, c.x) << "tick " << c.tick;
        EXPECT_EQ(s.y, c.y) << "tick " << c.tick;
        EXPECT_EQ(s.blendMode, c.mode) << "tick " << c.tick;
    }

    // The layers hold the images the game wrote: PNG sprites exactly (transparent pixels become
    // the key colour), the JPEG background close to its samples.
    for (const LayerState& l : run.snapshots[1].layers) {
        SCOPED_TRACE(l.name);
        const SampleLayer& layer = Layer(l.name.c_str());
        std::vector<uint8_t> samples = SampleLayerSamples(layer);
        ASSERT_EQ(l.width, layer.width);
        ASSERT_EQ(l.height, layer.height);
        EXPECT_EQ(l.hasAlpha, layer.png);
        int worst = 0;
        for (size_t p = 0; p < static_cast<size_t>(l.width) * l.height; p++) {
            const uint8_t* cg = &l.pixels[p * 4];
            if (!layer.png) {
                for (int i = 0; i < 3; i++) worst = std::max(worst, std::abs(cg[i] - samples[p * 3 + 2 - i]));
                continue;
            }
            const uint8_t* rgba = &samples[p * 4];
            const uint8_t want[4] = {rgba[3] ? rgba[2] : uint8_t{0x80}, rgba[3] ? rgba[1] : uint8_t{0x80},
                                     rgba[3] ? rgba[0] : uint8_t{0x80}, rgba[3]};
            if (std::memcmp(cg, want, 4) != 0) worst = 255;
        }
        EXPECT_LE(worst, layer.png ? 0 : 12);
    }

    const int level = SpanKernelLevel;
    for (auto& [tick, snap] : run.snapshots) {
        SCOPED_TRACE("tick " + std::to_string(tick));
        EXPECT_EQ(StateOf(snap, "sun").opacity, SamplePulseOpacity(tick));
        for (const LayerState& l : snap.layers) EXPECT_TRUE(l.visible) << l.name;
        std::vector<uint8_t> expected = ExpectedPicture(snap.layers, level);
        EXPECT_EQ(ColourHash(snap.picture), ColourHash(expected));
        // Probes: a fully opaque star pixel shows the star's own colour in normal mode; the
        // corner shows the background.
        const LayerState& s = StateOf(snap, "star");
        const uint8_t* centre = &s.pixels[(static_cast<size_t>(s.height / 2) * s.width + s.width / 2) * 4];
        ASSERT_EQ(centre[3], 255);
        const uint8_t* shown = PixelAt(snap.picture, static_cast<int32_t>(s.x + s.width / 2),
                                       static_cast<int32_t>(s.y + s.height / 2));
        if (s.blendMode == 0) {
            for (int i = 0; i < 3; i++) EXPECT_EQ(shown[i], centre[i]);
        }
        const uint8_t* corner = PixelAt(snap.picture, SAMPLE_WIDTH - 1, 0);
        const uint8_t* bg = &StateOf(snap, "bg").pixels[(SAMPLE_WIDTH - 1) * 4];
        for (int i = 0; i < 3; i++) EXPECT_EQ(corner[i], bg[i]);
    }
}

TEST_F(SampleGameTest, ClosingTheWindowEndsTheGame) {
    GameRun run;
    run.inputs = {{1, EngineMessage{0, KR_WM_ACTIVATE, 1, 0}}, {3, EngineMessage{0, KR_WM_CLOSE, 0, 0}}};
    ASSERT_EQ(RunGame(&run), 0);
    EXPECT_STREQ(ErrorReportText, "");
    EXPECT_EQ(RestartRequest, 0);
    EXPECT_TRUE(HeadlessBoxCalls().empty());
    EXPECT_EQ(run.lastTick, 3);
    EXPECT_EQ(HeadlessLiveWindowCount(), 0);
}

// S saves the star's position and blend mode; after the engine has quit and started again, the
// star is moved away and L brings both back.
TEST_F(SampleGameTest, SavedStarSurvivesARestart) {
    auto key = [](uint32_t kind, int32_t vk) { return EngineMessage{0, kind, vk, 0}; };
    const uint32_t mouseAt = Packed(300, 200);
    GameRun first;
    first.inputs = {
        {1, EngineMessage{0, KR_WM_ACTIVATE, 1, 0}},
        {3, EngineMessage{0, KR_WM_MOUSEMOVE, 0, mouseAt}},
        {5, EngineMessage{0, KR_WM_LBUTTONDOWN, 1, mouseAt}},  // the next blend mode
        {6, EngineMessage{0, KR_WM_LBUTTONUP, 0, mouseAt}},
        {8, key(KR_WM_KEYDOWN, SAMPLE_KEY_SAVE)},
        {9, key(KR_WM_KEYUP, SAMPLE_KEY_SAVE)},
        {12, key(KR_WM_KEYDOWN, 27)},
    };
    ASSERT_EQ(RunGame(&first), 0);
    ASSERT_STREQ(ErrorReportText, "");
    const int64_t x = GetIntegerElement(SAMPLE_VAR_STAR_X, 0), y = GetIntegerElement(SAMPLE_VAR_STAR_Y, 0);
    const int64_t mode = GetIntegerElement(SAMPLE_VAR_MODE, 0);
    EXPECT_EQ(mode, Layer("star").blendMode + 1);
    EXPECT_TRUE(fs::exists(fs::path(root_) / "game" / "save" / "sample.sd"));

    // The engine starts again from nothing.
    ReleaseEngineRun();
    ResetEngineState();
    GameRun second;
    second.inputs = {
        {1, EngineMessage{0, KR_WM_ACTIVATE, 1, 0}},
        {2, key(KR_WM_KEYDOWN, 39)},  // the right arrow moves the star away
        {5, key(KR_WM_KEYUP, 39)},
        {8, key(KR_WM_KEYDOWN, SAMPLE_KEY_LOAD)},
        {9, key(KR_WM_KEYUP, SAMPLE_KEY_LOAD)},
        {12, key(KR_WM_KEYDOWN, 27)},
    };
    second.snapshotTicks = {7, 11};
    ASSERT_EQ(RunGame(&second), 0);
    ASSERT_STREQ(ErrorReportText, "");
    const LayerState& before = StateOf(second.snapshots[7], "star");
    EXPECT_EQ(before.x, Layer("star").x + 3 * SAMPLE_STAR_STEP);
    EXPECT_EQ(before.blendMode, Layer("star").blendMode);
    const LayerState& after = StateOf(second.snapshots[11], "star");
    EXPECT_EQ(after.x, x);
    EXPECT_EQ(after.y, y);
    EXPECT_EQ(after.blendMode, mode);
}

// A save the system refuses (a folder stands where the save file goes) tells the player why, in
// the game's own words, and ends the game.
TEST_F(SampleGameTest, ARefusedSaveShowsTheWriteFailure) {
    const fs::path file = fs::path(root_) / "game" / "save" / "sample.sd";
    fs::remove(file);
    fs::create_directory(file);
    GameRun run;
    run.inputs = {
        {1, EngineMessage{0, KR_WM_ACTIVATE, 1, 0}},
        {3, EngineMessage{0, KR_WM_KEYDOWN, SAMPLE_KEY_SAVE, 0}},
        {4, EngineMessage{0, KR_WM_KEYUP, SAMPLE_KEY_SAVE, 0}},
    };
    ASSERT_EQ(RunGame(&run), 0);
    EXPECT_EQ(QuitFlag, 1);
    EXPECT_EQ(run.lastTick, 3);
    ASSERT_EQ(HeadlessBoxCalls().size(), 1u);
    const HeadlessBoxCall& box = HeadlessBoxCalls()[0];
    EXPECT_TRUE(box.error_dialog);
    EXPECT_EQ(Cp932ToUtf8(box.caption.c_str()), "KORINE Debug Info.");
    const std::string shown = Cp932ToUtf8(box.text.c_str());
    const std::string place = "[対象ファイル]\nmain.txt\n\n[場所]\n";
    EXPECT_EQ(shown.substr(0, place.size()), place);
    const std::string content = "[内容]\n\n";
    const size_t at = shown.find(content);
    ASSERT_NE(at, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(at + content.size()),
              "[SAVE]コマンド\nセーブファイル[save\\sample.sd]に\n書き込めませんでした。\n\n"
              "エラー番号 21：Is a directory");
}

}  // namespace

// The edit scene (E): the cross-fade, wipe, turning blur and frame-set tiles over the window.
TEST_F(SampleGameTest, EditSceneShowsItsTilesAfterE) {
    GameRun run;
    auto key = [](uint32_t kind, int32_t vk) { return EngineMessage{0, kind, vk, 0}; };
    run.inputs = {{1, EngineMessage{0, KR_WM_ACTIVATE, 1, 0}}, {5, key(KR_WM_KEYDOWN, SAMPLE_EDIT_KEY)},
                  {6, key(KR_WM_KEYUP, SAMPLE_EDIT_KEY)}, {60, key(KR_WM_KEYDOWN, 27)}};
    run.snapshotTicks = {60};
    ASSERT_EQ(RunGame(&run), 0);
    EXPECT_STREQ(ErrorReportText, "");
    auto cg = [](const char* name) {
        TreeNode* node = FindNodeByPath(CgTreeRoot, (std::string("W0/") + name).c_str(), 0);
        return node != nullptr ? static_cast<const CgImage*>(node->payload) : nullptr;
    };
    for (const char* name : {"edit_a", "edit_b", "edit_s", "edit_n", "edit_x", "edit_w", "edit_r"}) {
        ASSERT_NE(cg(name), nullptr) << name;
        EXPECT_EQ(cg(name)->width, 320) << name;
        EXPECT_EQ(cg(name)->height, 240) << name;
    }
    const CgImage* anim = cg("edit_anim");
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->width, 160);
    EXPECT_EQ(anim->hasAlpha, 1);
    const int64_t t = GetIntegerElement(SAMPLE_VAR_EDIT_TICK, 0);
    EXPECT_EQ(t, 60 - 5);
    // The cross-fade tile (background to sepia): a + ((b - a) * w >> 8) per byte with w = (4t mod 256) + 1 (the
    // kernel's rounding may differ by one).
    const int w = static_cast<int>((t * 4) % 256) + 1;
    const CgImage *a = cg("edit_a"), *b = cg("edit_s"), *x = cg("edit_x");
    for (int32_t i : {0, 1000, 40000, 76799}) {
        for (int c = 0; c < 3; c++) {
            const int pa = a->pixels[i * 4 + c], pb = b->pixels[i * 4 + c];
            EXPECT_NEAR(x->pixels[i * 4 + c], pa + (((pb - pa) * w) >> 8), 1) << i;
        }
    }
    // The presented picture shows the opaque tiles where they were placed.
    const std::vector<uint8_t>& shown = run.snapshots[60].picture;
    ASSERT_FALSE(shown.empty());
    for (int c = 0; c < 3; c++) {
        EXPECT_NEAR(PixelAt(shown, 10, 10)[c], x->pixels[(10 * 320 + 10) * 4 + c], 1);
        EXPECT_NEAR(PixelAt(shown, 330, 10)[c], cg("edit_w")->pixels[(10 * 320 + 10) * 4 + c], 1);
        EXPECT_NEAR(PixelAt(shown, 160, 360)[c], cg("edit_r")->pixels[(120 * 320 + 160) * 4 + c], 1);
    }
    // The frame set shows frame (t / 6) mod 8: its disc is opaque at the disc's centre.
    const int frame = static_cast<int>((t / 6) % SAMPLE_EDIT_FRAMES);
    const int cx = 30 + 100 * frame / (SAMPLE_EDIT_FRAMES - 1);
    EXPECT_GE(anim->pixels[(60 * 160 + cx) * 4 + 3], 250);
    EXPECT_LE(anim->pixels[(60 * 160 + (cx + 60) % 160) * 4 + 3], 200);
}

// The intro picture closest to what a window picture shows in the letterbox rectangle (lossy:
// compared on average, sampling every third pixel); *error is its mean difference per channel.
int32_t ClosestIntroPicture(const std::vector<uint8_t>& shown, double* error) {
    *error = 1e9;
    int32_t closest = -1;
    for (int32_t i = 0; i < SAMPLE_INTRO_FRAMES; i++) {
        const std::vector<uint8_t> bgr = SampleIntroPicture(i);
        int64_t sum = 0, samples = 0;
        for (int32_t y = 0; y < SAMPLE_INTRO_SHOWN_HEIGHT; y += 3) {
            for (int32_t x = 0; x < SAMPLE_INTRO_SHOWN_WIDTH; x += 3, samples += 3) {
                const uint8_t* p = PixelAt(shown, SAMPLE_INTRO_X + x, SAMPLE_INTRO_Y + y);
                const uint8_t* q = &bgr[(static_cast<size_t>(y / 2) * SAMPLE_INTRO_WIDTH + x / 2) * 3];
                for (int k = 0; k < 3; k++) sum += std::abs(p[k] - q[k]);
            }
        }
        if (static_cast<double>(sum) / samples < *error) {
            *error = static_cast<double>(sum) / samples;
            closest = i;
        }
    }
    return closest;
}

// The intro: its pictures fill the letterbox rectangle (doubled) while the rest of the window
// stays black; a click or Return stops it at its first picture, and without input it plays to
// its end by itself. Either way the game's first frame is the one it always was.
TEST_F(SampleGameTest, IntroPlaysUntilAClickReturnOrItsEnd) {
    struct Case {
        const char* name;
        std::vector<EngineMessage> skip;  // sent on the intro's first picture; their key goes up after it
        bool skipped;
    };
    const uint32_t at = (240u << 16) | 320u;
    const Case cases[] = {
        {"click", {EngineMessage{0, KR_WM_LBUTTONDOWN, 1, at}}, true},
        {"Return", {EngineMessage{0, KR_WM_KEYDOWN, SAMPLE_INTRO_SKIP_KEY, 0}}, true},
        {"no input", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c != &cases[0]) {
            ReleaseEngineRun();
            ResetEngineState();
        }
        GameRun run;
        run.skipIntro = false;
        run.inputs = {{0, EngineMessage{0, KR_WM_ACTIVATE, 1, 0}}, {3, EngineMessage{0, KR_WM_KEYDOWN, 27, 0}}};
        for (const EngineMessage& m : c.skip) {
            run.inputs.push_back({0, m});
            const bool button = m.kind == KR_WM_LBUTTONDOWN;
            run.inputs.push_back({1, EngineMessage{0, button ? KR_WM_LBUTTONUP : KR_WM_KEYUP, button ? 0 : m.a, m.b}});
        }
        run.snapshotTicks = {0, 1};
        run.keepLastOf = 0;
        ASSERT_EQ(RunGame(&run), 0);
        EXPECT_STREQ(ErrorReportText, "");
        EXPECT_EQ(run.lastTick, 3);
        ASSERT_EQ(run.snapshots.size(), 2u);

        // The first picture at tick 0 is one of the intro's.
        const std::vector<uint8_t>& shown = run.snapshots[0].picture;
        double best = 0;
        const int32_t firstPicture = ClosestIntroPicture(shown, &best);
        EXPECT_LT(best, 6.0) << "closest intro picture " << firstPicture;
        for (int32_t y : {0, SAMPLE_INTRO_Y - 1, SAMPLE_INTRO_Y + SAMPLE_INTRO_SHOWN_HEIGHT, SAMPLE_HEIGHT - 1}) {
            for (int k = 0; k < 3; k++) EXPECT_EQ(PixelAt(shown, 5, y)[k], 0) << "row " << y;
        }
        // Skipped, the intro showed a picture or so (then the stop's own frame). Played out, its
        // pictures went on in order, and the game went on only once the movie's clock, started
        // on its first present, had run the intro's whole length: a busy machine may present
        // fewer of its pictures (a late one is passed over for the next), never end it sooner.
        if (c.skipped) {
            EXPECT_LT(run.presents[0], SAMPLE_INTRO_FRAMES / 4);
        } else {
            double lastBest = 0;
            const int32_t lastPicture = ClosestIntroPicture(run.lastPicture, &lastBest);
            EXPECT_LT(lastBest, 6.0) << "closest intro picture " << lastPicture;
            EXPECT_GT(lastPicture, firstPicture);
            const double played = std::chrono::duration<double>(run.firstPresentAt[1] - run.firstPresentAt[0]).count();
            EXPECT_GE(played, static_cast<double>(SAMPLE_INTRO_FRAMES) / int32_t{SAMPLE_INTRO_FPS});
        }
        const Snapshot& first = run.snapshots[1];
        EXPECT_EQ(ColourHash(first.picture), ColourHash(ExpectedPicture(first.layers, SpanKernelLevel)));
        EXPECT_EQ(StateOf(first, "star").blendMode, Layer("star").blendMode);  // the skip was not a game click
    }
}

// The menus and the cursor: the window's menu bar holds the three items, Load chosen from it
// puts the star back, a right click's popup answered with Quit ends the game as Escape does, and
// the cursor is a hand while the mouse is over the star.
TEST_F(SampleGameTest, MenusAndTheCursorOverTheStar) {
    const SampleLayer& star = Layer("star");
    auto key = [](uint32_t kind, int32_t vk) { return EngineMessage{0, kind, vk, 0}; };
    const uint32_t mouseAt = Packed(star.x + 12, star.y + 12);
    GameRun run;
    run.inputs = {
        {1, EngineMessage{0, KR_WM_ACTIVATE, 1, 0}},
        {2, EngineMessage{0, KR_WM_MOUSEMOVE, 0, mouseAt}},  // the star comes under the mouse
        {4, key(KR_WM_KEYDOWN, 39)},                         // and the right arrow takes it away
        {16, key(KR_WM_KEYUP, 39)},
        {18, EngineMessage{0, KR_WM_COMMAND, SAMPLE_MENU_LOAD, 0}},  // Load from the menu bar
        {22, EngineMessage{0, KR_WM_RBUTTONDOWN, 2, mouseAt}},
        {23, EngineMessage{0, KR_WM_RBUTTONUP, 0, mouseAt}},
    };
    run.snapshotTicks = {16, 20};
    HeadlessQueueMenuAnswer(SAMPLE_MENU_QUIT);
    ASSERT_EQ(RunGame(&run), 0);
    EXPECT_STREQ(ErrorReportText, "");

    ASSERT_EQ(run.windowMenu.size(), 2u);
    ASSERT_EQ(run.windowMenu[0].size(), 1u);
    EXPECT_EQ(run.windowMenu[0][0].submenu, 1);
    std::vector<uint32_t> ids;
    for (const HeadlessMenuItem& item : run.windowMenu[1]) ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{SAMPLE_MENU_SAVE, SAMPLE_MENU_LOAD, SAMPLE_MENU_QUIT}));

    // Load from the bar: the first save's star.
    EXPECT_GT(StateOf(run.snapshots[16], "star").x, star.x + 12);
    EXPECT_EQ(StateOf(run.snapshots[20], "star").x, star.x);
    EXPECT_EQ(StateOf(run.snapshots[20], "star").y, star.y);

    // The popup showed the same items at the right click and its answer quit the game.
    ASSERT_EQ(HeadlessPopupCalls().size(), 1u);
    EXPECT_EQ(HeadlessPopupCalls()[0].menus[HeadlessPopupCalls()[0].top].size(), 3u);
    EXPECT_EQ(QuitFlag, 1);
    EXPECT_LT(run.lastTick, 30);

    // The cursor: the arrow, the hand over the star, the arrow once the star left, the hand when
    // Load brought it back under the mouse.
    std::vector<int32_t> changes;
    for (auto& [tick, shape] : run.cursors) {
        if (changes.empty() || changes.back() != shape) changes.push_back(shape);
    }
    EXPECT_EQ(changes, (std::vector<int32_t>{KR_CURSOR_ARROW, KR_CURSOR_HAND, KR_CURSOR_ARROW, KR_CURSOR_HAND}));
}
