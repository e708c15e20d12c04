// The GPU road on the headless GPU service: the quad's placement per fit mode and its texture
// coordinates per filter, the upload of the picture into the frame texture, each failure of a
// present made through fault injection (its box once, the frame loop going on on the CPU road),
// the recreation after a lost device and the bound on a device that keeps failing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cg_image.h"
#include "core/errors.h"
#include "draw/compositor.h"
#include "draw/gpu_context.h"
#include "draw/gpu_texts.h"
#include "draw/presentation.h"
#include "host/display_state.h"
#include "host/settings.h"
#include "host/windows.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_gpu.h"
#include "platform/message_queue.h"
#include "script/engine_config.h"

namespace {

class GpuPresent : public ::testing::Test {
protected:
    void SetUp() override {
        HeadlessReset();  // the engine message queue too
        InstallPlatform(HeadlessPlatformOps());
        HeadlessGpuReset();
        InstallGpu(HeadlessGpuOps());
        ResetGpuContext();
        ResetEngineSettings();
        ResetErrorReporting();
        QuitFlag = 0;
        DisplayState = DisplayStateRecord{};
        CreateWindowContexts();
        w_ = WindowContextTable[0];
        w_->shown = 1;
        SetupWindowContext(w_, "t");
        PlatformWindowDesc desc{"t", 0, 0, 800, 600, KR_WINDOW_GPU};
        w_->hwnd = Platform->CreateWindow(&desc);
        UseGpuDrawing = 1;
        FilterShaderMode = 2;
        SetPicture(4, 2);
        SetView(4, 2);
        FrameTextureSize = FrameTextureSizeRecord{256, 256};
    }
    void TearDown() override {
        ResetGpuContext();
        InstallGpu(nullptr);
        ReleaseScaledFrameBuffer();
        CompositorWindows[0] = CompositorWindow{};
        QuitFlag = 0;
    }

    // A w x h picture whose pixel i holds i + 1 in each of B, G, R and 255 in A.
    void SetPicture(int32_t w, int32_t h) {
        w_->width = w;
        w_->height = h;
        pixels_.assign(static_cast<size_t>(w) * h * 4 + static_cast<size_t>(w) * 4 + 4, 0);
        for (int32_t i = 0; i < w * h; ++i) {
            for (int c = 0; c < 3; ++c) pixels_[i * 4 + c] = static_cast<uint8_t>(i + 1);
            pixels_[i * 4 + 3] = 255;
        }
        image_ = CgImage{};
        image_.width = w;
        image_.height = h;
        image_.visible = 1;
        image_.dirty = 1;
        image_.pixels = pixels_.data();
        image_.updateRect = CgRect{0, 0, w - 1, h - 1};
        node_ = TreeNode{};
        node_.payload = &image_;
        w_->rootCg = &node_;
    }
    void SetView(int32_t vw, int32_t vh) {
        DisplayState.viewWidth = DisplayState.bufferWidth = vw;
        DisplayState.viewHeight = DisplayState.bufferHeight = vh;
        ResizeScaledFrameBuffer(vw, vh);
    }
    uint32_t CpuPresents() const { return HeadlessGetWindow(w_->hwnd)->present_count; }
    // One frame: the root is presented (again).
    void Frame() {
        image_.dirty = 1;
        PresentWindow(0);
    }

    WindowContext* w_ = nullptr;
    std::vector<uint8_t> pixels_;
    CgImage image_{};
    TreeNode node_{};
};

// The placements of the quad, from the worked examples and each fit result.
TEST_F(GpuPresent, QuadPlacementFollowsTheDisplayState) {
    struct Row {
        const char* name;
        int32_t lw, lh, tw, th;
        uint8_t full, maximized, fit;
        int32_t vw, vh, bw, bh;
        double x0, y0, qw, qh;
    };
    const Row rows[] = {
        {"windowed 1:1", 800, 600, 1024, 1024, 0, 0, 0, 800, 600, 800, 600, 0, 0, 1024, 1024},
        {"windowed 2:1", 800, 600, 1024, 1024, 0, 0, 0, 1600, 1200, 1600, 1200, 0, 0, 2048, 2048},
        {"fit to height", 800, 600, 1024, 1024, 1, 0, 2, 1920, 1080, 1440, 1080, 240, 0, 1843.2, 1843.2},
        {"fit to width", 800, 600, 1024, 1024, 1, 0, 1, 1600, 1600, 1600, 1200, 0, 200, 2048, 2048},
        {"stretch", 800, 600, 1024, 1024, 1, 0, 3, 1600, 900, 1600, 900, 0, 0, 2048, 1536},
        {"keep", 800, 600, 1024, 1024, 1, 0, 0, 1920, 1080, 800, 600, 560, 240, 1024, 1024},
        {"maximized", 640, 480, 1024, 512, 0, 1, 2, 1000, 600, 800, 600, 100, 0, 1280, 640},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        w_->width = r.lw;
        w_->height = r.lh;
        DisplayState.fullScreen = r.full;
        DisplayState.maximized = r.maximized;
        DisplayState.fitResult = r.fit;
        DisplayState.viewWidth = r.vw;
        DisplayState.viewHeight = r.vh;
        DisplayState.bufferWidth = r.bw;
        DisplayState.bufferHeight = r.bh;
        QuadPlacement q = PlaceFrameQuad(r.tw, r.th);
        EXPECT_NEAR(q.x0, r.x0, 1e-9);
        EXPECT_NEAR(q.y0, r.y0, 1e-9);
        EXPECT_NEAR(q.width, r.qw, 1e-9);
        EXPECT_NEAR(q.height, r.qh, 1e-9);
    }
}

// A present draws one quad in strip order with the filter's texture coordinates, sets the
// effect's values (KR_TexDiffU only for the bicubic filter) and presents the view's part.
TEST_F(GpuPresent, PresentDrawsTheQuadThroughTheEffect) {
    for (int mode : {2, 3}) {
        SCOPED_TRACE(mode);
        ResetGpuContext();
        HeadlessGpuReset();
        FilterShaderMode = static_cast<uint8_t>(mode);
        DisplayState.fullScreen = 1;
        DisplayState.fitResult = 2;
        SetView(8, 2);  // 4 x 2 onto 8 x 2: the view is wider than the fitted picture
        DisplayState.bufferWidth = 4;
        DisplayState.bufferHeight = 2;
        ASSERT_EQ(InitDirect3D(), 0);
        EXPECT_EQ(HeadlessGpu()->lastEffectKind, mode);
        EXPECT_EQ(HeadlessGpu()->fixedStatesMode, mode);
        EXPECT_EQ(PresentWithShader(pixels_.data(), image_.width, image_.height), 0);
        const HeadlessGpuState& g = *HeadlessGpu();
        ASSERT_EQ(g.quadCount, 1);
        EXPECT_EQ(g.presentCount, 1);
        EXPECT_EQ(g.lastPresentDst.right, 0);  // full screen: the whole back buffer
        // Fit to height of 4 x 2 in 8 x 2: x0 = 0.5 * (8 - 4) = 2, the quad 256 * 2 / 2 wide.
        const GpuQuadVertex* v = g.lastQuad;
        EXPECT_FLOAT_EQ(v[0].x, 2.0f);
        EXPECT_FLOAT_EQ(v[0].y, 256.0f);
        EXPECT_FLOAT_EQ(v[3].x, 258.0f);
        EXPECT_FLOAT_EQ(v[3].y, 0.0f);
        EXPECT_FLOAT_EQ(v[2].tex[mode == 3 ? 5 : 0][0], -0.00001f);
        EXPECT_FLOAT_EQ(v[1].tex[mode == 3 ? 5 : 0][1], 0.99999f);
        EXPECT_EQ(v[0].colour, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(v[0].rhw, 1.0f);
        float dx = 1.0f / 256;
        if (mode == 2) {
            EXPECT_FLOAT_EQ(v[2].tex[3][0], -0.00001f + dx);
            EXPECT_FLOAT_EQ(v[2].tex[3][1], -0.00001f + dx);
            EXPECT_EQ(g.texDiffUSets, 0);
        } else {
            EXPECT_FLOAT_EQ(v[2].tex[0][0], -0.00001f - dx);  // column -1, row -1
            EXPECT_FLOAT_EQ(v[2].tex[7][1], -0.00001f + 2 * dx);  // column 0, row +2
            EXPECT_EQ(g.texDiffUSets, 1);
            EXPECT_FLOAT_EQ(g.texDiffU[0], 2.0f / 256);
        }
        EXPECT_FLOAT_EQ(g.texSize[0], 256.0f);
        EXPECT_EQ(g.lastEffectTexture, GpuContext.frameTexture);
    }
}

// The picture lands in the top-left corner of the frame texture; the rest stays black.
TEST_F(GpuPresent, UploadFillsOnlyThePicturePartOfTheTexture) {
    ASSERT_EQ(InitDirect3D(), 0);
    ASSERT_EQ(PresentWithShader(pixels_.data(), image_.width, image_.height), 0);
    std::vector<uint8_t> tex;
    int32_t tw = 0, th = 0;
    ASSERT_TRUE(HeadlessGpuTexturePixels(GpuContext.frameTexture, &tex, &tw, &th));
    ASSERT_EQ(tw, 256);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            uint8_t expected = x < 4 && y < 2 ? static_cast<uint8_t>(y * 4 + x + 1) : 0;
            EXPECT_EQ(tex[(static_cast<size_t>(y) * tw + x) * 4], expected) << x << "," << y;
        }
    }
    // A picture larger than the texture is cut to it, never read or written beyond.
    SetPicture(300, 2);
    EXPECT_EQ(PresentWithShader(pixels_.data(), image_.width, image_.height), 0);
}

// The root CG is read at its own size, whatever the logical size is: a script can give the main
// window another logical size, or make a CG of any size the root. The logical part of the
// texture holds the CG where it has pixels and black elsewhere (nothing of an earlier, larger
// picture stays). The pixels are held in a buffer of exactly the CG's size, so that a read past
// it is caught.
TEST_F(GpuPresent, UploadReadsTheRootCgAtItsOwnSize) {
    struct Row {
        int32_t cw, ch;  // the root CG
        int32_t lw, lh;  // the logical size
    };
    const Row rows[] = {{4, 2, 64, 64}, {64, 1, 8, 8}, {3, 40, 40, 3}, {300, 2, 2, 300}, {5, 5, 5, 5}};
    ASSERT_EQ(InitDirect3D(), 0);
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.cw << "x" << r.ch << " CG, " << r.lw << "x" << r.lh << " logical");
        SetPicture(r.cw, r.ch);
        std::vector<uint8_t> exact(pixels_.begin(), pixels_.begin() + static_cast<ptrdiff_t>(r.cw) * r.ch * 4);
        image_.pixels = exact.data();
        w_->width = r.lw;
        w_->height = r.lh;
        Frame();
        ASSERT_EQ(UseGpuDrawing, 1);
        std::vector<uint8_t> tex;
        int32_t tw = 0, th = 0;
        ASSERT_TRUE(HeadlessGpuTexturePixels(GpuContext.frameTexture, &tex, &tw, &th));
        for (int32_t y = 0; y < std::min(r.lh, th); ++y) {
            for (int32_t x = 0; x < std::min(r.lw, tw); ++x) {
                bool in_cg = x < r.cw && y < r.ch;
                uint8_t expected = in_cg ? exact[(static_cast<size_t>(y) * r.cw + x) * 4] : 0;
                ASSERT_EQ(tex[(static_cast<size_t>(y) * tw + x) * 4], expected) << x << "," << y;
            }
        }
    }
}

// Every failure of a present: the box it shows (once), whether GPU drawing ends, and the frames
// after it going on (on the CPU road when it ended).
TEST_F(GpuPresent, EachPresentFailureTakesItsRoad) {
    struct Row {
        const char* name;
        GpuOpId op;
        int32_t result;
        int32_t times;         // failing calls, -1 every call
        const char* caption;   // first box; null: no box
        const char* text;
        bool endsGpuDrawing;
    };
    const char* E = TEXT_GPU_ERROR_CAPTION;
    const Row rows[] = {
        {"frame texture", GPU_OP_CREATE_TEXTURE, GPU_ERR_FAIL, -1, "", TEXT_NO_FRAME_TEXTURE, true},
        {"staging surface", GPU_OP_CREATE_STAGING_SURFACE, GPU_ERR_FAIL, -1, E, TEXT_NO_STAGING, true},
        {"lock", GPU_OP_LOCK_SURFACE, GPU_ERR_FAIL, 1, E, TEXT_FRAME_LOCK_FAILED, false},
        {"unlock", GPU_OP_UNLOCK_SURFACE, GPU_ERR_FAIL, 1, E, TEXT_FRAME_LOCK_FAILED, false},
        {"update", GPU_OP_UPDATE_SURFACE, GPU_ERR_FAIL, 1, E, TEXT_FRAME_UPDATE_FAILED, true},
        {"texture level", GPU_OP_GET_SURFACE_LEVEL, GPU_ERR_FAIL, 1, nullptr, nullptr, true},
        {"set texture", GPU_OP_SET_TEXTURE, GPU_ERR_FAIL, 1, nullptr, nullptr, true},
        {"draw", GPU_OP_DRAW_QUAD, GPU_ERR_FAIL, 1, nullptr, nullptr, true},
        {"begin scene", GPU_OP_BEGIN_SCENE, GPU_ERR_FAIL, -1, nullptr, nullptr, false},
        {"clear", GPU_OP_CLEAR, GPU_ERR_FAIL, -1, nullptr, nullptr, false},
        {"end scene", GPU_OP_END_SCENE, GPU_ERR_FAIL, -1, nullptr, nullptr, false},
        {"present", GPU_OP_PRESENT, GPU_ERR_FAIL, -1, nullptr, nullptr, false},
        {"device reset", GPU_OP_CREATE_DEVICE, GPU_ERR_FAIL, -1, "", TEXT_DX_NO_DEVICE, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SetUp();
        ASSERT_EQ(InitDirect3D(), 0);
        if (r.op == GPU_OP_CREATE_DEVICE) {
            // The device is lost and cannot be made again.
            HeadlessGpu()->cooperativeLevel = GPU_ERR_DEVICE_NOT_RESET;
        }
        GpuInjectFault(r.op, r.result, 0, r.times);
        Frame();
        const auto& boxes = HeadlessBoxCalls();
        size_t box_count = boxes.size();
        if (r.text == nullptr) {
            EXPECT_EQ(box_count, 0u);
        } else {
            ASSERT_GE(box_count, 1u);
            EXPECT_EQ(boxes[0].caption, r.caption);
            EXPECT_EQ(boxes[0].text, r.text);
        }
        if (r.op == GPU_OP_CREATE_DEVICE) {
            ASSERT_EQ(box_count, 2u);  // then the fall-back box of the reset
            EXPECT_EQ(boxes[1].text, TEXT_GPU_FALLBACK);
            EXPECT_FALSE(HeadlessGpu()->deviceAlive);
        }
        EXPECT_EQ(UseGpuDrawing, r.endsGpuDrawing ? 0 : 1);
        if (r.endsGpuDrawing) {
            EXPECT_EQ(FilterShaderMode, 0);
            EXPECT_EQ(UseBilinearScaling, 1);
        }
        // The next frames: no further box; on the CPU road when GPU drawing ended.
        uint32_t cpu_before = CpuPresents();
        int32_t gpu_before = HeadlessGpu()->quadCount;
        Frame();
        Frame();
        EXPECT_EQ(HeadlessBoxCalls().size(), box_count);
        if (r.endsGpuDrawing) {
            EXPECT_EQ(CpuPresents(), cpu_before + 2);
            EXPECT_EQ(HeadlessGpu()->quadCount, gpu_before);
        } else {
            EXPECT_EQ(CpuPresents(), cpu_before);
            EXPECT_GT(HeadlessGpu()->quadCount, gpu_before);
        }
        TearDown();
    }
}

// A lost device is made again, with its frame texture, and the frame is presented; a display
// change's reset request does the same. Nothing is shown to the user.
TEST_F(GpuPresent, LostDeviceIsMadeAgain) {
    ASSERT_EQ(InitDirect3D(), 0);
    Frame();
    uint32_t old_texture = GpuContext.frameTexture;
    GpuInjectFault(GPU_OP_TEST_COOPERATIVE_LEVEL, GPU_ERR_DEVICE_NOT_RESET, 0, 1);
    Frame();
    EXPECT_EQ(HeadlessGpu()->devicesCreated, 2);
    EXPECT_EQ(HeadlessGpu()->presentCount, 2);
    EXPECT_NE(GpuContext.frameTexture, old_texture);
    DisplayState.deviceResetRequest = 1;
    Frame();
    EXPECT_EQ(DisplayState.deviceResetRequest, 0);
    EXPECT_EQ(HeadlessGpu()->devicesCreated, 3);
    EXPECT_EQ(HeadlessGpu()->presentCount, 3);
    EXPECT_TRUE(HeadlessBoxCalls().empty());
    EXPECT_EQ(UseGpuDrawing, 1);
    // Released: nothing of the device is left.
    ReleaseDirect3D();
    EXPECT_EQ(HeadlessGpuLiveObjects(), 0);
    EXPECT_FALSE(HeadlessGpu()->deviceAlive);
    // A device made after a release makes its frame texture again.
    ASSERT_EQ(InitDirect3D(), 0);
    Frame();
    EXPECT_EQ(HeadlessGpu()->presentCount, 4);
    EXPECT_EQ(UseGpuDrawing, 1);
}

// A device that still needs a reset right after being made again is not reset forever: the
// engine goes to CPU drawing with the fall-back box once.
TEST_F(GpuPresent, DeviceThatKeepsFailingEndsOnTheCpuRoad) {
    ASSERT_EQ(InitDirect3D(), 0);
    HeadlessGpu()->cooperativeLevel = GPU_ERR_DEVICE_NOT_RESET;
    Frame();
    EXPECT_EQ(HeadlessGpu()->devicesCreated, 2);
    EXPECT_EQ(UseGpuDrawing, 0);
    ASSERT_EQ(HeadlessBoxCalls().size(), 1u);
    EXPECT_EQ(HeadlessBoxCalls()[0].text, TEXT_GPU_FALLBACK);
    // The window is asked to repaint, so the picture comes up even if nothing changes.
    EngineMessage m{};
    ASSERT_EQ(PeekEngineMessage(&m, 1), 1);
    EXPECT_EQ(m.kind, static_cast<uint32_t>(KR_WM_PAINT));
    EXPECT_EQ(m.window, w_->hwnd);
    uint32_t cpu_before = CpuPresents();
    Frame();
    EXPECT_EQ(CpuPresents(), cpu_before + 1);
    EXPECT_EQ(HeadlessBoxCalls().size(), 1u);
    EXPECT_EQ(HeadlessGpuLiveObjects(), 0);
}

}  // namespace
