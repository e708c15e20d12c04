// Fuzz target: a movie opened (demuxing, stream probing), played to its end and closed. Any
// input must be refused or played without a fault, and its end notice must come within a bound
// of its real length: no stamp and no sound frame of it may hold the movie open.
//
// The real length is read from the input's own stamps, as far as they lead: every packet's
// stamp in file order, each taken when it lies at most MOVIE_STAMP_REACH past the latest one
// taken before it. The player shows and sounds nothing past that reach plus MOVIE_STAMP_REACH
// and one sound piece (MOVIE_SOUND_PIECE), so the end is due then on the movie clock, which
// runs with real time from the play. A decoder slower than the clock makes it later by the
// time the decoding takes, so the bound adds twice the time of decoding every picture without
// the clock (DecodeMovieUnpaced, on this machine at this moment) and END_SLACK_MS for the
// sound's decoding and the threads' scheduling. An input whose stamps lead further than
// LONGEST_CHECKED seconds is played for PLAY_LIMIT_MS only, unchecked, so the fuzzer keeps its
// pace; a short movie is decoded whole, every sound frame and picture of it, on every run, and
// a finding replays.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "core/engine_paths.h"
#include "platform/movie.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/support/movie_makers.h"
#include "tests/support/pack_writer.h"

namespace {

constexpr int PLAY_LIMIT_MS = 2000;
constexpr int END_SLACK_MS = 2000;
constexpr double LONGEST_CHECKED = 5.0;

using Clock = std::chrono::steady_clock;

// The movie time (seconds from the file's start) that the stamps of the file at path lead up
// to; -1 when the library cannot open it.
double StampsReach(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return -1;
    double reach = -1;
    AVPacket* packet = av_packet_alloc();
    if (packet != nullptr && avformat_find_stream_info(format, nullptr) >= 0) {
        const double start = format->start_time != AV_NOPTS_VALUE ? static_cast<double>(format->start_time) / AV_TIME_BASE : 0.0;
        reach = 0;
        while (av_read_frame(format, packet) >= 0) {
            const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (ts != AV_NOPTS_VALUE) {
                const double t = static_cast<double>(ts) * av_q2d(format->streams[packet->stream_index]->time_base) - start;
                if (t <= reach + MOVIE_STAMP_REACH) reach = std::max(reach, t);
            }
            av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return reach;
}

// Plays the movie until its end notice, waiting at most limitMs; whether the notice came.
bool PlayToTheEnd(MovieHandle* m, int64_t limitMs) {
    FfmpegMoviePlayer.Play(m);
    const auto limit = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        if (FfmpegMoviePlayer.TakeEnded(m) != 0) return true;
        if (Clock::now() >= limit) return false;
        int32_t w = 0, h = 0;
        FfmpegMoviePlayer.CopyPicture(m, nullptr, 0, &w, &h);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string& folder = FuzzScratchFolder();
    const std::string path = folder + "/in.mpg";
    if (!WriteFileBytes(path, std::vector<uint8_t>(data, data + size))) return 0;
    std::snprintf(GameFolderNative, sizeof GameFolderNative, "%s", folder.c_str());
    MovieHandle* m = nullptr;
    if (FfmpegMoviePlayer.Open("in.mpg", 0, 0, 0, &m) == MOVIE_OPEN_OK) {
        const double due = StampsReach(path) + MOVIE_STAMP_REACH + MOVIE_SOUND_PIECE;
        if (due <= LONGEST_CHECKED) {
            const auto decodeStart = Clock::now();
            DecodeMovieUnpaced(path.c_str());
            const auto decodeMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - decodeStart).count();
            KR_FUZZ_CHECK(PlayToTheEnd(m, static_cast<int64_t>(due * 1000) + 2 * decodeMs + END_SLACK_MS));
        } else {
            PlayToTheEnd(m, PLAY_LIMIT_MS);
        }
        FfmpegMoviePlayer.Close(m);
    }
    GameFolderNative[0] = '\0';
    return 0;
}

// Short movies (three pictures): MPEG-1 with a stereo MP2 track, MPEG-1 whose track turns
// mono part way, MPEG-4 part 2 in AVI without sound; the first MPEG-1 with its first sound
// stamp and with its first picture stamp damaged to lie 20 s ahead; and MPEG-4 part 2 in
// Matroska whose sound track is one frame of 200,000 samples at 1 kHz.
void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    struct Seed {
        MovieCodec codec;
        bool sound;
        int64_t monoFrom;
        uint8_t damagedStream;  // the PES stream whose first stamp is moved 20 s on; 0: none
        int64_t pcmSamples;
    };
    const Seed kinds[] = {
        {MOVIE_MPEG1, true, -1, 0, 0},    {MOVIE_MPEG1, true, 1152, 0, 0},    {MOVIE_MPEG4, false, -1, 0, 0},
        {MOVIE_MPEG1, true, -1, 0xC0, 0}, {MOVIE_MPEG1, true, -1, 0xE0, 0}, {MOVIE_MPEG4, false, -1, 0, 200000},
    };
    const std::string path = FuzzScratchFolder() + "/seed";
    for (const Seed& kind : kinds) {
        MovieSpec spec;
        spec.codec = kind.codec;
        spec.width = spec.height = 16;
        spec.frames = 3;
        spec.picture = [](int32_t p, std::vector<uint8_t>* bgr) {
            uint8_t colour[3];
            MovieTestColour(p, colour);
            bgr->resize(16 * 16 * 3);
            for (size_t at = 0; at < bgr->size(); at += 3) std::copy(colour, colour + 3, bgr->begin() + at);
        };
        if (kind.sound) {
            spec.sound = [](int64_t at, int32_t count, int16_t* pcm) {
                for (int32_t k = 0; k < 2 * count; k++) pcm[k] = static_cast<int16_t>(((at + k / 2) % 100) * 200 - 10000);
            };
        }
        spec.monoFrom = kind.monoFrom;
        spec.pcmSamples = kind.pcmSamples;
        if (kind.pcmSamples > 0) spec.container = "matroska";
        if (!MakeMovie(path, spec)) continue;
        std::vector<uint8_t> bytes = ReadFileBytesNative(path);
        std::remove(path.c_str());
        if (kind.damagedStream != 0 && !ShiftPesStamp(&bytes, kind.damagedStream, 0, 20.0)) continue;
        seeds->push_back(bytes);
    }
}
