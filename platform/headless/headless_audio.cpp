// The headless audio device: the mix rendered into memory on the virtual clock.
#include "platform/headless/headless_audio.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/headless/headless.h"

namespace {

bool available = true;
bool capturing;
std::vector<int16_t> captured;
std::mutex renderLock;     // the sound thread's Wait and a test may render at once
uint32_t lastTime;         // virtual ms rendered up to
uint64_t elapsedMs;        // virtual ms since Open
uint64_t renderedFrames;   // frames rendered since Open

// A jump of the virtual clock longer than this is rendered only in part, so a test that sets
// the clock hours ahead does not mix hours of sound.
constexpr uint32_t MAX_RENDER_MS = 10000;

void RenderToNow() {
    std::lock_guard<std::mutex> hold(renderLock);
    const uint32_t now = HeadlessPlatformOps()->GetTime();
    uint32_t step = now - lastTime;
    lastTime = now;
    if (step > MAX_RENDER_MS) step = MAX_RENDER_MS;
    elapsedMs += step;
    const uint64_t target = elapsedMs * AUDIO_OUTPUT_RATE / 1000;
    int16_t chunk[2 * 1024];
    while (renderedFrames < target) {
        const uint32_t n = target - renderedFrames < 1024 ? static_cast<uint32_t>(target - renderedFrames) : 1024;
        AudioMix(chunk, n);
        if (capturing) captured.insert(captured.end(), chunk, chunk + 2 * n);
        renderedFrames += n;
    }
}

int32_t Open() {
    if (!available) return 0;
    std::lock_guard<std::mutex> hold(renderLock);
    lastTime = HeadlessPlatformOps()->GetTime();
    elapsedMs = 0;
    renderedFrames = 0;
    return 1;
}

void Close() {}

// Follows the virtual clock: returns once it has moved ms on, rendering as it goes. A clock
// that stands still for a while (a test between steps) lets the thread go on after a short
// real wait, so that it still sees the quit flag.
void Wait(uint32_t ms) {
    const uint32_t start = HeadlessPlatformOps()->GetTime();
    for (int turn = 0; turn < 500; turn++) {
        RenderToNow();
        if (HeadlessPlatformOps()->GetTime() - start >= ms) return;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

const AudioDeviceOps device = {"headless", Open, Close, Wait};

}  // namespace

const AudioDeviceOps* HeadlessAudioDevice() { return &device; }

void HeadlessSetAudioAvailable(bool on) { available = on; }

void HeadlessAudioRender() { RenderToNow(); }

void HeadlessAudioAdvance(uint32_t ms) {
    HeadlessAdvanceTime(ms);
    RenderToNow();
}

void HeadlessAudioCapture(bool on) {
    std::lock_guard<std::mutex> hold(renderLock);
    capturing = on;
    captured.clear();
}

const std::vector<int16_t>& HeadlessAudioSamples() { return captured; }
