// Test movies made at test time with libavcodec's own encoders: every picture is one flat
// colour from MovieTestColour, so a probe of any pixel tells which picture is shown.
#pragma once

#include <cstdint>
#include <string>

enum MovieCodec { MOVIE_MPEG1, MOVIE_MPEG4 };

// The B,G,R colour of picture i.
void MovieTestColour(int32_t i, uint8_t bgr[3]);
// Writes a movie of frames pictures at fps to path (an MPEG program stream for MPEG-1, AVI for
// MPEG-4 part 2). With sound, a 440 Hz MP2 tone (44,100 Hz stereo) as long as the pictures
// goes with it. true on success.
bool MakeTestMovie(const std::string& path, MovieCodec codec, int32_t width, int32_t height, int32_t frames,
                   int32_t fps, bool sound = false);
