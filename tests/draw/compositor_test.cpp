// The compositor on small CG trees: clearing, the opaque-cover search, clipping, masks, the
// mask-size error, dirty marking and reset, and bad records that must never reach a buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/object_tree.h"
#include "core/span_kernels.h"
#include "draw/blend_kernels.h"
#include "draw/blend_modes.h"
#include "draw/compositor.h"
#include "draw/draw_workers.h"
#include "image/cg_image.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "tests/support/error_message_writer.h"
#include "tree_payloads.h"

namespace {

class Compositor : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallPlatform(HeadlessPlatformOps());
        HeadlessReset();
        ResetErrorReporting();
        QuitFlag = 0;
        FillSpanKernelTable(&PixelKernelTable, 2, SPAN_KERNELS_SIMD);
        InstallBlendKernels();
        root = BuildObjectTrees(100, 100);
        ASSERT_NE(root, nullptr);
        w0 = static_cast<CgImage*>(root->payload);
        CompositorWindows[0] = CompositorWindow{root, 1, 100, 100, 0};
        ResetDirtyBounds(CgTreeRoot->firstChild);
        w0->wholeDirty = 0;  // left by the folder's creation
    }
    void TearDown() override {
        CompositorWindows[0] = CompositorWindow{};
        FreeObjectTrees();
        QuitFlag = 0;
    }

    static CgImage* Leaf(const char* path, int64_t key, int64_t x, int64_t y, int32_t w, int32_t h, uint32_t colour) {
        TreeNode* n = CreateCgNode(CgTreeRoot, path, 0, key);
        CgImage* c = CreateNodeCgImage(n);
        c->x = x;
        c->y = y;
        c->width = w;
        c->height = h;
        c->pixels = AllocCgPixels(nullptr, w, h, nullptr);
        Fill(c, colour);
        return c;
    }
    static void Fill(CgImage* c, uint32_t colour) {
        for (int64_t i = 0; i < int64_t{c->width} * c->height; ++i) std::memcpy(c->pixels + 4 * i, &colour, 4);
    }
    static uint32_t Px(const CgImage* c, int64_t x, int64_t y) {
        uint32_t v;
        std::memcpy(&v, c->pixels + (y * c->width + x) * 4, 4);
        return v;
    }
    void Dirty(CgImage* c, int64_t l, int64_t t, int64_t r, int64_t b) {
        c->dirtyRect = CgRect{l, t, r, b};
        c->hasDirtyRect = 1;
        c->dirty = 1;
    }

    TreeNode* root = nullptr;
    CgImage* w0 = nullptr;
};

TEST_F(Compositor, FolderWithoutChildrenClearsOnlyItsDirtyRect) {
    Fill(w0, 0xFFFFFFFF);
    Dirty(w0, 10, 20, 19, 29);
    ASSERT_EQ(ComposeWindow(0), 0);
    EXPECT_EQ(Px(w0, 10, 20), 0u);
    EXPECT_EQ(Px(w0, 19, 29), 0u);
    EXPECT_EQ(Px(w0, 9, 20), 0xFFFFFFFFu);
    EXPECT_EQ(Px(w0, 20, 29), 0xFFFFFFFFu);
    EXPECT_EQ(Px(w0, 10, 30), 0xFFFFFFFFu);
    EXPECT_EQ(w0->hasAlpha, 1);  // a window root's composite carries alpha
    EXPECT_EQ(w0->updateRect.left, 10);
    EXPECT_EQ(w0->updateRect.bottom, 29);
    EXPECT_EQ(CompositorWindows[0].blackPainted, 1);
}

// Below the background sits a folder: whether it was recomposed shows whether the scan went
// past the background.
TEST_F(Compositor, OpaqueBackgroundStopsTheScanUnlessItBlendsOrHasAlpha) {
    struct Case {
        const char* name;
        int16_t opacity;
        uint8_t hasAlpha, mode;
        int16_t maskThreshold;
        bool stops;
        uint32_t under_top, bg_only;  // pixels (11, 11) and (50, 50)
    };
    // When the scan goes on, the empty folder below leaves 0 in W0 first. Opacity 255 over 0:
    // s + floor((0 - s) * 1 / 256) = s - 1 per byte; an opaque alpha blend and an add over 0
    // give s. The top layer adds 1 to every byte.
    const Case cases[] = {
        {"opaque copy", 256, 0, 0, 256, true, 0xFF112131u, 0xFF102030u},
        {"mask path with threshold 256", 256, 0, 0, 256, true, 0xFF112131u, 0xFF102030u},
        {"opacity 255", 255, 0, 0, 256, false, 0xFF102030u, 0xFE0F1F2Fu},
        {"has alpha", 256, 1, 0, 256, false, 0xFF112131u, 0xFF102030u},
        {"blend mode add", 256, 0, BLEND_ADD, 256, false, 0xFF112131u, 0xFF102030u},
    };
    for (const Case& c : cases) {
        TearDown();  // a fresh tree per case
        SetUp();
        CgImage* below = CreateFolderCg("W0/below", 100, 100, 1);
        below->x = 0;
        CgImage* bg = Leaf("W0/bg", 2, 0, 0, 100, 100, 0xFF102030);
        CgImage* top = Leaf("W0/top", 3, 10, 10, 5, 5, 0xFF010101);
        bg->opacity = c.opacity;
        bg->hasAlpha = c.hasAlpha;
        bg->blendMode = c.mode;
        bg->maskThreshold = c.maskThreshold;
        if (std::string(c.name).find("mask") != std::string::npos) std::strcpy(bg->maskPath, "nomask");
        top->blendMode = BLEND_ADD;
        Fill(w0, 0xAAAAAAAA);
        Dirty(w0, 0, 0, 99, 99);
        ASSERT_EQ(ComposeWindow(0), 0) << c.name;
        EXPECT_EQ(below->composedMark, c.stops ? 0 : 1) << c.name;
        EXPECT_EQ(Px(w0, 11, 11), c.under_top) << c.name;
        EXPECT_EQ(Px(w0, 50, 50), c.bg_only) << c.name;
    }
}

TEST_F(Compositor, ChildHangingOverTheTopLeftIsClipped) {
    CgImage* child = Leaf("W0/c", 1, -10, -10, 30, 30, 0);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            const uint32_t v = 0xFF000000u | (static_cast<uint32_t>(y) << 8) | static_cast<uint32_t>(x);
            std::memcpy(child->pixels + (y * 30 + x) * 4, &v, 4);
        }
    }
    Dirty(w0, 0, 0, 99, 99);
    ASSERT_EQ(ComposeWindow(0), 0);
    const ClipResultRecord want{10, 10, 0, 0, 20, 20};
    EXPECT_EQ(std::memcmp(&ClipResult, &want, sizeof want), 0)
        << ClipResult.sourceX << "," << ClipResult.sourceY << " " << ClipResult.targetX << ","
        << ClipResult.targetY << " " << ClipResult.width << "x" << ClipResult.height;
    EXPECT_EQ(Px(w0, 0, 0), 0xFF000A0Au);
    EXPECT_EQ(Px(w0, 19, 19), 0xFF001D1Du);
    EXPECT_EQ(Px(w0, 20, 20), 0u);
}

TEST_F(Compositor, ClipTableForEveryOverflowCombination) {
    CgImage folder{};
    folder.dirtyRect = CgRect{10, 20, 59, 79};  // 50 x 60
    CgImage child{};
    child.x = 5;
    child.y = 15;
    child.width = 100;
    child.height = 100;
    struct Case {
        int32_t bits;
        ClipResultRecord want;
    };
    const Case cases[] = {
        {0, {0, 0, 5, 15, 100, 100}},      {4, {5, 0, 10, 15, 95, 100}},
        {8, {0, 0, 5, 15, 55, 100}},       {12, {5, 0, 10, 15, 50, 100}},
        {1, {0, 5, 5, 20, 100, 95}},       {2, {0, 0, 5, 15, 100, 65}},
        {3, {0, 5, 5, 20, 100, 60}},       {15, {5, 5, 10, 20, 50, 60}},
    };
    for (const Case& c : cases) {
        ClipChildToFolder(&folder, &child, c.bits);
        EXPECT_EQ(std::memcmp(&ClipResult, &c.want, sizeof c.want), 0) << "bits " << c.bits;
    }
    const ClipResultRecord before = ClipResult;
    ClipChildToFolder(&folder, &child, 16);
    EXPECT_EQ(std::memcmp(&ClipResult, &before, sizeof before), 0);
}

TEST_F(Compositor, DirtyRectIsClampedToTheFolder) {
    TreeNode* f = CreateCgNode(CgTreeRoot, "W0/f", 1, 1);
    CgImage* folder = CreateNodeCgImage(f);
    folder->width = 320;
    folder->height = 240;
    folder->pixels = AllocCgPixels(nullptr, 320, 240, nullptr);
    Dirty(folder, -5, 3, 500, 40);
    ASSERT_EQ(ComposeCgTree(f, 1), 0);
    EXPECT_EQ(folder->dirtyRect.left, 0);
    EXPECT_EQ(folder->dirtyRect.top, 3);
    EXPECT_EQ(folder->dirtyRect.right, 319);
    EXPECT_EQ(folder->dirtyRect.bottom, 40);
    EXPECT_EQ(folder->hasAlpha, 0);  // a nested composite carries no alpha
}

// Positions far outside the folder, in both directions and beyond 32 bits, and sizes that do
// not match: nothing is drawn outside a buffer (the sanitizers watch) and the folder is intact.
TEST_F(Compositor, ChildrenFarOutsideOrMalformedNeverTouchMemoryOutsideBuffers) {
    struct Case {
        int64_t x, y;
        int32_t w, h;
        int16_t opacity;
        uint8_t mode;
    };
    const Case cases[] = {
        {int64_t{1} << 40, 0, 10, 10, 256, 0}, {-(int64_t{1} << 40), 0, 10, 10, 256, 0},
        {(int64_t{1} << 32) + 5, 5, 10, 10, 256, 0}, {5, -(int64_t{1} << 32) + 5, 10, 10, 256, 0},
        {95, 95, 10, 10, 256, 40}, {95, 95, 10, 10, 300, BLEND_ADD}, {95, 95, 10, 10, -7, 3},
        {-3, -3, 200, 200, 128, 8},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string path = "W0/c" + std::to_string(index++);
        CgImage* child = Leaf(path.c_str(), index, c.x, c.y, c.w, c.h, 0xFF404040);
        child->opacity = c.opacity;
        child->blendMode = c.mode;
    }
    // A record whose size no longer matches its buffer is caught by the final bounds check
    // only as far as the record allows; a zero-size one is skipped.
    CgImage* empty = Leaf("W0/empty", 99, 0, 0, 1, 1, 0);
    empty->width = 0;
    Fill(w0, 0);
    Dirty(w0, 0, 0, 99, 99);
    EXPECT_EQ(ComposeWindow(0), 0);
    // The bad mode is not drawn; opacity 300 is drawn as 256 (add gives 0xFF404040), then the
    // difference layer at 128 gives 0x40 - 0x20 and alpha 255 - trunc(255*128/256).
    EXPECT_EQ(Px(w0, 97, 97), 0x80202020u);
    w0->width = 0;
    Dirty(w0, 0, 0, 99, 99);
    EXPECT_EQ(ComposeWindow(0), 0);  // a folder of size 0 composes nothing
    w0->width = 100;
}

TEST_F(Compositor, MaskThresholdsZeroAndFullAndHardEdge) {
    CgImage* mask = Leaf("W0/m", 1, 0, 0, 4, 1, 0);
    mask->visible = 0;
    const uint8_t maskBytes[4] = {0, 191, 192, 255};
    for (int i = 0; i < 4; ++i) mask->pixels[4 * i] = maskBytes[i];
    CgImage* child = Leaf("W0/c", 2, 0, 0, 4, 1, 0xFFC8C8C8);
    std::strcpy(child->maskPath, "m");
    child->maskSoftness = 256;

    struct Case {
        int16_t threshold;
        uint32_t want[4];
    };
    const Case cases[] = {
        {0, {0, 0, 0, 0}},                                              // not drawn at all
        {256, {0xFFC8C8C8, 0xFFC8C8C8, 0xFFC8C8C8, 0xFFC8C8C8}},        // drawn without the mask
        {64, {0, 0, 0x00C8C8C8, 0x00C8C8C8}},                           // bytes >= 192 pass, alpha kept
    };
    for (const Case& c : cases) {
        child->maskThreshold = c.threshold;
        Fill(w0, 0);
        Dirty(w0, 0, 0, 3, 0);
        ASSERT_EQ(ComposeWindow(0), 0) << c.threshold;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Px(w0, i, 0), c.want[i]) << "threshold " << c.threshold << " px " << i;
    }
    // Threshold 256 with a mask path may be the opaque starting child: nothing is cleared.
    child->maskThreshold = 256;
    child->width = 100;
    child->height = 100;
    child->pixels = AllocCgPixels(child->pixels, 100, 100, nullptr);
    Fill(child, 0xFF123456);
    Fill(w0, 0x99999999);
    Dirty(w0, 0, 0, 99, 99);
    ASSERT_EQ(ComposeWindow(0), 0);
    EXPECT_EQ(Px(w0, 50, 50), 0xFF123456u);
}

TEST_F(Compositor, MaskOfAnotherSizeReportsWithSixArguments) {
    ASSERT_EQ(ParseErrorMessageFile(nullptr, 0), -1);
    static const std::vector<uint8_t> file =
        WriteErrorMessageFile({{100310, "size [%s] %d x %d, mask [%s] %d x %d"}});
    ASSERT_EQ(ParseErrorMessageFile(file.data(), file.size()), 0);
    Leaf("W0/m", 1, 0, 0, 64, 64, 0);
    CgImage* child = Leaf("W0/c", 2, 0, 0, 64, 65, 0xFFFFFFFF);
    std::strcpy(child->maskPath, "m");
    child->maskThreshold = 128;
    Dirty(w0, 0, 0, 99, 99);
    EXPECT_EQ(ComposeWindow(0), -1);
    EXPECT_EQ(QuitFlag, 1);
    EXPECT_NE(std::string(ErrorReportText).find("size [c] 64 x 65, mask [m] 64 x 64"), std::string::npos)
        << ErrorReportText;
}

TEST_F(Compositor, MaskWeightTables) {
    BuildMaskWeightTable(64, 256, 256, 1);
    EXPECT_EQ(MaskWeightTable[191], 0);
    EXPECT_EQ(MaskWeightTable[192], 256);
    BuildMaskWeightTable(64, 256, 128, 1);
    EXPECT_EQ(MaskWeightTable[255], 128);
    BuildMaskWeightTable(-1, 256, 256, 1);
    EXPECT_EQ(MaskWeightTable[255], 0);
    BuildMaskWeightTable(128, 16, 256, 0);
    EXPECT_EQ(MaskWeightTable[0], -895);
    EXPECT_EQ(MaskWeightTable[1], -887);
    EXPECT_EQ(MaskWeightTable[255], 256);
    EXPECT_EQ(MaskWeightTable[143], 249);  // 143*8 - 896 = 248
    EXPECT_EQ(MaskWeightTable[144], 256);  // 256 is capped at 255, plus 1
    EXPECT_EQ(MaskWeightTable[142], 241);
}

TEST_F(Compositor, MarkDirtyUpwardsMergesPlacementsIntoParents) {
    TreeNode* f = CreateCgNode(CgTreeRoot, "W0/f", 1, 1);
    CgImage* folder = CreateNodeCgImage(f);
    folder->x = 7;
    folder->y = 9;
    folder->width = 300;
    folder->height = 300;
    TreeNode* n = CreateCgNode(CgTreeRoot, "W0/f/c", 0, 1);
    CgImage* child = CreateNodeCgImage(n);
    child->x = 310;
    child->width = 20;
    child->height = 20;
    MarkDirtyUpwards(n);
    EXPECT_EQ(folder->dirty, 0);       // the child lies wholly outside the folder
    EXPECT_EQ(w0->dirty, 1);           // but the folder's own placement reaches W0
    EXPECT_EQ(w0->dirtyRect.left, 7);
    EXPECT_EQ(w0->dirtyRect.bottom, 308);
    child->x = 5;
    MarkDirtyUpwards(n);
    EXPECT_EQ(folder->dirty, 1);
    EXPECT_EQ(folder->dirtyRect.left, 5);
    EXPECT_EQ(folder->dirtyRect.right, 24);

    ResetDirtyBounds(CgTreeRoot->firstChild);
    EXPECT_EQ(folder->dirty, 0);
    EXPECT_EQ(folder->hasDirtyRect, 0);
    EXPECT_EQ(folder->updateRect.left, 999999999);
    EXPECT_EQ(folder->updateRect.right, -999999999);
    EXPECT_EQ(folder->dirtyRect.right, 24);  // the rectangle itself stays
}

}  // namespace
