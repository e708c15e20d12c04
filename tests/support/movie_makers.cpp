/*
 * Builds small test movies with libavformat and libavcodec. MakeMovie encodes caller-drawn B,G,R
 * pictures as MPEG-1 or MPEG-4 video, converting them to YUV 4:2:0 by hand. It adds either an MP2
 * sound track, which can switch to mono partway, or a raw PCM track, and muxes everything into the
 * chosen container. Encode is the shared send, receive and write loop: each packet's duration is
 * looked up in a map built before encoding, and each encoder used is flushed with a null frame
 * before the trailer. ShiftPesStamp separately edits a finished program stream's bytes to move one
 * packet's stamps.
 */
#include "tests/support/movie_makers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

void MovieTestColour(int32_t i, uint8_t bgr[3]) {
    // Colours repeat every four pictures: picture 5 gets the same colour as picture 1.
    static const uint8_t COLOURS[4][3] = {{0, 0, 200}, {0, 200, 0}, {200, 0, 0}, {200, 200, 200}};
    for (int c = 0; c < 3; c++) bgr[c] = COLOURS[i % 4][c];
}

namespace {

uint8_t LumaOf(const uint8_t* bgr) {
    // BT.601 studio-range luma with rounding; for example, bgr {0,0,200} gives 16 + 51.4 + 0.5 =
    // 67.9, truncated to 67.
    return static_cast<uint8_t>(16 + 0.257 * bgr[2] + 0.504 * bgr[1] + 0.098 * bgr[0] + 0.5);
}

// Encodes frame (null: the encoder's end) into st; durationOf, when given, sets each packet's
// duration from its stamp, both in the encoder's time base.
bool Encode(AVCodecContext* enc, AVFrame* frame, AVFormatContext* out, AVStream* st,
            const std::function<int64_t(int64_t pts)>& durationOf = nullptr) {
    if (avcodec_send_frame(enc, frame) < 0) return false;
    AVPacket* p = av_packet_alloc();
    bool ok = true;
    // One frame may yield zero or several packets; this drains every ready packet until the
    // encoder wants more input or, after the null frame, reports its end.
    while (avcodec_receive_packet(enc, p) == 0) {
        // The duration is set in the encoder's base before the rescale, so it is converted along
        // with pts and dts.
        if (durationOf) p->duration = durationOf(p->pts);
        // The muxer may replace the stream's time base when it writes the header, so every packet
        // is converted from the encoder's base.
        av_packet_rescale_ts(p, enc->time_base, st->time_base);
        p->stream_index = st->index;
        // A failed write marks the result, but the loop still drains the encoder.
        if (av_interleaved_write_frame(out, p) < 0) ok = false;
    }
    av_packet_free(&p);
    return ok;
}


// An MP2 encoder of 44,100 Hz 16-bit sound of 1 or 2 channels; null when it cannot open.
AVCodecContext* OpenMp2(int channels) {
    const AVCodec* ac = avcodec_find_encoder(AV_CODEC_ID_MP2);
    AVCodecContext* e = ac != nullptr ? avcodec_alloc_context3(ac) : nullptr;
    if (e == nullptr) return nullptr;
    e->sample_fmt = AV_SAMPLE_FMT_S16;
    e->sample_rate = 44100;
    e->bit_rate = 192000;
    // Gives the default layout for that count: mono for 1, stereo for 2.
    av_channel_layout_default(&e->ch_layout, channels);
    e->time_base = AVRational{1, 44100};
    // Freeing the context also sets e to null, so the caller gets null.
    if (avcodec_open2(e, ac, nullptr) != 0) avcodec_free_context(&e);
    return e;
}

// Encodes the sound track of spec into st: frames from soundFrom to its end, each frame by the
// stereo encoder or, from monoFrom on, by the mono one. Samples past the end are silent.
// Picture i's stamp, and where the last picture ends, in 1/fps seconds.
int64_t PictureStamp(const MovieSpec& spec, int32_t i) { return spec.stamp ? spec.stamp(i) : i; }
int64_t PicturesEnd(const MovieSpec& spec) {
    // lastEnds, when set, overrides the one-tick default: lastEnds 10 makes the last picture last
    // until tick 10.
    return spec.lastEnds >= 0 ? spec.lastEnds : PictureStamp(spec, spec.frames - 1) + 1;
}

bool EncodeSound(const MovieSpec& spec, AVCodecContext* stereo, AVCodecContext* mono, AVFormatContext* out,
                 AVStream* st) {
    // The end in 44,100 Hz samples; for example, 50 pictures at 25 fps end at 44100 * 50 / 25 =
    // 88200.
    const int64_t end = spec.soundTo >= 0 ? spec.soundTo : int64_t{44100} * PicturesEnd(spec) / spec.fps;
    AVFrame* a = av_frame_alloc();
    bool ok = a != nullptr;
    std::vector<int16_t> pcm;
    // Each frame is stamped at its first sample, stepping by the stereo encoder's frame size, so
    // the last frame may run past end.
    for (int64_t at = spec.soundFrom; ok && at < end; at += stereo->frame_size) {
        AVCodecContext* enc = mono != nullptr && at >= spec.monoFrom ? mono : stereo;
        const int32_t channels = enc->ch_layout.nb_channels;
        // The frame is set up anew on each pass because the encoder can change from stereo to mono
        // between frames.
        a->format = AV_SAMPLE_FMT_S16;
        a->sample_rate = 44100;
        a->nb_samples = enc->frame_size;
        av_channel_layout_copy(&a->ch_layout, &enc->ch_layout);
        ok = av_frame_get_buffer(a, 0) >= 0;
        if (!ok) break;
        // The callback always writes stereo pairs; zeroing first leaves silence wherever it writes
        // nothing.
        pcm.assign(2 * static_cast<size_t>(a->nb_samples), 0);
        spec.sound(at, a->nb_samples, pcm.data());
        int16_t* dst = reinterpret_cast<int16_t*>(a->data[0]);
        for (int32_t i = 0; i < a->nb_samples; i++) {
            // Writes interleaved samples; for mono only the left sample of each pair is used, and
            // samples at or past end become 0.
            for (int32_t c = 0; c < channels; c++) dst[i * channels + c] = at + i < end ? pcm[2 * i + c] : 0;
        }
        a->pts = at;
        ok = Encode(enc, a, out, st);
        // Releases the buffer so the next pass can allocate one for a different channel count.
        av_frame_unref(a);
    }
    // Both encoders are drained with a null frame only after every frame has been sent.
    if (ok) ok = Encode(stereo, nullptr, out, st);
    if (ok && mono != nullptr) ok = Encode(mono, nullptr, out, st);
    av_frame_free(&a);
    return ok;
}

// Adds a mono 16-bit PCM stream of the format to out, for WritePcmPacket.
AVStream* AddPcmStream(AVFormatContext* out, int32_t rate) {
    AVStream* st = avformat_new_stream(out, nullptr);
    if (st == nullptr) return nullptr;
    AVCodecParameters* p = st->codecpar;
    p->codec_type = AVMEDIA_TYPE_AUDIO;
    p->codec_id = AV_CODEC_ID_PCM_S16LE;
    p->format = AV_SAMPLE_FMT_S16;
    p->sample_rate = rate;
    p->bits_per_coded_sample = 16;
    // One sample of one 16-bit channel takes 2 bytes.
    p->block_align = 2;
    av_channel_layout_default(&p->ch_layout, 1);
    // The stream's stamps count samples.
    st->time_base = AVRational{1, rate};
    return st;
}

// Writes the track in packets of spec.pcmPacket samples (all in one when 0) from time 0: a
// square wave of 100 Hz.
bool WritePcmPackets(const MovieSpec& spec, AVFormatContext* out, AVStream* st) {
    // Half a period in samples: at 1000 Hz that is 5, giving a 10-sample period, which is 100 Hz;
    // rates below 200 are clamped to 1.
    const int64_t half = std::max<int64_t>(1, spec.pcmRate / 200);
    const int64_t each = spec.pcmPacket > 0 ? spec.pcmPacket : spec.pcmSamples;
    bool ok = true;
    for (int64_t from = 0; ok && from < spec.pcmSamples; from += each) {
        // The last packet takes what remains: 2500 samples in packets of 1000 give 1000, 1000 and
        // 500.
        const int64_t count = std::min(each, spec.pcmSamples - from);
        AVPacket* p = av_packet_alloc();
        ok = p != nullptr && av_new_packet(p, static_cast<int>(count * 2)) == 0;
        if (ok) {
            for (int64_t i = 0; i < count; i++) {
                // The sign flips every half samples counted from time 0, not from the packet
                // start, so the wave runs on across packets.
                const int16_t v = ((from + i) / half) % 2 == 0 ? 8000 : -8000;
                std::memcpy(p->data + 2 * i, &v, 2);
            }
            // Stamps and duration are in samples at pcmRate, converted to the stream's base below.
            p->pts = p->dts = from;
            p->duration = count;
            p->stream_index = st->index;
            av_packet_rescale_ts(p, AVRational{1, spec.pcmRate}, st->time_base);
            ok = av_interleaved_write_frame(out, p) == 0;
        }
        av_packet_free(&p);
    }
    return ok;
}

// The 33-bit stamp in the five bytes of a PES header, and its writing back (the marker bits and
// the four bits before the stamp kept).
int64_t ReadPesStamp(const uint8_t* b) {
    // Takes three bits from byte 0 and fifteen bits each from bytes 1-2 and 3-4; the shifts drop
    // each group's trailing marker bit.
    return (int64_t{b[0]} >> 1 & 7) << 30 | (int64_t{b[1]} << 7 | b[2] >> 1) << 15 | (int64_t{b[3]} << 7 | b[4] >> 1);
}

void WritePesStamp(uint8_t* b, int64_t ts) {
    // Wraps the shifted value to 33 bits, as the stamp field does.
    ts &= (int64_t{1} << 33) - 1;
    // Keeps byte 0's top four bits and its marker bit, and puts bits 32-30 of ts into bits 3-1.
    b[0] = static_cast<uint8_t>((b[0] & 0xF1) | (ts >> 29 & 0x0E));
    b[1] = static_cast<uint8_t>(ts >> 22);
    // The low bit is the marker, always written as 1.
    b[2] = static_cast<uint8_t>((ts >> 14 & 0xFE) | 1);
    b[3] = static_cast<uint8_t>(ts >> 7);
    b[4] = static_cast<uint8_t>((ts << 1 & 0xFE) | 1);
}

}  // namespace

// Walks start codes from the buffer's start and skips pack headers and PES packets by their
// lengths. It counts only packets of streamId whose stamps fit inside the packet.
bool ShiftPesStamp(std::vector<uint8_t>* ps, uint8_t streamId, int32_t nth, double seconds) {
    std::vector<uint8_t>& b = *ps;
    // Uses the 90 kHz clock, so 0.5 seconds is 45000 ticks; the fraction is truncated toward zero.
    const int64_t ticks = static_cast<int64_t>(seconds * 90000);
    size_t at = 0;
    while (at + 6 <= b.size()) {
        // Not at 00 00 01, so it steps one byte to resync.
        if (b[at] != 0 || b[at + 1] != 0 || b[at + 2] != 1) {
            at++;
            continue;
        }
        const uint8_t id = b[at + 3];
        if (id == 0xBA) {  // pack header: MPEG-2's carries stuffing, MPEG-1's is 12 bytes
            // An MPEG-2 pack header has 01 in byte 4's top bits; its 14 bytes are followed by as
            // many stuffing bytes as byte 13's low 3 bits give.
            at += (b[at + 4] & 0xC0) == 0x40 && at + 14 <= b.size() ? 14 + (b[at + 13] & 7) : 12;
            continue;
        }
        // Other start codes below 0xBB carry no length field, so only the 4-byte code is skipped.
        if (id < 0xBB) {
            at += 4;
            continue;
        }
        // The length in bytes 4-5 counts the bytes after them; it is clamped to the buffer so a
        // truncated packet cannot run past it.
        const size_t end = std::min(b.size(), at + 6 + (size_t{b[at + 4]} << 8 | b[at + 5]));
        if (id == streamId) {
            // Where the stamps lie: after MPEG-2's flags, or after MPEG-1's stuffing and buffer size.
            size_t pts = 0, dts = 0;
            size_t h = at + 6;
            // MPEG-2 PES headers start with 10. The flag byte's top bit means PTS and its top two
            // bits mean PTS and DTS, stored after the 3-byte prefix.
            if (h + 3 <= end && (b[h] & 0xC0) == 0x80) {
                if ((b[h + 1] & 0x80) != 0) pts = h + 3;
                if ((b[h + 1] & 0xC0) == 0xC0) dts = h + 8;
            } else {
                while (h < end && b[h] == 0xFF) h++;
                // Skips the 2-byte buffer-size field marked by 01.
                if (h < end && (b[h] & 0xC0) == 0x40) h += 2;
                // 0010 means PTS only; 0011 also matches here, and the next line adds the DTS five
                // bytes on.
                if (h < end && (b[h] & 0xE0) == 0x20) pts = h;
                if (h < end && (b[h] & 0xF0) == 0x30) dts = h + 5;
            }
            // nth is counted down only for packets with usable stamps, so packets without stamps
            // are not counted.
            if (pts != 0 && pts + 5 <= end && (dts == 0 || dts + 5 <= end) && nth-- == 0) {
                WritePesStamp(&b[pts], ReadPesStamp(&b[pts]) + ticks);
                if (dts != 0) WritePesStamp(&b[dts], ReadPesStamp(&b[dts]) + ticks);
                return true;
            }
        }
        // Jumps to the packet's end whether or not it belongs to streamId.
        at = end;
    }
    return false;
}

bool MakeMovie(const std::string& path, const MovieSpec& spec) {
    const MovieCodec codec = spec.codec;
    const int32_t width = spec.width, height = spec.height, frames = spec.frames, fps = spec.fps;
    // A PCM track replaces the MP2 one: when pcmSamples is above 0, the sound callback is ignored.
    const bool sound = static_cast<bool>(spec.sound) && spec.pcmSamples <= 0;
    av_log_set_level(AV_LOG_QUIET);
    AVFormatContext* out = nullptr;
    const char* container = spec.container != nullptr ? spec.container : codec == MOVIE_MPEG1 ? "mpeg" : "avi";
    if (avformat_alloc_output_context2(&out, nullptr, container, path.c_str()) < 0) return false;
    const AVCodec* c = avcodec_find_encoder(codec == MOVIE_MPEG1 ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG4);
    AVStream* st = avformat_new_stream(out, nullptr);
    AVCodecContext* enc = c != nullptr ? avcodec_alloc_context3(c) : nullptr;
    AVFrame* frame = av_frame_alloc();
    // A failed allocation leaves ok false; later steps are skipped, but the cleanup at the end
    // still runs.
    bool ok = st != nullptr && enc != nullptr && frame != nullptr;
    if (ok) {
        enc->width = width;
        enc->height = height;
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        enc->time_base = AVRational{1, fps};
        enc->framerate = AVRational{fps, 1};
        // A key picture every 5 and no B-pictures, so packets come out in picture order with the
        // stamps the durations map is keyed by.
        enc->gop_size = 5;
        enc->max_b_frames = 0;
        enc->bit_rate = spec.bitRate;
        // Formats that want codec headers out of band need the encoder to put them in extradata.
        if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(enc, c, nullptr) == 0 && avcodec_parameters_from_context(st->codecpar, enc) >= 0;
        st->time_base = enc->time_base;
    }
    AVStream* ast = nullptr;
    AVCodecContext* aenc = nullptr;
    AVCodecContext* monoEnc = nullptr;  // the track's frames from monoFrom on
    if (ok && sound) {
        ast = avformat_new_stream(out, nullptr);
        aenc = OpenMp2(2);
        // The mono encoder is opened only when a switch is asked for, and its failure fails the
        // whole movie.
        if (spec.monoFrom >= 0) monoEnc = OpenMp2(1);
        ok = ast != nullptr && aenc != nullptr && (spec.monoFrom < 0 || monoEnc != nullptr) &&
             avcodec_parameters_from_context(ast->codecpar, aenc) >= 0;
        if (ok) ast->time_base = aenc->time_base;
    } else if (ok && spec.pcmSamples > 0) {
        ast = AddPcmStream(out, spec.pcmRate);
        ok = ast != nullptr;
    }
    // The file is opened only after every stream exists, since the header describes them.
    if (ok) ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
    if (ok) {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        ok = av_frame_get_buffer(frame, 0) >= 0;
    }
    // Each picture lasts until the next one's stamp.
    std::map<int64_t, int64_t> durations;
    for (int32_t i = 0; i < frames; i++) {
        const int64_t next = i + 1 < frames ? PictureStamp(spec, i + 1) : PicturesEnd(spec);
        // Keyed by stamp for Encode's lookup; gaps below 1 become 1. With stamps 0, 2, 4 and
        // lastEnds -1, the durations are 2, 2 and 1.
        durations[PictureStamp(spec, i)] = std::max<int64_t>(1, next - PictureStamp(spec, i));
    }
    const auto durationOf = [&](int64_t pts) {
        const auto d = durations.find(pts);
        // A stamp missing from the map gets 1 tick.
        return d != durations.end() ? d->second : int64_t{1};
    };
    std::vector<uint8_t> bgr;
    for (int32_t i = 0; ok && i < frames; i++) {
        ok = av_frame_make_writable(frame) >= 0;
        spec.picture(i, &bgr);
        // A picture of the wrong size fails the movie before any pixel is read.
        if (bgr.size() != static_cast<size_t>(width) * height * 3) ok = false;
        for (int32_t row = 0; ok && row < height; row++) {
            // Rows are addressed through linesize because frame rows can be wider than width.
            for (int32_t x = 0; x < width; x++) frame->data[0][row * frame->linesize[0] + x] = LumaOf(&bgr[(static_cast<size_t>(row) * width + x) * 3]);
        }
        // Each chroma sample is taken from the mean colour of its (up to) 2 x 2 pixels.
        for (int32_t row = 0; ok && row < (height + 1) / 2; row++) {
            for (int32_t x = 0; x < (width + 1) / 2; x++) {
                double mean[3] = {0, 0, 0};
                int n = 0;
                for (int32_t dy = 0; dy < 2 && 2 * row + dy < height; dy++) {
                    // n counts only pixels inside the picture: at width 5, chroma column 2 covers
                    // pixel 4 alone.
                    for (int32_t dx = 0; dx < 2 && 2 * x + dx < width; dx++, n++) {
                        const uint8_t* p = &bgr[(static_cast<size_t>(2 * row + dy) * width + 2 * x + dx) * 3];
                        for (int c = 0; c < 3; c++) mean[c] += p[c];
                    }
                }
                const double r = mean[2] / n, g = mean[1] / n, b = mean[0] / n;
                // BT.601 Cb and Cr with rounding; a grey of 200 gives 128 for both.
                frame->data[1][row * frame->linesize[1] + x] = static_cast<uint8_t>(128 - 0.148 * r - 0.291 * g + 0.439 * b + 0.5);
                frame->data[2][row * frame->linesize[2] + x] = static_cast<uint8_t>(128 + 0.439 * r - 0.368 * g - 0.071 * b + 0.5);
            }
        }
        // Stamped in 1/fps ticks, the encoder's time base.
        frame->pts = PictureStamp(spec, i);
        if (ok) ok = Encode(enc, frame, out, st, durationOf);
    }
    // The null frame flushes the video encoder before any sound is written.
    if (ok) ok = Encode(enc, nullptr, out, st, durationOf);
    // The sound follows the flushed video; av_interleaved_write_frame buffers packets to order
    // them by time across streams.
    if (ok && aenc != nullptr) ok = EncodeSound(spec, aenc, monoEnc, out, ast);
    if (ok && spec.pcmSamples > 0) ok = WritePcmPackets(spec, out, ast);
    // The trailer is written only on success; the cleanup below runs either way.
    if (ok) ok = av_write_trailer(out) == 0;
    avcodec_free_context(&aenc);
    avcodec_free_context(&monoEnc);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    // pb is set only if avio_open succeeded.
    if (out->pb != nullptr) avio_closep(&out->pb);
    avformat_free_context(out);
    return ok;
}

bool MakeTestMovie(const std::string& path, MovieCodec codec, int32_t width, int32_t height, int32_t frames,
                   int32_t fps, bool sound) {
    MovieSpec spec;
    spec.codec = codec;
    spec.width = width;
    spec.height = height;
    spec.frames = frames;
    spec.fps = fps;
    // Captures width and height by reference; they stay alive for the whole MakeMovie call that
    // uses the lambda.
    spec.picture = [&](int32_t i, std::vector<uint8_t>* bgr) {
        uint8_t colour[3];
        MovieTestColour(i, colour);
        bgr->resize(static_cast<size_t>(width) * height * 3);
        for (size_t p = 0; p < bgr->size(); p += 3) std::memcpy(&(*bgr)[p], colour, 3);
    };
    if (sound) {
        spec.sound = [](int64_t at, int32_t count, int16_t* pcm) {
            for (int32_t i = 0; i < count; i++) {
                // A 440 Hz sine of amplitude 12000 over the absolute sample index, so frames join
                // without a jump.
                const int16_t v = static_cast<int16_t>(12000 * std::sin(2 * 3.14159265 * 440 * (at + i) / 44100.0));
                pcm[2 * i] = pcm[2 * i + 1] = v;
            }
        };
    }
    return MakeMovie(path, spec);
}
