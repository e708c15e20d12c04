#include "tests/support/movie_makers.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

void MovieTestColour(int32_t i, uint8_t bgr[3]) {
    static const uint8_t COLOURS[4][3] = {{0, 0, 200}, {0, 200, 0}, {200, 0, 0}, {200, 200, 200}};
    for (int c = 0; c < 3; c++) bgr[c] = COLOURS[i % 4][c];
}

namespace {

bool Encode(AVCodecContext* enc, AVFrame* frame, AVFormatContext* out, AVStream* st) {
    if (avcodec_send_frame(enc, frame) < 0) return false;
    AVPacket* p = av_packet_alloc();
    bool ok = true;
    while (avcodec_receive_packet(enc, p) == 0) {
        av_packet_rescale_ts(p, enc->time_base, st->time_base);
        p->stream_index = st->index;
        if (av_interleaved_write_frame(out, p) < 0) ok = false;
    }
    av_packet_free(&p);
    return ok;
}

}  // namespace

bool MakeTestMovie(const std::string& path, MovieCodec codec, int32_t width, int32_t height, int32_t frames,
                   int32_t fps, bool sound) {
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* out = nullptr;
    const char* container = codec == MOVIE_MPEG1 ? "mpeg" : "avi";
    if (avformat_alloc_output_context2(&out, nullptr, container, path.c_str()) < 0) return false;
    const AVCodec* c = avcodec_find_encoder(codec == MOVIE_MPEG1 ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG4);
    AVStream* st = avformat_new_stream(out, nullptr);
    AVCodecContext* enc = c != nullptr ? avcodec_alloc_context3(c) : nullptr;
    AVFrame* frame = av_frame_alloc();
    bool ok = st != nullptr && enc != nullptr && frame != nullptr;
    if (ok) {
        enc->width = width;
        enc->height = height;
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        enc->time_base = AVRational{1, fps};
        enc->framerate = AVRational{fps, 1};
        enc->gop_size = 5;
        enc->max_b_frames = 0;
        enc->bit_rate = 2000000;
        if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(enc, c, nullptr) == 0 && avcodec_parameters_from_context(st->codecpar, enc) >= 0;
        st->time_base = enc->time_base;
    }
    AVStream* ast = nullptr;
    AVCodecContext* aenc = nullptr;
    if (ok && sound) {
        const AVCodec* ac = avcodec_find_encoder(AV_CODEC_ID_MP2);
        ast = avformat_new_stream(out, nullptr);
        aenc = ac != nullptr ? avcodec_alloc_context3(ac) : nullptr;
        ok = ast != nullptr && aenc != nullptr;
        if (ok) {
            aenc->sample_fmt = AV_SAMPLE_FMT_S16;
            aenc->sample_rate = 44100;
            aenc->bit_rate = 192000;
            aenc->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
            aenc->time_base = AVRational{1, 44100};
            ok = avcodec_open2(aenc, ac, nullptr) == 0 && avcodec_parameters_from_context(ast->codecpar, aenc) >= 0;
            ast->time_base = aenc->time_base;
        }
    }
    if (ok) ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    if (ok) {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        ok = av_frame_get_buffer(frame, 0) >= 0;
    }
    for (int32_t i = 0; ok && i < frames; i++) {
        ok = av_frame_make_writable(frame) >= 0;
        uint8_t bgr[3];
        MovieTestColour(i, bgr);
        const double r = bgr[2], g = bgr[1], b = bgr[0];
        const int y = static_cast<int>(16 + 0.257 * r + 0.504 * g + 0.098 * b + 0.5);
        const int u = static_cast<int>(128 - 0.148 * r - 0.291 * g + 0.439 * b + 0.5);
        const int v = static_cast<int>(128 + 0.439 * r - 0.368 * g - 0.071 * b + 0.5);
        for (int32_t row = 0; row < height; row++) {
            for (int32_t x = 0; x < width; x++) frame->data[0][row * frame->linesize[0] + x] = static_cast<uint8_t>(y);
        }
        for (int32_t row = 0; row < (height + 1) / 2; row++) {
            for (int32_t x = 0; x < (width + 1) / 2; x++) {
                frame->data[1][row * frame->linesize[1] + x] = static_cast<uint8_t>(u);
                frame->data[2][row * frame->linesize[2] + x] = static_cast<uint8_t>(v);
            }
        }
        frame->pts = i;
        if (ok) ok = Encode(enc, frame, out, st);
    }
    if (ok) ok = Encode(enc, nullptr, out, st);
    if (ok && aenc != nullptr) {
        AVFrame* a = av_frame_alloc();
        const int64_t total = int64_t{44100} * frames / fps;
        for (int64_t at = 0; ok && a != nullptr && at < total; at += aenc->frame_size) {
            a->format = AV_SAMPLE_FMT_S16;
            a->sample_rate = 44100;
            a->nb_samples = aenc->frame_size;
            av_channel_layout_copy(&a->ch_layout, &aenc->ch_layout);
            ok = av_frame_get_buffer(a, 0) >= 0;
            int16_t* pcm = reinterpret_cast<int16_t*>(a->data[0]);
            for (int i = 0; ok && i < a->nb_samples; i++) {
                const int16_t v = static_cast<int16_t>(12000 * std::sin(2 * 3.14159265 * 440 * (at + i) / 44100.0));
                pcm[2 * i] = pcm[2 * i + 1] = v;
            }
            a->pts = at;
            if (ok) ok = Encode(aenc, a, out, ast);
            av_frame_unref(a);
        }
        if (ok) ok = Encode(aenc, nullptr, out, ast);
        av_frame_free(&a);
    }
    if (ok) ok = av_write_trailer(out) == 0;
    avcodec_free_context(&aenc);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    if (out->pb != nullptr) avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}
