// The sample game's message window run whole on the headless backend with the IPA Gothic face:
// T opens it, the Japanese text appears character by character with its delay, each block waits
// for Return or a click, holding Space fast-forwards, and the window closes after the last block.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/object_tree.h"
#include "host/frame_loop.h"
#include "host/startup.h"
#include "include/cg_image.h"
#include "include/window_context.h"
#include "platform/headless/headless.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "script/variables.h"
#include "tests/support/engine_run.h"
#include "tests/support/pack_writer.h"
#include "tests/support/sample_game.h"
#include "tests/support/sample_game_text.h"
#include "text/message_text.h"

namespace fs = std::filesystem;

namespace {

// What the test saw of the message at one presented frame.
struct MessageView {
    int32_t readPos = 0;     // bytes of the block drawn
    uint8_t waiting = 0;
    int64_t running = 0;     // the game's message flag
    bool boxShown = false;   // the text layer exists and is visible
    int32_t inkPixels = 0;   // light pixels of the text layer
};

struct MessageRun {
    std::map<int64_t, std::vector<EngineMessage>> inputs;  // sent after the frame of a tick
    std::map<int64_t, MessageView> views;
    int64_t lastTick = -1;
};

constexpr int64_t LAST_TICK = 215;

void OnPresent(uint32_t window, void* user) {
    MessageRun* run = static_cast<MessageRun*>(user);
    if (window != WindowContextTable[0]->hwnd) return;
    const int64_t tick = GetIntegerElement(SAMPLE_VAR_TICK, 0);
    if (tick == run->lastTick) return;
    run->lastTick = tick;
    MessageView& v = run->views[tick];
    v.readPos = MessageTextBuffer.readPos;
    v.waiting = MessageTextBuffer.waiting;
    v.running = GetIntegerElement(SAMPLE_VAR_MESSAGE, 0);
    TreeNode* node = FindNodeByPath(CgTreeRoot, "W0/msgtext", 0);
    const CgImage* cg = node != nullptr ? static_cast<const CgImage*>(node->payload) : nullptr;
    if (cg != nullptr && cg->pixels != nullptr) {
        v.boxShown = cg->visible != 0;
        // Ink is the text's light colour, not the layer's black before its first page op.
        for (int64_t i = 0; i < int64_t{cg->width} * cg->height; i++) v.inkPixels += cg->pixels[i * 4 + 3] > 128 && cg->pixels[i * 4 + 2] > 128 ? 1 : 0;
    }
    if (tick >= LAST_TICK) HeadlessQueueEvent(EngineMessage{window, KR_WM_KEYDOWN, 27, 0});
    for (EngineMessage m : run->inputs[tick]) {
        m.window = window;
        HeadlessQueueEvent(m);
    }
}

TEST(SampleGameText, MessageWindowShowsTextCharacterByCharacter) {
    HeadlessReset();
    InstallPlatform(HeadlessPlatformOps());
    HeadlessSetTime(0xFFFFF000u);
    QuitFlag = 0;
    MessageLoopRunning = 1;
    FrameCounter = 0;
    const fs::path saved = fs::current_path();
    const std::string root = MakeScratchFolder();
    fs::create_directories(fs::path(root) / "run");
    setenv("XDG_RUNTIME_DIR", (fs::path(root) / "run").c_str(), 1);
    ASSERT_TRUE(WriteSampleGame((fs::path(root) / "game").string(), /*withIntro=*/false));

    auto key = [](uint32_t kind, int32_t vk) { return EngineMessage{0, kind, vk, 0}; };
    MessageRun run;
    run.inputs[1] = {EngineMessage{0, KR_WM_ACTIVATE, 1, 0}};
    run.inputs[10] = {key(KR_WM_KEYDOWN, SAMPLE_MESSAGE_START_KEY)};
    run.inputs[11] = {key(KR_WM_KEYUP, SAMPLE_MESSAGE_START_KEY)};
    run.inputs[180] = {key(KR_WM_KEYDOWN, SAMPLE_MESSAGE_ADVANCE_KEY)};   // Return: next block
    run.inputs[181] = {key(KR_WM_KEYUP, SAMPLE_MESSAGE_ADVANCE_KEY)};
    run.inputs[195] = {key(KR_WM_KEYDOWN, SAMPLE_MESSAGE_FAST_KEY)};      // Space held
    run.inputs[201] = {key(KR_WM_KEYUP, SAMPLE_MESSAGE_FAST_KEY)};
    HeadlessSetPresentObserver(OnPresent, &run);
    std::string exe = (fs::path(root) / "game" / "krengine").string();
    std::vector<char*> argv = {exe.data(), nullptr};
    const int result = EngineMain(1, argv.data());
    HeadlessSetPresentObserver(nullptr, nullptr);
    fs::current_path(saved);
    ReleaseEngineRun();
    RemoveFolderTree(root);

    EXPECT_EQ(result, 0);
    EXPECT_STREQ(ErrorReportText, "");
    ASSERT_GE(run.lastTick, LAST_TICK);
    // Nothing before T.
    for (int64_t t = 1; t <= 10; t++) EXPECT_EQ(run.views[t].running, 0) << t;
    // The first block appears a character (two bytes) every 50 ms, three frames at 60 per
    // second: never all at once, and growing steadily.
    int64_t firstInk = -1;
    for (int64_t t = 11; t < 200 && firstInk < 0; t++) {
        if (run.views[t].inkPixels > 0) firstInk = t;
    }
    ASSERT_GT(firstInk, 0);
    EXPECT_TRUE(run.views[firstInk].boxShown);
    const int32_t after30 = run.views[firstInk + 30].readPos - run.views[firstInk].readPos;
    EXPECT_GE(after30, 16);  // about ten characters in half a second
    EXPECT_LE(after30, 24);
    EXPECT_LT(run.views[firstInk + 30].inkPixels, run.views[firstInk + 60].inkPixels);
    // The block ends and waits for Return; it waits, not moving on, until then.
    EXPECT_EQ(run.views[179].waiting, 1);
    EXPECT_EQ(run.views[179].readPos, static_cast<int32_t>(std::strlen(SAMPLE_MESSAGE_BLOCKS[0])));
    EXPECT_EQ(run.views[170].inkPixels, run.views[179].inkPixels);
    // After Return the second block starts over from a cleared page.
    EXPECT_LT(run.views[190].readPos, 20);
    EXPECT_LT(run.views[190].inkPixels, run.views[179].inkPixels / 4);
    // Holding Space shows the rest of the block at once and passes its click-wait: the window
    // closes and the flag clears within the frames Space is held.
    EXPECT_EQ(run.views[194].running, 1);
    EXPECT_EQ(run.views[205].running, 0);
    EXPECT_FALSE(run.views[205].boxShown);
}

}  // namespace
