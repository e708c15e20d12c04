// The stored (save-file) form of CgImage: 1536 little-endian bytes with 4-byte pointer slots.
// Written and read field by field so the layout does not depend on the in-memory record.
#include <cstring>

#include "include/cg_image.h"

namespace {

// Writes the sizeof(T) bytes of value at offset, lowest byte of bits first, by copying the value
// into a 64-bit word and shifting one byte out at a time, so T must be at most 8 bytes.
template <typename T>
void Put(uint8_t* out, size_t offset, T value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i) out[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The reverse of Put: bits is built from sizeof(T) bytes, lowest first, then copied into T. For
// int32_t the bytes 02 01 00 00 give bits 0x102, which is 258.
template <typename T>
T Get(const uint8_t* in, size_t offset) {
    uint64_t bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) bits |= uint64_t{in[offset + i]} << (8 * i);
    T value;
    std::memcpy(&value, &bits, sizeof(T));
    return value;
}

// A rectangle takes four consecutive 8-byte slots, left, top, right and bottom, 32 bytes in all
// when its coordinates are int64_t.
void PutRect(uint8_t* out, size_t offset, const CgRect& r) {
    Put(out, offset, r.left);
    Put(out, offset + 8, r.top);
    Put(out, offset + 16, r.right);
    Put(out, offset + 24, r.bottom);
}

}  // namespace

// The whole stored block is cleared first, so every byte no field covers stays 0, including the
// pointer slots: pixels and texts are not written.
void StoreCgImage(const CgImage* c, uint8_t* out) {
    std::memset(out, 0, CG_STORED_SIZE);
    Put(out, CG_OFF_IS_WINDOW_ROOT, c->isWindowRoot);
    Put(out, CG_OFF_IS_MESSAGE_TARGET, c->isMessageTarget);
    Put(out, CG_OFF_DIRTY_MERGE_COUNT, c->dirtyMergeCount);
    PutRect(out, CG_OFF_UPDATE_RECT, c->updateRect);
    PutRect(out, CG_OFF_DIRTY_RECT, c->dirtyRect);
    Put(out, CG_OFF_HAS_DIRTY_RECT, c->hasDirtyRect);
    Put(out, CG_OFF_WHOLE_DIRTY, c->wholeDirty);
    Put(out, CG_OFF_DIRTY, c->dirty);
    Put(out, CG_OFF_COMPOSED_MARK, c->composedMark);
    Put(out, CG_OFF_REF_COUNT, c->refCount);
    Put(out, CG_OFF_USER_VALUE, c->userValue);
    Put(out, CG_OFF_X, c->x);
    Put(out, CG_OFF_Y, c->y);
    Put(out, CG_OFF_WIDTH, c->width);
    Put(out, CG_OFF_HEIGHT, c->height);
    Put(out, CG_OFF_OPACITY, c->opacity);
    Put(out, CG_OFF_MASK_THRESHOLD, c->maskThreshold);
    Put(out, CG_OFF_MASK_SOFTNESS, c->maskSoftness);
    Put(out, CG_OFF_HAS_ALPHA, c->hasAlpha);
    Put(out, CG_OFF_BLEND_MODE, c->blendMode);
    Put(out, CG_OFF_VISIBLE, c->visible);
    Put(out, CG_OFF_PENDING_VISIBLE, c->pendingVisible);
    Put(out, CG_OFF_PENDING_VISIBLE_SET, c->pendingVisibleSet);
    Put(out, CG_OFF_PENDING_OPACITY, c->pendingOpacity);
    Put(out, CG_OFF_PENDING_OPACITY_SET, c->pendingOpacitySet);
    Put(out, CG_OFF_REUSE_ON_SHRINK, c->reuseOnShrink);
    Put(out, CG_OFF_TILE_FORMAT_KIND, c->tileFormatKind);
    Put(out, CG_OFF_TILE_COLUMNS, c->tileColumns);
    Put(out, CG_OFF_TILE_ROWS, c->tileRows);
    Put(out, CG_OFF_MAX_TILE_WIDTH, c->maxTileWidth);
    Put(out, CG_OFF_MAX_TILE_HEIGHT, c->maxTileHeight);
    // Each tile table has 32 entries in 4-byte slots, so each one spans 128 bytes from its offset.
    for (size_t i = 0; i < 32; ++i) {
        Put(out, CG_OFF_TILE_WIDTHS + 4 * i, c->tileWidths[i]);
        Put(out, CG_OFF_TILE_HEIGHTS + 4 * i, c->tileHeights[i]);
    }
    Put(out, CG_OFF_GPU_X, c->gpuX);
    Put(out, CG_OFF_GPU_Y, c->gpuY);
    Put(out, CG_OFF_GPU_SCALE_X, c->gpuScaleX);
    Put(out, CG_OFF_GPU_SCALE_Y, c->gpuScaleY);
    Put(out, CG_OFF_GPU_PARAM_A, c->gpuParamA);
    Put(out, CG_OFF_GPU_PARAM_B, c->gpuParamB);
    Put(out, CG_OFF_GPU_REAL_A, c->gpuRealA);
    Put(out, CG_OFF_GPU_REAL_B, c->gpuRealB);
    Put(out, CG_OFF_GPU_REAL_C, c->gpuRealC);
    Put(out, CG_OFF_GPU_LEVEL, c->gpuLevel);
    Put(out, CG_OFF_GPU_COLOUR, c->gpuColour);
    Put(out, CG_OFF_GPU_FLAG, c->gpuFlag);
    Put(out, CG_OFF_GPU_SHADER_LEVEL, c->gpuShaderLevel);
}

// Returns -1 without touching width or height for null or short input. Otherwise it reads only the
// two sizes, with no range check.
int ReadStoredCgSize(const uint8_t* in, size_t size, int32_t* width, int32_t* height) {
    if (!in || size < CG_STORED_SIZE) return -1;
    *width = Get<int32_t>(in, CG_OFF_WIDTH);
    *height = Get<int32_t>(in, CG_OFF_HEIGHT);
    return 0;
}

// Every check runs before c is written, so a -1 leaves c as it was. Only width and height are
// taken over.
int LoadStoredCgImage(CgImage* c, const uint8_t* in, size_t size, uint64_t pixelBytes) {
    int32_t width = 0, height = 0;
    if (!c || ReadStoredCgSize(in, size, &width, &height) != 0) return -1;
    if (width < 1 || width > CG_MAX_WIDTH || height < 1 || height > CG_MAX_WIDTH) return -1;
    // The pixel data must match the size exactly, computed in 64 bits: 640 x 480 needs 1228800
    // bytes.
    if (uint64_t(width) * 4 * uint64_t(height) != pixelBytes) return -1;
    c->width = width;
    c->height = height;
    return 0;
}
