// PNG decode of a 1920 x 1080 photo-like picture with alpha: the engine's reader beside bare
// libpng reading the same file into B,G,R,A rows, interleaved in one run; the two pictures are
// compared byte for byte after the run.
#include <benchmark/benchmark.h>

#include <png.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_ratios.h"
#include "image/png_reader.h"
#include "include/cg_image.h"
#include "platform/headless/headless.h"
#include "tests/support/image_makers.h"

namespace {

enum : uint32_t { W = 1920, H = 1080 };

// Smooth gradients with grain and a soft alpha ramp, as a picture a game would ship.
std::vector<uint8_t> PhotoPng() {
    std::mt19937 random(11);
    PngSpec spec;
    spec.width = W;
    spec.height = H;
    spec.colourType = 6;
    spec.samples.resize(size_t{W} * H * 4);
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            uint8_t* p = &spec.samples[(size_t{y} * W + x) * 4];
            p[0] = static_cast<uint8_t>(x * 255 / W + random() % 12);
            p[1] = static_cast<uint8_t>(y * 255 / H + random() % 12);
            p[2] = static_cast<uint8_t>((x + y) * 127 / (W + H) + 60 + random() % 12);
            p[3] = static_cast<uint8_t>(x * 255 / W);
        }
    }
    return MakePng(spec);
}

struct MemoryReader {
    const std::vector<uint8_t>* file;
    size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    MemoryReader* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (reader->at + count > reader->file->size()) png_error(png, "read past the end");
    std::memcpy(out, reader->file->data() + reader->at, count);
    reader->at += count;
}

// Bare libpng: an 8-bit RGBA file read row by row as B,G,R,A straight into out.
void BarePngDecode(const std::vector<uint8_t>& file, std::vector<uint8_t>* out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{&file, 0};
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &reader, ReadFromMemory);
        png_read_info(png, info);
        png_set_bgr(png);
        png_read_update_info(png, info);
        const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
        const size_t stride = size_t{width} * 4;
        out->resize(stride * height);
        for (uint32_t y = 0; y < height; y++) png_read_row(png, out->data() + y * stride, nullptr);
        png_read_end(png, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
}

void BM_PngDecodeVsLibpng(benchmark::State& state) {
    InstallPlatform(HeadlessPlatformOps());
    const std::vector<uint8_t> file = PhotoPng();
    CgImage cg{};
    std::vector<uint8_t> bgra;
    RunInterleaved(state, "png 1920x1080 rgba",
                   {{"engine", [&] { DecodePngBytes(file.data(), file.size(), &cg, "photo.png"); }},
                    {"libpng_bgra", [&] { BarePngDecode(file, &bgra); }}},
                   static_cast<int>(state.range(0)));
    // The file has no gamma chunk, so both sides only reorder the samples: byte for byte alike.
    if (cg.width != static_cast<int32_t>(W) || cg.height != static_cast<int32_t>(H) || cg.pixels == nullptr) {
        state.SkipWithError("the engine's decode failed");
    } else if (bgra.size() != size_t{W} * H * 4 || std::memcmp(cg.pixels, bgra.data(), bgra.size()) != 0) {
        state.SkipWithError("the engine's pixels differ from libpng's");
    }
    std::free(cg.pixels);
}
BENCHMARK(BM_PngDecodeVsLibpng)->Arg(21)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
