// JPEG decode of a 1920 x 1080 photo-like picture: the engine's reader beside bare libjpeg-turbo
// (B,G,R,A rows straight into a buffer, and RGB rows into a row buffer), interleaved in one run.
// After the run the engine's picture is compared with both references' pixels.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>


#include "bench/bare_jpeg.h"
#include "bench/bench_ratios.h"
#include "core/errors.h"
#include "image/jpeg_reader.h"
#include "include/cg_image.h"
#include "platform/headless/headless.h"
#include "tests/support/image_makers.h"

namespace {

enum : uint32_t { W = 1920, H = 1080 };

// Smooth gradients with grain, which compresses like a photograph at quality 90.
std::vector<uint8_t> PhotoJpeg() {
    std::mt19937 random(9);
    std::vector<uint8_t> rgb(size_t{W} * H * 3);
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            uint8_t* p = &rgb[(size_t{y} * W + x) * 3];
            p[0] = static_cast<uint8_t>(x * 255 / W + random() % 12);
            p[1] = static_cast<uint8_t>(y * 255 / H + random() % 12);
            p[2] = static_cast<uint8_t>((x + y) * 127 / (W + H) + 60 + random() % 12);
        }
    }
    return MakeJpeg(W, H, 3, rgb, 90);
}

void BM_JpegDecodeVsLibjpegTurbo(benchmark::State& state) {
    InstallPlatform(HeadlessPlatformOps());
    const std::vector<uint8_t> file = PhotoJpeg();
    CgImage cg{};
    std::vector<uint8_t> bgra, rgb;
    RunInterleaved(state, "jpeg 1920x1080",
                   {{"engine", [&] { DecodeJpegBytes(file.data(), file.size(), &cg, "photo.jpg"); }},
                    {"turbo_bgra", [&] { BareJpegDecode(file, &bgra, true); }},
                    {"turbo_rgb", [&] { BareJpegDecode(file, &rgb, false); }}},
                   static_cast<int>(state.range(0)));
    // Both sides decode with the same library and colour conversion, so the pixels must agree
    // byte for byte: the B,G,R,A picture whole, and the last RGB row against its engine row.
    const size_t stride = size_t{W} * 4;
    if (cg.width != static_cast<int32_t>(W) || cg.height != static_cast<int32_t>(H) || cg.pixels == nullptr) {
        state.SkipWithError("the engine's decode failed");
    } else if (bgra.size() != stride * H || std::memcmp(cg.pixels, bgra.data(), bgra.size()) != 0) {
        state.SkipWithError("the engine's pixels differ from libjpeg-turbo's B,G,R,A decode");
    } else {
        const uint8_t* last = cg.pixels + stride * (H - 1);
        for (uint32_t x = 0; x < W; x++) {
            if (rgb.size() != size_t{W} * 3 || last[x * 4] != rgb[x * 3 + 2] || last[x * 4 + 1] != rgb[x * 3 + 1] ||
                last[x * 4 + 2] != rgb[x * 3] || last[x * 4 + 3] != 255) {
                state.SkipWithError("the engine's last row differs from libjpeg-turbo's RGB decode");
                break;
            }
        }
    }
    std::free(cg.pixels);
}
BENCHMARK(BM_JpegDecodeVsLibjpegTurbo)->Arg(21)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
