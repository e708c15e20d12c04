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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/errors.h"
#include "core/span_kernels.h"
#include "draw/compositor.h"
#include "draw/draw_workers.h"
#include "draw/scaling.h"
#include "host/settings.h"
#include "image/cg_edit_ops.h"

int64_t ResizeTapByTapPixels;

namespace {

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// ---- SIMD forms ---------------------------------------------------------------------------------
// The weighted kernels on four int32 lanes, one per channel. A product of a channel (0..255) or
// a difference of two (-255..255) with a weight that fits 16 bits is one _mm_madd_epi16 of the
// lane with the weight in the low half of each lane (the high halves meet 0). Quotients are
// taken in double precision, which truncates exactly like the integer division here: every sum
// is an integer below 2^53, and a quotient that is not whole never rounds up to a whole one.
#if defined(__SSE2__)
__m128i Lanes(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero);
}
__m128i Weight16(int32_t w) { return _mm_set1_epi32(w & 0xFFFF); }
__m128i MulAdd(__m128i acc, __m128i lanes, int32_t w) { return _mm_add_epi32(acc, _mm_madd_epi16(lanes, Weight16(w))); }

// Weights w0 and w1 packed as the two 16-bit halves of every lane.
int32_t WeightPair(int32_t w0, int32_t w1) {
    return static_cast<int32_t>((static_cast<uint32_t>(w1) << 16) | (static_cast<uint32_t>(w0) & 0xFFFF));
}
// Four consecutive pixels with each pair interleaved channel by channel (p0 c, p1 c, ... and
// p2 c, p3 c, ...), so that one _mm_madd_epi16 weighs a pair.
struct PixelQuad {
    __m128i pair01, pair23;
};
PixelQuad LoadQuad(const uint8_t* p) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
    return PixelQuad{_mm_unpacklo_epi16(lo, _mm_srli_si128(lo, 8)), _mm_unpacklo_epi16(hi, _mm_srli_si128(hi, 8))};
}
// w0 p0 + w1 p1 + w2 p2 + w3 p3 per channel, with weights made by WeightPair.
__m128i WeighQuad(const PixelQuad& q, __m128i w01, __m128i w23) {
    return _mm_add_epi32(_mm_madd_epi16(q.pair01, w01), _mm_madd_epi16(q.pair23, w23));
}
__m128i WeighFour(const uint8_t* p, __m128i w01, __m128i w23) { return WeighQuad(LoadQuad(p), w01, w23); }

// Stores clamp(trunc(sum / total), 0, 255) per channel.
void StoreQuotient(uint8_t* o, __m128d low, __m128d high, double total) {
    const __m128d t = _mm_set1_pd(total);
    __m128i q = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_div_pd(low, t)), _mm_cvttpd_epi32(_mm_div_pd(high, t)));
    q = _mm_packs_epi32(q, q);
    q = _mm_packus_epi16(q, q);
    const int32_t v = _mm_cvtsi128_si32(q);
    std::memcpy(o, &v, 4);
}
void StoreQuotient(uint8_t* o, __m128i sum, int32_t total) {
    StoreQuotient(o, _mm_cvtepi32_pd(sum), _mm_cvtepi32_pd(_mm_srli_si128(sum, 8)), total);
}
#endif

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

#if !defined(__SSE2__)
void StoreWeighted(uint8_t* o, const int64_t sum[4], int64_t total) {
    if (total == 0) total = 1;
    for (int c = 0; c < 4; c++) o[c] = static_cast<uint8_t>(Clamp(sum[c] / total, 0, 255));
}

// One destination pixel by the full rule: a tap counts when its index lies inside the buffer (a
// tap beside a row falls on the neighbouring row; above or below is skipped).
template <int N, typename Combine>
void ResamplePixelAtEdge(uint8_t* o, const uint8_t* source, const ResizeArea& a, int64_t sx, int64_t sy, int64_t lo,
                         const int32_t* wx, const int32_t* wy, Combine combine) {
    ResizeTapByTapPixels++;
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
#endif

#if defined(__SSE2__)
// The tap weights of every horizontal fraction for one destination row (non-separable kernels,
// whose tap weight is not a plain product), as weight pairs of four-tap rows, with their sums.
template <int N>
struct TapTable {
    int32_t pairs[256][N][2];  // rows of four taps: WeightPair(w0, w1), WeightPair(w2, w3)
    int32_t total[256];
};

// Fills the entries of the fractions listed in fractions (count of them): the others are never
// read (sample maps use few fractions: 15 for 1280 onto 1920 columns). The totals count the tap
// rows that lie in the picture (rowIn), as the edge rule does.
template <int N, typename Combine>
void FillTapTable(TapTable<N>* t, const int32_t* wy, const bool* rowIn, const int32_t (*fxWeights)[N],
                  const uint8_t* fractions, int count, Combine combine) {
    static_assert(N == 4, "tap tables hold rows of four taps");
    for (int n = 0; n < count; n++) {
        const int f = fractions[n];
        int32_t total = 0;
        for (int ky = 0; ky < N; ky++) {
            int32_t w[4];
            for (int kx = 0; kx < 4; kx++) {
                w[kx] = static_cast<int32_t>(combine(fxWeights[f][kx], wy[ky]));
                if (rowIn[ky]) total += w[kx];
            }
            t->pairs[f][ky][0] = WeightPair(w[0], w[1]);
            t->pairs[f][ky][1] = WeightPair(w[2], w[3]);
        }
        t->total[f] = total != 0 ? total : 1;
    }
}

// One pixel from its tap rows, already loaded (neighbouring pixels of an enlargement often share
// their source position, and so their rows).
template <int N>
void TapTablePixelSimd(uint8_t* o, const PixelQuad* rows, const TapTable<N>& t, int64_t fx, int32_t total) {
    __m128i acc = _mm_setzero_si128();
    for (int ky = 0; ky < N; ky++) {
        acc = _mm_add_epi32(acc, WeighQuad(rows[ky], _mm_set1_epi32(t.pairs[fx][ky][0]), _mm_set1_epi32(t.pairs[fx][ky][1])));
    }
    StoreQuotient(o, acc, total);
}

// Separable kernels: each tap row summed on int32 lanes, the rows weighed in double precision
// (exact: the sums stay far below 2^53). total: the weight of the taps that count (non-zero).
template <int N>
void SeparablePixelSimd(uint8_t* o, const uint8_t* p, int64_t stride, const int32_t* wx, const int32_t* wy,
                        int64_t total) {
    __m128d low = _mm_setzero_pd(), high = _mm_setzero_pd();
    static_assert(N == 5, "separable rows are four taps and one");
    const __m128i pair01 = _mm_set1_epi32(WeightPair(wx[0], wx[1])), pair23 = _mm_set1_epi32(WeightPair(wx[2], wx[3]));
    for (int ky = 0; ky < N; ky++, p += stride) {
        const __m128i row = MulAdd(WeighFour(p, pair01, pair23), Lanes(p + 16), wx[4]);
        const __m128d w = _mm_set1_pd(wy[ky]);
        low = _mm_add_pd(low, _mm_mul_pd(_mm_cvtepi32_pd(row), w));
        high = _mm_add_pd(high, _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(row, 8)), w));
    }
    StoreQuotient(o, low, high, static_cast<double>(total));
}

// The edge rule's total of a pixel whose taps run past the start or end of the buffer: the
// weights of the taps whose index (base + ky * w + kx) lies inside it; 1 for none.
template <int N, typename Combine>
int64_t TotalOfTapsInBuffer(int64_t base, int64_t w, int64_t pixels, const int32_t* wx, const int32_t* wy,
                            Combine combine) {
    ResizeTapByTapPixels++;
    int64_t total = 0;
    for (int ky = 0; ky < N; ky++) {
        const int64_t row = base + ky * w;
        const int64_t from = Clamp(-row, 0, N), to = Clamp(pixels - row, 0, N);
        for (int64_t kx = from; kx < to; kx++) total += combine(wx[kx], wy[ky]);
    }
    return total != 0 ? total : 1;
}

// The taps of the pixels of one source row position whose taps run past the start or end of
// the buffer: the buffer's pixels from index (sy + lo) * w + lo on, 0 where the index lies
// outside it. The pixel at column sx reads its taps from sx on, at the source's stride.
struct TapWindow {
    uint8_t* pixels = nullptr;
    int64_t sy = INT64_MIN;  // the row position held
};

template <int N>
const uint8_t* TapWindowAt(TapWindow* window, const uint8_t* source, const ResizeArea& a, int64_t sy, int64_t lo) {
    if (window->sy != sy) {
        const int64_t first = (sy + lo) * a.w + lo, length = N * a.w + N - 1, pixels = a.w * a.h;
        for (int64_t k = 0; k < length; k++) {
            const int64_t index = first + k;
            if (index >= 0 && index < pixels) {
                std::memcpy(window->pixels + k * 4, source + index * 4, 4);
            } else {
                std::memset(window->pixels + k * 4, 0, 4);
            }
        }
        window->sy = sy;
    }
    return window->pixels;
}
#endif

// A kernel of N taps from lo along both axes: weight(k, f) per axis and combine(wx, wy).
//
// A tap counts when its index in the buffer, (sy + lo + ky) * w + sx + lo + kx, lies inside it
// (a tap beside a row falls on the neighbouring row; above or below is skipped). Pixels whose
// taps all lie in the picture read it directly. The others read their taps from a copy of the
// buffer's stretch around them that holds 0 outside the buffer (TapWindow), through the same
// kernels, and divide by the weight of the taps that count: with every column in the picture
// that is the weight of the tap rows inside it, the same for a whole destination row; only a
// pixel whose taps also run past a side of the picture weighs its taps one by one.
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
#if defined(__SSE2__)
        const int64_t pixels = a.w * a.h;
        auto* table = static_cast<TapTable<N>*>(Separable ? nullptr : std::malloc(sizeof(TapTable<N>)));
        TapWindow window;
        window.pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(N * a.w + N - 1) * 4));
        int32_t fxWeights[256][N];
        for (int f = 0; f < 256; f++) {
            for (int k = 0; k < N; k++) fxWeights[f][k] = static_cast<int32_t>(axisWeight(lo + k, f));
        }
        // The horizontal fractions the covered columns use.
        uint8_t fractions[256];
        int fractionCount = 0;
        bool seen[256] = {};
        for (int64_t j = ax.first; j < ax.end; j++) {
            const int64_t f = ax.map[j] & 255;
            if (!seen[f]) fractions[fractionCount++] = static_cast<uint8_t>(f);
            seen[f] = true;
        }
        if ((!Separable && table == nullptr) || window.pixels == nullptr) {
            ReportEngineError(100010, 1);
            ay.end = ay.first;
        }
#endif
        for (int64_t i = ay.first; i < ay.end; i++) {
            const int64_t sy = a.y1 + (ay.map[i] >> 8);
            const int32_t* wy = wys + i * N;
#if defined(__SSE2__)
            bool rowIn[N];
            int64_t down = 0;  // the vertical weight of the tap rows in the picture
            for (int ky = 0; ky < N; ky++) {
                rowIn[ky] = sy + lo + ky >= 0 && sy + lo + ky < a.h;
                if (rowIn[ky]) down += wy[ky];
            }
            if constexpr (!Separable) FillTapTable<N>(table, wy, rowIn, fxWeights, fractions, fractionCount, combine);
            PixelQuad rows[N];
            int64_t rowsX = INT64_MIN;  // the source column the loaded rows start at
#endif
            for (int64_t j = ax.first; j < ax.end; j++) {
                const int64_t sx = a.x1 + (ax.map[j] >> 8);
                uint8_t* o = dest + (i * a.dw + j) * 4;
                const int32_t* wx = wxs + j * N;
                const bool columnsInside = sx + lo >= 0 && sx + lo + N - 1 < a.w;
#if defined(__SSE2__)
                const int64_t base = (sy + lo) * a.w + sx + lo;  // the buffer index of the first tap
                const bool inBuffer = base >= 0 && base + (N - 1) * a.w + N - 1 < pixels;
                const uint8_t* p = inBuffer ? source + base * 4 : TapWindowAt<N>(&window, source, a, sy, lo) + sx * 4;
                const int64_t fx = ax.map[j] & 255;
                if constexpr (Separable) {
                    int64_t total;
                    if (!inBuffer && !columnsInside) {
                        total = TotalOfTapsInBuffer<N>(base, a.w, pixels, wx, wy, combine);
                    } else {
                        int64_t across = 0;
                        for (int k = 0; k < N; k++) across += wx[k];
                        total = across * down;
                        if (total == 0) total = 1;
                    }
                    SeparablePixelSimd<N>(o, p, a.w * 4, wx, wy, total);
                } else {
                    const int64_t total = !inBuffer && !columnsInside
                                              ? TotalOfTapsInBuffer<N>(base, a.w, pixels, wx, wy, combine)
                                              : table->total[fx];
                    if (rowsX != sx) {
                        for (int ky = 0; ky < N; ky++) rows[ky] = LoadQuad(p + ky * a.w * 4);
                        rowsX = sx;
                    }
                    TapTablePixelSimd<N>(o, rows, *table, fx, static_cast<int32_t>(total));
                }
#else
                if (sy + lo >= 0 && sy + lo + N - 1 < a.h && columnsInside) {
                    ResamplePixelInside<N, Separable>(o, source + ((sy + lo) * a.w + sx + lo) * 4, a.w * 4, wx, wy,
                                                      combine);
                } else {
                    ResamplePixelAtEdge<N>(o, source, a, sx, sy, lo, wx, wy, combine);
                }
#endif
            }
        }
#if defined(__SSE2__)
        std::free(table);
        std::free(window.pixels);
#endif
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

#if defined(__SSE2__)
// True when all four sub-samples of a pixel and their right and lower neighbours lie inside.
bool SupersampleInside(const ResizeArea& a, const int64_t* mx, const int64_t* my) {
    for (int m = 0; m < 2; m++) {
        const int64_t sx = a.x1 + (mx[m] >> 8), sy = a.y1 + (my[m] >> 8);
        if (sx < 0 || sx + 1 >= a.w || sy < 0 || sy + 1 >= a.h) return false;
    }
    return true;
}

// a + ((b - a) * f >> 8) per lane; the difference fits 16 bits, so one madd makes the product.
__m128i Interpolate(__m128i a, __m128i b, int32_t f) {
    return _mm_add_epi32(a, _mm_srai_epi32(_mm_madd_epi16(_mm_sub_epi32(b, a), Weight16(f)), 8));
}

void SupersamplePixelSimd(uint8_t* o, const uint8_t* source, const ResizeArea& a, const int64_t* mx, const int64_t* my) {
    const __m128i mask = _mm_set1_epi32(255);
    __m128i sum = _mm_setzero_si128();
    for (int m = 0; m < 4; m++) {
        const int64_t x = mx[m & 1], y = my[m >> 1];
        const uint8_t* p = source + ((a.y1 + (y >> 8)) * a.w + a.x1 + (x >> 8)) * 4;
        const int32_t fx = static_cast<int32_t>(x & 255), fy = static_cast<int32_t>(y & 255);
        const __m128i top = Interpolate(Lanes(p), Lanes(p + 4), fx);
        const __m128i bottom = Interpolate(Lanes(p + a.w * 4), Lanes(p + a.w * 4 + 4), fx);
        sum = _mm_add_epi32(sum, _mm_and_si128(Interpolate(top, bottom, fy), mask));
    }
    __m128i q = _mm_srai_epi32(sum, 2);
    q = _mm_packs_epi32(q, q);
    q = _mm_packus_epi16(q, q);
    const int32_t v = _mm_cvtsi128_si32(q);
    std::memcpy(o, &v, 4);
}
#endif

// Modes 42 and 43: step sample columns and rows per destination pixel.
template <typename Block, typename LastRow>
void ShrinkByBlocks(uint8_t* dest, const uint8_t* source, const ResizeArea& a, int64_t step, Block block, LastRow lastRow) {
    if (!ShrinksOnly(a)) return;
    SampleAxis ax{}, ay{};
    if (BuildShrinkAxis(&ax, step * a.dw, a.x2 - a.x1 + 1, a.x1, a.w, step) &&
        BuildShrinkAxis(&ay, step * a.dh, a.y2 - a.y1 + 1, a.y1, a.h, step)) {
        ClearUncovered(dest, a.dw, a.dh, ay.first, ay.end, ax.first, ax.end);
        // The sample positions become byte offsets into the source, clamped into it: later
        // samples of a covered pixel may lie past its edge.
        for (int64_t k = 0; k < ax.count; k++) ax.map[k] = Clamp(a.x1 + ax.map[k], 0, a.w - 1) * 4;
        for (int64_t k = 0; k < ay.count; k++) ay.map[k] = Clamp(a.y1 + ay.map[k], 0, a.h - 1) * a.w * 4;
        for (int64_t i = ay.first; i < ay.end; i++) {
            for (int64_t j = ax.first; j < ax.end; j++) {
                uint8_t* o = dest + (i * a.dw + j) * 4;
                if (i == ay.end - 1) {
                    lastRow(o, ax.map + j * step, source + ay.map[i * step]);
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
                uint8_t* o = dest + (i * a.dw + j) * 4;
#if defined(__SSE2__)
                if (SupersampleInside(a, ax.map + 2 * j, ay.map + 2 * i)) {
                    SupersamplePixelSimd(o, source, a, ax.map + 2 * j, ay.map + 2 * i);
                    continue;
                }
#endif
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
        [source](uint8_t* o, const int64_t* cs, const int64_t* rs) {
            const uint8_t* r0 = source + rs[0];
            const uint8_t* r1 = source + rs[1];
            for (int c = 0; c < 4; c++) {
                o[c] = static_cast<uint8_t>((r0[cs[0] + c] + r0[cs[1] + c] + r1[cs[0] + c] + r1[cs[1] + c]) >> 2);
            }
        },
        [](uint8_t* o, const int64_t* cs, const uint8_t* row) {
            for (int c = 0; c < 4; c++) o[c] = static_cast<uint8_t>((row[cs[0] + c] + row[cs[1] + c]) >> 1);
        });
}

void ShrinkAverage4x4(uint8_t* dest, const uint8_t* source, const ResizeArea& a) {
    ShrinkByBlocks(
        dest, source, a, 4,
        [source](uint8_t* o, const int64_t* cs, const int64_t* rs) {
            int32_t sum[4] = {0, 0, 0, 0};
            for (int m = 0; m < 4; m++) {
                const uint8_t* row = source + rs[m];
                for (int c = 0; c < 4; c++) sum[c] += row[cs[0] + c] + row[cs[2] + c];
            }
            for (int c = 0; c < 4; c++) o[c] = static_cast<uint8_t>(sum[c] >> 3);
        },
        [](uint8_t* o, const int64_t* cs, const uint8_t* row) {
            for (int c = 0; c < 4; c++) o[c] = static_cast<uint8_t>((row[cs[0] + c] + row[cs[2] + c]) >> 1);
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
