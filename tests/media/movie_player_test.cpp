// The FFmpeg movie player on movies made at test time: pictures in order with their colours,
// the end notice, stop and close while playing, and files it must refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/engine_paths.h"
#include "engine_messages.h"
#include "platform/audio.h"
#include "platform/message_queue.h"
#include "platform/movie.h"
#include "tests/support/movie_makers.h"
#include "tests/support/pack_writer.h"
#include "tests/support/sound_makers.h"

namespace {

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
