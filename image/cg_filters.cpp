// The pixel filters. Divisions: shared helpers; per-pixel colour filters (brightness, balance,
// threshold, negate, saturation, sepia); blurs; pixel movers (copy, mirror, flip, waves,
// swirl, scatter); mosaic; fill; the op table.
//
// Values come from scripts as any 32-bit number (the command checks most of them), so every
// sum and product is computed in 64 bits and every source position is kept inside the
// rectangle.
#include "image/cg_filters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"

namespace {

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }
uint8_t ClampByte(int64_t v) { return static_cast<uint8_t>(Clamp(v, 0, 255)); }

const uint8_t* SourceAt(const uint8_t* source, const PixelOpArea& a, int64_t x, int64_t y) {
    return source + (y * a.w + x) * 4;
}
uint8_t* ResultAt(uint8_t* out, const PixelOpArea& a, int64_t k, int64_t l) {
    return out + (l * a.rw + k) * 4;
}

void* AllocScratch(size_t bytes) {
    void* p = std::malloc(bytes > 0 ? bytes : 1);
    if (p == nullptr) ReportEngineError(100010, 1);
    return p;
}

// Applies a per-pixel colour function over the rectangle: out(k, l) = f(source(left+k, top+l)).
template <typename PixelFunction>
void MapPixels(uint8_t* out, const uint8_t* source, const PixelOpArea& a, PixelFunction f) {
    for (int64_t l = 0; l < a.rh; l++) {
        const uint8_t* in = SourceAt(source, a, a.left, a.top + l);
        uint8_t* o = ResultAt(out, a, 0, l);
        for (int64_t k = 0; k < a.rw; k++, in += 4, o += 4) f(o, in);
    }
}

// ---- per-pixel colour filters -------------------------------------------------------------

// 766 entries of i / 3: the grey of a pixel is GreyTable[B + G + R].
struct GreyTableRecord {
    uint8_t v[766];
    GreyTableRecord() {
        for (int i = 0; i < 766; i++) v[i] = static_cast<uint8_t>(i / 3);
    }
};
const GreyTableRecord GreyTable;

// The saturation of one pixel with s = v - 128 (0..128 for the command's values).
void StretchSaturation(uint8_t* o, const uint8_t* in, int64_t s) {
    const int64_t g = GreyTable.v[in[0] + in[1] + in[2]];
    int64_t f = s;
    for (int c = 0; c < 3; c++) {
        const int64_t old = in[c], d = old - g;
        const int64_t stretched = old + ((s * d) >> 7);
        if (stretched > 255) f = std::min(f, ((255 - old) * 128) / d);
        if (stretched < 0) f = std::min(f, (old * -128) / d);
    }
    for (int c = 0; c < 3; c++) {
        const int64_t old = in[c];
        o[c] = ClampByte(old + ((f * (old - g)) >> 7));
    }
    o[3] = in[3];
}

// One channel's balance table from its level (0x80 = unchanged).
void BuildBalanceTable(int32_t table[256], int64_t level) {
    const int64_t up = std::max<int64_t>(0, level - 128), down = std::max<int64_t>(0, 128 - level);
    for (int64_t i = 0; i < 256; i++) table[i] = static_cast<int32_t>((((255 - i) * up) >> 7) - ((i * down) >> 7));
}

// ---- blurs ----------------------------------------------------------------------------------

// Division of a window sum by its length without a divide: floor(n / d) = (n * m(d)) >> 40 with
// m(d) = floor(2^40 / d) + 1, exact while n * (m(d) * d - 2^40) < 2^40, which holds for every
// sum of d bytes with d up to 8192 (255 d^2 < 2^40).
struct BlurReciprocalTable {
    uint64_t m[8193];
    BlurReciprocalTable() {
        m[0] = 0;
        for (uint64_t d = 1; d <= 8192; d++) m[d] = (uint64_t{1} << 40) / d + 1;
    }
};
const BlurReciprocalTable BlurReciprocal;

// One box-blur pass along a line of n pixels: out[i] = the mean of in[a..b] with
// a = max(0, i - r), b = min(n - 1, i + r), per channel, by a running sum. channels 3 copies
// each pixel's alpha from in; 4 averages it too.
void BlurLine(const uint8_t* in, int64_t inStep, uint8_t* out, int64_t outStep, int64_t n, int64_t r, int channels) {
    uint32_t sum[4] = {0, 0, 0, 0};
    const int64_t firstEnd = std::min(n - 1, r);
    for (int64_t j = 0; j <= firstEnd; j++) {
        for (int c = 0; c < channels; c++) sum[c] += in[j * inStep + c];
    }
    for (int64_t i = 0; i < n; i++) {
        const int64_t a = i - r < 0 ? 0 : i - r;
        const int64_t b = i + r > n - 1 ? n - 1 : i + r;
        const uint64_t m = BlurReciprocal.m[b - a + 1];
        uint8_t* o = out + i * outStep;
        for (int c = 0; c < channels; c++) o[c] = static_cast<uint8_t>((sum[c] * m) >> 40);
        if (channels == 3) o[3] = in[i * inStep + 3];
        // Slide: the pixel at i + r + 1 enters, the one at i - r leaves.
        if (i + r + 1 <= n - 1) {
            for (int c = 0; c < channels; c++) sum[c] += in[(i + r + 1) * inStep + c];
        }
        if (i - r >= 0) {
            for (int c = 0; c < channels; c++) sum[c] -= in[(i - r) * inStep + c];
        }
    }
}

int64_t BlurRadius(int32_t v) { return v <= 0 ? 1 : v; }
int BlurChannels(const PixelOpParams& p) { return p.hasAlpha ? 4 : 3; }

// Horizontal pass over the rectangle of in (row stride inWidth pixels, rectangle origin at
// (x0, y0)) into an rw x rh image.
void BlurRows(uint8_t* out, const uint8_t* in, int64_t inWidth, int64_t x0, int64_t y0, const PixelOpArea& a,
              int64_t r, int channels) {
    for (int64_t l = 0; l < a.rh; l++) {
        BlurLine(in + ((y0 + l) * inWidth + x0) * 4, 4, out + l * a.rw * 4, 4, a.rw, r, channels);
    }
}
// Vertical pass, the same way along columns.
void BlurColumns(uint8_t* out, const uint8_t* in, int64_t inWidth, int64_t x0, int64_t y0, const PixelOpArea& a,
                 int64_t r, int channels) {
    for (int64_t k = 0; k < a.rw; k++) {
        BlurLine(in + (y0 * inWidth + x0 + k) * 4, inWidth * 4, out + k * 4, a.rw * 4, a.rh, r, channels);
    }
}

// Horizontal pass into a scratch image, then the vertical pass over it (ops 2 and 5).
int BlurBothWays(uint8_t* out, const uint8_t* source, const PixelOpArea& a, const PixelOpParams& p) {
    // The scratch image is kept between calls: scripts blur every frame at the same size, and
    // a fresh block of megabytes costs its page faults each time.
    static uint8_t* scratch = nullptr;
    static size_t scratchBytes = 0;
    const size_t bytes = static_cast<size_t>(a.rw) * a.rh * 4;
    if (bytes > scratchBytes) {
        std::free(scratch);
        scratch = static_cast<uint8_t*>(AllocScratch(bytes));
        scratchBytes = scratch != nullptr ? bytes : 0;
        if (scratch == nullptr) return -1;
    }
    const int64_t r = BlurRadius(p.value);
    BlurRows(scratch, source, a.w, a.left, a.top, a, r, BlurChannels(p));
    BlurColumns(out, scratch, a.rw, 0, 0, a, r, BlurChannels(p));
    return 0;
}

// ---- pixel movers ---------------------------------------------------------------------------

// The single-precision degrees-to-radians constant of the waves, as a double.
const double WAVE_DEGREE = static_cast<double>(0.017453292f);

int WaveDistort(uint8_t* out, const uint8_t* source, const PixelOpArea& a, const PixelOpParams& p, int direction) {
    const int64_t ah = direction != 2 ? p.value : 0;
    const int64_t av = direction != 1 ? p.value : 0;
    const int64_t c = static_cast<int32_t>(p.colour);
    auto* dy = static_cast<int64_t*>(AllocScratch(static_cast<size_t>(a.rw) * sizeof(int64_t)));
    if (dy == nullptr) return -1;
    for (int64_t k = 0; k < a.rw; k++) {
        dy[k] = static_cast<int64_t>(static_cast<double>(av) * std::cos(static_cast<double>(a.left + k + c) * WAVE_DEGREE));
    }
    for (int64_t l = 0; l < a.rh; l++) {
        const int64_t y = a.top + l;
        const int64_t dx = static_cast<int64_t>(static_cast<double>(ah) * std::sin(static_cast<double>(y + c) * WAVE_DEGREE));
        uint8_t* o = ResultAt(out, a, 0, l);
        for (int64_t k = 0; k < a.rw; k++, o += 4) {
            const int64_t x = a.left + k;
            std::memcpy(o, SourceAt(source, a, Clamp(x + dx, a.left, a.right), Clamp(y + dy[k], a.top, a.bottom)), 4);
        }
    }
    std::free(dy);
    return 0;
}

// The swirl's per-pixel distance table, kept between calls for the same size.
struct SwirlDistanceCacheRecord {
    uint16_t* distance;
    int32_t width;
    int32_t height;
};
SwirlDistanceCacheRecord SwirlDistanceCache;

// Rebuilds the cache for rw x rh when its size differs. false without memory (reported).
bool PrepareSwirlDistances(int32_t rw, int32_t rh, int64_t cx, int64_t cy) {
    SwirlDistanceCacheRecord& cache = SwirlDistanceCache;
    if (cache.distance != nullptr && cache.width == rw && cache.height == rh) return true;
    std::free(cache.distance);
    cache.distance = static_cast<uint16_t*>(AllocScratch(static_cast<size_t>(rw) * rh * sizeof(uint16_t)));
    cache.width = cache.distance != nullptr ? rw : 0;
    cache.height = cache.distance != nullptr ? rh : 0;
    if (cache.distance == nullptr) return false;
    for (int64_t l = 0; l < rh; l++) {
        for (int64_t k = 0; k < rw; k++) {
            cache.distance[l * rw + k] = static_cast<uint16_t>(std::hypot(static_cast<double>(std::llabs(k - cx)),
                                                                          static_cast<double>(std::llabs(l - cy))));
        }
    }
    return true;
}

// ---- mosaic ---------------------------------------------------------------------------------

// The cell edges along one axis from first to last (inclusive) with grid lines at
// centre + m * e: the strip before the first line, then steps of e, the last cut at last.
// Writes the starts of the cells into starts (at most count + 1 entries) and returns the count
// of cells; starts[count] = last + 1.
int64_t MosaicCells(int64_t* starts, int64_t first, int64_t last, int64_t centre, int64_t e) {
    // The smallest grid line at or after first: centre + ceil((first - centre) / e) * e.
    const int64_t d = first - centre;
    const int64_t o = centre + (d > 0 ? (d + e - 1) / e : d / e) * e;
    int64_t n = 0;
    if (o > first) starts[n++] = first;
    for (int64_t x = o; x <= last; x += e) {
        starts[n++] = x;
        if (e > last - x) break;
    }
    starts[n] = last + 1;
    return n;
}

}  // namespace

const uint8_t ScatterPermutationTable[24][4] = {
    {3, 2, 1, 0}, {2, 3, 1, 0}, {3, 1, 2, 0}, {1, 3, 2, 0}, {2, 1, 3, 0}, {1, 2, 3, 0},
    {3, 2, 0, 1}, {2, 3, 0, 1}, {3, 0, 2, 1}, {0, 3, 2, 1}, {2, 0, 3, 1}, {0, 2, 3, 1},
    {3, 1, 0, 2}, {1, 3, 0, 2}, {3, 0, 1, 2}, {0, 3, 1, 2}, {1, 0, 3, 2}, {0, 1, 3, 2},
    {2, 1, 0, 3}, {1, 2, 0, 3}, {2, 0, 1, 3}, {0, 2, 1, 3}, {1, 0, 2, 3}, {0, 1, 2, 3},
};

int CopyCgRect(uint8_t* out, const uint8_t* source, const PixelOpArea& a, const PixelOpParams&) {
    // memmove: a trim into the CG itself copies a buffer onto itself.
    for (int64_t l = 0; l < a.rh; l++) {
        std::memmove(ResultAt(out, a, 0, l), SourceAt(source, a, a.left, a.top + l), static_cast<size_t>(a.rw) * 4);
    }
    return 0;
}

int AdjustBrightness(uint8_t* out, const uint8_t* source, const PixelOpArea& a, const PixelOpParams& p) {
    const int64_t delta = int64_t{p.value} - 128;
    MapPixels(out, source, a, [delta](uint8_t* o, const uint8_t* in) {
        for (int c = 0; c < 3; c++) o[c] = ClampByte(in[c] + delta);
        o[3] = in[3];
    });
    return 0;
}

int BlurPixels(uint8_t* out, const uint8_t* source, const PixelOpArea& a, const PixelOpParams& p) {
    return BlurBothWays(out, source, a, p);
}
int BlurPixelsTwoPass(uint8_t* out, const uint8_t* source, const PixelOpArea& a, const PixelOpParams& p) {
    return BlurBothWays(out, source, a, p);
}
int BlurPixelsHorizontal(uint8_t* out, const uint8_t* source, const PixelOpArea& a, const PixelOpParams& p) {
    BlurRows(out, source, a.w, a.left, a.top, a, BlurRadius(p.value), BlurChannels(p));
    return 0;
}
int BlurPixelsVertical(uint8_t* out, const uint8_t* source, const PixelOpArea& a, const PixelOpParams& p) {
    BlurColumns(out, source, a.w, a.left, a.top, a, BlurRadius(p.value), BlurChannels(p));
    return 0;
}

int ScatterPixels(uint8_t* out, const uint8_t* source, const PixelOpArea& a, const PixelOpParams& p) {
    CopyCgRect(out, source, a, p);
    const int64_t passes = p.value / 2;
    // Exchanges B, G, R of the 2 x 2 block of the result at source position (x, y).
    auto treat = [&](int64_t x, int64_t y) {
        if (x < a.left || y < a.top || x + 1 > a.right || y + 1 > a.bottom) return;
        uint8_t* px[4] = {ResultAt(out, a, x - a.left, y - a.top), ResultAt(out, a, x + 1 - a.left, y - a.top),
                          ResultAt(out, a, x - a.left, y + 1 - a.top), ResultAt(out, a, x + 1 - a.left, y + 1 - a.top)};
        uint8_t old[4][3];
        for (int i = 0; i < 4; i++) std::memcpy(old[i], px[i], 3);
        const uint8_t* row = ScatterPermutationTable[std::rand() % 24];
        for (int i = 0; i < 4; i++) std::memcpy(px[i], old[row[i]], 3);
    };
    for (int64_t pass = 0; pass < passes; pass++) {
        int64_t n = 0;
        for (int64_t y = a.top + pass; y < a.bottom; y += 2) {
            n = 0;
            for (int64_t x = a.left + pass; x < a.right; x += 2, n++) treat(x, y);
        }
        if (n == 0) {
            for (int64_t x = a.left + pass; x < a.right; x += 2) n++;
        }
        for (int64_t y = a.bottom - 1; y >= a.top + pass; y -= 2) {
            int64_t x = a.right - 1 - pass;
            for (int64_t i = 0; i < n; i++, x -= 2) treat(x, y);
        }
    }
    return 0;
}

int MirrorHorizontal(uint8_t* out, const uint8_t* source, const PixelOpArea& a, const PixelOpParams&) {
    for (int64_t l = 0; l < a.rh; l++) {
        uint8_t* o = ResultAt(out, a, 0, l);
        for (int64_t k = 0; k < a.rw; k++, o += 4) std::memcpy(o, SourceAt(source, a, a.w - 1 - (a.left + k), a.top + l), 4);
    }
    return 0;
}

int BalanceColour(uint8_t* out, const uint8_t* source, const PixelOpArea& a, const PixelOpParams& p) {
    const uint32_t v = static_cast<uint32_t>(p.value);
    int32_t table[3][256];  // blue, green, red
    for (int c = 0; c < 3; c++) BuildBalanceTable(table[c], (v >> (8 * c)) & 0xFF);
    MapPixels(out, source, a, [&table](uint8_t* o, const uint8_t* in) {
        for (int c = 0; c < 3; c++) o[c] = static_cast<uint8_t>(in[c] + table[c][in[c]]);
        o[3] = in[3];
    });
    return 0;
}

int ThresholdPixels(uint8_t* out, const uint8_t*, const PixelOpArea& a, const PixelOpParams& p) {
    const int64_t limit = 3 * int64_t{p.value};
    for (int64_t y = a.top; y <= a.bottom; y++) {
        uint8_t* px = out + (y * a.w + a.left) * 4;
        for (int64_t x = a.left; x <= a.right; x++, px += 4) {
            const uint8_t v = int64_t{px[0]} + px[1] + px[2] >= limit ? 255 : 0;
            px[0] = px[1] = px[2] = v;
        }
    }
    return 0;
}

int MosaicPixels(uint8_t* out, const uint8_t* source, const PixelOpArea& a, const PixelOpParams& p) {
    const int64_t e = p.value <= 0 ? 1 : p.value;
    auto* columns = static_cast<int64_t*>(AllocScratch((static_cast<size_t>(a.rw) + 2) * sizeof(int64_t)));
    auto* rows = static_cast<int64_t*>(AllocScratch((static_cast<size_t>(a.rh) + 2) * sizeof(int64_t)));
    if (columns == nullptr || rows == nullptr) {
        std::free(columns);
        std::free(rows);
        return -1;
    }
    const int64_t nc = MosaicCells(columns, a.left, a.right, (int64_t{a.right} + 1) / 2, e);
    const int64_t nr = MosaicCells(rows, a.top, a.bottom, (int64_t{a.bottom} + 1) / 2, e);
    for (int64_t j = 0; j < nr; j++) {
        for (int64_t i = 0; i < nc; i++) {
            uint64_t sum[3] = {0, 0, 0};
            for (int64_t y = rows[j]; y < rows[j + 1]; y++) {
                for (int64_t x = columns[i]; x < columns[i + 1]; x++) {
                    for (int c = 0; c < 3; c++) sum[c] += SourceAt(source, a, x, y)[c];
                }
            }
            const uint64_t count = static_cast<uint64_t>((rows[j + 1] - rows[j]) * (columns[i + 1] - columns[i]));
            for (int64_t y = rows[j]; y < rows[j + 1]; y++) {
                for (int64_t x = columns[i]; x < columns[i + 1]; x++) {
                    uint8_t* o = ResultAt(out, a, x - a.left, y - a.top);
                    for (int c = 0; c < 3; c++) o[c] = static_cast<uint8_t>(sum[c] / count);
                    o[3] = SourceAt(source, a, x, y)[3];
                }
            }
        }
    }
    std::free(columns);
    std::free(rows);
    return 0;
}

int WaveDistortX(uint8_t* out, const uint8_t* source, const PixelOpArea& a, const PixelOpParams& p) {
    return WaveDistort(out, source, a, p, 1);
}
int WaveDistortY(uint8_t* out, const uint8_t* source, const PixelOpArea& a, const PixelOpParams& p) {
    return WaveDistort(out, source, a, p, 2);
}
int WaveDistortBoth(uint8_t* out, const uint8_t* source, const PixelOpArea& a, const PixelOpParams& p) {
    return WaveDistort(out, source, a, p, 3);
}

int FillCgRect(uint8_t* out, const uint8_t*, const PixelOpArea& a, const PixelOpParams& p) {
    const uint32_t v = static_cast<uint32_t>(p.value);
    const bool whole = a.rw == a.w && a.rh == a.h;
    if (p.mode < 1 || p.mode > 3) return 0;
    for (int64_t y = a.top; y <= a.bottom; y++) {
        uint8_t* px = out + (y * a.w + a.left) * 4;
        for (int64_t x = a.left; x <= a.right; x++, px += 4) {
            if (p.mode == 1) {
                const uint32_t colour = (v & 0xFFFFFF) | 0xFF000000u;
                std::memcpy(px, &colour, 4);
            } else if (p.mode == 2) {
                px[3] = static_cast<uint8_t>(v & 0xFF);
            } else {
                std::memcpy(px, &v, 4);
            }
        }
    }
    if (p.target != nullptr && p.mode == 2) p.target->hasAlpha = ((v & 0xFF) == 255 && whole) ? 0 : 1;
    if (p.target != nullptr && p.mode == 3) p.target->hasAlpha = (v >= 0xFF000000u && whole) ? 0 : 1;
    return 0;
}

int NegatePixels(uint8_t* out, const uint8_t* source, const PixelOpArea& a, const PixelOpParams&) {
    MapPixels(out, source, a, [](uint8_t* o, const uint8_t* in) {
        for (int c = 0; c < 3; c++) o[c] = static_cast<uint8_t>(255 - in[c]);
        o[3] = in[3];
    });
    return 0;
}

int AdjustSaturation(uint8_t* out, const uint8_t* source, const PixelOpArea& a, const PixelOpParams& p) {
    const int64_t v = p.value;
    if (v < 128) {
        const int64_t s = 128 - v;
        MapPixels(out, source, a, [s](uint8_t* o, const uint8_t* in) {
            const int64_t g = GreyTable.v[in[0] + in[1] + in[2]];
            for (int c = 0; c < 3; c++) o[c] = ClampByte(in[c] + (((g - in[c]) * s) >> 7));
            o[3] = in[3];
        });
    } else {
        const int64_t s = v - 128;
        MapPixels(out, source, a, [s](uint8_t* o, const uint8_t* in) { StretchSaturation(o, in, s); });
    }
    return 0;
}

int FlipVertical(uint8_t* out, const uint8_t* source, const PixelOpArea& a, const PixelOpParams&) {
    // Rows are taken from the rectangle's own bottom upwards, so a rectangle away from row 0
    // flips its own picture.
    for (int64_t l = 0; l < a.rh; l++) {
        std::memcpy(ResultAt(out, a, 0, l), SourceAt(source, a, a.left, a.bottom - l), static_cast<size_t>(a.rw) * 4);
    }
    return 0;
}

int ToneSepia(uint8_t* out, const uint8_t* source, const PixelOpArea& a, const PixelOpParams&) {
    MapPixels(out, source, a, [](uint8_t* o, const uint8_t* in) {
        const int64_t z = (117 * int64_t{in[0]} + 601 * int64_t{in[1]} + 306 * int64_t{in[2]}) * 1024;
        // >> 20 is the floor of the division by 1048576, also below 0.
        o[0] = ClampByte((z - 46347025) >> 20);
        o[1] = ClampByte((z - 287585) >> 20);
        o[2] = ClampByte((z + 18748416) >> 20);
        o[3] = in[3];
    });
    return 0;
}

int SwirlPixels(uint8_t* out, const uint8_t* source, const PixelOpArea& a, const PixelOpParams& p) {
    const int64_t cx = a.rw / 2, cy = a.rh / 2;
    const int64_t n = static_cast<int64_t>((std::hypot(static_cast<double>(a.rw), static_cast<double>(a.rh)) + 1) * 0.5 + 1);
    auto* cosT = static_cast<int64_t*>(AllocScratch(static_cast<size_t>(n) * 2 * sizeof(int64_t)));
    if (cosT == nullptr) return -1;
    int64_t* sinT = cosT + n;
    const double v = p.value;
    double angle = v / 10.0;
    const double step = -v / (10.0 * static_cast<double>(n));
    for (int64_t i = 0; i < n; i++, angle += step) {
        const double t = angle * 0.017453292519444445;
        cosT[i] = static_cast<int64_t>(256 * std::cos(t));
        sinT[i] = static_cast<int64_t>(256 * std::sin(t));
    }
    if (!PrepareSwirlDistances(a.rw, a.rh, cx, cy)) {
        std::free(cosT);
        return -1;
    }
    const uint16_t* distance = SwirlDistanceCache.distance;
    for (int64_t l = 0; l < a.rh; l++) {
        uint8_t* o = ResultAt(out, a, 0, l);
        for (int64_t k = 0; k < a.rw; k++, o += 4) {
            const int64_t i = std::min<int64_t>(distance[l * a.rw + k], n - 1);
            const int64_t sx = cx + (((cy - l) * sinT[i] + (k - cx) * cosT[i]) >> 8);
            const int64_t sy = cy + (((k - cx) * sinT[i] + (l - cy) * cosT[i]) >> 8);
            std::memcpy(o, SourceAt(source, a, a.left + Clamp(sx, 0, a.rw - 1), a.top + Clamp(sy, 0, a.rh - 1)), 4);
        }
    }
    std::free(cosT);
    return 0;
}

const PixelFilter PixelFilterTable[PIXEL_OP_COUNT] = {
    /*  0 */ nullptr,
    /*  1 */ AdjustBrightness,
    /*  2 */ BlurPixels,
    /*  3 */ BlurPixelsHorizontal,
    /*  4 */ BlurPixelsVertical,
    /*  5 */ BlurPixelsTwoPass,
    /*  6 */ CopyCgRect,
    /*  7 */ CopyCgRect,
    /*  8 */ ScatterPixels,
    /*  9 */ MirrorHorizontal,
    /* 10 */ BalanceColour,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 11..16
    /* 17 */ ThresholdPixels,
    /* 18 */ MosaicPixels,
    /* 19 */ WaveDistortX,
    /* 20 */ WaveDistortY,
    /* 21 */ WaveDistortBoth,
    /* 22 */ FillCgRect,
    nullptr, nullptr,  // 23, 24
    /* 25 */ NegatePixels,
    nullptr,  // 26
    /* 27 */ AdjustSaturation,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 28..34
    /* 35 */ FlipVertical,
    /* 36 */ ToneSepia,
    /* 37 */ SwirlPixels,
};
