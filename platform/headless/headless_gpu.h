// The headless GPU backend: a GpuOps table that keeps its device, textures and surfaces as
// records in memory, for tests. Textures hold their pixels, so uploads can be read back; the
// quad and the presents are recorded. Nothing is drawn. Failures are made with the fault
// injection of platform/gpu.h; the settings below change what the device reports.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gpu.h"

const GpuOps* HeadlessGpuOps();

struct HeadlessGpuState {
    // Settings (HeadlessGpuReset: 1920 x 1080 display, 8192 x 8192 textures, shader 3.0, the
    // device answers GPU_OK to TestCooperativeLevel).
    GpuDisplayMode display;
    GpuCaps caps;
    int32_t cooperativeLevel;
    // Records.
    bool apiCreated;
    bool deviceAlive;
    GpuDeviceDesc lastDevice;    // desc of the last device made
    int32_t devicesCreated;
    int32_t fixedStatesMode;     // filter mode of the last ApplyFixedStates, -1 before
    int32_t lastEffectKind;      // kind of the last effect made, 0 before
    GpuQuadVertex lastQuad[4];   // vertices of the last DrawQuad
    int32_t quadCount;           // DrawQuad calls that drew
    int32_t presentCount;        // Present calls that showed
    PlatformRect lastPresentSrc; // rectangles of the last Present; whole = (0, 0, 0, 0)
    PlatformRect lastPresentDst;
    uint32_t lastEffectTexture;  // texture given as "KR_Texture" last
    float texSize[2];            // last "KR_TexSize"
    float texDiffU[2];           // last "KR_TexDiffU"
    int32_t texDiffUSets;        // SetEffectValue calls for "KR_TexDiffU"
};

// Everything back to the defaults, every object gone, faults cleared (GpuClearFaults).
void HeadlessGpuReset();
HeadlessGpuState* HeadlessGpu();
// Objects alive on the device (textures, surfaces, effects, layouts), the back buffer included.
int32_t HeadlessGpuLiveObjects();
// The pixels of a texture (width * height B,G,R,A, stride width * 4) and its size; false for
// an unknown handle.
bool HeadlessGpuTexturePixels(uint32_t texture, std::vector<uint8_t>* pixels, int32_t* width,
                              int32_t* height);
