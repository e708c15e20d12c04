// Suspension through folders and the focus rule, long gaps between passes, and deletion of a
// sound whose requests are still waiting in the ring.
#include <chrono>
#include <thread>

#include "host/frame_loop.h"
#include "host/window_proc.h"
#include "tests/media/sound_fixture.h"
#include "tests/support/sound_makers.h"

namespace {

std::vector<uint8_t> Tone(int32_t ms) {
    WavSpec spec;
    spec.pcm = SamplesAsBytes(MakeToneSamples(44100 * ms / 1000, 2, 44100), 16);
    return MakeWav(spec);
}

// A sound suspended through its folder (paused, or disabled when the focus rule resumes
// everything) has no buffer; the passes leave it alone instead of failing on the missing buffer,
// and it picks up where it was once the folder lets it go.
TEST_F(SoundTest, SoundsSuspendedThroughTheirFolderAreSkipped) {
    TreeNode* folder = NewNode("f/");
    TreeNode* sound = NewNode("f/a");
    ASSERT_EQ(LoadBytes(sound, Tone(3000), 2), 0);
    SoundObject* s = SoundOf(sound);
    ASSERT_GE(Request(sound, SOUND_REQ_PLAY, 500), 0);
    ASSERT_EQ(Run(300), 0);
    const int64_t position = s->playedBytes;
    EXPECT_GT(position, 0);

    ASSERT_EQ(Request(folder, SOUND_REQ_PAUSE, 1), 0);
    EXPECT_EQ(s->buffer, 0);
    EXPECT_NE(s->suspendedAt, 0u);
    ASSERT_EQ(Run(1000), 0);  // tracking, refills and fades pass it by
    EXPECT_EQ(s->state, 2);
    ASSERT_EQ(Request(folder, SOUND_REQ_PAUSE, 0), 0);
    ASSERT_NE(s->buffer, 0);
    EXPECT_EQ(s->suspendedAt, 0u);
    EXPECT_NEAR(static_cast<double>(s->playedBytes), static_cast<double>(position), 176400 * 0.05);
    ASSERT_EQ(Run(400), 0);
    EXPECT_EQ(s->state, 3);  // the fade finished, its paused second not counted

    // The focus rule suspends everything and resumes all but the sound in a disabled folder.
    SoundOf(folder)->enabled = 0;
    const uint8_t savedRun = RunWhileInactive;
    RunWhileInactive = 1;
    TimersPaused = 1;
    ASSERT_EQ(Run(40), 0);
    EXPECT_EQ(SoundsSuspended, 1);
    EXPECT_EQ(s->buffer, 0);
    TimersPaused = 0;
    ASSERT_EQ(Run(40), 0);
    EXPECT_EQ(SoundsSuspended, 0);
    EXPECT_EQ(s->buffer, 0);
    EXPECT_EQ(Run(500), 0);
    SoundOf(folder)->enabled = 1;
    RunWhileInactive = savedRun;
}

// A suspended sound (paused itself, or through its paused folder) that is emptied and started
// again is no longer suspended: it plays from a fresh decoder, and the resume that follows finds
// nothing to reopen and lets the fade bring the volume up.
TEST_F(SoundTest, EmptyingASuspendedSoundEndsItsSuspension) {
    const std::vector<uint8_t> wav = Tone(3000);
    const std::vector<uint8_t> ogg = EncodeOgg(MakeToneSamples(44100 * 3, 2, 44100), 2, 44100);
    ASSERT_FALSE(ogg.empty());
    enum Emptying { STOP_THEN_PLAY, NEW_FILE_THEN_PLAY, UNLOAD_LOAD_PLAY };
    struct Row {
        const char* name;
        bool throughFolder;
        Emptying emptying;
    };
    const Row rows[] = {
        {"own pause, stop, play", false, STOP_THEN_PLAY},
        {"own pause, new file, play", false, NEW_FILE_THEN_PLAY},
        {"own pause, unload, load, play", false, UNLOAD_LOAD_PLAY},
        {"folder pause, stop, play", true, STOP_THEN_PLAY},
        {"folder pause, new file, play", true, NEW_FILE_THEN_PLAY},
        {"folder pause, unload, load, play", true, UNLOAD_LOAD_PLAY},
    };
    int made = 0;
    for (const uint8_t type : {uint8_t{2}, uint8_t{1}}) {
        const std::vector<uint8_t>& bytes = type == 2 ? wav : ogg;
        const std::string next = std::string("next.") + (type == 2 ? "wav" : "ogg");
        ASSERT_TRUE(WriteFileBytes(folder + "/" + next, bytes));
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.name) + (type == 2 ? " (WAV)" : " (Ogg)"));
            const std::string dir = "d" + std::to_string(++made);
            TreeNode* parent = NewNode(dir + "/");
            TreeNode* node = NewNode(dir + "/a");
            ASSERT_EQ(LoadBytes(node, bytes, type), 0);
            SoundObject* s = SoundOf(node);
            ASSERT_GE(Request(node, SOUND_REQ_PLAY, 0), 0);
            ASSERT_EQ(Run(200), 0);
            TreeNode* pausing = r.throughFolder ? parent : node;
            ASSERT_EQ(Request(pausing, SOUND_REQ_PAUSE, 1), 0);
            ASSERT_NE(s->suspendedAt, 0u);

            switch (r.emptying) {
            case STOP_THEN_PLAY:
                ASSERT_EQ(Request(node, SOUND_REQ_STOP, 0), 0);
                break;
            case NEW_FILE_THEN_PLAY:  // the load request itself empties a loaded sound first
                PostSoundRequest(node, SOUND_REQ_LOAD, 0, next.c_str());
                break;
            case UNLOAD_LOAD_PLAY:
                PostSoundRequest(node, SOUND_REQ_UNLOAD, 0);
                PostSoundRequest(node, SOUND_REQ_LOAD, 0, next.c_str());
                break;
            }
            PostSoundRequest(node, SOUND_REQ_PLAY, 0);
            ASSERT_EQ(Run(60), 0);
            ASSERT_EQ(SoundRequestRing.read.load(), SoundRequestRing.write.load());  // all ran
            EXPECT_EQ(s->suspendedAt, 0u);
            ASSERT_NE(s->buffer, 0);

            ASSERT_EQ(Request(pausing, SOUND_REQ_PAUSE, 0), 0);
            ASSERT_EQ(Run(100), 0);
            EXPECT_EQ(s->state, 3);
            EXPECT_EQ(s->volume, 256);
            EXPECT_EQ(BufferVolume(node), 0);
            EXPECT_EQ(QuitFlag.load(), 0);
        }
    }
}

// The focus rule runs on the sound thread while the main thread handles the window's
// activation and the script timers' inactive pause: with running while inactive turned off, the
// sounds stop within a pass of the deactivation and go on after the activation. Under
// ThreadSanitizer this also guards the bytes the threads share.
TEST_F(SoundTest, FocusRuleFollowsActivationHandledOnAnotherThread) {
    WindowContext main_window{};
    main_window.active = 1;
    WindowContext* const savedWindow = WindowContextTable[0];
    WindowContextTable[0] = &main_window;
    const uint8_t savedRun = RunWhileInactive;
    RunWhileInactive = 0;
    TreeNode* node = NewNode("a");
    ASSERT_EQ(LoadBytes(node, Tone(3000), 2), 0);
    SoundObject* s = SoundOf(node);
    ASSERT_GE(Request(node, SOUND_REQ_PLAY, 0), 0);
    ASSERT_EQ(Run(40), 0);
    StartSoundThread();
    struct Restore {
        WindowContext* window;
        uint8_t run;
        ~Restore() {
            StopSoundThread();
            WindowContextTable[0] = window;
            RunWhileInactive = run;
            TimersPaused = 0;
        }
    } restore{savedWindow, savedRun};
    // Moves the virtual clock on, letting the sound thread follow, until its passes show the
    // sound suspended (or not); at most 2 s of virtual time.
    auto reaches = [s](bool suspended) {
        for (int turn = 0; turn < 400; turn++) {
            EnterEngineLock();
            const bool done = SoundsSuspended == (suspended ? 1 : 0) && (s->buffer == 0) == suspended;
            LeaveEngineLock();
            if (done) return true;
            HeadlessAudioAdvance(5);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return false;
    };
    // After each change the main thread lets the sound thread run a few passes on its own (the
    // clock does not move, so it waits in real time) before it looks, as a window procedure that
    // takes none of the sound thread's locks would.
    for (int turn = 0; turn < 4; turn++) {
        for (const uint8_t active : {uint8_t{0}, uint8_t{1}}) {
            HandleWindowMessage(&main_window, EngineMessage{0, KR_WM_ACTIVATE, active, 0});
            UpdateInactivePause();
            EXPECT_EQ(TimersPaused, active ? 0 : 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            ASSERT_TRUE(reaches(!active)) << "turn " << turn << ", active " << int{active};
        }
    }
    EXPECT_EQ(QuitFlag.load(), 0);
}

// A pass that comes 40 s after the fade began reaches the target (the fade's product of time
// and rate does not fit in 32 bits).
TEST_F(SoundTest, LongGapBetweenPassesEndsTheFade) {
    TreeNode* sound = NewNode("a");
    ASSERT_EQ(LoadBytes(sound, Tone(500), 2), 0);
    ASSERT_GE(Request(sound, SOUND_REQ_PLAY, 1), 0);
    ASSERT_EQ(Run(40000, 40000), 0);
    EXPECT_EQ(SoundOf(sound)->state, 3);
    EXPECT_EQ(SoundOf(sound)->volume, 256);
}

// A sound deleted while requests for it still wait is freed by the sound thread after them.
TEST_F(SoundTest, DeletedSoundIsFreedAfterItsPendingRequests) {
    TreeNode* sound = NewNode("a");
    ASSERT_EQ(LoadBytes(sound, Tone(500), 2), 0);
    const int32_t play = PostSoundRequest(sound, SOUND_REQ_PLAY, 0);
    const int32_t volume = PostSoundRequest(sound, SOUND_REQ_VOLUME, 100);
    DeleteSound(sound);  // no thread runs here: the wait ends at once, the node waits in the ring
    EXPECT_EQ(FindNodeByPath(SoundTreeRoot, "S0/a", 0), nullptr);
    ASSERT_EQ(RunSoundPass(), 0);
    EXPECT_EQ(SoundRequestRing.done[play].load(), 1);
    EXPECT_EQ(SoundRequestRing.done[volume].load(), 1);
    EXPECT_EQ(AudioBufferCount(), 0);
}

}  // namespace
