// The sample game with a sound device (the headless one, which renders the mix on the virtual
// clock): the music loops from the start, a click plays the effect, and Escape fades the music
// out before the game quits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "host/frame_loop.h"
#include "host/startup.h"
#include "platform/audio.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_audio.h"
#include "platform/message_queue.h"
#include "script/engine_config.h"
#include "script/variables.h"
#include "tests/support/engine_run.h"
#include "tests/support/pack_writer.h"
#include "tests/support/sample_game.h"
#include "tests/support/sample_game_sound.h"
#include "window_context.h"

namespace fs = std::filesystem;

namespace {

// Inputs by script pass, and what the test saw of the sound at each presented frame.
struct SoundRun {
    int64_t escapeTick = -1;  // the pass after which Escape is pressed
    int64_t lastTick = -1;
    int64_t quittingFrames = 0;  // frames presented while the music faded out
};

void OnPresent(uint32_t window, void* user) {
    SoundRun* run = static_cast<SoundRun*>(user);
    if (window != WindowContextTable[0]->hwnd) return;
    const int64_t tick = GetIntegerElement(SAMPLE_VAR_TICK, 0);
    if (GetIntegerElement(SAMPLE_VAR_QUITTING, 0) == 1) run->quittingFrames++;
    if (tick == run->lastTick) return;
    run->lastTick = tick;
    const uint32_t at = (300u << 16) | 400u;
    if (tick == 1) HeadlessQueueEvent(EngineMessage{window, KR_WM_ACTIVATE, 1, 0});
    if (tick == 20) HeadlessQueueEvent(EngineMessage{window, KR_WM_LBUTTONDOWN, 1, at});
    if (tick == 21) HeadlessQueueEvent(EngineMessage{window, KR_WM_LBUTTONUP, 0, at});
    if (tick == run->escapeTick) HeadlessQueueEvent(EngineMessage{window, KR_WM_KEYDOWN, 27, 0});
    if (tick == 2000) HeadlessQueueEvent(EngineMessage{window, KR_WM_CLOSE, 0, 0});  // safety
}

// Peak level of the left channel over each block of frames frames.
std::vector<int32_t> Peaks(const std::vector<int16_t>& samples, size_t frames) {
    std::vector<int32_t> out;
    for (size_t at = 0; at + 2 * frames <= samples.size(); at += 2 * frames) {
        int32_t peak = 0;
        for (size_t i = at; i < at + 2 * frames; i += 2) peak = std::max(peak, std::abs(int32_t{samples[i]}));
        out.push_back(peak);
    }
    return out;
}

TEST(SampleGameSound, MusicLoopsClicksSoundAndEscapeFadesOutBeforeQuitting) {
    HeadlessReset();
    InstallPlatform(HeadlessPlatformOps());
    InstallAudioDevice(HeadlessAudioDevice());
    HeadlessAudioCapture(true);
    QuitFlag = 0;
    MessageLoopRunning = 1;
    const fs::path saved = fs::current_path();
    const std::string root = MakeScratchFolder();
    fs::create_directories(fs::path(root) / "run");
    setenv("XDG_RUNTIME_DIR", (fs::path(root) / "run").c_str(), 1);
    ASSERT_TRUE(WriteSampleGame((fs::path(root) / "game").string(), /*withIntro=*/false));

    SoundRun run;
    run.escapeTick = 200;  // a little over three seconds: the music has looped once
    HeadlessSetPresentObserver(OnPresent, &run);
    std::string exe = (fs::path(root) / "game" / "krengine").string();
    std::vector<char*> argv = {exe.data(), nullptr};
    EXPECT_EQ(EngineMain(1, argv.data()), 0);
    HeadlessSetPresentObserver(nullptr, nullptr);
    EXPECT_STREQ(ErrorReportText, "");
    EXPECT_TRUE(HeadlessBoxCalls().empty());

    // The game went on for the fade (800 ms at 60 frames a second) after Escape.
    EXPECT_GT(run.quittingFrames, 30);
    EXPECT_LT(run.lastTick, 2000);
    // The music sounded for seconds, and after the last loud stretch faded to silence within
    // the fade time (the capture holds the virtual time the start-up's waits took as silence).
    const std::vector<int32_t> peaks = Peaks(HeadlessAudioSamples(), 4410);  // 100 ms blocks
    int loud = 0;
    size_t lastLoud = 0;
    for (size_t i = 0; i < peaks.size(); i++) {
        if (peaks[i] > 2000) {
            loud++;
            lastLoud = i;
        }
    }
    EXPECT_GT(loud, 25);
    ASSERT_FALSE(peaks.empty());
    EXPECT_LT(peaks.back(), 1000);
    EXPECT_LT(peaks.size() - lastLoud, 30u);
    HeadlessAudioCapture(false);
    InstallAudioDevice(nullptr);
    fs::current_path(saved);
    ReleaseEngineRun();
    RemoveFolderTree(root);
}

}  // namespace
