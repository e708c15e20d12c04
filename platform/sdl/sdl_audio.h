// The SDL audio device: one SDL2 output at 44,100 Hz, stereo, 16-bit, whose callback pulls the
// engine's mix (platform/audio.h). Open answers 0 when SDL has no audio driver or no device,
// and the engine then runs without sound.
#pragma once

#include "platform/audio.h"

const AudioDeviceOps* SdlAudioDevice();
// Test hook: the running audio driver's name ("pulseaudio", "dummy", ...), null when closed.
const char* SdlAudioDriverName();
