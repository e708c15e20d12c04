// Streaming: the halves the decoders produce equal a straight decode of the same file laid out
// on the sound's timeline (leading silence, start to end, further passes from the loop start,
// silence after the last one); damaged files are refused with their errors; passes that yield
// nothing end in silence; the play position counts passes and ends the sound.
#include "tests/media/sound_fixture.h"
#include "tests/support/sound_makers.h"

namespace {

struct Fixture {
    std::vector<uint8_t> file;
    std::vector<uint8_t> pcm;  // the straight decode (Ogg) or the data chunk (WAV)
    uint8_t type;
    int32_t align;
    int64_t bytesPerSecond;
    uint8_t silence;
};

Fixture OggFixture(int32_t ms, int32_t channels, int32_t rate) {
    Fixture f;
    f.file = EncodeOgg(MakeToneSamples(rate * ms / 1000, channels, rate), channels, rate);
    f.pcm = DecodeOggBytes(f.file);
    f.type = 1;
    f.align = channels * 2;
    f.bytesPerSecond = int64_t{rate} * f.align;
    f.silence = 0;
    return f;
}

Fixture WavFixture(int32_t ms, uint16_t channels, uint16_t bits, uint32_t rate) {
    Fixture f;
    WavSpec spec;
    spec.channels = channels;
    spec.bits = bits;
    spec.rate = rate;
    spec.pcm = SamplesAsBytes(MakeToneSamples(static_cast<int32_t>(rate * ms / 1000), channels, rate), bits);
    spec.before = {{"LIST", {'I', 'N', 'F', 'O', 'x'}}};  // an odd chunk to step over
    f.file = MakeWav(spec);
    f.pcm = spec.pcm;
    f.type = 2;
    f.align = channels * bits / 8;
    f.bytesPerSecond = int64_t{rate} * f.align;
    f.silence = bits == 8 ? 128 : 0;
    return f;
}

// The timeline as a straight decode gives it: bytes bytes of it.
std::vector<uint8_t> Timeline(const Fixture& f, int32_t start, int32_t loopStart, int32_t end, int32_t plays,
                              size_t bytes) {
    auto at = [&f](int32_t ms) {
        int64_t b = int64_t{ms} * f.bytesPerSecond / 1000;
        return static_cast<size_t>(b - b % f.align);
    };
    std::vector<uint8_t> out;
    if (start < 0) out.assign(at(-start), f.silence);
    const size_t endByte = std::min(at(end), f.pcm.size());
    out.insert(out.end(), f.pcm.begin() + at(std::max(start, 0)), f.pcm.begin() + endByte);
    for (int32_t pass = 2; (plays == 0 || pass <= plays) && out.size() < bytes; pass++) {
        out.insert(out.end(), f.pcm.begin() + at(loopStart), f.pcm.begin() + endByte);
    }
    out.resize(bytes, f.silence);
    return out;
}

TEST_F(SoundTest, StreamingEqualsStraightDecodeAcrossPasses) {
    const Fixture ogg = OggFixture(1500, 2, 44100);
    const Fixture oggMono = OggFixture(1200, 1, 22050);
    const Fixture wav = WavFixture(1500, 2, 16, 44100);
    const Fixture wav8 = WavFixture(1000, 1, 8, 22050);
    ASSERT_FALSE(ogg.pcm.empty());
    struct Row {
        const char* name;
        const Fixture* f;
        int32_t start, loopStart, end, plays;  // end -1 = the length
        int halves;
        bool reopen = false;  // close the kept decoder before every half: reopen and seek
    };
    const Row rows[] = {
        {"ogg whole once", &ogg, 0, 0, -1, 1, 3},
        {"ogg start loop end, three passes", &ogg, 250, 500, 1250, 3, 4},
        {"ogg leading silence, endless", &ogg, -500, 0, -1, 0, 5},
        {"ogg mono", &oggMono, 250, 0, -1, 2, 4},
        {"ogg reopened for every half", &ogg, 250, 500, 1250, 3, 4, true},
        {"wav start loop end, three passes", &wav, 250, 500, 1250, 3, 4},
        {"wav endless", &wav, 0, 750, -1, 0, 5},
        {"wav 8-bit mono with silence", &wav8, -500, 250, 750, 2, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TreeNode* node = NewNode(r.name);
        ASSERT_EQ(LoadBytes(node, r.f->file, r.f->type), 0);
        SoundObject* s = SoundOf(node);
        ASSERT_EQ(s->bytesPerSecond, r.f->bytesPerSecond);
        const int32_t end = r.end < 0 ? static_cast<int32_t>(s->length) : r.end;
        s->end = end;
        s->start = r.start;
        s->loopStart = r.loopStart;
        s->loopCounter = r.plays;
        ASSERT_EQ(SeekSound(s, r.start), 0);
        std::vector<uint8_t> got;
        for (int h = 0; h < r.halves; h++) {
            if (r.reopen) CloseSoundStream(s);
            ASSERT_GE(ProduceSoundHalf(s), s->bytesPerSecond);
            got.insert(got.end(), s->decodeBuffer, s->decodeBuffer + s->bytesPerSecond);
        }
        const std::vector<uint8_t> want = Timeline(*r.f, r.start, r.loopStart, end, r.plays, got.size());
        size_t first = 0;
        while (first < got.size() && got[first] == want[first]) first++;
        EXPECT_EQ(first, got.size()) << "first difference at byte " << first;
    }
}

// Plays 0 loops for ever, plays 1 ends the sound at the end position, plays 3 after the third.
TEST_F(SoundTest, PlaysCountPassesOnThePlayPosition) {
    const Fixture wav = WavFixture(300, 2, 16, 44100);
    struct Row {
        int32_t plays;
        int32_t endsAfterMs;  // 0 = never
    };
    const Row rows[] = {{1, 300}, {3, 900}, {0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.plays);
        TreeNode* node = NewNode("p" + std::to_string(r.plays));
        ASSERT_EQ(LoadBytes(node, wav.file, 2), 0);
        SoundObject* s = SoundOf(node);
        s->plays = r.plays;
        ASSERT_GE(Request(node, SOUND_REQ_LOOP_COUNT, r.plays), 0);
        ASSERT_GE(Request(node, SOUND_REQ_PLAY, 0), 0);
        const int32_t limit = r.endsAfterMs != 0 ? r.endsAfterMs : 3000;
        ASSERT_EQ(Run(static_cast<uint32_t>(limit - 60), 10), 0);
        EXPECT_NE(s->state, 0);
        ASSERT_EQ(Run(120, 10), 0);
        if (r.endsAfterMs != 0) {
            EXPECT_EQ(s->state, 0);
            EXPECT_EQ(s->buffer, 0);
            EXPECT_EQ(s->plays, 0);
        } else {
            EXPECT_EQ(s->state, 3);
            EXPECT_GE(s->passesDone, 9);
        }
    }
}

// At unity gain the mix is the file bit for bit, through the refills of both halves: a refill
// never overwrites sound the mixer has still to play, however the passes fall against the
// mixer's progress.
TEST_F(SoundTest, UnityGainPassesSamplesBitForBitAcrossRefills) {
    const Fixture wav = WavFixture(4000, 2, 16, 44100);
    for (const uint32_t step : {3u, 5u, 10u, 20u}) {
        SCOPED_TRACE("a pass every " + std::to_string(step) + " ms");
        TreeNode* node = NewNode("a" + std::to_string(step));
        ASSERT_EQ(LoadBytes(node, wav.file, 2), 0);
        ASSERT_GE(Request(node, SOUND_REQ_PLAY, 0), 0);
        HeadlessAudioCapture(true);
        ASSERT_EQ(Run(3000, step), 0);
        ASSERT_GE(Request(node, SOUND_REQ_UNLOAD), 0);
        // The fade of 0 ms reaches full volume on the first pass; from there on the mix is the
        // file. 3 s crosses into the second half, back into the first and into the second again.
        const std::vector<int16_t>& out = HeadlessAudioSamples();
        ASSERT_GE(out.size(), 2u * 44100 * 3);
        size_t first = 2 * (44100 * step / 1000 + 1);
        for (size_t i = first; i < out.size(); i++) {
            const int16_t want = static_cast<int16_t>(wav.pcm[2 * i] | (wav.pcm[2 * i + 1] << 8));
            ASSERT_EQ(out[i], want) << "output sample " << i << " (" << i / 2 * 1000 / 44100 << " ms)";
        }
    }
}

TEST_F(SoundTest, DamagedWavFilesAreRefusedWithTheirErrors) {
    const std::vector<uint8_t> pcm(400, 7);
    struct Row {
        const char* name;
        WavSpec spec;
        int cut;  // bytes to cut off the end
        int error;
    };
    auto spec = [&pcm]() {
        WavSpec s;
        s.pcm = pcm;
        return s;
    };
    std::vector<Row> rows;
    {WavSpec s = spec(); s.riff = "RIFX"; rows.push_back({"not RIFF", s, 0, -10040});}
    {WavSpec s = spec(); s.wave = "AVI "; rows.push_back({"not WAVE", s, 0, -10050});}
    {WavSpec s = spec(); s.fmtFirst = false; rows.push_back({"fmt not first", s, 0, -10060});}
    {WavSpec s = spec(); s.formatTag = 3; rows.push_back({"not PCM", s, 0, -10200});}
    {WavSpec s = spec(); s.bits = 24; rows.push_back({"24 bits", s, 0, -10200});}
    {WavSpec s = spec(); s.channels = 6; rows.push_back({"six channels", s, 0, -10200});}
    {WavSpec s = spec(); s.blockAlign = 0; rows.push_back({"block align 0", s, 0, -10200});}
    {WavSpec s = spec(); s.rate = 0; rows.push_back({"rate 0", s, 0, -10200});}
    {WavSpec s = spec(); s.fmtSize = 12; rows.push_back({"fmt too short", s, 0, -10090});}
    {WavSpec s = spec(); s.before = {{"junk", {1, 2, 3, 4}, 0x7FFFFFF0}}; rows.push_back({"chunk past the file", s, 0, -10080});}
    {WavSpec s = spec(); rows.push_back({"data past the file", s, 100, -10080});}
    {WavSpec s = spec(); s.riffSize = 4 + 24; rows.push_back({"RIFF ends before data", s, 0, -10070});}
    {WavSpec s = spec(); rows.push_back({"header only", s, static_cast<int>(MakeWav(s).size()) - 8, -10040});}
    for (const Row& r : rows) {
        std::vector<uint8_t> bytes = MakeWav(r.spec);
        bytes.resize(bytes.size() - r.cut);
        TreeNode* node = NewNode(r.name);
        EXPECT_EQ(LoadBytes(node, bytes, 2), r.error) << r.name;
        EXPECT_EQ(SoundOf(node)->buffer, 0) << r.name;
    }
}

TEST_F(SoundTest, DamagedOggFilesAreRefusedOrPlayWithoutOverrun) {
    const std::vector<uint8_t> good = EncodeOgg(MakeToneSamples(44100, 2, 44100), 2, 44100);
    std::vector<uint8_t> chained = good;
    const std::vector<uint8_t> second = EncodeOgg(MakeToneSamples(22050, 2, 44100, 7), 2, 44100, 0.4f, 99);
    chained.insert(chained.end(), second.begin(), second.end());
    std::vector<uint8_t> garbage(3000);
    for (size_t i = 0; i < garbage.size(); i++) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    EXPECT_EQ(LoadBytes(NewNode("garbage"), garbage, 1), -1030);
    EXPECT_EQ(LoadBytes(NewNode("empty"), {}, 1), -1030);
    EXPECT_EQ(LoadBytes(NewNode("chained"), chained, 1), -1045);
    EXPECT_EQ(LoadBytes(NewNode("wav as ogg"), WavFixture(100, 2, 16, 44100).file, 1), -1030);
    // Cut short or scribbled over: refused, or decoded as far as it goes.
    for (size_t cut : {good.size() / 2, good.size() - 7, size_t{200}}) {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + static_cast<long>(cut));
        TreeNode* node = NewNode("cut" + std::to_string(cut));
        if (LoadBytes(node, bytes, 1) != 0) continue;
        for (int h = 0; h < 3; h++) {
            if (ProduceSoundHalf(SoundOf(node)) < 0) break;
        }
    }
    for (size_t at = good.size() / 3; at < good.size(); at += good.size() / 5) {
        std::vector<uint8_t> bytes = good;
        for (size_t i = at; i < at + 64 && i < bytes.size(); i++) bytes[i] ^= 0x5A;
        TreeNode* node = NewNode("flip" + std::to_string(at));
        if (LoadBytes(node, bytes, 1) != 0) continue;
        for (int h = 0; h < 3; h++) {
            if (ProduceSoundHalf(SoundOf(node)) < 0) break;
        }
    }
}

// A pass that yields no samples fills the half with silence instead of seeking for ever.
TEST_F(SoundTest, PassesWithoutSamplesEndInSilence) {
    WavSpec oneFrame;
    oneFrame.pcm = {1, 2, 3, 4};
    WavSpec empty;
    WavSpec eight;
    eight.bits = 8;
    eight.channels = 1;
    eight.pcm = std::vector<uint8_t>(50, 200);
    const std::vector<uint8_t> ogg = EncodeOgg(MakeToneSamples(4410, 2, 44100), 2, 44100);
    struct Row {
        const char* name;
        std::vector<uint8_t> file;
        uint8_t type;
        int32_t end;  // -1 = as opened
        uint8_t silence;
    };
    const Row rows[] = {
        {"wav shorter than a millisecond", MakeWav(oneFrame), 2, -1, 0},
        {"wav without samples", MakeWav(empty), 2, -1, 0},
        {"8-bit wav, end 0", MakeWav(eight), 2, 0, 128},
        {"ogg end 0", ogg, 1, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TreeNode* node = NewNode(r.name);
        ASSERT_EQ(LoadBytes(node, r.file, r.type), 0);
        SoundObject* s = SoundOf(node);
        if (r.end >= 0) s->end = r.end;
        ASSERT_EQ(SeekSound(s, 0), 0);
        for (int h = 0; h < 3; h++) {
            ASSERT_EQ(ProduceSoundHalf(s), s->bytesPerSecond);
            for (int64_t i = 0; i < s->bytesPerSecond; i++) ASSERT_EQ(s->decodeBuffer[i], r.silence) << i;
        }
    }
}

}  // namespace
