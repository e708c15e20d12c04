// The CG object, delete and query commands. Each decodes its own arguments (argument n is
// parameter id n - 1), resolves the CG's script path against the current CG folder and works on
// the node and its CgImage record.
#include "image/cg_commands.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/object_tree.h"
#include "core/wrap_arith.h"
#include "draw/compositor.h"
#include "image/cg_image.h"
#include "image/gif_reader.h"
#include "image/image_load.h"
#include "script/command_table.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/variables.h"
#include "tree_payloads.h"
#include "window_context.h"

namespace {

// "レイヤ画像とマスクレイヤ画像のサイズが異なります。" in Shift-JIS.
const char MASK_SIZE_TEXT[] =
    "\x83\x8C\x83\x43\x83\x84\x89\xE6\x91\x9C\x82\xC6\x83\x7D\x83\x58\x83\x4E\x83\x8C\x83\x43"
    "\x83\x84\x89\xE6\x91\x9C\x82\xCC\x83\x54\x83\x43\x83\x59\x82\xAA\x88\xD9\x82\xC8\x82\xE8"
    "\x82\xDC\x82\xB7\x81\x42";

enum : int32_t {
    NODE_LEAF = 0,
    NODE_FOLDER = 1,
    CG_TEXT_MAX = CG_TEXT_BYTES - 1,  // bytes of a stored text without its terminator
};

// Argument n (numbered from 1) of the current decoding, or null.
const DecodedArgument* Arg(int32_t n) { return GivenArgument(n - 1); }
const char* ArgText(const DecodedArgument* a) { return a != nullptr && a->text != nullptr ? a->text : ""; }

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Copies text into a record's 261-byte buffer, cut at 260 bytes.
void StoreText(char* buffer, const char* text) {
    if (buffer == nullptr) return;
    const size_t n = std::strlen(text);
    const size_t kept = n < size_t{CG_TEXT_MAX} ? n : size_t{CG_TEXT_MAX};
    std::memcpy(buffer, text, kept);
    buffer[kept] = '\0';
}

CgImage* RecordOf(TreeNode* node) { return node != nullptr ? static_cast<CgImage*>(node->payload) : nullptr; }

// Resolves a script path against the current CG folder (spaces not allowed): 0 leaf, 1 folder,
// -1 error (reported by the resolver).
int ResolveCgPath(char* out, const char* scriptPath) {
    return ResolveScriptPath(out, TREE_PATH_SIZE, scriptPath, CurrentCgFolder, 0);
}

// ---- CG object command ----------------------------------------------------------------------

// The state one CG object command works on.
struct CgObjectCall {
    char path[TREE_PATH_SIZE];       // the CG's tree path
    char maskPath[TREE_PATH_SIZE];   // the mask CG's tree path
    char sharePath[TREE_PATH_SIZE];  // the share source's tree path
    int32_t folder;                  // 1 for a folder path
    TreeNode* node;
    CgImage* cg;
    int64_t width;                   // argument 7, -1 when absent
    int64_t height;                  // argument 8, -1 when absent
    int64_t key;                     // argument 6 applied, -1 when absent
    bool changed;
};

int ReportWithName(int32_t id) {
    ReportScriptErrorFormatted(id, 1, CommandSlotName(CG_OBJECT_SLOT));
    return -1;
}

// A new leaf: from an image (argument 30) or as a further reference (argument 31). 0 made;
// 1 nothing to do; -1 failure.
int CreateLeaf(CgObjectCall* call) {
    const DecodedArgument* image = Arg(30);
    const DecodedArgument* share = Arg(31);
    if (image == nullptr && share == nullptr) {
        if (!EngineFlagTable[1]) return 1;
        ReportScriptErrorFormatted(MSG_CG_NOTHING_TO_CREATE, 1, CommandSlotName(CG_OBJECT_SLOT), call->path);
        return -1;
    }
    if (call->key == -1) return ReportWithName(MSG_CG_NO_SORT_KEY);
    CgImage* source = nullptr;
    if (image == nullptr) {
        // The source is found before the node is made, so a failed share leaves no node without
        // a record in the tree.
        if (ArgText(share)[0] == '\0') return -1;
        if (ResolveCgPath(call->sharePath, ArgText(share)) < 0) return -1;
        source = RecordOf(FindNodeByPath(CgTreeRoot, call->sharePath, NODE_LEAF));
        if (source == nullptr) {
            ReportScriptErrorFormatted(MSG_CG_SHARE_MISSING, 1, CommandSlotName(CG_OBJECT_SLOT), call->sharePath);
            return -1;
        }
    }
    call->node = CreateCgNode(CgTreeRoot, call->path, 0, call->key);
    if (call->node == nullptr) return -1;
    call->cg = source != nullptr ? ShareCgImage(call->node, source) : CreateNodeCgImage(call->node);
    return call->cg != nullptr ? 0 : -1;
}

// A new folder: needs both sizes and a key. 0 made; 1 nothing to do; -1 failure.
int CreateFolder(CgObjectCall* call) {
    if (Arg(30) != nullptr || Arg(31) != nullptr) return ReportWithName(MSG_CG_FOLDER_IMAGE);
    if (Arg(7) == nullptr || Arg(8) == nullptr || call->key == -1) return 1;
    call->cg = CreateFolderCg(call->path, static_cast<int32_t>(call->width), static_cast<int32_t>(call->height),
                              call->key);
    if (call->cg == nullptr) return -1;
    call->node = FindNodeByPath(CgTreeRoot, call->path, NODE_FOLDER);
    return call->node != nullptr ? 0 : -1;
}

// Argument 32: the mask CG's blue channel becomes this CG's alpha. 0, or -1 for sizes that
// differ.
int ApplyMaskCg(CgObjectCall* call) {
    const char* text = ArgText(Arg(32));
    if (text[0] == '\0' || ResolveCgPath(call->maskPath, text) < 0) return 0;
    CgImage* mask = RecordOf(FindNodeByPath(CgTreeRoot, call->maskPath, NODE_LEAF));
    if (mask == nullptr) return 0;
    CgImage* cg = call->cg;
    if (mask->width != cg->width || mask->height != cg->height) {
        ShowMessageBox(nullptr, MASK_SIZE_TEXT);
        QuitFlag = 1;
        return -1;
    }
    if (mask->pixels == nullptr || cg->pixels == nullptr) return 0;
    const int64_t count = int64_t{cg->width} * cg->height;
    for (int64_t i = 0; i < count; i++) cg->pixels[i * 4 + 3] = mask->pixels[i * 4];
    cg->hasAlpha = 1;
    return 0;
}

// Arguments 4 and 5: a new position first marks the old place.
void ApplyPosition(CgObjectCall* call, int32_t n, int64_t* field) {
    const DecodedArgument* a = Arg(n);
    if (a == nullptr) return;
    const int64_t value = static_cast<int32_t>(ApplyArgOperator(a->assignOperator, *field, a->value));
    if (value == *field) return;
    if (call->folder) {
        MarkPlacementDirtyUpwards(call->node);
    } else {
        MarkDirtyUpwards(call->node);
    }
    *field = value;
    call->changed = true;
}

// Arguments 7 and 8 on a folder: a new size with a cleared buffer holding the recomposed
// children. A side below 1 is not stored (no buffer can be made for it).
int ResizeFolderSide(CgObjectCall* call, int32_t n) {
    const DecodedArgument* a = Arg(n);
    if (a == nullptr) return 0;
    CgImage* cg = call->cg;
    MarkPlacementDirtyUpwards(call->node);
    const int32_t value = static_cast<int32_t>(a->value);
    const int32_t width = n == 7 ? value : cg->width;
    const int32_t height = n == 8 ? value : cg->height;
    if (width < 1 || height < 1) return 0;
    uint8_t* pixels = AllocCgPixels(cg->pixels, width, height, nullptr);
    if (pixels == nullptr) return -1;
    cg->pixels = pixels;
    cg->width = width;
    cg->height = height;
    cg->wholeDirty = 1;
    cg->hasDirtyRect = 1;
    cg->dirtyRect = CgRect{0, 0, int64_t{width} - 1, int64_t{height} - 1};
    std::memset(cg->pixels, 0, static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
    MarkPlacementDirtyUpwards(call->node);
    if (CgTreeRoot != nullptr) ApplyPendingVisibility(CgTreeRoot->firstChild);
    ComposeCgTree(call->node, 1);
    return 0;
}

// Arguments 7 and 8 on a leaf: the loaded image's canvas is cut or widened (new area opaque
// black). Needs both sizes and an image load in the same command.
int ResizeLeafCanvas(CgObjectCall* call) {
    if (Arg(7) == nullptr && Arg(8) == nullptr) return 0;
    if (Arg(30) == nullptr) return ReportWithName(MSG_CG_RESIZE_NO_IMAGE);
    if (Arg(7) == nullptr || Arg(8) == nullptr) return ReportWithName(MSG_CG_RESIZE_ONE_SIDE);
    CgImage* cg = call->cg;
    MarkDirtyUpwards(call->node);
    const int32_t width = static_cast<int32_t>(call->width);
    const int32_t height = static_cast<int32_t>(call->height);
    uint8_t* pixels = AllocCgPixels(nullptr, width, height, nullptr);
    if (pixels == nullptr) return -1;
    const size_t stride = static_cast<size_t>(width) * 4;
    const uint8_t black[4] = {0, 0, 0, 0xFF};
    for (size_t i = 0; i < stride * static_cast<size_t>(height); i += 4) std::memcpy(pixels + i, black, 4);
    const int32_t keepWidth = cg->width < width ? cg->width : width;
    const int32_t keepHeight = cg->height < height ? cg->height : height;
    if (cg->pixels != nullptr) {
        for (int32_t y = 0; y < keepHeight; y++) {
            std::memcpy(pixels + stride * y, cg->pixels + static_cast<size_t>(cg->width) * 4 * y,
                        static_cast<size_t>(keepWidth) * 4);
        }
    }
    std::free(cg->pixels);
    cg->pixels = pixels;
    cg->width = width;
    cg->height = height;
    MarkDirtyUpwards(call->node);
    return 0;
}

// Stores a new value into a field and notes a change.
template <typename Field>
void Store(CgObjectCall* call, Field* field, int64_t value) {
    const Field v = static_cast<Field>(value);
    if (*field != v) call->changed = true;
    *field = v;
}

// Argument n applied to a field with ApplyArgOperator.
template <typename Field>
void ApplyRelative(CgObjectCall* call, int32_t n, Field* field) {
    if (const DecodedArgument* a = Arg(n)) Store(call, field, ApplyArgOperator(a->assignOperator, *field, a->value));
}
// Argument n applied to a field with ApplyArgOperatorClamped.
template <typename Field>
void ApplyClamped(CgObjectCall* call, int32_t n, Field* field, int64_t minimum, int64_t maximum) {
    const DecodedArgument* a = Arg(n);
    if (a != nullptr) Store(call, field, ApplyArgOperatorClamped(a->assignOperator, *field, a->value, minimum, maximum));
}
// Argument n's value stored as it stands (cut to the field's width).
template <typename Field>
void ApplyPlain(CgObjectCall* call, int32_t n, Field* field) {
    if (const DecodedArgument* a = Arg(n)) Store(call, field, a->value);
}

// A float field taken as an integer: truncated toward zero, saturated to the int64 range.
int64_t FloatAsInteger(float f) {
    if (f != f) return 0;
    if (f >= 9.2233720368547758e18f) return INT64_MAX;
    if (f <= -9.2233720368547758e18f) return INT64_MIN;
    return static_cast<int64_t>(f);
}

// Arguments 34, 36 and 37: mask threshold, mask softness, blend mode.
void ApplyMaskAndBlend(CgObjectCall* call) {
    CgImage* cg = call->cg;
    ApplyClamped(call, 34, &cg->maskThreshold, 0, 256);
    ApplyPlain(call, 36, &cg->maskSoftness);
    ApplyPlain(call, 37, &cg->blendMode);
}

// Arguments 15 to 29, in number order: the GPU drawing fields and reuseOnShrink.
void ApplyGpuFields(CgObjectCall* call) {
    CgImage* cg = call->cg;
    ApplyRelative(call, 15, &cg->gpuX);
    ApplyRelative(call, 16, &cg->gpuY);
    ApplyRelative(call, 17, &cg->gpuScaleX);
    ApplyRelative(call, 18, &cg->gpuScaleY);
    float* const reals[3] = {&cg->gpuRealA, &cg->gpuRealB, &cg->gpuRealC};
    for (int32_t n = 19; n <= 21; n++) {
        const DecodedArgument* a = Arg(n);
        if (a == nullptr) continue;
        float* field = reals[n - 19];
        const float v = static_cast<float>(ApplyArgOperator(a->assignOperator, FloatAsInteger(*field), a->value));
        if (*field != v) call->changed = true;
        *field = v;
    }
    ApplyRelative(call, 22, &cg->gpuParamA);
    ApplyRelative(call, 23, &cg->gpuParamB);
    ApplyClamped(call, 24, &cg->gpuLevel, 0, 256);
    ApplyClamped(call, 25, &cg->gpuColour, 0, 0x1000000);
    ApplyPlain(call, 26, &cg->gpuFlag);
    if (const DecodedArgument* a = Arg(27)) {
        StoreText(cg->gpuText, ArgText(a));
        call->changed = true;
    }
    ApplyClamped(call, 28, &cg->gpuShaderLevel, 0, 256);
    ApplyClamped(call, 29, &cg->reuseOnShrink, 0, 1);
}

// Finds or makes the node. 0 go on; 1 stop with 0 (nothing to do); -1 failure.
int FindOrCreate(CgObjectCall* call) {
    const int resolved = ResolveCgPath(call->path, ArgText(Arg(1)));
    if (resolved < 0) return -1;
    call->folder = resolved;
    call->node = FindNodeByPath(CgTreeRoot, call->path, static_cast<int8_t>(resolved));
    const DecodedArgument* w = Arg(7);
    const DecodedArgument* h = Arg(8);
    call->width = w != nullptr ? w->value : -1;
    call->height = h != nullptr ? h->value : -1;
    call->key = -1;
    if (const DecodedArgument* k = Arg(6)) {
        const int64_t current = call->node != nullptr ? call->node->sortKey : 1;
        call->key = ApplyArgOperatorMin(k->assignOperator, current, k->value, 1);
        if (call->node != nullptr && MoveNodeToSortKey(call->node, call->key)) call->changed = true;
    }
    if (call->node != nullptr) {
        call->cg = RecordOf(call->node);
        return call->cg != nullptr ? 0 : -1;
    }
    return call->folder ? CreateFolder(call) : CreateLeaf(call);
}

int RunCgObject(CgObjectCall* call) {
    const int found = FindOrCreate(call);
    if (found != 0) return found < 0 ? -1 : 0;
    CgImage* cg = call->cg;
    if (const DecodedArgument* image = Arg(30)) {
        if (call->folder) return ReportWithName(MSG_CG_FOLDER_IMAGE);
        MarkDirtyUpwards(call->node);
        if (LoadImageIntoCg(cg, ArgText(image)) != 0) {
            QuitFlag = 1;
            return -1;
        }
        call->changed = true;
    }
    if (ApplyMaskCg(call) != 0) return -1;
    if (const DecodedArgument* a = Arg(35)) StoreText(cg->maskPath, ArgText(a));
    if (const DecodedArgument* a = Arg(2)) {
        cg->pendingVisible = static_cast<uint8_t>(a->value);
        cg->pendingVisibleSet = 1;
    }
    if (const DecodedArgument* a = Arg(3)) {
        cg->pendingOpacity = static_cast<int16_t>(ApplyArgOperatorClamped(a->assignOperator, cg->opacity, a->value, 0, 256));
        cg->pendingOpacitySet = 1;
    }
    ApplyPosition(call, 4, &cg->x);
    ApplyPosition(call, 5, &cg->y);
    if (call->folder) {
        if (ResizeFolderSide(call, 7) != 0 || ResizeFolderSide(call, 8) != 0) return -1;
    } else if (ResizeLeafCanvas(call) != 0) {
        return -1;
    }
    ApplyMaskAndBlend(call);
    ApplyGpuFields(call);
    if (Arg(14) != nullptr) CaptureScreenToCg(call->node);
    if (const DecodedArgument* a = Arg(39)) cg->userValue = ApplyArgOperator(a->assignOperator, cg->userValue, a->value);
    if (call->changed) MarkDirtyUpwards(call->node);
    return 0;
}

// ---- CG query command -----------------------------------------------------------------------

// The query arguments in the order that chooses among them.
const int32_t QUERY_ORDER[] = {2, 3, 4, 9, 10, 11, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18, 19, 20};
enum : int32_t { QUERY_OUTPUT = 21, QUERY_X = 22, QUERY_Y = 23 };

uint32_t PixelAt(const CgImage* cg, int64_t x, int64_t y) {
    uint32_t v;
    std::memcpy(&v, cg->pixels + (y * cg->width + x) * 4, 4);
    return v;
}

bool Inside(const CgImage* cg, int64_t x, int64_t y) {
    return cg->pixels != nullptr && x >= 0 && y >= 0 && x < cg->width && y < cg->height;
}

// Queries 15 to 17: the pixel under a window position (argument 22/23, else the mouse of the
// window given by the argument's value, clamped to 0..3). -1 when outside the window or the CG.
int64_t QueryWindowPixel(TreeNode* node, const CgImage* cg, int32_t query, int64_t windowValue) {
    const int32_t w = static_cast<int32_t>(Clamp(windowValue, 0, WINDOW_COUNT - 1));
    const WindowContext* window = WindowContextTable[w];
    if (window == nullptr) return -1;
    const DecodedArgument* ax = Arg(QUERY_X);
    const DecodedArgument* ay = Arg(QUERY_Y);
    const int64_t px = ax != nullptr ? ax->value : window->mouseX;
    const int64_t py = ay != nullptr ? ay->value : window->mouseY;
    if (px < 0 || py < 0 || px >= window->width || py >= window->height) return -1;
    int64_t offsetX = 0, offsetY = 0;
    for (TreeNode* n = node; n != nullptr && n->name != nullptr; n = n->parent) {
        if (const CgImage* r = RecordOf(n)) {
            offsetX += r->x;
            offsetY += r->y;
        }
    }
    const int64_t x = px - offsetX, y = py - offsetY;
    if (!Inside(cg, x, y)) return -1;
    const uint32_t pixel = PixelAt(cg, x, y);
    if (query == 15) return pixel & 0xFFFFFF;
    if (query == 16) return pixel >> 24;
    return static_cast<int32_t>(pixel);
}

// Query 19: one side of the box around all pixels with non-zero alpha (-1 each when none).
int64_t QueryAlphaBox(const CgImage* cg) {
    const DecodedArgument* side = Arg(QUERY_X);
    const int64_t which = side != nullptr ? side->value : 0;
    if (which < 1 || which > 4) return 0;
    int64_t left = -1, top = -1, right = -1, bottom = -1;
    for (int64_t y = 0; cg->pixels != nullptr && y < cg->height; y++) {
        for (int64_t x = 0; x < cg->width; x++) {
            if ((PixelAt(cg, x, y) >> 24) == 0) continue;
            if (left < 0 || x < left) left = x;
            if (x > right) right = x;
            if (top < 0) top = y;
            bottom = y;
        }
    }
    const int64_t sides[4] = {top, bottom, left, right};
    return sides[which - 1];
}

// The numeric queries other than 18 (which needs its positions checked first).
int64_t QueryNumber(TreeNode* node, const CgImage* cg, int32_t query, const DecodedArgument* a) {
    switch (query) {
    case 2: return 1;
    case 3: return static_cast<int8_t>(cg->visible);
    case 4: return cg->opacity;
    case 9: return cg->maskThreshold;
    case 11: return cg->maskSoftness;
    case 5: return cg->x;
    case 6: return cg->y;
    case 7: return node->sortKey;
    case 12: return static_cast<int8_t>(cg->blendMode);
    case 13: return cg->width;
    case 14: return cg->height;
    case 15:
    case 16:
    case 17: return QueryWindowPixel(node, cg, query, a->value);
    case 19: return QueryAlphaBox(cg);
    case 20: return cg->userValue;
    default: return 0;
    }
}

// The value of the chosen query into *value; false after a reported error.
bool QueryValue(TreeNode* node, const CgImage* cg, int32_t query, const DecodedArgument* a, int64_t* value) {
    *value = QueryNumber(node, cg, query, a);
    if (query != 18) return true;
    const DecodedArgument* ax = Arg(QUERY_X);
    const DecodedArgument* ay = Arg(QUERY_Y);
    if (ax == nullptr || ay == nullptr) {
        ReportScriptErrorFormatted(MSG_CG_QUERY_NO_POSITION, 1, CommandSlotName(CG_QUERY_SLOT),
                                   ParameterSlotName(CG_QUERY_SLOT, 17));
        return false;
    }
    *value = Inside(cg, ax->value, ay->value) ? int64_t{PixelAt(cg, ax->value, ay->value) & 0xFFFFFF} : int64_t{-1};
    return true;
}

// A missing CG: 0 into a number, the empty text into a string.
void StoreMissing(int32_t var, int32_t index) {
    const ScriptVariable* v = FindVariable(var);
    if (v == nullptr) return;
    if (v->type == VARIABLE_INTEGER || v->type == VARIABLE_REAL) SetIntegerElement(var, index, 0);
    if (v->type == VARIABLE_STRING) SetStringElement(var, index, "");
}

}  // namespace

const char* CommandSlotName(int32_t slot) {
    if (slot >= 0 && static_cast<uint32_t>(slot) < CommandInfoTable.count && CommandInfoTable.commands != nullptr) {
        return CommandInfoTable.commands[slot].name;
    }
    return "";
}

const char* ParameterSlotName(int32_t slot, int32_t parameterId) {
    if (slot < 0 || static_cast<uint32_t>(slot) >= CommandInfoTable.count || CommandInfoTable.commands == nullptr) {
        return "";
    }
    const CommandInfo& info = CommandInfoTable.commands[slot];
    return parameterId >= 0 && parameterId < info.parameterCount ? info.parameters[parameterId].name : "";
}

int64_t ApplyArgOperatorClamped(int32_t op, int64_t current, int64_t argument, int64_t minimum,
                                int64_t maximum) {
    switch (op) {
    case ARG_OP_ASSIGN:
        return argument;
    case ARG_OP_ADD: {
        const int64_t v = WrapAdd(current, argument);
        return v > maximum ? maximum : v;
    }
    case ARG_OP_SUBTRACT: {
        const int64_t v = WrapSubtract(current, argument);
        return v < minimum ? minimum : v;
    }
    case ARG_OP_MULTIPLY:
        return Clamp(WrapMultiply(current, argument), minimum, maximum);
    case ARG_OP_DIVIDE:
        if (argument == 0) return current;
        // The most negative value divided by -1 wraps to itself instead of trapping.
        return Clamp(argument == -1 ? WrapSubtract(0, current) : current / argument, minimum, maximum);
    default:
        return current;
    }
}

int CmdCgObject() {
    if (DecodeArguments(CG_OBJECT_SLOT) != 0) return -1;
    CgObjectCall call{};
    return RunCgObject(&call);
}

void FreeChildNodes(TreeNode* node) {
    if (node == nullptr) return;
    while (TreeNode* child = node->firstChild) {
        if (child->isFolder) FreeChildNodes(child);
        FreeCgNode(child);
    }
}

void DeleteCgFolder(TreeNode* node) {
    FreeChildNodes(node);
    FreeCgNode(node);
}

int CmdCgDelete() {
    if (DecodeArguments(CG_DELETE_SLOT) != 0) return -1;
    char path[TREE_PATH_SIZE];
    const int resolved = ResolveCgPath(path, ArgText(Arg(1)));
    if (resolved < 0) return -1;
    TreeNode* node = FindNodeByPath(CgTreeRoot, path, static_cast<int8_t>(resolved));
    if (RecordOf(node) == nullptr) return 0;
    MarkDirtyUpwards(node);
    if (resolved == NODE_FOLDER) {
        DeleteCgFolder(node);
    } else {
        FreeCgNode(node);
    }
    return 0;
}

int CmdCgQuery() {
    if (DecodeArguments(CG_QUERY_SLOT) != 0) return -1;
    char path[TREE_PATH_SIZE];
    const int resolved = ResolveCgPath(path, ArgText(Arg(1)));
    if (resolved < 0) return -1;
    TreeNode* node = FindNodeByPath(CgTreeRoot, path, static_cast<int8_t>(resolved));
    const DecodedArgument* out = Arg(QUERY_OUTPUT);
    const int32_t var = out != nullptr ? out->referenceVariable : 0;
    const int32_t index = out != nullptr ? out->referenceElement : 0;
    const CgImage* cg = RecordOf(node);
    if (cg == nullptr) {
        if (out != nullptr) StoreMissing(var, index);
        return 0;
    }
    int32_t query = 0;
    const DecodedArgument* chosen = nullptr;
    for (int32_t n : QUERY_ORDER) {
        if ((chosen = Arg(n)) != nullptr) {
            query = n;
            break;
        }
    }
    if (query == 10) {
        if (out != nullptr) SetStringElement(var, index, cg->maskPath != nullptr ? cg->maskPath : "");
        return 0;
    }
    int64_t value = 0;
    if (!QueryValue(node, cg, query, chosen, &value)) return -1;
    if (out != nullptr) SetIntegerElement(var, index, value);
    return 0;
}
