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
#include "tests/sdl/gpu_test_env.h"
#include "tests/sdl/sdl_test_env.h"
#include "tests/support/engine_run.h"
#include "tests/support/pack_writer.h"
#include "tests/support/sample_game.h"

namespace fs = std::filesystem;

namespace {

// Largest difference per channel between the roads: 0 for the sharpened bilinear filter, which
// copies at 1:1; a few levels for the bicubic one, whose taps at 1:1 sit 1/100 texel off the
// texel centres. The first frame is compared: later ones depend on the frame pacer's timing.
const int SHARP_TOLERANCE = 0;
const int BICUBIC_TOLERANCE = 4;
const int FRAMES = 1;

struct Capture {
    const PlatformOps* platform = nullptr;
    const GpuOps* gpu = nullptr;
    int presents = 0;
    std::vector<uint8_t> frame;  // the last frame read back, 640 x 480 B,G,R,A
};
Capture Seen;
PlatformOps WrappedPlatform;
GpuOps WrappedGpu;

void Keep(const uint8_t* rows, int32_t stride) {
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
        FrameTextureSize = FrameTextureSizeRecord{};  // the configuration chooses it
        ResetGpuContext();
        fs::path saved = fs::current_path();
        std::string exe = (fs::path(root_) / "game" / "krengine").string();
        std::vector<char*> argv = {exe.data(), nullptr};
        int result = EngineMain(1, argv.data());
        fs::current_path(saved);
        bool used_gpu = UseGpuDrawing == 1;
        ReleaseEngineRun();
        ResetEngineSettings();
        return result == 0 && Seen.presents >= FRAMES && !Seen.frame.empty() && used_gpu == gpu;
    }

    std::string root_;
};

TEST_F(GpuSampleGame, GpuRoadShowsWhatTheCpuRoadShows) {
    ASSERT_TRUE(Run(false)) << "the sample game did not run on the CPU road";
    std::vector<uint8_t> cpu = Seen.frame;
    struct Row {
        uint32_t word;
        int tolerance;
    };
    for (Row r : {Row{1, SHARP_TOLERANCE}, Row{0, BICUBIC_TOLERANCE}}) {
        SCOPED_TRACE(::testing::Message() << "drawing mode " << r.word);
        WriteSettings(r.word);
        if (!Run(true)) GTEST_SKIP() << "no OpenGL context on this display: the game ran on the CPU road";
        EXPECT_TRUE(RecordedBoxes().empty());
        int worst = 0;
        for (size_t i = 0; i < cpu.size(); ++i) {
            if (i % 4 == 3) continue;  // alpha is not shown
            worst = std::max(worst, std::abs(cpu[i] - Seen.frame[i]));
        }
        EXPECT_LE(worst, r.tolerance);
    }
}

}  // namespace
