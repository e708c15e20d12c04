// The CG edit command. Divisions: argument reading (CGs, rectangles, sizes, value and colour);
// the first group of operations (resizes, rotation, pixel ops) and its checks; text; the second
// group (compositions, copies, swaps, sprite paste); RunPixelOp; node swaps; installation.
#include "image/cg_edit.h"

#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/wrap_arith.h"
#include "core/object_tree.h"
#include "draw/compositor.h"
#include "image/cg_commands.h"
#include "image/cg_compose.h"
#include "image/cg_edit_ops.h"
#include "image/cg_filters.h"
#include "image/cg_image.h"
#include "image/cg_resize.h"
#include "image/frame_sets.h"
#include "image/gif_reader.h"
#include "script/command_table.h"
#include "script/decode_args.h"
#include "script/evaluator.h"
#include "text/font_slots.h"
#include "text/glyph_draw.h"

namespace {

const DecodedArgument* Arg(int32_t n) { return GivenArgument(n - 1); }
const char* ArgText(const DecodedArgument* a) { return a != nullptr && a->text != nullptr ? a->text : ""; }
int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }
const char* CommandName() { return CommandSlotName(CG_EDIT_SLOT); }
// The name of argument n of the edit command.
const char* ArgName(int32_t n) { return ParameterSlotName(CG_EDIT_SLOT, n - 1); }

// Everything one edit command works on.
struct EditCall {
    TreeNode* nodes[4];  // target, second, third, fourth CG (null when not given)
    int32_t count;       // further CGs: the number of the highest of arguments 2..4 given
    int64_t w, h;        // the target's size
    int64_t given[4];    // arguments 9..12 as given (defaults 0, 0, w - 1, h - 1)
    int32_t rect[4];     // the working rectangle: given values clamped into the CG
    int64_t hundredths[4];  // arguments 15..18, defaults 100 x the given pixel edges
    int64_t size100[2];  // destination size in hundredths (19, 20, defaults 100 x 13, 14)
    int64_t value;       // argument 6
    int64_t colour;      // argument 7
};

bool RectangleGiven() { return Arg(9) || Arg(10) || Arg(11) || Arg(12); }

int64_t EvaluateRawArgument(int32_t n) {
    const DecodedArgument* a = Arg(n);
    if (a == nullptr || a->rawText == nullptr) return 0;
    return EvaluateIntegerByType(a->expressionType, a->rawText, a->expressionLength);
}

// Step 2: the target. 1 found; 0 nothing to do; -1 failure.
int FindTarget(EditCall* call) {
    char path[TREE_PATH_SIZE];
    const int kind = ResolveScriptPath(path, sizeof path, ArgText(Arg(1)), CurrentCgFolder, 0);
    if (kind < 0) return -1;
    TreeNode* node = FindNodeByPath(CgTreeRoot, path, static_cast<int8_t>(kind));
    CgImage* cg = EditRecord(node);
    if (cg == nullptr) return 0;
    call->nodes[0] = node;
    if (node->isFolder) {
        // The operation works on the folder's current composite.
        cg->dirtyRect = CgRect{0, 0, int64_t{cg->width} - 1, int64_t{cg->height} - 1};
        cg->hasDirtyRect = 1;
        cg->wholeDirty = 1;
        if (CgTreeRoot != nullptr) ApplyPendingVisibility(CgTreeRoot->firstChild);
        RecompositeFolder(node);
    }
    return 1;
}

// Step 4: the further CGs, made as empty leaves when missing. 0, or -1 failure.
int FindFurtherCgs(EditCall* call) {
    call->count = Arg(4) ? 3 : Arg(3) ? 2 : Arg(2) ? 1 : 0;
    for (int32_t i = 1; i <= call->count; i++) {
        char path[TREE_PATH_SIZE];
        const int kind = ResolveScriptPath(path, sizeof path, ArgText(Arg(1 + i)), CurrentCgFolder, 0);
        if (kind < 0) return -1;
        if (kind == 1) {
            ReportScriptErrorFormatted(MSG_EDIT_FURTHER_FOLDER, 1, CommandName(), path);
            return -1;
        }
        TreeNode* node = FindNodeByPath(CgTreeRoot, path, 0);
        if (node == nullptr) {
            node = CreateCgNode(CgTreeRoot, path, 0, 1);
            if (node == nullptr) return -1;
        }
        if (node->payload == nullptr && CreateNodeCgImage(node) == nullptr) return -1;
        MarkDirtyUpwards(node);
        call->nodes[i] = node;
    }
    return 0;
}

// Step 5: rectangles, sizes, value and colour.
void ReadRectangles(EditCall* call) {
    const CgImage* cg = EditRecord(call->nodes[0]);
    call->w = cg->width;
    call->h = cg->height;
    const int64_t defaults[4] = {0, 0, call->w - 1, call->h - 1};
    const int64_t limits[4] = {call->w - 1, call->h - 1, call->w - 1, call->h - 1};
    for (int32_t i = 0; i < 4; i++) {
        const DecodedArgument* a = Arg(9 + i);
        call->given[i] = a != nullptr ? a->value : defaults[i];
        call->rect[i] = static_cast<int32_t>(a != nullptr ? Clamp(a->value, 0, limits[i]) : defaults[i]);
        const DecodedArgument* h = Arg(15 + i);
        // The operations take the low 32 bits of a hundredths edge, which wrapping keeps exact.
        call->hundredths[i] = h != nullptr ? h->value : WrapMultiply(100, call->given[i]);
    }
    for (int32_t i = 0; i < 2; i++) {
        const DecodedArgument* pixels = Arg(13 + i);
        const DecodedArgument* h = Arg(19 + i);
        // A size beyond the 64-bit range stays beyond the size check's range.
        call->size100[i] = h != nullptr ? h->value : SaturatingMultiply(100, pixels != nullptr ? pixels->value : 0);
    }
    call->value = EvaluateRawArgument(6);
    call->colour = EvaluateRawArgument(7);
}

int32_t Low32(int64_t v) { return static_cast<int32_t>(v); }

// ---- first group --------------------------------------------------------------------------------

enum EditOpKind : uint8_t { EDIT_RESIZE, EDIT_ROTATE, EDIT_PIXEL };

struct FirstGroupEntry {
    int32_t argument;
    EditOpKind kind;
    int32_t op;          // resize mode base, or pixel op
    uint32_t maximum;    // value check: low 32 bits unsigned at most this; 0 = no check
    int32_t rectMessage; // refused with a rectangle argument (0 = allowed)
    int32_t fillMode;    // op 22
};

const FirstGroupEntry FIRST_GROUP[] = {
    {21, EDIT_RESIZE, 10, 0, 0, 0},
    {22, EDIT_RESIZE, 20, 0, 0, 0},
    {23, EDIT_RESIZE, 30, 0, 0, 0},
    {24, EDIT_RESIZE, 40, 0, 0, 0},
    {25, EDIT_RESIZE, 50, 0, 0, 0},
    {26, EDIT_ROTATE, 10, 0, MSG_EDIT_ROTATE_RECT, 0},
    {28, EDIT_PIXEL, 27, 256, 0, 0},
    {29, EDIT_PIXEL, 10, 0xFFFFFF, 0, 0},
    {30, EDIT_PIXEL, 36, 0xFFFFFF, 0, 0},
    {39, EDIT_PIXEL, 1, 256, 0, 0},
    {40, EDIT_PIXEL, 17, 256, 0, 0},
    {41, EDIT_PIXEL, 35, 1, 0, 0},
    {42, EDIT_PIXEL, 9, 1, 0, 0},
    {43, EDIT_PIXEL, 18, 256, MSG_EDIT_MOSAIC_RECT, 0},
    {44, EDIT_PIXEL, 2, 256, 0, 0},
    {45, EDIT_PIXEL, 3, 256, 0, 0},
    {46, EDIT_PIXEL, 4, 256, 0, 0},
    {47, EDIT_PIXEL, 5, 256, 0, 0},
    {48, EDIT_PIXEL, 8, 256, MSG_EDIT_SCATTER_RECT, 0},
    {49, EDIT_PIXEL, 19, 0, 0, 0},
    {50, EDIT_PIXEL, 20, 0, 0, 0},
    {51, EDIT_PIXEL, 21, 0, 0, 0},
    {56, EDIT_PIXEL, 37, 0, 0, 0},
    {52, EDIT_PIXEL, 25, 1, 0, 0},
    {53, EDIT_PIXEL, 22, 0, 0, 1},
    {54, EDIT_PIXEL, 22, 0, 0, 2},
    {55, EDIT_PIXEL, 22, 0, 0, 3},
};

// The destination size check of one side: size100 / 100 in 1..8192, else 101000 naming
// argument pixelsArg with its own value. true when it passes.
bool CheckDestinationSide(int64_t size100, int32_t pixelsArg) {
    const int64_t pixels = size100 / 100;
    if (pixels >= 1 && pixels <= EDIT_MAX_SIDE) return true;
    const DecodedArgument* a = Arg(pixelsArg);
    ReportScriptErrorFormatted(MSG_EDIT_VALUE_RANGE, 1, CommandName(), ArgName(pixelsArg), a != nullptr ? a->value : 0,
                               1, int64_t{EDIT_MAX_SIDE});
    return false;
}

int RunFirstGroup(const EditCall* call, const FirstGroupEntry& e) {
    if (e.maximum != 0 && static_cast<uint32_t>(call->value) > e.maximum) {
        ReportScriptErrorFormatted(MSG_EDIT_VALUE_RANGE, 1, CommandName(), ArgName(6), call->value, 0,
                                   int64_t{e.maximum});
        return -1;
    }
    if (e.rectMessage != 0 && RectangleGiven()) {
        ReportScriptErrorFormatted(e.rectMessage, 1, CommandName(), ArgName(e.argument));
        return -1;
    }
    const int64_t own = Arg(e.argument)->value;
    int rc = 0;
    if (e.kind == EDIT_RESIZE) {
        if (!CheckDestinationSide(call->size100[0], 13) || !CheckDestinationSide(call->size100[1], 14)) return -1;
        const int32_t mode = e.argument == 21 ? 10 : static_cast<uint8_t>(WrapAdd(e.op, own));
        rc = ResizeCg(call->nodes[0], call->nodes[1], Low32(call->hundredths[0]), Low32(call->hundredths[1]),
                      Low32(call->hundredths[2]), Low32(call->hundredths[3]), call->size100[0], call->size100[1],
                      call->count, mode);
    } else if (e.kind == EDIT_ROTATE) {
        rc = RotateCg(call->nodes[0], call->nodes[1], Low32(call->value), call->count, Low32(WrapAdd(e.op, own)));
    } else {
        rc = RunPixelOp(e.op, call->nodes[0], call->nodes[1], call->rect[0], call->rect[1], call->rect[2],
                        call->rect[3], Low32(call->value), static_cast<uint32_t>(call->colour), call->count, e.fillMode);
    }
    return rc != 0 ? -1 : 0;
}

// ---- text -------------------------------------------------------------------------------------

// Argument 58: the text of argument 8 drawn from the rectangle's top-left corner, character by
// character, in the current font slot's settings with the value as the outline-or-shadow width.
// 0, or -1 without a text.
int DrawEditText(const EditCall* call) {
    const DecodedArgument* text = Arg(8);
    if (text == nullptr) return -1;
    const FontSlot& slot = FontSlotTable[CurrentFontSlot];
    const TextCharStyle style{slot.colour1,  slot.colour2,   slot.gradientKind, slot.orientation, slot.cellWidth,
                              slot.cellHeight, slot.bold,    slot.smoothing,    Low32(call->value), slot.blitMode};
    int64_t x = call->rect[0];
    const int32_t y = call->rect[1];
    for (const char* p = ArgText(text); *p != '\0';) {
        // One character: a lead byte and its trail byte, or one byte (also a lead byte at the end).
        char character[3] = {p[0], '\0', '\0'};
        const size_t bytes = ShiftJisCharBytes(p) == 2 && p[1] != '\0' ? 2 : 1;
        if (bytes == 2) character[1] = p[1];
        x += DrawTextChar(character, style, Low32(x), y, call->nodes[0]);
        p += bytes;
    }
    return 0;
}

// ---- second group -------------------------------------------------------------------------------

struct SecondGroupEntry {
    int32_t argument;
    int32_t needsMessage;  // refused without a second CG (0 = no need)
};

const SecondGroupEntry SECOND_GROUP[] = {
    {31, MSG_EDIT_COMPOSE_NO_SECOND}, {32, MSG_EDIT_COMPOSE_NO_SECOND}, {33, MSG_EDIT_COMPOSE_NO_SECOND},
    {34, MSG_EDIT_COMPOSE_NO_SECOND}, {35, MSG_EDIT_COMPOSE_NO_SECOND}, {36, MSG_EDIT_COMPOSE_NO_SECOND},
    {37, 0}, {38, 0}, {59, MSG_EDIT_COPY_NO_SECOND}, {60, MSG_EDIT_COPY_NO_SECOND},
    {61, MSG_EDIT_SWAP_NO_SECOND}, {62, MSG_EDIT_SWAP_NO_SECOND}, {63, 0},
};

int RunSecondGroup(const EditCall* call, int32_t argument) {
    TreeNode* const* n = call->nodes;
    const int32_t x = Low32(call->given[0]), y = Low32(call->given[1]);
    const int32_t value = Low32(call->value);
    switch (argument) {
    case 31: return BlitCgOnto(n[0], n[1], x, y);
    case 32: return BlitCgWithTargetOpacity(n[0], n[1], x, y);
    case 33: return n[2] != nullptr ? CrossfadeCgs(n[0], n[1], n[2], x, y, value) : 0;
    case 34:
        return n[2] != nullptr && n[3] != nullptr ? WipeByRuleCg(n[0], n[1], n[2], n[3], x, y, value, Low32(call->colour))
                                                  : 0;
    case 35: return MaskDifferences(n[0], n[1], x, y);
    case 36: return MaskEqualities(n[0], n[1], x, y);
    case 37:
        if (static_cast<uint32_t>(call->value) > 15) {
            ReportScriptErrorFormatted(MSG_EDIT_VALUE_RANGE, 1, CommandName(), ArgName(6), call->value, 0, int64_t{15});
            return -1;
        }
        return TrimToOpaqueBounds(n[0], n[1], call->count, value);
    case 38:
        return AddCgMargins(n[0], n[1], call->count, call->given[0], call->given[2], call->given[1], call->given[3]);
    case 59:
    case 60:
        return RunPixelOp(argument == 59 ? 6 : 7, n[0], n[1], call->rect[0], call->rect[1], call->rect[2], call->rect[3],
                          value, static_cast<uint32_t>(call->colour), call->count, 0);
    case 61:
    case 62:
        if (RectangleGiven()) {
            ReportScriptErrorFormatted(MSG_EDIT_SWAP_RECT, 1, CommandName(), ArgName(argument));
            return -1;
        }
        return SwapCgNodes(n[0], n[1], argument == 61 ? 1 : 2);
    case 63:
        PasteCgBySprite(n[0], n[1]);  // a failed upload is only logged
        return 0;
    default: return 0;
    }
}

int RunEdit(EditCall* call) {
    const int found = FindTarget(call);
    if (found <= 0) return found;
    if (FindFurtherCgs(call) != 0) return -1;
    ReadRectangles(call);
    for (const FirstGroupEntry& e : FIRST_GROUP) {
        if (Arg(e.argument) != nullptr) return RunFirstGroup(call, e);
    }
    if (const DecodedArgument* slot = Arg(57)) SelectFontSlot(Low32(slot->value));
    if (Arg(58) != nullptr && DrawEditText(call) != 0) return -1;
    for (const SecondGroupEntry& e : SECOND_GROUP) {
        if (Arg(e.argument) == nullptr) continue;
        // Swaps check their rectangle before their second CG.
        if ((e.argument == 61 || e.argument == 62) && RectangleGiven()) return RunSecondGroup(call, e.argument);
        if (e.needsMessage != 0 && call->count < 1) {
            ReportScriptErrorFormatted(e.needsMessage, 1, CommandName(), ArgName(e.argument));
            return -1;
        }
        return RunSecondGroup(call, e.argument) != 0 ? -1 : 0;
    }
    SelectFontSlot(0);
    return 0;
}

// Copies a 261-byte text of one record into another's.
void CopyRecordText(char* to, const char* from) {
    if (to != nullptr && from != nullptr && to != from) std::memcpy(to, from, CG_TEXT_BYTES);
}

// Op 6: the second CG takes the target's display properties.
void TakeDisplayProperties(CgImage* s, const CgImage* t) {
    s->visible = t->visible;
    s->opacity = t->opacity;
    s->x = t->x;
    s->y = t->y;
    s->maskThreshold = t->maskThreshold;
    s->maskSoftness = t->maskSoftness;
    s->blendMode = t->blendMode;
    s->hasAlpha = t->hasAlpha;
    CopyRecordText(s->maskPath, t->maskPath);
    CopyRecordText(s->gpuText, t->gpuText);
    if (s != t) ReleaseGifFrames(s);
}

template <typename Field>
void Exchange(Field* a, Field* b) {
    const Field t = *a;
    *a = *b;
    *b = t;
}

}  // namespace

int CmdCgEdit() {
    if (DecodeArguments(CG_EDIT_SLOT) != 0) return -1;
    EditCall call{};
    return RunEdit(&call);
}

int RunPixelOp(int32_t op, TreeNode* target, TreeNode* second, int32_t left, int32_t top, int32_t right,
               int32_t bottom, int32_t value, uint32_t colour, int32_t count, int32_t mode) {
    CgImage* t = EditRecord(target);
    if (t == nullptr || t->pixels == nullptr) return 0;
    if (op < 0 || op >= PIXEL_OP_COUNT || PixelFilterTable[op] == nullptr) return 0;
    const int32_t w = t->width, h = t->height;
    // A reversed or outside rectangle has no pixels to work on.
    if (left < 0 || top < 0 || right >= w || bottom >= h || right < left || bottom < top) return 0;
    const PixelFilter filter = PixelFilterTable[op];
    const PixelOpArea area{left, top, right, bottom, w, h, right - left + 1, bottom - top + 1};
    const PixelOpParams params{value, colour, t->hasAlpha, mode, t};
    const bool wholeImage = op == 17 || op == 22;
    if (count == 0 && wholeImage) {
        filter(t->pixels, t->pixels, area, params);
        MarkDirtyUpwards(target);
        return 0;
    }
    CgImage* s = count == 0 ? t : EditRecord(second);
    if (s == nullptr) return 0;
    const int32_t bw = wholeImage ? w : area.rw, bh = wholeImage ? h : area.rh;
    uint8_t* buffer = AllocEditPixels(bw, bh, false);
    if (buffer == nullptr) return -1;
    int rc;
    if (wholeImage) {
        std::memcpy(buffer, t->pixels, static_cast<size_t>(w) * h * 4);
        rc = filter(buffer, buffer, area, params);
    } else {
        rc = filter(buffer, t->pixels, area, params);
    }
    if (rc != 0) {
        std::free(buffer);
        return -1;
    }
    ReplaceCgPixels(count == 0 ? target : second, s, buffer, bw, bh);
    if (count == 0) return 0;
    if (op == 6) TakeDisplayProperties(s, t);
    s->hasAlpha = t->hasAlpha;
    return 0;
}

int SwapSortKeys(TreeNode* a, TreeNode* b) {
    if (a == nullptr || b == nullptr) return 0;
    const int64_t ka = a->sortKey, kb = b->sortKey;
    MoveNodeToSortKey(a, kb);
    MoveNodeToSortKey(b, ka);
    return 1;
}

int SwapCgNodes(TreeNode* a, TreeNode* b, int32_t mode) {
    if (a == nullptr || b == nullptr) return 0;
    MarkDirtyUpwards(a);
    MarkDirtyUpwards(b);
    SwapSortKeys(a, b);
    Exchange(&a->name, &b->name);
    Exchange(&a->nameLength, &b->nameLength);
    // Each node keeps its own folder bit in the hash, so look-ups by kind still find it.
    const uint32_t ha = a->nameHash & 0x7FFFFFFFu, hb = b->nameHash & 0x7FFFFFFFu;
    a->nameHash = hb | (a->isFolder ? 0x80000000u : 0u);
    b->nameHash = ha | (b->isFolder ? 0x80000000u : 0u);
    CgImage* ca = EditRecord(a);
    CgImage* cb = EditRecord(b);
    if (ca == nullptr || cb == nullptr || mode < 1 || mode > 2) return 0;
    Exchange(&ca->x, &cb->x);
    Exchange(&ca->y, &cb->y);
    if (mode == 2) {
        Exchange(&ca->visible, &cb->visible);
        Exchange(&ca->opacity, &cb->opacity);
        Exchange(&ca->maskThreshold, &cb->maskThreshold);
        Exchange(&ca->maskSoftness, &cb->maskSoftness);
        Exchange(&ca->blendMode, &cb->blendMode);
    }
    return 0;
}

void RecompositeFolder(TreeNode* node) { ComposeCgTree(node, 1); }

void InstallImageEditCommands() {
    InstallCommandHandler(CG_EDIT_SLOT, CmdCgEdit);
    InstallCommandHandler(FRAME_SET_SLOT, CmdFrameSet);
    InstallCommandHandler(RELEASE_FRAME_SET_SLOT, CmdReleaseFrameSet);
    InstallCommandHandler(QUERY_FRAME_SET_SLOT, CmdQueryFrameSet);
}
