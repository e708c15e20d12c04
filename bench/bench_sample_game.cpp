// The sample game run whole: time from the start of EngineMain to the first presented frame,
// and frames per second over a few seconds of play, on the SDL backend (a real window: run under
// xvfb-run when no display is set; frames are paced to the game's 60 per second) and on the
// headless backend (the virtual clock makes the pacing free, so its figure is the engine's own
// frame throughput: script pass, composition and presentation).
//
// The backend's Present is wrapped to time the frames; each run ends by posting the close
// request to the main window, the road a user's close takes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/object_tree.h"
#include "core/pack_files.h"
#include "host/frame_loop.h"
#include "host/startup.h"
#include "include/window_context.h"
#include "platform/headless/headless.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/variables.h"
#include "tests/support/pack_writer.h"
#include "tests/support/sample_game.h"
#include "tests/support/engine_run.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// What the wrapped Present records during one run.
struct PresentLog {
    const PlatformOps* backend = nullptr;
    Clock::time_point start, first, last;
    int64_t presents = 0;     // presents of the main window
    int64_t stopAfter = 1;    // the close request is posted after this many
};
PresentLog Log;
PlatformOps Wrapped;

int32_t TimedPresent(uint32_t window, const uint8_t* pixels, int32_t width, int32_t height,
                     int32_t stride, const PlatformRect* src, const PlatformRect* dst) {
    int32_t result = Log.backend->Present(window, pixels, width, height, stride, src, dst);
    if (WindowContextTable[0] == nullptr || window != WindowContextTable[0]->hwnd) return result;
    Clock::time_point now = Clock::now();
    if (Log.presents == 0) Log.first = now;
    Log.last = now;
    if (++Log.presents == Log.stopAfter) PostEngineMessage(window, KR_WM_CLOSE, 0, 0);
    return result;
}

// The game folder, written once per process.
const std::string& GameExecutable() {
    static std::string exe;
    if (exe.empty()) {
        std::string root = MakeScratchFolder();
        fs::create_directories(fs::path(root) / "run");
        setenv("XDG_RUNTIME_DIR", (fs::path(root) / "run").c_str(), 1);
        if (WriteSampleGame((fs::path(root) / "game").string(), /*withIntro=*/false)) {
            exe = (fs::path(root) / "game" / "krengine").string();
        }
    }
    return exe;
}

// Runs the game until stopAfter frames were presented. false when it could not run.
bool RunGame(const PlatformOps* backend, int64_t stopAfter) {
    const std::string& exe = GameExecutable();
    if (exe.empty()) return false;
    fs::path saved = fs::current_path();
    Log = PresentLog{};
    Log.backend = backend;
    Log.stopAfter = stopAfter;
    Wrapped = *backend;
    Wrapped.Present = TimedPresent;
    if (backend == HeadlessPlatformOps()) HeadlessReset();
    InstallPlatform(&Wrapped);
    QuitFlag = 0;
    MessageLoopRunning = 1;
    FrameCounter = 0;
    std::string arg0 = exe;
    std::vector<char*> argv = {arg0.data(), nullptr};
    Log.start = Clock::now();
    int result = EngineMain(1, argv.data());
    bool ok = result == 0 && ErrorReportText[0] == '\0' && Log.presents >= stopAfter;
    fs::current_path(saved);
    ReleaseEngineRun();
    return ok;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void StartToFirstFrame(benchmark::State& state, const PlatformOps* backend) {
    for (auto _ : state) {
        if (!RunGame(backend, 1)) {
            state.SkipWithError("the sample game did not run (no display? see the header)");
            return;
        }
        state.SetIterationTime(Seconds(Log.first - Log.start));
    }
}

// Frames per second between the first and the last of `frames` presented frames.
void FramesPerSecond(benchmark::State& state, const PlatformOps* backend) {
    const int64_t frames = state.range(0);
    for (auto _ : state) {
        if (!RunGame(backend, frames)) {
            state.SkipWithError("the sample game did not run (no display? see the header)");
            return;
        }
        double elapsed = Seconds(Log.last - Log.first);
        state.SetIterationTime(elapsed);
        state.counters["fps"] = elapsed > 0 ? (frames - 1) / elapsed : 0;
    }
}

void BM_SampleGameFirstFrameSdl(benchmark::State& state) { StartToFirstFrame(state, SdlPlatformOps()); }
void BM_SampleGameFramesSdl(benchmark::State& state) { FramesPerSecond(state, SdlPlatformOps()); }
void BM_SampleGameFirstFrameHeadless(benchmark::State& state) {
    StartToFirstFrame(state, HeadlessPlatformOps());
}
void BM_SampleGameFramesHeadless(benchmark::State& state) {
    FramesPerSecond(state, HeadlessPlatformOps());
}

BENCHMARK(BM_SampleGameFirstFrameSdl)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleGameFramesSdl)->Arg(181)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleGameFirstFrameHeadless)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleGameFramesHeadless)->Arg(601)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
