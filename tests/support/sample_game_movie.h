// The sample game's intro: a two-second movie of a sunrise with a soft chord (MPEG-1 video and
// MP2 sound, made by the game writer with libavcodec's encoders into "intro.mpg" beside the
// pack) plays letterboxed across the middle of the window before anything else. A click or
// Return stops it early; either way the game then starts as it always did.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/kbn_writer.h"

enum : int32_t {
    SAMPLE_VAR_INTRO_PLAYING = 1120,  // the movie's playing query of this pass
    SAMPLE_INTRO_SKIP_KEY = 13,       // Return skips the intro, as does the left button
    SAMPLE_INTRO_WIDTH = 320,         // the movie's pictures
    SAMPLE_INTRO_HEIGHT = 180,
    SAMPLE_INTRO_FRAMES = 50,
    SAMPLE_INTRO_FPS = 25,
    // The movie's rectangle in the window (the pictures shown twice their size).
    SAMPLE_INTRO_X = 0,
    SAMPLE_INTRO_Y = 60,
    SAMPLE_INTRO_SHOWN_WIDTH = 640,
    SAMPLE_INTRO_SHOWN_HEIGHT = 360,
};

// Picture i of the intro as it was encoded: B, G, R rows, SAMPLE_INTRO_WIDTH * 3 bytes each.
std::vector<uint8_t> SampleIntroPicture(int32_t i);
// Writes folder/intro.mpg. true on success.
bool WriteSampleIntro(const std::string& folder);
// Adds the intro's variable to the game and its instructions to s (at the start, before the
// game's own start-up): play, then wait for the end or a click or Return, which stops it.
void AddSampleIntro(KbnGame& game, KbnScript& s);
