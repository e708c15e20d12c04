// The movie player on FFmpeg's libraries: the file is opened through the path resolver, a
// decode thread per movie reads and decodes the video stream, paces the pictures by their
// time stamps on a steady clock from the play, converts each into B,G,R,A and keeps the latest
// one for the presentation. The end of the stream is posted to the owner window once.
//
// A movie file is outside input: a file that cannot be demuxed, has no video stream, a codec
// without a decoder or a picture size of 0 or above MAX_SIDE is refused at the open; damaged
// packets later on are skipped, and a picture whose size is out of bounds is dropped.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "platform/message_queue.h"
#include "platform/movie.h"
#include "platform/posix/paths.h"

namespace {

enum : int32_t {
    MAX_SIDE = 8192,
    MAX_PIXELS = 4096 * 4096,
    AUDIO_RING_BYTES = AUDIO_OUTPUT_RATE * 4 * 2,  // two seconds of 16-bit stereo
};

using Clock = std::chrono::steady_clock;

}  // namespace

struct MovieHandle {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    int videoStream = -1;
    SwsContext* scaler = nullptr;
    // The sound: decoded, resampled to the mixer's rate in 16-bit stereo and written into a
    // looping buffer one piece after the other; the buffer plays along with the movie clock.
    AVCodecContext* audio = nullptr;
    int audioStream = -1;
    SwrContext* resampler = nullptr;
    int32_t audioBuffer = 0;
    int64_t audioFrames = 0;        // frames written so far
    std::thread thread;
    std::mutex lock;
    std::condition_variable wake;
    bool playing = false;
    bool quit = false;
    bool unpaced = false;           // DecodeMovieUnpaced: no waiting on the clock, no sound
    double playedSeconds = 0;       // clock time played before the current run
    Clock::time_point startedAt;
    std::atomic<int32_t> ended{0};
    // The latest picture. The decode thread converts each new picture into it in place, with
    // converting set (under lock) meanwhile; the presentation reads it only while converting
    // is clear. One buffer, not two taking turns: a second 3.6 MB buffer (at 1280 x 720) costs
    // its page faults and clearing again for every movie.
    std::vector<uint8_t> picture;
    bool converting = false;        // guarded by lock
    int32_t width = 0, height = 0, pictures = 0;
    uint32_t owner = 0, endKind = 0;
    int64_t endCode = 0;
};

namespace {

void FreeDecoding(MovieHandle* m) {
    AudioReleaseBuffer(m->audioBuffer);
    m->audioBuffer = 0;
    swr_free(&m->resampler);
    avcodec_free_context(&m->audio);
    sws_freeContext(m->scaler);
    avcodec_free_context(&m->video);
    avformat_close_input(&m->format);
}

// Seconds of movie time the clock has reached (lock held).
double ClockSeconds(const MovieHandle* m) {
    if (!m->playing) return m->playedSeconds;
    return m->playedSeconds + std::chrono::duration<double>(Clock::now() - m->startedAt).count();
}

// Waits until the movie clock reaches t; false when the movie is closing. An unpaced decoding
// never waits.
bool WaitUntil(MovieHandle* m, double t) {
    std::unique_lock<std::mutex> g(m->lock);
    if (m->unpaced) return !m->quit;
    for (;;) {
        if (m->quit) return false;
        const double now = ClockSeconds(m);
        if (m->playing && now >= t) return true;
        if (m->playing) {
            m->wake.wait_for(g, std::chrono::duration<double>(t - now));
        } else {
            m->wake.wait(g);
        }
    }
}

void ShowFrame(MovieHandle* m, const AVFrame* f) {
    const AVRational tb = m->format->streams[m->videoStream]->time_base;
    const int64_t ts = f->best_effort_timestamp;
    const double t = ts == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(ts) * av_q2d(tb);
    if (f->width <= 0 || f->height <= 0 || f->width > MAX_SIDE || f->height > MAX_SIDE ||
        int64_t{f->width} * f->height > MAX_PIXELS) {
        return;
    }
    if (!WaitUntil(m, t)) return;
    m->scaler = sws_getCachedContext(m->scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                     f->width, f->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr,
                                     nullptr);
    if (m->scaler == nullptr) return;
    {
        std::lock_guard<std::mutex> g(m->lock);
        m->converting = true;
    }
    m->picture.resize(static_cast<size_t>(f->width) * f->height * 4);
    uint8_t* planes[4] = {m->picture.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {f->width * 4, 0, 0, 0};
    sws_scale(m->scaler, f->data, f->linesize, 0, f->height, planes, strides);
    std::lock_guard<std::mutex> g(m->lock);
    m->converting = false;
    m->width = f->width;
    m->height = f->height;
    m->pictures++;
}

void Receive(MovieHandle* m, AVFrame* frame) {
    while (avcodec_receive_frame(m->video, frame) == 0) {
        ShowFrame(m, frame);
        av_frame_unref(frame);
    }
}

void WriteSound(MovieHandle* m, const AVFrame* f) {
    uint8_t* out = nullptr;
    const int capacity = swr_get_out_samples(m->resampler, f->nb_samples);
    if (capacity <= 0 || av_samples_alloc(&out, nullptr, 2, capacity, AV_SAMPLE_FMT_S16, 0) < 0) return;
    const int frames = swr_convert(m->resampler, &out, capacity, const_cast<const uint8_t**>(f->extended_data),
                                   f->nb_samples);
    if (frames > 0) {
        const uint32_t bytes = static_cast<uint32_t>(frames) * 4;
        const uint32_t offset = static_cast<uint32_t>((m->audioFrames * 4) % AUDIO_RING_BYTES);
        AudioRegions r{};
        if (bytes <= AUDIO_RING_BYTES && AudioLockBuffer(m->audioBuffer, offset, bytes, &r) == 0) {
            std::memcpy(r.first, out, r.firstBytes);
            if (r.second != nullptr) std::memcpy(r.second, out + r.firstBytes, r.secondBytes);
            AudioUnlockBuffer(m->audioBuffer, &r);
        }
        m->audioFrames += frames;
    }
    av_freep(&out);
}

void DecodeSound(MovieHandle* m, const AVPacket* packet, AVFrame* frame) {
    if (avcodec_send_packet(m->audio, packet) != 0) return;
    while (avcodec_receive_frame(m->audio, frame) == 0) {
        WriteSound(m, frame);
        av_frame_unref(frame);
    }
}

// After the last picture: lets the written sound play out, then silences the looping buffer.
void EndSound(MovieHandle* m) {
    if (m->audioBuffer == 0) return;
    WaitUntil(m, static_cast<double>(m->audioFrames) / double{AUDIO_OUTPUT_RATE});
    AudioStop(m->audioBuffer);
}

// Reads, decodes and shows the movie to its end; true when the stream ended, false when the
// movie is closing first.
bool DecodeAll(MovieHandle* m) {
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool ended = false;
    if (packet != nullptr && frame != nullptr) {
        for (;;) {
            {
                std::lock_guard<std::mutex> g(m->lock);
                if (m->quit) break;
            }
            if (av_read_frame(m->format, packet) < 0) {
                avcodec_send_packet(m->video, nullptr);  // drain the pictures still held
                Receive(m, frame);
                EndSound(m);
                std::lock_guard<std::mutex> g(m->lock);
                ended = !m->quit;
                break;
            }
            // A damaged packet is skipped; the decoder goes on with the next one.
            if (packet->stream_index == m->videoStream && avcodec_send_packet(m->video, packet) == 0) {
                Receive(m, frame);
            } else if (packet->stream_index == m->audioStream && m->audioBuffer != 0) {
                DecodeSound(m, packet, frame);
            }
            av_packet_unref(packet);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    return ended;
}

void DecodeThread(MovieHandle* m) {
    if (DecodeAll(m)) {
        m->ended = 1;
        PostEngineMessage(m->owner, m->endKind, m->endCode, 0);
    }
}

// The movie's sound, when it has a stream the libraries decode; a movie without one plays
// silent.
void OpenSound(MovieHandle* m) {
    const AVCodec* codec = nullptr;
    m->audioStream = av_find_best_stream(m->format, AVMEDIA_TYPE_AUDIO, -1, m->videoStream, &codec, 0);
    if (m->audioStream < 0 || codec == nullptr) {
        m->audioStream = -1;
        return;
    }
    const AVCodecParameters* p = m->format->streams[m->audioStream]->codecpar;
    m->audio = avcodec_alloc_context3(codec);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    bool ok = m->audio != nullptr && avcodec_parameters_to_context(m->audio, p) >= 0 &&
              avcodec_open2(m->audio, codec, nullptr) == 0 && m->audio->sample_rate > 0 &&
              m->audio->ch_layout.nb_channels > 0 &&
              swr_alloc_set_opts2(&m->resampler, &stereo, AV_SAMPLE_FMT_S16, AUDIO_OUTPUT_RATE,
                                  &m->audio->ch_layout, m->audio->sample_fmt, m->audio->sample_rate, 0,
                                  nullptr) == 0 &&
              swr_init(m->resampler) == 0;
    const AudioFormat format{2, 16, AUDIO_OUTPUT_RATE};
    if (ok) m->audioBuffer = AudioCreateBuffer(&format, AUDIO_RING_BYTES);
    if (!ok || m->audioBuffer == 0) {
        swr_free(&m->resampler);
        avcodec_free_context(&m->audio);
        m->audioStream = -1;
    }
}

// Opens the file's video stream (and its sound, when withSound) into m; false when the file is
// refused, with m's decoding freed.
bool OpenDecoding(MovieHandle* m, const std::string& native, bool withSound) {
    av_log_set_level(AV_LOG_QUIET);
    bool ok = avformat_open_input(&m->format, native.c_str(), nullptr, nullptr) == 0 &&
              avformat_find_stream_info(m->format, nullptr) >= 0;
    const AVCodec* codec = nullptr;
    if (ok) {
        m->videoStream = av_find_best_stream(m->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        ok = m->videoStream >= 0 && codec != nullptr;
    }
    if (ok) {
        const AVCodecParameters* p = m->format->streams[m->videoStream]->codecpar;
        ok = p->width > 0 && p->height > 0 && p->width <= MAX_SIDE && p->height <= MAX_SIDE &&
             int64_t{p->width} * p->height <= MAX_PIXELS;
        m->video = ok ? avcodec_alloc_context3(codec) : nullptr;
        ok = m->video != nullptr && avcodec_parameters_to_context(m->video, p) >= 0 &&
             avcodec_open2(m->video, codec, nullptr) == 0;
    }
    if (ok && withSound) OpenSound(m);
    if (!ok) FreeDecoding(m);
    return ok;
}

int32_t Open(const char* enginePath, uint32_t owner, uint32_t endKind, int64_t endCode, MovieHandle** out) {
    *out = nullptr;
    std::string native;
    if (ResolveExistingEnginePath(enginePath, &native) != 0) return MOVIE_OPEN_NO_FILE;
    MovieHandle* m = new MovieHandle;
    m->owner = owner;
    m->endKind = endKind;
    m->endCode = endCode;
    if (!OpenDecoding(m, native, true)) {
        delete m;
        return MOVIE_OPEN_BAD_FILE;
    }
    m->thread = std::thread(DecodeThread, m);
    *out = m;
    return MOVIE_OPEN_OK;
}

// The rectangle is the presentation's; the decoder does not keep it.
void Place(MovieHandle*, int32_t, int32_t, int32_t, int32_t) {}
void SetVolume(MovieHandle* m, int32_t hundredths) { AudioSetVolume(m->audioBuffer, hundredths); }

void Play(MovieHandle* m) {
    std::lock_guard<std::mutex> g(m->lock);
    if (m->playing) return;
    m->playing = true;
    m->startedAt = Clock::now();
    AudioPlay(m->audioBuffer);
    m->wake.notify_all();
}

void Stop(MovieHandle* m) {
    std::lock_guard<std::mutex> g(m->lock);
    if (!m->playing) return;
    m->playedSeconds = ClockSeconds(m);
    m->playing = false;
    AudioStop(m->audioBuffer);
    m->wake.notify_all();
}

void Close(MovieHandle* m) {
    if (m == nullptr) return;
    {
        std::lock_guard<std::mutex> g(m->lock);
        m->quit = true;
        m->wake.notify_all();
    }
    m->thread.join();
    FreeDecoding(m);
    delete m;
}

int32_t TakeEnded(MovieHandle* m) { return m->ended.exchange(0); }

int32_t CopyPicture(MovieHandle* m, uint8_t* out, int64_t bytes, int32_t* width, int32_t* height) {
    std::lock_guard<std::mutex> g(m->lock);
    if (m->pictures == 0 || m->converting) return 0;
    *width = m->width;
    *height = m->height;
    if (out != nullptr && bytes >= static_cast<int64_t>(m->picture.size())) {
        std::memcpy(out, m->picture.data(), m->picture.size());
    }
    return m->pictures;
}

}  // namespace

const MoviePlayerOps FfmpegMoviePlayer = {"ffmpeg", Open, Place, SetVolume, Play, Stop, Close, TakeEnded, CopyPicture};

int32_t DecodeMovieUnpaced(const char* nativePath) {
    MovieHandle m;
    m.unpaced = true;
    if (!OpenDecoding(&m, nativePath, false)) return MOVIE_OPEN_BAD_FILE;
    DecodeAll(&m);
    FreeDecoding(&m);
    return m.pictures;
}
