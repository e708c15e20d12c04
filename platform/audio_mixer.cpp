// The engine's mixer: the buffer table, the buffer operations, the mix the device pulls, and the
// installed device. Device implementations live in platform/sdl/ and platform/headless/.
#include "platform/audio.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// One secondary buffer. The sample memory is allocated when the buffer is made and freed when
// it is released, both on the sound thread; the mixer only reads it.
struct MixBuffer {
    bool used;
    bool playing;
    AudioFormat format;
    uint32_t blockAlign;     // bytes per frame
    uint32_t frames;         // frames in the buffer
    uint8_t* data;
    uint64_t position;       // play position in frames, 32.32 fixed point
    int32_t volume;          // hundredths of a decibel
    int32_t pan;
    uint32_t frequency;      // Hz
    int32_t gainLeft;        // 16.16 fixed point, 65536 = unity
    int32_t gainRight;
};

MixBuffer buffers[AUDIO_MAX_BUFFERS];
int32_t bufferCount;
std::mutex mixLock;  // guards the table; held by AudioMix for one whole mix
// Set while this thread holds mixLock from AudioLockBuffer: what AudioUnlockBuffer gives back,
// whatever regions its caller hands it.
thread_local bool bufferLockHeld;

const AudioDeviceOps* installedDevice;
bool deviceOpen;

MixBuffer* Find(int32_t handle) {
    if (handle <= 0 || handle > AUDIO_MAX_BUFFERS) return nullptr;
    MixBuffer* b = &buffers[handle - 1];
    return b->used ? b : nullptr;
}

// Hundredths of a decibel as a 16.16 gain; 0 dB is exactly 65536 so that unity passes samples
// unchanged, and the silent end is exactly 0.
int32_t GainOf(int32_t hundredths) {
    if (hundredths >= 0) return 65536;
    if (hundredths <= AUDIO_SILENT_VOLUME) return 0;
    return static_cast<int32_t>(std::lround(65536.0 * std::pow(10.0, hundredths / 2000.0)));
}

void UpdateGains(MixBuffer* b) {
    const int32_t v = GainOf(b->volume);
    const int32_t left = GainOf(b->pan > 0 ? -b->pan : 0);
    const int32_t right = GainOf(b->pan < 0 ? b->pan : 0);
    b->gainLeft = static_cast<int32_t>((int64_t{v} * left) >> 16);
    b->gainRight = static_cast<int32_t>((int64_t{v} * right) >> 16);
}

// The frame at index as a left and right 16-bit sample.
inline void ReadFrame(const MixBuffer* b, uint32_t index, int32_t* left, int32_t* right) {
    const uint8_t* p = b->data + static_cast<size_t>(index) * b->blockAlign;
    if (b->format.bits == 16) {
        *left = static_cast<int16_t>(p[0] | (p[1] << 8));
        *right = b->format.channels == 2 ? static_cast<int16_t>(p[2] | (p[3] << 8)) : *left;
    } else {
        *left = (p[0] - 128) * 256;
        *right = b->format.channels == 2 ? (p[1] - 128) * 256 : *left;
    }
}

// Adds frames of one playing buffer into the accumulator and moves its position on. Linear
// interpolation between neighbouring frames; at the output rate the fraction stays 0 and each
// sample is taken as it stands.
void MixOne(MixBuffer* b, int32_t* acc, uint32_t frames) {
    const uint64_t step = (uint64_t{b->frequency} << 32) / AUDIO_OUTPUT_RATE;
    const uint64_t end = uint64_t{b->frames} << 32;
    uint64_t pos = b->position;
    for (uint32_t i = 0; i < frames; i++) {
        const uint32_t index = static_cast<uint32_t>(pos >> 32);
        const int32_t frac = static_cast<int32_t>((pos >> 16) & 0xFFFF);
        int32_t l0, r0;
        ReadFrame(b, index, &l0, &r0);
        if (frac != 0) {
            int32_t l1, r1;
            ReadFrame(b, index + 1 < b->frames ? index + 1 : 0, &l1, &r1);
            l0 += static_cast<int32_t>((int64_t{l1 - l0} * frac) >> 16);
            r0 += static_cast<int32_t>((int64_t{r1 - r0} * frac) >> 16);
        }
        acc[2 * i] += static_cast<int32_t>((int64_t{l0} * b->gainLeft) >> 16);
        acc[2 * i + 1] += static_cast<int32_t>((int64_t{r0} * b->gainRight) >> 16);
        pos += step;
        if (pos >= end) pos %= end;  // a step may exceed a very short buffer
    }
    b->position = pos;
}

int16_t Clamp16(int32_t v) {
    return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

}  // namespace

// ---- device -----------------------------------------------------------------------------------

void InstallAudioDevice(const AudioDeviceOps* device) { installedDevice = device; }

int32_t OpenAudioDevice() {
    if (deviceOpen) return 1;
    if (installedDevice == nullptr || installedDevice->Open == nullptr) return 0;
    deviceOpen = installedDevice->Open() == 1;
    return deviceOpen ? 1 : 0;
}

void CloseAudioDevice() {
    if (!deviceOpen) return;
    if (installedDevice->Close != nullptr) installedDevice->Close();
    deviceOpen = false;
}

void AudioWait(uint32_t ms) {
    if (deviceOpen && installedDevice->Wait != nullptr) {
        installedDevice->Wait(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- buffers ----------------------------------------------------------------------------------

int32_t AudioCreateBuffer(const AudioFormat* format, uint32_t bytes) {
    if (format == nullptr || (format->channels != 1 && format->channels != 2) ||
        (format->bits != 8 && format->bits != 16) || format->rate < AUDIO_MIN_RATE || format->rate > AUDIO_MAX_RATE) {
        return 0;
    }
    const uint32_t blockAlign = format->channels * format->bits / 8u;
    const uint32_t frames = bytes / blockAlign;
    if (frames == 0) return 0;
    uint8_t* data = static_cast<uint8_t*>(std::malloc(size_t{frames} * blockAlign));
    if (data == nullptr) return 0;
    std::memset(data, format->bits == 8 ? 128 : 0, size_t{frames} * blockAlign);
    std::lock_guard<std::mutex> hold(mixLock);
    for (int32_t i = 0; i < AUDIO_MAX_BUFFERS; i++) {
        MixBuffer* b = &buffers[i];
        if (b->used) continue;
        *b = MixBuffer{};
        b->used = true;
        b->format = *format;
        b->blockAlign = blockAlign;
        b->frames = frames;
        b->data = data;
        b->frequency = format->rate;
        UpdateGains(b);
        bufferCount++;
        return i + 1;
    }
    std::free(data);
    return 0;
}

void AudioReleaseBuffer(int32_t buffer) {
    uint8_t* data = nullptr;
    {
        std::lock_guard<std::mutex> hold(mixLock);
        MixBuffer* b = Find(buffer);
        if (b == nullptr) return;
        data = b->data;
        *b = MixBuffer{};
        bufferCount--;
    }
    std::free(data);
}

int32_t AudioPlay(int32_t buffer) {
    std::lock_guard<std::mutex> hold(mixLock);
    MixBuffer* b = Find(buffer);
    if (b == nullptr) return -1;
    b->playing = true;
    return 0;
}

int32_t AudioStop(int32_t buffer) {
    std::lock_guard<std::mutex> hold(mixLock);
    MixBuffer* b = Find(buffer);
    if (b == nullptr) return -1;
    b->playing = false;
    return 0;
}

int32_t AudioGetPosition(int32_t buffer, uint32_t* play, uint32_t* write) {
    std::lock_guard<std::mutex> hold(mixLock);
    const MixBuffer* b = Find(buffer);
    if (b == nullptr) return -1;
    // The frame the mixer reads next: every frame before it has been mixed and will not be read
    // again this lap. A cursor ahead of it would let a refill overwrite sound not yet heard.
    const uint32_t frame = static_cast<uint32_t>(b->position >> 32);
    if (play != nullptr) *play = frame * b->blockAlign;
    if (write != nullptr) *write = frame * b->blockAlign;
    return 0;
}

int32_t AudioLockBuffer(int32_t buffer, uint32_t offset, uint32_t bytes, AudioRegions* out) {
    if (out == nullptr) return -1;
    *out = AudioRegions{};
    std::unique_lock<std::mutex> hold(mixLock);
    const MixBuffer* b = Find(buffer);
    if (b == nullptr) return -1;
    const uint32_t size = b->frames * b->blockAlign;
    if (offset >= size || bytes > size) return -1;
    out->first = b->data + offset;
    out->firstBytes = bytes <= size - offset ? bytes : size - offset;
    if (out->firstBytes < bytes) {
        out->second = b->data;
        out->secondBytes = bytes - out->firstBytes;
    }
    // The mix stays out until the unlock: a writer may be filling frames the next mix reads
    // (a late movie writes right at the cursor), and a mix must never see them half written.
    hold.release();
    bufferLockHeld = true;
    return 0;
}

void AudioUnlockBuffer(int32_t, const AudioRegions*) {
    if (!bufferLockHeld) return;
    bufferLockHeld = false;
    mixLock.unlock();
}

int32_t AudioSetVolume(int32_t buffer, int32_t hundredths) {
    std::lock_guard<std::mutex> hold(mixLock);
    MixBuffer* b = Find(buffer);
    if (b == nullptr) return -1;
    b->volume = hundredths < AUDIO_SILENT_VOLUME ? AUDIO_SILENT_VOLUME : (hundredths > 0 ? 0 : hundredths);
    UpdateGains(b);
    return 0;
}

int32_t AudioSetPan(int32_t buffer, int32_t hundredths) {
    std::lock_guard<std::mutex> hold(mixLock);
    MixBuffer* b = Find(buffer);
    if (b == nullptr) return -1;
    b->pan = hundredths < -10000 ? -10000 : (hundredths > 10000 ? 10000 : hundredths);
    UpdateGains(b);
    return 0;
}

int32_t AudioSetFrequency(int32_t buffer, uint32_t hz) {
    std::lock_guard<std::mutex> hold(mixLock);
    MixBuffer* b = Find(buffer);
    if (b == nullptr) return -1;
    b->frequency = hz < AUDIO_MIN_FREQUENCY ? AUDIO_MIN_FREQUENCY : (hz > AUDIO_MAX_FREQUENCY ? AUDIO_MAX_FREQUENCY : hz);
    return 0;
}

int32_t AudioGetVolume(int32_t buffer, int32_t* volume, int32_t* pan, uint32_t* frequency) {
    std::lock_guard<std::mutex> hold(mixLock);
    const MixBuffer* b = Find(buffer);
    if (b == nullptr) return -1;
    if (volume != nullptr) *volume = b->volume;
    if (pan != nullptr) *pan = b->pan;
    if (frequency != nullptr) *frequency = b->frequency;
    return 0;
}

int32_t AudioIsPlaying(int32_t buffer) {
    std::lock_guard<std::mutex> hold(mixLock);
    const MixBuffer* b = Find(buffer);
    return b != nullptr && b->playing ? 1 : 0;
}

int32_t AudioBufferCount() {
    std::lock_guard<std::mutex> hold(mixLock);
    return bufferCount;
}

// ---- the mix ----------------------------------------------------------------------------------

void AudioMix(int16_t* out, uint32_t frames) {
    constexpr uint32_t CHUNK = 512;
    int32_t acc[CHUNK * 2];
    std::lock_guard<std::mutex> hold(mixLock);
    while (frames > 0) {
        const uint32_t n = frames < CHUNK ? frames : CHUNK;
        std::memset(acc, 0, sizeof(int32_t) * 2 * n);
        for (MixBuffer& b : buffers) {
            if (b.used && b.playing) MixOne(&b, acc, n);
        }
        for (uint32_t i = 0; i < 2 * n; i++) out[i] = Clamp16(acc[i]);
        out += 2 * n;
        frames -= n;
    }
}
