// The headless movie player: no decoding. It records what the movie commands asked of it so the
// state tests can check the rectangle, the volume and the calls, and lets a test end the movie.
#pragma once

#include <cstdint>
#include <string>

#include "platform/movie.h"

struct HeadlessMovieRecord {
    std::string file;          // the engine path of the open movie ("" when none)
    int32_t x, y, width, height;
    int32_t volume;            // hundredths of a decibel
    int32_t playing;           // 1 between Play and Stop/Close/end
    int32_t opens, closes;     // calls since the last reset
    uint32_t owner, endKind;
    int64_t endCode;
};

extern const MoviePlayerOps HeadlessMoviePlayer;
// The state of the open movie (the last one opened; all zero after a reset).
const HeadlessMovieRecord& HeadlessMovie();
// Forgets everything; the next Open answers openResult (MOVIE_OPEN_OK by default).
void ResetHeadlessMovie();
void HeadlessMovieFailNextOpen(int32_t result);
// Ends the open movie as the real player does: marks it ended and posts its end message.
void HeadlessMovieEnd();
// Movies open now (opened and not closed).
int32_t HeadlessMoviesOpen();
