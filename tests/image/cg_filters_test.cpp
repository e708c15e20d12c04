// The pixel filters called directly on pictures held in vectors: the worked values of each
// filter, the properties that must hold (blur forms agree with a window re-summed afresh, zero
// waves and swirls copy, alpha handling), and the flip of a rectangle away from row 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/cg_filters.h"
#include "include/cg_image.h"

namespace {

using Picture = std::vector<uint8_t>;

// A w x h picture whose pixel (x, y) is f(x, y) as 0xAARRGGBB.
template <typename F>
Picture Make(int32_t w, int32_t h, F f) {
    Picture p(static_cast<size_t>(w) * h * 4);
    for (int32_t y = 0; y < h; y++) {
        for (int32_t x = 0; x < w; x++) {
            const uint32_t v = f(x, y);
            std::memcpy(&p[(static_cast<size_t>(y) * w + x) * 4], &v, 4);
        }
    }
    return p;
}
Picture Noise(int32_t w, int32_t h, uint32_t seed) {
    return Make(w, h, [&seed](int32_t, int32_t) {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    });
}
uint32_t At(const Picture& p, int32_t w, int32_t x, int32_t y) {
    uint32_t v;
    std::memcpy(&v, &p[(static_cast<size_t>(y) * w + x) * 4], 4);
    return v;
}
PixelOpArea Area(int32_t w, int32_t h, int32_t l, int32_t t, int32_t r, int32_t b) {
    return PixelOpArea{l, t, r, b, w, h, r - l + 1, b - t + 1};
}
PixelOpArea Whole(int32_t w, int32_t h) { return Area(w, h, 0, 0, w - 1, h - 1); }
PixelOpParams Value(int32_t v, uint8_t hasAlpha = 0) { return PixelOpParams{v, 0, hasAlpha, 0, nullptr}; }

// Runs a filter over the rectangle into a new picture of the rectangle's size.
Picture Apply(PixelFilter f, const Picture& src, const PixelOpArea& a, const PixelOpParams& p) {
    Picture out(static_cast<size_t>(a.rw) * a.rh * 4, 0xEE);
    EXPECT_EQ(f(out.data(), src.data(), a, p), 0);
    return out;
}
// The rectangle of src as a picture of its own.
Picture Cut(const Picture& src, const PixelOpArea& a) { return Apply(CopyCgRect, src, a, Value(0)); }

uint32_t Bgr(uint8_t b, uint8_t g, uint8_t r, uint8_t a = 0xFF) {
    return uint32_t{b} | uint32_t{g} << 8 | uint32_t{r} << 16 | uint32_t{a} << 24;
}

TEST(CgFilters, PerPixelColourFiltersGiveTheirWorkedValues) {
    struct Row {
        const char* what;
        PixelFilter filter;
        int32_t value;
        uint32_t in, out;
    };
    const Row rows[] = {
        {"brightness 128 is an identity", AdjustBrightness, 128, Bgr(100, 200, 50, 7), Bgr(100, 200, 50, 7)},
        {"brightness 0", AdjustBrightness, 0, Bgr(100, 200, 50), Bgr(0, 72, 0)},
        {"brightness 256", AdjustBrightness, 256, Bgr(100, 200, 50), Bgr(228, 255, 178)},
        {"balance 0x808080 is an identity", BalanceColour, 0x808080, Bgr(10, 128, 250, 9), Bgr(10, 128, 250, 9)},
        {"balance 0 gives black", BalanceColour, 0, Bgr(10, 128, 255), Bgr(0, 0, 0)},
        {"balance 0xFF8080 raises only red", BalanceColour, 0xFF8080, Bgr(10, 20, 30), Bgr(10, 20, 253)},
        {"threshold 0 gives white", ThresholdPixels, 0, Bgr(0, 0, 0, 5), Bgr(255, 255, 255, 5)},
        {"threshold 256 gives black", ThresholdPixels, 256, Bgr(255, 255, 255), Bgr(0, 0, 0)},
        {"threshold 128 on 128s", ThresholdPixels, 128, Bgr(128, 128, 128), Bgr(255, 255, 255)},
        {"threshold 128 just below", ThresholdPixels, 128, Bgr(128, 128, 127), Bgr(0, 0, 0)},
        {"negate", NegatePixels, 0, Bgr(0, 100, 255, 3), Bgr(255, 155, 0, 3)},
        {"saturation 128 is an identity", AdjustSaturation, 128, Bgr(10, 100, 200), Bgr(10, 100, 200)},
        {"saturation 0 gives grey", AdjustSaturation, 0, Bgr(10, 100, 200), Bgr(103, 103, 103)},
        // Grey 103; blue would fall below 0, so the factor is 10 * 128 / 93 = 13 for all three.
        {"saturation 256 stops at the first channel's bound", AdjustSaturation, 256, Bgr(10, 100, 200), Bgr(0, 99, 209)},
        {"sepia of white", ToneSepia, 0, Bgr(255, 255, 255), Bgr(210, 254, 255)},
        {"sepia of black", ToneSepia, 0, Bgr(0, 0, 0, 9), Bgr(0, 0, 17, 9)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Picture src = Make(1, 1, [&row](int32_t, int32_t) { return row.in; });
        Picture out = src;
        // Threshold works in place on a whole-size picture; the others write a new one.
        if (row.filter == ThresholdPixels) {
            row.filter(out.data(), out.data(), Whole(1, 1), Value(row.value));
        } else {
            out = Apply(row.filter, src, Whole(1, 1), Value(row.value));
        }
        EXPECT_EQ(At(out, 1, 0, 0), row.out);
    }
}

// The blur by its definition: each window re-summed from the clamped positions.
Picture BlurByDefinition(const Picture& src, const PixelOpArea& a, int64_t r, bool horizontal, bool vertical,
                         bool alpha) {
    Picture cur = Cut(src, a);
    const int32_t w = a.rw, h = a.rh;
    for (int pass = 0; pass < 2; pass++) {
        const bool along = pass == 0 ? horizontal : vertical;
        if (!along) continue;
        Picture next = cur;
        for (int32_t y = 0; y < h; y++) {
            for (int32_t x = 0; x < w; x++) {
                const int32_t pos = pass == 0 ? x : y, n = pass == 0 ? w : h;
                const int64_t lo = pos - r < 0 ? 0 : pos - r, hi = pos + r > n - 1 ? n - 1 : pos + r;
                for (int c = 0; c < (alpha ? 4 : 3); c++) {
                    uint32_t sum = 0;
                    for (int64_t i = lo; i <= hi; i++) {
                        const int64_t px = pass == 0 ? i : x, py = pass == 0 ? y : i;
                        sum += cur[(py * w + px) * 4 + c];
                    }
                    next[(static_cast<size_t>(y) * w + x) * 4 + c] = static_cast<uint8_t>(sum / (hi - lo + 1));
                }
            }
        }
        cur = next;
    }
    return cur;
}

TEST(CgFilters, BlursAgreeWithTheWindowResummedAfresh) {
    const Picture src = Noise(23, 17, 5);
    const PixelOpArea areas[] = {Whole(23, 17), Area(23, 17, 4, 3, 15, 12), Area(23, 17, 22, 0, 22, 16)};
    for (const PixelOpArea& a : areas) {
        for (int32_t radius : {-3, 0, 1, 2, 7, 300}) {
            for (uint8_t alpha : {0, 1}) {
                SCOPED_TRACE(testing::Message() << "rect " << a.left << "," << a.top << " radius " << radius
                                                << " alpha " << int(alpha));
                const int64_t r = radius <= 0 ? 1 : radius;
                const PixelOpParams p = Value(radius, alpha);
                const Picture both = BlurByDefinition(src, a, r, true, true, alpha);
                EXPECT_EQ(Apply(BlurPixels, src, a, p), both);
                EXPECT_EQ(Apply(BlurPixelsTwoPass, src, a, p), both);
                EXPECT_EQ(Apply(BlurPixelsHorizontal, src, a, p), BlurByDefinition(src, a, r, true, false, alpha));
                EXPECT_EQ(Apply(BlurPixelsVertical, src, a, p), BlurByDefinition(src, a, r, false, true, alpha));
            }
        }
    }
}

TEST(CgFilters, BlurEdgesShrinkTheWindowAndAlphaFollowsTheFlag) {
    // Three pixels wide, radius 5: every pixel is the mean of all three.
    const Picture src = Make(3, 1, [](int32_t x, int32_t) { return Bgr(uint8_t(x * 30), 0, 0, uint8_t(x * 90)); });
    const Picture plain = Apply(BlurPixelsHorizontal, src, Whole(3, 1), Value(5, 0));
    const Picture alpha = Apply(BlurPixelsHorizontal, src, Whole(3, 1), Value(5, 1));
    for (int32_t x = 0; x < 3; x++) {
        EXPECT_EQ(At(plain, 3, x, 0), Bgr(30, 0, 0, uint8_t(x * 90))) << x;  // alpha kept
        EXPECT_EQ(At(alpha, 3, x, 0), Bgr(30, 0, 0, 90)) << x;               // alpha blurred
    }
}

TEST(CgFilters, ZeroWavesAndSwirlsCopyAndWavesStayInsideTheRectangle) {
    const Picture src = Noise(31, 19, 9);
    const PixelOpArea a = Area(31, 19, 5, 4, 25, 14);
    for (PixelFilter f : {WaveDistortX, WaveDistortY, WaveDistortBoth, SwirlPixels}) {
        EXPECT_EQ(Apply(f, src, a, PixelOpParams{0, 33, 0, 0, nullptr}), Cut(src, a));
    }
    // Outside the rectangle the picture is one colour that no wave may bring in.
    const Picture framed = Make(31, 19, [](int32_t x, int32_t y) {
        return (x >= 5 && x <= 25 && y >= 4 && y <= 14) ? Bgr(uint8_t(x), uint8_t(y), 1) : 0xFF00FF00u;
    });
    for (PixelFilter f : {WaveDistortX, WaveDistortY, WaveDistortBoth}) {
        for (int32_t amplitude : {7, -40, 2000000000}) {
            const Picture out = Apply(f, framed, a, PixelOpParams{amplitude, 0x7FFFFFF0u, 0, 0, nullptr});
            for (size_t i = 0; i < out.size(); i += 4) ASSERT_EQ(out[i + 2], 1) << amplitude;
        }
    }
}

TEST(CgFilters, WaveWorkedValues) {
    // Amplitude 10 along x with phase 15: row y moves by trunc(10 * sin(y + 15 degrees)).
    const Picture src = Make(40, 201, [](int32_t x, int32_t) { return Bgr(uint8_t(x), 0, 0); });
    const Picture out = Apply(WaveDistortX, src, Whole(40, 201), PixelOpParams{10, 15, 0, 0, nullptr});
    EXPECT_EQ(At(out, 40, 0, 30), Bgr(7, 0, 0));    // sin 45 = 0.707
    EXPECT_EQ(At(out, 40, 0, 45), Bgr(8, 0, 0));    // sin 60 = 0.866
    EXPECT_EQ(At(out, 40, 35, 45), Bgr(39, 0, 0));  // clamped to the right edge
    EXPECT_EQ(At(out, 40, 10, 185), Bgr(7, 0, 0));  // sin 200 = -0.342: trunc gives -3
    EXPECT_EQ(At(out, 40, 1, 185), Bgr(0, 0, 0));   // clamped to the left edge
    // Along y the phase is added to the column: column 45 - 15 = 30 moves by 7 rows.
    const Picture tall = Make(60, 20, [](int32_t, int32_t y) { return Bgr(0, uint8_t(y), 0); });
    const Picture down = Apply(WaveDistortY, tall, Whole(60, 20), PixelOpParams{10, 15, 0, 0, nullptr});
    EXPECT_EQ(At(down, 60, 30, 0), Bgr(0, 7, 0));  // cos 45 = 0.707
}

TEST(CgFilters, SwirlTurnsTheCentreMostAndTheRimLeast) {
    const int32_t n = 41;
    const Picture src = Make(n, n, [](int32_t x, int32_t y) { return Bgr(uint8_t(x), uint8_t(y), 0); });
    const Picture out = Apply(SwirlPixels, src, Whole(n, n), Value(900));
    // Next to the centre (20, 20) the turn is almost 90 degrees: (22, 20) reads near (20, 22).
    const uint32_t near = At(out, n, 22, 20);
    EXPECT_LE(std::abs(int(near & 0xFF) - 20), 1);
    EXPECT_LE(std::abs(int((near >> 8) & 0xFF) - 22), 1);
    // At the corners (distance 28 of 30) the angle has fallen to 6 degrees: a shift of 3 at most.
    const uint32_t corner = At(out, n, 0, 0);
    EXPECT_LE(corner & 0xFF, 3u);
    EXPECT_LE((corner >> 8) & 0xFF, 3u);
}

TEST(CgFilters, MirrorFlipAndCopyMovePixelsWhole) {
    const Picture src = Make(100, 6, [](int32_t x, int32_t y) { return Bgr(uint8_t(x), uint8_t(y), 0, uint8_t(x + y)); });
    // The mirror is taken about the whole CG's centre line: columns 99 down to 90.
    const Picture mirrored = Apply(MirrorHorizontal, src, Area(100, 6, 0, 0, 9, 5), Value(0));
    for (int32_t k = 0; k < 10; k++) EXPECT_EQ(At(mirrored, 10, k, 2), At(src, 100, 99 - k, 2)) << k;
    // A flipped rectangle takes its own rows, bottom first (rows 4 down to 2, not 2 down to 0).
    const Picture flipped = Apply(FlipVertical, src, Area(100, 6, 10, 2, 19, 4), Value(0));
    for (int32_t l = 0; l < 3; l++) EXPECT_EQ(At(flipped, 10, 0, l), At(src, 100, 10, 4 - l)) << l;
    const Picture whole = Apply(FlipVertical, src, Whole(100, 6), Value(0));
    EXPECT_EQ(At(whole, 100, 7, 0), At(src, 100, 7, 5));
}

TEST(CgFilters, MosaicCellsFollowTheCentredGrid) {
    // 10 x 10 with block 4: grid lines at 1, 5 and 9, cells 1, 4, 4 and 1 wide.
    const Picture src = Make(10, 10, [](int32_t x, int32_t y) { return Bgr(uint8_t(x * 10), uint8_t(y * 10), 0, uint8_t(x)); });
    const Picture out = Apply(MosaicPixels, src, Whole(10, 10), Value(4));
    const int32_t cellOf[10] = {0, 1, 1, 1, 1, 2, 2, 2, 2, 3};
    const int32_t meanTimes10[4] = {0, 25, 65, 90};  // mean column of each cell, times 10
    for (int32_t y = 0; y < 10; y++) {
        for (int32_t x = 0; x < 10; x++) {
            const uint32_t v = At(out, 10, x, y);
            ASSERT_EQ(v & 0xFF, uint32_t(meanTimes10[cellOf[x]])) << x << "," << y;
            ASSERT_EQ((v >> 8) & 0xFF, uint32_t(meanTimes10[cellOf[y]])) << x << "," << y;
            ASSERT_EQ(v >> 24, uint32_t(x));  // each pixel keeps its alpha
        }
    }
}

TEST(CgFilters, ScatterExchangesColoursWithinBlocksAndKeepsAlpha) {
    const Picture src = Noise(16, 12, 3);
    EXPECT_EQ(Apply(ScatterPixels, src, Whole(16, 12), Value(0)), src);
    EXPECT_EQ(Apply(ScatterPixels, src, Whole(16, 12), Value(1)), src);
    std::srand(7);
    const Picture out = Apply(ScatterPixels, src, Whole(16, 12), Value(2));
    EXPECT_NE(out, src);
    // One pass: blocks at even positions forward, then the same blocks backward; colours stay
    // inside their block and alpha bytes stay where they were.
    for (int32_t by = 0; by < 12; by += 2) {
        for (int32_t bx = 0; bx < 16; bx += 2) {
            std::vector<uint32_t> before, after;
            for (int32_t i = 0; i < 4; i++) {
                const int32_t x = bx + (i & 1), y = by + (i >> 1);
                before.push_back(At(src, 16, x, y) & 0xFFFFFF);
                after.push_back(At(out, 16, x, y) & 0xFFFFFF);
                ASSERT_EQ(At(out, 16, x, y) >> 24, At(src, 16, x, y) >> 24);
            }
            std::sort(before.begin(), before.end());
            std::sort(after.begin(), after.end());
            ASSERT_EQ(before, after) << bx << "," << by;
        }
    }
}

TEST(CgFilters, FillModesAndTheAlphaFlag) {
    struct Row {
        int32_t mode;
        uint32_t value;
        bool whole;
        uint32_t pixel;
        uint8_t hasAlpha;
    };
    const Row rows[] = {
        {1, 0x7F123456, true, 0xFF123456, 7},  // mode 1 forces alpha 255, hasAlpha untouched
        {2, 0xFF, true, 0xFF0A0B0C, 0},
        {2, 0xFF, false, 0xFF0A0B0C, 1},
        {2, 0x1280, true, 0x800A0B0C, 1},
        {3, 0xFF010203, true, 0xFF010203, 0},
        {3, 0xFF010203, false, 0xFF010203, 1},
        {3, 0x40010203, true, 0x40010203, 1},
        {4, 0x40010203, true, 0x010A0B0C, 7},  // other modes change nothing
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << " value " << row.value);
        CgImage target{};
        target.hasAlpha = 7;
        Picture p = Make(4, 4, [](int32_t, int32_t) { return 0x010A0B0Cu; });
        const PixelOpArea a = row.whole ? Whole(4, 4) : Area(4, 4, 1, 1, 2, 2);
        FillCgRect(p.data(), p.data(), a, PixelOpParams{int32_t(row.value), 0, 0, row.mode, &target});
        EXPECT_EQ(At(p, 4, 1, 1), row.pixel);
        EXPECT_EQ(At(p, 4, 3, 3), row.whole ? row.pixel : 0x010A0B0Cu);
        EXPECT_EQ(target.hasAlpha, row.hasAlpha);
    }
}

}  // namespace
