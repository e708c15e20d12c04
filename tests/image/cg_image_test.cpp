// CgImage upkeep: defaults, the pixel allocation rule, the key colour, coarse dirty marking,
// pending visibility, sharing and freeing, folder creation and the stored form.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/object_tree.h"
#include "core/span_kernels.h"
#include "draw/compositor.h"
#include "image/cg_image.h"
#include "include/cg_image.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "tree_payloads.h"

namespace {

// Each test starts from a freshly installed headless platform and a newly built object tree. The
// test bodies read the tree root's payload as the record of W0. TearDown frees the trees and
// clears QuitFlag, so a fatal report raised by one test cannot carry over into the next.
class CgImageUpkeep : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallPlatform(HeadlessPlatformOps());
        HeadlessReset();
        ResetErrorReporting();
        QuitFlag = 0;
        FillSpanKernelTable(&PixelKernelTable, 2, SPAN_KERNELS_SIMD);
        root = BuildObjectTrees(64, 48);
        ASSERT_NE(root, nullptr);
        // Clears the dirty marks left by building the tree. Without this, checks such as w0->dirty
        // being 0 after a no-op change would see marks from setup.
        ResetDirtyBounds(CgTreeRoot->firstChild);
    }
    void TearDown() override {
        FreeObjectTrees();
        QuitFlag = 0;
    }
    TreeNode* root = nullptr;
};

TEST_F(CgImageUpkeep, NewRecordHasItsDefaults) {
    TreeNode* n = CreateCgNode(CgTreeRoot, "W0/a", 0, 1);
    ASSERT_NE(n, nullptr);
    // The record is created for an existing node and stored as that node's payload. The same call
    // given no node returns null instead of a record.
    const CgImage* c = CreateNodeCgImage(n);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(n->payload, c);
    EXPECT_EQ(c->width, 1);
    EXPECT_EQ(c->height, 1);
    EXPECT_EQ(c->pixels, nullptr);
    EXPECT_EQ(c->visible, 1);
    EXPECT_EQ(c->opacity, 256);
    EXPECT_EQ(c->maskThreshold, 256);
    EXPECT_EQ(c->maskSoftness, 0);
    EXPECT_EQ(c->gpuLevel, 128);
    EXPECT_EQ(c->gpuColour, 0x808080u);
    EXPECT_EQ(c->refCount, 1);
    ASSERT_NE(c->maskPath, nullptr);
    EXPECT_EQ(c->maskPath[0], 0);
    ASSERT_NE(c->gpuText, nullptr);
    EXPECT_EQ(CreateNodeCgImage(nullptr), nullptr);
}

// The rule is width*height*4 bytes plus one spare row of width*4 and 4 more bytes. For 10 x 10
// that is 400+40+4 = 444, and for 1 x 1 it is 4+4+4 = 12. With 8192 x 131072, the pixel bytes
// alone are 2^32, so the size is refused. A zero side is also refused.
TEST_F(CgImageUpkeep, PixelBuffersFollowTheAllocationRule) {
    EXPECT_EQ(CgPixelBufferBytes(10, 10), 444);
    EXPECT_EQ(CgPixelBufferBytes(1, 1), 12);
    EXPECT_EQ(CgPixelBufferBytes(8192, 131072), -1);  // does not fit in 32 bits
    EXPECT_EQ(CgPixelBufferBytes(0, 5), -1);

    uint8_t* p = AllocCgPixels(nullptr, 3, 2, nullptr);
    ASSERT_NE(p, nullptr);
    // For 3 x 2 the pixels end at byte 24, and the spare row and extra bytes run to 3*3*4+4 = 40;
    // all of them must be zero.
    for (int i = 3 * 2 * 4; i < 3 * 3 * 4 + 4; ++i) ASSERT_EQ(p[i], 0) << i;  // spare row and bytes cleared
    std::memset(p, 0x5A, 24);
    p = AllocCgPixels(p, 8192, 2, nullptr);  // width 8192 is accepted, contents kept
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[23], 0x5A);
    EXPECT_EQ(QuitFlag, 0);

    // A width one past 8192 returns null and sets QuitFlag. The caller's buffer is neither freed
    // nor changed, so it must still be freed here.
    uint8_t* same = AllocCgPixels(p, 8193, 2, nullptr);
    EXPECT_EQ(same, nullptr);
    EXPECT_EQ(QuitFlag, 1);
    bool sizeBox = false;  // the size box comes before the 100010 report
    for (const HeadlessBoxCall& call : HeadlessBoxCalls()) {
        sizeBox = sizeBox || (!call.error_dialog && call.text.find("X=8193, Y=2") != std::string::npos);
    }
    EXPECT_TRUE(sizeBox);
    EXPECT_EQ(p[23], 0x5A);  // the old buffer is left as it was
    QuitFlag = 0;
    EXPECT_EQ(AllocCgPixels(p, 8192, 131072, "big.png"), nullptr);  // refused, like a failed allocation
    EXPECT_EQ(QuitFlag, 1);
    std::free(p);
}

// Only a pixel whose top byte is 0 takes KeyColour. An alpha of 1 already keeps the original
// value.
TEST_F(CgImageUpkeep, KeyColourReplacesOnlyTransparentPixels) {
    CgImage c{};
    c.width = 2;
    c.height = 1;
    c.pixels = AllocCgPixels(nullptr, 2, 1, nullptr);
    const uint32_t in[2] = {0x00FF0000, 0x01FF0000};
    std::memcpy(c.pixels, in, 8);
    ApplyKeyColour(&c);
    uint32_t out[2];
    std::memcpy(out, c.pixels, 8);
    EXPECT_EQ(out[0], KeyColour);
    EXPECT_EQ(out[0], 0x00808080u);
    EXPECT_EQ(out[1], 0x01FF0000u);
    std::free(c.pixels);
}

// The dirty rectangle grows from (0,0) rather than from the record's position. At x=5, y=7 with
// size 10, right is 5+10-1 = 14 and bottom is 7+10-1 = 16. Moving to x=20 widens right to 29,
// keeps bottom at 16 and counts a second merge.
TEST_F(CgImageUpkeep, PlacementMarkingAnchorsAtTheOrigin) {
    CgImage* f = CreateFolderCg("W0/f", 10, 10, 1);
    ASSERT_NE(f, nullptr);
    TreeNode* n = FindNodeByPath(CgTreeRoot, "W0/f", 1);
    // Folder creation marks the whole picture dirty. The reset lets the rectangle checked below
    // come from the two placements alone.
    ResetDirtyBounds(CgTreeRoot->firstChild);
    f->x = 5;
    f->y = 7;
    MarkPlacementDirtyUpwards(n);
    EXPECT_EQ(f->dirtyRect.left, 0);
    EXPECT_EQ(f->dirtyRect.top, 0);
    EXPECT_EQ(f->dirtyRect.right, 14);
    EXPECT_EQ(f->dirtyRect.bottom, 16);
    f->x = 20;
    f->y = 0;
    MarkPlacementDirtyUpwards(n);
    EXPECT_EQ(f->dirtyRect.left, 0);
    EXPECT_EQ(f->dirtyRect.right, 29);
    EXPECT_EQ(f->dirtyRect.bottom, 16);
    EXPECT_EQ(f->dirtyMergeCount, 2);
    const CgImage* w0 = static_cast<CgImage*>(root->payload);
    EXPECT_EQ(w0->dirty, 1);  // every ancestor with a record is marked too
}

// A new folder has zeroed pixels and is wholly dirty, with the rectangle ending at (width-1,
// height-1) = (3, 2). A null path fails, and so does a path through a folder that does not exist;
// each failure sets QuitFlag.
TEST_F(CgImageUpkeep, FolderCreationAndItsErrors) {
    CgImage* f = CreateFolderCg("W0/g", 4, 3, 1);
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 4 * 3 * 4; ++i) ASSERT_EQ(f->pixels[i], 0);
    EXPECT_EQ(f->wholeDirty, 1);
    EXPECT_EQ(f->dirtyRect.right, 3);
    EXPECT_EQ(f->dirtyRect.bottom, 2);
    EXPECT_EQ(FindNodeByPath(CgTreeRoot, "W0/g", 1)->isFolder, 1);

    EXPECT_EQ(CreateFolderCg(nullptr, 4, 3, 1), nullptr);
    EXPECT_EQ(QuitFlag, 1);
    QuitFlag = 0;
    EXPECT_EQ(CreateCgNode(CgTreeRoot, "W0/missing/x", 0, 1), nullptr);
    EXPECT_EQ(QuitFlag, 1);
}

// A pending value equal to the live one only clears its flag, so no ancestor is marked. Differing
// values are copied in, their flags are cleared and W0 becomes dirty.
TEST_F(CgImageUpkeep, PendingValuesApplyOnceAndMarkOnlyChanges) {
    TreeNode* n = CreateCgNode(CgTreeRoot, "W0/a", 0, 1);
    CgImage* c = CreateNodeCgImage(n);
    CgImage* w0 = static_cast<CgImage*>(root->payload);
    c->pendingOpacity = 256;  // equal to the live one
    c->pendingOpacitySet = 1;
    ApplyPendingVisibility(CgTreeRoot->firstChild);
    EXPECT_EQ(c->pendingOpacitySet, 0);
    EXPECT_EQ(w0->dirty, 0);

    c->pendingOpacity = 100;
    c->pendingOpacitySet = 1;
    c->pendingVisible = 0;
    c->pendingVisibleSet = 1;
    ApplyPendingVisibility(CgTreeRoot->firstChild);
    EXPECT_EQ(c->opacity, 100);
    EXPECT_EQ(c->visible, 0);
    EXPECT_EQ(c->pendingVisibleSet, 0);
    EXPECT_EQ(w0->dirty, 1);
}

// Sharing bumps refCount; sharing onto a null node returns null and leaves the count at 2. Freeing
// one node drops the count to 1 but keeps pixels and maskPath, and removes that node from the
// tree.
TEST_F(CgImageUpkeep, SharedRecordLivesUntilItsLastNode) {
    TreeNode* a = CreateCgNode(CgTreeRoot, "W0/a", 0, 1);
    TreeNode* b = CreateCgNode(CgTreeRoot, "W0/b", 0, 2);
    CgImage* c = CreateNodeCgImage(a);
    c->pixels = AllocCgPixels(nullptr, 2, 2, nullptr);
    c->pixels[0] = 77;
    std::strcpy(c->maskPath, "m");
    EXPECT_EQ(ShareCgImage(b, c), c);
    EXPECT_EQ(c->refCount, 2);
    EXPECT_EQ(ShareCgImage(nullptr, c), nullptr);
    c->isWindowRoot = 1;
    // Because the record is flagged as a window root, freeing node a clears the compositor slot
    // that points at it.
    CompositorWindows[1].rootCg = a;
    FreeCgNode(a);
    EXPECT_EQ(CompositorWindows[1].rootCg, nullptr);
    EXPECT_EQ(c->refCount, 1);
    EXPECT_EQ(c->pixels[0], 77);
    EXPECT_STREQ(c->maskPath, "m");
    EXPECT_EQ(FindNodeByPath(CgTreeRoot, "W0/a", 0), nullptr);
    FreeCgNode(b);  // releases the record (the sanitizer checks for leaks and double frees)
}

// The stored form is little-endian. Rectangle fields take 8 bytes each, so updateRect.left = -1
// fills bytes 8 through 15 and dirtyRect begins at 40. y is 64-bit across bytes 104 to 111. 256 in
// a 2-byte slot shows as high byte 1, and gpuRealC 1.5f appears as its single-precision bits.
TEST_F(CgImageUpkeep, StoredFormPutsEveryFieldAtItsOffset) {
    CgImage c{};
    c.isMessageTarget = 1;
    c.dirtyMergeCount = 0x01020304;
    c.updateRect = CgRect{-1, 2, 3, 4};
    c.dirtyRect = CgRect{5, 6, 7, 8};
    c.refCount = 3;
    c.x = -2;
    c.y = 0x0102030405060708;
    c.width = 640;
    c.height = 480;
    c.opacity = 200;
    c.maskThreshold = 256;
    c.maskSoftness = -1;
    c.hasAlpha = 1;
    c.blendMode = 18;
    c.visible = 1;
    c.pendingOpacity = 99;
    c.reuseOnShrink = 1;
    c.tileHeights[31] = 0x11223344;
    c.gpuScaleY = 10000;
    c.gpuRealC = 1.5f;
    c.gpuColour = 0x808080;
    c.gpuShaderLevel = 256;
    uint8_t* fake = reinterpret_cast<uint8_t*>(&c);
    c.pixels = fake;  // pointer slots are written as zero

    // The buffer is prefilled with 0xCC, so any byte the store skips would stand out. out[1535]
    // reading 0 shows the tail is written too.
    std::vector<uint8_t> out(CG_STORED_SIZE, 0xCC);
    StoreCgImage(&c, out.data());
    auto u32 = [&](size_t o) { return uint32_t{out[o]} | uint32_t{out[o + 1]} << 8 | uint32_t{out[o + 2]} << 16 | uint32_t{out[o + 3]} << 24; };
    EXPECT_EQ(out[1], 1);
    EXPECT_EQ(u32(4), 0x01020304u);
    EXPECT_EQ(u32(8), 0xFFFFFFFFu);  // updateRect.left = -1, low half
    EXPECT_EQ(u32(12), 0xFFFFFFFFu);
    EXPECT_EQ(out[40], 5);
    EXPECT_EQ(out[80], 3);
    EXPECT_EQ(out[96], 0xFE);
    EXPECT_EQ(u32(104), 0x05060708u);
    EXPECT_EQ(u32(108), 0x01020304u);
    EXPECT_EQ(u32(112), 640u);
    EXPECT_EQ(u32(116), 480u);
    EXPECT_EQ(out[120], 200);
    EXPECT_EQ(out[123], 1);  // 256 high byte
    EXPECT_EQ(out[124], 0xFF);
    EXPECT_EQ(out[126], 1);
    EXPECT_EQ(out[127], 18);
    EXPECT_EQ(out[129], 1);
    EXPECT_EQ(out[132], 99);
    EXPECT_EQ(u32(144), 0u);
    EXPECT_EQ(out[153], 1);
    EXPECT_EQ(u32(300 + 31 * 4), 0x11223344u);
    EXPECT_EQ(u32(456), 10000u);
    EXPECT_EQ(u32(488), 0x3FC00000u);
    EXPECT_EQ(u32(496), 0x808080u);
    EXPECT_EQ(out[509], 1);
    EXPECT_EQ(out[1535], 0);

    // Reading back takes the size alone, and only when it matches the pixel bytes given.
    const uint64_t pixelBytes = 640u * 4u * 480u;
    // opacity is set to 7 to prove that loading leaves every field except width and height
    // untouched.
    CgImage back{};
    back.opacity = 7;
    // A stored length one short is rejected. So is a pixel size of 640*4*480-4 that does not equal
    // 1228800, and after either failure width stays 0.
    EXPECT_EQ(LoadStoredCgImage(&back, out.data(), out.size() - 1, pixelBytes), -1);
    EXPECT_EQ(LoadStoredCgImage(&back, out.data(), out.size(), pixelBytes - 4), -1);
    EXPECT_EQ(back.width, 0);
    // On success only width and height are taken. y, refCount, the window-root flag, blendMode and
    // the pixel pointer stay as they were in back.
    ASSERT_EQ(LoadStoredCgImage(&back, out.data(), out.size(), pixelBytes), 0);
    EXPECT_EQ(back.width, 640);
    EXPECT_EQ(back.height, 480);
    EXPECT_EQ(back.y, 0);
    EXPECT_EQ(back.opacity, 7);
    EXPECT_EQ(back.refCount, 0);
    EXPECT_EQ(back.isWindowRoot, 0);
    EXPECT_EQ(back.blendMode, 0);
    EXPECT_EQ(back.pixels, nullptr);
}

}  // namespace
