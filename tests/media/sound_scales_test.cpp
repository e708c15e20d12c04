// Volume, pan and rate scales, volumes multiplying down the sound tree, and fades on the virtual
// clock.
#include "tests/media/sound_fixture.h"
#include "tests/support/sound_makers.h"

namespace {

std::vector<uint8_t> ToneWav(int32_t ms, uint16_t channels = 2, uint16_t bits = 16, uint32_t rate = 44100) {
    WavSpec spec;
    spec.channels = channels;
    spec.bits = bits;
    spec.rate = rate;
    spec.pcm = SamplesAsBytes(MakeToneSamples(static_cast<int32_t>(rate * ms / 1000), channels, rate), bits);
    return MakeWav(spec);
}

TEST(SoundScales, WorkedValues) {
    struct Row {
        const char* scale;
        int32_t in;
        int64_t out;
    };
    const Row rows[] = {
        {"volume", 128, -1204}, {"volume", 1, -9632}, {"volume", 0, -10000}, {"volume", 256, 0},
        {"volume", 300, 0},     {"volume", -5, -10000},
        {"pan", 0, -10000},     {"pan", 512, 10000},  {"pan", 128, -1204},   {"pan", 384, 1204},
        {"pan", 600, 0},        {"pan", 256, 0},      {"pan", -1, 0},
        {"rate", 0, 22050},     {"rate", 300, 47889}, {"rate", 600, 44100},  {"rate", 256, 44100},
        {"rate", 512, 66150},   {"rate", 100, 30664},
    };
    for (const Row& r : rows) {
        const std::string what = r.scale;
        int64_t got = what == "volume" ? SoundVolumeScale(r.in)
                      : what == "pan"  ? SoundPanScale(r.in)
                                       : int64_t{SoundRateScale(r.in, 44100)};
        EXPECT_EQ(got, r.out) << r.scale << " " << r.in;
    }
}

TEST_F(SoundTest, FolderVolumesMultiplyAndDisablingSilences) {
    TreeNode* folder = NewNode("music/");
    TreeNode* sound = NewNode("music/a");
    ASSERT_EQ(LoadBytes(sound, ToneWav(300), 2), 0);
    ASSERT_GE(Request(sound, SOUND_REQ_PLAY, 0), 0);
    ASSERT_EQ(Run(40), 0);
    EXPECT_EQ(BufferVolume(sound), 0);
    struct Row {
        TreeNode* node;
        uint8_t code;
        int32_t value;
        int32_t effective;   // of the sound
        int32_t hundredths;  // its buffer's volume
    };
    const Row rows[] = {
        {folder, SOUND_REQ_VOLUME, 128, 128, -1204},
        {sound, SOUND_REQ_VOLUME, 128, 64, -2408},
        {folder, SOUND_REQ_VOLUME, 256, 128, -1204},
    };
    for (const Row& r : rows) {
        ASSERT_GE(Request(r.node, r.code, r.value), 0);
        EXPECT_EQ(GetEffectiveSoundVolume(sound), r.effective);
        EXPECT_EQ(BufferVolume(sound), r.hundredths) << r.value;
    }
    // Disabling the folder, then the sound alone, silences it; the enabled byte is applied by
    // the volume request that the command posts after setting it.
    SoundOf(folder)->enabled = 0;
    ASSERT_GE(Request(folder, SOUND_REQ_VOLUME, 256), 0);
    EXPECT_EQ(BufferVolume(sound), -10000);
    SoundOf(folder)->enabled = 1;
    SoundOf(sound)->enabled = 0;
    ASSERT_GE(Request(sound, SOUND_REQ_VOLUME, 128), 0);
    EXPECT_EQ(BufferVolume(sound), -10000);
}

// A fade-in of 1000 ms to 256 passes 128 at about 500 ms; a 2 s pause in the middle moves its
// end 2 s later; a fade-out ends the sound and restores its volume settings.
TEST_F(SoundTest, FadesRunOnTheClockAndPausesDelayThem) {
    TreeNode* sound = NewNode("a");
    ASSERT_EQ(LoadBytes(sound, ToneWav(1500), 2), 0);
    SoundOf(sound)->plays = 0;
    ASSERT_GE(Request(sound, SOUND_REQ_PLAY, 1000), 0);
    SoundObject* s = SoundOf(sound);
    EXPECT_EQ(s->state, 2);
    ASSERT_EQ(Run(500, 10), 0);
    EXPECT_NEAR(s->volume, 128, 4);
    EXPECT_NEAR(BufferVolume(sound), SoundVolumeScale(128), 40);
    ASSERT_GE(Request(sound, SOUND_REQ_PAUSE, 1), 0);
    EXPECT_EQ(s->buffer, 0);  // suspended: the buffer is gone, the file stays
    ASSERT_EQ(Run(2000), 0);
    EXPECT_NEAR(s->volume, 128, 4);
    ASSERT_GE(Request(sound, SOUND_REQ_PAUSE, 0), 0);
    ASSERT_NE(s->buffer, 0);
    ASSERT_EQ(Run(400, 10), 0);
    EXPECT_EQ(s->state, 2);
    ASSERT_EQ(Run(200, 10), 0);
    EXPECT_EQ(s->state, 3);
    EXPECT_EQ(s->volume, 256);

    ASSERT_GE(Request(sound, SOUND_REQ_STOP, 1000), 0);
    EXPECT_EQ(s->state, 4);
    ASSERT_EQ(Run(1100), 0);
    EXPECT_EQ(s->state, 0);
    EXPECT_EQ(s->fileData, nullptr);
    EXPECT_EQ(s->volume, 256);
    EXPECT_EQ(s->fadeTarget, 256);
}

// Files at the ends of the accepted rates keep their own speed through a resume (which sets
// the rate again) and follow the rate scale to half and one and a half times their rate.
TEST_F(SoundTest, AcceptedRatesKeepTheirSpeedThroughResumeAndRateRequests) {
    for (const uint32_t rate : {384000u, 150u}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        TreeNode* node = NewNode("r" + std::to_string(rate));
        ASSERT_EQ(LoadBytes(node, ToneWav(3000, 1, 16, rate), 2), 0);
        SoundObject* s = SoundOf(node);
        auto frequency = [s] {
            uint32_t f = 0;
            AudioGetVolume(s->buffer, nullptr, nullptr, &f);
            return f;
        };
        ASSERT_GE(Request(node, SOUND_REQ_PLAY, 0), 0);
        ASSERT_EQ(Run(100), 0);
        EXPECT_EQ(frequency(), rate);
        ASSERT_EQ(Request(node, SOUND_REQ_PAUSE, 1), 0);
        ASSERT_EQ(Request(node, SOUND_REQ_PAUSE, 0), 0);
        EXPECT_EQ(frequency(), rate);
        // The play position moves at the file's own rate: 500 ms of sound in 500 ms, within the
        // one pass that may still be due.
        const int64_t before = s->playedBytes;
        ASSERT_EQ(Run(500, 10), 0);
        EXPECT_NEAR(static_cast<double>(s->playedBytes - before), s->bytesPerSecond * 0.5, s->bytesPerSecond * 0.02);
        for (const int32_t r : {0, 512, 256}) {
            ASSERT_EQ(Request(node, SOUND_REQ_FREQUENCY, r), 0);
            EXPECT_EQ(frequency(), SoundRateScale(r, rate)) << "rate " << r;
        }
        ASSERT_GE(Request(node, SOUND_REQ_UNLOAD), 0);
    }
}

// Play while fading in, with the fade target equal to the previous one, keeps the volume where
// it is and the sound fading in.
TEST_F(SoundTest, PlayWhileFadingInWithUnchangedTargetHoldsTheVolume) {
    TreeNode* sound = NewNode("a");
    ASSERT_EQ(LoadBytes(sound, ToneWav(3000), 2), 0);
    SoundObject* s = SoundOf(sound);
    ASSERT_GE(Request(sound, SOUND_REQ_PLAY, 1000), 0);
    ASSERT_EQ(Run(300, 10), 0);
    const int32_t during = s->volume;
    EXPECT_NEAR(during, 77, 4);
    ASSERT_GE(Request(sound, SOUND_REQ_PLAY, 1000), 0);
    ASSERT_EQ(Run(500, 10), 0);
    EXPECT_EQ(s->state, 2);
    EXPECT_EQ(s->volume, during);
}

// Playing a sound that is fading out starts it again from the beginning and fades it in to the
// volume it had when the fade-out began.
TEST_F(SoundTest, PlayDuringFadeOutRestartsFromTheBeginning) {
    TreeNode* sound = NewNode("a");
    ASSERT_EQ(LoadBytes(sound, ToneWav(3000), 2), 0);
    SoundObject* s = SoundOf(sound);
    ASSERT_GE(Request(sound, SOUND_REQ_VOLUME, 200), 0);
    ASSERT_GE(Request(sound, SOUND_REQ_PLAY, 0), 0);
    ASSERT_EQ(Run(600), 0);
    EXPECT_EQ(s->state, 3);
    EXPECT_EQ(s->volume, 200);
    ASSERT_GE(Request(sound, SOUND_REQ_STOP, 2000), 0);
    ASSERT_EQ(Run(200), 0);
    ASSERT_GE(Request(sound, SOUND_REQ_PLAY, 0), 0);  // not done yet: the sound is unloaded first
    EXPECT_EQ(s->state, 0);
    ASSERT_EQ(Run(20), 0);
    EXPECT_EQ(s->state, 2);
    EXPECT_LT(s->playedBytes, s->bytesPerSecond / 4);
    ASSERT_EQ(Run(60), 0);
    EXPECT_EQ(s->state, 3);
    EXPECT_EQ(s->volume, 200);
}

}  // namespace
