// The FFmpeg movie player on movies made at test time: pictures in order with their colours,
// the end notice, the sound in the mix at its time stamps, a sound track that changes its
// layout, stop and close while playing, files it must refuse, and files whose time stamps or
// sound frames would hold it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "core/engine_paths.h"
#include "engine_messages.h"
#include "platform/audio.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_audio.h"
#include "platform/message_queue.h"
#include "platform/movie.h"
#include "tests/support/movie_makers.h"
#include "tests/support/pack_writer.h"
#include "tests/support/sound_makers.h"

// Every test build runs under AddressSanitizer or ThreadSanitizer, whose runtime calls a hook on
// each allocation and free: the heap meter below counts with them, so a peak is exact whatever
// the timing of the threads and whatever the code under test chooses to report.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KR_HEAP_METER 1
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void*);
#endif

namespace {

#ifdef KR_HEAP_METER
std::atomic<bool> heapCounting{false};
std::atomic<int64_t> heapNow{0}, heapPeak{0};

void CountAllocation(const volatile void*, size_t size) {
    if (!heapCounting.load(std::memory_order_relaxed)) return;
    const int64_t now = heapNow.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
    int64_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
}

void CountFree(const volatile void* p) {
    if (p == nullptr || !heapCounting.load(std::memory_order_relaxed)) return;
    heapNow.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(p)));
}
#endif

// Starts counting the heap from 0; false when the build has no sanitizer to count with.
bool StartHeapMeter() {
#ifdef KR_HEAP_METER
    static const int installed = __sanitizer_install_malloc_and_free_hooks(CountAllocation, CountFree);
    heapNow = 0;
    heapPeak = 0;
    heapCounting = installed != 0;
    return installed != 0;
#else
    return false;
#endif
}

// Stops counting; the most the heap grew by since the start, bytes.
int64_t StopHeapMeter() {
#ifdef KR_HEAP_METER
    heapCounting = false;
    return heapPeak.load();
#else
    return 0;
#endif
}

class MoviePlayerTest : public ::testing::Test {
protected:
    std::string folder;
    void SetUp() override {
        folder = MakeScratchFolder();
        std::snprintf(GameFolderNative, sizeof GameFolderNative, "%s", folder.c_str());
        ClearEngineMessages();
    }
    void TearDown() override {
        ClearEngineMessages();
        GameFolderNative[0] = '\0';
        RemoveFolderTree(folder);
    }
    // Waits (real time, at most 10 s) for the end message of owner 3.
    static bool WaitForEnd(uint32_t kind, int64_t code) {
        for (int i = 0; i < 1000; i++) {
            EngineMessage m;
            while (PeekEngineMessage(&m, 1) == 1) {
                if (m.window == 3 && m.kind == kind && m.a == code) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Seconds from now to the end message of owner 3, or -1 when it has not come within limit.
    static double SecondsToEnd(double limit) {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EngineMessage m;
            while (PeekEngineMessage(&m, 1) == 1) {
                if (m.window == 3 && m.kind == KR_WM_MOVIE_EVENT) return seconds;
            }
            if (seconds > limit) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    static void ExpectColour(const std::vector<uint8_t>& pixels, int32_t w, int32_t h, int32_t picture) {
        uint8_t bgr[3];
        MovieTestColour(picture, bgr);
        const uint8_t* p = &pixels[(static_cast<size_t>(h / 2) * w + w / 2) * 4];
        for (int c = 0; c < 3; c++) EXPECT_NEAR(p[c], bgr[c], 12) << "picture " << picture << " channel " << c;
    }
};

TEST_F(MoviePlayerTest, PlaysEveryPictureAndPostsTheEnd) {
    struct Case {
        MovieCodec codec;
        const char* file;
        const char* asked;  // the name the script gives: case does not matter
    };
    const Case cases[] = {{MOVIE_MPEG1, "Intro.MPG", "intro.mpg"}, {MOVIE_MPEG4, "clip.avi", "CLIP.AVI"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(MakeTestMovie(folder + "/" + c.file, c.codec, 64, 48, 8, 25));
        MovieHandle* m = nullptr;
        ASSERT_EQ(FfmpegMoviePlayer.Open(c.asked, 3, KR_WM_MOVIE_EVENT, 0, &m), MOVIE_OPEN_OK);
        int32_t w = 0, h = 0;
        EXPECT_EQ(FfmpegMoviePlayer.CopyPicture(m, nullptr, 0, &w, &h), 0);  // nothing before the play
        FfmpegMoviePlayer.Play(m);
        ASSERT_TRUE(WaitForEnd(KR_WM_MOVIE_EVENT, 0));
        std::vector<uint8_t> pixels(64 * 48 * 4);
        EXPECT_EQ(FfmpegMoviePlayer.CopyPicture(m, pixels.data(), static_cast<int64_t>(pixels.size()), &w, &h), 8);
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 48);
        ExpectColour(pixels, w, h, 7);
        EXPECT_EQ(FfmpegMoviePlayer.TakeEnded(m), 1);
        EXPECT_EQ(FfmpegMoviePlayer.TakeEnded(m), 0);
        FfmpegMoviePlayer.Close(m);
    }
}

TEST_F(MoviePlayerTest, SoundReachesTheMixer) {
    ASSERT_TRUE(MakeTestMovie(folder + "/talk.mpg", MOVIE_MPEG1, 32, 32, 10, 25, true));
    const int32_t before = AudioBufferCount();
    MovieHandle* m = nullptr;
    ASSERT_EQ(FfmpegMoviePlayer.Open("talk.mpg", 3, KR_WM_MOVIE_EVENT, 0, &m), MOVIE_OPEN_OK);
    EXPECT_EQ(AudioBufferCount(), before + 1);
    FfmpegMoviePlayer.SetVolume(m, -1204);
    FfmpegMoviePlayer.Play(m);
    ASSERT_TRUE(WaitForEnd(KR_WM_MOVIE_EVENT, 0));
    // The buffer of the movie's sound is the newest one; it holds the tone and the volume.
    int32_t buffer = 0, volume = 0, pan = 0;
    uint32_t hz = 0;
    for (int32_t h = 1; h <= AUDIO_MAX_BUFFERS && buffer == 0; h++) {
        if (AudioGetVolume(h, &volume, &pan, &hz) == 0 && volume == -1204) buffer = h;
    }
    ASSERT_NE(buffer, 0);
    EXPECT_EQ(hz, 44100u);
    EXPECT_EQ(AudioIsPlaying(buffer), 0);  // silenced after the end
    AudioRegions r{};
    ASSERT_EQ(AudioLockBuffer(buffer, 0, 44100, &r), 0);
    int peak = 0;
    const int16_t* pcm = reinterpret_cast<const int16_t*>(r.first);
    for (uint32_t i = 0; i < r.firstBytes / 2; i++) peak = std::max(peak, std::abs(int{pcm[i]}));
    AudioUnlockBuffer(buffer, &r);
    EXPECT_GT(peak, 8000);
    EXPECT_LT(peak, 16000);
    FfmpegMoviePlayer.Close(m);
    EXPECT_EQ(AudioBufferCount(), before);
}

// A track whose MP2 frames go from stereo to mono part way plays to its end, the mono part
// heard on both sides.
TEST_F(MoviePlayerTest, SoundThatChangesItsChannelLayoutPlaysToTheEnd) {
    MovieSpec spec;
    spec.width = spec.height = 32;
    spec.frames = 10;
    spec.picture = [](int32_t i, std::vector<uint8_t>* bgr) { bgr->assign(32 * 32 * 3, static_cast<uint8_t>(i * 20)); };
    spec.sound = [](int64_t at, int32_t count, int16_t* pcm) {
        for (int32_t i = 0; i < count; i++) {
            pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 440 * (at + i) / 44100.0));
        }
    };
    spec.monoFrom = 1152;  // from the second sound frame on
    ASSERT_TRUE(MakeMovie(folder + "/switch.mpg", spec));
    MovieHandle* m = nullptr;
    ASSERT_EQ(FfmpegMoviePlayer.Open("switch.mpg", 3, KR_WM_MOVIE_EVENT, 0, &m), MOVIE_OPEN_OK);
    FfmpegMoviePlayer.SetVolume(m, -1);  // marks the movie's buffer
    FfmpegMoviePlayer.Play(m);
    ASSERT_TRUE(WaitForEnd(KR_WM_MOVIE_EVENT, 0));
    int32_t buffer = 0, volume = 0;
    for (int32_t h = 1; h <= AUDIO_MAX_BUFFERS && buffer == 0; h++) {
        if (AudioGetVolume(h, &volume, nullptr, nullptr) == 0 && volume == -1) buffer = h;
    }
    ASSERT_NE(buffer, 0);
    // Nothing plays the buffer here, so what was placed stays in it: the mono part (from the
    // second MP2 frame, about 26 ms on) is there on both sides.
    AudioRegions r{};
    ASSERT_EQ(AudioLockBuffer(buffer, 0, 4 * 11025, &r), 0);
    const int16_t* pcm = reinterpret_cast<const int16_t*>(r.first);
    int left = 0, right = 0;
    for (uint32_t i = 2 * 2205; i < r.firstBytes / 2; i += 2) {
        left = std::max(left, std::abs(int{pcm[i]}));
        right = std::max(right, std::abs(int{pcm[i + 1]}));
    }
    AudioUnlockBuffer(buffer, &r);
    EXPECT_GT(left, 7000);
    EXPECT_GT(right, 7000);
    FfmpegMoviePlayer.Close(m);
}

// Plays the movie (frames pictures at fps) with the headless device pulling the mix: aheadMs at
// once with the play (the decoder late by that much), then along with the real time the movie
// plays in, never further ahead, until the end notice and 2.5 seconds more. The decoder keeps
// the sound placed at least SOUND_LEAD ahead of the picture it last showed, so the pull also
// waits for that picture's time: a decoder slowed down by a busy machine is not played past.
// The left channel of the mix from the play.
std::vector<int16_t> PlayIntoTheMix(const char* name, uint32_t aheadMs, int32_t frames, int32_t fps) {
    InstallPlatform(HeadlessPlatformOps());
    HeadlessReset();
    InstallAudioDevice(HeadlessAudioDevice());
    std::vector<int16_t> left;
    MovieHandle* m = nullptr;
    if (OpenAudioDevice() != 1 || FfmpegMoviePlayer.Open(name, 3, KR_WM_MOVIE_EVENT, 0, &m) != MOVIE_OPEN_OK) {
        ADD_FAILURE() << "no device or no movie";
        InstallAudioDevice(nullptr);
        return left;
    }
    HeadlessAudioRender();
    HeadlessAudioCapture(true);  // the capture starts with the play
    FfmpegMoviePlayer.Play(m);
    HeadlessAudioAdvance(aheadMs);
    const auto start = std::chrono::steady_clock::now();
    int64_t mixed = 0, real = 0;
    bool ended = false;
    while (!ended && real < 30000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        real = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        int32_t w = 0, h = 0;
        const int32_t shown = FfmpegMoviePlayer.CopyPicture(m, nullptr, 0, &w, &h);
        const int64_t upTo = shown >= frames ? real : std::min<int64_t>(real, int64_t{std::max(shown - 1, 0)} * 1000 / fps);
        if (upTo > mixed) {
            HeadlessAudioAdvance(static_cast<uint32_t>(upTo - mixed));
            mixed = static_cast<uint32_t>(upTo);
        }
        EngineMessage msg;
        while (PeekEngineMessage(&msg, 1) == 1) ended = ended || (msg.window == 3 && msg.kind == KR_WM_MOVIE_EVENT);
    }
    EXPECT_TRUE(ended);
    for (int i = 0; i < 250; i++) HeadlessAudioAdvance(10);
    FfmpegMoviePlayer.Close(m);
    for (size_t i = 0; i < HeadlessAudioSamples().size(); i += 2) left.push_back(HeadlessAudioSamples()[i]);
    HeadlessAudioCapture(false);
    CloseAudioDevice();
    InstallAudioDevice(nullptr);
    return left;
}

// The sound lands in the mix where its time stamps put it on the movie clock, never behind the
// play cursor, and nothing of it comes round again in the looping buffer (2 seconds) before or
// after the end. The movie: 3 seconds whose sound track holds only a tone from 0.6 s to 1.2 s.
// Played in time, the tone is heard from 0.6 s to 1.2 s of the play within one picture's time,
// without a gap. With the mix 1.5 s ahead of the decoder, the tone is decoded after its place
// has played: only what was placed before the play (a sound frame or so at 0.6 s) is heard,
// and the rest is silence.
TEST_F(MoviePlayerTest, SoundPlaysAtItsTimeStampsAndNeverAgain) {
    constexpr int32_t FPS = 25;
    constexpr double FROM = 0.6, TO = 1.2, LENGTH = 3.0, FRAME = 1.0 / FPS;
    MovieSpec spec;
    spec.width = spec.height = 32;
    spec.frames = static_cast<int32_t>(LENGTH * FPS);
    spec.fps = FPS;
    spec.picture = [](int32_t i, std::vector<uint8_t>* bgr) { bgr->assign(32 * 32 * 3, static_cast<uint8_t>(i * 3)); };
    spec.sound = [](int64_t at, int32_t count, int16_t* pcm) {
        for (int32_t i = 0; i < count; i++) {
            pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 1000 * (at + i) / 44100.0));
        }
    };
    spec.soundFrom = static_cast<int64_t>(FROM * 44100);
    spec.soundTo = static_cast<int64_t>(TO * 44100);
    ASSERT_TRUE(MakeMovie(folder + "/tone.mpg", spec));

    struct Row {
        const char* name;
        uint32_t aheadMs;
        double lastUpTo;  // the last loud sample comes before this
        bool whole;       // the whole tone is heard
    };
    const Row rows[] = {{"in time", 0, TO + FRAME, true}, {"decoded late", 1500, FROM + 2 * FRAME, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<int16_t> mix = PlayIntoTheMix("tone.mpg", row.aheadMs, spec.frames, FPS);
        EXPECT_GT(mix.size(), static_cast<size_t>((LENGTH + 2.0) * 44100));  // the silence after the end was heard
        // Where the mix is loud, in seconds from the play.
        double first = -1, last = -1;
        for (size_t i = 0; i < mix.size(); i++) {
            if (std::abs(int{mix[i]}) > 3000) {
                if (first < 0) first = i / 44100.0;
                last = i / 44100.0;
            }
        }
        if (first >= 0 || row.whole) {
            EXPECT_NEAR(first, FROM, FRAME);
        }
        EXPECT_LT(last, row.lastUpTo);
        if (!row.whole) continue;
        EXPECT_NEAR(last, TO, FRAME);
        // No gap inside the tone: every 10 ms between its ends holds it.
        for (double t = first + 0.01; t + 0.02 < last; t += 0.01) {
            int peak = 0;
            for (size_t i = static_cast<size_t>(t * 44100); i < static_cast<size_t>((t + 0.01) * 44100); i++) {
                peak = std::max(peak, std::abs(int{mix[i]}));
            }
            EXPECT_GT(peak, 8000) << "at " << t << " s";
        }
    }
}

TEST_F(MoviePlayerTest, StopHoldsThePictureAndCloseEndsTheThread) {
    ASSERT_TRUE(MakeTestMovie(folder + "/long.mpg", MOVIE_MPEG1, 32, 32, 100, 25));
    MovieHandle* m = nullptr;
    ASSERT_EQ(FfmpegMoviePlayer.Open("long.mpg", 3, KR_WM_MCINOTIFY, 1, &m), MOVIE_OPEN_OK);
    FfmpegMoviePlayer.Play(m);
    std::vector<uint8_t> pixels(32 * 32 * 4);
    int32_t w = 0, h = 0, shown = 0;
    for (int i = 0; i < 500 && shown < 3; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        shown = FfmpegMoviePlayer.CopyPicture(m, nullptr, 0, &w, &h);
    }
    FfmpegMoviePlayer.Stop(m);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    shown = FfmpegMoviePlayer.CopyPicture(m, pixels.data(), static_cast<int64_t>(pixels.size()), &w, &h);
    ASSERT_GE(shown, 3);
    ExpectColour(pixels, w, h, shown - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_LE(FfmpegMoviePlayer.CopyPicture(m, nullptr, 0, &w, &h), shown + 1);  // stopped: at most the one in hand
    FfmpegMoviePlayer.Play(m);
    FfmpegMoviePlayer.Close(m);  // mid-movie: the thread ends, no end notice
    EngineMessage msg;
    EXPECT_EQ(PeekEngineMessage(&msg, 0), 0);
}

// Movies whose files would hold the player: one sound packet stamped 20 s ahead, one picture
// packet stamped 20 s ahead (MPEG-1, their stamps damaged in the file's bytes), and a sound
// track given as one frame of 3 million samples at 1 kHz (PCM in Matroska), which at the
// mixer's rate would be 50 minutes of sound taking 529 MB. Each is 1 s of pictures and ends
// within a bound of that, every picture shown; the huge frame's heap stays near the plain
// movie's.
//
// The bound on the end: the file's stamps lead up to 1 s; nothing is shown or sounded later
// than MOVIE_STAMP_REACH past them, plus one sound piece (MOVIE_SOUND_PIECE); and 1 s more for
// a busy machine under the sanitizers. Held by the damage, the first two would end after 19 to
// 20 s and the third after 50 minutes.
// The heap bound: the huge frame's samples (6 MB) are held at most three times over (its
// packet, the frame decoded while the file is probed, the frame decoded in play), and its
// conversion takes at most the sound of one piece (1 s, 176 KB), so 3 x 6 MB + 4 MB over the
// plain movie's peak; converted whole, the frame took 529 MB and the run's peak passed 2 GB.
TEST_F(MoviePlayerTest, DamagedStampsAndHugeSoundFramesEndWithTheirMovie) {
    constexpr int32_t FPS = 25, FRAMES = 25;
    constexpr double LENGTH = 1.0, BOUND = LENGTH + MOVIE_STAMP_REACH + MOVIE_SOUND_PIECE + 1.0;
    constexpr int64_t PCM_SAMPLES = 3000000, PCM_BYTES = PCM_SAMPLES * 2;
    MovieSpec spec;
    spec.width = 96;
    spec.height = 64;
    spec.frames = FRAMES;
    spec.fps = FPS;
    // Noise, so that each picture takes several kilobytes and starts a packet with its own stamp.
    spec.picture = [](int32_t i, std::vector<uint8_t>* bgr) {
        bgr->resize(96 * 64 * 3);
        uint32_t x = 2463534242u + static_cast<uint32_t>(i);
        for (uint8_t& v : *bgr) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            v = static_cast<uint8_t>(x);
        }
    };
    spec.sound = [](int64_t at, int32_t count, int16_t* pcm) {
        for (int32_t i = 0; i < count; i++) {
            pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 440 * (at + i) / 44100.0));
        }
    };
    ASSERT_TRUE(MakeMovie(folder + "/plain.mpg", spec));
    const std::vector<uint8_t> plain = ReadFileBytesNative(folder + "/plain.mpg");
    std::vector<uint8_t> bytes = plain;
    ASSERT_TRUE(ShiftPesStamp(&bytes, 0xC0, 4, 20.0));  // a sound packet at about 0.2 s
    ASSERT_TRUE(WriteFileBytes(folder + "/sound20.mpg", bytes));
    bytes = plain;
    ASSERT_TRUE(ShiftPesStamp(&bytes, 0xE0, 12, 20.0));  // picture 12
    ASSERT_TRUE(WriteFileBytes(folder + "/picture20.mpg", bytes));
    spec.codec = MOVIE_MPEG4;
    spec.container = "matroska";
    spec.pcmSamples = PCM_SAMPLES;
    ASSERT_TRUE(MakeMovie(folder + "/huge.mkv", spec));

    const char* const movies[] = {"plain.mpg", "sound20.mpg", "picture20.mpg", "huge.mkv"};
    int64_t plainPeak = 0;
    for (const char* name : movies) {
        SCOPED_TRACE(name);
        const bool metered = StartHeapMeter();
        MovieHandle* m = nullptr;
        ASSERT_EQ(FfmpegMoviePlayer.Open(name, 3, KR_WM_MOVIE_EVENT, 0, &m), MOVIE_OPEN_OK);
        FfmpegMoviePlayer.Play(m);
        const double ended = SecondsToEnd(BOUND);
        int32_t w = 0, h = 0;
        const int32_t shown = FfmpegMoviePlayer.CopyPicture(m, nullptr, 0, &w, &h);
        FfmpegMoviePlayer.Close(m);
        const int64_t peak = StopHeapMeter();
        EXPECT_GE(ended, LENGTH - 2.0 / FPS) << "did not end within " << BOUND << " s";
        EXPECT_EQ(shown, FRAMES);
        if (!metered) continue;
        if (name == movies[0]) plainPeak = peak;
        EXPECT_LT(peak, plainPeak + 3 * PCM_BYTES + (4 << 20)) << "plain movie's peak " << plainPeak;
    }
}

// Silent movies whose pictures stand far apart are timed by their stamps: a variable-rate MP4
// of 1 s of pictures at 25 a second, one picture held 3 s and 1 s more, and one of three
// pictures 2 s apart. Each is shown at its stamp, the held one for its whole time, and the end
// comes when the last one's time is over. Taken for damaged stamps, the far ones came right
// after the pictures before them and each movie ended about 1 s after its start.
//
// The bounds: a picture comes at its stamp, late by the polling (2 ms) and by the scheduling
// of a busy machine under the sanitizers (0.5 s allowed); the end is not due before the
// movie's length (one picture's time is allowed for the rounding of stamps), and 1 s late at
// most on a busy machine.
TEST_F(MoviePlayerTest, SilentPicturesFarApartKeepTheirTime) {
    constexpr int32_t FPS = 25;
    struct Row {
        const char* file;
        int32_t frames;
        std::function<int64_t(int32_t)> stamp;  // in 1/25 s
        int64_t lastEnds;
        int32_t held;       // the picture held longest
        double heldFor;     // its time, seconds
    };
    const Row rows[] = {
        {"held.mp4", 51, [](int32_t i) { return i <= 25 ? int64_t{i} : int64_t{i} + 74; }, 125, 25, 3.0},
        {"apart.mp4", 3, [](int32_t i) { return int64_t{50} * i; }, 150, 1, 2.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        MovieSpec spec;
        spec.codec = MOVIE_MPEG4;
        spec.container = "mp4";
        spec.width = spec.height = 32;
        spec.frames = row.frames;
        spec.fps = FPS;
        spec.stamp = row.stamp;
        spec.lastEnds = row.lastEnds;
        spec.picture = [](int32_t i, std::vector<uint8_t>* bgr) {
            uint8_t colour[3];
            MovieTestColour(i, colour);
            bgr->resize(32 * 32 * 3);
            for (size_t p = 0; p < bgr->size(); p += 3) std::memcpy(&(*bgr)[p], colour, 3);
        };
        ASSERT_TRUE(MakeMovie(folder + "/" + row.file, spec));
        const double length = static_cast<double>(row.lastEnds) / FPS;
        MovieHandle* m = nullptr;
        ASSERT_EQ(FfmpegMoviePlayer.Open(row.file, 3, KR_WM_MOVIE_EVENT, 0, &m), MOVIE_OPEN_OK);
        const auto start = std::chrono::steady_clock::now();
        FfmpegMoviePlayer.Play(m);
        double heldFrom = -1, heldTo = -1, ended = -1;
        while (ended < 0) {
            const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (now > length + 5) break;
            int32_t w = 0, h = 0;
            const int32_t shown = FfmpegMoviePlayer.CopyPicture(m, nullptr, 0, &w, &h);
            if (shown > row.held && heldFrom < 0) heldFrom = now;
            if (shown > row.held + 1 && heldTo < 0) heldTo = now;
            EngineMessage msg;
            while (PeekEngineMessage(&msg, 1) == 1) {
                if (msg.window == 3 && msg.kind == KR_WM_MOVIE_EVENT) ended = now;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        int32_t w = 0, h = 0;
        EXPECT_EQ(FfmpegMoviePlayer.CopyPicture(m, nullptr, 0, &w, &h), row.frames);
        FfmpegMoviePlayer.Close(m);
        EXPECT_NEAR(heldFrom, static_cast<double>(row.stamp(row.held)) / FPS, 0.5);
        EXPECT_GE(heldTo - heldFrom, row.heldFor - 0.5) << "the held picture went after " << heldTo - heldFrom << " s";
        EXPECT_GE(ended, length - 1.0 / FPS) << "ended after " << ended << " s";
        EXPECT_LE(ended, length + 1.0) << "ended after " << ended << " s";
    }
}

// A sound track in packets of 2 s (PCM in Matroska, 4 s of a 100 Hz square wave at 8 kHz), each
// of which the decoder gives as one frame, is heard whole, without a gap: every 10 ms of the
// mix from its start to its end holds the wave. Cut to its first second, each frame left a
// second of silence after it.
TEST_F(MoviePlayerTest, LongSoundFramesArePlacedWhole) {
    constexpr int32_t RATE = 8000;
    constexpr double LENGTH = 4.0;
    MovieSpec spec;
    spec.codec = MOVIE_MPEG4;
    spec.container = "matroska";
    spec.width = spec.height = 32;
    spec.frames = 100;
    spec.picture = [](int32_t i, std::vector<uint8_t>* bgr) { bgr->assign(32 * 32 * 3, static_cast<uint8_t>(i * 2)); };
    spec.pcmRate = RATE;
    spec.pcmSamples = static_cast<int64_t>(LENGTH * RATE);
    spec.pcmPacket = 2 * RATE;
    ASSERT_TRUE(MakeMovie(folder + "/long.mkv", spec));
    const std::vector<int16_t> mix = PlayIntoTheMix("long.mkv", 0, spec.frames, spec.fps);
    ASSERT_GT(mix.size(), static_cast<size_t>(LENGTH * 44100));
    // A decoder slowed down by a busy machine may place the start after its time has played
    // (that part is dropped): the wave is checked from where it is first heard, which must be
    // within the first piece. The resampler's filter delays it by a few samples: its last
    // 30 ms are left out.
    size_t first = 0;
    while (first < mix.size() && std::abs(int{mix[first]}) < 6000) first++;
    ASSERT_LT(first, static_cast<size_t>(MOVIE_SOUND_PIECE * 44100)) << "no sound in the first piece";
    for (double t = static_cast<double>(first) / 44100; t + 0.03 < LENGTH; t += 0.01) {
        int peak = 0;
        for (size_t i = static_cast<size_t>(t * 44100); i < static_cast<size_t>((t + 0.01) * 44100); i++) {
            peak = std::max(peak, std::abs(int{mix[i]}));
        }
        ASSERT_GT(peak, 6000) << "silent at " << t << " s";
    }
}

TEST_F(MoviePlayerTest, BadFilesAreRefused) {
    ASSERT_TRUE(MakeTestMovie(folder + "/good.mpg", MOVIE_MPEG1, 32, 32, 10, 25));
    std::vector<uint8_t> good;
    {
        uint8_t* data = nullptr;
        uint64_t size = 0;
        FILE* f = std::fopen((folder + "/good.mpg").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::fseek(f, 0, SEEK_END);
        size = static_cast<uint64_t>(std::ftell(f));
        std::fseek(f, 0, SEEK_SET);
        good.resize(size);
        ASSERT_EQ(std::fread(good.data(), 1, size, f), size);
        std::fclose(f);
        (void)data;
    }
    std::vector<uint8_t> damaged = good;
    for (size_t i = 200; i < damaged.size(); i += 37) damaged[i] ^= 0x5A;
    std::vector<uint8_t> noise(4000);
    for (size_t i = 0; i < noise.size(); i++) noise[i] = static_cast<uint8_t>(i * 7919 >> 3);
    WavSpec wav;
    wav.pcm = SamplesAsBytes(MakeToneSamples(4410, 2, 44100, 1), 16);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t result;  // MOVIE_OPEN_OK: opens and must end on its own
    };
    const Case cases[] = {
        {"empty.mpg", {}, MOVIE_OPEN_BAD_FILE},
        {"noise.mpg", noise, MOVIE_OPEN_BAD_FILE},
        {"sound.wav", MakeWav(wav), MOVIE_OPEN_BAD_FILE},  // no video stream
        {"cut.mpg", std::vector<uint8_t>(good.begin(), good.begin() + 40), MOVIE_OPEN_BAD_FILE},
        {"half.mpg", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), MOVIE_OPEN_OK},
        {"damaged.mpg", damaged, MOVIE_OPEN_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteFileBytes(folder + "/" + c.name, c.bytes));
        MovieHandle* m = nullptr;
        const int32_t r = FfmpegMoviePlayer.Open(c.name, 3, KR_WM_MOVIE_EVENT, 0, &m);
        if (c.result == MOVIE_OPEN_OK && r == MOVIE_OPEN_BAD_FILE) {
            EXPECT_EQ(m, nullptr);  // damage bad enough to refuse at the open is fine too
            continue;
        }
        ASSERT_EQ(r, c.result);
        if (r != MOVIE_OPEN_OK) {
            EXPECT_EQ(m, nullptr);
            continue;
        }
        FfmpegMoviePlayer.Play(m);
        EXPECT_TRUE(WaitForEnd(KR_WM_MOVIE_EVENT, 0));
        FfmpegMoviePlayer.Close(m);
    }
    MovieHandle* m = nullptr;
    EXPECT_EQ(FfmpegMoviePlayer.Open("missing.mpg", 3, KR_WM_MOVIE_EVENT, 0, &m), MOVIE_OPEN_NO_FILE);
}

}  // namespace
