// The compose operations: the clipping cases of a placed CG, blits and their hasAlpha rules,
// masks, cross-fade and wipe at their ends and middle (with further CGs smaller than the
// overlap), trim by side flags and margins that grow or cut.
#include <gtest/gtest.h>

#include "core/span_kernels.h"
#include "draw/compositor.h"
#include "image/cg_compose.h"
#include "platform/headless/headless.h"
#include "tests/image/cg_edit_fixture.h"

namespace {

class CgCompose : public EditOpsTest {};

TEST_F(CgCompose, ClipCases) {
    struct Row {
        int32_t sw, sh, dw, dh, x, y;
        ClipResultRecord expected;  // source x, y, target x, y, width, height
    };
    const Row rows[] = {
        {100, 100, 50, 50, -10, -20, {10, 20, 0, 0, 50, 50}},
        {20, 20, 50, 50, 5, 7, {0, 0, 5, 7, 20, 20}},
        {20, 20, 50, 50, 40, 45, {0, 0, 40, 45, 10, 5}},
        {20, 20, 50, 50, -5, 40, {5, 0, 0, 40, 15, 10}},
        {20, 20, 50, 50, 60, 0, {0, 0, 0, 0, 0, 0}},   // width -10: nothing
        {20, 20, 50, 50, 0, -20, {0, 0, 0, 0, 0, 0}},  // height 0: nothing
        {20, 20, 50, 50, INT32_MIN, 0, {0, 0, 0, 0, 0, 0}},
        {20, 20, 50, 50, INT32_MAX, INT32_MAX, {0, 0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << "," << row.y);
        CgImage d{}, s{};
        d.width = row.dw;
        d.height = row.dh;
        s.width = row.sw;
        s.height = row.sh;
        ClipComposeRect(&d, &s, row.x, row.y);
        const ClipResultRecord& k = ClipResult;
        EXPECT_EQ(k.sourceX, row.expected.sourceX);
        EXPECT_EQ(k.sourceY, row.expected.sourceY);
        EXPECT_EQ(k.targetX, row.expected.targetX);
        EXPECT_EQ(k.targetY, row.expected.targetY);
        EXPECT_EQ(k.width, row.expected.width);
        EXPECT_EQ(k.height, row.expected.height);
    }
}

TEST_F(CgCompose, BlitsDrawTheOverlapAndFollowTheirAlphaRules) {
    TreeNode* t = Solid(10, 10, 0xFF204060, 1);
    TreeNode* d = Solid(8, 8, 0x00000000);
    Rec(t)->opacity = 0;
    ASSERT_EQ(BlitCgOnto(t, d, 0, 0), 0);
    EXPECT_EQ(Rec(d)->hasAlpha, 0);  // opacity 0: not even hasAlpha changes
    EXPECT_EQ(Get(d, 0, 0), 0u);
    ASSERT_EQ(BlitCgWithTargetOpacity(t, d, 0, 0), 0);
    EXPECT_EQ(Rec(d)->hasAlpha, 1);  // this one sets it even at opacity 0

    Rec(t)->opacity = 256;
    Rec(d)->hasAlpha = 0;
    ASSERT_EQ(BlitCgOnto(t, d, 5, -3), 0);
    EXPECT_EQ(Rec(d)->hasAlpha, 1);
    EXPECT_EQ(Get(d, 4, 0), 0u);
    EXPECT_EQ(Get(d, 5, 0), 0xFF204060u);  // opaque over transparent: the source
    EXPECT_EQ(Get(d, 7, 6), 0xFF204060u);
    EXPECT_EQ(Get(d, 7, 7), 0u);           // row 7 is below the placed picture's rows 0..6
}

TEST_F(CgCompose, MasksCompareWholePixels) {
    TreeNode* t = Node(6, 6, [](int32_t x, int32_t) { return x < 3 ? 0xFF112233u : 0xFF445566u; });
    TreeNode* same = Node(6, 6, [](int32_t x, int32_t) { return x < 3 ? 0xFF112233u : 0xFF445566u; });
    ASSERT_EQ(MaskDifferences(t, same, 0, 0), 0);
    for (uint32_t v : Pixels(same)) ASSERT_EQ(v, 0u);

    TreeNode* half = Solid(6, 6, 0xFF112233);
    TreeNode* half2 = Solid(6, 6, 0xFF112233);
    ASSERT_EQ(MaskDifferences(t, half, 0, 0), 0);
    EXPECT_EQ(Get(half, 0, 0), 0u);
    EXPECT_EQ(Get(half, 4, 0), 0xFF445566u);
    ASSERT_EQ(MaskEqualities(t, half2, 0, 0), 0);
    EXPECT_EQ(Get(half2, 0, 0), 0xFF112233u);
    EXPECT_EQ(Get(half2, 4, 0), 0u);
    EXPECT_EQ(Rec(half2)->hasAlpha, 1);
}

TEST_F(CgCompose, CrossFadeEndsAndSmallerSources) {
    TreeNode* t = Solid(4, 4, 0xFF000000);
    TreeNode* s = Solid(4, 4, 0xFFFF8040);
    struct Row {
        int32_t value;
        uint32_t expected;
    };
    // out = T + ((second - T) * w >> 8) with w = min(value, 255) + 1.
    for (const Row& row : {Row{255, 0xFFFF8040}, Row{1000, 0xFFFF8040}, Row{0, 0xFF000000}, Row{63, 0xFF3F2010}}) {
        TreeNode* out = Solid(4, 4, 0x12345678);
        ASSERT_EQ(CrossfadeCgs(t, s, out, 0, 0, row.value), 0);
        EXPECT_EQ(Get(out, 2, 2), row.expected) << row.value;
        EXPECT_EQ(Rec(out)->hasAlpha, 1);
    }
    // A second CG smaller than the overlap is read only inside itself; the rest is left alone.
    TreeNode* small = Solid(2, 3, 0xFFFFFFFF);
    TreeNode* out = Solid(4, 4, 0x12345678);
    ASSERT_EQ(CrossfadeCgs(t, small, out, 0, 0, 255), 0);
    EXPECT_EQ(Get(out, 1, 2), 0xFFFFFFFFu);
    EXPECT_EQ(Get(out, 2, 0), 0x12345678u);
    EXPECT_EQ(Get(out, 0, 3), 0x12345678u);
}

TEST_F(CgCompose, WipeByRule) {
    TreeNode* before = Solid(16, 1, 0xFF000000);
    TreeNode* after = Solid(16, 1, 0xFFFFFFFF);
    // The rule's blue byte rises by 16 per column.
    TreeNode* rule = Node(16, 1, [](int32_t x, int32_t) { return uint32_t(x * 16); });
    struct Row {
        int32_t progress, vagueness;
        int32_t firstAfter, lastAfter;  // columns showing the after picture (-1: none)
    };
    const Row rows[] = {
        {0, 256, -1, -1},      // progress 0 shows the before picture
        {255, 256, 0, 15},     // 255 and more show the after picture
        {900, 256, 0, 15},
        {128, 256, 0, 7},      // hard edge at rule value 128: blue below 128 shows after
        {-5, 256, -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.progress);
        TreeNode* out = Solid(16, 1, 0x12345678);
        ASSERT_EQ(WipeByRuleCg(before, after, rule, out, 0, 0, row.progress, row.vagueness), 0);
        for (int32_t x = 0; x < 16; x++) {
            const bool shows = row.firstAfter >= 0 && x >= row.firstAfter && x <= row.lastAfter;
            ASSERT_EQ(Get(out, x, 0), shows ? 0xFFFFFFFFu : 0xFF000000u) << x;
        }
    }
    // A soft edge makes a ramp between the two.
    TreeNode* out = Solid(16, 1, 0);
    ASSERT_EQ(WipeByRuleCg(before, after, rule, out, 0, 0, 128, 16), 0);
    const uint32_t mid = Get(out, 8, 0) & 0xFF;
    EXPECT_GT(mid, 0u);
    EXPECT_LT(mid, 255u);
    // A rule CG smaller than the overlap is read only inside itself.
    TreeNode* smallRule = Solid(3, 1, 0);
    TreeNode* cut = Solid(16, 1, 0x12345678);
    ASSERT_EQ(WipeByRuleCg(before, after, smallRule, cut, 0, 0, 100, 256), 0);
    EXPECT_EQ(Get(cut, 2, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Get(cut, 3, 0), 0x12345678u);
}

TEST_F(CgCompose, RuleMixMatchesItsFormulaOnEveryRowLength) {
    struct Table {
        int64_t threshold, softness;
    };
    uint32_t seed = 3;
    auto next = [&seed] { return static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24); };
    for (const Table& t : {Table{128, 256}, Table{200, 16}, Table{30, 0}, Table{129, 3}, Table{255, 100000}}) {
        BuildRuleWeightTable(t.threshold, t.softness);
        for (size_t pixels = 1; pixels <= 13; pixels++) {
            std::vector<uint8_t> first(pixels * 4), second(pixels * 4), rule(pixels * 4), out(pixels * 4);
            for (size_t i = 0; i < pixels * 4; i++) {
                first[i] = next();
                second[i] = next();
                rule[i] = next();
            }
            MixByRuleWeights(first.data(), second.data(), rule.data(), out.data(), pixels * 4);
            for (size_t i = 0; i < pixels * 4; i++) {
                const int32_t w = MaskWeightTable[rule[i & ~size_t{3}]], s = second[i];
                const int32_t want = w > 1 ? s - ((w * (s - first[i])) >> 8) : s;
                ASSERT_EQ(out[i], want) << t.threshold << "/" << t.softness << " pixel " << i / 4;
            }
        }
    }
}

TEST_F(CgCompose, TrimToOpaqueBounds) {
    auto opaqueBlock = [](int32_t x, int32_t y) {
        return (x >= 10 && x <= 19 && y >= 5 && y <= 7) ? 0xFF000000u | uint32_t(x) : 0x00FFFFFFu;
    };
    struct Row {
        int32_t sides;
        int32_t w, h;
    };
    for (const Row& row : {Row{15, 10, 3}, Row{8, 30, 15}, Row{2, 20, 20}, Row{0, 30, 20}}) {
        TreeNode* t = Node(30, 20, opaqueBlock, 1);
        ASSERT_EQ(TrimToOpaqueBounds(t, nullptr, 0, row.sides), 0);
        EXPECT_EQ(Rec(t)->width, row.w) << row.sides;
        EXPECT_EQ(Rec(t)->height, row.h) << row.sides;
        if (row.sides == 15) {
            EXPECT_EQ(Get(t, 0, 0), 0xFF00000Au);
        }
    }
    TreeNode* clear = Solid(7, 5, 0);
    ASSERT_EQ(TrimToOpaqueBounds(clear, nullptr, 0, 15), 0);
    EXPECT_EQ(Rec(clear)->width, 7);
    EXPECT_EQ(Rec(clear)->height, 5);
    // Into a second CG that already has the size: its buffer is reused; the target stays.
    TreeNode* t = Node(30, 20, opaqueBlock, 1);
    TreeNode* second = Solid(10, 3, 0);
    const uint8_t* kept = Rec(second)->pixels;
    ASSERT_EQ(TrimToOpaqueBounds(t, second, 1, 15), 0);
    EXPECT_EQ(Rec(second)->pixels, kept);
    EXPECT_EQ(Get(second, 9, 2), 0xFF000000u | 19u);
    EXPECT_EQ(Rec(t)->width, 30);
}

TEST_F(CgCompose, MarginsGrowCutAndRefuse) {
    TreeNode* t = Coordinates(20, 20);
    ASSERT_EQ(AddCgMargins(t, nullptr, 0, 10, 10, 0, 0), 0);
    EXPECT_EQ(Rec(t)->width, 40);
    EXPECT_EQ(Get(t, 9, 0), KeyColour);
    EXPECT_EQ(Get(t, 10, 0), Code(0, 0));
    EXPECT_EQ(Get(t, 29, 19), Code(19, 19));
    EXPECT_EQ(Get(t, 30, 0), KeyColour);
    EXPECT_EQ(Rec(t)->hasAlpha, 1);

    TreeNode* cut = Coordinates(20, 20);
    ASSERT_EQ(AddCgMargins(cut, nullptr, 0, -5, 0, 0, -2), 0);
    EXPECT_EQ(Rec(cut)->width, 15);
    EXPECT_EQ(Rec(cut)->height, 18);
    EXPECT_EQ(Get(cut, 0, 0), Code(5, 0));
    EXPECT_EQ(Rec(cut)->hasAlpha, 0);  // nothing grew: the target's

    // A margin that leaves no pixel shows the box and changes nothing.
    TreeNode* gone = Coordinates(20, 20);
    EXPECT_EQ(AddCgMargins(gone, nullptr, 0, -20, 0, 0, 0), -1);
    EXPECT_EQ(Rec(gone)->width, 20);
    EXPECT_EQ(QuitFlag, 0);
    // Sizes past 8192 are refused with the size box and 100010.
    EXPECT_EQ(AddCgMargins(gone, nullptr, 0, 0, 0, 0, int64_t{1} << 40), -1);
    EXPECT_EQ(Rec(gone)->height, 20);
    EXPECT_EQ(QuitFlag, 1);
}

}  // namespace
