// The main window opened by the engine on SDL's offscreen driver: a known picture presented
// through the engine's presentation reads back from the renderer, directly and scaled.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "cg_image.h"
#include "core/errors.h"
#include "draw/presentation.h"
#include "host/display_state.h"
#include "host/settings.h"
#include "host/windows.h"
#include "platform/message_queue.h"
#include "platform/sdl/sdl_platform.h"
#include "tests/sdl/sdl_test_env.h"
#include "script/engine_config.h"

namespace {

// Fixture that opens the engine's main window with a 4x2 client area and hangs a 4x2 test image on
// it, so each test only has to present and read back.
class SdlPresent : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UseOffscreenSdlForTests(); }
    // The order matters: the SDL table is installed and engine state reset first, then the window
    // context and display state are set to 4x2 and the scaled frame buffer is sized to match, all
    // before the window is created.
    void SetUp() override {
        InstallPlatform(SdlPlatformOps());
        ClearEngineMessages();
        ResetEngineSettings();
        QuitFlag = 0;
        FramedMainWindow = 1;
        DisplayState = DisplayStateRecord{};
        CreateWindowContexts();
        main_ = WindowContextTable[0];
        main_->width = 4;
        main_->height = 2;
        main_->shown = 1;
        DisplayState.viewWidth = DisplayState.bufferWidth = 4;
        DisplayState.viewHeight = DisplayState.bufferHeight = 2;
        ResizeScaledFrameBuffer(4, 2);
        SetupWindowContext(main_, "present");
        // Creation can fail on a display without a usable driver, so opened_ keeps the result and
        // CanReadBack skips the test instead of failing it.
        opened_ = CreateEngineWindow(main_, "present", "present") == 1;
        // Each pixel is stored as blue, green, red, with the fourth byte left 0; pixel 3, for
        // example, is 90, 165, 0x43.
        for (int i = 0; i < 8; i++) {  // blue, green and red distinct per pixel
            pixels_[i * 4] = static_cast<uint8_t>(i * 30);
            pixels_[i * 4 + 1] = static_cast<uint8_t>(255 - i * 30);
            pixels_[i * 4 + 2] = static_cast<uint8_t>(0x40 + i);
        }
        image_.width = 4;
        image_.height = 2;
        image_.visible = 1;
        image_.dirty = 1;
        image_.pixels = pixels_;
        image_.updateRect = CgRect{0, 0, 3, 1};
        node_.payload = &image_;
        // With the image as the root node's payload, PresentWindow draws it into the main window.
        main_->rootCg = &node_;
    }
    void TearDown() override {
        ReleaseScaledFrameBuffer();
        Platform->Shutdown();
        ClearEngineMessages();
    }
    bool CanReadBack() const {
        const char* driver = SdlVideoDriverName();
        return opened_ && driver != nullptr && std::strcmp(driver, "offscreen") == 0;
    }
    // Client pixel (x, y) as 0xRRGGBB.
    uint32_t At(const std::vector<uint8_t>& frame, int32_t width, int x, int y) const {
        // Rows are packed at width*4 bytes, and bytes 0, 1 and 2 become the low, middle and high
        // bytes, so source pixel 1 (30, 225, 0x41) reads as 0x41E11E.
        const uint8_t* p = frame.data() + (static_cast<size_t>(y) * width + x) * 4;
        return p[0] | (p[1] << 8) | (p[2] << 16);
    }
    uint32_t Source(int x, int y) const {
        // The source image always has 4 pixels per row, so its stride is 16 bytes.
        const uint8_t* p = pixels_ + (y * 4 + x) * 4;
        return p[0] | (p[1] << 8) | (p[2] << 16);
    }

    WindowContext* main_ = nullptr;
    bool opened_ = false;
    uint8_t pixels_[(8 + 4 + 1) * 4] = {};
    CgImage image_{};
    TreeNode node_{};
};

TEST_F(SdlPresent, KnownPictureReadsBackDirectAndScaled) {
    if (!CanReadBack()) GTEST_SKIP() << "offscreen video driver missing";
    ASSERT_EQ(PresentWindow(0), 0);
    // Room for 64x64 pixels is more than either window size needs; the read-back puts the real
    // size in w and h.
    std::vector<uint8_t> frame(64 * 64 * 4);
    int32_t w = 0, h = 0;
    ASSERT_EQ(SdlReadBackFrame(main_->hwnd, frame.data(), static_cast<int64_t>(frame.size()), &w, &h), 0);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 2);
    for (int y = 0; y < 2; y++) {
        for (int x = 0; x < 4; x++) EXPECT_EQ(At(frame, w, x, y), Source(x, y)) << x << "," << y;
    }

    // The user doubles the window: the picture goes through the nearest scaler.
    UseBilinearScaling = 0;
    // With nearest scaling each source pixel fills a 2x2 block, so client (5,3) must match source
    // (2,1); the display state and scaled buffer are set to 8x4 before presenting.
    Platform->PlaceWindow(main_->hwnd, 0, 0, 8, 4);
    DisplayState.viewWidth = DisplayState.bufferWidth = 8;
    DisplayState.viewHeight = DisplayState.bufferHeight = 4;
    ResizeScaledFrameBuffer(8, 4);
    PresentWindow(0);
    ASSERT_EQ(SdlReadBackFrame(main_->hwnd, frame.data(), static_cast<int64_t>(frame.size()), &w, &h), 0);
    ASSERT_EQ(w, 8);
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 8; x++) EXPECT_EQ(At(frame, w, x, y), Source(x / 2, y / 2)) << x << "," << y;
    }
}

}  // namespace
