/*
 * Stands in for a movie player with one static handle: Open rebuilds the record for the new movie
 * while keeping its open and close counts, the other ops write into that record, and Close clears
 * it only when given the current handle. A test ends the movie with HeadlessMovieEnd, which sets
 * the handle's ended flag, stops playback and posts the owner's end message; TakeEnded then reads
 * and clears that flag. A failed open can be scripted once through HeadlessMovieFailNextOpen, and
 * a second Open while one movie is open is refused.
 */
#include "platform/headless/headless_movie.h"

#include "platform/message_queue.h"

struct MovieHandle {
    int32_t ended;
};

namespace {

HeadlessMovieRecord state{};
MovieHandle handle{};
MovieHandle* current = nullptr;
// A scripted open result, used by the next Open only.
int32_t nextOpenResult = MOVIE_OPEN_OK;

int32_t Open(const char* path, uint32_t owner, uint32_t endKind, int64_t endCode, MovieHandle** out) {
    *out = nullptr;
    const int32_t r = nextOpenResult;
    // Cleared before it is checked, so a scripted failure applies once and the open after it
    // succeeds again.
    nextOpenResult = MOVIE_OPEN_OK;
    if (r != MOVIE_OPEN_OK) return r;
    // One movie at a time, like the engine's use of the player.
    if (current != nullptr) return MOVIE_OPEN_BAD_FILE;
    // The counters carry over into the fresh record. For example, after 2 opens and 1 close the
    // new record reads opens 3 and closes 1.
    const int32_t opens = state.opens + 1, closes = state.closes;
    state = HeadlessMovieRecord{};
    state.opens = opens;
    state.closes = closes;
    state.file = path;
    state.owner = owner;
    state.endKind = endKind;
    state.endCode = endCode;
    handle.ended = 0;
    current = &handle;
    *out = current;
    return MOVIE_OPEN_OK;
}

void Place(MovieHandle*, int32_t x, int32_t y, int32_t w, int32_t h) {
    state.x = x;
    state.y = y;
    state.width = w;
    state.height = h;
}
void SetVolume(MovieHandle*, int32_t v) { state.volume = v; }
void Play(MovieHandle*) { state.playing = 1; }
void Stop(MovieHandle*) { state.playing = 0; }
void Close(MovieHandle* m) {
    // Only the current handle closes; a stale or null handle is ignored, so closing twice counts
    // one close.
    if (m != current || m == nullptr) return;
    current = nullptr;
    state.playing = 0;
    state.file.clear();
    state.closes++;
}
int32_t TakeEnded(MovieHandle* m) {
    const int32_t e = m->ended;
    m->ended = 0;
    return e;
}

int32_t NoPicture(MovieHandle*, uint8_t*, int64_t, int32_t*, int32_t*) { return 0; }
// No pictures: nothing to wait for before the play.
void Shown(MovieHandle*) {}

}  // namespace

// Play fills two slots of the table, so the second one starts playback just as Play does.
// NoPicture never yields a frame.
const MoviePlayerOps HeadlessMoviePlayer = {"headless", Open,      Place, SetVolume, Play, Stop, Close, TakeEnded,
                                             NoPicture,  Play, Shown};

const HeadlessMovieRecord& HeadlessMovie() { return state; }
void ResetHeadlessMovie() {
    state = HeadlessMovieRecord{};
    current = nullptr;
    nextOpenResult = MOVIE_OPEN_OK;
}
void HeadlessMovieFailNextOpen(int32_t result) { nextOpenResult = result; }
void HeadlessMovieEnd() {
    if (current == nullptr) return;
    current->ended = 1;
    state.playing = 0;
    PostEngineMessage(state.owner, state.endKind, state.endCode, 0);
}
int32_t HeadlessMoviesOpen() { return current != nullptr ? 1 : 0; }
