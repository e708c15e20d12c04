// The buffer rule and buffer hand-over shared by the edit operations (image/cg_edit_ops.h).
#include "image/cg_edit_ops.h"

#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "draw/compositor.h"
#include "image/cg_image.h"

uint8_t* AllocEditPixels(int64_t width, int64_t height, bool clear) {
    // Both sides are checked in 64 bits before narrowing, so a side such as 2^32 + 1 is refused
    // instead of wrapping to 1 in the int32_t casts below.
    if (width > EDIT_MAX_SIDE || height > EDIT_MAX_SIDE) {
        ReportCgTooLarge(width, height);
        return nullptr;
    }
    if (width < 1 || height < 1) {
        ReportEngineError(100010, 1);
        return nullptr;
    }
    const int32_t w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
    uint8_t* pixels = AllocCgPixels(nullptr, w, h, nullptr);
    // Within the bounds the byte count is at most 8192 * 8192 * 4, so the 64-bit product cannot
    // overflow.
    if (pixels != nullptr && clear) std::memset(pixels, 0, static_cast<size_t>(width * height * 4));
    return pixels;
}

void ReplaceCgPixels(TreeNode* node, CgImage* cg, uint8_t* pixels, int32_t width, int32_t height) {
    MarkDirtyUpwards(node);
    // An in-place result (threshold or fill writing into the CG's own buffer) arrives as the same
    // pointer, and freeing it here would leave the CG holding released memory.
    if (cg->pixels != pixels) std::free(cg->pixels);
    cg->pixels = pixels;
    cg->width = width;
    cg->height = height;
    MarkDirtyUpwards(node);
}
