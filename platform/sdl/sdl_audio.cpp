// The SDL audio device. The callback runs on SDL's audio thread: it only calls AudioMix, which
// takes the mixer's own lock and allocates nothing.
#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

namespace {

SDL_AudioDeviceID deviceId;

void Callback(void* user, Uint8* stream, int len) {
    AudioMix(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len) / 4u);
}

int32_t Open() {
    if (deviceId != 0) return 1;
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_AudioSpec want{};
    want.freq = AUDIO_OUTPUT_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = Callback;
    // No changes allowed: SDL converts to whatever the hardware takes, so the mix is always
    // 44,100 Hz stereo 16-bit.
    deviceId = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (deviceId == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return 0;
    }
    SDL_PauseAudioDevice(deviceId, 0);
    return 1;
}

void Close() {
    if (deviceId == 0) return;
    SDL_CloseAudioDevice(deviceId);
    deviceId = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Wait(uint32_t ms) { SDL_Delay(ms); }

const AudioDeviceOps device = {"sdl", Open, Close, Wait};

}  // namespace

const AudioDeviceOps* SdlAudioDevice() { return &device; }

const char* SdlAudioDriverName() { return deviceId != 0 ? SDL_GetCurrentAudioDriver() : nullptr; }
