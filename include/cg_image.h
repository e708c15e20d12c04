// CgImage: the payload of a CG-tree node. A leaf's record holds a loaded or drawn picture; a
// folder's record holds the composite of its children, made by the compositor (draw/compositor.h).
//
// The record is also a save-file format: the save file stores 1536 bytes per CG, little-endian,
// with 4-byte pointer slots. The in-memory record below keeps the fields and their order but has
// 8-byte pointers on 64-bit machines, so the stored form is written and read by the explicit
// serialiser at the end of this header, with every field's byte offset spelled out
// (CG_OFF_*). The upkeep operations (creation, sharing, pixel allocation, pending visibility)
// are in image/cg_image.h.
#pragma once

#include <cstddef>
#include <cstdint>

struct GifFrame;    // a frame of an animated GIF (image/gif_reader.h)

// An inclusive rectangle in a CG's own pixels (left <= right and top <= bottom when not empty).
struct CgRect {
    int64_t left;
    int64_t top;
    int64_t right;   // inclusive
    int64_t bottom;  // inclusive
};

// Widens *dst to also hold r: a smaller left or top, a larger right or bottom replaces the stored
// one (the union of two non-empty rectangles; an empty *dst takes r's edges).
inline void WidenCgRect(CgRect* dst, const CgRect& r) {
    if (r.left < dst->left) dst->left = r.left;
    if (r.top < dst->top) dst->top = r.top;
    if (r.right > dst->right) dst->right = r.right;
    if (r.bottom > dst->bottom) dst->bottom = r.bottom;
}

enum : int32_t {
    CG_MAX_WIDTH = 8192,        // widths above this are refused by the allocation rule
    CG_TEXT_BYTES = 261,        // size of the owned text buffers (260 bytes and a terminator)
    CG_TILE_SLOTS = 256,        // texture tiles of the tile grid, row-major
    CG_GIF_FRAME_SLOTS = 8192,  // entries of the GIF frame table
    CG_EMPTY_RECT_LOW = 999999999,    // updateRect left/top after a reset
    CG_EMPTY_RECT_HIGH = -999999999,  // updateRect right/bottom after a reset
};

struct CgImage {
    uint8_t isWindowRoot;      // 1 while the CG is the root CG of one of the four windows
    uint8_t isMessageTarget;   // 1 while the CG is the target of the message text
    int32_t dirtyMergeCount;   // rectangles merged into dirtyRect since the last reset; 0 = none
    CgRect updateRect;         // what changed since the last presentation (reset: 999999999 /
                               // -999999999 sentinels); grown from dirtyRect by the compositor
    CgRect dirtyRect;          // what must be recomposed; valid only while hasDirtyRect is 1
    uint8_t hasDirtyRect;      // 0 or 1
    uint8_t wholeDirty;        // 1: the whole CG counts as changed at the next composition
    uint8_t dirty;             // 1: the CG or something below it changed since the last frame
    uint8_t composedMark;      // set to 1 after the compositor composed this folder; unused else
    char* maskPath;            // owned 261-byte text: script path of the mask CG; "" = no mask
    int64_t refCount;          // tree nodes whose payload is this record; 1 after creation
    int64_t userValue;         // free value for scripts
    int64_t x;                 // left edge in the parent folder, pixels
    int64_t y;                 // top edge in the parent folder, pixels
    int32_t width;             // pixels, 1..8192
    int32_t height;            // pixels, at least 1
    int16_t opacity;           // 0..256, 256 = opaque
    int16_t maskThreshold;     // 0..256; 256 = mask off
    int16_t maskSoftness;      // 0..256; 256 = hard mask edge
    uint8_t hasAlpha;          // 1: the pixels' alpha bytes are used when drawing
    uint8_t blendMode;         // 0..18 (draw/blend_modes.h)
    uint8_t visible;           // live visibility, 0 or 1
    uint8_t pendingVisible;    // visibility applied at the next upkeep pass
    uint8_t pendingVisibleSet; // 1: pendingVisible waits to be applied
    int16_t pendingOpacity;    // opacity applied at the next upkeep pass
    uint8_t pendingOpacitySet; // 1: pendingOpacity waits to be applied
    uint8_t* pixels;           // owned: width*height pixels B,G,R,A, top row first, stride
                               // width*4, plus one spare row and 4 spare bytes; null before a load
    uint8_t reuseOnShrink;     // 0 or 1, read by the resize operations
    GifFrame** gifFrames;      // table of CG_GIF_FRAME_SLOTS frames; null when never a GIF
    uint8_t tileFormatKind;    // texture-grid request kind of the last texture upload
    uint8_t tileColumns;       // tiles across, at most 31
    uint8_t tileRows;          // tiles down, at most 31
    int32_t maxTileWidth;      // tile-width cap of the last upload, 0 = none
    int32_t maxTileHeight;     // tile-height cap of the last upload, 0 = none
    int32_t tileWidths[32];    // width of each tile column, pixels
    int32_t tileHeights[32];   // height of each tile row, pixels
    int64_t gpuX;              // GPU drawing position x, 1/100 pixel
    int64_t gpuY;              // GPU drawing position y, 1/100 pixel
    int64_t gpuScaleX;         // horizontal GPU scale, 10000 = 100 %
    int64_t gpuScaleY;         // vertical GPU scale, 10000 = 100 %
    int64_t gpuParamA;         // carried through the sprite paste's texture upload
    int64_t gpuParamB;         // carried the same way
    float gpuRealA;            // stored, read by nothing
    float gpuRealB;
    float gpuRealC;
    int32_t gpuLevel;          // 0..256, default 128
    uint32_t gpuColour;        // 0..0x1000000, default 0x808080
    uint8_t gpuFlag;
    char* gpuText;             // owned 261-byte text
    int16_t gpuShaderLevel;    // 0..256; handed to the pixel shader divided by 256
    uint32_t tileTextures[CG_TILE_SLOTS];  // texture tiles (GPU service handles), row-major;
                                           // 0 when none (draw/gpu_tiles.h)
};

// ---- Stored form (save files) ------------------------------------------------------------

enum : size_t {
    CG_STORED_SIZE = 1536,
    CG_OFF_IS_WINDOW_ROOT = 0,
    CG_OFF_IS_MESSAGE_TARGET = 1,
    CG_OFF_DIRTY_MERGE_COUNT = 4,
    CG_OFF_UPDATE_RECT = 8,        // 4 x i64
    CG_OFF_DIRTY_RECT = 40,        // 4 x i64
    CG_OFF_HAS_DIRTY_RECT = 72,
    CG_OFF_WHOLE_DIRTY = 73,
    CG_OFF_DIRTY = 74,
    CG_OFF_COMPOSED_MARK = 75,
    CG_OFF_MASK_PATH = 76,         // pointer slot
    CG_OFF_REF_COUNT = 80,
    CG_OFF_USER_VALUE = 88,
    CG_OFF_X = 96,
    CG_OFF_Y = 104,
    CG_OFF_WIDTH = 112,
    CG_OFF_HEIGHT = 116,
    CG_OFF_OPACITY = 120,
    CG_OFF_MASK_THRESHOLD = 122,
    CG_OFF_MASK_SOFTNESS = 124,
    CG_OFF_HAS_ALPHA = 126,
    CG_OFF_BLEND_MODE = 127,
    CG_OFF_VISIBLE = 129,
    CG_OFF_PENDING_VISIBLE = 130,
    CG_OFF_PENDING_VISIBLE_SET = 131,
    CG_OFF_PENDING_OPACITY = 132,
    CG_OFF_PENDING_OPACITY_SET = 134,
    CG_OFF_PIXELS = 144,           // pointer slot
    CG_OFF_REUSE_ON_SHRINK = 153,
    CG_OFF_GIF_FRAMES = 156,       // pointer slot
    CG_OFF_TILE_FORMAT_KIND = 161,
    CG_OFF_TILE_COLUMNS = 162,
    CG_OFF_TILE_ROWS = 163,
    CG_OFF_MAX_TILE_WIDTH = 164,
    CG_OFF_MAX_TILE_HEIGHT = 168,
    CG_OFF_TILE_WIDTHS = 172,      // 32 x i32
    CG_OFF_TILE_HEIGHTS = 300,     // 32 x i32
    CG_OFF_GPU_X = 432,
    CG_OFF_GPU_Y = 440,
    CG_OFF_GPU_SCALE_X = 448,
    CG_OFF_GPU_SCALE_Y = 456,
    CG_OFF_GPU_PARAM_A = 464,
    CG_OFF_GPU_PARAM_B = 472,
    CG_OFF_GPU_REAL_A = 480,
    CG_OFF_GPU_REAL_B = 484,
    CG_OFF_GPU_REAL_C = 488,
    CG_OFF_GPU_LEVEL = 492,
    CG_OFF_GPU_COLOUR = 496,
    CG_OFF_GPU_FLAG = 500,
    CG_OFF_GPU_TEXT = 504,         // pointer slot
    CG_OFF_GPU_SHADER_LEVEL = 508,
    CG_OFF_TILE_TEXTURES = 512,    // 256 pointer slots
};

// Writes the stored form of cg into out (CG_STORED_SIZE bytes): every value field at its offset,
// little-endian; reserved bytes and pointer slots are 0.
void StoreCgImage(const CgImage* cg, uint8_t* out);
// The width and height of a stored form, unchecked. 0, or -1 when size is below CG_STORED_SIZE.
int ReadStoredCgSize(const uint8_t* in, size_t size, int32_t* width, int32_t* height);
// Takes a stored form's width and height into cg, and nothing else: every other field (position,
// opacity, blend mode, flags, counts, pointers) keeps cg's own value, since a stored copy is
// outside input and its other fields describe a CG that no longer exists. Both sides must lie
// in 1..CG_MAX_WIDTH and width x 4 x height must equal pixelBytes, the pixel bytes that come
// with the record. 0, or -1 (cg unchanged) for a short record or sizes that do not fit.
int LoadStoredCgImage(CgImage* cg, const uint8_t* in, size_t size, uint64_t pixelBytes);
