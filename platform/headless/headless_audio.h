// The headless audio device: renders the mix into memory as the virtual clock moves, so tests
// can run the sound system without a sound card and look at the samples it produced.
//
// Time is taken from the headless clock: rendering catches the mix up with the virtual time
// since the device opened (44.1 frames per millisecond, the fraction carried). The sound
// thread's Wait follows the virtual clock without moving it; tests that drive the sound passes
// themselves move it with HeadlessAudioAdvance.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/audio.h"

const AudioDeviceOps* HeadlessAudioDevice();

// Whether Open finds a device (default true); false stands for a machine without sound.
void HeadlessSetAudioAvailable(bool available);
// Renders the mix up to the current virtual time.
void HeadlessAudioRender();
// Advances the virtual clock by ms and renders the mix up to it.
void HeadlessAudioAdvance(uint32_t ms);
// While on, rendered frames are kept (L, R interleaved); off (the default) they are dropped.
// Turning it on clears what was kept.
void HeadlessAudioCapture(bool on);
const std::vector<int16_t>& HeadlessAudioSamples();
