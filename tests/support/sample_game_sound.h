// The sample game's sound: background music (a short Ogg Vorbis loop made here), a click sound
// effect, and the fade-out of the music before the game quits. The instructions are added to
// the sample script by tests/support/sample_game.cpp at the places it chooses; without a sound
// device every sound command does nothing and a query of the music reads 0, so the game then
// quits on the very pass that sees Escape, as it always did.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/kbn_writer.h"
#include "tests/support/pack_writer.h"

enum : int32_t {
    SAMPLE_VAR_QUITTING = 1005,      // 1 once Escape was pressed: the music fades, then the game quits
    SAMPLE_VAR_MUSIC_PLAYING = 1006, // the music's playing query of this pass
    SAMPLE_MUSIC_VOLUME = 192,
    SAMPLE_MUSIC_FADE_MS = 800,
    SAMPLE_MUSIC_RATE = 22050,
    SAMPLE_MUSIC_MS = 2000,          // one pass of the music loop
};

// The music: a two-second arpeggio, stereo 22,050 Hz. The click: 60 ms of a falling chirp.
std::vector<uint8_t> SampleMusicFile();
std::vector<uint8_t> SampleClickFile();
// "bgm.ogg" and "click.wav" for the pack.
void AddSampleSoundEntries(std::vector<PackWriterEntry>& entries);

// Start-up: load the music as "bgm", loop it for ever and start it.
void AddSampleMusicStart(KbnScript& s);
// A click: load the effect again as "se" (which restarts it) and play it once.
void AddSampleClickSound(KbnScript& s);
// Escape: mark the game as quitting and fade the music out.
void AddSampleMusicFadeOut(KbnScript& s);
// SAMPLE_VAR_MUSIC_PLAYING = whether the music is still playing.
void AddSampleMusicQuery(KbnScript& s);
