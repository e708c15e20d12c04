// CPU presentation on the headless backend: the scalers against hand-computed pixels, the two
// bilinear forms against each other, and the present decision (direct blit, scaler at 1:1,
// centred scaling when maximized or full screen, the platform stretch, the black paint once,
// the fall-back after a failed GPU present).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "cg_image.h"
#include "core/errors.h"
#include "core/span_kernels.h"
#include "draw/compositor.h"
#include "draw/presentation.h"
#include "draw/scaling.h"
#include "host/display_state.h"
#include "host/settings.h"
#include "host/windows.h"
#include "draw/gpu_context.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_gpu.h"
#include "script/engine_config.h"

namespace {

// One channel per pixel keeps the expectations readable: B = value, G, R, A = 0.
std::vector<uint8_t> Row(const std::vector<uint8_t>& blue) {
    std::vector<uint8_t> px(blue.size() * 4 + 64, 0);  // with room to spare, like a CG buffer
    for (size_t i = 0; i < blue.size(); i++) px[i * 4] = blue[i];
    return px;
}

std::vector<uint8_t> Blues(const std::vector<uint8_t>& px, size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; i++) out[i] = px[i * 4];
    return out;
}

TEST(Scaling, NearestRepeatsAndSkipsPixels) {
    std::vector<uint8_t> four = Row({10, 20, 30, 40});
    std::vector<uint8_t> out(8 * 4);
    ASSERT_EQ(ScaleNearest(out.data(), four.data(), 0, 0, 3, 0, 4, 1, 8, 1), 0);
    EXPECT_EQ(Blues(out, 8), (std::vector<uint8_t>{10, 10, 20, 20, 30, 30, 40, 40}));

    std::vector<uint8_t> eight = Row({0, 1, 2, 3, 4, 5, 6, 7});
    ASSERT_EQ(ScaleNearest(out.data(), eight.data(), 0, 0, 7, 0, 8, 1, 4, 1), 0);
    EXPECT_EQ(Blues(out, 4), (std::vector<uint8_t>{0, 2, 4, 6}));

    // A source rectangle hanging left of the source: those columns are cleared, not read.
    std::memset(out.data(), 0xEE, out.size());
    ASSERT_EQ(ScaleNearest(out.data(), four.data(), -2, 0, 1, 0, 4, 1, 4, 1), 0);
    EXPECT_EQ(Blues(out, 4), (std::vector<uint8_t>{0, 0, 10, 20}));
    EXPECT_EQ(out[1], 0);
}

TEST(Scaling, DestinationSizesOutsideTheTablesAreRefused) {
    std::vector<uint8_t> src = Row({1, 2});
    std::vector<uint8_t> out(8 * 4, 0xEE);
    EXPECT_EQ(ScaleNearest(out.data(), src.data(), 0, 0, 1, 0, 2, 1, 0, 1), -1);
    EXPECT_EQ(ScaleNearest(out.data(), src.data(), 0, 0, 1, 0, 2, 1, 1, 8193), -1);
    EXPECT_EQ(ScaleBilinear(out.data(), src.data(), 0, 0, 100, 0, 2, 1, 99, 100), -1);
    EXPECT_EQ(ScaleBilinearParallel(out.data(), src.data(), 0, 0, 100, 0, 2, 1, 819300, 100), -1);
    EXPECT_EQ(out[0], 0xEE);  // nothing drawn
}

TEST(Scaling, SharpenTableFollowsItsFormula) {
    std::vector<uint8_t> src = Row({0, 0});
    std::vector<uint8_t> out(4 * 4);
    ScaleBilinear(out.data(), src.data(), 0, 0, 100, 0, 2, 1, 200, 100);  // builds the table
    const struct { int k, s; } cases[] = {{0, 0}, {26, 0}, {27, 1}, {85, 74}, {128, 128},
                                          {170, 180}, {229, 254}, {230, 255}, {255, 255}};
    for (const auto& c : cases) EXPECT_EQ(BilinearSharpenTable[c.k], c.s) << "k " << c.k;
}

// 2 pixels onto 4: positions 0, 85/256, 170/256 and 1; horizontal fractions are sharpened
// (85 -> 74, 170 -> 180), vertical ones used as computed.
TEST(Scaling, BilinearEnlargementMatchesHandComputedPixels) {
    std::vector<uint8_t> across = Row({0, 200});
    std::vector<uint8_t> out(4 * 4 + 16);
    ASSERT_EQ(ScaleBilinear(out.data(), across.data(), 0, 0, 100, 0, 2, 1, 400, 100), 0);
    EXPECT_EQ(Blues(out, 4), (std::vector<uint8_t>{0, 57, 140, 200}));

    ASSERT_EQ(ScaleBilinear(out.data(), across.data(), 0, 0, 0, 100, 1, 2, 100, 400), 0);
    EXPECT_EQ(Blues(out, 4), (std::vector<uint8_t>{0, 66, 132, 200}));
}

TEST(Scaling, BilinearAtEqualSizeCopiesExactly) {
    std::mt19937 rng(7);
    const int w = 13, h = 9;
    std::vector<uint8_t> src((w * h + w + 1) * 4);
    for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> serial(w * h * 4), parallel(w * h * 4);
    ASSERT_EQ(ScaleBilinear(serial.data(), src.data(), 0, 0, 100 * w - 100, 100 * h - 100, w, h, 100 * w, 100 * h), 0);
    ASSERT_EQ(ScaleBilinearParallel(parallel.data(), src.data(), 0, 0, 100 * w - 100, 100 * h - 100, w, h, 100 * w, 100 * h), 0);
    EXPECT_EQ(0, std::memcmp(serial.data(), src.data(), serial.size()));
    EXPECT_EQ(0, std::memcmp(parallel.data(), src.data(), parallel.size()));
}

// The parallel form rounds through the high-half multiply: every byte within one step of the
// serial form, over enlargements and reductions, on the draw workers.
TEST(Scaling, ParallelBilinearStaysWithinOneStepOfSerial) {
    StartDrawWorkers(2);
    std::mt19937 rng(11);
    const struct { int sw, sh, dw, dh; } sizes[] = {{37, 23, 61, 50}, {61, 50, 37, 23}, {5, 3, 640, 2}, {128, 96, 127, 95}};
    for (const auto& s : sizes) {
        std::vector<uint8_t> src(static_cast<size_t>(s.sw * s.sh + s.sw + 1) * 4);
        for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> a(static_cast<size_t>(s.dw * s.dh) * 4), b(a.size());
        int32_t x1 = 100 * s.sw - 100, y1 = 100 * s.sh - 100;
        ASSERT_EQ(ScaleBilinear(a.data(), src.data(), 0, 0, x1, y1, s.sw, s.sh, 100 * s.dw, 100 * s.dh), 0);
        ASSERT_EQ(ScaleBilinearParallel(b.data(), src.data(), 0, 0, x1, y1, s.sw, s.sh, 100 * s.dw, 100 * s.dh), 0);
        int worst = 0;
        for (size_t i = 0; i < a.size(); i++) worst = std::max(worst, std::abs(a[i] - b[i]));
        EXPECT_LE(worst, 1) << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh;
        // The last destination pixel of an enlargement lands on the last source pixel.
        size_t last = a.size() - 4, last_src = static_cast<size_t>(s.sw * s.sh - 1) * 4;
        if (s.dw >= s.sw && s.dh >= s.sh) {
            EXPECT_EQ(a[last], src[last_src]);
        }
    }
    StopDrawWorkers();
}

TEST(Scaling, SimdRowsEqualScalarRows) {
    std::mt19937 rng(3);
    std::vector<uint8_t> row0(64 * 4), row1(64 * 4), a(64 * 4), b(64 * 4);
    for (uint8_t& v : row0) v = static_cast<uint8_t>(rng());
    for (uint8_t& v : row1) v = static_cast<uint8_t>(rng());
    for (int c = 0; c < 64; c++) {
        ScaleColumnTable[c] = static_cast<int64_t>(rng() % 64) * 4;
        for (uint16_t& w : ScaleColumnWeightTable[c]) w = static_cast<uint16_t>(c * 4);
    }
    for (uint32_t fy : {0u, 1u, 128u, 255u}) {
        BilinearParallelRowScalar(a.data(), row0.data(), row1.data(), 0, 64, fy, 63 * 4);
        BilinearParallelRowSimd(b.data(), row0.data(), row1.data(), 0, 64, fy, 63 * 4);
        EXPECT_EQ(a, b) << "parallel fy " << fy;
    }
    // The serial form's table: whole source columns in the high bits, the fraction below.
    for (int c = 0; c < 64; c++) ScaleColumnTable[c] = static_cast<int64_t>(rng() % 64) * 256 + c * 4;
    for (uint32_t fy : {0u, 1u, 128u, 255u}) {
        BilinearSerialRowScalar(a.data(), row0.data(), row1.data(), 0, 64, fy, 0, 64);
        BilinearSerialRowSimd(b.data(), row0.data(), row1.data(), 0, 64, fy, 0, 64);
        EXPECT_EQ(a, b) << "serial fy " << fy;
    }
}

// ---- the present decision ---------------------------------------------------------------------

class Presentation : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();
        InstallPlatform(HeadlessPlatformOps());
        ResetEngineSettings();
        ResetErrorReporting();
        QuitFlag = 0;
        DisplayState = DisplayStateRecord{};
        CreateWindowContexts();
        w_ = WindowContextTable[0];
        w_->width = 4;
        w_->height = 2;
        w_->shown = 1;
        SetupWindowContext(w_, "t");
        PlatformWindowDesc desc{"t", 0, 0, 8, 4, 0};
        w_->hwnd = Platform->CreateWindow(&desc);
        SetBuffer(4, 2, 4, 2);
        // A 4 x 2 picture with distinct blues.
        pixels_ = Row({10, 20, 30, 40, 50, 60, 70, 80});
        image_ = CgImage{};
        image_.width = 4;
        image_.height = 2;
        image_.visible = 1;
        image_.dirty = 1;
        image_.pixels = pixels_.data();
        image_.updateRect = CgRect{0, 0, 3, 1};
        node_ = TreeNode{};
        node_.payload = &image_;
        w_->rootCg = &node_;
    }
    void TearDown() override {
        ReleaseScaledFrameBuffer();
        CompositorWindows[0] = CompositorWindow{};
        QuitFlag = 0;
    }

    void SetBuffer(int32_t vw, int32_t vh, int32_t bw, int32_t bh) {
        DisplayState.viewWidth = vw;
        DisplayState.viewHeight = vh;
        DisplayState.bufferWidth = bw;
        DisplayState.bufferHeight = bh;
        ResizeScaledFrameBuffer(bw, bh);
    }
    const HeadlessWindow* Window() const { return HeadlessGetWindow(w_->hwnd); }
    // Blue of client pixel (x, y).
    uint8_t Shown(int x, int y) const {
        const HeadlessWindow* h = Window();
        return h->picture[(static_cast<size_t>(y) * h->picture_width + x) * 4];
    }

    WindowContext* w_ = nullptr;
    std::vector<uint8_t> pixels_;
    CgImage image_{};
    TreeNode node_{};
};

TEST_F(Presentation, WholeUpdateIsBlittedAndPartialGoesThroughTheScalerUnchanged) {
    UseBilinearScaling = 1;
    ASSERT_EQ(PresentWindow(0), 0);
    EXPECT_EQ(Window()->present_count, 1u);
    EXPECT_EQ(Shown(0, 0), 10);
    EXPECT_EQ(Shown(3, 1), 80);
    EXPECT_EQ(w_->blackPainted, 1);

    std::memset(ScaledFrameBuffer, 0xEE, static_cast<size_t>(ScaledFrameBufferBytes));
    image_.updateRect = CgRect{1, 0, 2, 1};  // only a part changed
    PresentWindow(0);
    EXPECT_EQ(Window()->present_count, 2u);
    EXPECT_EQ(ScaledFrameBuffer[0], 10);  // the picture went through the buffer at 1:1
    EXPECT_EQ(ScaledFrameBuffer[7 * 4], 80);
    EXPECT_EQ(Shown(2, 1), 70);

    image_.dirty = 0;  // nothing changed: nothing presented
    PresentWindow(0);
    EXPECT_EQ(Window()->present_count, 2u);
}

// A partial update of a picture of the buffer's size shows exactly what the scaler makes of it
// (the 1:1 copy stands in for it), windowed with either setting and maximized, on a wide odd
// picture whose weights would show any drift. The buffer starts scribbled over: the first case
// copies the whole picture, the later ones only their update rectangle.
TEST_F(Presentation, PartialUpdateAtOneToOneShowsTheScalersPixels) {
    const int32_t w = 1283, h = 7;
    std::mt19937 rng(5);
    std::vector<uint8_t> picture((static_cast<size_t>(w) * h + w + 1) * 4);
    for (uint8_t& b : picture) b = static_cast<uint8_t>(rng());
    image_.width = w;
    image_.height = h;
    image_.pixels = picture.data();
    PlatformWindowDesc desc{"t", 0, 0, w, h, 0};
    w_->hwnd = Platform->CreateWindow(&desc);
    SetBuffer(w, h, w, h);
    std::memset(ScaledFrameBuffer, 0xEE, static_cast<size_t>(ScaledFrameBufferBytes));
    const size_t bytes = static_cast<size_t>(w) * h * 4;
    struct Case { const char* name; uint8_t bilinear; uint8_t maximized; };
    for (const Case& k : {Case{"windowed bilinear", 1, 0}, Case{"windowed nearest", 0, 0},
                          Case{"maximized", 0, 1}}) {
        UseBilinearScaling = k.bilinear;
        DisplayState.maximized = k.maximized;
        image_.dirty = 1;
        image_.updateRect = CgRect{100, 2, 900, 5};
        std::vector<uint8_t> expected(bytes + 4 * w + 4);
        const bool bilinear = k.bilinear == 1 || k.maximized == 1;
        const bool parallel = CpuFeatureFlags.sse != 0 && AllowSse != 0;
        int result = !bilinear ? ScaleNearest(expected.data(), picture.data(), 0, 0, w - 1, h - 1, w, h, w, h)
                     : parallel ? ScaleBilinearParallel(expected.data(), picture.data(), 0, 0, 100 * w - 100,
                                                        100 * h - 100, w, h, 100 * w, 100 * h)
                                : ScaleBilinear(expected.data(), picture.data(), 0, 0, 100 * w - 100,
                                                100 * h - 100, w, h, 100 * w, 100 * h);
        ASSERT_EQ(result, 0) << k.name;
        PresentWindow(0);
        const HeadlessWindow* shown = Window();
        ASSERT_EQ(shown->picture.size(), bytes) << k.name;
        EXPECT_EQ(0, std::memcmp(shown->picture.data(), expected.data(), bytes)) << k.name;
        EXPECT_EQ(0, std::memcmp(shown->picture.data(), picture.data(), bytes)) << k.name;
    }
}

// Partial frames one after another at 1:1 copy only what changed into the frame buffer, and
// every road that leaves the buffer behind the picture makes the next partial frame copy it
// whole: a whole update blitted straight out, a frame composed while the window was hidden, the
// buffer reallocated, another picture becoming the root, a present through another size. Each
// step changes the picture inside its rectangle (what the frame loop then presents as the update
// rectangle) and the window must show the picture exactly.
TEST_F(Presentation, PartialFramesInARowShowThePictureWhateverCameBetween) {
    const int32_t w = 97, h = 31;
    std::mt19937 rng(11);
    std::vector<uint8_t> picture((static_cast<size_t>(w) * h + w + 1) * 4);
    std::vector<uint8_t> other(picture.size());
    for (uint8_t& b : picture) b = static_cast<uint8_t>(rng());
    for (uint8_t& b : other) b = static_cast<uint8_t>(rng());
    image_.width = w;
    image_.height = h;
    image_.pixels = picture.data();
    PlatformWindowDesc desc{"t", 0, 0, w, h, 0};
    w_->hwnd = Platform->CreateWindow(&desc);
    SetBuffer(w, h, w, h);
    enum Road { PARTIAL, WHOLE_BLIT, HIDDEN, REALLOCATED, OTHER_ROOT, SCALED };
    struct Step { Road road; CgRect rect; };
    const Step steps[] = {
        {PARTIAL, {3, 2, 40, 9}},    {PARTIAL, {50, 20, 96, 30}}, {PARTIAL, {-5, -5, 10, 4}},
        {WHOLE_BLIT, {0, 0, w - 1, h - 1}}, {PARTIAL, {60, 0, 70, 30}}, {PARTIAL, {0, 15, 96, 15}},
        {HIDDEN, {10, 10, 20, 20}},  {PARTIAL, {30, 5, 35, 25}},  {PARTIAL, {80, 25, 200, 99}},
        {REALLOCATED, {0, 0, 5, 5}}, {PARTIAL, {7, 7, 9, 9}},     {OTHER_ROOT, {1, 1, 2, 2}},
        {PARTIAL, {4, 4, 90, 6}},    {SCALED, {0, 0, 10, 10}},    {PARTIAL, {40, 12, 44, 14}},
        {WHOLE_BLIT, {0, 0, w - 1, h - 1}}, {PARTIAL, {90, 0, 96, 3}}, {PARTIAL, {0, 28, 2, 30}},
    };
    const size_t bytes = static_cast<size_t>(w) * h * 4;
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(n++);
        // The picture changes inside the step's rectangle (clipped to it).
        for (int64_t y = std::max<int64_t>(step.rect.top, 0); y <= std::min<int64_t>(step.rect.bottom, h - 1); y++) {
            for (int64_t x = std::max<int64_t>(step.rect.left, 0); x <= std::min<int64_t>(step.rect.right, w - 1); x++) {
                for (int c = 0; c < 4; c++) picture[(static_cast<size_t>(y) * w + x) * 4 + c] = static_cast<uint8_t>(rng());
            }
        }
        image_.dirty = 1;
        image_.updateRect = step.rect;
        if (step.road == HIDDEN) {
            w_->shown = 0;  // composed, not presented; the frame loop resets the rectangle anyway
            PresentWindow(0);
            w_->shown = 1;
            continue;
        }
        if (step.road == REALLOCATED) {
            SetBuffer(w, h, w, h);
            std::memset(ScaledFrameBuffer, 0xEE, static_cast<size_t>(ScaledFrameBufferBytes));
        }
        if (step.road == OTHER_ROOT) {
            // Another picture of the same size is presented in between, then this one again.
            CgImage second = image_;
            second.pixels = other.data();
            TreeNode node{};
            node.payload = &second;
            w_->rootCg = &node;
            PresentWindow(0);
            w_->rootCg = &node_;
        }
        if (step.road == SCALED) {
            SetBuffer(w, h, w - 10, h - 10);  // the window was shrunk and grown back
            PresentWindow(0);
            SetBuffer(w, h, w, h);
            std::memset(ScaledFrameBuffer, 0xEE, static_cast<size_t>(ScaledFrameBufferBytes));
        }
        PresentWindow(0);
        const HeadlessWindow* shown = Window();
        ASSERT_EQ(shown->picture.size(), bytes);
        ASSERT_EQ(0, std::memcmp(shown->picture.data(), picture.data(), bytes));
    }
}

// After the user shrank the window the buffer is smaller than the picture: an update that
// happens to have the buffer's size is still scaled, never blitted as an unscaled corner.
TEST_F(Presentation, UpdateOfTheBufferSizeFromALargerPictureIsScaled) {
    UseBilinearScaling = 0;
    SetBuffer(2, 1, 2, 1);
    image_.updateRect = CgRect{0, 0, 1, 0};
    std::memset(ScaledFrameBuffer, 0xEE, static_cast<size_t>(ScaledFrameBufferBytes));
    ASSERT_EQ(PresentWindow(0), 0);
    EXPECT_EQ(Window()->present_count, 1u);
    EXPECT_EQ(ScaledFrameBuffer[0], 10);
    EXPECT_EQ(ScaledFrameBuffer[4], 30);  // every other column of the top row
    EXPECT_EQ(Shown(0, 0), 10);
    EXPECT_EQ(Shown(1, 0), 30);
}

TEST_F(Presentation, MaximizedScalesBilinearAtTheCentredOffsetWhateverTheSetting) {
    UseBilinearScaling = 0;
    DisplayState.maximized = 1;
    SetBuffer(8, 4, 6, 2);  // a 6 x 2 buffer centred in an 8 x 4 view
    PresentWindow(0);
    EXPECT_EQ(PictureOffset.x, 1);
    EXPECT_EQ(PictureOffset.y, 1);
    EXPECT_EQ(Window()->last_dst.left, 1);
    EXPECT_EQ(Window()->last_dst.right, 7);
    EXPECT_EQ(Shown(1, 1), 10);
    EXPECT_EQ(Shown(6, 2), 80);
    EXPECT_EQ(Shown(0, 0), 0);  // outside the picture
    EXPECT_NE(Shown(2, 1), 10);  // a blend, not a repeat: bilinear
    EXPECT_NE(Shown(2, 1), 20);
}

TEST_F(Presentation, FullScreenStretchesThroughThePlatformOrScalesNearest) {
    DisplayState.fullScreen = 1;
    SetBuffer(8, 4, 8, 4);
    ScalingMode = 0;  // the platform stretches the picture itself
    PresentWindow(0);
    EXPECT_EQ(Window()->last_src.right, 4);  // the picture, not the buffer
    EXPECT_EQ(Window()->last_src.bottom, 2);
    EXPECT_EQ(Window()->last_dst.right, 8);

    ScalingMode = 1;  // with nearest scaling chosen: into the buffer
    UseBilinearScaling = 0;
    PresentWindow(0);
    EXPECT_EQ(Window()->last_src.right, 8);
    EXPECT_EQ(Blues(std::vector<uint8_t>(ScaledFrameBuffer, ScaledFrameBuffer + 32), 8),
              (std::vector<uint8_t>{10, 10, 20, 20, 30, 30, 40, 40}));
}

// A cover (the movie's rectangle during a repaint) is left alone and everything around it is
// presented: every client pixel outside it shows what a whole present shows, every one inside
// keeps what was there (black). Windowed, and maximized through the scaled buffer.
TEST_F(Presentation, CoverIsLeftAloneAndEverythingAroundItPresented) {
    struct Row {
        const char* name;
        bool maximized;
        int32_t vw, vh, bw, bh;
        PlatformRect cover;
    };
    const Row rows[] = {{"windowed", false, 4, 2, 4, 2, {1, 0, 3, 1}}, {"maximized", true, 8, 4, 6, 2, {2, 0, 4, 2}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DisplayState.maximized = row.maximized ? 1 : 0;
        SetBuffer(row.vw, row.vh, row.bw, row.bh);
        PlatformWindowDesc desc{"t", 0, 0, 8, 4, 0};
        w_->hwnd = Platform->CreateWindow(&desc);
        PresentRootCg(w_, &image_);
        const std::vector<uint8_t> whole = Window()->picture;
        w_->hwnd = Platform->CreateWindow(&desc);
        SetMainPresentCover(&row.cover);
        PresentRootCg(w_, &image_);
        SetMainPresentCover(nullptr);
        ASSERT_EQ(Window()->picture.size(), whole.size());
        for (int32_t y = 0; y < 4; y++) {
            for (int32_t x = 0; x < 8; x++) {
                const bool covered = x >= row.cover.left && x < row.cover.right && y >= row.cover.top && y < row.cover.bottom;
                EXPECT_EQ(Shown(x, y), covered ? 0 : whole[(static_cast<size_t>(y) * 8 + x) * 4]) << x << ", " << y;
            }
        }
    }
}

TEST_F(Presentation, SubWindowIsBlittedAtItsPositionWithoutScaling) {
    WindowContext* sub = WindowContextTable[1];
    sub->width = 4;
    sub->height = 2;
    SetupWindowContext(sub, "s");
    PlatformWindowDesc desc{"s", 0, 0, 6, 3, 0};
    sub->hwnd = Platform->CreateWindow(&desc);
    sub->rootCg = &node_;
    image_.x = 2;
    image_.y = 1;
    PictureOffset = PictureOffsetRecord{5, 5};
    PresentWindow(1);
    const HeadlessWindow* h = HeadlessGetWindow(sub->hwnd);
    EXPECT_EQ(h->present_count, 1u);
    EXPECT_EQ(h->picture[(1 * 6 + 2) * 4], 10);
    EXPECT_EQ(PictureOffset.x, 0);
}

TEST_F(Presentation, HiddenWindowIsPaintedBlackOnce) {
    PresentWindow(0);
    ASSERT_EQ(Shown(0, 0), 10);
    w_->shown = 0;
    PresentWindow(0);
    EXPECT_EQ(Window()->present_count, 2u);
    EXPECT_EQ(Shown(0, 0), 0);
    EXPECT_EQ(Window()->last_dst.right, 8);  // logical width rounded down to 4, plus 4
    PresentWindow(0);
    EXPECT_EQ(Window()->present_count, 2u);  // once only
    // A composition of the shown window marks it again through the compositor's table.
    w_->shown = 1;
    image_.dirty = 0;
    CompositorWindows[0].blackPainted = 1;
    w_->shown = 0;
    PresentWindow(0);
    EXPECT_EQ(Window()->present_count, 3u);
}

TEST_F(Presentation, FailedGpuPresentFallsBackToCpuBilinear) {
    UseGpuDrawing = 1;
    UseBilinearScaling = 0;
    FilterShaderMode = 2;
    HeadlessGpuReset();
    InstallGpu(HeadlessGpuOps());
    ResetGpuContext();
    FrameTextureSize = FrameTextureSizeRecord{256, 256};
    ASSERT_EQ(InitDirect3D(), 0);
    GpuInjectFault(GPU_OP_DRAW_QUAD, GPU_ERR_FAIL, 0, -1);
    PresentWindow(0);
    EXPECT_EQ(Window()->present_count, 0u);  // this frame shows nothing new
    EXPECT_EQ(UseGpuDrawing, 0);
    EXPECT_EQ(UseBilinearScaling, 1);
    EXPECT_EQ(FilterShaderMode, 0);
    PresentWindow(0);
    EXPECT_EQ(Window()->present_count, 1u);
    ResetGpuContext();
    InstallGpu(nullptr);
}

TEST_F(Presentation, EmptyUpdateOrNoBufferPresentsNothing) {
    image_.updateRect = CgRect{CG_EMPTY_RECT_LOW, CG_EMPTY_RECT_LOW, CG_EMPTY_RECT_HIGH, CG_EMPTY_RECT_HIGH};
    PresentWindow(0);
    image_.updateRect = CgRect{0, 0, 3, 1};
    DisplayState.bufferWidth = 0;
    PresentWindow(0);
    EXPECT_EQ(Window()->present_count, 0u);
}

}  // namespace
