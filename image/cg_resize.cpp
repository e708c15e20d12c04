// Resize and rotate. Divisions: sample maps and the covered area; bicubic and Lanczos;
// supersampling and the shrink kernels; ResizeCg; the rotation kernels; RotateCg.
//
// All positions are 64-bit: rectangles from scripts may reach far outside the CG. A destination
// pixel whose first sample lies outside the source is 0 (the covered area); the later samples
// of a covered pixel are clamped into the source, so nothing is read outside it.
#include "image/cg_resize.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/span_kernels.h"
#include "draw/compositor.h"
#include "draw/draw_workers.h"
#include "draw/scaling.h"
#include "host/settings.h"
#include "image/cg_edit_ops.h"

namespace {

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// ---- sample maps and the covered area -------------------------------------------------------

// One axis of a sample map: position(j) = origin + (map(j) >> 8), fraction map(j) & 255 with
// map(j) = (((j * 65536) / n) * extent) >> 8.
struct SampleAxis {
    int64_t* map;   // n entries
    int64_t count;  // n
    int64_t first;  // first covered index
    int64_t end;    // end of the covered indices (exclusive)
};

// The covered run of destination indices along an axis: the sample position of destination i
// is origin + (map[i * step] >> shift) (its first sample). Indices before the first whose
// position is at or after 0 are not covered, nor any index from the first whose position is at
// limit or beyond.
void FindCovered(SampleAxis* axis, int64_t origin, int64_t limit, int64_t step, int shift) {
    const int64_t n = axis->count / step;
    auto position = [&](int64_t i) { return origin + (axis->map[i * step] >> shift); };
    int64_t i = 0;
    while (i < n && position(i) < 0) i++;
    axis->first = i;
    while (i < n && position(i) >= 0 && position(i) < limit) i++;
    axis->end = i;
}

// Builds a map of n entries, map[j] = sample(j); false without memory (reported).
template <typename Sample>
bool BuildAxis(SampleAxis* axis, int64_t n, Sample sample) {
    axis->map = static_cast<int64_t*>(std::malloc(static_cast<size_t>(n) * sizeof(int64_t)));
    axis->count = n;
    if (axis->map == nullptr) {
        ReportEngineError(100010, 1);
        return false;
    }
    for (int64_t j = 0; j < n; j++) axis->map[j] = sample(j);
    return true;
}

// A sample map of n entries over extent, covered by every step-th entry.
bool BuildSampleAxis(SampleAxis* axis, int64_t n, int64_t extent, int64_t origin, int64_t limit, int64_t step) {
    if (!BuildAxis(axis, n, [n, extent](int64_t j) { return (((j * 65536) / n) * extent) >> 8; })) return false;
    FindCovered(axis, origin, limit, step, 8);
    return true;
}

// The shrink sample positions c(i) = (i * extent) / n, covered by every step-th entry.
bool BuildShrinkAxis(SampleAxis* axis, int64_t n, int64_t extent, int64_t origin, int64_t limit, int64_t step) {
    if (!BuildAxis(axis, n, [n, extent](int64_t i) { return (i * extent) / n; })) return false;
    FindCovered(axis, origin, limit, step, 0);
    return true;
}

// Clears the destination pixels outside the covered rows and columns.
void ClearUncovered(uint8_t* dest, int64_t dw, int64_t dh, int64_t firstRow, int64_t endRow, int64_t firstColumn,
                    int64_t endColumn) {
    for (int64_t i = 0; i < dh; i++) {
        uint8_t* row = dest + i * dw * 4;
        if (i < firstRow || i >= endRow || firstColumn >= endColumn) {
            std::memset(row, 0, static_cast<size_t>(dw) * 4);
            continue;
        }
        std::memset(row, 0, static_cast<size_t>(firstColumn) * 4);
        std::memset(row + endColumn * 4, 0, static_cast<size_t>(dw - endColumn) * 4);
    }
}

// ---- bicubic and Lanczos ----------------------------------------------------------------------

// Wc[i] = trunc(256 * c(i / 256)), the cubic convolution kernel with a = -1.
struct BicubicWeightsRecord {
    int32_t w[513];
    BicubicWeightsRecord() {
        for (int i = 0; i <= 512; i++) {
            const double t = i / 256.0;
            const double c = t <= 1 ? 1 - 2 * t * t + t * t * t : 4 - 8 * t + 5 * t * t - t * t * t;
            w[i] = static_cast<int32_t>(256 * c);
        }
    }
};
const BicubicWeightsRecord& BicubicWeights() {
    static const BicubicWeightsRecord table;
    return table;
}

// Per-axis Lanczos weights for fraction f (0..255) and tap offset k (-2..2).
struct LanczosWeightsRecord {
    int64_t w[256][5];
    LanczosWeightsRecord() {
        for (int f = 0; f < 256; f++) {
            for (int k = -2; k <= 2; k++) w[f][k + 2] = static_cast<int64_t>(256 * LanczosKernel(std::fabs(k - f / 256.0)));
        }
    }
};
const LanczosWeightsRecord& LanczosWeights() {
    static const LanczosWeightsRecord table;
    return table;
}

// Per-axis weights of every destination column or row: weights[j * N + (k - lo)].
template <int N, typename AxisWeight>
int32_t* AxisWeights(const SampleAxis& axis, int64_t lo, AxisWeight axisWeight) {
    auto* w = static_cast<int32_t*>(std::malloc(static_cast<size_t>(axis.count) * N * sizeof(int32_t)));
    if (w == nullptr) {
        ReportEngineError(100010, 1);
        return nullptr;
    }
    for (int64_t j = 0; j < axis.count; j++) {
        for (int k = 0; k < N; k++) w[j * N + k] = static_cast<int32_t>(axisWeight(lo + k, axis.map[j] & 255));
    }
    return w;
}

void StoreWeighted(uint8_t* o, const int64_t sum[4], int64_t total) {
    if (total == 0) total = 1;
    for (int c = 0; c < 4; c++) o[c] = static_cast<uint8_t>(Clamp(sum[c] / total, 0, 255));
}

// One destination pixel by the full rule: a tap counts when its index lies inside the buffer (a
// tap beside a row falls on the neighbouring row; above or below is skipped).
template <int N, typename Combine>
void ResamplePixelAtEdge(uint8_t* o, const uint8_t* source, const ResizeArea& a, int64_t sx, int64_t sy, int64_t lo,
                         const int32_t* wx, const int32_t* wy, Combine combine) {
    const int64_t pixels = a.w * a.h;
    int64_t sum[4] = {0, 0, 0, 0}, total = 0;
    for (int ky = 0; ky < N; ky++) {
        for (int kx = 0; kx < N; kx++) {
            const int64_t index = (sy + lo + ky) * a.w + sx + lo + kx;
            if (index < 0 || index >= pixels) continue;
            const int64_t weight = combine(wx[kx], wy[ky]);
            const uint8_t* p = source + index * 4;
            for (int c = 0; c < 4; c++) sum[c] += weight * p[c];
            total += weight;
        }
    }
    StoreWeighted(o, sum, total);
}

// One destination pixel whose taps all lie inside the picture. Separable kernels (tap weight
// wx * wy, exact in integers) sum each tap row first; the others weigh every tap. Sums stay
// within 32 bits: at most 25 taps of 255 x 65536.
template <int N, bool Separable, typename Combine>
void ResamplePixelInside(uint8_t* o, const uint8_t* p, int64_t stride, const int32_t* wx, const int32_t* wy,
                         Combine combine) {
    int32_t sum[4] = {0, 0, 0, 0}, total = 0;
    if (Separable) {
        int32_t across = 0;
        for (int kx = 0; kx < N; kx++) across += wx[kx];
        for (int ky = 0; ky < N; ky++, p += stride) {
            int32_t row[4] = {0, 0, 0, 0};
            for (int kx = 0; kx < N; kx++) {
                for (int c = 0; c < 4; c++) row[c] += wx[kx] * p[kx * 4 + c];
            }
            for (int c = 0; c < 4; c++) sum[c] += wy[ky] * row[c];
            total += wy[ky] * across;
        }
    } else {
        for (int ky = 0; ky < N; ky++, p += stride) {
            for (int kx = 0; kx < N; kx++) {
                const int32_t weight = static_cast<int32_t>(combine(wx[kx], wy[ky]));
                for (int c = 0; c < 4; c++) sum[c] += weight * p[kx * 4 + c];
                total += weight;
            }
        }
    }
    if (total == 0) total = 1;
    for (int c = 0; c < 4; c++) o[c] = static_cast<uint8_t>(Clamp(sum[c] / total, 0, 255));
}

// A kernel of N taps from lo along both axes: weight(k, f) per axis and combine(wx, wy).
template <int N, bool Separable, typename AxisWeight, typename Combine>
void ResampleTaps(uint8_t* dest, const uint8_t* source, const ResizeArea& a, int64_t lo, AxisWeight axisWeight,
                  Combine combine) {
    SampleAxis ax{}, ay{};
    int32_t* wxs = nullptr;
    int32_t* wys = nullptr;
    if (BuildSampleAxis(&ax, a.dw, a.x2 - a.x1 + 1, a.x1, a.w, 1) &&
        BuildSampleAxis(&ay, a.dh, a.y2 - a.y1 + 1, a.y1, a.h, 1) &&
        (wxs = AxisWeights<N>(ax, lo, axisWeight)) != nullptr && (wys = AxisWeights<N>(ay, lo, axisWeight)) != nullptr) {
        ClearUncovered(dest, a.dw, a.dh, ay.first, ay.end, ax.first, ax.end);
        for (int64_t i = ay.first; i < ay.end; i++) {
            const int64_t sy = a.y1 + (ay.map[i] >> 8);
            const bool rowsInside = sy + lo >= 0 && sy + lo + N - 1 < a.h;
            const int32_t* wy = wys + i * N;
            for (int64_t j = ax.first; j < ax.end; j++) {
                const int64_t sx = a.x1 + (ax.map[j] >> 8);
                uint8_t* o = dest + (i * a.dw + j) * 4;
                const int32_t* wx = wxs + j * N;
                if (rowsInside && sx + lo >= 0 && sx + lo + N - 1 < a.w) {
                    ResamplePixelInside<N, Separable>(o, source + ((sy + lo) * a.w + sx + lo) * 4, a.w * 4, wx, wy,
                                                      combine);
                } else {
                    ResamplePixelAtEdge<N>(o, source, a, sx, sy, lo, wx, wy, combine);
                }
            }
        }
    }
    std::free(wxs);
    std::free(wys);
    std::free(ax.map);
    std::free(ay.map);
}

// ---- supersampling and shrinking -------------------------------------------------------------

bool ShrinksOnly(const ResizeArea& a) { return a.x2 - a.x1 + 1 >= a.dw && a.y2 - a.y1 + 1 >= a.dh; }

const uint8_t* PixelAt(const uint8_t* source, const ResizeArea& a, int64_t x, int64_t y) {
    return source + (Clamp(y, 0, a.h - 1) * a.w + Clamp(x, 0, a.w - 1)) * 4;
}

// Modes 42 and 43: step sample columns and rows per destination pixel.
template <typename Block, typename LastRow>
void ShrinkByBlocks(uint8_t* dest, const uint8_t* source, const ResizeArea& a, int64_t step, Block block, LastRow lastRow) {
    if (!ShrinksOnly(a)) return;
    SampleAxis ax{}, ay{};
    if (BuildShrinkAxis(&ax, step * a.dw, a.x2 - a.x1 + 1, a.x1, a.w, step) &&
        BuildShrinkAxis(&ay, step * a.dh, a.y2 - a.y1 + 1, a.y1, a.h, step)) {
        ClearUncovered(dest, a.dw, a.dh, ay.first, ay.end, ax.first, ax.end);
        for (int64_t i = ay.first; i < ay.end; i++) {
            for (int64_t j = ax.first; j < ax.end; j++) {
                uint8_t* o = dest + (i * a.dw + j) * 4;
                if (i == ay.end - 1) {
                    lastRow(o, ax.map + j * step, ay.map[i * step]);
                } else {
                    block(o, ax.map + j * step, ay.map + i * step);
                }
            }
        }
    }
    std::free(ax.map);
    std::free(ay.map);
}

// ---- ResizeCg ---------------------------------------------------------------------------------

bool KnownResizeMode(int32_t mode) {
    switch (mode) {
    case 10: case 21: case 31: case 41: case 42: case 43: case 44: case 51: return true;
    default: return false;
    }
}

// Kernels that may leave pixels unwritten get a cleared new buffer.
bool ResizeLeavesGaps(int32_t mode) { return mode >= 41 && mode <= 44; }

void RunResizeKernel(int32_t mode, uint8_t* dest, const uint8_t* source, const ResizeArea& a, int32_t x1, int32_t y1,
                     int32_t x2, int32_t y2, int64_t dw100, int64_t dh100) {
    const int32_t w = static_cast<int32_t>(a.w), h = static_cast<int32_t>(a.h);
    const int32_t dw = static_cast<int32_t>(a.dw), dh = static_cast<int32_t>(a.dh);
    switch (mode) {
    case 10:
        ScaleNearest(dest, source, static_cast<int32_t>(a.x1), static_cast<int32_t>(a.y1), static_cast<int32_t>(a.x2),
                     static_cast<int32_t>(a.y2), w, h, dw, dh);
        break;
    case 21:
        (CpuFeatureFlags.sse && AllowSse ? ScaleBilinearParallel : ScaleBilinear)(
            dest, source, x1, y1, x2, y2, w, h, static_cast<int32_t>(dw100), static_cast<int32_t>(dh100));
        break;
    case 31: ResizeBicubic(dest, source, a); break;
    case 41: ResizeSupersample2x2(dest, source, a); break;
    case 42: ShrinkAverage4x4(dest, source, a); break;
    case 43: ShrinkAverage2x2(dest, source, a); break;
    case 44:
        ShrinkBoxAverage(dest, source, static_cast<int32_t>(a.x1), static_cast<int32_t>(a.y1), static_cast<int32_t>(a.x2),
                         static_cast<int32_t>(a.y2), w, h, dw, dh);
        break;
    case 51: ResizeLanczos2(dest, source, a); break;
    default: break;
    }
}

// A copy of a picture that is about to be overwritten by its own operation; null without
// memory (reported).
uint8_t* CopyOfPixels(const uint8_t* pixels, int64_t w, int64_t h) {
    auto* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(w * h * 4)));
    if (copy == nullptr) {
        ReportEngineError(100010, 1);
        return nullptr;
    }
    std::memcpy(copy, pixels, static_cast<size_t>(w * h * 4));
    return copy;
}

// ---- rotation ---------------------------------------------------------------------------------

int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The x of [0, w) for which 0 <= a0 + b * x < limit.
struct Run {
    int64_t lo, hi;  // hi exclusive
};
Run LinearRun(int64_t a0, int64_t b, int64_t limit, int64_t w) {
    Run r{0, w};
    if (b == 0) {
        if (a0 < 0 || a0 >= limit) r.hi = 0;
    } else if (b > 0) {
        r.lo = FloorDiv(-a0 + b - 1, b);
        r.hi = FloorDiv(limit - a0 - 1, b) + 1;
    } else {
        r.lo = FloorDiv(a0 - limit, -b) + 1;
        r.hi = FloorDiv(a0, -b) + 1;
    }
    r.lo = Clamp(r.lo, 0, w);
    r.hi = Clamp(r.hi, r.lo, w);
    return r;
}

int32_t ReduceAngle(int32_t angle) {
    const int32_t a = angle % 360;
    return a < 0 ? a + 360 : a;
}

// Draws the rotation; filled writes every pixel, otherwise only pixels with a source inside.
void RotatePixels(uint8_t* dest, const uint8_t* source, int32_t w, int32_t h, int32_t angle, bool filled) {
    const int32_t a = ReduceAngle(angle);
    const size_t stride = static_cast<size_t>(w) * 4;
    if (a == 0) {
        std::memcpy(dest, source, stride * h);
        return;
    }
    if (a == 180) {
        for (int64_t y = 0; y < h; y++) {
            for (int64_t x = 0; x < w; x++) std::memcpy(dest + (y * w + x) * 4, source + ((h - 1 - y) * w + (w - 1 - x)) * 4, 4);
        }
        return;
    }
    const double t = a * 3.1415926535 / 180;
    const int64_t c = static_cast<int64_t>(65536 * std::cos(t)), s = static_cast<int64_t>(65536 * std::sin(t));
    const int64_t cx = w / 2, cy = h / 2;
    const int64_t xLimit = int64_t{w} * 65536, yLimit = int64_t{h} * 65536;
    // At a quarter turn the band of columns that can be covered is the same in every row, and
    // the kernel that draws over the destination still clears outside it.
    const bool quarter = a == 90 || a == 270;
    for (int64_t y = 0; y < h; y++) {
        const int64_t sx0 = cx * 65536 - c * cx - s * (y - cy);  // sx at x = 0
        const int64_t sy0 = cy * 65536 - s * cx + c * (y - cy);  // sy at x = 0
        const Run rx = LinearRun(sx0, c, xLimit, w), ry = LinearRun(sy0, s, yLimit, w);
        Run run{rx.lo > ry.lo ? rx.lo : ry.lo, rx.hi < ry.hi ? rx.hi : ry.hi};
        if (run.hi < run.lo) run.hi = run.lo;
        uint8_t* row = dest + y * stride;
        if (filled || quarter) {
            const Run clear = filled ? run : ry;
            std::memset(row, 0, static_cast<size_t>(clear.lo) * 4);
            std::memset(row + clear.hi * 4, 0, static_cast<size_t>(w - clear.hi) * 4);
        }
        if (filled && run.hi == run.lo) continue;
        int64_t sx = sx0 + c * run.lo, sy = sy0 + s * run.lo;
        for (int64_t x = run.lo; x < run.hi; x++, sx += c, sy += s) {
            std::memcpy(row + x * 4, source + ((sy >> 16) * w + (sx >> 16)) * 4, 4);
        }
    }
}

}  // namespace

double Sinc(double x) {
    if (x == 0) return 1;
    return std::sin(x * 3.1415926535) / (x * 3.1415926535);
}

double LanczosKernel(double x) {
    if (static_cast<int64_t>(std::fabs(x)) > 2) return 0;
    return Sinc(x) * Sinc(x / 2);
}

void ResizeBicubic(uint8_t* dest, const uint8_t* source, const ResizeArea& a) {
    const int32_t* wc = BicubicWeights().w;
    ResampleTaps<4, false>(
        dest, source, a, -1, [wc](int64_t k, int64_t f) { return int64_t{wc[std::llabs(256 * k - f)]}; },
        [](int64_t wx, int64_t wy) { return (wy * wx) / 256; });
}

void ResizeLanczos2(uint8_t* dest, const uint8_t* source, const ResizeArea& a) {
    const LanczosWeightsRecord& lw = LanczosWeights();
    ResampleTaps<5, true>(
        dest, source, a, -2, [&lw](int64_t k, int64_t f) { return lw.w[f][k + 2]; },
        [](int64_t wx, int64_t wy) { return wx * wy; });
}

void ResizeSupersample2x2(uint8_t* dest, const uint8_t* source, const ResizeArea& a) {
    if (!ShrinksOnly(a)) return;
    SampleAxis ax{}, ay{};
    if (BuildSampleAxis(&ax, 2 * a.dw, a.x2 - a.x1 + 1, a.x1, a.w, 2) &&
        BuildSampleAxis(&ay, 2 * a.dh, a.y2 - a.y1 + 1, a.y1, a.h, 2)) {
        ClearUncovered(dest, a.dw, a.dh, ay.first, ay.end, ax.first, ax.end);
        for (int64_t i = ay.first; i < ay.end; i++) {
            for (int64_t j = ax.first; j < ax.end; j++) {
                int64_t sum[4] = {0, 0, 0, 0};
                for (int64_t m = 0; m < 4; m++) {
                    const int64_t mx = ax.map[2 * j + (m & 1)], my = ay.map[2 * i + (m >> 1)];
                    const int64_t sx = a.x1 + (mx >> 8), sy = a.y1 + (my >> 8), fx = mx & 255, fy = my & 255;
                    const uint8_t* p00 = PixelAt(source, a, sx, sy);
                    const uint8_t* p01 = PixelAt(source, a, sx + 1, sy);
                    const uint8_t* p10 = PixelAt(source, a, sx, sy + 1);
                    const uint8_t* p11 = PixelAt(source, a, sx + 1, sy + 1);
                    for (int c = 0; c < 4; c++) {
                        const int64_t top = p00[c] + (((p01[c] - p00[c]) * fx) >> 8);
                        const int64_t bottom = p10[c] + (((p11[c] - p10[c]) * fx) >> 8);
                        sum[c] += (top + (((bottom - top) * fy) >> 8)) & 255;
                    }
                }
                uint8_t* o = dest + (i * a.dw + j) * 4;
                for (int c = 0; c < 4; c++) o[c] = static_cast<uint8_t>(sum[c] >> 2);
            }
        }
    }
    std::free(ax.map);
    std::free(ay.map);
}

void ShrinkAverage2x2(uint8_t* dest, const uint8_t* source, const ResizeArea& a) {
    ShrinkByBlocks(
        dest, source, a, 2,
        [&](uint8_t* o, const int64_t* cs, const int64_t* rs) {
            const uint8_t* p[4] = {PixelAt(source, a, a.x1 + cs[0], a.y1 + rs[0]), PixelAt(source, a, a.x1 + cs[1], a.y1 + rs[0]),
                                   PixelAt(source, a, a.x1 + cs[0], a.y1 + rs[1]), PixelAt(source, a, a.x1 + cs[1], a.y1 + rs[1])};
            for (int c = 0; c < 4; c++) o[c] = static_cast<uint8_t>((p[0][c] + p[1][c] + p[2][c] + p[3][c]) >> 2);
        },
        [&](uint8_t* o, const int64_t* cs, int64_t r0) {
            const uint8_t* p0 = PixelAt(source, a, a.x1 + cs[0], a.y1 + r0);
            const uint8_t* p1 = PixelAt(source, a, a.x1 + cs[1], a.y1 + r0);
            for (int c = 0; c < 4; c++) o[c] = static_cast<uint8_t>((p0[c] + p1[c]) >> 1);
        });
}

void ShrinkAverage4x4(uint8_t* dest, const uint8_t* source, const ResizeArea& a) {
    ShrinkByBlocks(
        dest, source, a, 4,
        [&](uint8_t* o, const int64_t* cs, const int64_t* rs) {
            int32_t sum[4] = {0, 0, 0, 0};
            for (int m = 0; m < 4; m++) {
                const uint8_t* p0 = PixelAt(source, a, a.x1 + cs[0], a.y1 + rs[m]);
                const uint8_t* p1 = PixelAt(source, a, a.x1 + cs[2], a.y1 + rs[m]);
                for (int c = 0; c < 4; c++) sum[c] += p0[c] + p1[c];
            }
            for (int c = 0; c < 4; c++) o[c] = static_cast<uint8_t>(sum[c] >> 3);
        },
        [&](uint8_t* o, const int64_t* cs, int64_t r0) {
            const uint8_t* p0 = PixelAt(source, a, a.x1 + cs[0], a.y1 + r0);
            const uint8_t* p1 = PixelAt(source, a, a.x1 + cs[2], a.y1 + r0);
            for (int c = 0; c < 4; c++) o[c] = static_cast<uint8_t>((p0[c] + p1[c]) >> 1);
        });
}

int ResizeCg(TreeNode* target, TreeNode* second, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int64_t dw100,
             int64_t dh100, int32_t count, int32_t mode) {
    CgImage* t = EditRecord(target);
    TreeNode* destNode = count >= 1 ? second : target;
    CgImage* d = EditRecord(destNode);
    if (t == nullptr || d == nullptr) return 0;
    MarkDirtyUpwards(destNode);
    if (!KnownResizeMode(mode) || t->pixels == nullptr) return 0;
    const ResizeArea area{x1 / 100, y1 / 100, x2 / 100, y2 / 100, t->width, t->height, dw100 / 100, dh100 / 100};
    if (area.dw < 1 || area.dh < 1 || area.dw > EDIT_MAX_SIDE || area.dh > EDIT_MAX_SIDE) return 0;
    const bool sameSize = count >= 1 && area.dw == d->width && area.dh == d->height;
    const bool shrinkInPlace = !sameSize && count >= 1 && d->reuseOnShrink == 1 && area.dw < d->width && area.dh < d->height;
    uint8_t* buffer = nullptr;
    if (sameSize || shrinkInPlace) {
        buffer = d->pixels;
        if (buffer == nullptr) return -1;
    } else {
        buffer = AllocEditPixels(area.dw, area.dh, ResizeLeavesGaps(mode));
        if (buffer == nullptr) return -1;
        d->hasAlpha = t->hasAlpha;
    }
    // A CG resized into its own buffer reads a copy of its picture.
    uint8_t* copy = buffer == t->pixels ? CopyOfPixels(t->pixels, t->width, t->height) : nullptr;
    if (buffer == t->pixels && copy == nullptr) return -1;
    RunResizeKernel(mode, buffer, copy != nullptr ? copy : t->pixels, area, x1, y1, x2, y2, dw100, dh100);
    std::free(copy);
    if (sameSize) return 0;
    if (shrinkInPlace) {
        d->width = static_cast<int32_t>(area.dw);
        d->height = static_cast<int32_t>(area.dh);
        MarkDirtyUpwards(destNode);
        return 0;
    }
    ReplaceCgPixels(destNode, d, buffer, static_cast<int32_t>(area.dw), static_cast<int32_t>(area.dh));
    return 0;
}

void RotatePixelsFilled(uint8_t* dest, const uint8_t* source, int32_t w, int32_t h, int32_t angle) {
    RotatePixels(dest, source, w, h, angle, true);
}

void RotatePixelsOver(uint8_t* dest, const uint8_t* source, int32_t w, int32_t h, int32_t angle) {
    RotatePixels(dest, source, w, h, angle, false);
}

int RotateCg(TreeNode* target, TreeNode* second, int32_t angle, int32_t count, int32_t kernelMode) {
    CgImage* t = EditRecord(target);
    TreeNode* destNode = count >= 1 ? second : target;
    CgImage* d = EditRecord(destNode);
    if (t == nullptr || d == nullptr || t->pixels == nullptr) return 0;
    if (kernelMode != 11 && kernelMode != 12) return 0;
    const int32_t w = t->width, h = t->height;
    const bool inPlace = count >= 1 && d->width == w && d->height == h && d->pixels != nullptr;
    uint8_t* buffer = inPlace ? d->pixels : AllocEditPixels(w, h, true);
    if (buffer == nullptr) return -1;
    uint8_t* copy = buffer == t->pixels ? CopyOfPixels(t->pixels, w, h) : nullptr;
    if (buffer == t->pixels && copy == nullptr) return -1;
    const uint8_t* source = copy != nullptr ? copy : t->pixels;
    (kernelMode == 11 ? RotatePixelsFilled : RotatePixelsOver)(buffer, source, w, h, angle);
    std::free(copy);
    const uint8_t alpha = ReduceAngle(angle) % 180 != 0 ? 1 : t->hasAlpha;
    if (inPlace) {
        MarkDirtyUpwards(destNode);
    } else {
        ReplaceCgPixels(destNode, d, buffer, w, h);
    }
    d->hasAlpha = alpha;
    return 0;
}
