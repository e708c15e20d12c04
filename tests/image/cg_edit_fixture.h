// CG nodes outside any tree for the tests of the edit operations: a node with a record and a
// picture drawn by a function, read back pixel by pixel, freed with the fixture.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/cg_image.h"
#include "tests/image/image_fixture.h"

class EditOpsTest : public ImageTest {
protected:
    std::vector<TreeNode*> nodes;

    void TearDown() override {
        for (TreeNode* n : nodes) FreeCgNode(n);
        ImageTest::TearDown();
    }

    // A node whose CG is w x h with pixel (x, y) = f(x, y) (0xAARRGGBB); w = 0 gives a record
    // without pixels.
    template <typename F>
    TreeNode* Node(int32_t w, int32_t h, F f, uint8_t hasAlpha = 0) {
        auto* node = static_cast<TreeNode*>(std::calloc(1, sizeof(TreeNode)));
        EXPECT_EQ(AttachNewCgImage(node), 0);
        nodes.push_back(node);
        CgImage* c = Rec(node);
        c->hasAlpha = hasAlpha;
        if (w == 0) return node;
        c->width = w;
        c->height = h;
        c->pixels = AllocCgPixels(nullptr, w, h, nullptr);
        for (int32_t y = 0; y < h; y++) {
            for (int32_t x = 0; x < w; x++) Set(c, x, y, f(x, y));
        }
        return node;
    }
    TreeNode* Solid(int32_t w, int32_t h, uint32_t colour, uint8_t hasAlpha = 0) {
        return Node(w, h, [colour](int32_t, int32_t) { return colour; }, hasAlpha);
    }
    // Pixel (x, y) carries its coordinates: blue x, green y, red 7, alpha 255.
    TreeNode* Coordinates(int32_t w, int32_t h) {
        return Node(w, h, [](int32_t x, int32_t y) { return Code(x, y); });
    }
    static uint32_t Code(int32_t x, int32_t y) {
        return 0xFF070000u | (static_cast<uint32_t>(y & 0xFF) << 8) | static_cast<uint32_t>(x & 0xFF);
    }

    static CgImage* Rec(TreeNode* n) { return static_cast<CgImage*>(n->payload); }
    static uint32_t Get(const CgImage* c, int32_t x, int32_t y) { return Px(c, x, y); }
    static uint32_t Get(TreeNode* n, int32_t x, int32_t y) { return Px(Rec(n), x, y); }
    static void Set(CgImage* c, int32_t x, int32_t y, uint32_t v) {
        std::memcpy(c->pixels + (static_cast<size_t>(y) * c->width + x) * 4, &v, 4);
    }
    // The node's pixels as a vector (for whole-picture comparisons).
    static std::vector<uint32_t> Pixels(TreeNode* n) {
        const CgImage* c = Rec(n);
        std::vector<uint32_t> v(static_cast<size_t>(c->width) * c->height);
        if (c->pixels != nullptr) std::memcpy(v.data(), c->pixels, v.size() * 4);
        return v;
    }
};
