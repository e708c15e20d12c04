// The GPU service: the device, textures, surfaces, the filter effects and the presentation of
// the main window's picture through the graphics card.
//
// Like PlatformOps this is one table of function pointers, GpuOps, filled by a backend and
// installed with InstallGpu: platform/sdl/sdl_gpu.cpp draws with OpenGL on the main window,
// platform/headless/headless_gpu.cpp keeps records in memory for tests. The table is shaped
// after what the drawing code needs from a device (create it, test whether it was lost, fill
// textures through a staging surface, draw one quad through a filter, present), so that every
// call the drawing code makes can answer the failure the code must handle.
//
// Contract notes for backend writers:
//  - Every operation returns GPU_OK (0) or a negative GPU_ERR_* value; an operation that makes
//    an object writes its handle (a non-zero number, never reused within a run) through its
//    out-parameter only on success. ReleaseObject takes any handle the backend gave out; an
//    unknown handle or 0 is ignored.
//  - At most one device exists at a time. Objects belong to the device that was current when
//    they were made; ReleaseDevice releases what is left of them.
//  - Coordinates of the quad are window pixels with the top-left corner at (0, 0) and pixel
//    centres at whole numbers (a pixel at column x covers x - 0.5 .. x + 0.5), as pretransformed
//    vertices have them.
//  - InstallGpu puts a routing table in front of the backend: a call made off the main thread
//    runs on the main thread while the caller waits (main_thread.h); a call the main thread no
//    longer serves answers GPU_ERR_FAIL. The same table holds the fault injection below.
#pragma once

#include <cstdint>

#include "platform/platform.h"

enum : int32_t {
    GPU_OK = 0,
    GPU_ERR_FAIL = -1,
    GPU_ERR_DEVICE_NOT_RESET = -2,  // TestCooperativeLevel: the device must be made again
    GPU_ERR_DEVICE_LOST = -3,       // TestCooperativeLevel: lost, not yet ready to be made again
};

// Vertex processing of a device, tried in this order by the drawing code. What each asks of
// the GL backend: hardware = an accelerated core-profile context, mixed = a compatibility
// context, software = any context, a software rasteriser included.
enum : uint32_t {
    GPU_VERTEX_HARDWARE = 0x42,
    GPU_VERTEX_MIXED = 0x82,
    GPU_VERTEX_SOFTWARE = 0x22,
};

// The filter effects: 2 sharpened bilinear, 3 bicubic (the drawing mode's filter numbers).
enum : int32_t { GPU_EFFECT_SHARP_BILINEAR = 2, GPU_EFFECT_BICUBIC = 3 };

struct GpuDisplayMode {
    int32_t width, height;  // pixels
    int32_t refresh;        // Hz, 0 when unknown
};

struct GpuDeviceDesc {
    uint32_t window;           // platform window handle the device draws into
    int32_t adapter;           // monitor index
    int32_t backBufferWidth;   // pixels, at least 1
    int32_t backBufferHeight;
    uint32_t vertexProcessing; // GPU_VERTEX_*
};

struct GpuCaps {
    int32_t maxTextureWidth;   // pixels
    int32_t maxTextureHeight;
    // Pixel-shader version as major * 256 + minor (0x300 for 3.0); 0 when the device has no
    // programmable fragment stage the effects can use.
    uint32_t pixelShaderVersion;
};

// One vertex of the presentation quad: 84 bytes, position (x, y, z, rhw), the diffuse colour
// (A,R,G,B in a u32) and eight texture coordinates (u, v).
struct GpuQuadVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float tex[8][2];
};
static_assert(sizeof(GpuQuadVertex) == 84, "the quad vertex is 84 bytes");

struct GpuOps {
    const char* name;  // "gl", "headless"

    // --- the API and the device -------------------------------------------------------------
    // Makes the API usable (loads the GL library). Repeated calls are harmless.
    int32_t (*CreateApi)();
    int32_t (*ReleaseApi)();
    // The current display mode of monitor adapter.
    int32_t (*GetDisplayMode)(int32_t adapter, GpuDisplayMode* out);
    // Makes the device for the window with a back buffer of the given size that keeps its
    // content between presents (presenting copies from it).
    int32_t (*CreateDevice)(const GpuDeviceDesc* desc);
    // Releases the device and every object still made on it. Harmless without a device.
    int32_t (*ReleaseDevice)();
    int32_t (*GetCaps)(GpuCaps* out);
    // The fixed states: no culling, no depth test or write, blending on with source-one /
    // destination-zero, no dithering, linear sampling with point mip filtering and edge
    // clamping; filter_mode chooses how many texture coordinates the quad carries.
    int32_t (*ApplyFixedStates)(int32_t filter_mode);
    // The back buffer as a surface handle.
    int32_t (*GetBackBuffer)(uint32_t* out);
    // GPU_OK, GPU_ERR_DEVICE_NOT_RESET when the device must be made again, GPU_ERR_DEVICE_LOST
    // while it cannot be yet.
    int32_t (*TestCooperativeLevel)();

    // --- objects ----------------------------------------------------------------------------
    int32_t (*CreateVertexLayout)(uint32_t* out);  // the layout of GpuQuadVertex
    int32_t (*SetVertexLayout)(uint32_t layout);
    // A filter effect (GPU_EFFECT_*) with the parameters "KR_Texture" (texture), "KR_TexSize"
    // (float2: texture size in texels), "KR_TexDiffU" (float2, bicubic) and "SharpN" (float2,
    // sharpened bilinear, default 1.25, 1.25).
    int32_t (*CreateEffect)(int32_t kind, uint32_t* out);
    // A width x height B,G,R,A texture, one level, cleared to transparent black.
    int32_t (*CreateTexture)(int32_t width, int32_t height, uint32_t* out);
    // The level-0 surface of a texture (released with ReleaseObject; the texture stays).
    int32_t (*GetSurfaceLevel)(uint32_t texture, uint32_t* out);
    // A width x height B,G,R,A surface in system memory, cleared to transparent black.
    int32_t (*CreateStagingSurface)(int32_t width, int32_t height, uint32_t* out);
    int32_t (*ReleaseObject)(uint32_t object);
    // Maps a staging surface for writing: its first row and the distance between rows, bytes.
    int32_t (*LockSurface)(uint32_t surface, uint8_t** bits, int32_t* pitch);
    int32_t (*UnlockSurface)(uint32_t surface);
    // Copies a whole (unlocked) staging surface into a texture level at (0, 0); the level must
    // be at least as large.
    int32_t (*UpdateSurface)(uint32_t staging, uint32_t level);

    // --- drawing ----------------------------------------------------------------------------
    int32_t (*BeginScene)();
    int32_t (*Clear)(uint32_t argb);  // the whole back buffer
    int32_t (*EndScene)();
    // The texture of a stage (0..7); 0 unbinds.
    int32_t (*SetTexture)(int32_t stage, uint32_t texture);
    // Starts the effect's one pass; draws until EndEffect go through it.
    int32_t (*BeginEffect)(uint32_t effect);
    int32_t (*SetEffectTexture)(uint32_t effect, const char* name, uint32_t texture);
    int32_t (*SetEffectValue)(uint32_t effect, const char* name, const float* values, int32_t bytes);
    int32_t (*EndEffect)(uint32_t effect);
    // Draws four vertices as a triangle strip (two triangles). Without an effect the quad takes
    // the vertices' colour.
    int32_t (*DrawQuad)(const GpuQuadVertex* vertices);
    // Shows the part src of the back buffer in the part dst of the window; null = whole.
    int32_t (*Present)(const PlatformRect* src, const PlatformRect* dst);
};

// Operation numbers, in the order of the table, for fault injection and call counts.
enum GpuOpId : int32_t {
    GPU_OP_CREATE_API,
    GPU_OP_RELEASE_API,
    GPU_OP_GET_DISPLAY_MODE,
    GPU_OP_CREATE_DEVICE,
    GPU_OP_RELEASE_DEVICE,
    GPU_OP_GET_CAPS,
    GPU_OP_APPLY_FIXED_STATES,
    GPU_OP_GET_BACK_BUFFER,
    GPU_OP_TEST_COOPERATIVE_LEVEL,
    GPU_OP_CREATE_VERTEX_LAYOUT,
    GPU_OP_SET_VERTEX_LAYOUT,
    GPU_OP_CREATE_EFFECT,
    GPU_OP_CREATE_TEXTURE,
    GPU_OP_GET_SURFACE_LEVEL,
    GPU_OP_CREATE_STAGING_SURFACE,
    GPU_OP_RELEASE_OBJECT,
    GPU_OP_LOCK_SURFACE,
    GPU_OP_UNLOCK_SURFACE,
    GPU_OP_UPDATE_SURFACE,
    GPU_OP_BEGIN_SCENE,
    GPU_OP_CLEAR,
    GPU_OP_END_SCENE,
    GPU_OP_SET_TEXTURE,
    GPU_OP_BEGIN_EFFECT,
    GPU_OP_SET_EFFECT_TEXTURE,
    GPU_OP_SET_EFFECT_VALUE,
    GPU_OP_END_EFFECT,
    GPU_OP_DRAW_QUAD,
    GPU_OP_PRESENT,
    GPU_OP_COUNT,
};

// The installed backend behind the routing table; null until InstallGpu. Set once at start-up
// (and by tests) on the main thread. ops must outlive its installation; null uninstalls.
extern const GpuOps* Gpu;
void InstallGpu(const GpuOps* ops);

// Fault injection, for tests (the model is the overridable system-call table of a database
// engine): after `after` further calls that reach the backend, the next `times` calls of op
// (times < 0: every call) answer result without reaching it. The releases (ReleaseApi,
// ReleaseDevice, ReleaseObject) always reach the backend. GpuClearFaults removes every injected
// fault and zeroes the counts.
void GpuInjectFault(GpuOpId op, int32_t result, int32_t after, int32_t times);
void GpuClearFaults();
// Calls of op since the last GpuClearFaults, failed ones included.
int32_t GpuCallCount(GpuOpId op);
