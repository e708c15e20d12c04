// The compositor's row kernels per operator beside pixman on the same 1920 x 1080 pictures, and
// an opaque copy through the whole compositor beside memcpy, interleaved in one run. The pairs:
// copy (engine normal mode at full opacity / pixman SRC), add (ADD / ADD), OVER with the
// child's alpha (normal mode, alpha child / OVER), and OVER through an 8-bit mask (normal mode,
// alpha child with a mask CG whose first byte weighs each pixel / OVER with an a8 mask); and a
// mixed scene through the whole compositor beside pixman drawing the same layers, whose windows
// are compared within a bound worked out from the two sides' arithmetic.
#include <benchmark/benchmark.h>

#include <pixman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "bench/bench_ratios.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "core/span_kernels.h"
#include "draw/blend_kernels.h"
#include "draw/blend_modes.h"
#include "draw/compositor.h"
#include "draw/draw_workers.h"
#include "include/cg_image.h"
#include "platform/headless/headless.h"
#include "tests/support/cg_scene.h"

namespace {

enum : int32_t { W = 1920, H = 1080 };
constexpr size_t BYTES = size_t{W} * H * 4;

struct Pictures {
    std::vector<uint8_t> dst, opaque, alpha, alphaPremultiplied, maskBgra, maskA8, engineDst;
    pixman_image_t* pDst;
    pixman_image_t* pOpaque;
    pixman_image_t* pAlpha;
    pixman_image_t* pMask;
};

void Fill(std::vector<uint8_t>* v, size_t n, uint32_t seed, bool opaque) {
    std::mt19937 random(seed);
    v->resize(n);
    for (size_t i = 0; i < n; i++) (*v)[i] = static_cast<uint8_t>(random());
    if (opaque) {
        for (size_t i = 3; i < n; i += 4) (*v)[i] = 255;
    }
}

// pixman wants premultiplied colour; the alpha picture is made premultiplied for it (the bytes
// differ from the engine's, the work per pixel does not).
void Premultiply(std::vector<uint8_t>* v) {
    for (size_t i = 0; i < v->size(); i += 4) {
        const uint32_t a = (*v)[i + 3];
        for (int c = 0; c < 3; c++) (*v)[i + c] = static_cast<uint8_t>((*v)[i + c] * a / 255);
    }
}

void Make(Pictures* p) {
    Fill(&p->dst, BYTES, 1, true);
    p->engineDst = p->dst;
    Fill(&p->opaque, BYTES, 2, true);
    Fill(&p->alpha, BYTES, 3, false);
    Fill(&p->maskBgra, BYTES, 4, false);
    p->maskA8.resize(size_t{W} * H);
    for (size_t i = 0; i < p->maskA8.size(); i++) p->maskA8[i] = p->maskBgra[i * 4];
    p->alphaPremultiplied = p->alpha;
    Premultiply(&p->alphaPremultiplied);
    p->pDst = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, reinterpret_cast<uint32_t*>(p->dst.data()), W * 4);
    p->pOpaque = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, reinterpret_cast<uint32_t*>(p->opaque.data()), W * 4);
    p->pAlpha = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, reinterpret_cast<uint32_t*>(p->alphaPremultiplied.data()), W * 4);
    p->pMask = pixman_image_create_bits(PIXMAN_a8, W, H, reinterpret_cast<uint32_t*>(p->maskA8.data()), W);
}

void Free(Pictures* p) {
    pixman_image_unref(p->pDst);
    pixman_image_unref(p->pOpaque);
    pixman_image_unref(p->pAlpha);
    pixman_image_unref(p->pMask);
}

void EngineRows(Pictures* p, BlendKernel kernel, const std::vector<uint8_t>& src) {
    for (int32_t y = 0; y < H; y++) {
        const size_t at = size_t{static_cast<uint32_t>(y)} * W * 4;
        kernel(p->engineDst.data() + at, src.data() + at, 256, size_t{W} * 4);
    }
}

void EngineMaskRows(Pictures* p, MaskBlendKernel kernel) {
    for (int32_t y = 0; y < H; y++) {
        const size_t at = size_t{static_cast<uint32_t>(y)} * W * 4;
        kernel(p->engineDst.data() + at, p->alpha.data() + at, p->maskBgra.data() + at, 128, 32, size_t{W} * 4);
    }
}

// KR_BENCH_NO_AVX2=1 in the environment measures the SSE2 kernels on a processor with AVX2.
void SetUpKernels() {
    const char* noAvx2 = std::getenv("KR_BENCH_NO_AVX2");
    AllowAvx2Kernels = noAvx2 != nullptr && noAvx2[0] == '1' ? 0 : 1;
    InstallPlatform(HeadlessPlatformOps());
    FillSpanKernelTable(&PixelKernelTable, 2, SPAN_KERNELS_SIMD);
    InstallBlendKernels();
    BuildMaskWeightTable(128, 32, 256, 0);
}

void BM_OperatorsVsPixman(benchmark::State& state) {
    SetUpKernels();
    Pictures p;
    Make(&p);
    const int rounds = static_cast<int>(state.range(0));
    const int slot = static_cast<int>(state.range(1));
    struct Pair {
        const char* title;
        std::function<void()> engine;
        std::function<void()> pixman;
    };
    const Pair pairs[] = {
        {"copy", [&] { EngineRows(&p, PlainBlendTable[2 * BLEND_NORMAL + 1], p.opaque); },
         [&] { pixman_image_composite32(PIXMAN_OP_SRC, p.pOpaque, nullptr, p.pDst, 0, 0, 0, 0, 0, 0, W, H); }},
        {"add", [&] { EngineRows(&p, PlainBlendTable[2 * BLEND_ADD + 1], p.opaque); },
         [&] { pixman_image_composite32(PIXMAN_OP_ADD, p.pOpaque, nullptr, p.pDst, 0, 0, 0, 0, 0, 0, W, H); }},
        {"over alpha", [&] { EngineRows(&p, AlphaBlendTable[2 * BLEND_NORMAL + 1], p.alpha); },
         [&] { pixman_image_composite32(PIXMAN_OP_OVER, p.pAlpha, nullptr, p.pDst, 0, 0, 0, 0, 0, 0, W, H); }},
        {"over a8 mask", [&] { EngineMaskRows(&p, MaskAlphaBlendTable[2 * BLEND_NORMAL]); },
         [&] { pixman_image_composite32(PIXMAN_OP_OVER, p.pAlpha, p.pMask, p.pDst, 0, 0, 0, 0, 0, 0, W, H); }},
    };
    const Pair& pair = pairs[slot];
    RunInterleaved(state, pair.title, {{"engine", pair.engine}, {"pixman", pair.pixman}}, rounds);
    state.SetLabel(pair.title);
    Free(&p);
}
BENCHMARK(BM_OperatorsVsPixman)
    ->Args({21, 0})->Args({21, 1})->Args({21, 2})->Args({21, 3})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

// The modes whose results come from tables in the scalar kernels (overlay, hard light and soft
// light, and the division modes) beside a short formula mode (screen), opaque rows of the
// engine's kernels on the same pictures.
void BM_TableModesVsScreen(benchmark::State& state) {
    SetUpKernels();
    Pictures p;
    Make(&p);
    const int mode = static_cast<int>(state.range(1));
    const bool alpha = state.range(2) == 1;  // the child's alpha weighs the result
    const char* name = mode == BLEND_SOFT_LIGHT    ? "soft light"
                       : mode == BLEND_OVERLAY     ? "overlay"
                       : mode == BLEND_HARD_LIGHT  ? "hard light"
                       : mode == BLEND_DIVIDE      ? "divide"
                       : mode == BLEND_COLOR_DODGE ? "color dodge"
                       : mode == BLEND_COLOR_BURN  ? "color burn"
                                                   : "vivid light";
    char title[64];
    std::snprintf(title, sizeof title, "%s vs screen%s", name, alpha ? ", alpha child" : "");
    BlendKernel* table = alpha ? AlphaBlendTable : PlainBlendTable;
    const std::vector<uint8_t>& src = alpha ? p.alpha : p.opaque;
    RunInterleaved(state, title,
                   {{"table_mode", [&] { EngineRows(&p, table[2 * mode + 1], src); }},
                    {"screen", [&] { EngineRows(&p, table[2 * BLEND_SCREEN + 1], src); }}},
                   static_cast<int>(state.range(0)));
    state.SetLabel(title);
    Free(&p);
}
BENCHMARK(BM_TableModesVsScreen)
    ->Args({21, BLEND_SOFT_LIGHT, 0})->Args({21, BLEND_OVERLAY, 0})
    ->Args({21, BLEND_SOFT_LIGHT, 1})->Args({21, BLEND_OVERLAY, 1})
    ->Args({21, BLEND_HARD_LIGHT, 0})->Args({21, BLEND_DIVIDE, 0})->Args({21, BLEND_COLOR_DODGE, 0})
    ->Args({21, BLEND_COLOR_BURN, 0})->Args({21, BLEND_VIVID_LIGHT, 0})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

// An opaque 1920 x 1080 layer composed into its window (one draw worker, so on this thread)
// beside a memcpy of the same bytes.
void BM_OpaqueCopyVsMemcpy(benchmark::State& state) {
    SetUpKernels();
    HeadlessReset();
    StartDrawWorkers(1);
    TreeNode* root = BuildObjectTrees(W, H);
    CompositorWindows[0] = CompositorWindow{root, 1, W, H, 0};
    const SceneLayer layer[] = {{"bg", 0, 0, W, H, BLEND_NORMAL, 0, 256, false}};
    AddSceneLayers(layer, 1, 1, 160, 0);
    CgImage* w0 = static_cast<CgImage*>(root->payload);
    std::vector<uint8_t> from(BYTES, 7), to(BYTES, 0);
    RunInterleaved(state, "opaque copy",
                   {{"compositor",
                     [&] {
                         w0->dirtyRect = CgRect{0, 0, W - 1, H - 1};
                         w0->hasDirtyRect = 1;
                         w0->dirty = 1;
                         ComposeWindow(0);
                     }},
                    {"memcpy", [&] {
                         std::memcpy(to.data(), from.data(), BYTES);
                         benchmark::DoNotOptimize(to.data());
                     }}},
                   static_cast<int>(state.range(0)));
    CompositorWindows[0] = CompositorWindow{};
    FreeObjectTrees();
    StopDrawWorkers();
}
BENCHMARK(BM_OpaqueCopyVsMemcpy)->Arg(21)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- a mixed scene through the whole compositor --------------------------------------------

// A 1280 x 720 window: an opaque background, three overlapping sprites with alpha, a multiplied
// shade, a screened light and a masked sprite with alpha ("mask" is its invisible mask CG).
// Every layer is drawn at full opacity.
enum : int32_t { SCENE_W = 1280, SCENE_H = 720 };
const SceneLayer kScene[] = {
    {"mask", 0, 0, 640, 360, 0, 0, 256, false},
    {"bg", 0, 0, SCENE_W, SCENE_H, BLEND_NORMAL, 0, 256, false},
    {"sprite1", 100, 80, 400, 300, BLEND_NORMAL, 1, 256, false},
    {"sprite2", 700, 200, 420, 360, BLEND_NORMAL, 1, 256, false},
    {"sprite3", 300, 400, 500, 250, BLEND_NORMAL, 1, 256, false},
    {"shade", 0, 0, SCENE_W, SCENE_H, BLEND_MULTIPLY, 0, 256, false},
    {"light", 200, 100, 800, 500, BLEND_SCREEN, 0, 256, false},
    {"masked", 320, 180, 640, 360, BLEND_NORMAL, 1, 256, true},
};
constexpr int16_t kSceneMaskThreshold = 160;

// How far the engine's bytes may lie from pixman's after one layer, from the arithmetic. Both
// approximate the same exact value v (d moved toward the mode's result by the weight):
//  - alpha over (engine d + (s - d) x (A or A + 1)/256 with at most two truncations, pixman
//    s x A/255 premultiplied and rounded, then OVER, rounded): the engine's weight is off by at
//    most 1/256, so by under 1 level, and its truncations take under 2 more; pixman rounds twice,
//    1 level: under 4 apart, so 3;
//  - multiply (engine d x (s + 1)/256 truncated against s x d/255; pixman rounds it) and screen
//    (the same product subtracted): the product is off by under 1 and pixman by 1/2: 1;
//  - mask with alpha (engine d + (s - d) x w x A/65536 truncated; pixman's a8 mask holds
//    w x 255/256 rounded, and it rounds the premultiplied source, the masked source, the masked
//    alpha and OVER): the weights differ by under 1.5 levels, the truncation under 1 more and
//    pixman's roundings 2: 4.
// An error in the destination carries into later layers scaled by a factor of 0..1, so a pixel
// may differ by the sum of the bounds of the layers drawn over it.
int LayerBound(const SceneLayer& l) {
    if (l.masked) return 4;
    if (l.mode == BLEND_MULTIPLY || l.mode == BLEND_SCREEN) return 1;
    return l.alpha == 1 ? 3 : 0;
}

pixman_image_t* PixmanView(uint8_t* pixels, int32_t w, int32_t h, pixman_format_code_t format) {
    return pixman_image_create_bits(format, w, h, reinterpret_cast<uint32_t*>(pixels), w * 4);
}

// The same scene drawn by pixman: one composite per layer onto an x8r8g8b8 window.
struct PixmanScene {
    struct Layer {
        pixman_op_t op;
        pixman_image_t* src;
        pixman_image_t* mask;
        int32_t x, y, w, h;
    };
    std::vector<uint8_t> window = std::vector<uint8_t>(size_t{SCENE_W} * SCENE_H * 4);
    std::vector<std::vector<uint8_t>> copies;  // premultiplied sources and a8 masks
    std::vector<Layer> layers;
    pixman_image_t* dst = nullptr;

    void Build() {
        dst = PixmanView(window.data(), SCENE_W, SCENE_H, PIXMAN_x8r8g8b8);
        const CgImage* maskCg = static_cast<CgImage*>(FindNodeByPath(CgTreeRoot, "W0/mask", 0)->payload);
        // The engine's weights for the mask bytes, as a8 coverage.
        BuildMaskWeightTable(kSceneMaskThreshold, 32, 256, 1);
        for (const SceneLayer& l : kScene) {
            if (std::strcmp(l.name, "mask") == 0) continue;
            CgImage* cg = static_cast<CgImage*>(FindNodeByPath(CgTreeRoot, (std::string("W0/") + l.name).c_str(), 0)->payload);
            Layer layer{PIXMAN_OP_OVER, nullptr, nullptr, static_cast<int32_t>(l.x), static_cast<int32_t>(l.y), l.w, l.h};
            if (l.alpha == 1) {
                copies.emplace_back(cg->pixels, cg->pixels + size_t(l.w) * l.h * 4);
                std::vector<uint8_t>& p = copies.back();
                for (size_t i = 0; i < p.size(); i += 4) {
                    for (int c = 0; c < 3; c++) p[i + c] = static_cast<uint8_t>((p[i + c] * p[i + 3] + 127) / 255);
                }
                layer.src = PixmanView(p.data(), l.w, l.h, PIXMAN_a8r8g8b8);
            } else {
                layer.src = PixmanView(cg->pixels, l.w, l.h, PIXMAN_x8r8g8b8);
                layer.op = l.mode == BLEND_MULTIPLY ? PIXMAN_OP_MULTIPLY
                           : l.mode == BLEND_SCREEN ? PIXMAN_OP_SCREEN
                                                    : PIXMAN_OP_SRC;
            }
            if (l.masked) {
                copies.emplace_back(size_t(l.w) * l.h);
                std::vector<uint8_t>& m = copies.back();
                for (size_t i = 0; i < m.size(); i++) {
                    const int32_t w = MaskWeightTable[maskCg->pixels[i * 4]];
                    const int32_t weight = w <= 1 ? 0 : (w > 256 ? 256 : w);
                    m[i] = static_cast<uint8_t>((weight * 255 + 128) / 256);
                }
                layer.mask = pixman_image_create_bits(PIXMAN_a8, l.w, l.h, reinterpret_cast<uint32_t*>(m.data()), l.w);
            }
            layers.push_back(layer);
        }
    }
    void Run() {
        for (const Layer& l : layers) {
            pixman_image_composite32(l.op, l.src, l.mask, dst, 0, 0, 0, 0, l.x, l.y, l.w, l.h);
        }
    }
    ~PixmanScene() {
        for (const Layer& l : layers) {
            pixman_image_unref(l.src);
            if (l.mask != nullptr) pixman_image_unref(l.mask);
        }
        if (dst != nullptr) pixman_image_unref(dst);
    }
};

// The mixed scene composed by the engine (one draw worker, so on this thread) beside pixman
// drawing the same layers with the same operators, interleaved; then the two windows are
// compared byte for byte within each pixel's bound (colour bytes: the engine keeps the window's
// alpha byte, pixman's x8r8g8b8 window has none).
void BM_MixedSceneVsPixman(benchmark::State& state) {
    SetUpKernels();
    HeadlessReset();
    StartDrawWorkers(1);
    TreeNode* root = BuildObjectTrees(SCENE_W, SCENE_H);
    CompositorWindows[0] = CompositorWindow{root, 1, SCENE_W, SCENE_H, 0};
    AddSceneLayers(kScene, std::size(kScene), 1, kSceneMaskThreshold, 0);
    CgImage* w0 = static_cast<CgImage*>(root->payload);
    PixmanScene pixman;
    pixman.Build();
    auto compose = [&] {
        w0->dirtyRect = CgRect{0, 0, SCENE_W - 1, SCENE_H - 1};
        w0->hasDirtyRect = 1;
        w0->dirty = 1;
        ComposeWindow(0);
    };
    RunInterleaved(state, "mixed scene", {{"compositor", compose}, {"pixman", [&] { pixman.Run(); }}},
                   static_cast<int>(state.range(0)));
    compose();
    pixman.Run();
    std::vector<uint8_t> bound(size_t{SCENE_W} * SCENE_H, 0);
    for (const SceneLayer& l : kScene) {
        if (std::strcmp(l.name, "mask") == 0) continue;
        for (int64_t y = l.y; y < l.y + l.h; y++) {
            for (int64_t x = l.x; x < l.x + l.w; x++) bound[size_t(y) * SCENE_W + size_t(x)] += LayerBound(l);
        }
    }
    int largest = 0;
    int64_t over = 0;
    for (size_t i = 0; i < bound.size(); i++) {
        for (int c = 0; c < 3; c++) {
            const int diff = std::abs(int(w0->pixels[i * 4 + c]) - int(pixman.window[i * 4 + c]));
            largest = std::max(largest, diff);
            over += diff > bound[i] ? 1 : 0;
        }
    }
    std::printf("mixed scene: largest difference %d; %lld bytes beyond their bound\n", largest,
                static_cast<long long>(over));
    if (over != 0) state.SkipWithError("the compositor's window differs from pixman's beyond the bound");
    state.SetLabel("mixed scene");
    CompositorWindows[0] = CompositorWindow{};
    FreeObjectTrees();
    StopDrawWorkers();
}
BENCHMARK(BM_MixedSceneVsPixman)->Arg(21)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
