// The sample game's sound files and sound instructions.
#include "tests/support/sample_game_sound.h"

#include <cmath>

#include "tests/support/expr_asm.h"
#include "tests/support/sound_makers.h"

namespace {

// The command ids and parameter ids are the engine's own numbers and must match its command list;
// the pack kinds tag each entry's data format for the pack writer.
enum : uint8_t { SOUND = 72, SOUND_QUERY = 74, LET = 39 };
// Parameter ids (argument n - 1) of the sound commands.
enum : uint8_t { S_PATH = 0, S_FILE = 2, S_PLAY = 3, S_FADE = 5, S_PLAYS = 9, S_VOLUME = 10,
                 Q_PLAYING = 3, Q_OUTPUT = 22 };
constexpr uint8_t PACK_KIND_WAV = 5, PACK_KIND_OGG = 6;

}  // namespace

std::vector<uint8_t> SampleMusicFile() {
    // 22050 * 2000 / 1000 = 44100 stereo frames, so the samples vector holds 88200 interleaved
    // left/right values.
    const int32_t frames = SAMPLE_MUSIC_RATE * SAMPLE_MUSIC_MS / 1000;
    std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
    const double notes[8] = {261.63, 329.63, 392.00, 523.25, 392.00, 329.63, 293.66, 246.94};
    const int32_t noteFrames = frames / 8;
    for (int32_t i = 0; i < frames; i++) {
        // noteFrames is 44100 / 8 = 5512, which covers only 44096 frames; the last 4 frames give i
        // / noteFrames = 8, so they are clamped onto note 7.
        const int32_t n = i / noteFrames < 8 ? i / noteFrames : 7;
        // t restarts at zero on each note, so each note gets its own attack and decay: min(1, t *
        // 200) rises to full after 5 ms, then exp(-3t) fades it.
        const double t = static_cast<double>(i % noteFrames) / double{SAMPLE_MUSIC_RATE};
        const double envelope = std::exp(-3.0 * t) * std::min(1.0, t * 200);
        // The fundamental plus a quieter octave peaks at 0.65; scaled by 20000 (left) and 16000
        // (right), that is at most 13000, inside the int16 range.
        const double v = envelope * (0.5 * std::sin(2 * M_PI * notes[n] * t) + 0.15 * std::sin(4 * M_PI * notes[n] * t));
        samples[2 * static_cast<size_t>(i)] = static_cast<int16_t>(v * 20000);
        samples[2 * static_cast<size_t>(i) + 1] = static_cast<int16_t>(v * 16000);
    }
    return EncodeOgg(samples, 2, SAMPLE_MUSIC_RATE, 0.2f);
}

std::vector<uint8_t> SampleClickFile() {
    // 22050 * 60 / 1000 = 1323 mono frames.
    const int32_t rate = 22050, frames = rate * 60 / 1000;
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; i++) {
        const double t = static_cast<double>(i) / rate;
        // The phase term (1800 - 9000t)t makes the pitch fall over the 60 ms; the peak is 24000,
        // and exp(-60t) brings it down to about 3% by the last frame.
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(24000 * std::exp(-60 * t) * std::sin(2 * M_PI * (1800 - 9000 * t) * t));
    }
    WavSpec spec;
    spec.channels = 1;
    spec.rate = rate;
    spec.pcm = SamplesAsBytes(samples, 16);
    return MakeWav(spec);
}

void AddSampleSoundEntries(std::vector<PackWriterEntry>& entries) {
    PackWriterEntry music;
    music.name = "bgm.ogg";
    music.data = SampleMusicFile();
    music.kind = PACK_KIND_OGG;
    entries.push_back(std::move(music));
    PackWriterEntry click;
    click.name = "click.wav";
    click.data = SampleClickFile();
    click.kind = PACK_KIND_WAV;
    entries.push_back(std::move(click));
}

void AddSampleMusicStart(KbnScript& s) {
    s.Add(SOUND, {TextArg(S_PATH, "bgm"), TextArg(S_FILE, "bgm"), IntArg(S_PLAYS, 0),
                  IntArg(S_VOLUME, SAMPLE_MUSIC_VOLUME), IntArg(S_PLAY, 1)});
}

void AddSampleClickSound(KbnScript& s) {
    s.Add(SOUND, {TextArg(S_PATH, "se"), TextArg(S_FILE, "click"), IntArg(S_PLAYS, 1), IntArg(S_PLAY, 1)});
}

void AddSampleMusicFadeOut(KbnScript& s) {
    // The flag is set in the same step that starts the fade; the music query's result then tells a
    // later pass whether the fade has ended.
    s.Add(LET, {IntArg(0, ExprAsm().Ref(SAMPLE_VAR_QUITTING).bytes), IntArg(1, 1)});
    s.Add(SOUND, {TextArg(S_PATH, "bgm"), IntArg(S_PLAY, 0), IntArg(S_FADE, SAMPLE_MUSIC_FADE_MS)});
}

void AddSampleMusicQuery(KbnScript& s) {
    // Q_OUTPUT takes a reference expression rather than a value, so the query writes its answer
    // into SAMPLE_VAR_MUSIC_PLAYING.
    s.Add(SOUND_QUERY, {TextArg(S_PATH, "bgm"), IntArg(Q_PLAYING, 1),
                        IntArg(Q_OUTPUT, ExprAsm().Ref(SAMPLE_VAR_MUSIC_PLAYING).bytes)});
}
