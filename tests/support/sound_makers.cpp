// Sound file makers: WAV byte by byte, Ogg Vorbis through libvorbisenc, straight Ogg decodes.
#include "tests/support/sound_makers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

namespace {

// Writes the low 16 bits little-endian, so 0x1234 becomes 0x34, 0x12.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
// Writes little-endian, so 44100 (0xAC44) becomes 44 AC 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Always writes exactly four bytes: "fmt" is padded to "fmt " with spaces, and longer ids are cut
// after four characters.
void PutId(std::vector<uint8_t>& out, const std::string& id) {
    for (size_t i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(i < id.size() ? id[i] : ' '));
}
// The size field is declaredSize when it is 0 or more, else the true body size. An odd body gets
// one pad byte that the size does not count, so a 3-byte body declares 3 but takes 4 bytes.
void PutChunk(std::vector<uint8_t>& out, const WavChunk& chunk) {
    PutId(out, chunk.id);
    Put32(out, static_cast<uint32_t>(chunk.declaredSize >= 0 ? chunk.declaredSize : int64_t(chunk.body.size())));
    out.insert(out.end(), chunk.body.begin(), chunk.body.end());
    if (chunk.body.size() & 1) out.push_back(0);
}

// libvorbisfile over a byte vector.
struct MemoryFile {
    // Not owned; the vector must outlive the decoder that reads through it.
    const std::vector<uint8_t>* bytes;
    // Read position, kept between 0 and the vector's size by MemSeek, which MemRead's subtraction
    // relies on.
    size_t at;
};
// Clamps the request to the bytes left and advances the position. It returns whole items, so
// reading at the end returns 0, which vorbisfile takes as end of file.
size_t MemRead(void* dst, size_t size, size_t count, void* src) {
    MemoryFile* f = static_cast<MemoryFile*>(src);
    size_t n = size * count;
    if (n > f->bytes->size() - f->at) n = f->bytes->size() - f->at;
    std::memcpy(dst, f->bytes->data() + f->at, n);
    f->at += n;
    return size != 0 ? n / size : 0;
}
// Offsets count from the start, the current position or the end. A target before 0 or past the end
// returns -1 and leaves the position unchanged.
int MemSeek(void* src, ogg_int64_t offset, int whence) {
    MemoryFile* f = static_cast<MemoryFile*>(src);
    int64_t base = whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? int64_t(f->at) : int64_t(f->bytes->size()));
    int64_t to = base + offset;
    if (to < 0 || to > int64_t(f->bytes->size())) return -1;
    f->at = static_cast<size_t>(to);
    return 0;
}
long MemTell(void* src) { return static_cast<long>(static_cast<MemoryFile*>(src)->at); }

}  // namespace

std::vector<int16_t> MakeToneSamples(int32_t frames, int32_t channels, int32_t rate, uint32_t seed) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
    for (int32_t i = 0; i < frames; i++) {
        const double t = static_cast<double>(i) / rate;
        for (int32_t c = 0; c < channels; c++) {
            // With seed 1, channel 0 gets 440 Hz and channel 1 gets 660 Hz. The (1 + 0.1t) factor
            // on the second tone makes its pitch sweep slowly upward.
            const double f1 = 220.0 * (1 + (seed + c) % 5), f2 = 1375.0 + 90.0 * c;
            // The peak is at most 0.45 + 0.25 = 0.7, so v * 32767 always fits in int16.
            const double v = 0.45 * std::sin(2 * M_PI * f1 * t) + 0.25 * std::sin(2 * M_PI * f2 * t * (1 + 0.1 * t));
            out[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(std::lround(v * 32767));
        }
    }
    return out;
}

std::vector<uint8_t> SamplesAsBytes(const std::vector<int16_t>& samples, int32_t bits) {
    std::vector<uint8_t> out;
    for (int16_t s : samples) {
        if (bits == 8) {
            // The high byte is shifted into unsigned range: -32768 gives 0 and 32767 gives 255.
            // Any bits value other than 8 gives 16-bit output.
            out.push_back(static_cast<uint8_t>((s >> 8) + 128));
        } else {
            Put16(out, static_cast<uint16_t>(s));
        }
    }
    return out;
}

std::vector<uint8_t> MakeWav(const WavSpec& spec) {
    std::vector<uint8_t> body;
    // The RIFF body begins with the form id, so the RIFF size below counts it.
    PutId(body, spec.wave);
    if (!spec.fmtFirst) PutChunk(body, {"LIST", {'I', 'N', 'F', 'O'}});
    std::vector<uint8_t> fmt;
    Put16(fmt, spec.formatTag);
    Put16(fmt, spec.channels);
    Put32(fmt, spec.rate);
    // By default, 2 channels of 16 bits give an align of 4, and the byte rate becomes 44100 * 4 =
    // 176400.
    const uint32_t align = spec.blockAlign >= 0 ? uint32_t(spec.blockAlign) : spec.channels * spec.bits / 8u;
    Put32(fmt, spec.rate * align);
    Put16(fmt, align);
    Put16(fmt, spec.bits);
    // The extra-size field survives only when fmtSize is 18 or more; the resize cuts it at 16 and
    // pads any larger size with zeros.
    Put16(fmt, 0);
    fmt.resize(static_cast<size_t>(spec.fmtSize), 0);
    PutChunk(body, {"fmt ", fmt});
    for (const WavChunk& c : spec.before) PutChunk(body, c);
    PutChunk(body, {"data", spec.pcm});
    std::vector<uint8_t> out;
    PutId(out, spec.riff);
    // The size counts everything after this field, unless riffSize overrides it.
    Put32(out, static_cast<uint32_t>(spec.riffSize >= 0 ? spec.riffSize : int64_t(body.size())));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> EncodeOgg(const std::vector<int16_t>& samples, int32_t channels, int32_t rate,
                               float quality, uint32_t serial) {
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // On failure only vi exists yet, so clearing it alone is enough before returning empty.
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, static_cast<int>(serial));
    ogg_packet header, comments, codebooks;
    // The three header packets are flushed onto their own pages before any audio, as Ogg Vorbis
    // expects.
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    auto take = [&out](const ogg_page& p) {
        out.insert(out.end(), p.header, p.header + p.header_len);
        out.insert(out.end(), p.body, p.body + p.body_len);
    };
    while (ogg_stream_flush(&os, &page) != 0) take(page);
    // A trailing partial frame is dropped.
    const int32_t frames = static_cast<int32_t>(samples.size() / channels);
    bool eos = false;
    for (int32_t at = 0; !eos;) {
        // Frames are fed in chunks of at most 1024. For 2500 frames the passes are 1024, 1024 and
        // 452, then 0, which marks the end of input.
        const int32_t n = frames - at < 1024 ? frames - at : 1024;
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, n);
            for (int32_t i = 0; i < n; i++) {
                // Samples are scaled into the -1..1 float range the encoder takes.
                for (int32_t c = 0; c < channels; c++) buffer[c][i] = samples[size_t(at + i) * channels + c] / 32768.0f;
            }
            vorbis_analysis_wrote(&vd, n);
            at += n;
        } else {
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) {
                    take(page);
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
        // If no page carrying the end-of-stream flag has come out yet, a final flush forces out
        // the rest and ends the loop.
        if (n <= 0 && !eos) {
            while (ogg_stream_flush(&os, &page) != 0) take(page);
            eos = true;
        }
    }
    // Everything is released in the reverse order of its setup.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

std::vector<uint8_t> DecodeOggBytes(const std::vector<uint8_t>& file, int64_t start) {
    std::vector<uint8_t> out;
    MemoryFile source{&file, 0};
    // The close callback is null because the byte vector is not owned by the decoder.
    const ov_callbacks callbacks = {MemRead, MemSeek, nullptr, MemTell};
    OggVorbis_File vf;
    if (ov_open_callbacks(&source, &vf, nullptr, 0, callbacks) != 0) return out;
    // A start of 0 or less decodes from the beginning, and a failed seek gives an empty result.
    if (start > 0 && ov_pcm_seek(&vf, start) != 0) {
        ov_clear(&vf);
        return out;
    }
    char buffer[4096];
    int bitstream = 0;
    long n;
    while ((n = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &bitstream)) > 0) out.insert(out.end(), buffer, buffer + n);
    ov_clear(&vf);
    return out;
}
