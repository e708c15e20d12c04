// Fuzz target: a movie opened (demuxing, stream probing), played to its end and closed. Any
// input must be refused or played without a fault.
//
// The decode thread plays on the movie clock, so the target waits for the end notice (at most
// PLAY_LIMIT_MS of real time) before it closes the movie: a short movie is then decoded whole,
// every sound frame and picture of it, on every run, and a finding replays.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/engine_paths.h"
#include "platform/movie.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/support/movie_makers.h"
#include "tests/support/pack_writer.h"

namespace {

constexpr int PLAY_LIMIT_MS = 2000;

// Plays the movie until its end notice, at most PLAY_LIMIT_MS.
void PlayToTheEnd(MovieHandle* m) {
    FfmpegMoviePlayer.Play(m);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(PLAY_LIMIT_MS);
    while (FfmpegMoviePlayer.TakeEnded(m) == 0 && std::chrono::steady_clock::now() < limit) {
        int32_t w = 0, h = 0;
        FfmpegMoviePlayer.CopyPicture(m, nullptr, 0, &w, &h);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string& folder = FuzzScratchFolder();
    if (!WriteFileBytes(folder + "/in.mpg", std::vector<uint8_t>(data, data + size))) return 0;
    std::snprintf(GameFolderNative, sizeof GameFolderNative, "%s", folder.c_str());
    MovieHandle* m = nullptr;
    if (FfmpegMoviePlayer.Open("in.mpg", 0, 0, 0, &m) == MOVIE_OPEN_OK) {
        PlayToTheEnd(m);
        FfmpegMoviePlayer.Close(m);
    }
    GameFolderNative[0] = '\0';
    return 0;
}

// Short movies: MPEG-1 with a stereo MP2 track, MPEG-1 whose track turns mono part way, and
// MPEG-4 part 2 in AVI without sound.
void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    const std::string path = FuzzScratchFolder() + "/seed";
    for (int i = 0; i < 3; i++) {
        MovieSpec spec;
        spec.codec = i < 2 ? MOVIE_MPEG1 : MOVIE_MPEG4;
        spec.width = spec.height = 16;
        spec.frames = 3;
        spec.picture = [](int32_t p, std::vector<uint8_t>* bgr) {
            uint8_t colour[3];
            MovieTestColour(p, colour);
            bgr->resize(16 * 16 * 3);
            for (size_t at = 0; at < bgr->size(); at += 3) std::copy(colour, colour + 3, bgr->begin() + at);
        };
        if (i < 2) {
            spec.sound = [](int64_t at, int32_t count, int16_t* pcm) {
                for (int32_t k = 0; k < 2 * count; k++) pcm[k] = static_cast<int16_t>(((at + k / 2) % 100) * 200 - 10000);
            };
        }
        if (i == 1) spec.monoFrom = 1152;
        if (!MakeMovie(path, spec)) continue;
        seeds->push_back(ReadFileBytesNative(path));
        std::remove(path.c_str());
    }
}
