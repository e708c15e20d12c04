// Argument checks of PlatformOps::Present shared by every backend, so that the headless and the
// SDL backend accept and refuse exactly the same calls.
#include "platform/platform.h"

namespace {
bool RectEmpty(const PlatformRect& r) { return r.right <= r.left || r.bottom <= r.top; }
}  // namespace

int32_t ResolvePresentRects(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                            const PlatformRect* src, const PlatformRect* dst,
                            int32_t client_width, int32_t client_height, PlatformRect* src_out,
                            PlatformRect* dst_out) {
    if (pixels == nullptr || width <= 0 || height <= 0) return -1;
    if (static_cast<int64_t>(stride) < static_cast<int64_t>(width) * 4) return -1;
    PlatformRect s = src ? *src : PlatformRect{0, 0, width, height};
    PlatformRect d = dst ? *dst : PlatformRect{0, 0, client_width, client_height};
    if (RectEmpty(s) || RectEmpty(d)) return -1;
    if (s.left < 0 || s.top < 0 || s.right > width || s.bottom > height) return -1;
    *src_out = s;
    *dst_out = d;
    return 0;
}
