// Fuzz target: a movie opened (demuxing, stream probing), played to its end as the movie
// commands play it (held until its first picture is shown, then on the clock) and closed. Any
// input must be refused or played without a fault, and its end notice must come within a bound
// of its real length: no stamp and no sound frame of it may hold the movie open, and no sound
// ahead of its first picture may keep that picture from being shown.
//
// The real length is read from the input's own stamps, judged as the player judges them (see
// MOVIE_STAMP_REACH), packet by packet in file order over the streams the player plays: a
// stamp within MOVIE_STAMP_REACH of the latest one taken is taken; a jump beyond is taken when
// a packet of the other stream beyond the old reach, or one of its own stream MOVIE_GAP_CONFIRM
// past it, follows before any that falls back (or, for the last jump, when the file states a
// length). The player shows and sounds nothing past that reach plus MOVIE_STAMP_REACH and one
// sound piece (MOVIE_SOUND_PIECE), except that the last picture may be held for its duration
// within the stated length; so the end is due then on the movie clock, which runs with real
// time from the first picture's showing. A decoder slower than the clock makes it later by
// the time the decoding takes, so the bound adds twice the time of decoding every picture
// without the clock (DecodeMovieUnpaced, on this machine at this moment) and END_SLACK_MS for
// the sound's decoding and the threads' scheduling. An input whose stamps lead further than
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
#include <libavcodec/avcodec.h>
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

// Packets after a far stamp that decide nothing before the player takes it as damaged.
constexpr size_t MAX_UNDECIDED_PACKETS = 100;

// The streams the player plays: the best video stream, and the best sound stream related to
// it when its decoder opens (-1 when none).
void PlayedStreams(AVFormatContext* format, int* video, int* audio) {
    const AVCodec* codec = nullptr;
    *video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    codec = nullptr;
    *audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, *video, &codec, 0);
    AVCodecContext* c = *audio >= 0 && codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (c == nullptr || avcodec_parameters_to_context(c, format->streams[*audio]->codecpar) < 0 ||
        avcodec_open2(c, codec, nullptr) != 0) {
        *audio = -1;
    }
    avcodec_free_context(&c);
}

// The movie time (seconds from the file's start) by which the end is due, by the stamps of the
// file at path as far as they lead; -1 when the library cannot open it.
double DueSeconds(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return -1;
    double due = -1;
    AVPacket* packet = av_packet_alloc();
    if (packet != nullptr && avformat_find_stream_info(format, nullptr) >= 0) {
        int video = -1, audio = -1;
        PlayedStreams(format, &video, &audio);
        const double start = format->start_time != AV_NOPTS_VALUE ? static_cast<double>(format->start_time) / AV_TIME_BASE : 0.0;
        const double stated = format->duration > 0 && format->duration_estimation_method == AVFMT_DURATION_FROM_STREAM
                                  ? static_cast<double>(format->duration) / AV_TIME_BASE
                                  : -1.0;
        double reach = 0, jump = 0, longestPicture = 0;
        int jumpStream = -1;
        size_t undecided = 0;  // packets held with the jump, 0: no jump undecided
        while (av_read_frame(format, packet) >= 0) {
            const int s = packet->stream_index;
            const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (s != video && s != audio) {
                av_packet_unref(packet);
                continue;
            }
            const double tb = av_q2d(format->streams[s]->time_base);
            if (s == video) longestPicture = std::max(longestPicture, static_cast<double>(packet->duration) * tb);
            const double t = ts == AV_NOPTS_VALUE ? 0 : std::clamp(static_cast<double>(ts) * tb - start, -1e9, 1e9);
            bool far = false;
            if (ts != AV_NOPTS_VALUE && !(stated >= 0 && t > stated + MOVIE_STATED_SLACK)) {
                if (undecided > 0) {
                    if (t <= reach + MOVIE_STAMP_REACH || t < jump - MOVIE_STAMP_REACH) {
                        undecided = 0;
                    } else if (s != jumpStream || t >= jump + MOVIE_GAP_CONFIRM) {
                        reach = std::max(reach, jump);
                        undecided = 0;
                    }
                }
                if (undecided == 0) {
                    far = t > reach + MOVIE_STAMP_REACH;
                    if (far) {
                        jump = t;
                        jumpStream = s;
                    } else {
                        reach = std::max(reach, t);
                    }
                }
            }
            if ((far || undecided > 0) && ++undecided > MAX_UNDECIDED_PACKETS) undecided = 0;
            av_packet_unref(packet);
        }
        if (undecided > 0 && stated >= 0) reach = std::max(reach, jump);
        due = reach + MOVIE_STAMP_REACH + MOVIE_SOUND_PIECE;
        // The last picture held for its duration within the stated length.
        if (stated >= 0) due = std::max(due, std::min(stated + MOVIE_STATED_SLACK, reach + MOVIE_STAMP_REACH + longestPicture));
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return due;
}

// Plays the movie as the commands do, its clock starting once its first picture is in place
// (as presented), until its end notice, waiting at most limitMs from the play; whether the
// notice came.
bool PlayToTheEnd(MovieHandle* m, int64_t limitMs) {
    FfmpegMoviePlayer.PlayWhenShown(m);
    const auto limit = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        if (FfmpegMoviePlayer.TakeEnded(m) != 0) return true;
        if (Clock::now() >= limit) return false;
        int32_t w = 0, h = 0;
        if (FfmpegMoviePlayer.CopyPicture(m, nullptr, 0, &w, &h) != 0) FfmpegMoviePlayer.Shown(m);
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
        const double due = DueSeconds(path);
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
// stamp and with its first picture stamp damaged to lie 20 s ahead; MPEG-4 part 2 in Matroska
// whose sound track is one frame of 200,000 samples at 1 kHz; MPEG-1 whose sound starts 2.5 s
// before its first picture; a silent MP4 whose pictures stand 1.2 s apart; and MPEG-4 part 2
// in Matroska whose sound is one PCM frame of 2 s.
void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    struct Seed {
        MovieCodec codec;
        bool sound;
        int64_t monoFrom;
        uint8_t damagedStream;  // the PES stream whose first stamp is moved 20 s on; 0: none
        int64_t pcmSamples;     // at 1 kHz, in one packet
        int64_t firstStamp, stampStep;  // of the pictures, in 1/25 s
        const char* container;  // null: by the codec
    };
    const Seed kinds[] = {
        {MOVIE_MPEG1, true, -1, 0, 0, 0, 1, nullptr},          {MOVIE_MPEG1, true, 1152, 0, 0, 0, 1, nullptr},
        {MOVIE_MPEG4, false, -1, 0, 0, 0, 1, nullptr},         {MOVIE_MPEG1, true, -1, 0xC0, 0, 0, 1, nullptr},
        {MOVIE_MPEG1, true, -1, 0xE0, 0, 0, 1, nullptr},       {MOVIE_MPEG4, false, -1, 0, 200000, 0, 1, "matroska"},
        {MOVIE_MPEG1, true, -1, 0, 0, 63, 1, nullptr},         {MOVIE_MPEG4, false, -1, 0, 0, 0, 30, "mp4"},
        {MOVIE_MPEG4, false, -1, 0, 2000, 0, 1, "matroska"},
    };
    const std::string path = FuzzScratchFolder() + "/seed";
    for (const Seed& kind : kinds) {
        MovieSpec spec;
        spec.codec = kind.codec;
        spec.container = kind.container;
        spec.width = spec.height = 16;
        spec.frames = 3;
        spec.stamp = [kind](int32_t p) { return kind.firstStamp + kind.stampStep * p; };
        spec.lastEnds = kind.firstStamp + kind.stampStep * 3;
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
        if (!MakeMovie(path, spec)) continue;
        std::vector<uint8_t> bytes = ReadFileBytesNative(path);
        std::remove(path.c_str());
        if (kind.damagedStream != 0 && !ShiftPesStamp(&bytes, kind.damagedStream, 0, 20.0)) continue;
        seeds->push_back(bytes);
    }
}
