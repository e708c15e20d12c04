// Sound streaming and mixing. Refilling one streaming half (one second of sound) into its device
// buffer: an Ogg Vorbis sound beside a straight ov_read of the same samples copied into a device
// buffer, and a WAV sound beside a plain copy of the same sample bytes into a device buffer, in
// the same loop (counter "ratio": refill time / reference time, goal 1.1 or less; the halves of
// both sides are compared byte for byte); and the mixer summing 16 playing buffers (counter
// "ms_cpu_per_audio_s").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "media/sound_system.h"
#include "platform/audio.h"
#include "script/engine_config.h"
#include "tests/support/sound_makers.h"

namespace {

constexpr int32_t RATE = 44100;
constexpr int32_t SECONDS = 8;

const std::vector<int16_t>& Samples() {
    static const std::vector<int16_t> s = MakeToneSamples(RATE * SECONDS, 2, RATE);
    return s;
}
const std::vector<uint8_t>& OggFile() {
    static const std::vector<uint8_t> f = EncodeOgg(Samples(), 2, RATE, 0.5f);
    return f;
}
const std::vector<uint8_t>& WavFile() {
    static const std::vector<uint8_t> f = [] {
        WavSpec spec;
        spec.pcm = SamplesAsBytes(Samples(), 16);
        return MakeWav(spec);
    }();
    return f;
}

// A loaded, endlessly looping sound without a device (the half is produced, not written).
SoundObject* OpenSound(const std::vector<uint8_t>& file, uint8_t type) {
    SoundEnabled = 1;
    auto* s = static_cast<SoundObject*>(std::calloc(1, sizeof(SoundObject)));
    s->fileType = type;
    s->fileData = static_cast<uint8_t*>(std::malloc(file.size()));
    std::memcpy(s->fileData, file.data(), file.size());
    s->fileSize = static_cast<int32_t>(file.size());
    if (OpenSoundDecoder(s) != 0 || SeekSound(s, 0) != 0) std::abort();
    return s;
}

struct Memory {
    const std::vector<uint8_t>* f;
    size_t at;
};
size_t MemRead(void* d, size_t s, size_t n, void* src) {
    Memory* m = static_cast<Memory*>(src);
    size_t k = s * n;
    if (k > m->f->size() - m->at) k = m->f->size() - m->at;
    std::memcpy(d, m->f->data() + m->at, k);
    m->at += k;
    return k / s;
}
int MemSeek(void* src, ogg_int64_t o, int w) {
    Memory* m = static_cast<Memory*>(src);
    int64_t b = w == SEEK_SET ? 0 : (w == SEEK_CUR ? int64_t(m->at) : int64_t(m->f->size()));
    if (b + o < 0 || b + o > int64_t(m->f->size())) return -1;
    m->at = static_cast<size_t>(b + o);
    return 0;
}
long MemTell(void* src) { return static_cast<long>(static_cast<Memory*>(src)->at); }

constexpr uint32_t HALF = RATE * 4;  // one second of 16-bit stereo

// Copies one half into a device buffer at offset, the way any writer reaches the mixer's memory.
void CopyIntoDevice(int32_t buffer, uint32_t offset, const uint8_t* source) {
    AudioRegions regions;
    if (AudioLockBuffer(buffer, offset, HALF, &regions) != 0) std::abort();
    std::memcpy(regions.first, source, regions.firstBytes);
    if (regions.second != nullptr) std::memcpy(regions.second, source + regions.firstBytes, regions.secondBytes);
    AudioUnlockBuffer(buffer, &regions);
}

// The half of a device buffer at offset, as a copy.
std::vector<uint8_t> DeviceHalf(int32_t buffer, uint32_t offset) {
    AudioRegions regions;
    if (AudioLockBuffer(buffer, offset, HALF, &regions) != 0) std::abort();
    std::vector<uint8_t> out(regions.first, regions.first + regions.firstBytes);
    if (regions.second != nullptr) out.insert(out.end(), regions.second, regions.second + regions.secondBytes);
    AudioUnlockBuffer(buffer, &regions);
    return out;
}

// Decodes one half straight on with ov_read, rewinding at the end, and copies it into the
// device buffer.
void StraightOggHalf(OggVorbis_File* vf, std::vector<char>* out, int32_t buffer, uint32_t offset) {
    size_t n = 0;
    int bitstream = 0;
    while (n < HALF) {
        const int want = static_cast<int>(HALF - n < 4096 ? HALF - n : 4096);
        const long l = ov_read(vf, out->data() + n, want, 0, 2, 1, &bitstream);
        if (l <= 0) {
            ov_pcm_seek(vf, 0);
            continue;
        }
        n += static_cast<size_t>(l);
    }
    CopyIntoDevice(buffer, offset, reinterpret_cast<const uint8_t*>(out->data()));
}

// Copies the next half of the WAV's sample bytes (wrapping at their end) into the device buffer.
void PlainWavHalf(const std::vector<uint8_t>& pcm, size_t* at, std::vector<char>* out, int32_t buffer, uint32_t offset) {
    for (size_t n = 0; n < HALF;) {
        const size_t k = std::min<size_t>(HALF - n, pcm.size() - *at);
        std::memcpy(out->data() + n, pcm.data() + *at, k);
        n += k;
        *at = (*at + k) % pcm.size();
    }
    CopyIntoDevice(buffer, offset, reinterpret_cast<const uint8_t*>(out->data()));
}

// The engine's refill of one half into its device buffer (decode or read, then the copy into the
// buffer) beside the reference doing the same work by hand: for Ogg a straight ov_read of the
// same samples, for WAV a plain copy of the same bytes, each then copied into a device buffer.
// The halves alternate in both buffers as they do while a sound plays, the two sides alternate
// within every iteration, and every pair of halves is compared byte for byte after its timing.
void RefillAgainstReference(benchmark::State& state, uint8_t type) {
    SoundObject* s = OpenSound(type == 1 ? OggFile() : WavFile(), type);
    const AudioFormat format{2, 16, RATE};
    s->buffer = AudioCreateBuffer(&format, 2 * HALF);
    const int32_t reference = AudioCreateBuffer(&format, 2 * HALF);
    Memory memory{&OggFile(), 0};
    const ov_callbacks callbacks = {MemRead, MemSeek, nullptr, MemTell};
    OggVorbis_File vf;
    if (s->buffer <= 0 || reference <= 0 || ov_open_callbacks(&memory, &vf, nullptr, 0, callbacks) != 0) std::abort();
    const std::vector<uint8_t> pcm = SamplesAsBytes(Samples(), 16);
    size_t pcmAt = 0;
    std::vector<char> out(HALF);
    double refill = 0, straight = 0;
    int64_t differing = 0;
    uint32_t offset = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        s->writeOffset = static_cast<int32_t>(offset);
        const auto t0 = Clock::now();
        const int produced = FillSoundHalf(s);
        const auto t1 = Clock::now();
        if (type == 1) {
            StraightOggHalf(&vf, &out, reference, offset);
        } else {
            PlainWavHalf(pcm, &pcmAt, &out, reference, offset);
        }
        const auto t2 = Clock::now();
        refill += std::chrono::duration<double, std::milli>(t1 - t0).count();
        straight += std::chrono::duration<double, std::milli>(t2 - t1).count();
        state.PauseTiming();
        if (produced < 0 || DeviceHalf(s->buffer, offset) != DeviceHalf(reference, offset)) differing++;
        offset = HALF - offset;
        state.ResumeTiming();
    }
    const double halves = static_cast<double>(state.iterations());
    state.counters["refill_ms"] = refill / halves;
    state.counters[type == 1 ? "ov_read_copy_ms" : "plain_copy_ms"] = straight / halves;
    state.counters["ratio"] = straight > 0 ? refill / straight : 0;
    if (differing != 0) state.SkipWithError("a refilled half differs from the reference's bytes");
    ov_clear(&vf);
    AudioReleaseBuffer(s->buffer);
    AudioReleaseBuffer(reference);
    s->buffer = 0;
    FreeSoundData(s);
    std::free(s);
}

void BM_OggHalfRefillVsOvRead(benchmark::State& state) { RefillAgainstReference(state, 1); }
void BM_WavHalfRefillVsPlainCopy(benchmark::State& state) { RefillAgainstReference(state, 2); }

// Sixteen buffers of mixed formats, volumes, pans and rates; one iteration mixes one second.
void BM_Mix16Buffers(benchmark::State& state) {
    const AudioFormat formats[4] = {{2, 16, 44100}, {1, 16, 22050}, {2, 8, 32000}, {1, 8, 11025}};
    std::vector<int32_t> buffers;
    for (int i = 0; i < 16; i++) {
        const AudioFormat& f = formats[i % 4];
        const uint32_t bytes = f.rate * f.channels * f.bits / 8 * 2;
        const int32_t b = AudioCreateBuffer(&f, bytes);
        AudioRegions r;
        AudioLockBuffer(b, 0, bytes, &r);
        for (uint32_t k = 0; k < r.firstBytes; k++) r.first[k] = static_cast<uint8_t>(k * 31 + i);
        AudioSetVolume(b, i % 3 == 0 ? 0 : -600 * (i % 3));
        AudioSetPan(b, (i % 5 - 2) * 1000);
        AudioSetFrequency(b, i % 2 == 0 ? f.rate : f.rate * 5 / 4);
        AudioPlay(b);
        buffers.push_back(b);
    }
    std::vector<int16_t> out(2 * AUDIO_OUTPUT_RATE);
    const std::clock_t start = std::clock();
    for (auto _ : state) {
        AudioMix(out.data(), AUDIO_OUTPUT_RATE);
        benchmark::DoNotOptimize(out.data());
    }
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    state.counters["ms_cpu_per_audio_s"] = cpuMs / static_cast<double>(state.iterations());
    for (int32_t b : buffers) AudioReleaseBuffer(b);
}

}  // namespace

BENCHMARK(BM_OggHalfRefillVsOvRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WavHalfRefillVsPlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix16Buffers)->Unit(benchmark::kMillisecond);
