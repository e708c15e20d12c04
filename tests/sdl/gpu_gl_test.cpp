// The GPU road on real OpenGL (Mesa's software rasteriser through SDL's offscreen driver, or
// through X11 under Xvfb when SDL_VIDEODRIVER=x11 is given): a known picture presented through
// each filter at 1:1, 2:1 and a fractional scale and read back from the back buffer, compared
// with a CPU evaluation of the same arithmetic within the bound derived in
// gpu_filter_reference.h; the placement per fit mode; a lost context made again, a reset the
// context reports, a plain context where robust ones are refused; the tile grid around the
// largest texture; the fall-back to the CPU road in the same window. Skipped with a message
// where no GL context can be made.
#include <GL/glcorearb.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cg_image.h"
#include "core/errors.h"
#include "draw/compositor.h"
#include "draw/gpu_context.h"
#include "draw/gpu_tiles.h"
#include "draw/presentation.h"
#include "host/display_state.h"
#include "host/settings.h"
#include "host/windows.h"
#include "image/cg_image.h"
#include "platform/message_queue.h"
#include "platform/sdl/sdl_gpu.h"
#include "platform/sdl/sdl_platform.h"
#include "script/engine_config.h"
#include "tests/sdl/gpu_filter_reference.h"
#include "tests/sdl/gpu_test_env.h"
#include "tests/sdl/sdl_test_env.h"

// Mesa's GL drivers keep allocations for the life of the process. They are held loaded here
// (a driver unloaded at shutdown leaves frames the leak checker cannot name), so that their
// allocations can be told from the engine's and passed over by module.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libGLX_mesa\nleak:libEGL_mesa\nleak:swrast_dri\nleak:kms_swrast_dri\n"
           "leak:libLLVM\nleak:libglapi\nleak:libGLdispatch\nleak:libEGL.so\nleak:libGL.so\n"
           "leak:libdbus-1\nleak:libX11\n";
}
namespace {
const bool kMesaHeld = [] {
    for (const char* lib : {"libEGL_mesa.so.0", "libGLX_mesa.so.0", "libglapi.so.0",
                            "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                            "/usr/lib/x86_64-linux-gnu/dri/kms_swrast_dri.so"}) {
        dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    }
    return true;
}();
}  // namespace

namespace {

const int32_t LW = 20, LH = 12;  // the picture
const int32_t TEX = 256;         // its frame texture

class GpuGl : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UseOffscreenSdlForTests(); }
    void SetUp() override {
        InstallPlatform(SdlOpsWithRecordedBoxes());
        RecordedBoxes().clear();
        InstallGpu(SdlGpuOps());
        ResetGpuContext();
        ClearEngineMessages();
        ResetEngineSettings();
        ResetErrorReporting();
        QuitFlag = 0;
        FramedMainWindow = 1;
        DisplayState = DisplayStateRecord{};
        DesktopMetrics = DesktopMetricsRecord{};
        UseGpuDrawing = 1;
        FilterShaderMode = 2;
        FrameTextureSize = FrameTextureSizeRecord{TEX, TEX};
        CreateWindowContexts();
        main_ = WindowContextTable[0];
        main_->width = LW;
        main_->height = LH;
        main_->shown = 1;
        SetView(LW, LH);
        SetupWindowContext(main_, "gpu");
        opened_ = CreateEngineWindow(main_, "gpu", "gpu") == 1;
        // A picture of unrelated neighbours: a tap taken from the wrong texel shows at once.
        uint32_t seed = 12345;
        pixels_.assign(static_cast<size_t>(LW) * (LH + 1) * 4 + 4, 0);
        for (size_t i = 0; i < static_cast<size_t>(LW) * LH * 4; ++i) {
            seed = seed * 1103515245u + 12345u;
            pixels_[i] = static_cast<uint8_t>(seed >> 16);
        }
        image_ = CgImage{};
        image_.width = LW;
        image_.height = LH;
        image_.visible = 1;
        image_.dirty = 1;
        image_.pixels = pixels_.data();
        image_.updateRect = CgRect{0, 0, LW - 1, LH - 1};
        node_.payload = &image_;
        main_->rootCg = &node_;
    }
    void TearDown() override {
        EXPECT_TRUE(RecordedBoxes().empty()) << "a box: " << RecordedBoxes()[0];
        ResetGpuContext();
        ReleaseTileScratch();
        InstallGpu(nullptr);
        FrameTextureSize = FrameTextureSizeRecord{};
        ReleaseScaledFrameBuffer();
        CompositorWindows[0] = CompositorWindow{};
        Platform->Shutdown();
        ClearEngineMessages();
    }
    void SetView(int32_t vw, int32_t vh) {
        DisplayState.viewWidth = DisplayState.bufferWidth = vw;
        DisplayState.viewHeight = DisplayState.bufferHeight = vh;
        ResizeScaledFrameBuffer(vw, vh);
    }
    // Starts the device; false (and the test is skipped) where GL cannot be had.
    bool StartGl() {
        if (!opened_) return false;
        if (InitDirect3D() == 0) return true;
        RecordedBoxes().clear();  // the boxes of a display without GL
        return false;
    }
    std::vector<uint8_t> ReadBack(int32_t* w, int32_t* h) {
        std::vector<uint8_t> frame(4096 * 4096 * 4);
        EXPECT_EQ(SdlGpuReadBackBuffer(frame.data(), static_cast<int64_t>(frame.size()), w, h), 0);
        return frame;
    }

    // Checks the back buffer's w x h top-left pixels against the CPU evaluation of the filter.
    // Loses the device through the test hook: the next present makes a new device and still
    // shows the picture on the GPU.
    void ExpectALostDeviceMadeAgain() {
        const int32_t made = SdlGpuDevicesMade();
        SdlGpuLoseDevice();
        ASSERT_EQ(PresentWithShader(pixels_.data(), image_.width, image_.height), 0);
        EXPECT_EQ(SdlGpuDevicesMade(), made + 1);
        EXPECT_EQ(UseGpuDrawing, 1);
        CompareWithFormulas(2, 2 * LW, 2 * LH);
    }
    void CompareWithFormulas(int mode, int32_t w, int32_t h) {
        int32_t bw = 0, bh = 0;
        std::vector<uint8_t> frame = ReadBack(&bw, &bh);
        const gpu_reference::Texture texture{pixels_.data(), LW, LH, LW * 4, TEX, TEX};
        EXPECT_EQ(gpu_reference::CountOffPixels(mode, texture, PlaceFrameQuad(TEX, TEX), frame.data(), bw * 4,
                                                std::min(w, bw), std::min(h, bh)),
                  0);
    }

    WindowContext* main_ = nullptr;
    bool opened_ = false;
    std::vector<uint8_t> pixels_;
    CgImage image_{};
    TreeNode node_{};
};

#define KR_NEED_GL()                                                                     \
    if (!StartGl()) KR_END_WITHOUT_GL("no OpenGL 3 context could be made on this display")

// Each filter at 1:1, 2:1 and a fractional scale, windowed.
TEST_F(GpuGl, FiltersMatchTheirFormulasAtEachScale) {
    struct Row {
        int mode;
        int32_t bw, bh;
    };
    const Row rows[] = {{2, LW, LH}, {2, 2 * LW, 2 * LH}, {2, 47, 29},
                        {3, LW, LH}, {3, 2 * LW, 2 * LH}, {3, 47, 29}};
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "filter " << r.mode << " onto " << r.bw << "x" << r.bh);
        FilterShaderMode = static_cast<uint8_t>(r.mode);
        ResetGpuContext();
        UseGpuDrawing = 1;
        FilterShaderMode = static_cast<uint8_t>(r.mode);
        SetView(r.bw, r.bh);
        KR_NEED_GL();
        ASSERT_EQ(PresentWithShader(pixels_.data(), image_.width, image_.height), 0);
        ASSERT_EQ(UseGpuDrawing, 1);
        CompareWithFormulas(r.mode, r.bw, r.bh);
    }
    // At 1:1 the sharpened filter gives the picture back exactly.
    ResetGpuContext();
    UseGpuDrawing = 1;
    FilterShaderMode = 2;
    SetView(LW, LH);
    KR_NEED_GL();
    ASSERT_EQ(PresentWithShader(pixels_.data(), image_.width, image_.height), 0);
    int32_t bw = 0, bh = 0;
    std::vector<uint8_t> frame = ReadBack(&bw, &bh);
    for (int y = 0; y < LH; ++y) {
        ASSERT_EQ(memcmp(&frame[static_cast<size_t>(y) * bw * 4], &pixels_[static_cast<size_t>(y) * LW * 4],
                         LW * 4), 0)
            << "row " << y;
    }
}

// Full screen: the picture lands where each fit result puts it, black around it.
TEST_F(GpuGl, PlacementPerFitMode) {
    struct Row {
        uint8_t fit;
        int32_t vw, vh;
    };
    const Row rows[] = {{0, 48, 40}, {1, 40, 48}, {2, 64, 24}, {3, 50, 30}};
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "fit " << int{r.fit});
        ResetGpuContext();
        UseGpuDrawing = 1;
        FilterShaderMode = 2;
        DisplayState.fullScreen = 1;
        DisplayState.fitResult = r.fit;
        SetView(r.vw, r.vh);
        KR_NEED_GL();
        ASSERT_EQ(PresentWithShader(pixels_.data(), image_.width, image_.height), 0);
        int32_t bw = 0, bh = 0;
        ReadBack(&bw, &bh);
        ASSERT_EQ(bw, r.vw);  // full screen: the back buffer is the view
        CompareWithFormulas(2, r.vw, r.vh);
    }
}

// A root CG smaller than the logical size is read at its own size: the frame shows it in the
// corner and black in the rest of the picture, through each filter. Its pixels are held in a
// buffer of exactly its size, so that a read past it is caught.
TEST_F(GpuGl, RootCgSmallerThanTheLogicalSize) {
    const int32_t cw = 4, ch = 2;
    std::vector<uint8_t> exact(pixels_.begin(), pixels_.begin() + cw * ch * 4);
    image_.width = cw;
    image_.height = ch;
    image_.pixels = exact.data();
    image_.updateRect = CgRect{0, 0, cw - 1, ch - 1};
    for (int mode : {GPU_EFFECT_SHARP_BILINEAR, GPU_EFFECT_BICUBIC}) {
        SCOPED_TRACE(::testing::Message() << "filter " << mode);
        ResetGpuContext();
        UseGpuDrawing = 1;
        FilterShaderMode = static_cast<uint8_t>(mode);
        KR_NEED_GL();
        image_.dirty = 1;
        PresentWindow(0);
        ASSERT_EQ(UseGpuDrawing, 1);
        int32_t bw = 0, bh = 0;
        std::vector<uint8_t> frame = ReadBack(&bw, &bh);
        const gpu_reference::Texture texture{exact.data(), cw, ch, cw * 4, TEX, TEX};
        EXPECT_EQ(gpu_reference::CountOffPixels(mode, texture, PlaceFrameQuad(TEX, TEX), frame.data(), bw * 4, LW, LH),
                  0);
    }
}

// A lost context is made again on the next present, with a new context and the same picture.
TEST_F(GpuGl, LostContextIsMadeAgain) {
    SetView(2 * LW, 2 * LH);
    KR_NEED_GL();
    ASSERT_EQ(PresentWithShader(pixels_.data(), image_.width, image_.height), 0);
    ExpectALostDeviceMadeAgain();
}

// A reset the context reports (each status glGetGraphicsResetStatus can give) takes the reset
// road: the next present makes a new device and shows the picture, with no box. No reset: the
// device stays.
TEST_F(GpuGl, ReportedResetMakesTheDeviceAgain) {
    struct Row {
        uint32_t status;
        bool reset;
    };
    const Row rows[] = {{GL_GUILTY_CONTEXT_RESET, true},
                        {GL_INNOCENT_CONTEXT_RESET, true},
                        {GL_UNKNOWN_CONTEXT_RESET, true},
                        {GL_NO_ERROR, false}};
    SetView(2 * LW, 2 * LH);
    KR_NEED_GL();
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << r.status);
        ASSERT_EQ(PresentWithShader(pixels_.data(), image_.width, image_.height), 0);
        int32_t made = SdlGpuDevicesMade();
        SdlGpuFakeResetStatus(r.status);
        EXPECT_EQ(Gpu->TestCooperativeLevel(), r.reset ? GPU_ERR_DEVICE_NOT_RESET : GPU_OK);
        ASSERT_EQ(PresentWithShader(pixels_.data(), image_.width, image_.height), 0);
        EXPECT_EQ(SdlGpuDevicesMade(), made + (r.reset ? 1 : 0));
        EXPECT_EQ(Gpu->TestCooperativeLevel(), GPU_OK);  // the new device is whole
        EXPECT_EQ(UseGpuDrawing, 1);
        CompareWithFormulas(2, 2 * LW, 2 * LH);
    }
}

// A driver that refuses robust contexts still gives a device, on a plain context (which cannot
// report resets); the test hook for a lost device still takes the reset road.
TEST_F(GpuGl, PlainContextWhenRobustOnesAreRefused) {
    SetView(2 * LW, 2 * LH);
    KR_NEED_GL();  // this display gives GL
    ResetGpuContext();
    SdlGpuRefuseRobustContexts(true);
    struct Restore {
        ~Restore() { SdlGpuRefuseRobustContexts(false); }
    } restore;
    UseGpuDrawing = 1;
    ASSERT_EQ(InitDirect3D(), 0) << "no device without a robust context";
    EXPECT_FALSE(SdlGpuReportsResets());
    ASSERT_EQ(PresentWithShader(pixels_.data(), image_.width, image_.height), 0);
    CompareWithFormulas(2, 2 * LW, 2 * LH);
    ExpectALostDeviceMadeAgain();
}

// Tiles around the largest texture: the grid, the picture in each tile and KeyColour beyond it.
TEST_F(GpuGl, TileGridAroundTheLargestTexture) {
    KR_NEED_GL();
    ASSERT_GE(MaxTextureSize.width, 8192) << "the device's largest texture";
    for (int32_t width : {8192, 8193}) {
        SCOPED_TRACE(width);
        std::vector<uint8_t> px(static_cast<size_t>(width) * 3 * 4 + static_cast<size_t>(width) * 4 + 4);
        for (size_t i = 0; i < static_cast<size_t>(width) * 3; ++i) {
            uint32_t v = static_cast<uint32_t>(i * 2654435761u) | 0xFF000000u;
            memcpy(&px[i * 4], &v, 4);
        }
        CgImage source{}, receiver{};
        source.width = width;
        source.height = 3;
        source.pixels = px.data();
        GpuContext.upload = GpuUploadRequest{};
        GpuContext.upload.width = width;
        GpuContext.upload.height = 3;
        GpuContext.upload.source = &source;
        GpuContext.upload.receiver = &receiver;
        ASSERT_EQ(BuildTextureGrid(0), 0);
        ASSERT_EQ(receiver.tileColumns, width == 8192 ? 1 : 2);
        ASSERT_EQ(receiver.tileRows, 1);
        EXPECT_EQ(receiver.tileHeights[0], 16);
        int32_t x0 = 0;
        for (int col = 0; col < receiver.tileColumns; ++col) {
            std::vector<uint8_t> tile(static_cast<size_t>(8192) * 16 * 4);
            int32_t tw = 0, th = 0;
            ASSERT_EQ(SdlGpuReadTexture(receiver.tileTextures[col], tile.data(),
                                        static_cast<int64_t>(tile.size()), &tw, &th), 0);
            ASSERT_EQ(tw, receiver.tileWidths[col]);
            for (int32_t y = 0; y < th; ++y) {
                for (int32_t x = 0; x < tw; ++x) {
                    uint32_t got, want = KeyColour;
                    memcpy(&got, &tile[(static_cast<size_t>(y) * tw + x) * 4], 4);
                    if (x0 + x < width && y < 3) {
                        memcpy(&want, &px[(static_cast<size_t>(y) * width + x0 + x) * 4], 4);
                    }
                    ASSERT_EQ(got, want) << "tile " << col << " at " << x << "," << y;
                }
            }
            x0 += tw;
        }
        ReleaseCgTextures(&receiver);
    }
}

// A failed draw ends GPU drawing; the next frame is shown by the CPU road in the same window.
TEST_F(GpuGl, FailedDrawFallsBackToTheCpuRoadInTheSameWindow) {
    KR_NEED_GL();
    GpuInjectFault(GPU_OP_DRAW_QUAD, GPU_ERR_FAIL, 0, 1);
    PresentWindow(0);
    EXPECT_EQ(UseGpuDrawing, 0);
    image_.dirty = 1;
    PresentWindow(0);
    std::vector<uint8_t> frame(64 * 64 * 4);
    int32_t w = 0, h = 0;
    ASSERT_EQ(SdlReadBackFrame(main_->hwnd, frame.data(), static_cast<int64_t>(frame.size()), &w, &h), 0);
    ASSERT_EQ(w, LW);
    for (int y = 0; y < LH; ++y) {
        for (int x = 0; x < LW; ++x) {
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(frame[(static_cast<size_t>(y) * w + x) * 4 + c],
                          pixels_[(static_cast<size_t>(y) * LW + x) * 4 + c]);
            }
        }
    }
    GpuClearFaults();
}

}  // namespace
