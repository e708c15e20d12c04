// A CPU evaluation of the two filter effects as the GL programs compute them (single precision,
// the same texture coordinates, the same taps), and the range of 8-bit results the GPU may give
// for a back-buffer pixel, derived from the arithmetic. Shared by the GL tests.
//
// Where the GPU and this evaluation can part, and by how much (values in 0..1, t the fractional
// texel position fract(TEXCOORD0 * KR_TexSize) on one axis):
//  1. The texture coordinates. Both interpolate the same single-precision vertex values
//     (BuildQuadVertex) linearly between the quad's corners; the rasteriser's plane equations
//     and its viewport transform round differently from the plain interpolation here. Both stay
//     within a few units in the last place of values below 1 (2^-24 each); COORD_ERROR allows
//     16 of them. KR_TexSize is a power of two, so the product with it is exact and t moves by
//     at most size * COORD_ERROR. The taps are counted from the texel under TEXCOORD0 and stay
//     put unless t crosses a whole number, where both filters are continuous (the weights at
//     t = 1 are those at t = 0 one texel on), so a crossing adds nothing beyond the slope.
//  2. The slope of the filter in t, with texels in 0..1:
//     - bicubic: d/dtx of sum_r wy_r sum_k wx_k' T = sum_r wy_r sum_k wx_k' (T - 1/2) since the
//       wx_k' add up to 0, so |d/dtx| <= sum|wy| * sum|wx'| / 2; the same for ty. The sums are
//       taken at the pixel's own t and widened by the largest slope of each sum over the
//       interval of item 1 (|sum|w|'| <= sum|w'| <= 3 and |sum|w'|'| <= sum|w''| <= 12, at most
//       16 with room to spare).
//     - sharpened bilinear: f = saturate((t - 0.5) * 1.25 + 0.5) has slope 1.25 at most and 0
//       where it is saturated over the whole interval (t <= 0.1 or t >= 0.9, as at 1:1), and the
//       result is linear in f with texel differences of at most 1.
//  3. The rounding of the filter's own arithmetic. Each weight is at most 4 operations on
//     values of at most 2 (error < 2^-21), and the sum of 16 products and 15 additions stays
//     below 2.25 in size (error < 32 * 2^-23); with the weights summing to at most 1.5 in size,
//     one evaluation is within 2^-16 of the exact value, so two differ by at most ARITH_ERROR.
//  4. The store into the 8-bit back buffer clamps to 0..1 and rounds to the nearest level,
//     and so does this evaluation: a GPU value within E levels of the value v here gives a
//     level between round(v - E) and round(v + E).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "draw/gpu_context.h"

namespace gpu_reference {

constexpr double COORD_ERROR = 16.0 / 16777216.0;  // 16 * 2^-24
constexpr double ARITH_ERROR = 2.0 / 65536.0;      // 2 * 2^-16

// The frame texture as the upload leaves it: the picture (stride bytes a row) in the top-left
// corner, transparent black in the rest.
struct Texture {
    const uint8_t* pixels;
    int32_t width, height;  // the picture
    int64_t stride;
    int32_t tw, th;         // the texture
};

inline float TexelOf(const Texture& t, int32_t x, int32_t y, int c) {
    x = std::clamp(x, 0, t.tw - 1);  // the edge is repeated beyond the texture (clamping)
    y = std::clamp(y, 0, t.th - 1);
    if (x >= t.width || y >= t.height) return 0.0f;
    return static_cast<float>(t.pixels[y * t.stride + x * 4 + c]) / 255.0f;
}

struct Coord {
    float u, v;
};

// The program's Tap: the texel under c, counted from the texel under TEXCOORD0 (f0).
inline float Tap(const Texture& t, Coord c, Coord f0, int ch) {
    auto index = [](float x, float size, float f) { return static_cast<int32_t>(std::floor(x * size - f + 0.5f)); };
    const float sw = static_cast<float>(t.tw), sh = static_cast<float>(t.th);
    return TexelOf(t, index(c.u, sw, f0.u), index(c.v, sh, f0.v), ch);
}

inline float Fract(float x) { return x - std::floor(x); }

inline void Weights(float t, float w[4]) {
    float t2 = t * t, t3 = t2 * t;
    w[0] = -t + 2.0f * t2 - t3;
    w[1] = 1.0f - 2.0f * t2 + t3;
    w[2] = t + t2 - t3;
    w[3] = t3 - t2;
}

// Sum of |w| and of |w'| at t (item 2).
inline double AbsWeights(double t) {
    return std::fabs(-t + 2 * t * t - t * t * t) + std::fabs(1 - 2 * t * t + t * t * t) +
           std::fabs(t + t * t - t * t * t) + std::fabs(t * t * t - t * t);
}
inline double AbsSlopes(double t) {
    return std::fabs(-1 + 4 * t - 3 * t * t) + std::fabs(-4 * t + 3 * t * t) + std::fabs(1 + 2 * t - 3 * t * t) +
           std::fabs(3 * t * t - 2 * t);
}

struct Result {
    float value;   // the filter's value, not yet clamped
    double error;  // how far the GPU's value may lie from it, 0..1 units
};

// The filter of mode (GPU_EFFECT_*) at back-buffer pixel (px, py) for the quad q.
inline Result Evaluate(int mode, const Texture& t, const QuadPlacement& q, int px, int py, int ch) {
    // The corners' texture coordinates, as the present builds them.
    GpuQuadVertex top_left, bottom_right;
    BuildQuadVertex(&top_left, 0, 0, 0, 0, -0.00001f, -0.00001f, mode, t.tw, t.th);
    BuildQuadVertex(&bottom_right, 0, 0, 0, 0, 0.99999f, 0.99999f, mode, t.tw, t.th);
    const float x0 = static_cast<float>(q.x0), x1 = static_cast<float>(q.x0 + q.width);
    const float y0 = static_cast<float>(q.y0), y1 = static_cast<float>(q.y0 + q.height);
    const float sx = (static_cast<float>(px) - x0) / (x1 - x0), sy = (static_cast<float>(py) - y0) / (y1 - y0);
    auto tex = [&](int n) {
        return Coord{top_left.tex[n][0] + sx * (bottom_right.tex[n][0] - top_left.tex[n][0]),
                     top_left.tex[n][1] + sy * (bottom_right.tex[n][1] - top_left.tex[n][1])};
    };
    const float sw = static_cast<float>(t.tw), sh = static_cast<float>(t.th);
    const Coord c0 = tex(0);
    const Coord f0{Fract(c0.u * sw), Fract(c0.v * sh)};
    const double eu = t.tw * COORD_ERROR, ev = t.th * COORD_ERROR;  // item 1
    Result r{0.0f, ARITH_ERROR};
    if (mode == GPU_EFFECT_SHARP_BILINEAR) {
        float a = Tap(t, c0, f0, ch), b = Tap(t, tex(1), f0, ch), c = Tap(t, tex(2), f0, ch), d = Tap(t, tex(3), f0, ch);
        float fx = std::clamp((f0.u - 0.5f) * 1.25f + 0.5f, 0.0f, 1.0f);
        float fy = std::clamp((f0.v - 0.5f) * 1.25f + 0.5f, 0.0f, 1.0f);
        float top = a * (1.0f - fx) + b * fx, bottom = c * (1.0f - fx) + d * fx;
        r.value = top + fy * (bottom - top);
        // Saturated over the whole interval when it avoids the ramp (0.1, 0.9); past 0 or 1 the
        // other side of the wrap is saturated too and takes the same texel.
        auto ramp = [](double f, double e) { return f + e <= 0.1 || f - e >= 0.9 ? 0.0 : 1.25; };
        r.error += ramp(f0.u, eu) * eu + ramp(f0.v, ev) * ev;
        return r;
    }
    // Bicubic: columns -1, 0, +1, +2 from TEXCOORD0..3, 4..7 and both moved by KR_TexDiffU.
    float wx[4], wy[4];
    Weights(f0.u, wx);
    Weights(f0.v, wy);
    const Coord diff{2.0f / sw, 0.0f};
    auto column = [&](int first, bool moved) {
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k) {
            Coord c = tex(first + k);
            if (moved) c = Coord{c.u + diff.u, c.v + diff.v};
            sum += wy[k] * Tap(t, c, f0, ch);
        }
        return sum;
    };
    r.value = wx[0] * column(0, false) + wx[1] * column(4, false) + wx[2] * column(0, true) +
              wx[3] * column(4, true);
    const double tu = f0.u, tv = f0.v;
    const double slope_u = (AbsWeights(tv) + 3 * ev) * (AbsSlopes(tu) + 16 * eu) / 2;
    const double slope_v = (AbsWeights(tu) + 3 * eu) * (AbsSlopes(tv) + 16 * ev) / 2;
    r.error += slope_u * eu + slope_v * ev;
    return r;
}

// Item 4: whether the GPU's level got can come from the value evaluated here.
inline bool Within(int got, const Result& r, int* low, int* high) {
    auto level = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    *low = level(r.value - r.error);
    *high = level(r.value + r.error);
    return got >= *low && got <= *high;
}

// Checks the w x h top-left pixels of a frame read back (B,G,R,A, stride bytes a row): the
// filter where the quad lies, the clear colour's black left of it and above it. Alpha is not
// shown and not checked. Reports the first few pixels that are off; returns how many were.
inline int CountOffPixels(int mode, const Texture& t, const QuadPlacement& q, const uint8_t* frame, int64_t stride,
                          int32_t w, int32_t h) {
    int off = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                int got = frame[y * stride + x * 4 + c], low = 0, high = 0;
                bool inside = x >= q.x0 && y >= q.y0;
                if (inside ? Within(got, Evaluate(mode, t, q, x, y, c), &low, &high) : got == 0) continue;
                if (++off <= 5) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got << " not in "
                                  << low << ".." << high;
                }
            }
        }
    }
    return off;
}

}  // namespace gpu_reference
