// The sound system through SDL's dummy audio driver: the device opens, the sound thread starts
// the silent root loop, and SDL's audio thread pulls the mix so that the play cursor moves.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/errors.h"
#include "core/object_tree.h"
#include "host/startup.h"
#include "media/sound_system.h"
#include "platform/audio.h"
#include "platform/headless/headless.h"
#include "platform/posix/engine_lock.h"
#include "platform/sdl/sdl_audio.h"
#include "script/engine_config.h"

namespace {

TEST(SdlAudio, DummyDriverPlaysTheSilentRootLoop) {
    // Set before the device is created so that SDL opens its dummy driver, which needs no sound
    // hardware.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    InstallPlatform(HeadlessPlatformOps());
    HeadlessReset();
    QuitFlag = 0;
    InstallAudioDevice(SdlAudioDevice());
    SoundEnabled = 1;
    ASSERT_EQ(CreateSoundDevice(), 1);
    ASSERT_NE(SdlAudioDriverName(), nullptr);
    EXPECT_STREQ(SdlAudioDriverName(), "dummy");
    ASSERT_NE(BuildObjectTrees(64, 48), nullptr);
    ASSERT_EQ(StartSoundSystem(), 0);

    TreeNode* root = FindNodeByPath(SoundTreeRoot, "ROOT", 0);
    ASSERT_NE(root, nullptr);
    uint32_t first = 0, later = 0;
    bool playing = false, moved = false;
    // Each pass moves the headless clock 10 ms and sleeps 10 ms so SDL's audio thread can pull the
    // mix; there are at most 200 passes, about two seconds, and the loop ends once the cursor
    // moves.
    for (int i = 0; i < 200 && !moved; i++) {
        HeadlessAdvanceTime(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The sound object is read under the engine lock because the sound thread updates it.
        EnterEngineLock();
        const SoundObject* s = SoundOf(root);
        // The first cursor seen while playing is the baseline, and any later reading that differs
        // from it counts as movement.
        if (s->state >= 2 && s->buffer != 0) {
            uint32_t cursor = 0;
            AudioGetPosition(s->buffer, &cursor, nullptr);
            if (!playing) first = cursor;
            later = cursor;
            playing = true;
            moved = later != first;
        }
        LeaveEngineLock();
    }
    EXPECT_TRUE(playing);
    EXPECT_TRUE(moved);

    // Shutdown stops the thread, then frees the trees, then releases the device; after that no
    // audio buffers remain and the driver name is null.
    StopSoundThread();
    FreeObjectTrees();
    ReleaseSoundDevice();
    EXPECT_EQ(AudioBufferCount(), 0);
    EXPECT_EQ(SdlAudioDriverName(), nullptr);
    InstallAudioDevice(nullptr);
    SoundEnabled = 0;
    SoundThreadState = 255;
}

}  // namespace
