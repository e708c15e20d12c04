// Resize and rotate: equal-size resizes copy, the worked sample positions of the shrink
// kernels, the covered area, buffer reuse into a second CG, constant pictures through the
// weighted kernels, and the rotation properties (full turns, negative angles, quarter turns
// that give the picture back, the band of a quarter turn, the two kernels' uncovered pixels).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "image/cg_resize.h"
#include "tests/image/cg_edit_fixture.h"

namespace {

class CgResize : public EditOpsTest {
protected:
    // Resizes the whole of src to dw x dh with the mode into src itself (count 0).
    int Resize(TreeNode* src, int32_t dw, int32_t dh, int32_t mode, TreeNode* second = nullptr) {
        const CgImage* c = Rec(src);
        return ResizeCg(src, second, 0, 0, (c->width - 1) * 100, (c->height - 1) * 100, int64_t{dw} * 100,
                        int64_t{dh} * 100, second != nullptr ? 1 : 0, mode);
    }
};

TEST_F(CgResize, EqualSizeResizesChangeNothing) {
    struct Row {
        int32_t mode;
        int32_t w, h;
    };
    // Bicubic and Lanczos copy exactly where the sample map has no fraction (sizes that divide
    // 65536); the others at any size.
    const Row rows[] = {{10, 13, 7}, {21, 13, 7}, {42, 13, 7}, {43, 13, 7}, {44, 13, 7},
                        {31, 16, 8}, {51, 16, 8}, {10, 16, 8}, {21, 16, 8}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode);
        TreeNode* n = Node(row.w, row.h, [](int32_t x, int32_t y) { return uint32_t(x * 0x1F3D + y * 0x51) | 0x80000000u; });
        const std::vector<uint32_t> before = Pixels(n);
        ASSERT_EQ(Resize(n, row.w, row.h, row.mode), 0);
        EXPECT_EQ(Pixels(n), before);
    }
}

TEST_F(CgResize, ShrinkSamplesAndTheCoveredArea) {
    // Mode 43, 100 x 100 to 50 x 50: destination (1, 0) averages columns 2 and 3 of rows 0 and 1.
    TreeNode* n = Node(100, 100, [](int32_t x, int32_t y) { return uint32_t(x * 4 + y * 2); });
    ASSERT_EQ(Resize(n, 50, 50, 43), 0);
    EXPECT_EQ(Get(n, 0, 0) & 0xFF, uint32_t((0 + 4 + 2 + 6) >> 2));
    EXPECT_EQ(Get(n, 1, 0) & 0xFF, uint32_t((8 + 12 + 10 + 14) >> 2));
    // The last covered row takes its first sample row only.
    EXPECT_EQ(Get(n, 1, 49) & 0xFF, uint32_t(((8 + 196) + (12 + 196)) >> 1));

    // A rectangle starting at x = -20: the columns whose samples fall left of 0 are 0.
    for (int32_t mode : {10, 31, 41, 42, 43, 51}) {
        SCOPED_TRACE(mode);
        TreeNode* s = Solid(40, 10, 0xFF336699);
        ASSERT_EQ(ResizeCg(s, nullptr, -2000, 0, 1900, 900, 4000, 1000, 0, mode), 0);
        EXPECT_EQ(Get(s, 0, 5), 0u);
        EXPECT_EQ(Get(s, 19, 5), 0u);
        EXPECT_EQ(Get(s, 21, 5), 0xFF336699u);
    }
}

TEST_F(CgResize, ShrinkOnlyKernelsLeaveAnEnlargementClear) {
    for (int32_t mode : {41, 42, 43, 44}) {  // 44: a shrink factor of 0
        TreeNode* n = Solid(4, 4, 0xFFFFFFFF);
        ASSERT_EQ(Resize(n, 8, 8, mode), 0);
        for (uint32_t v : Pixels(n)) ASSERT_EQ(v, 0u) << mode;
    }
}

// Bicubic and Lanczos by their definition: sample maps over the rectangle from (x1, y1) of
// ew x eh pixels (the whole picture by default), per-axis weights, every tap whose index lies
// inside the buffer, the weighted mean clamped; 0 where the first sample lies outside.
std::vector<uint32_t> ResampleByDefinition(const std::vector<uint32_t>& src, int64_t w, int64_t h, int64_t dw,
                                           int64_t dh, bool lanczos, int64_t x1 = 0, int64_t y1 = 0, int64_t ew = 0,
                                           int64_t eh = 0) {
    if (ew == 0) ew = w;
    if (eh == 0) eh = h;
    std::vector<uint32_t> out(static_cast<size_t>(dw * dh), 0);
    const int64_t lo = lanczos ? -2 : -1, hi = 2;
    auto axisWeight = [lanczos](int64_t k, int64_t f) -> int64_t {
        const double t = std::fabs(static_cast<double>(k) - f / 256.0);
        if (lanczos) return static_cast<int64_t>(256 * LanczosKernel(t));
        const double c = t <= 1 ? 1 - 2 * t * t + t * t * t : 4 - 8 * t + 5 * t * t - t * t * t;
        return static_cast<int64_t>(256 * c);
    };
    for (int64_t i = 0; i < dh; i++) {
        const int64_t my = (((i * 65536) / dh) * eh) >> 8, sy = y1 + (my >> 8), fy = my & 255;
        for (int64_t j = 0; j < dw; j++) {
            const int64_t mx = (((j * 65536) / dw) * ew) >> 8, sx = x1 + (mx >> 8), fx = mx & 255;
            if (sx < 0 || sx >= w || sy < 0 || sy >= h) continue;
            int64_t sum[4] = {0, 0, 0, 0}, total = 0;
            for (int64_t ky = lo; ky <= hi; ky++) {
                for (int64_t kx = lo; kx <= hi; kx++) {
                    const int64_t index = (sy + ky) * w + sx + kx;
                    if (index < 0 || index >= w * h) continue;
                    const int64_t wx = axisWeight(kx, fx), wy = axisWeight(ky, fy);
                    const int64_t weight = lanczos ? wx * wy : (wy * wx) / 256;
                    for (int c = 0; c < 4; c++) sum[c] += weight * int64_t((src[index] >> (8 * c)) & 0xFF);
                    total += weight;
                }
            }
            if (total == 0) total = 1;
            uint32_t v = 0;
            for (int c = 0; c < 4; c++) {
                const int64_t q = std::clamp<int64_t>(sum[c] / total, 0, 255);
                v |= static_cast<uint32_t>(q) << (8 * c);
            }
            out[i * dw + j] = v;
        }
    }
    return out;
}

TEST_F(CgResize, BicubicAndLanczosFollowTheirDefinition) {
    for (bool lanczos : {false, true}) {
        for (int32_t size : {5, 23, 61}) {
            SCOPED_TRACE(testing::Message() << (lanczos ? "lanczos " : "bicubic ") << size);
            uint32_t seed = 77;
            TreeNode* n = Node(37, 29, [&seed](int32_t, int32_t) { return seed = seed * 1664525u + 1013904223u; });
            const std::vector<uint32_t> src = Pixels(n);
            ASSERT_EQ(Resize(n, size, size * 3 / 4 + 1, lanczos ? 51 : 31), 0);
            EXPECT_EQ(Pixels(n), ResampleByDefinition(src, 37, 29, size, size * 3 / 4 + 1, lanczos));
        }
    }
}

// Pictures too small for any pixel's taps to lie inside them (fewer rows or columns than taps)
// and pictures just large enough, whole and through rectangles reaching outside them: every
// pixel as the definition gives it. Only pixels near a corner weigh their taps one by one.
TEST_F(CgResize, SmallPicturesFollowTheDefinition) {
    struct Rect {
        int64_t x1, y1, ew, eh;  // 0 x 0: the whole picture
    };
    const Rect rects[] = {{0, 0, 0, 0}, {-1, -2, 3, 4}, {1, 0, 9, 2}};
    const int32_t sizes[][2] = {{1, 1}, {7, 3}, {3, 7}, {19, 23}, {2, 40}};
    uint32_t seed = 5;
    for (bool lanczos : {false, true}) {
        for (int64_t w : {1, 2, 3, 4, 5, 6}) {
            for (int64_t h : {1, 2, 3, 5}) {
                std::vector<uint32_t> src(static_cast<size_t>(w * h));
                for (uint32_t& v : src) v = seed = seed * 1664525u + 1013904223u;
                for (const Rect& r : rects) {
                    for (const auto& size : sizes) {
                        SCOPED_TRACE(testing::Message() << (lanczos ? "lanczos " : "bicubic ") << w << "x" << h << " to "
                                                        << size[0] << "x" << size[1] << " from " << r.x1 << "," << r.y1);
                        const int64_t ew = r.ew != 0 ? r.ew : w, eh = r.eh != 0 ? r.eh : h;
                        const ResizeArea a{r.x1, r.y1, r.x1 + ew - 1, r.y1 + eh - 1, w, h, size[0], size[1]};
                        std::vector<uint32_t> out(static_cast<size_t>(size[0]) * size[1], 0xDEADBEEF);
                        auto* o = reinterpret_cast<uint8_t*>(out.data());
                        const auto* in = reinterpret_cast<const uint8_t*>(src.data());
                        lanczos ? ResizeLanczos2(o, in, a) : ResizeBicubic(o, in, a);
                        ASSERT_EQ(out, ResampleByDefinition(src, w, h, size[0], size[1], lanczos, r.x1, r.y1, ew, eh));
                    }
                }
            }
        }
    }
}

// A picture of 3 rows (or columns) enlarged: the taps of every pixel run past its top or bottom
// (left or right), yet only the pixels near a corner weigh their taps one by one, so such a
// picture resizes as fast as a large one.
TEST_F(CgResize, OnlyPixelsNearACornerWeighTheirTapsOneByOne) {
    const int64_t dw = 240, dh = 200;
    for (bool lanczos : {false, true}) {
        for (const auto& size : {std::pair<int64_t, int64_t>{40, 3}, {3, 40}, {40, 40}}) {
            const int64_t w = size.first, h = size.second;
            SCOPED_TRACE(testing::Message() << (lanczos ? "lanczos " : "bicubic ") << w << "x" << h);
            // The pixels whose sample lies within the taps' reach (2) of the left or right side and
            // within one row more of the top or bottom (a tap beside a row falls on the next one).
            auto near = [](int64_t s, int64_t n, int64_t reach) { return s < reach || s >= n - reach; };
            int64_t corners = 0;
            for (int64_t i = 0; i < dh; i++) {
                for (int64_t j = 0; j < dw; j++) {
                    const int64_t sx = ((((j * 65536) / dw) * w) >> 8) >> 8, sy = ((((i * 65536) / dh) * h) >> 8) >> 8;
                    corners += near(sx, w, 2) && near(sy, h, 3);
                }
            }
            std::vector<uint32_t> src(static_cast<size_t>(w * h), 0xFF806040u), out(static_cast<size_t>(dw * dh));
            const ResizeArea a{0, 0, w - 1, h - 1, w, h, dw, dh};
            const int64_t before = ResizeTapByTapPixels;
            auto* o = reinterpret_cast<uint8_t*>(out.data());
            const auto* in = reinterpret_cast<const uint8_t*>(src.data());
            lanczos ? ResizeLanczos2(o, in, a) : ResizeBicubic(o, in, a);
            EXPECT_LE(ResizeTapByTapPixels - before, corners);
            EXPECT_LT(corners, dw * dh / 4);
        }
    }
}

// Supersampling by its definition: four bilinear sub-samples (neighbours clamped into the
// picture), averaged.
std::vector<uint32_t> SupersampleByDefinition(const std::vector<uint32_t>& src, int64_t w, int64_t h, int64_t dw,
                                              int64_t dh) {
    std::vector<uint32_t> out(static_cast<size_t>(dw * dh), 0);
    auto at = [&](int64_t x, int64_t y, int c) {
        return int64_t((src[std::clamp<int64_t>(y, 0, h - 1) * w + std::clamp<int64_t>(x, 0, w - 1)] >> (8 * c)) & 0xFF);
    };
    for (int64_t i = 0; i < dh; i++) {
        for (int64_t j = 0; j < dw; j++) {
            uint32_t v = 0;
            for (int c = 0; c < 4; c++) {
                int64_t sum = 0;
                for (int m = 0; m < 4; m++) {
                    const int64_t mx = ((((2 * j + (m & 1)) * 65536) / (2 * dw)) * w) >> 8;
                    const int64_t my = ((((2 * i + (m >> 1)) * 65536) / (2 * dh)) * h) >> 8;
                    const int64_t sx = mx >> 8, sy = my >> 8, fx = mx & 255, fy = my & 255;
                    const int64_t top = at(sx, sy, c) + (((at(sx + 1, sy, c) - at(sx, sy, c)) * fx) >> 8);
                    const int64_t bottom = at(sx, sy + 1, c) + (((at(sx + 1, sy + 1, c) - at(sx, sy + 1, c)) * fx) >> 8);
                    sum += (top + (((bottom - top) * fy) >> 8)) & 255;
                }
                v |= static_cast<uint32_t>(sum >> 2) << (8 * c);
            }
            out[i * dw + j] = v;
        }
    }
    return out;
}

TEST_F(CgResize, SupersamplingFollowsItsDefinition) {
    for (int32_t size : {1, 7, 20, 37}) {
        SCOPED_TRACE(size);
        uint32_t seed = 5;
        TreeNode* n = Node(37, 29, [&seed](int32_t, int32_t) { return seed = seed * 1664525u + 1013904223u; });
        const std::vector<uint32_t> src = Pixels(n);
        ASSERT_EQ(Resize(n, size, size * 3 / 4 + 1, 41), 0);
        EXPECT_EQ(Pixels(n), SupersampleByDefinition(src, 37, 29, size, size * 3 / 4 + 1));
    }
}

// The shrink kernels by their definition: columns c(i) = i * w / n and rows likewise; mode 43
// averages 2 x 2 samples, mode 42 two columns of four rows; the last row takes its first sample
// row only.
std::vector<uint32_t> ShrinkByDefinition(const std::vector<uint32_t>& src, int64_t w, int64_t h, int64_t dw,
                                         int64_t dh, int64_t step) {
    std::vector<uint32_t> out(static_cast<size_t>(dw * dh), 0);
    auto at = [&](int64_t x, int64_t y, int c) { return int64_t((src[y * w + x] >> (8 * c)) & 0xFF); };
    auto col = [&](int64_t k) { return std::min(k * w / (step * dw), w - 1); };
    auto row = [&](int64_t k) { return std::min(k * h / (step * dh), h - 1); };
    const int64_t cols[2] = {0, step == 2 ? 1 : 2};
    for (int64_t i = 0; i < dh; i++) {
        for (int64_t j = 0; j < dw; j++) {
            uint32_t v = 0;
            for (int c = 0; c < 4; c++) {
                int64_t sum = 0, q;
                if (i == dh - 1) {
                    q = (at(col(step * j), row(step * i), c) + at(col(step * j + cols[1]), row(step * i), c)) >> 1;
                } else {
                    for (int64_t m = 0; m < step; m++) {
                        for (int64_t k : cols) sum += at(col(step * j + k), row(step * i + m), c);
                    }
                    q = sum / (2 * step);
                }
                v |= static_cast<uint32_t>(q) << (8 * c);
            }
            out[i * dw + j] = v;
        }
    }
    return out;
}

TEST_F(CgResize, ShrinkKernelsFollowTheirDefinition) {
    for (int32_t mode : {42, 43}) {
        for (int32_t size : {1, 9, 18}) {
            SCOPED_TRACE(testing::Message() << mode << " " << size);
            uint32_t seed = 9;
            TreeNode* n = Node(37, 29, [&seed](int32_t, int32_t) { return seed = seed * 1664525u + 1013904223u; });
            const std::vector<uint32_t> src = Pixels(n);
            ASSERT_EQ(Resize(n, size, size * 3 / 4 + 1, mode), 0);
            EXPECT_EQ(Pixels(n), ShrinkByDefinition(src, 37, 29, size, size * 3 / 4 + 1, mode == 43 ? 2 : 4));
        }
    }
}

TEST_F(CgResize, WeightedKernelsKeepAConstantPicture) {
    for (int32_t mode : {31, 41, 51}) {
        for (int32_t size : {3, 17, 40}) {
            TreeNode* n = Solid(11, 9, 0x80C04020);
            ASSERT_EQ(Resize(n, size, size * 2 / 3 + 1, mode), 0);
            const CgImage* c = Rec(n);
            if (mode == 41 && (size > 11 || size * 2 / 3 + 1 > 9)) continue;
            for (int32_t y = 0; y < c->height; y++) {
                for (int32_t x = 0; x < c->width; x++) ASSERT_EQ(Get(c, x, y), 0x80C04020u) << mode << " " << x << "," << y;
            }
        }
    }
    EXPECT_NEAR(LanczosKernel(0.5), 0.5732, 1e-4);
    EXPECT_EQ(LanczosKernel(2.5) != 0.0, true);  // distances between 2 and 3 still weigh
    EXPECT_EQ(LanczosKernel(3.2), 0.0);
}

TEST_F(CgResize, SecondCgBuffersAreReusedWhereThePartAllows) {
    TreeNode* t = Solid(100, 100, 0xFF102030, 1);
    TreeNode* same = Solid(50, 40, 0xFFFFFFFF, 0);
    const uint8_t* kept = Rec(same)->pixels;
    ASSERT_EQ(Resize(t, 50, 40, 10, same), 0);
    EXPECT_EQ(Rec(same)->pixels, kept);
    EXPECT_EQ(Rec(same)->hasAlpha, 0);  // a kept buffer does not take hasAlpha
    EXPECT_EQ(Get(same, 3, 3), 0xFF102030u);

    TreeNode* other = Solid(100, 100, 0, 0);
    Rec(other)->reuseOnShrink = 1;
    kept = Rec(other)->pixels;
    ASSERT_EQ(Resize(t, 50, 40, 10, other), 0);
    EXPECT_EQ(Rec(other)->pixels, kept);
    EXPECT_EQ(Rec(other)->width, 50);
    EXPECT_EQ(Rec(other)->height, 40);
    ASSERT_EQ(Resize(t, 20, 100, 10, other), 0);  // not smaller in both: a new buffer
    EXPECT_EQ(Rec(other)->width, 20);
    EXPECT_EQ(Rec(other)->hasAlpha, 1);

    // A second CG without pixels whose size matches cannot lend its buffer.
    TreeNode* empty = Solid(0, 0, 0);
    EXPECT_EQ(Resize(t, 1, 1, 10, empty), -1);
    // Unknown modes change nothing.
    EXPECT_EQ(Resize(t, 10, 10, 33), 0);
    EXPECT_EQ(Rec(t)->width, 100);
}

TEST_F(CgResize, ResizingIntoItselfReadsTheOldPicture) {
    TreeNode* t = Coordinates(8, 8);
    ASSERT_EQ(ResizeCg(t, t, 0, 0, 300, 300, 800, 800, 1, 10), 0);  // 4 x 4 onto 8 x 8
    EXPECT_EQ(Get(t, 7, 7), Code(3, 3));
    EXPECT_EQ(Get(t, 2, 5), Code(1, 2));
}

TEST_F(CgResize, RotationAnglesReduceAndQuarterTurnsGiveThePictureBack) {
    const int32_t n = 9;
    TreeNode* src = Coordinates(n, n);
    auto rotated = [&](int32_t angle, int32_t mode) {
        TreeNode* out = Solid(1, 1, 0);
        EXPECT_EQ(RotateCg(src, out, angle, 1, mode), 0);
        return Pixels(out);
    };
    EXPECT_EQ(rotated(0, 11), Pixels(src));
    EXPECT_EQ(rotated(360, 11), Pixels(src));
    EXPECT_EQ(rotated(-90, 11), rotated(270, 11));
    EXPECT_EQ(rotated(450, 12), rotated(90, 12));
    // 90 degrees draws every column, the last one too: D(x, y) = S(n - 1 - y, x).
    const std::vector<uint32_t> quarter = rotated(90, 11);
    for (int32_t y = 0; y < n; y++) {
        for (int32_t x = 0; x < n; x++) ASSERT_EQ(quarter[y * n + x], Code(n - 1 - y, x)) << x << "," << y;
    }
    // 180 is the point reflection.
    EXPECT_EQ(rotated(180, 12)[0], Code(n - 1, n - 1));
    // Four quarter turns give the original back, in both kernel modes.
    for (int32_t mode : {11, 12}) {
        TreeNode* t = Coordinates(n, n);
        for (int i = 0; i < 4; i++) ASSERT_EQ(RotateCg(t, nullptr, 90, 0, mode), 0);
        EXPECT_EQ(Pixels(t), Pixels(src)) << mode;
    }
}

TEST_F(CgResize, QuarterTurnBandAndUncoveredPixels) {
    // 100 x 60 at 90 degrees keeps its size; columns 0..19 and 80..99 are background.
    for (int32_t mode : {11, 12}) {
        TreeNode* t = Solid(100, 60, 0xFFABCDEF);
        TreeNode* out = Solid(100, 60, 0xFF111111);
        ASSERT_EQ(RotateCg(t, out, 90, 1, mode), 0);
        EXPECT_EQ(Rec(out)->width, 100);
        for (int32_t y = 0; y < 60; y++) {
            ASSERT_EQ(Get(out, 19, y), 0u) << mode;
            ASSERT_EQ(Get(out, 20, y), 0xFFABCDEFu) << mode;
            ASSERT_EQ(Get(out, 79, y), 0xFFABCDEFu) << mode;
            ASSERT_EQ(Get(out, 80, y), 0u) << mode;
        }
    }
    // 30 degrees: mode 11 clears the corners, mode 12 into a second CG of the same size keeps
    // its earlier pixels there.
    TreeNode* t = Solid(40, 30, 0xFFABCDEF);
    TreeNode* filled = Solid(40, 30, 0xFF111111);
    TreeNode* over = Solid(40, 30, 0xFF111111);
    ASSERT_EQ(RotateCg(t, filled, 30, 1, 11), 0);
    ASSERT_EQ(RotateCg(t, over, 30, 1, 12), 0);
    EXPECT_EQ(Get(filled, 0, 0), 0u);
    EXPECT_EQ(Get(over, 0, 0), 0xFF111111u);
    EXPECT_EQ(Get(filled, 20, 15), 0xFFABCDEFu);
    EXPECT_EQ(Get(over, 20, 15), 0xFFABCDEFu);
    // hasAlpha: the target's after 180 and 360, 1 otherwise.
    struct Row {
        int32_t angle;
        uint8_t alpha;
    };
    for (const Row& row : {Row{180, 0}, Row{360, 0}, Row{-180, 0}, Row{45, 1}, Row{90, 1}}) {
        TreeNode* r = Solid(6, 4, 0xFF000000);
        ASSERT_EQ(RotateCg(r, nullptr, row.angle, 0, 11), 0);
        EXPECT_EQ(Rec(r)->hasAlpha, row.alpha) << row.angle;
    }
}

}  // namespace
