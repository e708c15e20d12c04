/*
 * Keeps the active movie player table; null installs restore FfmpegMoviePlayer.
 */
#include "platform/movie.h"

const MoviePlayerOps* MoviePlayer = &FfmpegMoviePlayer;

void InstallMoviePlayer(const MoviePlayerOps* player) { MoviePlayer = player != nullptr ? player : &FfmpegMoviePlayer; }
