// The GPU road: the device record GpuContext, the device's creation with its fall-backs, the
// shader check, the fixed states, the quad's vertex layout and the filter effect, the device's
// recreation after a reset, its release (gpu_device.cpp); and the presentation of the main
// window's picture through the filter effect (gpu_present.cpp). The texture tiles of CGs are in
// draw/gpu_tiles.h.
//
// The device is reached through the GPU service (platform/gpu.h); every call runs on the thread
// that runs the frames. A failure that the user must act on shows a box; the engine then goes
// on with CPU presentation (bilinear scaling) for the rest of the run.
#pragma once

#include <cstdint>

#include "platform/gpu.h"

struct CgImage;

// The texture-upload request of the tile grid (draw/gpu_tiles.h), filled by the caller.
struct GpuUploadRequest {
    int32_t tileLimitWidth;   // tile-size limits from the settings, 0 = none (always 0)
    int32_t tileLimitHeight;
    double realA;             // carried into the receiving CG's gpuParamA / gpuParamB
    double realB;
    int32_t width;            // image size in pixels
    int32_t height;
    uint8_t kind;             // request kind, carried into tileFormatKind
    int32_t maxTileWidth;     // 0 = none
    int32_t maxTileHeight;
    const CgImage* source;    // pixels read from here (at least width x height)
    CgImage* receiver;        // gets the tiles
};

struct GpuContextRecord {
    uint8_t direct3d;                 // 1 while the API is up (CreateApi succeeded)
    uint8_t device;                   // 1 while the device exists
    GpuDeviceDesc presentParameters;  // how the device was made
    uint32_t auxTextures[2];          // bound to stage 1 by some blend kinds; nothing fills them
    uint32_t frameTexture;            // the picture's texture, FrameTextureSize
    uint32_t backBuffer;              // back buffer surface
    uint32_t stagingSurface;          // system-memory surface of FrameTextureSize
    uint32_t layerSurface;            // render target the capture reads; nothing creates it
    GpuUploadRequest upload;          // the tile upload request
    uint32_t vertexDeclaration;       // layout of the quad vertex
    uint32_t effect;                  // the filter effect, 0 for filter modes 0 and 1
    uint32_t technique;               // never set (0): the effect's first technique stays
};
extern GpuContextRecord GpuContext;

struct TextureSizeRecord {
    int32_t width;
    int32_t height;
};
// The device's largest texture; 256 x 256 until the device is checked.
extern TextureSizeRecord MaxTextureSize;
// Pixel-shader slots of the tile drawing; nothing fills them.
enum : int32_t { SHADER_SLOT_COUNT = 11 };
extern uint32_t ShaderSlotTable[SHADER_SLOT_COUNT];
// 1: the frame texture and the staging surface must be made before the next upload.
extern uint8_t FrameTextureRecreate;

// ---- the device ------------------------------------------------------------------------------

// 0 when the device, states, vertex layout and effect are ready; 1 when the GPU cannot be used
// (every failure, after its box).
int InitDirect3D();
// 0, or -1 after its box.
int CreateDirect3DDevice();
// 0, or 1 when the device lacks the shader level the filters need (after its box).
int CheckDeviceCaps();
int SetDefaultRenderStates();
// 0, or -1 after its box.
int InitShaderEffect();
// 0 when the GPU was set up again; -1 when the engine switched to CPU drawing (after the box).
int ResetDevice();
// Releases the GPU objects and switches to CPU bilinear presentation for the rest of the run,
// with the box "GPU描画が出来ませんでした。CPU描画に移行します。".
void FallBackToCpuDrawing();
// Releases and clears every object of GpuContext. Returns 0.
int ReleaseDirect3D();
void ReleaseShaderObjects();
void ReleaseTextureList();
// Back to the state of a new run (tests): every object released, the once-per-run check
// forgotten, MaxTextureSize 256 x 256, FrameTextureRecreate 1.
void ResetGpuContext();

// ---- presentation ----------------------------------------------------------------------------

// Presents the main window's picture through the filter effect: its root CG's pixels at the
// CG's own size (width x height, stride width * 4), placed for the logical size of window 0.
// 0 presented or nothing to do, -1 failure (GPU drawing must end).
int PresentWithShader(const uint8_t* pixels, int32_t width, int32_t height);
// Fills one quad vertex: position (x, y, z), rhw 1, the colour and the texture coordinates the
// filter mode derives from (u, v); tw and th are the texture's size.
void BuildQuadVertex(GpuQuadVertex* vertex, uint32_t colour, float x, float y, float z, float u,
                     float v, int32_t filter_mode, int32_t tw, int32_t th);
// Adds (dx, dy, dz) to the positions of the four vertices.
void TranslateQuad(GpuQuadVertex* vertices, float dx, float dy, float dz);
// Presents the back buffer. Returns 0.
int PresentDeviceFrame();

// Where the quad lies in the view (window pixels): left, top, width, height. Exposed for tests.
struct QuadPlacement {
    double x0, y0, width, height;
};
QuadPlacement PlaceFrameQuad(int32_t tw, int32_t th);
