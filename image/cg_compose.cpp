// The compose operations. Divisions: clipping and row walks; blits and masks onto the second
// CG; cross-fade and wipe; trim and margins; the sprite paste.
//
// The further CGs of a cross-fade or wipe are read at the target's coordinates with their own
// widths; the overlap is cut to each of them as well, so a smaller CG is never read past its
// edge (the destination keeps its pixels outside).
#include "image/cg_compose.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/errors.h"
#include "core/span_kernels.h"
#include "core/wrap_arith.h"
#include "draw/compositor.h"
#include "draw/gpu_context.h"
#include "draw/gpu_tiles.h"
#include "image/cg_edit_ops.h"
#include "image/cg_filters.h"
#include "image/cg_image.h"

namespace {

int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t Max(int64_t a, int64_t b) { return a > b ? a : b; }

// "リサイズ後のサイズが不正です。" in Shift-JIS.
const char BAD_MARGIN_TEXT[] =
    "\x83\x8A\x83\x54\x83\x43\x83\x59\x8C\xE3\x82\xCC\x83\x54\x83\x43\x83\x59\x82\xAA\x95\x73"
    "\x90\xB3\x82\xC5\x82\xB7\x81\x42";

// One axis of the clip: source start, target start and length.
void ClipAxis(int64_t pos, int64_t sourceSize, int64_t destSize, int64_t* sourceStart, int64_t* targetStart,
              int64_t* length) {
    *sourceStart = pos < 0 ? -pos : 0;
    *targetStart = pos < 0 ? 0 : pos;
    *length = Min(pos + sourceSize, destSize) - Max(pos, 0);
}

// Cuts ClipResult so that a CG of extra's size, read at the source coordinates, stays inside
// extra.
void CutClipTo(const CgImage* extra) {
    ClipResultRecord& k = ClipResult;
    k.width = static_cast<int32_t>(Min(k.width, int64_t{extra->width} - k.sourceX));
    k.height = static_cast<int32_t>(Min(k.height, int64_t{extra->height} - k.sourceY));
}

bool ClipIsEmpty() { return ClipResult.width <= 0 || ClipResult.height <= 0; }

uint8_t* TargetRow(const CgImage* cg, int32_t r) {
    return cg->pixels + ((int64_t{ClipResult.targetY} + r) * cg->width + ClipResult.targetX) * 4;
}
const uint8_t* SourceRow(const CgImage* cg, int32_t r) {
    return cg->pixels + ((int64_t{ClipResult.sourceY} + r) * cg->width + ClipResult.sourceX) * 4;
}
size_t RowBytes() { return static_cast<size_t>(ClipResult.width) * 4; }

// Draws the target T onto the second CG D over the clipped overlap, one call of row per row.
template <typename RowFunction>
void DrawOntoSecond(CgImage* d, const CgImage* t, int32_t x, int32_t y, RowFunction row) {
    ClipComposeRect(d, t, x, y);
    if (d->pixels == nullptr || t->pixels == nullptr || ClipIsEmpty()) return;
    for (int32_t r = 0; r < ClipResult.height; r++) row(TargetRow(d, r), SourceRow(t, r), RowBytes());
}

// Whole 32-bit pixel comparison of the overlap: keepEqual keeps equal pixels and clears the
// others; otherwise equal pixels are cleared and the others take the target's pixel.
void MaskByComparison(TreeNode* target, TreeNode* second, int32_t x, int32_t y, bool keepEqual) {
    CgImage* t = EditRecord(target);
    CgImage* d = EditRecord(second);
    if (t == nullptr || d == nullptr) return;
    d->hasAlpha = 1;
    DrawOntoSecond(d, t, x, y, [keepEqual](uint8_t* dst, const uint8_t* src, size_t bytes) {
        for (size_t i = 0; i < bytes; i += 4) {
            uint32_t a, b;
            std::memcpy(&a, dst + i, 4);
            std::memcpy(&b, src + i, 4);
            const uint32_t v = a == b ? (keepEqual ? a : 0) : (keepEqual ? 0 : b);
            std::memcpy(dst + i, &v, 4);
        }
    });
}

// Copies the rows of from (read at the source coordinates) into to over the overlap.
void CopyOverlapRows(CgImage* to, const CgImage* from) {
    for (int32_t r = 0; r < ClipResult.height; r++) std::memmove(TargetRow(to, r), SourceRow(from, r), RowBytes());
}

// The destination of trim and margins: the second CG when count >= 1, else the target.
TreeNode* ResultNode(TreeNode* target, TreeNode* second, int32_t count) { return count >= 1 ? second : target; }

// The first and last of n pixels along an axis that a margin of lead before them and trail
// after them keeps (a negative margin cuts): max(-lead, 0) and min(n - 1, n - 1 + trail), held
// within -1 .. n so that no margin overflows them.
int64_t KeptFrom(int64_t lead, int64_t n) { return lead >= 0 ? 0 : lead < -n ? n : -lead; }
int64_t KeptTo(int64_t trail, int64_t n) { return trail >= 0 ? n - 1 : trail < -n ? -1 : n - 1 + trail; }

}  // namespace

void ClipComposeRect(const CgImage* dest, const CgImage* source, int32_t x, int32_t y) {
    int64_t sx, sy, tx, ty, w, h;
    ClipAxis(x, source->width, dest->width, &sx, &tx, &w);
    ClipAxis(y, source->height, dest->height, &sy, &ty, &h);
    if (w <= 0 || h <= 0) {
        ClipResult = ClipResultRecord{0, 0, 0, 0, 0, 0};
        return;
    }
    ClipResult = ClipResultRecord{static_cast<int32_t>(sx), static_cast<int32_t>(sy), static_cast<int32_t>(tx),
                                  static_cast<int32_t>(ty), static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

int BlitCgOnto(TreeNode* target, TreeNode* second, int32_t x, int32_t y) {
    CgImage* t = EditRecord(target);
    CgImage* d = EditRecord(second);
    if (t == nullptr || d == nullptr || t->opacity == 0) return 0;
    d->hasAlpha = 1;
    const int32_t opacity = t->opacity;
    DrawOntoSecond(d, t, x, y, [opacity](uint8_t* dst, const uint8_t* src, size_t bytes) {
        if (opacity == 256) {
            PixelKernelTable.AlphaOverSpan(dst, src, bytes);
        } else {
            PixelKernelTable.AlphaOverOpacitySpan(dst, src, opacity, bytes);
        }
    });
    return 0;
}

int BlitCgWithTargetOpacity(TreeNode* target, TreeNode* second, int32_t x, int32_t y) {
    CgImage* t = EditRecord(target);
    CgImage* d = EditRecord(second);
    if (t == nullptr || d == nullptr) return 0;
    d->hasAlpha = 1;
    const int32_t opacity = t->opacity, fade = d->opacity;
    DrawOntoSecond(d, t, x, y, [opacity, fade](uint8_t* dst, const uint8_t* src, size_t bytes) {
        if (opacity == 256) {
            PixelKernelTable.AlphaOverFadedDestSpan(dst, src, fade, bytes);
        } else {
            PixelKernelTable.AlphaOverWeightedSpan(dst, src, fade, opacity, bytes);
        }
    });
    return 0;
}

int MaskDifferences(TreeNode* target, TreeNode* second, int32_t x, int32_t y) {
    MaskByComparison(target, second, x, y, false);
    return 0;
}

int MaskEqualities(TreeNode* target, TreeNode* second, int32_t x, int32_t y) {
    MaskByComparison(target, second, x, y, true);
    return 0;
}

int CrossfadeCgs(TreeNode* target, TreeNode* second, TreeNode* third, int32_t x, int32_t y, int32_t value) {
    CgImage* t = EditRecord(target);
    CgImage* s = EditRecord(second);
    CgImage* out = EditRecord(third);
    if (t == nullptr || s == nullptr || out == nullptr) return 0;
    ClipComposeRect(out, t, x, y);
    out->hasAlpha = 1;
    const int32_t w = (value < 255 ? value : 255) + 1;
    if (out->pixels == nullptr || t->pixels == nullptr || s->pixels == nullptr || ClipIsEmpty()) return 0;
    CutClipTo(s);
    if (ClipIsEmpty()) return 0;
    for (int32_t r = 0; r < ClipResult.height; r++) {
        PixelKernelTable.CrossFadeSpan(TargetRow(out, r), SourceRow(t, r), SourceRow(s, r), w, RowBytes());
    }
    return 0;
}

void BuildRuleWeightTable(int64_t t, int64_t s) {
    for (int64_t i = 0; i < 256; i++) {
        int64_t w;
        if (s == 256) {
            w = i < 256 - t ? 0 : 256;
        } else {
            const int64_t v = ((i * s) >> 1) + (s >> 1) * t + t - 128 * s;
            w = (v < 255 ? v : 255) + 1;
        }
        // Weights far below 0 act like 0 (the pixel takes the second CG); the table holds ints.
        MaskWeightTable[i] = static_cast<int32_t>(w < -65536 ? -65536 : w);
    }
}

namespace {

// One pixel of the wipe: w above 1 moves the second CG's bytes toward the first's.
void MixPixel(const uint8_t* first, const uint8_t* second, int32_t w, uint8_t* out) {
    for (size_t c = 0; c < 4; c++) {
        const int32_t s = second[c];
        out[c] = w > 1 ? static_cast<uint8_t>(s - ((w * (s - first[c])) >> 8)) : static_cast<uint8_t>(s);
    }
}

#if defined(__SSE2__)
// w copied into the four 16-bit lanes of a 64-bit value (w is 0..256 here).
uint64_t Replicate16(int32_t w) { return static_cast<uint64_t>(w) * 0x0001000100010001ull; }

// Two pixels on 16-bit lanes: s - floor(w * (s - f) / 256), the product's bits 8..23 put
// together from its low and high halves (the result always fits a byte).
__m128i MixTwo(__m128i f, __m128i s, __m128i w) {
    const __m128i d = _mm_sub_epi16(s, f);
    const __m128i lo = _mm_mullo_epi16(w, d), hi = _mm_mulhi_epi16(w, d);
    return _mm_sub_epi16(s, _mm_or_si128(_mm_slli_epi16(hi, 8), _mm_srli_epi16(lo, 8)));
}
#endif

}  // namespace

void MixByRuleWeights(const uint8_t* first, const uint8_t* second, const uint8_t* rule, uint8_t* out, size_t bytes) {
    size_t i = 0;
#if defined(__SSE2__)
    // Weights of 1 or less leave the second CG's pixel: as weight 0 they do the same.
    int32_t w[256];
    for (int k = 0; k < 256; k++) w[k] = MaskWeightTable[k] > 1 ? MaskWeightTable[k] : 0;
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= bytes; i += 16) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + i));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + i));
        const __m128i w01 = _mm_set_epi64x(static_cast<int64_t>(Replicate16(w[rule[i + 4]])),
                                           static_cast<int64_t>(Replicate16(w[rule[i]])));
        const __m128i w23 = _mm_set_epi64x(static_cast<int64_t>(Replicate16(w[rule[i + 12]])),
                                           static_cast<int64_t>(Replicate16(w[rule[i + 8]])));
        const __m128i lo = MixTwo(_mm_unpacklo_epi8(f, zero), _mm_unpacklo_epi8(s, zero), w01);
        const __m128i hi = MixTwo(_mm_unpackhi_epi8(f, zero), _mm_unpackhi_epi8(s, zero), w23);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < bytes; i += 4) MixPixel(first + i, second + i, MaskWeightTable[rule[i]], out + i);
}

int WipeByRuleCg(TreeNode* target, TreeNode* second, TreeNode* third, TreeNode* fourth, int32_t x, int32_t y,
                 int32_t progress, int32_t vagueness) {
    CgImage* t = EditRecord(target);
    CgImage* s = EditRecord(second);
    CgImage* rule = EditRecord(third);
    CgImage* out = EditRecord(fourth);
    if (t == nullptr || s == nullptr || rule == nullptr || out == nullptr) return 0;
    ClipComposeRect(out, t, x, y);
    out->hasAlpha = 1;
    const int32_t e = progress < 0 ? 0 : progress > 255 ? 255 : progress;
    if (out->pixels == nullptr || t->pixels == nullptr || ClipIsEmpty()) return 0;
    if (e == 0) {
        CopyOverlapRows(out, t);
        return 0;
    }
    if (s->pixels == nullptr) return 0;
    CutClipTo(s);
    if (e == 255) {
        if (!ClipIsEmpty()) CopyOverlapRows(out, s);
        return 0;
    }
    if (rule->pixels == nullptr) return 0;
    CutClipTo(rule);
    if (ClipIsEmpty()) return 0;
    BuildRuleWeightTable(256 - e, vagueness);
    for (int32_t r = 0; r < ClipResult.height; r++) {
        MixByRuleWeights(SourceRow(t, r), SourceRow(s, r), SourceRow(rule, r), TargetRow(out, r), RowBytes());
    }
    return 0;
}

int TrimToOpaqueBounds(TreeNode* target, TreeNode* second, int32_t count, int32_t sides) {
    CgImage* t = EditRecord(target);
    TreeNode* destNode = ResultNode(target, second, count);
    CgImage* d = EditRecord(destNode);
    if (t == nullptr || d == nullptr) return 0;
    MarkDirtyUpwards(destNode);
    if (t->pixels == nullptr) return 0;
    const int64_t w = t->width, h = t->height;
    int64_t top = -1, bottom = -1, left = w, right = -1;
    for (int64_t y = 0; y < h; y++) {
        for (int64_t x = 0; x < w; x++) {
            if (t->pixels[(y * w + x) * 4 + 3] == 0) continue;
            if (top < 0) top = y;
            bottom = y;
            left = Min(left, x);
            right = Max(right, x);
        }
    }
    if (top < 0 || !(sides & 8)) top = 0;
    if (bottom < 0 || !(sides & 4)) bottom = h - 1;
    if (right < 0 || !(sides & 2)) left = 0;
    if (right < 0 || !(sides & 1)) right = w - 1;
    const int64_t nw = right - left + 1, nh = bottom - top + 1;
    const bool reuse = count >= 1 && d->width == nw && d->height == nh && d->pixels != nullptr;
    uint8_t* buffer = reuse ? d->pixels : AllocEditPixels(nw, nh, false);
    if (buffer == nullptr) return -1;
    d->hasAlpha = t->hasAlpha;
    const PixelOpArea area{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                           static_cast<int32_t>(bottom), t->width, t->height, static_cast<int32_t>(nw),
                           static_cast<int32_t>(nh)};
    CopyCgRect(buffer, t->pixels, area, PixelOpParams{});
    if (!reuse) ReplaceCgPixels(destNode, d, buffer, static_cast<int32_t>(nw), static_cast<int32_t>(nh));
    return 0;
}

int AddCgMargins(TreeNode* target, TreeNode* second, int32_t count, int64_t left, int64_t right, int64_t top,
                 int64_t bottom) {
    CgImage* t = EditRecord(target);
    TreeNode* destNode = ResultNode(target, second, count);
    CgImage* d = EditRecord(destNode);
    if (t == nullptr || d == nullptr) return 0;
    MarkDirtyUpwards(destNode);
    if (t->pixels == nullptr) return 0;
    const int64_t w = t->width, h = t->height;
    // Margins of opposite signs sum exactly; margins of one sign saturate on the side of their
    // true sum, so a size beyond the 64-bit range is refused like any other wrong size.
    const int64_t nw = SaturatingAdd(SaturatingAdd(left, right), w);
    const int64_t nh = SaturatingAdd(SaturatingAdd(top, bottom), h);
    if (nw <= 0 || nh <= 0) {
        ShowMessageBox("", "%s", BAD_MARGIN_TEXT);
        return -1;
    }
    uint8_t* buffer = AllocEditPixels(nw, nh, false);
    if (buffer == nullptr) return -1;
    PixelKernelTable.FillPixelsSpan(buffer, static_cast<size_t>(nw * nh * 4), KeyColour);
    d->hasAlpha = (left > 0 || right > 0 || top > 0 || bottom > 0) ? 1 : t->hasAlpha;
    // T's pixel (px, py) goes to (px + left, py + top) wherever both lie inside.
    const int64_t c0 = KeptFrom(left, w), c1 = KeptTo(right, w);
    const int64_t r0 = KeptFrom(top, h), r1 = KeptTo(bottom, h);
    for (int64_t py = r0; py <= r1 && c0 <= c1; py++) {
        std::memcpy(buffer + ((py + top) * nw + c0 + left) * 4, t->pixels + (py * w + c0) * 4,
                    static_cast<size_t>(c1 - c0 + 1) * 4);
    }
    ReplaceCgPixels(destNode, d, buffer, static_cast<int32_t>(nw), static_cast<int32_t>(nh));
    return 0;
}

int PasteCgBySprite(TreeNode* target, TreeNode* second) {
    CgImage* t = EditRecord(target);
    CgImage* d = EditRecord(second);
    if (t == nullptr || d == nullptr) return 0;
    GpuUploadRequest& request = GpuContext.upload;
    request.width = d->width;
    request.height = d->height;
    request.realA = static_cast<double>(d->gpuParamA);
    request.realB = static_cast<double>(d->gpuParamB);
    request.kind = d->tileFormatKind;
    request.maxTileWidth = d->maxTileWidth;
    request.maxTileHeight = d->maxTileHeight;
    request.source = t;
    request.receiver = d;
    if (BuildTextureGrid(1) != 0) {
        DebugLog("", "KR_PASTESPRITE Error.");
        return -1;
    }
    return 0;
}
