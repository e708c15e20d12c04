// The presentation scalers. Divisions: tables and shared helpers; nearest neighbour (job 11);
// bilinear on the calling thread; parallel bilinear (job 21) with its scalar and SSE2 rows.
//
// Positions are computed in 64 bits, so source rectangles from scripts cannot overflow them;
// a position outside the source makes its destination pixel 0.
#include "draw/scaling.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Each entry belongs to one destination column and is written by a scale call before its rows run.
// ScaleNearest stores the source column relative to sx0. The bilinear forms store a position in
// 1/256 pixel with a sharpened fraction, which ScaleBilinearParallel then turns into an absolute
// byte offset. The row runners, dispatched jobs included, only read it.
int64_t ScaleColumnTable[SCALE_MAX_SIDE];
// Each entry belongs to one destination row: the source row relative to sy0 for ScaleNearest, or
// the position in 1/256 pixel for the bilinear forms. RunBilinearScaleJob recomputes its positions
// and never reads it.
int64_t ScaleRowTable[SCALE_MAX_SIDE];
// Holds four copies of each column's fraction and is used only by the parallel form, so its SIMD
// row loads them as four 16-bit lanes in one 8-byte load.
uint16_t ScaleColumnWeightTable[SCALE_MAX_SIDE][4];
// Maps a 1/256 fraction k to 1.25 * (k - 128) + 128, clamped to 0..255. Fractions 0..25 give 0,
// 230..255 give 255 and 64 gives 48, so blends close to a pixel snap to it.
uint8_t BilinearSharpenTable[256];

namespace {

// ---- tables and shared helpers ----------------------------------------------------------------

// The run of destination indices whose source index (origin + table value) lies in 0..limit-1:
// the indices before it map before the source, the run ends at the first index at or beyond it.
struct ValidRun {
    int32_t first;
    int32_t end;  // exclusive
};

// Leading entries below zero are skipped, then the run grows while entries stay in range; entries
// after end are never looked at. Example: origin 0, limit 2 and table {-1, 0, 1, 2} give first 1,
// end 3. A table entirely below zero gives first = end = count, an empty run.
ValidRun FindValidRun(const int64_t* table, int32_t count, int64_t origin, int64_t limit) {
    ValidRun run{0, 0};
    while (run.first < count && origin + table[run.first] < 0) run.first++;
    run.end = run.first;
    while (run.end < count && origin + table[run.end] >= 0 && origin + table[run.end] < limit) run.end++;
    return run;
}

bool SizesFit(const uint8_t* dest, const uint8_t* source, int32_t sw, int32_t sh, int32_t dw,
              int32_t dh) {
    // Only the destination sides are capped, because every table is indexed by destination column
    // or row.
    return dest != nullptr && source != nullptr && sw >= 1 && sh >= 1 && dw >= 1 && dh >= 1 &&
           dw <= SCALE_MAX_SIDE && dh <= SCALE_MAX_SIDE;
}

// Kept in 64 bits so that stride times a row index cannot overflow 32 bits.
int64_t Stride(int32_t width) { return static_cast<int64_t>(width) * 4; }

// Clears the destination rows outside the valid run.
void ClearRowsOutside(uint8_t* dest, int32_t dw, int32_t dh, ValidRun rows) {
    int64_t stride = Stride(dw);
    // Clears the rows before the run, then the rows from end on; an empty run at 0 clears the
    // whole destination.
    if (rows.first > 0) memset(dest, 0, static_cast<size_t>(stride * rows.first));
    if (rows.end < dh) {
        memset(dest + stride * rows.end, 0, static_cast<size_t>(stride * (dh - rows.end)));
    }
}

// Clears the columns of one destination row outside first..end-1.
void ClearColumnsOutside(uint8_t* row, int32_t dw, int32_t first, int32_t end) {
    // Zeroes the columns left of first and those from end up to dw.
    if (first > 0) memset(row, 0, static_cast<size_t>(first) * 4);
    if (end < dw) memset(row + static_cast<int64_t>(end) * 4, 0, static_cast<size_t>(dw - end) * 4);
}

void BuildSharpenTable() {
    // The table is filled once per run; both bilinear entries call this before building their
    // column positions.
    static bool built = false;
    if (built) return;
    for (int k = 0; k < 256; k++) {
        int v = ((k - 128) * 5 + 512) / 4;  // 1.25 * (k - 128) + 128, truncated toward zero
        BilinearSharpenTable[k] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    built = true;
}

// One axis of the bilinear mapping: position(i) = o + ((a + 256 i) * span) / div in 1/256
// pixel from the source index base.
struct BilinearAxis {
    // Added after scaling when enlarging.
    int64_t o;
    // Added before scaling when reducing, so span / div scales it too.
    int64_t a;
    // v1 - v0, in hundredths of a source pixel.
    int64_t span;
    // The destination side in hundredths, less 100.
    int64_t div;
    int64_t base;  // v0 / 100, whole source pixels
};

// v0 and v1 are source coordinates in hundredths; d100 is the destination side in hundredths.
// Example: a 640-wide picture shown 1280 wide gives v0 0, v1 63900 and d100 128000, so span 63900
// and div 127900. Then position(1279) = 256 * 1279 * 63900 / 127900 = 163584, whole pixel 639 with
// fraction 0: the last destination pixel lands on the last source pixel.
BilinearAxis MakeAxis(int32_t v0, int32_t v1, int32_t d100) {
    BilinearAxis ax{};
    ax.span = static_cast<int64_t>(v1) - v0;
    ax.div = static_cast<int64_t>(d100) - 100;
    // A one-pixel destination gives div 0, so 100 is used instead and position(0) remains defined.
    if (ax.div == 0) ax.div = 100;
    // The fractional part of v0 in 1/256: v0 150 gives 50 * 256 / 100 = 128.
    int64_t frac = (static_cast<int64_t>(v0) % 100) * 256 / 100;
    if (d100 >= ax.span) {  // enlarging or equal
        ax.o = frac;
    } else {
        ax.a = frac;
    }
    ax.base = v0 / 100;
    return ax;
}

int64_t AxisPosition(const BilinearAxis& ax, int32_t i) {
    return ax.o + (ax.a + 256 * static_cast<int64_t>(i)) * ax.span / ax.div;
}

}  // namespace

// ---- nearest neighbour ------------------------------------------------------------------------

int ScaleNearest(uint8_t* dest, const uint8_t* source, int32_t sx0, int32_t sy0, int32_t sx1,
                 int32_t sy1, int32_t sw, int32_t sh, int32_t dw, int32_t dh) {
    if (!SizesFit(dest, source, sw, sh, dw, dh)) return -1;
    // Source pixels per destination pixel, in 16.16. Columns 0..639 onto 1280 give 640 * 65536 /
    // 1280 = 32768, so after the shift below, column c reads source column c / 2.
    int64_t step_x = (static_cast<int64_t>(sx1) - sx0 + 1) * 65536 / dw;  // 16.16
    int64_t step_y = (static_cast<int64_t>(sy1) - sy0 + 1) * 65536 / dh;
    for (int32_t c = 0; c < dw; c++) ScaleColumnTable[c] = (c * step_x) >> 16;
    for (int32_t r = 0; r < dh; r++) ScaleRowTable[r] = (r * step_y) >> 16;
    // A row is valid where sy0 plus its table value lies in 0..sh-1. Rows outside are cleared here
    // at once; columns outside are cleared per row by the runner.
    ValidRun rows = FindValidRun(ScaleRowTable, dh, sy0, sh);
    ValidRun columns = FindValidRun(ScaleColumnTable, dw, sx0, sw);
    ClearRowsOutside(dest, dw, dh, rows);
    DrawJob job = MakeScaleJob(JOB_NEAREST_SCALE, dest, source, sx0, sy0, sx1, sy1, sw, sh, dw, dh);
    job.firstColumn = columns.first;
    job.endColumn = columns.end;
    // Hands the valid rows to the dispatcher as a first row and a count; the job carries the
    // column run, and its runner reads the tables written above.
    DispatchDrawJob(job, rows.first, rows.end - rows.first);
    return 0;
}

void RunNearestScaleJob(const DrawJob* job) {
    int64_t dest_stride = Stride(job->destWidth), source_stride = Stride(job->sourceWidth);
    for (int32_t r = job->firstRow; r < job->endRow; r++) {
        uint8_t* out = job->destPixels + dest_stride * r;
        ClearColumnsOutside(out, job->destWidth, job->firstColumn, job->endColumn);
        // Only rows of the valid run come here, so sourceY0 + ScaleRowTable[r] lies inside the
        // source.
        const uint8_t* row = job->sourcePixels + source_stride * (job->sourceY0 + ScaleRowTable[r]);
        for (int32_t c = job->firstColumn; c < job->endColumn; c++) {
            memcpy(out + static_cast<int64_t>(c) * 4, row + (job->sourceX0 + ScaleColumnTable[c]) * 4, 4);
        }
    }
}

// ---- bilinear on the calling thread -----------------------------------------------------------

namespace {

// The row positions and their valid run, shared by both bilinear forms.
ValidRun BilinearRows(const BilinearAxis& ay, int32_t dh, int32_t sh) {
    // Row positions are not sharpened; only columns go through the sharpen table.
    for (int32_t r = 0; r < dh; r++) ScaleRowTable[r] = AxisPosition(ay, r);
    // The valid run is found on whole source rows.
    static int64_t whole[SCALE_MAX_SIDE];
    for (int32_t r = 0; r < dh; r++) whole[r] = ScaleRowTable[r] >> 8;
    // Origin ay.base turns relative whole rows into source rows, which are checked against
    // 0..sh-1.
    return FindValidRun(whole, dh, ay.base, sh);
}

// Column positions with the sharpened fraction, and their valid run.
ValidRun BilinearColumns(const BilinearAxis& ax, int32_t dw, int32_t sw) {
    static int64_t whole[SCALE_MAX_SIDE];
    for (int32_t c = 0; c < dw; c++) {
        int64_t pos = AxisPosition(ax, c);
        // The whole part above bit 8 stays and only the low byte is replaced. Example: pos 0x1A40
        // has fraction 64 and becomes 0x1A30, fraction 48.
        ScaleColumnTable[c] = (pos & ~int64_t{0xFF}) | BilinearSharpenTable[pos & 0xFF];
        // Validity is judged on the whole part, which sharpening leaves unchanged.
        whole[c] = pos >> 8;
    }
    return FindValidRun(whole, dw, ax.base, sw);
}

}  // namespace

// The serial form, one row: each horizontal blend is shifted back to 8 bits before the
// vertical blend.
void BilinearSerialRowScalar(uint8_t* out, const uint8_t* row0, const uint8_t* row1,
                             int32_t first, int32_t end, uint32_t fy, int64_t base, int32_t sw) {
    for (int32_t c = first; c < end; c++) {
        int64_t sx = base + (ScaleColumnTable[c] >> 8);
        uint32_t fx = static_cast<uint32_t>(ScaleColumnTable[c] & 0xFF);
        // At the last source column the right neighbour is the pixel itself, so the blend reads
        // nothing beyond the row.
        int64_t right = sx + 1 < sw ? 4 : 0;
        const uint8_t* p00 = row0 + sx * 4;
        const uint8_t* p10 = row1 + sx * 4;
        for (int k = 0; k < 4; k++) {
            // Example: fx 128 between channels 100 and 200 gives (128 * 100 + 128 * 200) >> 8 =
            // 150.
            uint32_t top = ((256 - fx) * p00[k] + fx * p00[right + k]) >> 8;
            uint32_t bottom = ((256 - fx) * p10[k] + fx * p10[right + k]) >> 8;
            out[static_cast<int64_t>(c) * 4 + k] = static_cast<uint8_t>(((256 - fy) * top + fy * bottom) >> 8);
        }
    }
}

#if defined(__SSE2__)
namespace {
// Puts the pixel in the low 32 bits and the one `right` bytes on in the high 32, so unpacking
// places their channels in lanes 0-3 and 4-7.
uint64_t LoadTwo(const uint8_t* p, int64_t right) {
    uint32_t a, b;
    memcpy(&a, p, 4);
    memcpy(&b, p + right, 4);
    return a | (static_cast<uint64_t>(b) << 32);
}
}  // namespace

// Every sum fits a 16-bit lane (at most 256 * 255), so the lanes give the scalar bytes exactly.
void BilinearSerialRowSimd(uint8_t* out, const uint8_t* row0, const uint8_t* row1, int32_t first,
                           int32_t end, uint32_t fy, int64_t base, int32_t sw) {
    const __m128i zero = _mm_setzero_si128();
    const short wy0 = static_cast<short>(256 - fy), wy1 = static_cast<short>(fy);
    // The last argument is lane 0, so lanes 0-3 weight the top sum by 256 - fy and lanes 4-7
    // weight the bottom sum by fy.
    const __m128i wy = _mm_set_epi16(wy1, wy1, wy1, wy1, wy0, wy0, wy0, wy0);
    for (int32_t c = first; c < end; c++) {
        int64_t sx = base + (ScaleColumnTable[c] >> 8);
        short fx = static_cast<short>(ScaleColumnTable[c] & 0xFF);
        int64_t right = sx + 1 < sw ? 4 : 0;
        // Lanes 0-3 weight the pixel by 256 - fx; lanes 4-7 weight its neighbour by fx.
        __m128i wx = _mm_set_epi16(fx, fx, fx, fx, static_cast<short>(256 - fx), static_cast<short>(256 - fx),
                                   static_cast<short>(256 - fx), static_cast<short>(256 - fx));
        __m128i t = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<int64_t>(LoadTwo(row0 + sx * 4, right))), zero);
        __m128i b = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<int64_t>(LoadTwo(row1 + sx * 4, right))), zero);
        t = _mm_mullo_epi16(t, wx);
        b = _mm_mullo_epi16(b, wx);
        // Adding the high half onto the low half leaves the horizontal sum in lanes 0-3. The
        // logical shift treats that sum as unsigned, as the scalar >> 8 does.
        t = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_si128(t, 8)), 8);
        b = _mm_srli_epi16(_mm_add_epi16(b, _mm_srli_si128(b, 8)), 8);
        // Top sums sit in lanes 0-3 and bottom sums in lanes 4-7, each against its matching
        // weight.
        __m128i v = _mm_mullo_epi16(_mm_unpacklo_epi64(t, b), wy);
        v = _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_si128(v, 8)), 8);
        // Each lane holds at most 255, so the saturating pack only narrows; the low four bytes are
        // the pixel.
        int32_t pixel = _mm_cvtsi128_si32(_mm_packus_epi16(v, zero));
        memcpy(out + static_cast<int64_t>(c) * 4, &pixel, 4);
    }
}
#else
void BilinearSerialRowSimd(uint8_t* out, const uint8_t* row0, const uint8_t* row1, int32_t first,
                           int32_t end, uint32_t fy, int64_t base, int32_t sw) {
    BilinearSerialRowScalar(out, row0, row1, first, end, fy, base, sw);
}
#endif

int ScaleBilinear(uint8_t* dest, const uint8_t* source, int32_t x0, int32_t y0, int32_t x1,
                  int32_t y1, int32_t sw, int32_t sh, int32_t dw100, int32_t dh100) {
    // ScaleIntoBuffer passes 100 times the buffer side, so for it this division is exact.
    int32_t dw = dw100 / 100, dh = dh100 / 100;
    if (!SizesFit(dest, source, sw, sh, dw, dh)) return -1;
    BuildSharpenTable();
    BilinearAxis ax = MakeAxis(x0, x1, dw100), ay = MakeAxis(y0, y1, dh100);
    ValidRun columns = BilinearColumns(ax, dw, sw);
    ValidRun rows = BilinearRows(ay, dh, sh);
    ClearRowsOutside(dest, dw, dh, rows);
    int64_t dest_stride = Stride(dw), source_stride = Stride(sw);
    // Runs every valid row on the calling thread; columns outside the run are cleared row by row.
    for (int32_t r = rows.first; r < rows.end; r++) {
        uint8_t* out = dest + dest_stride * r;
        ClearColumnsOutside(out, dw, columns.first, columns.end);
        int64_t sy = ay.base + (ScaleRowTable[r] >> 8);
        uint32_t fy = static_cast<uint32_t>(ScaleRowTable[r] & 0xFF);
        const uint8_t* row0 = source + source_stride * sy;
        // At the last source row, the next row is the row itself.
        const uint8_t* row1 = sy + 1 < sh ? row0 + source_stride : row0;
        // Uses the SIMD form where SSE2 is compiled in and the scalar form otherwise.
        BilinearSerialRowSimd(out, row0, row1, columns.first, columns.end, fy, ax.base, sw);
    }
    return 0;
}

// ---- parallel bilinear ------------------------------------------------------------------------

void BilinearParallelRowScalar(uint8_t* out, const uint8_t* row0, const uint8_t* row1,
                               int32_t first, int32_t end, uint32_t fy, int32_t last_offset) {
    // Unlike the serial form, the horizontal sums keep all 16 bits and each weighted sum is
    // shifted by 16 separately, so a result can come out one lower. Example: channel 101 with fx 0
    // and fy 128 gives 50 + 50 = 100, where the serial form gives 101.
    for (int32_t c = first; c < end; c++) {
        int64_t off = ScaleColumnTable[c];
        // ScaleColumnTable holds byte offsets here; at the last column's offset the neighbour is
        // the pixel itself.
        int64_t off1 = off < last_offset ? off + 4 : off;
        uint32_t fx = ScaleColumnWeightTable[c][0];
        for (int k = 0; k < 4; k++) {
            uint32_t top = (256 - fx) * row0[off + k] + fx * row0[off1 + k];
            uint32_t bottom = (256 - fx) * row1[off + k] + fx * row1[off1 + k];
            uint32_t v = ((top * (256 - fy)) >> 16) + ((bottom * fy) >> 16);
            out[static_cast<int64_t>(c) * 4 + k] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
    }
}

#if defined(__SSE2__)
namespace {
uint64_t LoadPair(const uint8_t* row, int64_t off, int64_t off1) {
    uint32_t a, b;
    memcpy(&a, row + off, 4);
    memcpy(&b, row + off1, 4);
    return a | (static_cast<uint64_t>(b) << 32);
}
}  // namespace

// Eight 16-bit lanes: a pixel and its right neighbour, weighted (256 - fx) and fx and summed
// to the 16-bit top and bottom sums; the high-half multiply then applies (256 - fy) and fy.
void BilinearParallelRowSimd(uint8_t* out, const uint8_t* row0, const uint8_t* row1,
                             int32_t first, int32_t end, uint32_t fy, int32_t last_offset) {
    const __m128i zero = _mm_setzero_si128();
    const short wy0 = static_cast<short>(256 - fy), wy1 = static_cast<short>(fy);
    const __m128i wy = _mm_set_epi16(wy1, wy1, wy1, wy1, wy0, wy0, wy0, wy0);
    for (int32_t c = first; c < end; c++) {
        int64_t off = ScaleColumnTable[c];
        int64_t off1 = off < last_offset ? off + 4 : off;
        // Loads the four equal fractions in one 8-byte load.
        __m128i fx = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ScaleColumnWeightTable[c]));
        // Lanes 0-3 get 256 - fx and lanes 4-7 get fx.
        __m128i wx = _mm_unpacklo_epi64(_mm_sub_epi16(_mm_set1_epi16(256), fx), fx);
        __m128i t = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<int64_t>(LoadPair(row0, off, off1))), zero);
        __m128i b = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<int64_t>(LoadPair(row1, off, off1))), zero);
        t = _mm_mullo_epi16(t, wx);
        b = _mm_mullo_epi16(b, wx);
        t = _mm_add_epi16(t, _mm_srli_si128(t, 8));  // top sums in the low four lanes
        b = _mm_add_epi16(b, _mm_srli_si128(b, 8));
        // The unsigned high-half multiply takes (sum * weight) >> 16 per lane, matching the scalar
        // form's shifts. A sum of at most 65280 times 256 still ends at most 255.
        __m128i m = _mm_mulhi_epu16(_mm_unpacklo_epi64(t, b), wy);
        m = _mm_add_epi16(m, _mm_srli_si128(m, 8));
        int32_t pixel = _mm_cvtsi128_si32(_mm_packus_epi16(m, zero));
        memcpy(out + static_cast<int64_t>(c) * 4, &pixel, 4);
    }
}
#else
void BilinearParallelRowSimd(uint8_t* out, const uint8_t* row0, const uint8_t* row1,
                             int32_t first, int32_t end, uint32_t fy, int32_t last_offset) {
    BilinearParallelRowScalar(out, row0, row1, first, end, fy, last_offset);
}
#endif

int ScaleBilinearParallel(uint8_t* dest, const uint8_t* source, int32_t x0, int32_t y0,
                          int32_t x1, int32_t y1, int32_t sw, int32_t sh, int32_t dw100,
                          int32_t dh100) {
    int32_t dw = dw100 / 100, dh = dh100 / 100;
    if (!SizesFit(dest, source, sw, sh, dw, dh)) return -1;
    BuildSharpenTable();
    BilinearAxis ax = MakeAxis(x0, x1, dw100), ay = MakeAxis(y0, y1, dh100);
    ValidRun columns = BilinearColumns(ax, dw, sw);
    ValidRun rows = BilinearRows(ay, dh, sh);
    // With no valid column or row, the whole destination is zeroed and no job is dispatched.
    if (columns.first >= columns.end || rows.first >= rows.end) {
        memset(dest, 0, static_cast<size_t>(Stride(dw) * dh));
        return 0;
    }
    for (int32_t c = columns.first; c < columns.end; c++) {
        // The fraction is read before the entry is overwritten with an absolute byte offset: base
        // 0 and whole pixel 639 give 2556.
        uint16_t fx = static_cast<uint16_t>(ScaleColumnTable[c] & 0xFF);
        ScaleColumnTable[c] = (ax.base + (ScaleColumnTable[c] >> 8)) * 4;
        for (uint16_t& w : ScaleColumnWeightTable[c]) w = fx;
    }
    ClearRowsOutside(dest, dw, dh, rows);
    // The job carries the sides in hundredths, as RunBilinearScaleJob reads them: it divides the
    // width back and passes the height to MakeAxis unchanged.
    DrawJob job = MakeScaleJob(JOB_BILINEAR_SCALE, dest, source, x0, y0, x1, y1, sw, sh, dw100, dh100);
    job.firstColumn = columns.first;
    job.endColumn = columns.end;
    DispatchDrawJob(job, rows.first, rows.end - rows.first);
    return 0;
}

// Each worker computes its rows' positions itself; the column tables are only read.
void RunBilinearScaleJob(const DrawJob* job) {
    // destHeight holds the hundredths MakeAxis expects, so each worker rebuilds the same row axis
    // that ScaleBilinearParallel used.
    BilinearAxis ay = MakeAxis(job->sourceY0, job->sourceY1, job->destHeight);
    int32_t dw = job->destWidth / 100, sw = job->sourceWidth, sh = job->sourceHeight;
    int64_t dest_stride = Stride(dw), source_stride = Stride(sw);
    // The byte offset of the last source column, where the right neighbour is the pixel itself.
    int32_t last_offset = (sw - 1) * 4;
    for (int32_t r = job->firstRow; r < job->endRow; r++) {
        // Only rows of the valid run reach here, so sy lies in 0..sh-1.
        int64_t pos = AxisPosition(ay, r);
        int64_t sy = ay.base + (pos >> 8);
        const uint8_t* row0 = job->sourcePixels + source_stride * sy;
        const uint8_t* row1 = sy + 1 < sh ? row0 + source_stride : row0;
        uint8_t* out = job->destPixels + dest_stride * r;
        ClearColumnsOutside(out, dw, job->firstColumn, job->endColumn);
        BilinearParallelRowSimd(out, row0, row1, job->firstColumn, job->endColumn,
                                static_cast<uint32_t>(pos & 0xFF), last_offset);
    }
}
