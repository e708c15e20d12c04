// Fuzz target: opening a movie (demuxing, stream probing, the first decoding) and closing it
// while its decode thread runs. Any input must be refused or played without a fault.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/engine_paths.h"
#include "platform/movie.h"
#include "tests/support/movie_makers.h"

namespace {

// A folder of this process for the input file.
const std::string& FuzzFolder() {
    static const std::string folder = [] {
        char name[] = "/tmp/kr_fuzz_movie_XXXXXX";
        const char* made = mkdtemp(name);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return folder;
}

bool WriteInput(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string folder = FuzzFolder();
    if (!WriteInput(folder + "/in.mpg", data, size)) return 0;
    std::snprintf(GameFolderNative, sizeof GameFolderNative, "%s", folder.c_str());
    MovieHandle* m = nullptr;
    if (FfmpegMoviePlayer.Open("in.mpg", 0, 0, 0, &m) == MOVIE_OPEN_OK) {
        FfmpegMoviePlayer.Play(m);
        int32_t w = 0, h = 0;
        FfmpegMoviePlayer.CopyPicture(m, nullptr, 0, &w, &h);
        FfmpegMoviePlayer.Close(m);
    }
    GameFolderNative[0] = '\0';
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    const std::string folder = FuzzFolder();
    const MovieCodec codecs[] = {MOVIE_MPEG1, MOVIE_MPEG4};
    for (int i = 0; i < 2; i++) {
        const std::string path = folder + (i == 0 ? "/seed.mpg" : "/seed.avi");
        if (!MakeTestMovie(path, codecs[i], 16, 16, 3, 25, i == 0)) continue;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) continue;
        std::vector<uint8_t> bytes;
        uint8_t buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
        std::remove(path.c_str());
        seeds->push_back(bytes);
    }
}
