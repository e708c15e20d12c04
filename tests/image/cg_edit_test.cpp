// The CG edit command run from compiled instructions: the precedence of its operations, the
// value, size, rectangle and second-CG checks with their messages, the working rectangle
// (clamped for filters, taken as given by compositions), where a pixel op's result goes,
// further CGs made on demand, swaps, text and a folder target.
#include <gtest/gtest.h>

#include "image/cg_edit.h"
#include "tests/image/cg_command_fixture.h"
#include "tests/text/text_fixture.h"

namespace {

enum : uint8_t { EDIT = 2 };

class CgEdit : public CgCommands {
protected:
    void SetUp() override {
        CgCommands::SetUp();
        InstallImageEditCommands();
    }
    void TearDown() override {
        ReleaseGlyphCanvases();  // text drawn by a test makes the slot's canvas
        CgCommands::TearDown();
    }
    // A leaf of w x h whose pixel (x, y) is f(x, y), with hasAlpha as given.
    template <typename F>
    CgImage* Leaf(const char* name, int32_t w, int32_t h, F f, uint8_t hasAlpha = 0) {
        MakeLeaf(name, w, h);
        CgImage* c = Cg((std::string("W0/") + name).c_str());
        for (int32_t y = 0; y < h; y++) {
            for (int32_t x = 0; x < w; x++) {
                const uint32_t v = f(x, y);
                std::memcpy(c->pixels + (static_cast<size_t>(y) * w + x) * 4, &v, 4);
            }
        }
        c->hasAlpha = hasAlpha;
        return c;
    }
    CgImage* Plain(const char* name, int32_t w, int32_t h, uint32_t colour, uint8_t hasAlpha = 0) {
        return Leaf(name, w, h, [colour](int32_t, int32_t) { return colour; }, hasAlpha);
    }
};

TEST_F(CgEdit, ValueSizeRectangleAndSecondCgChecks) {
    struct Row {
        const char* what;
        std::vector<KbnArg> args;
        int32_t id;            // 0: accepted
        const char* shown;     // part of the message text
    };
    const Row rows[] = {
        {"brightness 257", {Int(39, 1), Int(6, 257)}, 101000, "256"},
        {"brightness -1 fails every check", {Int(39, 1), Int(6, -1)}, 101000, "-1"},
        {"brightness 256", {Int(39, 1), Int(6, 256)}, 0, ""},
        {"balance 0x1000000", {Int(29, 1), Int(6, 0x1000000)}, 101000, "16777215"},
        {"balance 0xFFFFFF", {Int(29, 1), Int(6, 0xFFFFFF)}, 0, ""},
        {"flip 2", {Int(41, 1), Int(6, 2)}, 101000, "1"},
        {"high bits do not pass", {Int(44, 1), Int(6, (int64_t{1} << 32) + 300)}, 101000, "256"},
        {"low 32 bits are checked", {Int(44, 1), Int(6, (int64_t{1} << 32) + 3)}, 0, ""},
        {"trim 16", {Int(2, 0), Text(2, "t2"), Int(37, 1), Int(6, 16)}, 101000, "15"},
        {"width 8193", {Int(21, 1), Int(13, 8193), Int(14, 10)}, 101000, "8193"},
        {"width 819300 hundredths", {Int(21, 1), Int(19, 819300), Int(14, 10)}, 101000, "8192"},
        {"width 819299 hundredths", {Int(21, 1), Int(19, 819299), Int(14, 1)}, 0, ""},
        {"width INT64_MAX", {Int(21, 1), Int(13, INT64_MAX), Int(14, 10)}, 101000, "9223372036854775807"},
        {"width INT64_MIN", {Int(21, 1), Int(13, INT64_MIN), Int(14, 10)}, 101000, "-9223372036854775808"},
        // 100 times this is 400 after wrapping around: 4 pixels.
        {"width whose hundredths wrap", {Int(21, 1), Int(13, 184467440737095521), Int(14, 10)}, 101000,
         "184467440737095521"},
        {"height whose hundredths wrap", {Int(21, 1), Int(13, 10), Int(14, 184467440737095521)}, 101000,
         "184467440737095521"},
        {"height INT64_MIN", {Int(23, 1), Int(13, 10), Int(14, INT64_MIN)}, 101000, "-9223372036854775808"},
        {"rectangle edges INT64_MIN, INT64_MAX", {Int(21, 1), Int(9, INT64_MIN), Int(12, INT64_MAX), Int(13, 2), Int(14, 2)},
         0, ""},
        {"height 0", {Int(22, 1), Int(13, 4)}, 101000, "height"},
        {"rotation with a rectangle", {Int(26, 1), Int(9, 0)}, 101282, "rotate"},
        {"mosaic with a rectangle", {Int(43, 1), Int(11, 3)}, 101283, "op16"},
        {"scatter with a rectangle", {Int(48, 1), Int(12, 3)}, 101284, "op21"},
        {"swap with a rectangle", {Text(2, "t2"), Int(61, 1), Int(10, 0)}, 101281, "op34"},
        {"swap without a second CG", {Int(62, 1)}, 101297, "op35"},
        {"blit without a second CG", {Int(31, 1)}, 101298, "op4"},
        {"copy without a second CG", {Int(60, 1)}, 101296, "op33"},
        {"further CG naming a folder", {Text(2, "sub/"), Int(31, 1)}, 101291, "sub"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Plain("t", 8, 8, 0xFF808080);
        ClearReports();
        std::vector<KbnArg> args = row.args;
        args.insert(args.begin(), Text(1, "t"));
        const int rc = Run(EDIT, args);
        EXPECT_EQ(rc, row.id != 0 ? -1 : 0);
        EXPECT_EQ(ReportedId(), row.id) << ReportText();
        EXPECT_EQ(QuitFlag, row.id != 0 ? 1 : 0);
        EXPECT_NE(ReportText().find(row.shown), std::string::npos) << ReportText();
    }
}

TEST_F(CgEdit, FirstGroupPrecedenceAndTextBeforeCompositions) {
    // 28 (saturation) comes before 39 (brightness): the grey pixel stays grey at 0 saturation.
    Plain("t", 2, 2, 0xFF204060);
    ASSERT_EQ(Run(EDIT, {Text(1, "t"), Int(39, 1), Int(28, 1), Int(6, 0)}), 0);
    EXPECT_EQ(Px(Cg("W0/t"), 0, 0), 0xFF404040u);
    // A resize comes before every pixel op.
    ASSERT_EQ(Run(EDIT, {Text(1, "t"), Int(52, 1), Int(21, 1), Int(13, 4), Int(14, 6)}), 0);
    EXPECT_EQ(Cg("W0/t")->width, 4);
    EXPECT_EQ(Px(Cg("W0/t"), 3, 5), 0xFF404040u);
    // Text (58) and a blit (31) together: the text is drawn, then the blit runs.
    Plain("s", 4, 6, 0);
    ASSERT_EQ(Run(EDIT, {Text(1, "t"), Text(2, "s"), Int(58, 1), Text(8, "ab"), Int(31, 1)}), 0);
    EXPECT_EQ(Px(Cg("W0/s"), 0, 0), 0xFF404040u);
    // Text without argument 8 stops the thread without a message.
    EXPECT_EQ(Run(EDIT, {Text(1, "t"), Int(58, 1)}), -1);
    EXPECT_EQ(ReportedId(), 0);
    // Nothing to do: 0.
    EXPECT_EQ(Run(EDIT, {Text(1, "t"), Int(57, 3)}), 0);
    // A missing target is no error.
    EXPECT_EQ(Run(EDIT, {Text(1, "nothing"), Int(52, 1)}), 0);
    EXPECT_EQ(QuitFlag, 0);
}

// A resize or rotation argument of any 64-bit value picks the mode from the low bits of base +
// value, wrapping around: INT64_MAX acts as -1 does (found by fuzzing: the sum overflowed).
TEST_F(CgEdit, ModeArgumentsWrapAround) {
    struct Row {
        const char* what;
        std::vector<KbnArg> huge, small;
    } rows[] = {
        {"rotation", {Int(26, INT64_MAX), Int(6, 90)}, {Int(26, -1), Int(6, 90)}},
        {"resize", {Int(22, INT64_MAX), Int(13, 4), Int(14, 6)}, {Int(22, -1), Int(13, 4), Int(14, 6)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<uint32_t> results[2];
        int rcs[2];
        for (int k = 0; k < 2; k++) {
            Leaf("t", 4, 2, [](int32_t x, int32_t y) { return 0xFF000000u | static_cast<uint32_t>(x * 40 + y * 90); }, false);
            std::vector<KbnArg> args = k == 0 ? row.huge : row.small;
            args.insert(args.begin(), Text(1, "t"));
            rcs[k] = Run(EDIT, args);
            const CgImage* cg = Cg("W0/t");
            for (int32_t y = 0; y < cg->height; y++) {
                for (int32_t x = 0; x < cg->width; x++) results[k].push_back(Px(cg, x, y));
            }
        }
        EXPECT_EQ(rcs[0], rcs[1]);
        EXPECT_EQ(results[0], results[1]);
    }
}

// Margins anywhere in the 64-bit range: a size beyond it is refused as too large or as not
// positive, and margins that cancel give the exact size, filled with the key colour.
TEST_F(CgEdit, MarginsOfAnySize) {
    struct Row {
        const char* what;
        int64_t left, right, top, bottom;
        int32_t width, height;  // 0: refused
        int fatal;              // refused as too large (fatal), not as not positive
    } rows[] = {
        {"widest", INT64_MAX, INT64_MAX, 0, 0, 0, 0, 1},
        {"tallest", 0, 0, 184467440737095521, INT64_MAX, 0, 0, 1},
        {"narrowest", INT64_MIN, INT64_MIN, 0, 0, 0, 0, 0},
        {"lowest", 0, 0, INT64_MIN, -184467440737095521, 0, 0, 0},
        {"cancelling", INT64_MIN, INT64_MAX, -184467440737095521, 184467440737095521, 3, 4, 0},
        {"cancelling the other way", INT64_MAX, INT64_MIN + 2, 0, 0, 5, 4, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Plain("t", 4, 4, 0xFF00FF00);
        ClearReports();
        QuitFlag = 0;
        const int rc = Run(EDIT, {Text(1, "t"), Int(38, 1), Int(9, row.left), Int(11, row.right), Int(10, row.top),
                                  Int(12, row.bottom)});
        EXPECT_EQ(rc, row.width != 0 ? 0 : -1);
        EXPECT_EQ(QuitFlag, row.fatal);
        const CgImage* cg = Cg("W0/t");
        EXPECT_EQ(cg->width, row.width != 0 ? row.width : 4);
        EXPECT_EQ(cg->height, row.height != 0 ? row.height : 4);
        if (row.width != 0) {
            EXPECT_EQ(Px(cg, 0, 0), KeyColour);  // nothing was copied
        }
    }
    QuitFlag = 0;
}

TEST_F(CgEdit, PixelOpResultsGoToTheTargetOrTheSecondCg) {
    auto pattern = [](int32_t x, int32_t y) { return 0x80000000u | uint32_t(x) << 8 | uint32_t(y); };
    // Brightness over (10, 10)-(19, 29) of 100 x 100 leaves a 10 x 20 CG of the processed pixels.
    Leaf("t", 100, 100, pattern, 1);
    ASSERT_EQ(Run(EDIT, {Text(1, "t"), Int(39, 1), Int(6, 129), Int(9, 10), Int(10, 10), Int(11, 19), Int(12, 29)}), 0);
    CgImage* t = Cg("W0/t");
    EXPECT_EQ(t->width, 10);
    EXPECT_EQ(t->height, 20);
    EXPECT_EQ(Px(t, 0, 0), 0x80000000u | (1u << 16) | (11u << 8) | 11u);
    // Without rectangle arguments the size stays.
    Leaf("u", 30, 20, pattern, 1);
    ASSERT_EQ(Run(EDIT, {Text(1, "u"), Int(52, 1)}), 0);
    EXPECT_EQ(Cg("W0/u")->width, 30);
    // With a second CG (made on demand) the target stays and the second takes the rectangle
    // and the target's hasAlpha.
    Leaf("v", 30, 20, pattern, 1);
    ASSERT_EQ(Run(EDIT, {Text(1, "v"), Text(2, "made"), Int(52, 1), Int(9, 5), Int(11, 500)}), 0);
    EXPECT_EQ(Px(Cg("W0/v"), 7, 3), pattern(7, 3));
    CgImage* made = Cg("W0/made");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->width, 25);  // the right edge 500 is clamped to 29
    EXPECT_EQ(made->height, 20);
    EXPECT_EQ(made->hasAlpha, 1);
    EXPECT_EQ(Px(made, 0, 0), 0x80FFFFFFu - ((5u << 8) | 0u));
    // Threshold and fill with a second CG give it a full-size copy with the rectangle changed.
    ASSERT_EQ(Run(EDIT, {Text(1, "v"), Text(2, "filled"), Int(53, 1), Int(6, 0x7F123456), Int(9, 2), Int(10, 2),
                         Int(11, 3), Int(12, 3)}),
              0);
    CgImage* filled = Cg("W0/filled");
    EXPECT_EQ(filled->width, 30);
    EXPECT_EQ(Px(filled, 2, 2), 0xFF123456u);
    EXPECT_EQ(Px(filled, 4, 4), pattern(4, 4));
    EXPECT_EQ(Px(Cg("W0/v"), 2, 2), pattern(2, 2));
    // A reversed rectangle changes nothing.
    ASSERT_EQ(Run(EDIT, {Text(1, "v"), Int(52, 1), Int(9, 9), Int(11, 2)}), 0);
    EXPECT_EQ(Cg("W0/v")->width, 30);
    EXPECT_EQ(QuitFlag, 0);
}

TEST_F(CgEdit, FurtherCgsAndCompositionsTakeTheRectangleAsGiven) {
    Plain("t", 20, 20, 0xFF00FF00);
    // Argument 3 without argument 2: count 2 with an empty second path.
    ASSERT_EQ(Run(EDIT, {Text(1, "t"), Text(3, "third"), Int(33, 1)}), 0);
    EXPECT_NE(Cg("W0/third"), nullptr);
    // Margins take the absent ones from the rectangle's defaults: only 9 given (10) on 20 x 20
    // gives left 10, right 19, top 0, bottom 19: 49 x 39.
    ASSERT_EQ(Run(EDIT, {Text(1, "t"), Int(38, 1), Int(9, 10)}), 0);
    EXPECT_EQ(Cg("W0/t")->width, 49);
    EXPECT_EQ(Cg("W0/t")->height, 39);
    // A blit at x = 500 is kept as given (nothing lands in a 30-wide CG).
    Plain("dest", 30, 30, 0);
    ASSERT_EQ(Run(EDIT, {Text(1, "t"), Text(2, "dest"), Int(31, 1), Int(9, 500)}), 0);
    EXPECT_EQ(Px(Cg("W0/dest"), 29, 0), 0u);
    ASSERT_EQ(Run(EDIT, {Text(1, "t"), Text(2, "dest"), Int(31, 1), Int(9, -10), Int(10, -10)}), 0);
    EXPECT_EQ(Px(Cg("W0/dest"), 0, 0), 0xFF00FF00u);
    EXPECT_EQ(Px(Cg("W0/dest"), 29, 0), 0u);  // the margin's key colour has alpha 0
    EXPECT_EQ(Cg("W0/dest")->hasAlpha, 1);
    // The sprite paste without a GPU fails its upload, which only the debug log hears of.
    EXPECT_EQ(Run(EDIT, {Text(1, "t"), Text(2, "dest"), Int(63, 1)}), 0);
    EXPECT_EQ(Run(EDIT, {Text(1, "t"), Int(63, 1)}), 0);
    EXPECT_EQ(QuitFlag, 0);
}

TEST_F(CgEdit, TextDrawsFromTheRectangleInTheChosenSlot) {
    SyntheticFonts::Install({{MS_GOTHIC, 1, 1}});
    BuildFontCatalogue();
    FontSlotTable[3].cellWidth = FontSlotTable[3].cellHeight = 16;
    FontSlotTable[3].colour1 = 0xFF0000;
    Plain("t", 64, 32, 0xFF000000);
    // Slot 3 for this command, the pen at (4, 2): one-byte characters are 8 pixels wide here,
    // a two-byte character 16; the pen moves by each advance.
    ASSERT_EQ(Run(EDIT, {Text(1, "t"), Int(57, 3), Int(58, 1), Text(8, "a\x82\xA0" "b"), Int(9, 4), Int(10, 2)}), 0);
    EXPECT_EQ(SyntheticFonts::lastCharacter, "b");
    EXPECT_EQ(SyntheticFonts::renders, 3);
    EXPECT_EQ(CurrentFontSlot, 0);  // a command ending without a second-group operation
    // Ink (in the slot's colour) starts at the pen and runs on over the three advances.
    CgImage* t = Cg("W0/t");
    int32_t first = -1, last = -1;
    for (int32_t x = 0; x < 64; x++) {
        for (int32_t y = 0; y < 32; y++) {
            if ((Px(t, x, y) & 0xFFFFFF) != 0xFF0000u) continue;
            if (first < 0) first = x;
            last = x;
            EXPECT_GE(y, 2);
        }
    }
    EXPECT_EQ(first, 4);
    EXPECT_GE(last - first + 1, 8 + 16);
    // A slot chosen with a second-group operation stays chosen.
    Plain("s", 4, 4, 0);
    ASSERT_EQ(Run(EDIT, {Text(1, "t"), Text(2, "s"), Int(57, 5), Int(31, 1)}), 0);
    EXPECT_EQ(CurrentFontSlot, 5);
    SelectFontSlot(0);
    ReleaseFontCatalogue();
    SetFontServiceHooks(nullptr);
}

TEST_F(CgEdit, SwapsExchangeNamesAndPlaces) {
    CgImage* a = Plain("a", 2, 2, 0xFF0000FF);
    CgImage* b = Plain("b", 2, 2, 0xFFFF0000);
    a->x = 5;
    b->x = 9;
    b->opacity = 100;
    ASSERT_EQ(Run(OBJ, {Text(1, "b"), Int(6, 2)}), 0);
    ASSERT_EQ(Run(EDIT, {Text(1, "a"), Text(2, "b"), Int(61, 1)}), 0);
    EXPECT_EQ(Cg("W0/a"), b);  // the names traded places
    EXPECT_EQ(Cg("W0/b"), a);
    EXPECT_EQ(Node("W0/a")->sortKey, 1);
    EXPECT_EQ(Node("W0/b")->sortKey, 2);
    EXPECT_EQ(a->x, 9);  // mode 1: positions exchanged
    EXPECT_EQ(a->opacity, 256);
    ASSERT_EQ(Run(EDIT, {Text(1, "a"), Text(2, "b"), Int(62, 1)}), 0);
    EXPECT_EQ(Cg("W0/a"), a);
    EXPECT_EQ(a->opacity, 100);  // mode 2: display settings too
}

TEST_F(CgEdit, FolderTargetWorksOnItsCurrentComposite) {
    ASSERT_EQ(Run(OBJ, {Text(1, "f/"), Int(6, 1), Int(7, 4), Int(8, 4)}), 0);
    PutPlain("in.bmp", 4, 4, 0xFF102030);
    ASSERT_EQ(Run(OBJ, {Text(1, "f/in"), Int(6, 1), Text(30, "in")}), 0);
    ASSERT_EQ(Run(EDIT, {Text(1, "f/"), Text(2, "copy"), Int(60, 1)}), 0);
    EXPECT_EQ(Px(Cg("W0/copy"), 1, 1), 0xFF102030u);
    EXPECT_EQ(Cg("W0/f", 1)->hasAlpha, 0);
}

}  // namespace
