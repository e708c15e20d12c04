#include "platform/movie.h"

namespace {

// Until a player is installed every movie fails to open, so a game goes on without it.
int32_t RefuseOpen(const char*, uint32_t, uint32_t, int64_t, MovieHandle** out) {
    *out = nullptr;
    return MOVIE_OPEN_BAD_FILE;
}
void NoPlace(MovieHandle*, int32_t, int32_t, int32_t, int32_t) {}
void NoVolume(MovieHandle*, int32_t) {}
void NoCall(MovieHandle*) {}
int32_t NoEnd(MovieHandle*) { return 0; }

const MoviePlayerOps NO_MOVIE_PLAYER = {"none", RefuseOpen, NoPlace, NoVolume, NoCall, NoCall, NoCall, NoEnd};

}  // namespace

const MoviePlayerOps* MoviePlayer = &NO_MOVIE_PLAYER;

void InstallMoviePlayer(const MoviePlayerOps* player) { MoviePlayer = player != nullptr ? player : &NO_MOVIE_PLAYER; }
