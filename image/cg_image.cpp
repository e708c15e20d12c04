// CgImage upkeep: record creation and sharing, the pixel allocation rule, node creation and
// freeing, the key colour, coarse dirty marking and the pending visibility pass.
#include "image/cg_image.h"
#include "image/gif_reader.h"

#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/object_tree.h"
#include "core/span_kernels.h"
#include "draw/compositor.h"
#include "draw/gpu_tiles.h"
#include "tree_payloads.h"
#include "window_context.h"

const uint32_t KeyColour = 0x00808080u;

namespace {

// "ＣＧサイズが大きすぎます。X=%d, Y=%d" in Shift-JIS.
const char kTooLargeText[] =
    "\x82\x62\x82\x66\x83\x54\x83\x43\x83\x59\x82\xAA\x91\xE5\x82\xAB\x82\xB7\x82\xAC\x82\xDC"
    "\x82\xB7\x81\x42X=%d, Y=%d";
// "メモリ確保エラーです。[%s](%d, %d)" in Shift-JIS.
const char kAllocFailedLog[] =
    "\x83\x81\x83\x82\x83\x8A\x8A\x6D\x95\xDB\x83\x47\x83\x89\x81\x5B\x82\xC5\x82\xB7\x81\x42"
    "[%s](%d, %d)";

// Releases what a record owns; the record stays.
void ReleaseCgBuffers(CgImage* cg) {
    ReleaseGifFrames(cg);
    ReleaseCgTextures(cg);
    std::free(cg->pixels);
    std::free(cg->maskPath);
    std::free(cg->gpuText);
    cg->pixels = nullptr;
    cg->maskPath = nullptr;
    cg->gpuText = nullptr;
}

// Start of the last part of a tree path, stepping over two-byte Shift-JIS characters so that a
// second byte 0x2F is never taken for a separator.
const char* LastPathPart(const char* path) {
    const char* last = path;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p;) {
        if (ShiftJisLeadBytes[*p] && p[1]) {
            p += 2;
            continue;
        }
        if (*p == '/') last = reinterpret_cast<const char*>(p + 1);
        ++p;
    }
    return last;
}

// Clears the root of every window that shows node, and the drag layer when it is node. Done
// whatever the record's window-root mark says: the main window's root is made at start-up
// without the mark, and a freed node must never stay reachable from a window.
void ForgetWindowRoot(const TreeNode* node) {
    for (WindowContext* w : WindowContextTable) {
        if (w && w->rootCg == node) w->rootCg = nullptr;
    }
    for (CompositorWindow& w : CompositorWindows) {
        if (w.rootCg == node) w.rootCg = nullptr;
    }
    // The drag layer names its node and record; with the node gone a click starts no drag.
    if (DragLayerState.layerNode == node) {
        DragLayerState.layerNode = nullptr;
        DragLayerState.layer = nullptr;
    }
}

}  // namespace

int64_t CgPixelBufferBytes(int32_t width, int32_t height) {
    if (width < 1 || height < 1) return -1;
    const int64_t bytes = int64_t{width} * 4 * (int64_t{height} + 1) + 4;
    if (bytes > int64_t{0xFFFFFFFF}) return -1;
    return bytes;
}

int AttachNewCgImage(TreeNode* node) {
    if (!node) return 1;
    auto* cg = static_cast<CgImage*>(AllocZeroed(sizeof(CgImage)));
    char* mask = static_cast<char*>(AllocZeroed(CG_TEXT_BYTES));
    char* text = static_cast<char*>(AllocZeroed(CG_TEXT_BYTES));
    if (!cg || !mask || !text) {
        std::free(cg);
        std::free(mask);
        std::free(text);
        ReportEngineError(100010, 1);
        return 1;
    }
    cg->visible = 1;
    cg->opacity = 256;
    cg->width = 1;
    cg->height = 1;
    cg->maskThreshold = 256;
    cg->gpuLevel = 128;
    cg->gpuColour = 0x808080;
    cg->maskPath = mask;
    cg->gpuText = text;
    node->payload = cg;
    cg->refCount += 1;
    return 0;
}

CgImage* CreateNodeCgImage(TreeNode* node) {
    if (!node || AttachNewCgImage(node) != 0) return nullptr;
    return static_cast<CgImage*>(node->payload);
}

int AddCgImageReference(TreeNode* node, CgImage* record) {
    if (node && record) {
        node->payload = record;
        record->refCount += 1;
    }
    return 0;
}

CgImage* ShareCgImage(TreeNode* node, CgImage* record) {
    if (!node) return nullptr;
    AddCgImageReference(node, record);
    return record;
}

void ReportCgTooLarge(int64_t width, int64_t height) {
    ShowMessageBox("", kTooLargeText, width, height);
    ReportEngineError(100010, 1);
}

uint8_t* AllocCgPixels(uint8_t* old, int32_t width, int32_t height, const char* fileName) {
    if (width > CG_MAX_WIDTH) {
        ReportCgTooLarge(width, height);
        return nullptr;
    }
    const int64_t bytes = CgPixelBufferBytes(width, height);
    uint8_t* buffer = nullptr;
    if (bytes > 0) buffer = static_cast<uint8_t*>(std::realloc(old, static_cast<size_t>(bytes)));
    if (!buffer) {
        DebugLog("", kAllocFailedLog, fileName ? fileName : "", width, height);
        if (fileName) {
            ReportEngineErrorFormatted(104030, 1, fileName);
        } else {
            ReportEngineError(100010, 1);
        }
        return nullptr;
    }
    // The spare row and bytes are cleared: kernels and scalers may read one pixel past a row.
    const int64_t pixelBytes = int64_t{width} * 4 * height;
    std::memset(buffer + pixelBytes, 0, static_cast<size_t>(bytes - pixelBytes));
    return buffer;
}

CgImage* NewRootCgImage(int32_t width, int32_t height) {
    TreeNode holder{};
    if (AttachNewCgImage(&holder) != 0) return nullptr;
    auto* cg = static_cast<CgImage*>(holder.payload);
    // The root is a cleared record placed at 0, 0: only its size, texts and reference are set.
    cg->visible = 0;
    cg->opacity = 0;
    cg->maskThreshold = 0;
    cg->gpuLevel = 0;
    cg->gpuColour = 0;
    cg->width = width;
    cg->height = height;
    return cg;
}

void FreeCgImagePayload(CgImage* cg) {
    if (!cg) return;
    ReleaseCgBuffers(cg);
    std::free(cg);
}

TreeNode* CreateCgNode(TreeNode* root, const char* path, uint8_t isFolder, int64_t sortKey) {
    if (!path) {
        ReportEngineError(900020, 1);
        return nullptr;
    }
    TreeNode* parent = ResolveParentFolder(path, root);
    if (!parent) return nullptr;
    const char* name = LastPathPart(path);
    const size_t length = std::strlen(name);
    auto* node = static_cast<TreeNode*>(AllocZeroed(sizeof(TreeNode)));
    char* copy = static_cast<char*>(AllocZeroed(length + 1));
    if (!node || !copy) {
        std::free(node);
        std::free(copy);
        ReportEngineError(100010, 1);
        return nullptr;
    }
    std::memcpy(copy, name, length);
    node->name = copy;
    node->nameLength = static_cast<int32_t>(length);
    node->nameHash = NameHash(name, length) | (isFolder ? 0x80000000u : 0u);
    node->isFolder = isFolder;
    node->sortKey = sortKey;
    InsertChildSorted(parent, node, sortKey);
    return node;
}

CgImage* CreateFolderCg(const char* treePath, int32_t width, int32_t height, int64_t sortKey) {
    TreeNode* node = CreateCgNode(CgTreeRoot, treePath, 1, sortKey);
    if (!node) return nullptr;
    CgImage* cg = CreateNodeCgImage(node);
    if (!cg) return nullptr;
    cg->width = width;
    cg->height = height;
    cg->pixels = AllocCgPixels(nullptr, width, height, nullptr);
    if (!cg->pixels) return nullptr;  // the node stays in the tree, as the loaders expect
    PixelKernelTable.ZeroSpan(cg->pixels, static_cast<size_t>(int64_t{width} * 4 * height));
    cg->wholeDirty = 1;
    cg->hasDirtyRect = 1;
    cg->dirtyRect = CgRect{0, 0, int64_t{width} - 1, int64_t{height} - 1};
    MarkPlacementDirtyUpwards(node);
    return cg;
}

void FreeCgNode(TreeNode* node) {
    if (!node) return;
    auto* cg = static_cast<CgImage*>(node->payload);
    if (cg) cg->isWindowRoot = 0;
    ForgetWindowRoot(node);
    if (cg && cg->isMessageTarget) {
        cg->isMessageTarget = 0;
        ForgetMessageTargetNode(node);
    }
    if (node->parent) UnlinkChild(node);
    if (cg && cg->refCount > 0) {
        cg->refCount -= 1;
        // At 0 nothing refers to the record any more, so the record goes with its buffers.
        // GIF frame tables are left to the GIF reader, which owns their layout.
        if (cg->refCount == 0) FreeCgImagePayload(cg);
    }
    std::free(node->name);
    std::free(node);
}

void ApplyKeyColour(CgImage* cg) {
    if (!cg || !cg->pixels || cg->width < 1 || cg->height < 1) return;
    const int64_t count = int64_t{cg->width} * cg->height;
    uint8_t* p = cg->pixels;
    for (int64_t i = 0; i < count; ++i, p += 4) {
        if (p[3] == 0) {
            p[0] = 0x80;
            p[1] = 0x80;
            p[2] = 0x80;
        }
    }
}

void MarkPlacementDirtyUpwards(TreeNode* node) {
    for (TreeNode* n = node; n && n->payload; n = n->parent) {
        auto* cg = static_cast<CgImage*>(n->payload);
        const CgRect placement{cg->x, cg->y, cg->x + cg->width - 1, cg->y + cg->height - 1};
        cg->dirty = 1;
        if (cg->dirtyMergeCount == 0) {
            // The rectangle is anchored at the CG's own origin: the compositor clips it.
            cg->dirtyRect = CgRect{0, 0, placement.right, placement.bottom};
        } else {
            WidenCgRect(&cg->dirtyRect, placement);
        }
        cg->hasDirtyRect = 1;
        cg->dirtyMergeCount += 1;
    }
}

void ApplyPendingVisibility(TreeNode* first) {
    for (TreeNode* n = first; n; n = n->nextSibling) {
        auto* cg = static_cast<CgImage*>(n->payload);
        if (cg) {
            bool changed = false;
            if (cg->pendingVisibleSet == 1) {
                cg->pendingVisibleSet = 0;
                if (cg->pendingVisible != cg->visible) {
                    cg->visible = cg->pendingVisible;
                    changed = true;
                }
            }
            if (cg->pendingOpacitySet == 1) {
                cg->pendingOpacitySet = 0;
                if (cg->pendingOpacity != cg->opacity) {
                    cg->opacity = cg->pendingOpacity;
                    changed = true;
                }
            }
            if (changed) MarkDirtyUpwards(n);
        }
        if (n->isFolder) ApplyPendingVisibility(n->firstChild);
    }
}

int CaptureScreenToCg(TreeNode* node) { return 0; }
