// The GPU service on OpenGL through SDL2: the GpuOps table for real runs, and hooks for its own
// tests and benchmarks.
//
// The device is an OpenGL context on an engine window made with KR_WINDOW_GPU (SDL_WINDOW_OPENGL);
// GL functions are loaded through SDL's loader. The back buffer is a framebuffer object of the
// device's back-buffer size that keeps its content; Present copies a part of it into the window
// and swaps. Contexts are asked for robust access with reset notification where the driver
// gives it (else a plain context is made): a reset the context reports makes TestCooperativeLevel
// answer GPU_ERR_DEVICE_NOT_RESET, so the device is made again. Staging surfaces live in system memory and reach their texture through
// glTexSubImage2D. The two filter effects are GLSL programs written from the filters' formulas.
// Needs GL 3.0 (GLSL 1.30) for the effects; an older context reports no pixel-shader level.
#pragma once

#include <cstdint>

#include "platform/gpu.h"

const GpuOps* SdlGpuOps();

// Test hook: copies the whole back buffer (width * height B,G,R,A pixels, top row first) into
// out, which holds out_size bytes, and stores the size. 0, or -1 without a device or when out
// is too small.
int32_t SdlGpuReadBackBuffer(uint8_t* out, int64_t out_size, int32_t* width, int32_t* height);
// Test hook: the level-0 pixels of a texture (width * height B,G,R,A, top row first). 0 or -1.
int32_t SdlGpuReadTexture(uint32_t texture, uint8_t* out, int64_t out_size, int32_t* width,
                          int32_t* height);
// Test hook: from now on TestCooperativeLevel reports the device as needing to be made again,
// as after a lost context, until the device is released.
void SdlGpuLoseDevice();
// Test hook: the device's next reset-status query answers status (a glGetGraphicsResetStatus
// value) instead of asking GL, as a driver reports a reset.
void SdlGpuFakeResetStatus(uint32_t status);
// Test hook: whether the current device's context reports resets (a robust context that loses
// itself on a reset, with the reset-status query).
bool SdlGpuReportsResets();
// Test hook: while set, the driver is taken to refuse every robust context, as one without the
// robustness extensions does, so that devices are made with plain contexts.
void SdlGpuRefuseRobustContexts(bool refuse);
// Test hook: how many devices were made in this run, and the GL renderer string of the current
// one (null without a device).
int32_t SdlGpuDevicesMade();
const char* SdlGpuRendererName();
// Benchmark hook: waits until the device has finished every command given so far.
void SdlGpuFinish();
