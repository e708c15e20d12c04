// Glyph drawing: the canvas of the current slot (made, rendered into and measured), the gradient
// corners, the plain and the smoothed blit into a CG, and DrawTextChar with its outline and
// shadow copies.
#include "text/glyph_draw.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/object_tree.h"
#include "draw/compositor.h"
#include "include/cg_image.h"
#include "platform/fonts.h"
#include "text/font_slots.h"

namespace {

constexpr int32_t MSG_FONT_FAILED = 102040;
constexpr uint32_t SAME_AS_COLOUR1 = 0xFFFFFFFFu;

int32_t ClampCell(int32_t size) { return size < 0 ? 0 : size > GLYPH_CELL_MAX ? GLYPH_CELL_MAX : size; }

// Per-channel colour, red, green, blue.
struct Rgb {
    int32_t c[3];
};
Rgb Split(uint32_t colour) {
    return Rgb{{static_cast<int32_t>(colour >> 16 & 255u), static_cast<int32_t>(colour >> 8 & 255u),
                static_cast<int32_t>(colour & 255u)}};
}

// The canvas the last RenderGlyph filled, or null when there is none.
const GlyphCanvas* ReadyCanvas() {
    const GlyphCanvas& canvas = GlyphCanvasTable[CurrentFontSlot];
    return canvas.bits != nullptr ? &canvas : nullptr;
}

// What both blits share: the target, the cell, the gradient corners and where glyph pixel (j, i)
// lands.
struct BlitPlan {
    CgImage* cg;
    const GlyphCanvas* canvas;
    int32_t w, h;      // cell, glyph space
    int32_t x, y;
    int32_t orientation;
    uint8_t corners[12];
};

// Steps 1 to 3 of both blits. False when nothing is to be drawn.
bool PlanBlit(const GlyphBlit& blit, TreeNode* target, BlitPlan* plan) {
    CgImage* cg = target != nullptr ? static_cast<CgImage*>(target->payload) : nullptr;
    if (cg == nullptr) return false;
    cg->hasAlpha = 1;
    plan->cg = cg;
    plan->canvas = ReadyCanvas();
    plan->w = ClampCell(blit.cellWidth);
    plan->h = ClampCell(blit.cellHeight);
    plan->x = blit.x;
    plan->y = blit.y;
    plan->orientation = blit.orientation >= 0 && blit.orientation <= 3 ? blit.orientation : 0;
    if (plan->canvas == nullptr || cg->pixels == nullptr || plan->w < 1 || plan->h < 1) return false;
    // The extent as drawn: width and height exchange in the quarter turns.
    const bool turned = plan->orientation == 1 || plan->orientation == 3;
    const int64_t dw = turned ? plan->h : plan->w, dh = turned ? plan->w : plan->h;
    if (blit.x < 0 || blit.y < 0 || blit.x + dw - 1 >= cg->width || blit.y + dh - 1 >= cg->height) return false;
    ComputeGradientColours(blit.gradientKind, plan->orientation, blit.colour1, blit.colour2, plan->corners);
    return true;
}

// The pixel of the CG where glyph pixel (0, i) lands, and the step in bytes from one glyph column
// to the next, by orientation.
uint8_t* RowStart(const BlitPlan& p, int32_t i, ptrdiff_t* columnStep) {
    const ptrdiff_t stride = static_cast<ptrdiff_t>(p.cg->width) * 4;
    int64_t dx, dy;
    switch (p.orientation) {
    case 1: dx = p.x + p.h - 1 - i; dy = p.y; *columnStep = stride; break;
    case 2: dx = p.x + p.w - 1; dy = p.y + p.h - 1 - i; *columnStep = -4; break;
    case 3: dx = p.x + i; dy = p.y + p.w - 1; *columnStep = -stride; break;
    default: dx = p.x; dy = p.y + i; *columnStep = 4; break;
    }
    return p.cg->pixels + (dy * p.cg->width + dx) * 4;
}

// The left and right colour of glyph row i: interpolated down the cell between the corners.
// A cell one pixel high takes the top corners.
void RowEnds(const BlitPlan& p, int32_t i, Rgb* left, Rgb* right) {
    for (int k = 0; k < 3; k++) {
        const int32_t tl = p.corners[k], tr = p.corners[3 + k], bl = p.corners[6 + k], br = p.corners[9 + k];
        left->c[k] = p.h > 1 ? tl + (bl - tl) * i / (p.h - 1) : tl;
        right->c[k] = p.h > 1 ? tr + (br - tr) * i / (p.h - 1) : tr;
    }
}

// The colour of column j between a row's ends; a cell one pixel wide takes the left end.
Rgb ColumnColour(const Rgb& left, const Rgb& right, int32_t j, int32_t w) {
    Rgb out;
    for (int k = 0; k < 3; k++) out.c[k] = w > 1 ? left.c[k] + (right.c[k] - left.c[k]) * j / (w - 1) : left.c[k];
    return out;
}

bool SameRgb(const Rgb& a, const Rgb& b) { return a.c[0] == b.c[0] && a.c[1] == b.c[1] && a.c[2] == b.c[2]; }

void Put(uint8_t* px, const Rgb& colour, uint8_t alpha) {
    px[0] = static_cast<uint8_t>(colour.c[2]);
    px[1] = static_cast<uint8_t>(colour.c[1]);
    px[2] = static_cast<uint8_t>(colour.c[0]);
    px[3] = alpha;
}

// Reciprocals for the blend's division by nA + 1 (1..256): for |v| < 2^16,
// (|v| * ceil(2^32 / n)) >> 32 is exactly |v| / n, so the division needs no divide instruction.
struct Reciprocals {
    uint64_t of[257];
    Reciprocals() {
        of[0] = 0;
        for (uint64_t n = 1; n <= 256; n++) of[n] = ((uint64_t{1} << 32) + n - 1) / n;
    }
};
const Reciprocals RECIPROCAL;

// v / n truncated toward zero, for |v| < 2^16 and n in 1..256.
int32_t DivideSmall(int32_t v, uint32_t n) {
    const uint64_t q = (static_cast<uint64_t>(v < 0 ? -v : v) * RECIPROCAL.of[n]) >> 32;
    return v < 0 ? -static_cast<int32_t>(q) : static_cast<int32_t>(q);
}

// Blends colour with coverage alpha a into px (whose alpha is the destination alpha).
void BlendInto(uint8_t* px, const Rgb& colour, int32_t a) {
    const int32_t a1 = a + 1;
    const int32_t dA = px[3];
    const uint8_t nA = static_cast<uint8_t>(dA + a1 - dA * a1 / 256 - 1);
    for (int k = 0; k < 3; k++) {
        const int32_t d = px[2 - k];
        px[2 - k] = static_cast<uint8_t>(d + DivideSmall((colour.c[k] - d) * a1, nA + 1u));
    }
    px[3] = nA;
}

// Glyph rows map to canvas rows through the cell's aspect: step = 100 H / W, at least 1.
int32_t RowStep(const BlitPlan& p) {
    const int32_t step = 100 * p.h / p.w;
    return step > 0 ? step : 1;
}

}  // namespace

int32_t GlyphCharBytes(const char* text) {
    return ShiftJisLeadBytes[static_cast<uint8_t>(text[0])] != 0 && text[1] != '\0' ? 2 : 1;
}

int PrepareGlyphCanvas(int32_t cellWidth, int32_t cellHeight, int32_t bold, int32_t fontHeight, int32_t edge) {
    GlyphCanvas& canvas = GlyphCanvasTable[CurrentFontSlot];
    const int32_t fontIndex = FontSlotTable[CurrentFontSlot].fontIndex;
    // A canvas whose making failed is made again, not taken as ready.
    if (canvas.bits != nullptr && canvas.lastCellWidth == cellWidth && canvas.lastCellHeight == cellHeight &&
        canvas.lastFontHeight == fontHeight && canvas.lastBold == bold && canvas.lastFontIndex == fontIndex) {
        return 0;
    }
    std::free(canvas.bits);
    canvas.bits = nullptr;
    canvas.lastCellWidth = cellWidth;
    canvas.lastCellHeight = cellHeight;
    canvas.lastFontHeight = fontHeight;
    canvas.lastBold = bold;
    canvas.lastFontIndex = fontIndex;
    canvas.edge = edge;
    canvas.bitsSize = edge * edge / 8;
    uint8_t* bits = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(canvas.bitsSize)));
    if (bits == nullptr) {
        ReportEngineError(MSG_OUT_OF_MEMORY, 1);
        return -1;
    }
    if (OpenFontFace(fontIndex) != 0) {
        std::free(bits);
        ReportEngineError(MSG_FONT_FAILED, 1);
        return -1;
    }
    canvas.bits = bits;
    canvas.fontHeight = fontHeight;
    canvas.weight = bold != 0 ? 700 : 400;
    return 1;
}

GlyphMeasure RenderGlyph(const char* character, int32_t cellWidth, int32_t cellHeight, int32_t bold,
                         int32_t smoothing) {
    const int32_t w = ClampCell(cellWidth), h = ClampCell(cellHeight);
    const int32_t edge = GlyphCanvasEdge(w);
    const int32_t fontHeight = smoothing == 1 ? 4 * w : w;
    if (PrepareGlyphCanvas(w, h, bold, fontHeight, edge) < 0) return GlyphMeasure{0, 0};
    GlyphCanvas& canvas = GlyphCanvasTable[CurrentFontSlot];
    std::memset(canvas.bits, 0xFF, static_cast<size_t>(canvas.bitsSize));
    const int32_t bytes = GlyphCharBytes(character);
    GlyphRequest request{FontSlotTable[CurrentFontSlot].fontIndex, fontHeight, canvas.weight, character, bytes};
    RenderFontGlyph(&request, canvas.bits, edge);
    switch (IsSlotFontProportional()) {
    case 1: {
        // The ink's extent, at the scale the canvas was rendered at (a fourfold canvas counts
        // four canvas pixels per cell pixel).
        const int32_t scale = smoothing == 1 ? 4 : 1;
        const int32_t rowBytes = edge / 8;
        int32_t g = 0, firstRow = -1;
        for (int32_t r = 0; r < edge; r++) {
            const uint8_t* row = canvas.bits + r * rowBytes;
            for (int32_t c = 0; c < edge; c++) {
                if ((row[c >> 3] & (0x80 >> (c & 7))) != 0) continue;
                if (firstRow < 0) firstRow = r;
                if (c > g) g = c;
            }
        }
        const int32_t f = firstRow < 0 ? 0 : edge - firstRow;
        const int32_t advance = g / scale + 4, height = f / scale + 4;
        return GlyphMeasure{advance < w ? advance : w, height < h ? height : h};
    }
    case 0: return GlyphMeasure{bytes == 2 ? w : w / 2, h};
    default: return GlyphMeasure{w < 4 ? w : 4, h < 4 ? h : 4};
    }
}

void ComputeGradientColours(int32_t gradientKind, int32_t orientation, uint32_t colour1, uint32_t colour2,
                            uint8_t corners[12]) {
    if (colour2 == SAME_AS_COLOUR1) colour2 = colour1;
    const Rgb c1 = Split(colour1), c2 = Split(colour2);
    Rgb mid;
    for (int k = 0; k < 3; k++) mid.c[k] = c1.c[k] + (c2.c[k] - c1.c[k]) / 2;
    // On-screen corners by kind: top-left, top-right, bottom-left, bottom-right.
    const Rgb* screen[4];
    switch (gradientKind) {
    case 1: screen[0] = &c1; screen[1] = &c1; screen[2] = &c2; screen[3] = &c2; break;
    case 2: screen[0] = &c2; screen[1] = &c2; screen[2] = &c1; screen[3] = &c1; break;
    case 3: screen[0] = &c1; screen[1] = &c2; screen[2] = &c1; screen[3] = &c2; break;
    case 4: screen[0] = &c2; screen[1] = &c1; screen[2] = &c2; screen[3] = &c1; break;
    case 5: screen[0] = &c1; screen[1] = &mid; screen[2] = &mid; screen[3] = &c2; break;
    case 6: screen[0] = &mid; screen[1] = &c1; screen[2] = &c2; screen[3] = &mid; break;
    case 7: screen[0] = &c2; screen[1] = &mid; screen[2] = &mid; screen[3] = &c1; break;
    case 8: screen[0] = &mid; screen[1] = &c2; screen[2] = &c1; screen[3] = &mid; break;
    default: screen[0] = &c1; screen[1] = &c1; screen[2] = &c1; screen[3] = &c1; break;
    }
    // Which on-screen corner each glyph corner (TL, TR, BL, BR) lands on, by orientation.
    static const int LANDS_ON[4][4] = {
        {0, 1, 2, 3},  // upright
        {1, 3, 0, 2},  // quarter turn clockwise
        {3, 2, 1, 0},  // half turn
        {2, 0, 3, 1},  // quarter turn counter-clockwise
    };
    const int o = orientation >= 0 && orientation <= 3 ? orientation : 0;
    for (int corner = 0; corner < 4; corner++) {
        const Rgb& colour = *screen[LANDS_ON[o][corner]];
        for (int k = 0; k < 3; k++) corners[corner * 3 + k] = static_cast<uint8_t>(colour.c[k]);
    }
}

int BlitGlyph(const GlyphBlit& blit, TreeNode* target) {
    BlitPlan p;
    if (!PlanBlit(blit, target, &p)) return 0;
    const int32_t step = RowStep(p);
    const int32_t rowBytes = p.canvas->edge / 8;
    for (int32_t i = 0; i < p.h; i++) {
        const int32_t r = 100 * i / step;
        if (r >= p.canvas->edge) continue;
        const uint8_t* row = p.canvas->bits + r * rowBytes;
        Rgb left, right;
        RowEnds(p, i, &left, &right);
        const bool flat = SameRgb(left, right);
        ptrdiff_t columnStep = 0;
        uint8_t* px = RowStart(p, i, &columnStep);
        for (int32_t j = 0; j < p.w; j++, px += columnStep) {
            const bool ink = (row[j >> 3] & (0x80 >> (j & 7))) == 0;
            if (ink) {
                Put(px, flat ? left : ColumnColour(left, right, j, p.w), 255);
            } else if (blit.blitMode == 0) {
                px[0] = px[1] = px[2] = 0;
                px[3] = 255;
            }
        }
    }
    MarkDirtyUpwards(target);
    return 0;
}

int BlitGlyphSmoothed(const GlyphBlit& blit, TreeNode* target) {
    BlitPlan p;
    if (!PlanBlit(blit, target, &p)) return 0;
    const int32_t step = RowStep(p);
    const int32_t edge = p.canvas->edge;
    const int32_t rowBytes = edge / 8;
    for (int32_t i = 0; i < p.h; i++) {
        const int32_t r = 400 * i / step;
        if (r >= edge) continue;
        // The four canvas rows of this glyph row; rows past the canvas's end hold no ink (they
        // are not read).
        const uint8_t* rows[4];
        int32_t held = 0;
        for (int k = 0; k < 4 && r + k < edge; k++) rows[held++] = p.canvas->bits + (r + k) * rowBytes;
        Rgb left, right;
        RowEnds(p, i, &left, &right);
        const bool flat = SameRgb(left, right);
        ptrdiff_t columnStep = 0;
        uint8_t* px = RowStart(p, i, &columnStep);
        for (int32_t j = 0; j < p.w; j++, px += columnStep) {
            int32_t n = 0;
            for (int32_t k = 0; k < held; k++) {
                const int32_t both = GlyphCoverageTable[rows[k][j >> 1]];
                n += (j & 1) == 0 ? both >> 8 : both & 255;
            }
            const uint8_t a = CoverageAlphaTable[n];
            const Rgb colour = flat ? left : ColumnColour(left, right, j, p.w);
            if (blit.blitMode == 0) Put(px, colour, a);
            else BlendInto(px, colour, a);
        }
    }
    MarkDirtyUpwards(target);
    return 0;
}

int32_t DrawTextChar(const char* character, const TextCharStyle& style, int32_t x, int32_t y, TreeNode* target) {
    const GlyphMeasure measure = RenderGlyph(character, style.cellWidth, style.cellHeight, style.bold, style.smoothing);
    if (ReadyCanvas() == nullptr) return measure.advance;
    int (*blit)(const GlyphBlit&, TreeNode*) = style.smoothing == 1 ? BlitGlyphSmoothed : BlitGlyph;
    GlyphBlit b{style.colour1, style.colour2, style.gradientKind, style.orientation, style.cellWidth,
                style.cellHeight, x, y, style.blitMode};
    const int32_t w = style.effectWidth;
    // A copy whose place does not fit 32 bits lies outside every CG.
    auto copyAt = [&](int64_t dx, int64_t dy) {
        const int64_t cx = x + dx, cy = y + dy;
        if (cx < INT32_MIN || cx > INT32_MAX || cy < INT32_MIN || cy > INT32_MAX) return;
        b.x = static_cast<int32_t>(cx);
        b.y = static_cast<int32_t>(cy);
        blit(b, target);
    };
    if (w >= 1 && w <= 10) {
        // Outline: nine copies, the right column first.
        for (int64_t dx : {int64_t{w}, int64_t{0}, -int64_t{w}}) {
            for (int64_t dy : {-int64_t{w}, int64_t{0}, int64_t{w}}) copyAt(dx, dy);
        }
    } else if (w >= 11) {
        // Shadow: thrown right, down and both; none at the pen.
        const int64_t d = int64_t{w} - 10;
        copyAt(d, 0);
        copyAt(0, d);
        copyAt(d, d);
    } else {
        copyAt(0, 0);
    }
    return measure.advance;
}
