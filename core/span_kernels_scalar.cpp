// Portable scalar references of every pixel-span kernel, level 1 and levels 2/3, and the routines
// that are the same at both levels and in both flavours (zero, fill, copy, alpha-over). The
// formulas are written as they are defined, byte by byte, so the SIMD forms can be checked
// against them; the row splitting (groups, tails, prologue) is the one the SIMD forms use.
#include <cstring>

#include "core/span_kernels_forms.h"

namespace {

// --- Group formulas, one byte at a time ----------------------------------------------------

// Opacity rule over whole groups (slots 4 and 8).
uint8_t OpacityGroupByte(int32_t d, int32_t s, int32_t a, int level) {
    // Outside a = 128 the two branches equal the tail rule d + floor((s - d)*a/256), the second
    // written from s, since floor(-y) = -ceil(y). At 128 level 1 halves each byte first (d = 1, s
    // = 1 gives 0, tail 1) and level 2 rounds the mean up (d = 0, s = 1 gives 1, tail 0).
    if (a < 128) {
        return static_cast<uint8_t>(d + (((s - d) * a) >> 8));
    }
    if (a == 128) {
        return static_cast<uint8_t>(level == 1 ? (d >> 1) + (s >> 1) : (d + s + 1) >> 1);
    }
    return static_cast<uint8_t>(s + (((d - s) * (256 - a)) >> 8));
}

// Slots 5 and 6 over whole groups, all four bytes, with the weight f (slot 5: f = A).
uint8_t WeightGroupByte(int32_t d, int32_t s, int32_t f, int level) {
    // Level 1 shifts once after summing both products, level 2 shifts each product first: d = 1, s
    // = 1, f = 127 gives (129 + 128) >> 8 = 1 at level 1 but 0 + 0 = 0 at level 2.
    if (level == 1) {
        return static_cast<uint8_t>((d * (256 - f) + s * (f + 1)) >> 8);
    }
    int32_t v = ((s * (f + 1)) >> 8) + ((d * (256 - f)) >> 8);
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// --- Slots 4 and 8 --------------------------------------------------------------------------

void OpacityGroups(uint8_t* out, const uint8_t* d, const uint8_t* s, int32_t a, size_t n,
                   int level) {
    // Whole 8-byte groups take the group rule, the rest the tail rule: n = 20 gives 16 group bytes
    // and 4 tail bytes.
    size_t groups = n & ~static_cast<size_t>(7);
    for (size_t i = 0; i < groups; i++) {
        out[i] = OpacityGroupByte(d[i], s[i], a, level);
    }
    OpacityTailBytes(out + groups, d + groups, s + groups, a, n - groups);
}

void OpacityBlendL1(uint8_t* dst, const uint8_t* src, int32_t a, size_t n) {
    OpacityGroups(dst, dst, src, ClampOpacity(a), n, 1);
}

void OpacityBlendL2(uint8_t* dst, const uint8_t* src, int32_t a, size_t n) {
    a = ClampOpacity(a);
    // Level 2 runs the tail rule up to the next 8-byte boundary of dst and counts groups from
    // there: dst 3 bytes short of a boundary with n = 20 gives 3 prologue, 16 group and 1 tail
    // bytes.
    size_t p = BytePrologue(dst, n);
    OpacityTailBytes(dst, dst, src, a, p);
    OpacityGroups(dst + p, dst + p, src + p, a, n - p, 2);
}

void CrossFadeL1(uint8_t* out, const uint8_t* first, const uint8_t* second, int32_t w, size_t n) {
    OpacityGroups(out, first, second, ClampOpacity(w), n, 1);
}

void CrossFadeL2(uint8_t* out, const uint8_t* first, const uint8_t* second, int32_t w, size_t n) {
    // Unlike OpacityBlendL2 there is no alignment prologue; groups start at out.
    OpacityGroups(out, first, second, ClampOpacity(w), n, 2);
}

// --- Slots 5 and 6 --------------------------------------------------------------------------

// Whole groups of slots 5 and 6: a < 0 means slot 5 (f = A), else f = (a*A) >> 8.
void WeightGroups(uint8_t* d, const uint8_t* s, int32_t a, size_t groups, int level) {
    // groups is a multiple of 8, so each step is one whole pixel; every byte, alpha included,
    // takes the group formula, whereas the tail forms keep the destination alpha.
    for (size_t i = 0; i < groups; i += 4) {
        int32_t alpha = s[i + 3];
        int32_t f = a < 0 ? alpha : ((a * alpha) >> 8) & 255;
        for (size_t c = 0; c < 4; c++) {
            d[i + c] = WeightGroupByte(d[i + c], s[i + c], f, level);
        }
    }
}

void AlphaBlendL1(uint8_t* dst, const uint8_t* src, size_t n) {
    size_t groups = n & ~static_cast<size_t>(7);
    WeightGroups(dst, src, -1, groups, 1);
    AlphaBlendTailPixels(dst + groups, src + groups, n - groups);
}

void AlphaBlendL2(uint8_t* dst, const uint8_t* src, size_t n) {
    // The prologue is rounded up to whole pixels: dst 6 bytes short of a multiple of 8 gives p =
    // 8, two pixels by the tail form.
    size_t p = PixelPrologue(dst, n);
    AlphaBlendTailPixels(dst, src, p);
    size_t groups = (n - p) & ~static_cast<size_t>(7);
    WeightGroups(dst + p, src + p, -1, groups, 2);
    AlphaBlendTailPixels(dst + p + groups, src + p + groups, n - p - groups);
}

void AlphaOpacityBlendL1(uint8_t* dst, const uint8_t* src, int32_t a, size_t n) {
    a = ClampOpacity(a);
    size_t groups = n & ~static_cast<size_t>(7);
    WeightGroups(dst, src, a, groups, 1);
    AlphaOpacityTailPixelsL1(dst + groups, src + groups, a, n - groups);
}

void AlphaOpacityBlendL2(uint8_t* dst, const uint8_t* src, int32_t a, size_t n) {
    a = ClampOpacity(a);
    size_t p = PixelPrologue(dst, n);
    AlphaOpacityTailPixelsL2(dst, src, a, p);
    size_t groups = (n - p) & ~static_cast<size_t>(7);
    WeightGroups(dst + p, src + p, a, groups, 2);
    AlphaOpacityTailPixelsL2(dst + p + groups, src + p + groups, a, n - p - groups);
}

// --- Slot 7 ---------------------------------------------------------------------------------

void MaskBlendL1(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t t, int32_t k,
                 size_t n) {
    // t and k are not read here; the weight comes from MaskWeightTable by the mask pixel's first
    // byte, so that table must be filled first. Alpha and a partial last pixel stay as they were.
    for (size_t i = 0; i + 4 <= n; i += 4) {
        MaskTablePixel(dst + i, src + i, mask + i);
    }
}

void MaskBlendL2(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int32_t t, int32_t k,
                 size_t n) {
    // k = 256 takes the level-1 table route. Otherwise each group byte weighs its own mask byte: t
    // = 0, k = 2, m = 100 gives a negative sum, so w = 1 and the byte keeps d; m = 200, t = 100
    // gives w = 145.
    if (k == 256) {
        MaskBlendL1(dst, src, mask, t, k, n);
        return;
    }
    size_t groups = n & ~static_cast<size_t>(7);
    for (size_t i = 0; i < groups; i++) {
        int32_t w = MaskGroupWeight(mask[i], t, k);
        // Mixes as floor(s*w/256) + d - floor(d*w/256), clamped; tail bytes use the table form d -
        // floor((d - s)*w/256) instead.
        int32_t v = ((src[i] * w) >> 8) + dst[i] - ((dst[i] * w) >> 8);
        dst[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    MaskTableTailBytes(dst + groups, src + groups, mask + groups, n - groups);
}

// --- Slots 9 to 18 --------------------------------------------------------------------------

void AddRef(uint8_t* dst, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; i++) {
        int32_t v = dst[i] + src[i];
        dst[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
}

void AddOpacityRef(uint8_t* dst, const uint8_t* src, int32_t a, size_t n) {
    a = ClampOpacity(a);
    size_t groups = n & ~static_cast<size_t>(7);
    // The group rule scales s before adding, the tail rule scales the clamped gain: d = 200, s =
    // 100, a = 128 gives 250 in a group but 227 in the tail.
    for (size_t i = 0; i < groups; i++) {
        int32_t v = dst[i] + ((src[i] * a) >> 8);
        dst[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
    for (size_t i = groups; i < n; i++) {
        dst[i] = AddOpacityTailByte(dst[i], src[i], a);
    }
}

void SubtractRef(uint8_t* dst, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; i++) {
        // The result is src minus dst, floored at 0: dst 50, src 30 gives 0.
        int32_t v = src[i] - dst[i];
        dst[i] = static_cast<uint8_t>(v < 0 ? 0 : v);
    }
}

void MultiplyRef(uint8_t* dst, const uint8_t* src, size_t n) {
    // Groups here are whole 4-byte pixels. The group form d*(s + 1)/256 and the tail form s*d/255
    // can differ: d = 128, s = 127 gives 64 against 63.
    size_t groups = n & ~static_cast<size_t>(3);
    for (size_t i = 0; i < groups; i++) {
        dst[i] = static_cast<uint8_t>((dst[i] * (src[i] + 1)) >> 8);
    }
    for (size_t i = groups; i < n; i++) {
        dst[i] = MultiplyTailByte(dst[i], src[i]);
    }
}

void ScreenRef(uint8_t* dst, const uint8_t* src, size_t n) {
    size_t groups = n & ~static_cast<size_t>(7);
    for (size_t i = 0; i < groups; i++) {
        int32_t d = dst[i];
        int32_t s = src[i];
        // Uses the same d*(s + 1)/256 product; d = 128, s = 127 gives 191 in a group and 192 in
        // the tail.
        dst[i] = static_cast<uint8_t>(d + s - ((d * (s + 1)) >> 8));
    }
    for (size_t i = groups; i < n; i++) {
        dst[i] = ScreenTailByte(dst[i], src[i]);
    }
}

void ScreenOpacityRef(uint8_t* dst, const uint8_t* src, int32_t a, size_t n) {
    a = ClampOpacity(a);
    for (size_t i = 0; i < n; i++) {
        dst[i] = ScreenOpacityByte(dst[i], src[i], a);
    }
}

void LightenRef(uint8_t* dst, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; i++) {
        dst[i] = dst[i] > src[i] ? dst[i] : src[i];
    }
}

void DarkenRef(uint8_t* dst, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; i++) {
        dst[i] = dst[i] < src[i] ? dst[i] : src[i];
    }
}

void LinearBurnRef(uint8_t* dst, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; i++) {
        int32_t v = dst[i] + src[i] - 255;
        dst[i] = static_cast<uint8_t>(v < 0 ? 0 : v);
    }
}

void LinearLightRef(uint8_t* dst, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; i++) {
        // s = 128 leaves d unchanged; d = 100, s = 200 gives 244.
        int32_t v = dst[i] + 2 * src[i] - 256;
        dst[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

// --- Slot 19 --------------------------------------------------------------------------------

void AverageL1(uint8_t* dst, const uint8_t* src, size_t stride, size_t count) {
    // Each output pixel averages source pixels 2i and 2i + 1 of src and of the row stride pixels
    // below, so both rows need 2*count pixels; >> 2 truncates the sum.
    const uint8_t* below = src + stride * 4;
    for (size_t i = 0; i < count; i++) {
        for (size_t c = 0; c < 4; c++) {
            size_t p = i * 8 + c;
            dst[i * 4 + c] =
                static_cast<uint8_t>((src[p] + src[p + 4] + below[p] + below[p + 4]) >> 2);
        }
    }
}

int32_t Avg(int32_t x, int32_t y) { return (x + y + 1) >> 1; }

// Averages vertically, then horizontally, rounding up each time: src 0, 0 over below 0, 1 gives 1
// here against 0 at level 1.
void AverageL2(uint8_t* dst, const uint8_t* src, size_t stride, size_t count) {
    const uint8_t* below = src + stride * 4;
    for (size_t i = 0; i < count; i++) {
        for (size_t c = 0; c < 4; c++) {
            size_t p = i * 8 + c;
            dst[i * 4 + c] =
                static_cast<uint8_t>(Avg(Avg(src[p], below[p]), Avg(src[p + 4], below[p + 4])));
        }
    }
}

// --- Slots 20 to 23: alpha over alpha, per pixel --------------------------------------------

// Colour weight of slots 20 and 22: 0 when R = 0, else trunc(256*A/R).
int32_t OverWeight(int32_t alpha, int32_t r) { return r == 0 ? 0 : (256 * alpha) / r; }

// Result alpha is R = da + A - trunc(da*A/255) and colours move toward the source by A/R: da =
// 255, A = 128 gives R = 255 and w = 128; da = 0 gives w = 256, the source colour; da = A = 0
// leaves the pixel unchanged.
void OverPixel(uint8_t* d, const uint8_t* s, int32_t da) {
    int32_t alpha = s[3];
    int32_t r = da + alpha - Div255(da * alpha);
    int32_t w = OverWeight(alpha, r);
    for (int c = 0; c < 3; c++) {
        d[c] = static_cast<uint8_t>(d[c] + (((s[c] - d[c]) * w) >> 8));
    }
    d[3] = static_cast<uint8_t>(r);
}

}  // namespace

void ZeroSpanRef(void* dst, size_t n) {
    if (n != 0) {
        memset(dst, 0, n);
    }
}

void FillBytesSpanRef(void* dst, size_t n, uint32_t value) {
    if (n != 0) {
        // Only the low byte of value is used: 0x12345678 fills with 0x78.
        memset(dst, static_cast<int>(value & 0xFF), n);
    }
}

void FillPixelsSpanRef(void* dst, size_t n, uint32_t value) {
    uint8_t* out = static_cast<uint8_t*>(dst);
    // Copies value's bytes in host order, so on a little-endian host 0xAARRGGBB lands as B, G, R,
    // A; 1 to 3 trailing bytes stay unwritten.
    for (size_t i = 0; i + 4 <= n; i += 4) {
        memcpy(out + i, &value, 4);
    }
}

// Callers never pass overlapping spans; memmove keeps an overlap defined all the same (the
// result equals an ascending copy whenever dst lies before src).
void CopySpanRef(void* dst, const void* src, size_t n) {
    if (n != 0) {
        memmove(dst, src, n);
    }
}

void AlphaOverSpanRef(uint8_t* dst, const uint8_t* src, size_t n) {
    for (size_t i = 0; i + 4 <= n; i += 4) {
        OverPixel(dst + i, src + i, dst[i + 3]);
    }
}

void AlphaOverOpacitySpanRef(uint8_t* dst, const uint8_t* src, int32_t a, size_t n) {
    a = ClampOpacity(a);
    for (size_t i = 0; i + 4 <= n; i += 4) {
        uint8_t* d = dst + i;
        const uint8_t* s = src + i;
        int32_t da = d[3];
        int32_t alpha = s[3];
        // The added coverage is scaled by a and R masked to a byte; >> 16 removes both scales of
        // w: a = 256, da = 0, A = 255 gives R = 255, w = 65536 and the source colour.
        int32_t r = (da + (((alpha - Div255(da * alpha)) * a) >> 8)) & 255;
        // w reaches 65280 * 256 when R is small, so the product needs 64 bits.
        int64_t w = static_cast<int64_t>(OverWeight(alpha, r)) * a;
        for (int c = 0; c < 3; c++) {
            d[c] = static_cast<uint8_t>(d[c] + (((s[c] - d[c]) * w) >> 16));
        }
        d[3] = static_cast<uint8_t>(r);
    }
}

void AlphaOverFadedDestSpanRef(uint8_t* dst, const uint8_t* src, int32_t fade, size_t n) {
    fade = ClampOpacity(fade);
    for (size_t i = 0; i + 4 <= n; i += 4) {
        // fade scales the destination alpha first: 256 keeps it, 0 treats the destination as
        // transparent, so any pixel with A > 0 takes the source colour.
        OverPixel(dst + i, src + i, ((dst[i + 3] * fade) >> 8) & 255);
    }
}

void AlphaOverWeightedSpanRef(uint8_t* dst, const uint8_t* src, int32_t fade, int32_t a,
                              size_t n) {
    fade = ClampOpacity(fade);
    a = ClampOpacity(a);
    for (size_t i = 0; i + 4 <= n; i += 4) {
        uint8_t* d = dst + i;
        const uint8_t* s = src + i;
        int32_t da = ((d[3] * fade) >> 8) & 255;
        int32_t alpha = s[3];
        // Uses ((A + 1)*da) >> 8 for the overlap; each colour adds floor((s - d)*a/256)*A/(R + 1),
        // truncated toward zero: a = 256, da = 0, A = 255, s - d = 100 gives R = 255 and a step of
        // 99.
        int32_t r = (da + (((alpha - (((alpha + 1) * da) >> 8)) * a) >> 8)) & 255;
        for (int c = 0; c < 3; c++) {
            int32_t part = ((s[c] - d[c]) * a) >> 8;
            d[c] = static_cast<uint8_t>(d[c] + (part * alpha) / (r + 1));
        }
        d[3] = static_cast<uint8_t>(r);
    }
}

void FillScalarSpanKernels(PixelKernelTableRecord* table, int level) {
    // Level 1 or below picks the L1 routines, any other value the L2 ones; slots 0 to 3, 9 to 18
    // and 20 to 23 are the same at every level.
    bool l1 = level <= 1;
    table->ZeroSpan = ZeroSpanRef;
    table->FillBytesSpan = FillBytesSpanRef;
    table->FillPixelsSpan = FillPixelsSpanRef;
    table->CopySpan = CopySpanRef;
    table->OpacityBlendSpan = l1 ? OpacityBlendL1 : OpacityBlendL2;
    table->AlphaBlendSpan = l1 ? AlphaBlendL1 : AlphaBlendL2;
    table->AlphaOpacityBlendSpan = l1 ? AlphaOpacityBlendL1 : AlphaOpacityBlendL2;
    table->MaskBlendSpan = l1 ? MaskBlendL1 : MaskBlendL2;
    table->CrossFadeSpan = l1 ? CrossFadeL1 : CrossFadeL2;
    table->AddSpan = AddRef;
    table->AddOpacitySpan = AddOpacityRef;
    table->SubtractSpan = SubtractRef;
    table->MultiplySpan = MultiplyRef;
    table->ScreenSpan = ScreenRef;
    table->ScreenOpacitySpan = ScreenOpacityRef;
    table->LightenSpan = LightenRef;
    table->DarkenSpan = DarkenRef;
    table->LinearBurnSpan = LinearBurnRef;
    table->LinearLightSpan = LinearLightRef;
    table->AverageSpan = l1 ? AverageL1 : AverageL2;
    table->AlphaOverSpan = AlphaOverSpanRef;
    table->AlphaOverOpacitySpan = AlphaOverOpacitySpanRef;
    table->AlphaOverFadedDestSpan = AlphaOverFadedDestSpanRef;
    table->AlphaOverWeightedSpan = AlphaOverWeightedSpanRef;
}
