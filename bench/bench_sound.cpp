// Sound streaming and mixing. Refilling one streaming half (one second of sound) of an Ogg
// Vorbis and of a WAV sound, each timed side by side with a straight ov_read of the same
// samples in the same loop (counter "ratio": refill time / straight decode time, goal 1.1 or
// less), and the mixer summing 16 playing buffers (counter "ms_cpu_per_audio_s").
#include <benchmark/benchmark.h>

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

// Decodes one half (RATE x 4 bytes) straight on, rewinding at the end.
void StraightHalf(OggVorbis_File* vf, std::vector<char>* out) {
    size_t n = 0;
    const size_t half = RATE * 4;
    int bitstream = 0;
    while (n < half) {
        const long l = ov_read(vf, out->data() + n, 4096, 0, 2, 1, &bitstream);
        if (l <= 0) {
            ov_pcm_seek(vf, 0);
            continue;
        }
        n += static_cast<size_t>(l);
    }
}

void RefillAgainstStraightDecode(benchmark::State& state, uint8_t type) {
    SoundObject* s = OpenSound(type == 1 ? OggFile() : WavFile(), type);
    Memory memory{&OggFile(), 0};
    const ov_callbacks callbacks = {MemRead, MemSeek, nullptr, MemTell};
    OggVorbis_File vf;
    if (ov_open_callbacks(&memory, &vf, nullptr, 0, callbacks) != 0) std::abort();
    std::vector<char> out(RATE * 4 + 4096);
    double refill = 0, straight = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(ProduceSoundHalf(s));
        const auto t1 = Clock::now();
        StraightHalf(&vf, &out);
        benchmark::DoNotOptimize(out.data());
        const auto t2 = Clock::now();
        refill += std::chrono::duration<double, std::milli>(t1 - t0).count();
        straight += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    const double halves = static_cast<double>(state.iterations());
    state.counters["refill_ms"] = refill / halves;
    state.counters["ov_read_ms"] = straight / halves;
    state.counters["ratio"] = straight > 0 ? refill / straight : 0;
    ov_clear(&vf);
    FreeSoundData(s);
    std::free(s);
}

void BM_OggHalfRefillVsOvRead(benchmark::State& state) { RefillAgainstStraightDecode(state, 1); }
void BM_WavHalfRefillVsOvRead(benchmark::State& state) { RefillAgainstStraightDecode(state, 2); }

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
BENCHMARK(BM_WavHalfRefillVsOvRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mix16Buffers)->Unit(benchmark::kMillisecond);
