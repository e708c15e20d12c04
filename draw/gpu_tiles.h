// Texture tiles of CGs on the GPU road: a CG cut into a grid of power-of-two textures no larger
// than the device allows (at most 31 across and 31 down), each filled through a system-memory
// surface, with the parts of a tile beyond the picture in KeyColour. The sprite paste of the CG
// edit command fills GpuContext.upload and calls BuildTextureGrid; the release of a CG calls
// ReleaseCgTextures.
//
// The GPU drawing of a CG's tiles and the capture of the back buffer into a CG need a layer
// render target that no operation creates (GpuContext.layerSurface stays 0), so the capture
// stops at GpuCaptureAvailable and neither is built.
#pragma once

#include <cstddef>
#include <cstdint>

struct CgImage;

enum : int32_t { GPU_TILE_MAX = 31 };  // tile columns and rows; the 32nd is refused

// Uploads GpuContext.upload: mode 0 makes a new grid (the receiver's textures are released
// first, a texture made per tile); mode 1 refreshes the receiver's existing textures. 0, or -1
// after the reported failure (a mode-1 upload into a CG without textures fails without a box).
int BuildTextureGrid(int mode);
// Releases every tile texture of cg and clears the 256 entries.
void ReleaseCgTextures(CgImage* cg);
// Releases the tiles of every CG (the device is going away).
void ReleaseAllCgTextures();
// 1 when the capture into a CG could run: device, back buffer and layer surface all exist.
int GpuCaptureAvailable();
// Frees the tile scratch buffer (kept for the run otherwise; tests).
void ReleaseTileScratch();

// Copy and fill of pixel rows through the span primitives (plain loops before they are chosen).
void GpuCopySpan(void* dst, const void* src, size_t bytes);
void GpuFillPixels(void* dst, size_t pixels, uint32_t value);
