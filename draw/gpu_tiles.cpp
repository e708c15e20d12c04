// Texture tiles of CGs: the grid, the upload of each tile through a staging surface, the
// release. Divisions: helpers; the grid; the upload; release and capture.
#include "draw/gpu_tiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "cg_image.h"
#include "core/errors.h"
#include "core/span_kernels.h"
#include "draw/gpu_context.h"
#include "draw/gpu_texts.h"
#include "image/cg_image.h"
#include "platform/platform.h"

namespace {

// The tile sides a grid is cut into, largest first.
const int32_t TILE_SIDES[] = {8192, 4096, 2048, 1024, 512, 256, 128, 64, 32, 16};
const size_t SCRATCH_FIRST_BYTES = 4194304;  // 4 MB on first use

uint8_t* scratch = nullptr;  // one tile's pixels, kept for the run
size_t scratch_bytes = 0;
std::set<CgImage*> cgs_with_tiles;  // released with the device

// The smallest tile side that holds `remaining`, then lowered to each limit above 0.
int32_t TileSide(int32_t remaining, int32_t device_limit, int32_t settings_limit,
                 int32_t request_limit) {
    int32_t side = TILE_SIDES[0];
    for (int32_t s : TILE_SIDES) {
        if (s >= remaining) side = s;
    }
    for (int32_t limit : {device_limit, settings_limit, request_limit}) {
        if (limit > 0 && side > limit) side = limit;
    }
    return side;
}

// Cuts `total` into tile sides; false when a 32nd would be needed (rest: what was left then).
bool CutSides(int32_t total, int32_t device_limit, int32_t settings_limit, int32_t request_limit,
              int32_t sides[32], uint8_t* count, int32_t* rest) {
    *count = 0;
    int32_t remaining = total;
    while (remaining > 0) {
        int32_t side = TileSide(remaining, device_limit, settings_limit, request_limit);
        sides[*count] = side;
        ++*count;
        remaining -= side;
        if (*count > GPU_TILE_MAX) {
            *rest = remaining;
            return false;
        }
    }
    return true;
}

bool EnsureScratch(size_t bytes) {
    if (bytes <= scratch_bytes) return true;
    size_t want = scratch == nullptr && bytes < SCRATCH_FIRST_BYTES ? SCRATCH_FIRST_BYTES : bytes;
    void* grown = std::realloc(scratch, want);
    if (grown == nullptr) return false;
    scratch = static_cast<uint8_t*>(grown);
    scratch_bytes = want;
    return true;
}

// Fills the scratch buffer with tile (x, y, tw, th) of the w x h source; the part beyond the
// picture is KeyColour.
void FillTile(const uint8_t* src, int32_t w, int32_t h, int32_t x, int32_t y, int32_t tw, int32_t th) {
    for (int32_t row = 0; row < th; ++row) {
        uint8_t* out = scratch + static_cast<size_t>(row) * tw * 4;
        int32_t sy = y + row;
        int32_t inside = sy < h ? std::min(tw, w - x) : 0;
        if (inside > 0) {
            GpuCopySpan(out, src + (static_cast<int64_t>(sy) * w + x) * 4, static_cast<size_t>(inside) * 4);
        } else {
            inside = 0;
        }
        if (inside < tw) GpuFillPixels(out + static_cast<size_t>(inside) * 4, tw - inside, KeyColour);
    }
}

// Copies the scratch buffer into the texture's level 0 through a staging surface. Failures of
// this tile are reported where the user must know and the upload goes on with the next tile.
void UploadTile(uint32_t texture, int32_t tw, int32_t th) {
    uint32_t level = 0, staging = 0;
    if (Gpu->GetSurfaceLevel(texture, &level) != GPU_OK) return;
    if (Gpu->CreateStagingSurface(tw, th, &staging) != GPU_OK) {
        ShowMessageBox(TEXT_GPU_ERROR_CAPTION, "%s", TEXT_NO_STAGING);
        Gpu->ReleaseObject(level);
        return;
    }
    uint8_t* bits = nullptr;
    int32_t pitch = 0;
    bool ok = Gpu->LockSurface(staging, &bits, &pitch) == GPU_OK;
    if (ok) {
        for (int32_t row = 0; row < th; ++row) {
            GpuCopySpan(bits + static_cast<int64_t>(row) * pitch, scratch + static_cast<size_t>(row) * tw * 4,
                        static_cast<size_t>(tw) * 4);
        }
        ok = Gpu->UnlockSurface(staging) == GPU_OK;
    }
    if (!ok) ShowMessageBox(TEXT_GPU_ERROR_CAPTION, "%s", TEXT_TILE_LOCK_FAILED);
    Gpu->UpdateSurface(staging, level);
    Gpu->ReleaseObject(staging);
    Gpu->ReleaseObject(level);
}

// The grid of the request into the receiver's tile fields; 0 or -1 after the box.
int CutGrid(const GpuUploadRequest& q, CgImage* r) {
    int32_t rest = 0;
    if (!CutSides(q.width, MaxTextureSize.width, q.tileLimitWidth, q.maxTileWidth, r->tileWidths,
                  &r->tileColumns, &rest)) {
        Platform->MessageBox(0, "TXNUM Overflow Error.", nullptr, KR_MB_OK);
        return -1;
    }
    if (!CutSides(q.height, MaxTextureSize.height, q.tileLimitHeight, q.maxTileHeight, r->tileHeights,
                  &r->tileRows, &rest)) {
        ShowMessageBox("", "TYNUM Overflow Error. SX = %d, SY = %d, mRest = %d", q.width, q.height, rest);
        return -1;
    }
    // The receiver holds 256 texture entries, fewer than 31 x 31 tiles.
    if (static_cast<int32_t>(r->tileColumns) * r->tileRows > CG_TILE_SLOTS) {
        Platform->MessageBox(0, "TXNUM Overflow Error.", nullptr, KR_MB_OK);
        return -1;
    }
    return 0;
}

}  // namespace

void GpuCopySpan(void* dst, const void* src, size_t bytes) {
    if (PixelKernelTable.CopySpan != nullptr) {
        PixelKernelTable.CopySpan(dst, src, bytes);
    } else {
        memcpy(dst, src, bytes);
    }
}

void GpuFillPixels(void* dst, size_t pixels, uint32_t value) {
    if (PixelKernelTable.FillPixelsSpan != nullptr) {
        PixelKernelTable.FillPixelsSpan(dst, pixels * 4, value);  // the span counts bytes
        return;
    }
    uint8_t* p = static_cast<uint8_t*>(dst);
    for (size_t i = 0; i < pixels; ++i) memcpy(p + i * 4, &value, 4);
}

// ---- the upload -------------------------------------------------------------------------------

int BuildTextureGrid(int mode) {
    GpuUploadRequest& q = GpuContext.upload;
    CgImage* r = q.receiver;
    const CgImage* s = q.source;
    if (r == nullptr || s == nullptr || s->pixels == nullptr || q.width < 1 || q.height < 1 ||
        Gpu == nullptr) {
        return -1;
    }
    // The source is read as a width x height picture; it must hold that many pixels.
    if (static_cast<int64_t>(s->width) * s->height < static_cast<int64_t>(q.width) * q.height) return -1;
    if (mode == 0) ReleaseCgTextures(r);
    if (CutGrid(q, r) != 0) return -1;
    int32_t count = r->tileColumns * r->tileRows;
    if (mode != 0) {
        // A refresh writes into the textures the receiver holds; without them it cannot run.
        for (int32_t i = 0; i < count; ++i) {
            if (r->tileTextures[i] == 0) return -1;
        }
    }
    int32_t y = 0;
    for (int32_t row = 0; row < r->tileRows; ++row) {
        int32_t th = r->tileHeights[row], x = 0;
        for (int32_t col = 0; col < r->tileColumns; ++col) {
            int32_t tw = r->tileWidths[col];
            if (!EnsureScratch(static_cast<size_t>(tw) * th * 4)) {
                ShowMessageBox("", "%s", TEXT_TILE_NO_MEMORY);
                return -1;
            }
            FillTile(s->pixels, q.width, q.height, x, y, tw, th);
            uint32_t& texture = r->tileTextures[row * r->tileColumns + col];
            if (mode == 0) {
                if (Gpu->CreateTexture(tw, th, &texture) != GPU_OK) {
                    texture = 0;
                    ShowMessageBox("", "%s", TEXT_TILE_NO_TEXTURE);
                    return -1;
                }
                cgs_with_tiles.insert(r);
            }
            UploadTile(texture, tw, th);
            x += tw;
        }
        y += th;
    }
    r->gpuParamA = static_cast<int64_t>(q.realA);
    r->gpuParamB = static_cast<int64_t>(q.realB);
    r->width = q.width;
    r->height = q.height;
    r->tileFormatKind = q.kind;
    r->maxTileWidth = q.maxTileWidth;
    r->maxTileHeight = q.maxTileHeight;
    q.width = q.height = 0;
    q.realA = q.realB = 0.0;
    return 0;
}

// ---- release and capture ----------------------------------------------------------------------

void ReleaseCgTextures(CgImage* cg) {
    if (cg == nullptr) return;
    for (uint32_t& texture : cg->tileTextures) {
        if (texture != 0 && Gpu != nullptr) Gpu->ReleaseObject(texture);
        texture = 0;
    }
    cgs_with_tiles.erase(cg);
}

void ReleaseAllCgTextures() {
    while (!cgs_with_tiles.empty()) ReleaseCgTextures(*cgs_with_tiles.begin());
}

int GpuCaptureAvailable() {
    return GpuContext.device && GpuContext.backBuffer != 0 && GpuContext.layerSurface != 0 ? 1 : 0;
}

void ReleaseTileScratch() {
    std::free(scratch);
    scratch = nullptr;
    scratch_bytes = 0;
}
