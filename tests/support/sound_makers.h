// Sound file makers for tests, benchmarks and the sample game: WAV files built byte by byte
// (fields a test wants to break are plain members), Ogg Vorbis files encoded with libvorbisenc,
// a straight decode of an Ogg file with libvorbisfile to compare the engine's output against,
// and a deterministic test signal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- signal ------------------------------------------------------------------------------------

// frames x channels interleaved 16-bit samples: a sum of two tones per channel with a slow
// sweep, loud enough that every sample differs from its neighbours. seed varies the tones.
std::vector<int16_t> MakeToneSamples(int32_t frames, int32_t channels, int32_t rate, uint32_t seed = 1);
// The samples as little-endian bytes (16-bit) or as unsigned 8-bit samples (the high byte + 128).
std::vector<uint8_t> SamplesAsBytes(const std::vector<int16_t>& samples, int32_t bits);

// ---- WAV ---------------------------------------------------------------------------------------

struct WavChunk {
    std::string id;              // 4 characters
    std::vector<uint8_t> body;
    int64_t declaredSize = -1;   // -1 = the body's size
};

struct WavSpec {
    uint16_t formatTag = 1;
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    int32_t blockAlign = -1;     // -1 = channels x bits / 8
    int64_t fmtSize = 16;        // bytes of the fmt chunk written (16, or 18 with the extra size)
    std::vector<uint8_t> pcm;    // the data chunk's body
    std::vector<WavChunk> before;  // chunks between "fmt " and "data"
    bool fmtFirst = true;        // false writes a "LIST" chunk before "fmt "
    int64_t riffSize = -1;       // -1 = the true size
    std::string riff = "RIFF";
    std::string wave = "WAVE";
};
std::vector<uint8_t> MakeWav(const WavSpec& spec);

// ---- Ogg Vorbis --------------------------------------------------------------------------------

// Encodes interleaved 16-bit samples as one Ogg Vorbis stream (VBR at quality, -0.1..1).
// Empty on an encoder failure.
std::vector<uint8_t> EncodeOgg(const std::vector<int16_t>& samples, int32_t channels, int32_t rate,
                               float quality = 0.4f, uint32_t serial = 1);
// Decodes a whole Ogg Vorbis file as libvorbisfile gives it (16-bit little-endian interleaved
// bytes), starting at sample position start (0 = the beginning). Empty when it cannot be opened.
std::vector<uint8_t> DecodeOggBytes(const std::vector<uint8_t>& file, int64_t start = 0);
