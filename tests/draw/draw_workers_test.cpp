// The draw workers: band split, one and two workers giving the same picture, the box shrink,
// and the shutdown wake-up that runs no job.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/object_tree.h"
#include "core/span_kernels.h"
#include "draw/blend_kernels.h"
#include "draw/blend_modes.h"
#include "draw/compositor.h"
#include "draw/draw_workers.h"
#include "image/cg_image.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "tests/support/cg_scene.h"

namespace {

class DrawWorkers : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallPlatform(HeadlessPlatformOps());
        HeadlessReset();
        QuitFlag = 0;
        FillSpanKernelTable(&PixelKernelTable, 2, SPAN_KERNELS_SIMD);
        InstallBlendKernels();
    }
    void TearDown() override { StopDrawWorkers(); }
};

TEST_F(DrawWorkers, TwoWorkersSplitFiveRowsTwoAndThree) {
    StartDrawWorkers(2);
    ASSERT_EQ(DrawWorkerCount, 2);
    std::vector<uint8_t> dst(4 * 4, 0), src(10 * 10 * 4, 0);
    ShrinkBoxAverage(dst.data(), src.data(), 0, 0, 0, 0, 10, 10, 1, 5);
    EXPECT_EQ(DrawJobTable[0].firstRow, 0);
    EXPECT_EQ(DrawJobTable[0].endRow, 2);
    EXPECT_EQ(DrawJobTable[1].firstRow, 2);
    EXPECT_EQ(DrawJobTable[1].endRow, 5);
    StopDrawWorkers();
    StartDrawWorkers(1);
    ASSERT_EQ(DrawWorkerCount, 1);
    ShrinkBoxAverage(dst.data(), src.data(), 0, 0, 0, 0, 10, 10, 1, 5);
    EXPECT_EQ(DrawJobTable[0].firstRow, 0);
    EXPECT_EQ(DrawJobTable[0].endRow, 5);
}

// A window of 97 x 61 (odd, so the bands are uneven) with layers in several modes, alpha and a
// mask, composed with no worker, one worker and two workers.
std::vector<uint8_t> ComposeScene(int workers) {
    StopDrawWorkers();
    if (workers > 0) StartDrawWorkers(workers);
    TreeNode* root = BuildObjectTrees(97, 61);
    CompositorWindows[0] = CompositorWindow{root, 1, 97, 61, 0};
    const SceneLayer layers[] = {
        {"mask", 0, 0, 50, 40, 0, 0, 256, false},    {"base", -5, -3, 120, 70, 0, 0, 256, false},
        {"add", 10, 5, 50, 40, BLEND_ADD, 0, 200, false}, {"soft", 30, 20, 50, 40, BLEND_SOFT_LIGHT, 1, 256, false},
        {"diff", 40, -9, 50, 40, BLEND_DIFFERENCE, 0, 100, false}, {"masked", 5, 25, 50, 40, BLEND_OVERLAY, 1, 180, true},
    };
    AddSceneLayers(layers, std::size(layers), 12345, 150, 1);
    CgImage* w0 = static_cast<CgImage*>(root->payload);
    w0->dirtyRect = CgRect{0, 0, 96, 60};
    w0->hasDirtyRect = 1;
    w0->dirty = 1;
    EXPECT_EQ(ComposeWindow(0), 0);
    std::vector<uint8_t> picture(w0->pixels, w0->pixels + 97 * 61 * 4);
    CompositorWindows[0] = CompositorWindow{};
    FreeObjectTrees();
    return picture;
}

TEST_F(DrawWorkers, OneAndTwoWorkersGiveTheSamePicture) {
    const std::vector<uint8_t> inline_picture = ComposeScene(0);
    const std::vector<uint8_t> one = ComposeScene(1);
    const std::vector<uint8_t> two = ComposeScene(2);
    EXPECT_EQ(one, inline_picture);
    EXPECT_EQ(two, one);
    EXPECT_NE(std::vector<uint8_t>(97 * 61 * 4, 0), one);  // something was drawn
}

std::vector<uint8_t> Pattern(int w, int h) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4 + static_cast<size_t>(w) * 4 + 4, 0);
    for (size_t i = 0; i < static_cast<size_t>(w) * h * 4; ++i) p[i] = static_cast<uint8_t>(i * 31 + i / 7);
    return p;
}

TEST_F(DrawWorkers, BoxShrinkAveragesBlocksByTheWidthFactor) {
    StartDrawWorkers(2);
    struct Case {
        int sw, sh, dw, dh;
    };
    for (const Case c : {Case{640, 480, 320, 240}, Case{900, 300, 100, 33}}) {
        const std::vector<uint8_t> src = Pattern(c.sw, c.sh);
        std::vector<uint8_t> dst(static_cast<size_t>(c.dw) * c.dh * 4, 0xEE);
        ShrinkBoxAverage(dst.data(), src.data(), 0, 0, 0, 0, c.sw, c.sh, c.dw, c.dh);
        const int k = c.sw / c.dw;
        for (int y = 0; y < c.dh; y += 7) {
            for (int x = 0; x < c.dw; x += 5) {
                for (int b = 0; b < 4; ++b) {
                    int want;
                    if (k == 2) {
                        // Level 2: the average of the two vertical averages, rounding up.
                        auto at = [&](int xx, int yy) { return src[(static_cast<size_t>(yy) * c.sw + xx) * 4 + b]; };
                        const int left = (at(2 * x, 2 * y) + at(2 * x, 2 * y + 1) + 1) >> 1;
                        const int right = (at(2 * x + 1, 2 * y) + at(2 * x + 1, 2 * y + 1) + 1) >> 1;
                        want = (left + right + 1) >> 1;
                    } else {
                        int sum = 0;
                        for (int yy = 0; yy < k; ++yy) {
                            for (int xx = 0; xx < k; ++xx) sum += src[((static_cast<size_t>(k) * y + yy) * c.sw + k * x + xx) * 4 + b];
                        }
                        want = sum / (k * k);
                    }
                    ASSERT_EQ(dst[(static_cast<size_t>(y) * c.dw + x) * 4 + b], want)
                        << c.sw << "->" << c.dw << " at " << x << "," << y << " byte " << b;
                }
            }
        }
    }
}

TEST_F(DrawWorkers, BoxShrinkNeverReadsOutsideTheSource) {
    StartDrawWorkers(2);
    std::vector<uint8_t> src = Pattern(20, 10);
    // Destination wider than the source (k = 0): nothing drawn.
    std::vector<uint8_t> wide(40 * 2 * 4, 0xEE);
    ShrinkBoxAverage(wide.data(), src.data(), 0, 0, 0, 0, 20, 10, 40, 2);
    EXPECT_EQ(wide, std::vector<uint8_t>(40 * 2 * 4, 0xEE));
    // k = 10 but three rows asked of a 10-row source: only row 0 has a whole block.
    std::vector<uint8_t> tall(2 * 3 * 4, 0xEE);
    ShrinkBoxAverage(tall.data(), src.data(), 0, 0, 0, 0, 20, 10, 2, 3);
    EXPECT_NE(tall[0], 0xEE);
    EXPECT_EQ(tall[8], 0xEE);
    EXPECT_EQ(tall[16], 0xEE);
    // An origin that pushes the blocks off the right edge.
    std::vector<uint8_t> shifted(2 * 1 * 4, 0xEE);
    ShrinkBoxAverage(shifted.data(), src.data(), 15, 0, 0, 0, 20, 10, 2, 1);
    EXPECT_EQ(shifted, std::vector<uint8_t>(8, 0xEE));
}

TEST_F(DrawWorkers, WorkersWokenAtShutdownRunNoJob) {
    StartDrawWorkers(2);
    std::vector<uint8_t> src = Pattern(20, 10);
    std::vector<uint8_t> dst(10 * 5 * 4, 0);
    ShrinkBoxAverage(dst.data(), src.data(), 0, 0, 0, 0, 20, 10, 10, 5);
    // The job records still hold the shrink; a wake-up to end must not run it again.
    std::fill(dst.begin(), dst.end(), 0xEE);
    StopDrawWorkers();
    EXPECT_EQ(DrawWorkersRunning(), 0);
    EXPECT_EQ(dst, std::vector<uint8_t>(10 * 5 * 4, 0xEE));
    // Without workers a dispatch runs on the caller.
    ShrinkBoxAverage(dst.data(), src.data(), 0, 0, 0, 0, 20, 10, 10, 5);
    EXPECT_NE(dst[0], 0xEE);
}

}  // namespace
