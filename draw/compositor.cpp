// The compositor: dirty marking up the tree, folder composition over the dirty rectangle with
// the opaque-cover search, clipping, mask weights and the hand-over of each child's rows to the
// draw workers.
#include "draw/compositor.h"

#include <cstring>

#include "core/errors.h"
#include "core/object_tree.h"
#include "core/span_kernels.h"
#include "draw/blend_kernel_rules.h"
#include "draw/blend_kernels.h"
#include "draw/blend_modes.h"
#include "draw/draw_workers.h"

// ClipChildToFolder writes this and DrawChild reads it straight after, so each child's clip
// replaces the previous one.
ClipResultRecord ClipResult;
CompositorWindow CompositorWindows[COMPOSITOR_WINDOWS];
// FindMask fills this through ResolveScriptPath, with its full size as the limit, and reads it
// back at once with FindNodeByPath.
char MaskPathBuffer[1024];

namespace {

// Placement arithmetic "on the low 32 bits" wraps like the 32-bit machine did, without the
// undefined behaviour of signed overflow.
inline int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
// Wraps like the 32-bit arithmetic: Add32(INT32_MAX, 1) gives INT32_MIN.
inline int32_t Add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Sub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

inline CgImage* CgOf(const TreeNode* n) { return n ? static_cast<CgImage*>(n->payload) : nullptr; }
// A null pointer and an empty string both count as no mask path.
inline bool HasMaskPath(const CgImage* c) { return c->maskPath && c->maskPath[0] != 0; }
using blend_rules::ClampOpacity;

int64_t Clamp64(int64_t v, int64_t low, int64_t high) { return v < low ? low : (v > high ? high : v); }

// Step 3: each edge first to at least 0, then to at most the last pixel; written back.
CgRect ClampDirtyRect(CgImage* t) {
    // Written back through the reference, so the dirtyRect that ClipChildToFolder later reads is
    // the clamped one. Edges clamp separately, so with left 50, right -10 and width 100 the result
    // is 50..0, an inverted rectangle that ComposeCgTree then rejects.
    CgRect& r = t->dirtyRect;
    r.left = Clamp64(r.left, 0, int64_t{t->width} - 1);
    r.right = Clamp64(r.right, 0, int64_t{t->width} - 1);
    r.top = Clamp64(r.top, 0, int64_t{t->height} - 1);
    r.bottom = Clamp64(r.bottom, 0, int64_t{t->height} - 1);
    return r;
}

// A child that hides the whole of D: drawn as a plain copy of opaque pixels that reach every
// pixel of D. A child without pixels hides nothing (it draws nothing).
bool CoversOpaquely(const CgImage* c, const CgRect& d) {
    // Any property that could let lower pixels show through rules the child out: hidden, a
    // non-normal mode, partial opacity, alpha, or a mask threshold below 256.
    if (c->visible != 1 || c->blendMode != BLEND_NORMAL || c->opacity != 256 || c->hasAlpha != 0) return false;
    if (HasMaskPath(c) && c->maskThreshold != 256) return false;
    if (!c->pixels || c->width < 1 || c->height < 1) return false;
    return c->x <= d.left && c->y <= d.top && c->x + c->width - 1 >= d.right &&
           c->y + c->height - 1 >= d.bottom;
}

// Walks from the last (topmost) child downward, so the first match is the highest child hiding D.
// Children below it need not be drawn.
TreeNode* FindStartingChild(const TreeNode* folder, const CgRect& d) {
    for (TreeNode* c = folder->lastChild; c; c = c->prevSibling) {
        const CgImage* cg = CgOf(c);
        if (cg && CoversOpaquely(cg, d)) return c;
    }
    return nullptr;
}

void ClearRect(CgImage* t, const CgRect& d) {
    const size_t bytes = static_cast<size_t>(d.right - d.left + 1) * 4;
    for (int64_t y = d.top; y <= d.bottom; ++y) {
        PixelKernelTable.ZeroSpan(t->pixels + (y * t->width + d.left) * 4, bytes);
    }
}

// ClipResult must lie inside both buffers; a record that has drifted from its pixels (sizes
// from a bad save, wrapped positions) is not drawn rather than overrun.
bool ClipInsideBuffers(const CgImage* t, const CgImage* c) {
    const ClipResultRecord& k = ClipResult;
    // The sign tests come first, so the 64-bit sums below compare only non-negative offsets with
    // the sizes.
    if (k.width < 1 || k.height < 1 || k.sourceX < 0 || k.sourceY < 0 || k.targetX < 0 || k.targetY < 0) return false;
    return int64_t{k.sourceX} + k.width <= c->width && int64_t{k.sourceY} + k.height <= c->height &&
           int64_t{k.targetX} + k.width <= t->width && int64_t{k.targetY} + k.height <= t->height;
}

// Step 7.5: the mask CG named by the child's mask path, or null (no mask). -1 when the path
// cannot be resolved (the resolver has reported it).
int FindMask(const CgImage* c, TreeNode** maskNode) {
    *maskNode = nullptr;
    if (!HasMaskPath(c)) return 0;
    // A negative resolver result stops the composition. Whatever FindNodeByPath returns is kept,
    // and CgOf turns a null node into no mask.
    if (ResolveScriptPath(MaskPathBuffer, sizeof MaskPathBuffer, c->maskPath, CurrentCgFolder, 0) < 0) return -1;
    *maskNode = FindNodeByPath(CgTreeRoot, MaskPathBuffer, 0);
    return 0;
}

// Draws one child over D (steps 7.1 to 7.10). 0, or -1 when the composition must stop.
int DrawChild(CgImage* t, TreeNode* node, const CgRect& d) {
    CgImage* c = CgOf(node);
    if (!c) return 0;
    // This runs before the visibility tests, so even a hidden child folder is brought up to date.
    if (node->isFolder) ComposeCgTree(node, 1);  // a failure below has been reported; go on
    if (c->visible == 0 || c->opacity <= 0 || (HasMaskPath(c) && c->maskThreshold == 0)) return 0;
    if (c->width < 1 || c->height < 1) return 0;
    // D's right and bottom are inclusive and the child's far edges exclusive: a child at x = 100
    // of width 20 misses a D starting at left 120.
    if (c->x > d.right || c->y > d.bottom || c->x + c->width <= d.left || c->y + c->height <= d.top) return 0;
    // For a child at x = -10 of width 50 in D 0..29, bits 4 and 8 are both set. ClipChildToFolder
    // then gives sourceX 10, targetX 0 and D's full width of 30.
    int32_t bits = 0;
    if (c->x < d.left) bits |= 4;
    if (c->y < d.top) bits |= 1;
    if (c->x + c->width - 1 > d.right) bits |= 8;
    if (c->y + c->height - 1 > d.bottom) bits |= 2;
    ClipChildToFolder(t, c, bits);

    TreeNode* maskNode = nullptr;
    // The lookup comes before the pixel and mode tests, so an unresolvable path stops the
    // composition even for a child that would draw nothing.
    if (FindMask(c, &maskNode) < 0) return -1;
    CgImage* m = CgOf(maskNode);
    // Modes at or past BLEND_MODE_COUNT are dropped here, before 2*blendMode indexes the kernel
    // tables.
    if (!c->pixels || c->blendMode >= BLEND_MODE_COUNT) return 0;
    if (!ClipInsideBuffers(t, c)) return 0;

    const int32_t opacity = ClampOpacity(c->opacity);
    const bool masked = m && c->maskThreshold < 256;
    // Sizes must match because RunMaskBlendJob addresses mask rows with the child's sourceX,
    // sourceY and the mask's own width.
    if (masked && (m->width != c->width || m->height != c->height)) {
        ReportScriptErrorFormatted(100310, 1, node->name ? node->name : "", c->width, c->height,
                                   maskNode->name ? maskNode->name : "", m->width, m->height);
        return -1;
    }
    const bool useMask = masked && m->pixels;  // a mask without pixels counts as no mask

    DrawJob job{};
    // Each mode has two slots: even for partial opacity, odd for 256. Multiply at full opacity
    // therefore uses slot 7.
    const int32_t slot = 2 * c->blendMode + (opacity == 256 ? 1 : 0);
    if (useMask) {
        BuildMaskWeightTable(c->maskThreshold, c->maskSoftness, opacity, 1);
        job.jobCode = c->hasAlpha == 1 ? JOB_BLEND_MASK_ALPHA : JOB_BLEND_MASK;
        // The alpha-mask table is always read at the even slot, whatever the opacity.
        job.maskKernel = c->hasAlpha == 1 ? MaskAlphaBlendTable[2 * c->blendMode] : MaskBlendTable[slot];
        job.mask = m;
        job.maskPixels = m->pixels;
    } else {
        job.jobCode = c->hasAlpha == 1 ? JOB_BLEND_ALPHA : JOB_BLEND_PLAIN;
        job.kernel = c->hasAlpha == 1 ? AlphaBlendTable[slot] : PlainBlendTable[slot];
    }
    if (!job.kernel && !job.maskKernel) return 0;  // kernels not installed
    job.width = ClipResult.width;
    job.sourceX = ClipResult.sourceX;
    job.sourceY = ClipResult.sourceY;
    job.targetX = ClipResult.targetX;
    job.targetY = ClipResult.targetY;
    job.target = t;
    job.source = c;
    // DispatchDrawJob returns only after every band has run, so ClipResult and MaskWeightTable can
    // be rewritten for the next child.
    DispatchDrawJob(job, 0, ClipResult.height);
    return 0;
}

}  // namespace

// Each level merges the current node's placement into its parent's rectangle and then climbs. A
// grandparent therefore receives the parent's whole placement, not the child's rectangle.
int MarkDirtyUpwards(TreeNode* node) {
    for (TreeNode* n = node; n && n->parent; n = n->parent) {
        const CgImage* c = CgOf(n);
        CgImage* p = CgOf(n->parent);
        if (!c || !p) continue;
        const int32_t left = Low32(c->x), top = Low32(c->y);
        const int32_t right = Sub32(Add32(left, c->width), 1), bottom = Sub32(Add32(top, c->height), 1);
        // A placement wholly outside this parent is skipped for this level only; the loop still
        // climbs.
        if (left >= p->width || top >= p->height || right < 0 || bottom < 0) continue;
        p->dirty = 1;
        // The first merge of a frame replaces any leftover rectangle and later ones widen it. Only
        // that first merge raises dirtyMergeCount.
        if (p->dirtyMergeCount == 0 || p->hasDirtyRect == 0) {
            p->dirtyRect = CgRect{left, top, right, bottom};
            p->hasDirtyRect = 1;
            p->dirtyMergeCount += 1;
        } else {
            WidenCgRect(&p->dirtyRect, CgRect{left, top, right, bottom});
        }
    }
    return 0;
}

int ComposeWindow(int index) {
    if (index < 0 || index >= COMPOSITOR_WINDOWS) return QuitFlag;
    CompositorWindow& w = CompositorWindows[index];
    const CgImage* root = CgOf(w.rootCg);
    if (!w.shown || !root || !root->visible) return QuitFlag;
    // Set before the dirty test, so a shown window is marked even on a frame with nothing to
    // compose.
    w.blackPainted = 1;
    if (root->dirty && ComposeCgTree(w.rootCg, 0) == -1) return -1;
    return QuitFlag;
}

int ComposeCgTree(TreeNode* folder, int32_t nested) {
    CgImage* t = CgOf(folder);
    if (!t) return 0;
    // Written on every call, even one that returns below: only a window root is marked as carrying
    // alpha.
    t->hasAlpha = nested == 0 ? 1 : 0;
    if (!t->pixels || t->hasDirtyRect == 0 || t->width < 1 || t->height < 1) return 0;
    const CgRect d = ClampDirtyRect(t);
    MergeDirtyRect(folder);
    if (d.left > d.right || d.top > d.bottom) return 0;  // an inverted rectangle holds nothing
    TreeNode* start = FindStartingChild(folder, d);
    // When no child hides D, D is zeroed and every child is drawn from the first. Otherwise
    // drawing starts at the covering child and those below it are skipped.
    if (!start) {
        ClearRect(t, d);
        start = folder->firstChild;
    }
    for (TreeNode* c = start; c; c = c->nextSibling) {
        if (DrawChild(t, c, d) == -1) return -1;
    }
    // Reached only when no child returned -1.
    t->composedMark = 1;
    return 0;
}

void MergeDirtyRect(TreeNode* node) {
    CgImage* c = CgOf(node);
    if (!c) return;
    WidenCgRect(&c->updateRect, c->dirtyRect);
    // wholeDirty overrides the widening just done and is cleared, so it applies to one merge only.
    if (c->wholeDirty) {
        c->wholeDirty = 0;
        c->updateRect = CgRect{0, 0, int64_t{c->width} - 1, int64_t{c->height} - 1};
    }
}

void ClipChildToFolder(const CgImage* t, const CgImage* c, int32_t bits) {
    if (bits < 0 || bits > 15) return;
    const int32_t dl = Low32(t->dirtyRect.left), dt = Low32(t->dirtyRect.top);
    // dw and dh count inclusive edges: left 10 and right 19 give dw = 10.
    const int32_t dw = Add32(Sub32(Low32(t->dirtyRect.right), dl), 1);
    const int32_t dh = Add32(Sub32(Low32(t->dirtyRect.bottom), dt), 1);
    const int32_t x = Low32(c->x), y = Low32(c->y);
    ClipResultRecord r{};
    switch (bits & 12) {
        case 0: r.sourceX = 0, r.targetX = x, r.width = c->width; break;
        case 4: r.sourceX = Sub32(dl, x), r.targetX = dl, r.width = Sub32(Add32(c->width, x), dl); break;
        // Right overflow only: the width runs to D's last column. For x = 20, dl = 0 and dw = 30
        // that width is 10.
        case 8: r.sourceX = 0, r.targetX = x, r.width = Sub32(Add32(dl, dw), x); break;
        default: r.sourceX = Sub32(dl, x), r.targetX = dl, r.width = dw; break;
    }
    switch (bits & 3) {
        case 0: r.sourceY = 0, r.targetY = y, r.height = c->height; break;
        case 1: r.sourceY = Sub32(dt, y), r.targetY = dt, r.height = Sub32(Add32(c->height, y), dt); break;
        case 2: r.sourceY = 0, r.targetY = y, r.height = Sub32(Add32(dt, dh), y); break;
        default: r.sourceY = Sub32(dt, y), r.targetY = dt, r.height = dh; break;
    }
    ClipResult = r;
}

// Each folder's children are reset before the walk moves on to the next sibling, so one call on a
// root's list covers the whole tree.
void ResetDirtyBounds(TreeNode* first) {
    for (TreeNode* n = first; n; n = n->nextSibling) {
        CgImage* c = CgOf(n);
        if (c) {
            c->dirtyMergeCount = 0;
            c->dirty = 0;
            c->hasDirtyRect = 0;
            c->updateRect = CgRect{CG_EMPTY_RECT_LOW, CG_EMPTY_RECT_LOW, CG_EMPTY_RECT_HIGH, CG_EMPTY_RECT_HIGH};
        }
        if (n->isFolder) ResetDirtyBounds(n->firstChild);
    }
}

void BuildMaskWeightTable(int32_t threshold, int32_t softness, int32_t opacity, int32_t applyOpacity) {
    // Every argument is cut to its low 16 bits first: a threshold of 65792 reads as 256.
    const int64_t t = static_cast<int16_t>(threshold), s = static_cast<int16_t>(softness);
    const int64_t a = ClampOpacity(static_cast<int16_t>(opacity));
    for (int64_t i = 0; i < 256; ++i) {
        int64_t w;
        if (s == 256) {
            // Softness 256 gives a hard step: with threshold 100, the weight is 0 for i < 156 and
            // 256 from there on.
            w = i < 256 - t ? 0 : 256;
        } else {
            // A ramp in i, capped at 255 before the +1 so that weights never exceed 256. For s =
            // 2, t = 100: v = i - 56, so i = 200 gives a weight of 145.
            const int64_t v = ((i * s) >> 1) + (s >> 1) * t + t - 128 * s;
            w = (v < 255 ? v : 255) + 1;
        }
        // Scales by opacity/256: opacity 128 halves a weight of 256 to 128.
        if (applyOpacity) w = (a * w) >> 8;
        MaskWeightTable[i] = static_cast<int32_t>(w);
    }
}
