// Streaming: the decoders that turn a sound's in-memory file into its timeline (leading silence,
// start to end, loop passes, silence after the last pass) one half of its 2-second buffer at a
// time. Ogg Vorbis goes through libvorbisfile reading the file data through memory callbacks; a
// WAV file is walked chunk by chunk with every size checked against the file, and its PCM is
// copied as it stands. No decoder state survives from one fill to the next: every Ogg fill
// reopens the stream and seeks to the saved sample position.
#include <cstdlib>
#include <cstring>

#include <vorbis/vorbisfile.h>

#include "core/errors.h"
#include "media/sound_system.h"
#include "platform/audio.h"
#include "script/engine_config.h"

namespace {

enum : int32_t {
    READ_STEP = 4096,        // bytes asked of the decoder at a time; also the carry buffer's size
    MIN_OGG_READ = 32,       // asking for fewer bytes counts as the end
};

// ---- memory callbacks -------------------------------------------------------------------------

size_t ReadSoundMemory(void* destination, size_t size, size_t count, void* source) {
    SoundObject* s = static_cast<SoundObject*>(source);
    if (s->memoryCursor >= s->fileSize || size == 0) return 0;
    size_t n = size * count;
    const size_t left = static_cast<size_t>(s->fileSize - s->memoryCursor);
    if (count != 0 && n / count != size) n = left;  // size x count overflowed
    if (n > left) n = left;
    std::memcpy(destination, s->fileData + s->memoryCursor, n);
    s->memoryCursor += static_cast<int32_t>(n);
    return n / size;
}

// A cursor outside the file is refused, so a damaged stream cannot move the reads out of it.
int SeekSoundMemory(void* source, ogg_int64_t offset, int whence) {
    SoundObject* s = static_cast<SoundObject*>(source);
    int64_t base = 0;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = s->memoryCursor; break;
    case SEEK_END: base = s->fileSize; break;
    default: return -1;
    }
    if (offset < -base || offset > int64_t{s->fileSize} - base) return -1;
    s->memoryCursor = static_cast<int32_t>(base + offset);
    return 0;
}

int CloseSoundMemory(void*) { return 1; }

long TellSoundMemory(void* source) { return static_cast<SoundObject*>(source)->memoryCursor; }

const ov_callbacks MEMORY_CALLBACKS = {ReadSoundMemory, SeekSoundMemory, CloseSoundMemory, TellSoundMemory};

int OpenOgg(SoundObject* s, OggVorbis_File* vf) {
    s->memoryCursor = 0;
    return ov_open_callbacks(s, vf, nullptr, 0, MEMORY_CALLBACKS);
}

uint32_t Read32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint8_t SilenceByte(const SoundObject* s) { return s->waveFormat.bitsPerSample == 8 ? 128 : 0; }

// ---- buffers ----------------------------------------------------------------------------------

// Allocates the carry and decode buffers and creates the streaming buffer. errors: carry
// present, carry allocation, decode present, decode allocation, buffer creation.
int AllocateStreamBuffers(SoundObject* s, const int32_t errors[5]) {
    if (s->carryBuffer != nullptr) return errors[0];
    s->carryBuffer = static_cast<uint8_t*>(std::malloc(READ_STEP));
    if (s->carryBuffer == nullptr) return errors[1];
    if (s->decodeBuffer != nullptr) return errors[2];
    const size_t half = static_cast<size_t>(s->bytesPerSecond);
    s->decodeBuffer = static_cast<uint8_t*>(std::calloc(1, half + READ_STEP));
    if (s->decodeBuffer == nullptr) return errors[3];
    if (SoundDeviceOpen) {
        const AudioFormat format = {s->waveFormat.channels, s->waveFormat.bitsPerSample, s->waveFormat.samplesPerSec};
        s->buffer = AudioCreateBuffer(&format, static_cast<uint32_t>(s->bufferBytes));
        if (s->buffer == 0) return errors[4];
    }
    return 0;
}

void SetFormat(SoundObject* s, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t blockAlign) {
    s->waveFormat = SoundWaveFormat{1, channels, rate, blockAlign * rate, blockAlign, bits, 0};
    s->bytesPerSecond = int64_t{blockAlign} * rate;
    s->bufferBytes = static_cast<int32_t>(2 * s->bytesPerSecond);
}

// ---- Ogg Vorbis -------------------------------------------------------------------------------

int OpenOggStream(SoundObject* s) {
    CloseSoundStream(s);
    OggVorbis_File vf;
    if (OpenOgg(s, &vf) != 0) return -1030;
    int error = 0;
    const vorbis_info* info = nullptr;
    if (ov_seekable(&vf) == 0) {
        error = -1040;
    } else if (ov_streams(&vf) != 1) {
        error = -1045;
    } else if ((info = ov_info(&vf, -1)) == nullptr || info->channels < 1 || info->channels > 2 ||
               info->rate < AUDIO_MIN_RATE || info->rate > AUDIO_MAX_RATE) {
        // The buffer takes one or two channels only; more is no usable stream information.
        error = -1050;
    }
    if (error != 0) {
        ov_clear(&vf);
        return error;
    }
    const double total = ov_time_total(&vf, -1);
    s->length = total > 0 ? static_cast<int64_t>(total * 1000) : 0;
    s->end = static_cast<int32_t>(s->length);
    const uint16_t channels = static_cast<uint16_t>(info->channels);
    SetFormat(s, channels, static_cast<uint32_t>(info->rate), 16, static_cast<uint16_t>(channels * 2));
    ov_clear(&vf);
    static const int32_t ERRORS[5] = {-1060, -1070, -1080, -1090, -1120};
    return AllocateStreamBuffers(s, ERRORS);
}

// Places the decoder at a timeline position: leading silence for a negative one.
void SetTimelinePosition(SoundObject* s, int32_t ms) {
    const int64_t align = s->waveFormat.blockAlign;
    if (ms < 0) {
        const int64_t silence = s->silenceBytes + int64_t{-int64_t{ms}} * s->bytesPerSecond / 1000;
        s->silenceBytes = silence - silence % align;
    }
    // The head stands on the frame the seek reaches, so that the end of the pass is measured
    // from there and no frame of it is lost to rounding.
    const int64_t bytes = int64_t{ms < 0 ? -int64_t{ms} : ms} * s->bytesPerSecond / 1000;
    const int64_t aligned = bytes - bytes % align;
    s->decodePosition = static_cast<int32_t>(ms < 0 ? -aligned : aligned);
}

int SetOggStartPosition(SoundObject* s, int32_t ms, OggVorbis_File* vf) {
    SetTimelinePosition(s, ms);
    if (ov_time_seek(vf, (ms > 0 ? ms : 0) / 1000.0) != 0) return -2020;
    s->sourcePosition = static_cast<int32_t>(ov_pcm_tell(vf));
    return 0;
}

int SeekOggSound(SoundObject* s, int32_t ms) {
    CloseSoundStream(s);
    OggVorbis_File vf;
    if (OpenOgg(s, &vf) != 0) return -2010;
    const int r = SetOggStartPosition(s, ms, &vf);
    ov_clear(&vf);
    return r;
}

void SetWaveStartPosition(SoundObject* s, int32_t ms) {
    SetTimelinePosition(s, ms);
    const int64_t align = s->waveFormat.blockAlign;
    int64_t p = int64_t{ms > 0 ? ms : 0} * s->bytesPerSecond / 1000;
    p -= p % align;
    if (p >= s->pcmSize) p = s->pcmSize - align;
    s->sourcePosition = static_cast<int32_t>(p > 0 ? p : 0);
}

// The bytes to ask for next: a whole read step, or what is left to the end position in whole
// frames (0 or less: the end is reached).
int64_t NextReadSize(const SoundObject* s, int64_t total) {
    const int64_t endBytes = s->bytesPerSecond * s->end / 1000;
    const int64_t head = s->decodePosition + total;
    if (head + READ_STEP < endBytes) return READ_STEP;
    const int64_t left = endBytes - head;
    return left - left % s->waveFormat.blockAlign;
}

// Reads the next piece of the current pass into out: bytes read, 0 at the end, or an error.
using PieceReader = int64_t (*)(SoundObject* s, void* stream, uint8_t* out, int64_t total);

int64_t ReadOggPiece(SoundObject* s, void* stream, uint8_t* out, int64_t total) {
    const int64_t asked = NextReadSize(s, total);
    if (asked < MIN_OGG_READ) return 0;
    int bitstream = 0;
    const long l = ov_read(static_cast<OggVorbis_File*>(stream), reinterpret_cast<char*>(out),
                           static_cast<int>(asked), 0, 2, 1, &bitstream);
    if (l == OV_HOLE) return -90001;
    if (l == OV_EBADLINK) return -90002;
    return l;
}

int64_t ReadWavePiece(SoundObject* s, void*, uint8_t* out, int64_t total) {
    int64_t asked = NextReadSize(s, total);
    const int64_t left = s->pcmSize - s->sourcePosition;
    if (asked > left) asked = left - left % s->waveFormat.blockAlign;
    if (asked <= 0) return 0;
    std::memcpy(out, s->pcmData + s->sourcePosition, static_cast<size_t>(asked));
    s->sourcePosition += static_cast<int32_t>(asked);
    return asked;
}

int RestartPass(SoundObject* s, void* stream) {
    if (s->loopStart >= s->end) s->loopStart = 0;
    if (s->fileType == 1) return SetOggStartPosition(s, s->loopStart, static_cast<OggVorbis_File*>(stream)) < 0 ? -2020 : 0;
    SetWaveStartPosition(s, s->loopStart);
    return 0;
}

// Produces one half of the timeline into the decode buffer: the carry of the last fill, then
// silence still owed, then the file up to the end position and further passes from the loop
// start. A pass that yields nothing (an end at or before where it starts) fills the rest of
// the half with silence rather than seeking again and again.
int ProduceHalf(SoundObject* s, void* stream, PieceReader read) {
    const int64_t half = s->bytesPerSecond;
    int64_t n = s->carryBytes;
    std::memcpy(s->decodeBuffer, s->carryBuffer, static_cast<size_t>(n));
    int64_t total = 0;
    bool producedSinceRestart = true;
    while (n < half) {
        if (s->silenceBytes > 0) {
            const int64_t d = s->silenceBytes < half - n ? s->silenceBytes : half - n;
            std::memset(s->decodeBuffer + n, SilenceByte(s), static_cast<size_t>(d));
            s->silenceBytes -= d;
            n += d;
            total += d;
            continue;
        }
        const int64_t l = read(s, stream, s->decodeBuffer + n, total);
        if (l < 0) return static_cast<int>(l);
        n += l;
        total += l;
        if (l > 0) {
            producedSinceRestart = true;
            continue;
        }
        if (s->loopCounter == 1 || !producedSinceRestart) {
            std::memset(s->decodeBuffer + n, SilenceByte(s), static_cast<size_t>(half - n));
            n = half;
            break;
        }
        s->loopCounter = s->loopCounter > 1 ? s->loopCounter - 1 : 0;
        const int r = RestartPass(s, stream);
        if (r < 0) return r;
        total = 0;
        producedSinceRestart = false;
    }
    s->decodePosition += static_cast<int32_t>(total);
    if (s->fileType == 1) s->sourcePosition = static_cast<int32_t>(ov_pcm_tell(static_cast<OggVorbis_File*>(stream)));
    s->carryBytes = static_cast<int32_t>(n - half);
    if (s->carryBytes > 0) std::memcpy(s->carryBuffer, s->decodeBuffer + half, static_cast<size_t>(s->carryBytes));
    if (s->carryBytes < 0) s->carryBytes = 0;
    return static_cast<int>(n);
}

int DecodeOggHalf(OggVorbis_File* vf, SoundObject* s) {
    const int r = ProduceHalf(s, vf, ReadOggPiece);
    if (r == -90001 || r == -90002) {
        std::free(s->decodeBuffer);
        s->decodeBuffer = nullptr;
    }
    return r;
}

// ---- WAV --------------------------------------------------------------------------------------

// The chunk walk of the open: "RIFF" / "WAVE", "fmt " first, then on to "data", every chunk
// inside the file.
int WalkWaveChunks(SoundObject* s, uint8_t fmt[18], uint32_t* fmtSize) {
    const uint8_t* p = s->fileData;
    const int64_t size = s->fileSize;
    if (p == nullptr || size < 12 || std::memcmp(p, "RIFF", 4) != 0) return -10040;
    if (std::memcmp(p + 8, "WAVE", 4) != 0) return -10050;
    int64_t limit = int64_t{Read32(p + 4)} + 8;
    if (limit > size) limit = size;
    int64_t at = 12;
    if (at + 8 > limit || std::memcmp(p + at, "fmt ", 4) != 0) return -10060;
    const int64_t fsize = Read32(p + at + 4);
    if (at + 8 + fsize > limit) return -10080;
    std::memset(fmt, 0, 18);
    std::memcpy(fmt, p + at + 8, static_cast<size_t>(fsize < 18 ? fsize : 18));
    *fmtSize = static_cast<uint32_t>(fsize);
    at += 8 + fsize + (fsize & 1);
    for (;;) {
        if (at + 8 > limit) return -10070;
        const int64_t csize = Read32(p + at + 4);
        if (at + 8 + csize > limit) return -10080;
        if (std::memcmp(p + at, "data", 4) == 0) return 0;
        at += 8 + csize + (csize & 1);
    }
}

int OpenWaveStream(SoundObject* s) {
    uint8_t fmt[18];
    uint32_t fmtSize = 0;
    int r = WalkWaveChunks(s, fmt, &fmtSize);
    if (r < 0) return r;
    const uint16_t channels = Read16(fmt + 2);
    const uint32_t rate = Read32(fmt + 4);
    const uint16_t blockAlign = Read16(fmt + 12);
    const uint16_t bits = Read16(fmt + 14);
    if (Read16(fmt) != 1) return -10200;
    const uint8_t* fmtChunk = nullptr;
    const uint8_t* data = nullptr;
    int32_t fsize = 0, dsize = 0;
    if (ParseWaveImage(s->fileData, s->fileSize, &fmtChunk, &fsize, &data, &dsize) != 1 || data == nullptr) return -10090;
    // PCM in the shapes the buffer plays: 8 or 16 bits, 1 or 2 channels, whole frames.
    if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2) || blockAlign == 0 ||
        blockAlign != channels * bits / 8 || rate < AUDIO_MIN_RATE || rate > AUDIO_MAX_RATE) {
        return -10200;
    }
    SetFormat(s, channels, rate, bits, blockAlign);
    s->length = static_cast<int64_t>(static_cast<double>(dsize) / s->bytesPerSecond * 1000);
    s->end = static_cast<int32_t>(s->length);
    s->pcmSize = dsize - dsize % blockAlign;
    static const int32_t ERRORS[5] = {-10500, -10510, -10520, -10530, -10560};
    r = AllocateStreamBuffers(s, ERRORS);
    if (r < 0) return r;
    s->pcmData = data;
    return 0;
}

}  // namespace

// ---- interfaces -------------------------------------------------------------------------------

int ParseWaveImage(const uint8_t* image, int32_t size, const uint8_t** fmt, int32_t* fmtSize,
                   const uint8_t** data, int32_t* dataSize) {
    *fmt = nullptr;
    *data = nullptr;
    *fmtSize = 0;
    *dataSize = 0;
    if (image == nullptr || size < 12 || std::memcmp(image, "RIFF", 4) != 0 || std::memcmp(image + 8, "WAVE", 4) != 0) return 0;
    int64_t limit = int64_t{Read32(image + 4)} + 8;
    if (limit > size) limit = size;
    for (int64_t at = 12; at + 8 <= limit && (*fmt == nullptr || *data == nullptr);) {
        const int64_t csize = Read32(image + at + 4);
        if (at + 8 + csize > limit) return 0;
        if (*fmt == nullptr && std::memcmp(image + at, "fmt ", 4) == 0) {
            if (csize < 14) return 0;
            *fmt = image + at + 8;
            *fmtSize = static_cast<int32_t>(csize);
        } else if (*data == nullptr && std::memcmp(image + at, "data", 4) == 0) {
            *data = image + at + 8;
            *dataSize = static_cast<int32_t>(csize);
        }
        at += 8 + csize + (csize & 1);
    }
    return *fmt != nullptr ? 1 : 0;
}

int OpenSoundDecoder(SoundObject* s) {
    if (!SoundEnabled) return 0;
    if (s->fileType == 1) return OpenOggStream(s);
    if (s->fileType == 2) return OpenWaveStream(s);
    return 0;
}

int SeekSound(SoundObject* s, int32_t ms) {
    if (s->fileType == 1) return SeekOggSound(s, ms);
    if (s->fileType == 2) SetWaveStartPosition(s, ms);
    return 0;
}

int ProduceSoundHalf(SoundObject* s) {
    if (s->decodeBuffer == nullptr || s->carryBuffer == nullptr || s->bytesPerSecond <= 0) return -3030;
    if (s->fileType == 2) return ProduceHalf(s, nullptr, ReadWavePiece);
    // The decoder stays open from one fill to the next: reopening it (which sets up its code
    // books again) and seeking back to where it stood cost more than decoding the half itself.
    // It reads through the object's own memory cursor, so every other open closes it first.
    auto* vf = static_cast<OggVorbis_File*>(s->oggStream);
    if (vf == nullptr) {
        vf = static_cast<OggVorbis_File*>(std::malloc(sizeof(OggVorbis_File)));
        if (vf == nullptr) return -3010;
        if (OpenOgg(s, vf) != 0) {
            std::free(vf);
            return -3010;
        }
        s->oggStream = vf;
        if (ov_pcm_seek(vf, s->sourcePosition) != 0) {
            CloseSoundStream(s);
            return -3020;
        }
    } else if (ov_pcm_tell(vf) != s->sourcePosition && ov_pcm_seek(vf, s->sourcePosition) != 0) {
        CloseSoundStream(s);
        return -3020;
    }
    const int r = DecodeOggHalf(vf, s);
    if (r < 0) CloseSoundStream(s);
    return r;
}

void CloseSoundStream(SoundObject* s) {
    auto* vf = static_cast<OggVorbis_File*>(s->oggStream);
    if (vf == nullptr) return;
    ov_clear(vf);
    std::free(vf);
    s->oggStream = nullptr;
}

int FillSoundHalf(SoundObject* s) {
    const int n = ProduceSoundHalf(s);
    if (n < 0) return n;
    if (WriteSoundHalf(s->buffer, s->writeOffset, static_cast<int32_t>(s->bytesPerSecond), s->decodeBuffer) != 0) return -3030;
    return n;
}

int WriteSoundHalf(int32_t buffer, int32_t offset, int32_t bytes, const uint8_t* source) {
    AudioRegions regions;
    if (AudioLockBuffer(buffer, static_cast<uint32_t>(offset), static_cast<uint32_t>(bytes), &regions) != 0) return -1;
    std::memcpy(regions.first, source, regions.firstBytes);
    if (regions.second != nullptr) std::memcpy(regions.second, source + regions.firstBytes, regions.secondBytes);
    AudioUnlockBuffer(buffer, &regions);
    return 0;
}

namespace {

int RefillOne(TreeNode* node) {
    SoundObject* s = SoundOf(node);
    if (s == nullptr || s->state == 0) return 0;
    if (QuitFlag.load() != 0) {
        MuteSoundForQuit(node);
        return 0;
    }
    if (s->state < 2 || s->paused || SoundsSuspended || s->suspendedAt != 0) return 0;
    if (s->buffer == 0) return -330;
    uint32_t write = 0;
    if (AudioGetPosition(s->buffer, nullptr, &write) != 0) return -340;
    const int64_t half = s->bytesPerSecond;
    if (s->halfFilled == 1 && write < half) {
        s->halfFilled = 2;
        s->writeOffset = static_cast<int32_t>(half);
    } else if (s->halfFilled == 2 && write > half) {
        s->halfFilled = 1;
        s->writeOffset = 0;
    } else {
        return 0;
    }
    const int r = FillSoundHalf(s);
    return r < 0 ? r : 0;
}

}  // namespace

int RefillSoundBuffers(TreeNode* first) { return WalkSoundTree(first, RefillOne); }
