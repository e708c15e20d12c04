// The sample game run whole with GPU drawing chosen in krcfg.dat, on the SDL backend and OpenGL:
// its first frames read back from the GPU's back buffer equal the CPU road's within the filters'
// tolerance (the window shows the picture at 1:1). Skipped where no GL context can be made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "draw/gpu_context.h"
#include "host/frame_loop.h"
#include "host/settings.h"
#include "host/startup.h"
#include "include/window_context.h"
#include "platform/gpu.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_gpu.h"
#include "platform/sdl/sdl_platform.h"
#include "script/engine_config.h"
#include "script/variables.h"
#include "tests/sdl/gpu_filter_reference.h"
#include "tests/sdl/gpu_test_env.h"
#include "tests/sdl/sdl_test_env.h"
#include "tests/support/engine_run.h"
#include "tests/support/pack_writer.h"
#include "tests/support/sample_game.h"

namespace fs = std::filesystem;

namespace {

// The GPU's frame is compared with the CPU road's filtered by a CPU evaluation of the same
// effect (tests/sdl/gpu_filter_reference.h, where the bound on each pixel is derived). At 1:1 the
// taps sit 0.00001 * texture size texels off the texel centres (the quad's texture coordinates
// run from -0.00001 to 0.99999): the sharpened filter is saturated there and copies the picture;
// the bicubic one mixes in about 1% of each neighbour. The first frame is compared, with frame
// skipping off so that both roads present the same pass (later frames depend on the timing).
const int FRAMES = 1;

struct Capture {
    const PlatformOps* platform = nullptr;
    const GpuOps* gpu = nullptr;
    int presents = 0;
    std::vector<uint8_t> frame;  // the last frame read back, 640 x 480 B,G,R,A
    int32_t tw = 0, th = 0;      // the frame texture of the GPU road
    int64_t tick = -1;           // the script's pass count when the frame was presented
};
Capture Seen;
PlatformOps WrappedPlatform;
GpuOps WrappedGpu;

void Keep(const uint8_t* rows, int32_t stride) {
    Seen.tick = GetIntegerElement(SAMPLE_VAR_TICK, 0);
    Seen.frame.assign(static_cast<size_t>(SAMPLE_WIDTH) * SAMPLE_HEIGHT * 4, 0);
    for (int y = 0; y < SAMPLE_HEIGHT; ++y) {
        memcpy(&Seen.frame[static_cast<size_t>(y) * SAMPLE_WIDTH * 4], rows + static_cast<size_t>(y) * stride,
               SAMPLE_WIDTH * 4);
    }
}

void CountFrame() {
    if (++Seen.presents == FRAMES) PostEngineMessage(WindowContextTable[0]->hwnd, KR_WM_CLOSE, 0, 0);
}

int32_t CpuPresent(uint32_t window, const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                   const PlatformRect* src, const PlatformRect* dst) {
    int32_t r = Seen.platform->Present(window, pixels, width, height, stride, src, dst);
    if (WindowContextTable[0] == nullptr || window != WindowContextTable[0]->hwnd) return r;
    std::vector<uint8_t> out(static_cast<size_t>(4096) * 4096 * 4);
    int32_t w = 0, h = 0;
    if (SdlReadBackFrame(window, out.data(), static_cast<int64_t>(out.size()), &w, &h) == 0 &&
        w >= SAMPLE_WIDTH && h >= SAMPLE_HEIGHT) {
        Keep(out.data(), w * 4);
    }
    CountFrame();
    return r;
}

int32_t GpuPresent(const PlatformRect* src, const PlatformRect* dst) {
    Seen.tw = FrameTextureSize.width;
    Seen.th = FrameTextureSize.height;
    std::vector<uint8_t> out(static_cast<size_t>(4096) * 4096 * 4);
    int32_t w = 0, h = 0;
    if (SdlGpuReadBackBuffer(out.data(), static_cast<int64_t>(out.size()), &w, &h) == 0 &&
        w >= SAMPLE_WIDTH && h >= SAMPLE_HEIGHT) {
        Keep(out.data(), w * 4);
    }
    CountFrame();
    return Seen.gpu->Present(src, dst);
}

class GpuSampleGame : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UseOffscreenSdlForTests(); }
    void SetUp() override {
        root_ = MakeScratchFolder();
        fs::create_directories(fs::path(root_) / "run");
        setenv("XDG_RUNTIME_DIR", (fs::path(root_) / "run").c_str(), 1);
        ASSERT_TRUE(WriteSampleGame((fs::path(root_) / "game").string(), /*withIntro=*/false));
        RecordedBoxes().clear();
    }
    void TearDown() override {
        InstallGpu(nullptr);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // krcfg.dat with the default words and drawing mode `mode` (word 8).
    void WriteSettings(uint32_t mode) {
        uint32_t words[32] = {1, 1, 1, 1, 1, 0, 0, 0, mode};
        std::ofstream out(fs::path(root_) / "game" / "krcfg.dat", std::ios::binary);
        out.write(reinterpret_cast<const char*>(words), sizeof words);
    }
    // Runs the game for FRAMES presented frames; the last one is in Seen.frame. false when the
    // run failed.
    bool Run(bool gpu) {
        Seen = Capture{};
        Seen.platform = SdlOpsWithRecordedBoxes();
        Seen.gpu = SdlGpuOps();
        WrappedPlatform = *SdlOpsWithRecordedBoxes();
        WrappedPlatform.Present = CpuPresent;

        WrappedGpu = *SdlGpuOps();
        WrappedGpu.Present = GpuPresent;
        InstallPlatform(&WrappedPlatform);
        InstallGpu(&WrappedGpu);
        QuitFlag = 0;
        MessageLoopRunning = 1;
        FrameCounter = 0;
        // Every pass is drawn: a frame skipped after a slow start (making a GL context, compiling
        // the effect) would show a later pass of the sun's pulse than the other road's.
        FrameSkipAllowed = 0;
        FrameTextureSize = FrameTextureSizeRecord{};  // the configuration chooses it
        ResetGpuContext();
        fs::path saved = fs::current_path();
        std::string exe = (fs::path(root_) / "game" / "krengine").string();
        std::vector<char*> argv = {exe.data(), nullptr};
        int result = EngineMain(1, argv.data());
        fs::current_path(saved);
        bool used_gpu = UseGpuDrawing == 1;
        FrameSkipAllowed = 1;
        ReleaseEngineRun();
        ResetEngineSettings();
        return result == 0 && Seen.presents >= FRAMES && !Seen.frame.empty() && used_gpu == gpu;
    }

    std::string root_;
};

TEST_F(GpuSampleGame, GpuRoadShowsWhatTheCpuRoadShows) {
    ASSERT_TRUE(Run(false)) << "the sample game did not run on the CPU road";
    std::vector<uint8_t> cpu = Seen.frame;
    const int64_t cpu_tick = Seen.tick;
    // Drawing mode word 1 chooses the sharpened bilinear filter, 0 the bicubic one.
    for (int mode : {GPU_EFFECT_SHARP_BILINEAR, GPU_EFFECT_BICUBIC}) {
        SCOPED_TRACE(::testing::Message() << "filter " << mode);
        WriteSettings(mode == GPU_EFFECT_BICUBIC ? 0 : 1);
        if (!Run(true)) KR_END_WITHOUT_GL("no OpenGL context on this display: the game ran on the CPU road");
        EXPECT_TRUE(RecordedBoxes().empty());
        ASSERT_EQ(Seen.tick, cpu_tick) << "the roads presented different passes";
        // The window shows the picture at 1:1: the quad covers the texture from (0, 0).
        ASSERT_GT(Seen.tw, 0);
        const gpu_reference::Texture texture{cpu.data(), SAMPLE_WIDTH, SAMPLE_HEIGHT, SAMPLE_WIDTH * 4, Seen.tw,
                                             Seen.th};
        const QuadPlacement quad{0.0, 0.0, static_cast<double>(Seen.tw), static_cast<double>(Seen.th)};
        EXPECT_EQ(gpu_reference::CountOffPixels(mode, texture, quad, Seen.frame.data(), SAMPLE_WIDTH * 4,
                                                SAMPLE_WIDTH, SAMPLE_HEIGHT),
                  0);
    }
}

}  // namespace
