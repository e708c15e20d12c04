// The sample game run whole: time from the start of EngineMain to the first presented frame,
// and frames per second over a few seconds of play, on the SDL backend (a real window: run under
// xvfb-run when no display is set; frames are paced to the game's 60 per second) and on the
// headless backend (the virtual clock makes the pacing free, so its figure is the engine's own
// frame throughput: script pass, composition and presentation).
//
// The backend's Present is wrapped to time the frames; each run ends by posting the close
// request to the main window, the road a user's close takes. The headless frame rate leaves out
// the time spent inside the backend's Present (its copy of the frame stands in for a screen and
// is no engine work).
//
// BM_FirstFrameVsMinimalSdl sets the engine's start to first presented frame beside a minimal
// SDL2 program doing the same steps (video system, window and renderer, decode of the game's
// pictures with bare libjpeg-turbo and libpng, one present), in interleaved rounds. With no
// DISPLAY set it runs on SDL's offscreen video driver.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bare_jpeg.h"
#include "bench/bench_ratios.h"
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
    Clock::duration inBackend{};  // spent inside the backend's Present between first and last
    std::string driver;           // SDL's video driver at the first present (SDL backend only)
};
PresentLog Log;
PlatformOps Wrapped;

int32_t TimedPresent(uint32_t window, const uint8_t* pixels, int32_t width, int32_t height,
                     int32_t stride, const PlatformRect* src, const PlatformRect* dst) {
    Clock::time_point before = Clock::now();
    int32_t result = Log.backend->Present(window, pixels, width, height, stride, src, dst);
    Clock::time_point now = Clock::now();
    if (Log.presents > 0) Log.inBackend += now - before;
    if (WindowContextTable[0] == nullptr || window != WindowContextTable[0]->hwnd) return result;
    if (Log.presents == 0) {
        Log.first = now;
        if (Log.backend == SdlPlatformOps()) {
            const char* driver = SDL_GetCurrentVideoDriver();
            Log.driver = driver != nullptr ? driver : "";
        }
    }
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
        // The headless Present only copies the frame into the backend's record: not engine time.
        Clock::duration present = backend == HeadlessPlatformOps() ? Log.inBackend : Clock::duration{};
        double elapsed = Seconds(Log.last - Log.first - present);
        state.SetIterationTime(elapsed);
        state.counters["fps"] = elapsed > 0 ? (frames - 1) / elapsed : 0;
        const double whole = Seconds(Log.last - Log.first);
        state.counters["fps_with_present"] = whole > 0 ? (frames - 1) / whole : 0;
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

// ---- the minimal SDL2 program beside the engine's first frame ---------------------------------

// The game's picture files, each read whole from disk by the minimal program.
const std::vector<std::string>& PictureFiles() {
    static std::vector<std::string> paths;
    if (paths.empty()) {
        std::string folder = MakeScratchFolder();
        for (const SampleLayer& layer : SampleLayers()) {
            std::string path = (fs::path(folder) / layer.file).string();
            if (!WriteFileBytes(path, SampleLayerFile(layer))) return paths;
            paths.push_back(path);
        }
    }
    return paths;
}

std::vector<uint8_t> ReadWhole(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t block[65536];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
        std::fclose(f);
    }
    return bytes;
}

// B,G,R,A rows of a JPEG or PNG file; false when it does not decode.
bool DecodeBgra(const std::vector<uint8_t>& file, std::vector<uint8_t>* out, int* width, int* height) {
    if (file.size() > 2 && file[0] == 0xFF && file[1] == 0xD8) {
        BareJpegDecode(file, out, true, width, height);
        return true;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
    image.format = PNG_FORMAT_BGRA;
    out->resize(PNG_IMAGE_SIZE(image));
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return png_image_finish_read(&image, nullptr, out->data(), 0, nullptr) != 0;
}

// Video system, hidden window and renderer, the pictures read and decoded, the window shown and
// the background presented: milliseconds to the end of the first present, or -1. *driver takes
// the video driver SDL used.
double MinimalSdlFirstFrame(std::string* driver) {
    const std::vector<std::string>& files = PictureFiles();
    Clock::time_point start = Clock::now();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return -1;
    SDL_Window* window = SDL_CreateWindow("krengine sample", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          SAMPLE_WIDTH, SAMPLE_HEIGHT, SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    std::vector<uint8_t> background, sprite;
    bool ok = renderer != nullptr && !files.empty();
    for (size_t i = 0; ok && i < files.size(); i++) {
        int w = 0, h = 0;
        ok = DecodeBgra(ReadWhole(files[i]), i == 0 ? &background : &sprite, &w, &h);
        ok = ok && (i != 0 || (w == SAMPLE_WIDTH && h == SAMPLE_HEIGHT));
    }
    SDL_Texture* texture = nullptr;
    if (ok) {
        SDL_ShowWindow(window);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, SAMPLE_WIDTH,
                                    SAMPLE_HEIGHT);
        ok = texture != nullptr && SDL_UpdateTexture(texture, nullptr, background.data(), SAMPLE_WIDTH * 4) == 0 &&
             SDL_RenderCopy(renderer, texture, nullptr, nullptr) == 0;
        SDL_RenderPresent(renderer);
    }
    Clock::time_point first = Clock::now();
    const char* used = SDL_GetCurrentVideoDriver();
    *driver = used != nullptr ? used : "";
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    return ok ? std::chrono::duration<double, std::milli>(first - start).count() : -1;
}

void BM_FirstFrameVsMinimalSdl(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const char* failed = nullptr;
    std::string engineDriver, minimalDriver;
    auto engine = [&] {
        if (!RunGame(SdlPlatformOps(), 1)) failed = "the engine did not reach its first frame";
        engineDriver = Log.driver;
        return std::chrono::duration<double, std::milli>(Log.first - Log.start).count();
    };
    // Under Xvfb the video system now and then finds no display right after the engine closed its
    // connection ("x11 not available"); such a start is tried again, timed from its own start.
    int retries = 0;
    auto minimal = [&] {
        double ms = MinimalSdlFirstFrame(&minimalDriver);
        for (int attempt = 0; attempt < 3 && ms < 0; attempt++, retries++) ms = MinimalSdlFirstFrame(&minimalDriver);
        if (ms < 0) failed = "the minimal program did not reach its first frame (no video driver?)";
        return ms;
    };
    RunInterleavedTimed(state, "first frame", {"engine", "minimal_sdl"}, {engine, minimal},
                        static_cast<int>(state.range(0)));
    // The ratio means little across drivers (offscreen draws into memory, x11 talks to a server).
    std::printf("first frame: video driver %s (engine), %s (minimal_sdl); minimal starts tried again: %d\n",
                engineDriver.c_str(), minimalDriver.c_str(), retries);
    state.SetLabel("video driver " + engineDriver);
    if (failed != nullptr) {
        state.SkipWithError(failed);
    } else if (engineDriver != minimalDriver) {
        state.SkipWithError("the two sides ran on different video drivers");
    }
}
BENCHMARK(BM_FirstFrameVsMinimalSdl)->Arg(15)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SampleGameFirstFrameSdl)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleGameFramesSdl)->Arg(181)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleGameFirstFrameHeadless)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleGameFramesHeadless)->Arg(601)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
