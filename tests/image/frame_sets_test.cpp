// Frame-set files written at test time: every frame shown with and without alpha, the header
// values and count through the query command, frame numbers clamped, sizes followed, alpha
// streams of another size, and damaged sets refused (whole or frame by frame) without an
// overrun.
#include <gtest/gtest.h>

#include <cstdlib>

#include "image/cg_edit.h"
#include "image/frame_sets.h"
#include "tests/image/cg_command_fixture.h"
#include "tests/support/frame_set_writer.h"

namespace {

enum : uint8_t { SHOW = 91, RELEASE = 92, QUERY = 93 };

KbnArg QueryOut(int32_t var) { return IntArg(P(1), ExprAsm().Ref(var).Sub(var).Int(0).End().bytes); }

// Colours of the test frames, each within a JPEG step of its pure value.
const uint32_t FRAME_COLOURS[3] = {0xFF0000, 0x00FF00, 0x0000FF};

bool Near(uint32_t pixel, uint32_t rgb, uint8_t alpha) {
    for (int c = 0; c < 3; c++) {
        const int got = static_cast<int>((pixel >> (8 * c)) & 0xFF), want = static_cast<int>((rgb >> (8 * c)) & 0xFF);
        if (std::abs(got - want) > 6) return false;
    }
    return std::abs(static_cast<int>(pixel >> 24) - alpha) <= 6;
}

class FrameSets : public CgCommands {
protected:
    void SetUp() override {
        CgCommands::SetUp();
        InstallImageEditCommands();
    }
    void TearDown() override {
        FreeFrameSet();
        CgCommands::TearDown();
    }
    // Three frames of 8 x 6 in red, green and blue; alpha frames of grey 40, 120, 200.
    static FrameSetSpec ThreeFrames(uint32_t alphaFlag) {
        FrameSetSpec spec;
        spec.alphaFlag = alphaFlag;
        spec.headerA = 11;
        spec.headerB = 22;
        spec.headerC = 0xFFFFFFF0;
        for (int i = 0; i < 3; i++) {
            FrameSetFrame f;
            f.colour = SolidColourJpeg(8, 6, FRAME_COLOURS[i]);
            if (alphaFlag != 0) f.alpha = SolidGreyJpeg(8, 6, static_cast<uint8_t>(40 + 80 * i));
            spec.frames.push_back(f);
        }
        return spec;
    }
    int64_t Query(int32_t n) {
        EXPECT_EQ(Run(QUERY, {QueryOut(INT_VAR), Int(n, 1)}), 0);
        return IntResult();
    }
};

TEST_F(FrameSets, EachFrameShowsWithAndWithoutAlpha) {
    struct Row {
        uint32_t alphaFlag;
        uint8_t hasAlpha;
    };
    for (const Row& row : {Row{0, 0}, Row{1, 1}, Row{2, 0}}) {
        SCOPED_TRACE(row.alphaFlag);
        Put("anim.kfs", MakeFrameSet(ThreeFrames(row.alphaFlag)));
        MakeLeaf("cg", 10, 8);
        for (int32_t i = 0; i < 3; i++) {
            // The name is lower-cased and "/" becomes "\" before the look-up.
            std::vector<KbnArg> args = {Text(1, "cg"), Int(3, i)};
            if (i == 0) args.push_back(Text(2, "ANIM.KFS"));
            ASSERT_EQ(Run(SHOW, args), 0);
            ASSERT_EQ(QuitFlag, 0) << ReportText();
            CgImage* c = Cg("W0/cg");
            EXPECT_EQ(c->width, 8);  // the CG follows the frame's size
            EXPECT_EQ(c->height, 6);
            EXPECT_EQ(c->hasAlpha, row.hasAlpha);
            const uint8_t alpha = row.alphaFlag != 0 ? static_cast<uint8_t>(40 + 80 * i) : 255;
            EXPECT_TRUE(Near(Px(c, 5, 3), FRAME_COLOURS[i], alpha)) << std::hex << Px(c, 5, 3);
        }
        EXPECT_EQ(Query(2), 3);
        EXPECT_EQ(Query(3), 11);
        EXPECT_EQ(Query(4), 22);
        EXPECT_EQ(Query(5), 0xFFFFFFF0);
        ASSERT_EQ(Run(DEL, {Text(1, "cg")}), 0);
    }
}

TEST_F(FrameSets, FrameNumbersClampAndReleaseKeepsTheHeaderValues) {
    Put("sub/anim.kfs", MakeFrameSet(ThreeFrames(0)));
    MakeLeaf("cg", 2, 2);
    ASSERT_EQ(Run(SHOW, {Text(1, "cg"), Text(2, "sub/anim.kfs"), Int(3, -4)}), 0);
    EXPECT_TRUE(Near(Px(Cg("W0/cg"), 0, 0), FRAME_COLOURS[0], 255));
    ASSERT_EQ(Run(SHOW, {Text(1, "cg"), Int(3, 99)}), 0);
    EXPECT_TRUE(Near(Px(Cg("W0/cg"), 0, 0), FRAME_COLOURS[2], 255));
    ASSERT_EQ(Run(RELEASE, {}), 0);
    EXPECT_EQ(Query(2), 0);
    EXPECT_EQ(Query(3), 11);
    // Showing without a set changes nothing.
    ASSERT_EQ(Run(SHOW, {Text(1, "cg"), Int(3, 0)}), 0);
    EXPECT_TRUE(Near(Px(Cg("W0/cg"), 0, 0), FRAME_COLOURS[2], 255));
    // A missing CG is reported.
    EXPECT_EQ(Run(SHOW, {Text(1, "none"), Int(3, 0)}), -1);
    EXPECT_EQ(ReportedId(), 101250);
}

TEST_F(FrameSets, AlphaStreamOfAnotherSizeWritesTheOverlap) {
    FrameSetSpec spec;
    spec.alphaFlag = 1;
    spec.frames.push_back({SolidColourJpeg(8, 6, 0xFFFFFF), SolidGreyJpeg(4, 10, 100)});
    Put("a.kfs", MakeFrameSet(spec));
    MakeLeaf("cg", 8, 6);
    ASSERT_EQ(Run(SHOW, {Text(1, "cg"), Text(2, "a.kfs"), Int(3, 0)}), 0);
    EXPECT_TRUE(Near(Px(Cg("W0/cg"), 3, 5), 0xFFFFFF, 100));
    EXPECT_TRUE(Near(Px(Cg("W0/cg"), 4, 0), 0xFFFFFF, 255));
}

TEST_F(FrameSets, DamagedSetsAreRefused) {
    const std::vector<uint8_t> good = MakeFrameSet(ThreeFrames(1));
    // Whole-file refusals: 104010 and nothing loaded.
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> hugeCount = good;
    hugeCount[11] = 0x40;
    const Row refused[] = {
        {"shorter than its header", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"count beyond the tables", hugeCount},
        {"tables cut short", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
    };
    for (const Row& row : refused) {
        SCOPED_TRACE(row.what);
        ClearReports();
        Put("bad.kfs", row.bytes);
        EXPECT_EQ(LoadFrameSet("bad.kfs"), -1);
        EXPECT_NE(ReportText().find("bad.kfs"), std::string::npos) << ReportText();
        EXPECT_EQ(LoadedFrameSet.count, 0);
    }
    // Frame by frame: a frame whose streams leave the file, or whose JPEG is broken, is not
    // shown; the other frames still are.
    std::vector<uint8_t> damaged = good;
    damaged[FRAME_SET_HEADER_BYTES + 4 * 3 + 4 * 1] = 0xFF;  // frame 1's colour size huge
    damaged[FRAME_SET_HEADER_BYTES + 4 * 3 + 4 * 1 + 3] = 0x7F;
    const uint32_t frame2 = damaged[FRAME_SET_HEADER_BYTES + 8] | damaged[FRAME_SET_HEADER_BYTES + 9] << 8;
    for (uint32_t i = frame2 + 20; i < frame2 + 200; i++) damaged[i] ^= 0x5A;  // frame 2's JPEG broken
    ClearReports();
    Put("damaged.kfs", damaged);
    MakeLeaf("cg", 8, 6);
    ASSERT_EQ(Run(SHOW, {Text(1, "cg"), Text(2, "damaged.kfs"), Int(3, 0)}), 0);
    EXPECT_TRUE(Near(Px(Cg("W0/cg"), 1, 1), FRAME_COLOURS[0], 40));
    for (int32_t frame : {1, 2, 0}) ASSERT_EQ(Run(SHOW, {Text(1, "cg"), Int(3, frame)}), 0);
    EXPECT_TRUE(Near(Px(Cg("W0/cg"), 1, 1), FRAME_COLOURS[0], 40));
    EXPECT_EQ(QuitFlag, 0);
    // A frame whose stream starts inside the tables is not shown: unscrambling it in place would
    // rewrite the offsets and sizes of the frames after it. Those frames still show.
    std::vector<uint8_t> overTables = good;
    for (int b = 0; b < 4; b++) overTables[FRAME_SET_HEADER_BYTES + b] = static_cast<uint8_t>(FRAME_SET_HEADER_BYTES >> (8 * b));
    ClearReports();
    Put("over.kfs", overTables);
    ASSERT_EQ(Run(SHOW, {Text(1, "cg"), Text(2, "over.kfs"), Int(3, 2)}), 0);
    EXPECT_TRUE(Near(Px(Cg("W0/cg"), 1, 1), FRAME_COLOURS[2], 200));
    EXPECT_EQ(QuitFlag, 0);
    // A file that is not there: 104010.
    EXPECT_EQ(LoadFrameSet("missing.kfs"), -1);
    EXPECT_EQ(QuitFlag, 1);
}

}  // namespace
