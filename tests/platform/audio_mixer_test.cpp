// The mixer: unity passes 16-bit samples bit for bit; 8-bit and mono samples, volume, pan and
// frequency shape the mix as the classic secondary buffers do; locks hand out wrapping regions
// and an unlock always gives the mixer back.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <vector>

#include "platform/audio.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_audio.h"

namespace {

class AudioMixer : public ::testing::Test {
protected:
    void SetUp() override {
        InstallPlatform(HeadlessPlatformOps());
        HeadlessReset();
        InstallAudioDevice(HeadlessAudioDevice());
        ASSERT_EQ(OpenAudioDevice(), 1);
    }
    void TearDown() override {
        CloseAudioDevice();
        InstallAudioDevice(nullptr);
        HeadlessAudioCapture(false);
        EXPECT_EQ(AudioBufferCount(), 0);
    }
    // A buffer holding the bytes, playing; mixes frames frames and returns them.
    static std::vector<int16_t> Mix(const AudioFormat& format, const std::vector<uint8_t>& bytes, int32_t volume,
                                    int32_t pan, uint32_t frequency, uint32_t frames) {
        const int32_t b = AudioCreateBuffer(&format, static_cast<uint32_t>(bytes.size()));
        EXPECT_NE(b, 0);
        AudioRegions r;
        EXPECT_EQ(AudioLockBuffer(b, 0, static_cast<uint32_t>(bytes.size()), &r), 0);
        std::copy(bytes.begin(), bytes.end(), r.first);
        AudioUnlockBuffer(b, &r);
        AudioSetVolume(b, volume);
        AudioSetPan(b, pan);
        AudioSetFrequency(b, frequency);
        AudioPlay(b);
        std::vector<int16_t> out(2 * frames);
        AudioMix(out.data(), frames);
        AudioReleaseBuffer(b);
        return out;
    }
};

TEST_F(AudioMixer, FormatsVolumePanAndFrequency) {
    // Four frames of 16-bit stereo, 8-bit stereo and 8-bit mono.
    const std::vector<uint8_t> s16 = {0x00, 0x10, 0x00, 0xF0, 0x34, 0x12, 0xCC, 0xED,
                                      0xFF, 0x7F, 0x00, 0x80, 0x01, 0x00, 0xFF, 0xFF};
    const std::vector<uint8_t> u8 = {0x90, 0x70, 0x80, 0xFF, 0x00, 0x81, 0x7F, 0x80};
    const std::vector<uint8_t> mono8 = {0x90, 0x70, 0xFF, 0x00};
    struct Row {
        const char* name;
        AudioFormat format;
        const std::vector<uint8_t>* bytes;
        int32_t volume, pan;
        uint32_t frequency;
        std::vector<int16_t> want;  // the first four output frames
    };
    const std::vector<Row> rows = {
        {"16-bit unity", {2, 16, 44100}, &s16, 0, 0, 44100,
         {0x1000, -0x1000, 0x1234, -0x1234, 32767, -32768, 1, -1}},
        {"8-bit stereo", {2, 8, 44100}, &u8, 0, 0, 44100, {4096, -4096, 0, 32512, -32768, 256, -256, 0}},
        {"8-bit mono", {1, 8, 44100}, &mono8, 0, 0, 44100, {4096, 4096, -4096, -4096, 32512, 32512, -32768, -32768}},
        {"silent", {2, 16, 44100}, &s16, -10000, 0, 44100, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"-6.02 dB halves", {2, 16, 44100}, &s16, -602, 0, 44100, {2048, -2048, 2330, -2330, 16384, -16384, 0, -1}},
        {"full left", {2, 16, 44100}, &s16, 0, -10000, 44100, {0x1000, 0, 0x1234, 0, 32767, 0, 1, 0}},
        {"full right", {2, 16, 44100}, &s16, 0, 10000, 44100, {0, -0x1000, 0, -0x1234, 0, -32768, 0, -1}},
        {"half rate interpolates", {2, 16, 22050}, &s16, 0, 0, 22050,
         {0x1000, -0x1000, (0x1000 + 0x1234) / 2, -(0x1000 + 0x1234) / 2, 0x1234, -0x1234, 18713, -18714}},
    };
    for (const Row& r : rows) {
        std::vector<int16_t> out = Mix(r.format, *r.bytes, r.volume, r.pan, r.frequency, 4);
        out.resize(8);
        for (size_t i = 0; i < 8; i++) EXPECT_NEAR(out[i], r.want[i], 1) << r.name << " sample " << i;
    }
}

// An unlock gives the mixer back whatever the regions it is handed hold: a caller that cleared
// or lost them must not leave the mix and every other thread's audio call waiting for ever.
TEST_F(AudioMixer, UnlockFreesTheMixerWhateverTheRegions) {
    const AudioFormat format = {2, 16, 44100};
    const int32_t b = AudioCreateBuffer(&format, 4096);
    ASSERT_NE(b, 0);
    const AudioRegions empty{};
    const struct Row {
        const char* what;
        const AudioRegions* regions;
    } rows[] = {{"empty regions", &empty}, {"no regions", nullptr}};
    for (const Row& row : rows) {
        AudioRegions r;
        ASSERT_EQ(AudioLockBuffer(b, 0, 16, &r), 0);
        AudioUnlockBuffer(b, row.regions);
        std::future<int32_t> other = std::async(std::launch::async, [b] { return AudioSetVolume(b, -100); });
        // The bound only keeps a failing run from hanging: a free mixer answers at once.
        const bool answered = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        EXPECT_TRUE(answered) << row.what;
        if (!answered) AudioUnlockBuffer(b, &r);  // lets the waiting thread finish
        EXPECT_EQ(other.get(), 0) << row.what;
    }
    AudioReleaseBuffer(b);
}

TEST_F(AudioMixer, LocksWrapAndCursorsMoveWithTheClock) {
    const AudioFormat format = {2, 16, 44100};
    const int32_t b = AudioCreateBuffer(&format, 44100 * 4);
    ASSERT_NE(b, 0);
    AudioRegions r;
    ASSERT_EQ(AudioLockBuffer(b, 44100 * 4 - 8, 16, &r), 0);
    EXPECT_EQ(r.firstBytes, 8u);
    EXPECT_EQ(r.secondBytes, 8u);
    AudioUnlockBuffer(b, &r);
    EXPECT_EQ(AudioLockBuffer(b, 44100 * 4, 4, &r), -1);
    EXPECT_EQ(AudioLockBuffer(b, 0, 44100 * 4 + 4, &r), -1);
    uint32_t play = 1, write = 1;
    ASSERT_EQ(AudioGetPosition(b, &play, &write), 0);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(write, 0u);  // the first byte not mixed yet: nothing is
    HeadlessAudioAdvance(500);   // stopped: nothing moves
    AudioGetPosition(b, &play, nullptr);
    EXPECT_EQ(play, 0u);
    AudioPlay(b);
    HeadlessAudioAdvance(500);
    AudioGetPosition(b, &play, &write);
    EXPECT_EQ(play, 22050u * 4);
    EXPECT_EQ(write, play);  // never ahead of what the mixer has taken
    HeadlessAudioAdvance(750);  // wraps past the end
    AudioGetPosition(b, &play, nullptr);
    EXPECT_EQ(play, 11025u * 4);
    AudioReleaseBuffer(b);
    EXPECT_EQ(AudioPlay(b), -1);
}

// A buffer may have any rate the decoders accept, and plays at any frequency the rate scale
// makes of one: half to one and a half times its rate.
TEST_F(AudioMixer, RatesAndFrequenciesShareOneRange) {
    const uint32_t rates[] = {0, AUDIO_MIN_RATE, AUDIO_MAX_RATE, AUDIO_MAX_RATE + 1};
    for (const uint32_t rate : rates) {
        const AudioFormat format = {1, 16, rate};
        const int32_t b = AudioCreateBuffer(&format, 64);
        EXPECT_EQ(b != 0, rate >= AUDIO_MIN_RATE && rate <= AUDIO_MAX_RATE) << rate;
        AudioReleaseBuffer(b);
    }
    const AudioFormat format = {1, 16, AUDIO_MAX_RATE};
    const int32_t b = AudioCreateBuffer(&format, 8);
    struct Row {
        uint32_t asked, kept;
    };
    for (const Row& r : {Row{AUDIO_MAX_RATE / 2 * 3, AUDIO_MAX_RATE / 2 * 3}, Row{AUDIO_MAX_RATE / 2 * 3 + 1, AUDIO_MAX_FREQUENCY},
                         Row{1, 1}, Row{0, AUDIO_MIN_FREQUENCY}}) {
        AudioSetFrequency(b, r.asked);
        uint32_t f = 0;
        AudioGetVolume(b, nullptr, nullptr, &f);
        EXPECT_EQ(f, r.kept) << r.asked;
    }
    // Played at the top frequency, a buffer of 4 frames is stepped through 13 frames at a time
    // and every step wraps inside it.
    AudioSetFrequency(b, AUDIO_MAX_FREQUENCY);
    AudioPlay(b);
    std::vector<int16_t> out(2 * 1000);
    AudioMix(out.data(), 1000);
    uint32_t play = 0;
    ASSERT_EQ(AudioGetPosition(b, &play, nullptr), 0);
    EXPECT_LT(play, 8u);
    AudioReleaseBuffer(b);
}

}  // namespace
