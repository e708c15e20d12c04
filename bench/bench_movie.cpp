// Decoding and converting a 1280x720 movie: the player's own decoding (DecodeMovieUnpaced, the
// decode thread's code without the clock) beside a bare libavcodec loop over the same file
// (libavformat demux, libavcodec decode, libswscale to B,G,R,A with the same filter), both in
// one run, rounds interleaved. Reports frames per second of each and engine time / bare time.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_ratios.h"
#include "platform/movie.h"
#include "tests/support/movie_makers.h"

namespace {

// Ninety pictures at 30 per second make a three-second 1280 x 720 test movie for each codec.
enum : int32_t { WIDTH = 1280, HEIGHT = 720, FRAMES = 90, FPS = 30 };

// Demuxes, decodes and converts every picture of the file; the number of pictures.
int32_t BareDecode(const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return -1;
    // Stays -1 unless a video stream is found and its decoder opens, so -1 means the file could
    // not be decoded at all, while 0 means it opened but gave no picture.
    int32_t pictures = -1;
    const AVCodec* codec = nullptr;
    AVCodecContext* video = nullptr;
    // The best video stream is looked up only after the stream info is read; av_find_best_stream
    // also fills codec with the stream's decoder.
    const int stream = avformat_find_stream_info(format, nullptr) >= 0
                           ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)
                           : -1;
    if (stream >= 0 && codec != nullptr) video = avcodec_alloc_context3(codec);
    if (video != nullptr && avcodec_parameters_to_context(video, format->streams[stream]->codecpar) >= 0 &&
        avcodec_open2(video, codec, nullptr) == 0) {
        pictures = 0;
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        SwsContext* scaler = nullptr;
        std::vector<uint8_t> out;
        // Drains every frame the decoder has ready. sws_getCachedContext keeps the same scaler
        // while the size and format stay the same. The B,G,R,A buffer is one packed plane, for
        // example 1280 * 4 = 5120 bytes per row and 1280 * 720 * 4 bytes in all.
        auto receive = [&] {
            while (avcodec_receive_frame(video, frame) == 0) {
                scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                              static_cast<AVPixelFormat>(frame->format), frame->width,
                                              frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                              nullptr);
                out.resize(static_cast<size_t>(frame->width) * frame->height * 4);
                uint8_t* planes[4] = {out.data(), nullptr, nullptr, nullptr};
                const int strides[4] = {frame->width * 4, 0, 0, 0};
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
                pictures++;
                // Releases the frame's buffers before the next avcodec_receive_frame reuses it.
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            // Packets of other streams, such as audio, are only unreferenced.
            if (packet->stream_index == stream && avcodec_send_packet(video, packet) == 0) receive();
            av_packet_unref(packet);
        }
        // A null packet puts the decoder into draining, and the following receive collects the
        // frames it still held back. Without it the count would come out short of the engine's.
        avcodec_send_packet(video, nullptr);
        receive();
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    // Reached on every path, including when video was never allocated or format failed to open.
    avcodec_free_context(&video);
    avformat_close_input(&format);
    return pictures;
}

void BM_MovieDecode(benchmark::State& state) {
    const MovieCodec codec = static_cast<MovieCodec>(state.range(0));
    // Each run makes its own directory under the temp path, named by the steady clock's current
    // count.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kr_bench_movie_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir);
    // MPEG-1 goes into an .mpg file, the other codec into an .avi file.
    const std::string path = (dir / (codec == MOVIE_MPEG1 ? "movie.mpg" : "movie.avi")).string();
    if (!MakeTestMovie(path, codec, WIDTH, HEIGHT, FRAMES, FPS)) {
        state.SkipWithError("the test movie could not be made");
        return;
    }
    // One untimed decode on each side first. The benchmark is skipped if the engine gets no
    // pictures, if BareDecode failed (-1), or if the two counts differ.
    const int32_t enginePictures = DecodeMovieUnpaced(path.c_str());
    const int32_t barePictures = BareDecode(path);
    if (enginePictures <= 0 || enginePictures != barePictures) {
        state.SkipWithError("the two decodings disagree on the number of pictures");
        std::filesystem::remove_all(dir);
        return;
    }
    const std::vector<RatioCase> cases = {
        {"engine", [&] { benchmark::DoNotOptimize(DecodeMovieUnpaced(path.c_str())); }},
        {"libavcodec", [&] { benchmark::DoNotOptimize(BareDecode(path)); }},
    };
    // Fifteen interleaved rounds, whose medians land in "engine_ms" and "libavcodec_ms". The
    // benchmark runs only one iteration.
    RunInterleaved(state, codec == MOVIE_MPEG1 ? "mpeg1 720p" : "mpeg4 720p", cases, 15);
    const double engineMs = state.counters["engine_ms"];
    const double bareMs = state.counters["libavcodec_ms"];
    // Pictures per second from the median milliseconds, for example 90 pictures in 300 ms give 300
    // fps. A zero median gives 0 instead of dividing by it.
    state.counters["engine_fps"] = engineMs > 0 ? enginePictures * 1000.0 / engineMs : 0.0;
    state.counters["libavcodec_fps"] = bareMs > 0 ? barePictures * 1000.0 / bareMs : 0.0;
    std::printf("  %d pictures: engine %.1f fps, libavcodec %.1f fps\n", enginePictures,
                static_cast<double>(state.counters["engine_fps"]),
                static_cast<double>(state.counters["libavcodec_fps"]));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MovieDecode)->Arg(MOVIE_MPEG1)->Arg(MOVIE_MPEG4)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
