// The CG object, delete and query commands run from compiled instructions: creation from images,
// shares and folders, every argument's operator and bounds, canvas and folder resizing, masks,
// the errors with their messages, deletion of shared records and folders, and every query.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/object_tree.h"
#include "draw/blend_kernels.h"
#include "draw/compositor.h"
#include "draw/draw_workers.h"
#include "draw/presentation.h"
#include "image/cg_commands.h"
#include "script/command_table.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/evaluator.h"
#include "script/variables.h"
#include "tests/image/image_fixture.h"
#include "tests/support/expr_asm.h"
#include "tests/support/image_makers.h"
#include "tests/support/kbn_writer.h"
#include "window_context.h"

#include "tests/image/cg_command_fixture.h"

namespace {

// Leaf "a" is made with key 1 from a.bmp, then given opacity 100 and visibility 0; the new values
// sit in pending fields until ApplyPendingVisibility copies them, so the live ones are unchanged
// between the two steps.
TEST_F(CgCommands, NewLeafLoadsAndPendingValuesWaitForTheFrame) {
    PutPlain("a.bmp", 4, 3);
    // Dirty bounds are reset first, so the W0 folder's dirty flag checked below can only come from
    // creating the leaf.
    ResetDirtyBounds(CgTreeRoot->firstChild);
    ASSERT_EQ(Run(OBJ, {Text(1, "a"), Int(6, 1), Text(30, "a")}), 0);
    // Names resolve under CurrentCgFolder, which SetUp sets to "W0", so "a" becomes "W0/a".
    CgImage* a = Cg("W0/a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->width, 4);
    EXPECT_EQ(a->height, 3);
    // (3, 2) is the last pixel of the 4x3 image, so the whole buffer was loaded, not just its
    // start.
    EXPECT_EQ(Px(a, 3, 2), 0xFF102030u);
    EXPECT_EQ(Node("W0/a")->sortKey, 1);
    // Mode 1 finds the folder node rather than a leaf; adding a child marks it dirty.
    EXPECT_EQ(Cg("W0", 1)->dirty, 1);

    // Argument 3 carries opacity and argument 2 visibility; only pendingOpacity takes the 100 at
    // once.
    ASSERT_EQ(Run(OBJ, {Text(1, "a"), Int(3, 100), Int(2, 0)}), 0);
    EXPECT_EQ(a->opacity, 256);
    EXPECT_EQ(a->visible, 1);
    EXPECT_EQ(a->pendingOpacity, 100);
    // The frame step is what moves pending values into opacity and visible.
    ApplyPendingVisibility(CgTreeRoot->firstChild);
    EXPECT_EQ(a->opacity, 100);
    EXPECT_EQ(a->visible, 0);
    EXPECT_EQ(QuitFlag, 0);
}

// Each row runs ApplyArgOperatorClamped with bounds 0..256. Add is capped at the top but not
// floored, subtract is floored but not capped (10 - (-500) = 510), multiply is held to both ends
// (100 * 3 = 300 gives 256, 100 * -1 gives 0), and division by zero returns the current value
// unchanged. Unknown operator 7 also keeps the current value.
TEST_F(CgCommands, ClampedOperatorBoundsOnlyWhereItShould) {
    struct Row {
        int32_t op;
        int64_t current, argument, expected;
    };
    const Row rows[] = {
        {ARG_OP_ASSIGN, 10, 300, 300},     // "=" is not clamped
        {ARG_OP_ASSIGN, 10, -5, -5},
        {ARG_OP_ADD, 200, 100, 256},
        {ARG_OP_ADD, 10, -50, -40},        // "+=" has no floor
        {ARG_OP_SUBTRACT, 10, 50, 0},
        {ARG_OP_SUBTRACT, 10, -500, 510},  // "-=" has no cap
        {ARG_OP_MULTIPLY, 100, 3, 256},
        {ARG_OP_MULTIPLY, 100, -1, 0},
        {ARG_OP_DIVIDE, 100, 0, 100},
        {ARG_OP_DIVIDE, 300, 0, 300},      // division by 0 keeps even an out-of-range value
        {ARG_OP_DIVIDE, 255, 2, 127},
        {ARG_OP_DIVIDE, INT64_MIN, -1, 0},
        {7, 42, 1, 42},
    };
    // The row values are streamed on failure so a broken row can be told apart.
    for (const Row& row : rows) {
        EXPECT_EQ(ApplyArgOperatorClamped(row.op, row.current, row.argument, 0, 256), row.expected)
            << row.op << " " << row.current << " " << row.argument;
    }
    // Through the command: opacity add from 200 by 100.
    MakeLeaf("a");
    // Opacity is set by hand because a new leaf's value would not show the cap.
    Cg("W0/a")->opacity = 200;
    ASSERT_EQ(Run(OBJ, {Text(1, "a"), Int(3, 100, ARG_OP_ADD)}), 0);
    EXPECT_EQ(Cg("W0/a")->pendingOpacity, 256);
}

// Each row runs one instruction with one argument on the same leaf, and rows depend on their
// order. Row one assigns 4294967296, which cut to 32 bits is 0, so the "x add" row gives 0 + 7 =
// 7. gpuRealA is assigned 7 and then gets 3 added, giving 10. The y row shows 4294967295 read back
// as -1 once cut to 32 bits. Narrow fields keep low bits: 0x1FF becomes 0xFF and 0x10005 becomes
// 5.
TEST_F(CgCommands, EveryFieldArgumentAppliesItsOperatorAndBounds) {
    MakeLeaf("a");
    CgImage* a = Cg("W0/a");
    // The 5 is overwritten by the first row, so the add row starts from 0, not from 5.
    a->x = 5;
    struct Row {
        const char* what;
        KbnArg arg;
        int64_t (*read)(const CgImage*);
        int64_t expected;
    };
    const Row rows[] = {
        {"x cut to 32 bits", Int(4, 4294967296), [](const CgImage* c) { return c->x; }, 0},
        {"x add", Int(4, 7, ARG_OP_ADD), [](const CgImage* c) { return c->x; }, 7},
        {"y sign-extended", Int(5, 4294967295), [](const CgImage* c) { return c->y; }, -1},
        {"gpuX 64-bit", Int(15, int64_t{1} << 40), [](const CgImage* c) { return c->gpuX; }, int64_t{1} << 40},
        {"gpuScaleY multiply", Int(18, 3, ARG_OP_MULTIPLY), [](const CgImage* c) { return c->gpuScaleY; }, 0},
        {"gpuRealA", Int(19, 7), [](const CgImage* c) { return static_cast<int64_t>(c->gpuRealA); }, 7},
        {"gpuRealA add", Int(19, 3, ARG_OP_ADD), [](const CgImage* c) { return static_cast<int64_t>(c->gpuRealA); }, 10},
        {"gpuParamB", Int(23, -9), [](const CgImage* c) { return c->gpuParamB; }, -9},
        {"gpuLevel capped", Int(24, 300, ARG_OP_ADD), [](const CgImage* c) { return int64_t{c->gpuLevel}; }, 256},
        {"gpuColour floored", Int(25, 1, ARG_OP_SUBTRACT), [](const CgImage* c) { return int64_t{c->gpuColour}; }, 0x80807F},
        {"gpuFlag low byte", Int(26, 0x1FF), [](const CgImage* c) { return int64_t{c->gpuFlag}; }, 0xFF},
        {"gpuShaderLevel", Int(28, 2, ARG_OP_MULTIPLY), [](const CgImage* c) { return int64_t{c->gpuShaderLevel}; }, 0},
        {"reuseOnShrink capped", Int(29, 5, ARG_OP_ADD), [](const CgImage* c) { return int64_t{c->reuseOnShrink}; }, 1},
        {"maskThreshold floored", Int(34, 400, ARG_OP_SUBTRACT), [](const CgImage* c) { return int64_t{c->maskThreshold}; }, 0},
        {"maskSoftness low 16 bits", Int(36, 0x10005), [](const CgImage* c) { return int64_t{c->maskSoftness}; }, 5},
        {"blendMode", Int(37, 9), [](const CgImage* c) { return int64_t{c->blendMode}; }, 9},
        {"userValue", Int(39, -3, ARG_OP_SUBTRACT), [](const CgImage* c) { return c->userValue; }, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Dirty bounds are cleared before every row so no row starts with the previous row's dirty
        // area.
        ResetDirtyBounds(CgTreeRoot->firstChild);
        ASSERT_EQ(Run(OBJ, {Text(1, "a"), row.arg}), 0);
        EXPECT_EQ(row.read(a), row.expected);
        EXPECT_EQ(QuitFlag, 0);
    }
    // Texts keep their first 260 bytes.
    const std::string longText(300, 'q');
    ASSERT_EQ(Run(OBJ, {Text(1, "a"), Text(27, longText), Text(35, longText)}), 0);
    EXPECT_EQ(std::string(a->gpuText), longText.substr(0, 260));
    EXPECT_EQ(std::string(a->maskPath), longText.substr(0, 260));
}

// Key 1 minus 5 would be -4 and is floored to 1. Giving "a" key 9 moves it to the end of W0's
// children, which stay ordered by key, so "b" is first.
TEST_F(CgCommands, SortKeysMoveNodesAndFloorAtOne) {
    MakeLeaf("a");
    MakeLeaf("b");
    ASSERT_EQ(Run(OBJ, {Text(1, "b"), Int(6, 5, ARG_OP_SUBTRACT)}), 0);
    EXPECT_EQ(Node("W0/b")->sortKey, 1);
    ASSERT_EQ(Run(OBJ, {Text(1, "a"), Int(6, 9)}), 0);
    EXPECT_EQ(Node("W0", 1)->lastChild, Node("W0/a"));
    EXPECT_EQ(Node("W0", 1)->firstChild, Node("W0/b"));
}

// Every row must fail with -1, report its id, show its text and set QuitFlag. No row may leave a
// node "W0/n" or folder "W0/f" behind. The rows cover a new leaf whose key is missing or -1, a
// leaf with neither image (30) nor share (31), a share of an unknown name reported as its full
// path, an image given to a name ending in "/", and canvas arguments 7 and 8 given alone or
// without an image.
TEST_F(CgCommands, CreationErrorsReportTheirMessages) {
    PutPlain("img.bmp", 2, 2);
    MakeLeaf("existing");
    struct Row {
        const char* what;
        std::vector<KbnArg> args;
        int32_t id;
        const char* shown;
    };
    const Row rows[] = {
        {"new leaf without a key", {Text(1, "n"), Text(30, "img")}, 100240, "CG"},
        {"key -1 counts as none", {Text(1, "n"), Int(6, -1), Text(30, "img")}, 100240, "CG"},
        {"nothing to create from", {Text(1, "n"), Int(6, 1)}, 101230, "W0/n"},
        {"share source missing", {Text(1, "n"), Int(6, 1), Text(31, "ghost")}, 101250, "W0/ghost"},
        {"image for a folder", {Text(1, "f/"), Int(6, 1), Text(30, "img")}, 101280, "CG"},
        {"canvas with one side", {Text(1, "existing"), Text(30, "img"), Int(7, 5)}, 100243, "CG"},
        {"canvas without image", {Text(1, "existing"), Int(7, 5), Int(8, 5)}, 100244, "CG"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Reports are cleared per row so each row's id and text are its own.
        ClearReports();
        EXPECT_EQ(Run(OBJ, row.args), -1);
        EXPECT_EQ(ReportedId(), row.id);
        EXPECT_NE(ReportText().find(row.shown), std::string::npos) << ReportText();
        EXPECT_EQ(QuitFlag, 1);
        EXPECT_EQ(Node("W0/n"), nullptr);  // no node is left behind
        EXPECT_EQ(Node("W0/f", 1), nullptr);
    }
    // With engine flag 1 off, a leaf with nothing to create from is silently skipped; a folder
    // without both sizes too.
    ClearReports();
    // With this flag at 0, both bad creations return 0 and make nothing. The folder here has width
    // 8 but no height.
    EngineFlagTable[1] = 0;
    EXPECT_EQ(Run(OBJ, {Text(1, "n"), Int(6, 1)}), 0);
    EXPECT_EQ(Run(OBJ, {Text(1, "f/"), Int(6, 1), Int(7, 8)}), 0);
    EXPECT_EQ(Node("W0/n"), nullptr);
    EXPECT_EQ(Node("W0/f", 1), nullptr);
    // QuitFlag reads 0 after ClearReports, although the rows above set it.
    EXPECT_EQ(QuitFlag, 0);
    // An image that cannot be read stops the thread with the quit flag.
    Put("broken.bmp", {'X', 'X'});
    EXPECT_EQ(Run(OBJ, {Text(1, "existing"), Text(30, "broken")}), -1);
    EXPECT_EQ(QuitFlag, 1);
}

// Argument 31 makes "b" share a's record, so both nodes hold the same payload with refCount 2.
// Deleting "a" removes only its node and drops the count to 1, and the pixels stay readable.
// Deleting "b" removes the last node, and deleting it again is accepted.
TEST_F(CgCommands, SharedRecordsLiveUntilTheirLastNodeIsDeleted) {
    MakeLeaf("a", 3, 3, 0xFFABCDEF);
    ASSERT_EQ(Run(OBJ, {Text(1, "b"), Int(6, 2), Text(31, "a")}), 0);
    CgImage* shared = Cg("W0/a");
    ASSERT_EQ(Cg("W0/b"), shared);
    EXPECT_EQ(shared->refCount, 2);
    ASSERT_EQ(Run(DEL, {Text(1, "a")}), 0);
    EXPECT_EQ(Node("W0/a"), nullptr);
    ASSERT_EQ(Cg("W0/b"), shared);
    EXPECT_EQ(shared->refCount, 1);
    EXPECT_EQ(Px(shared, 2, 2), 0xFFABCDEFu);  // still whole (the sanitizer watches the buffer)
    ASSERT_EQ(Run(DEL, {Text(1, "b")}), 0);
    EXPECT_EQ(Node("W0/b"), nullptr);
    EXPECT_EQ(Run(DEL, {Text(1, "b")}), 0);  // a missing CG is no error
    EXPECT_EQ(QuitFlag, 0);
}

// A folder tree f/ (8x8) holds f/g/ (4x4), which holds a leaf, and f/ also holds a GIF leaf. One
// delete of "f/" takes the whole subtree.
TEST_F(CgCommands, DeletingAFolderFreesEverythingBelowIt) {
    ASSERT_EQ(Run(OBJ, {Text(1, "f/"), Int(6, 1), Int(7, 8), Int(8, 8)}), 0);
    ASSERT_EQ(Run(OBJ, {Text(1, "f/g/"), Int(6, 1), Int(7, 4), Int(8, 4)}), 0);
    PutPlain("p.bmp", 2, 2);
    ASSERT_EQ(Run(OBJ, {Text(1, "f/g/leaf"), Int(6, 1), Text(30, "p")}), 0);
    GifSpec gif;  // a GIF record carries a frame table that must go with it
    gif.screenWidth = 2;
    gif.globalPalette = {0x112233, 0x445566};
    GifImageSpec image;
    image.width = 2;
    image.indices = {0, 1};
    gif.images = {image};
    Put("anim.gif", MakeGif(gif));
    ASSERT_EQ(Run(OBJ, {Text(1, "f/anim"), Int(6, 1), Text(30, "anim.gif")}), 0);
    // The GIF leaf must carry a frame table before the delete, so the delete has that table to
    // free.
    ASSERT_NE(Cg("W0/f/anim")->gifFrames, nullptr);
    ASSERT_EQ(Run(DEL, {Text(1, "f/")}), 0);
    EXPECT_EQ(Node("W0/f", 1), nullptr);
    // The main window's root folder itself.
    MakeLeaf("a");
    // ":W0/" names the W0 root folder itself, which the next check expects to be gone along with
    // its leaf.
    ASSERT_EQ(Run(DEL, {Text(1, ":W0/")}), 0);
    EXPECT_EQ(Node("W0", 1), nullptr);
    EXPECT_EQ(QuitFlag, 0);
}

// The main window's root is made at start-up without the window-root mark; deleting it must
// still leave no window pointing at the freed folder.
TEST_F(CgCommands, DeletingTheMainRootFolderClearsTheWindowRoot) {
    // Both window 0's context and the compositor's window 0 are pointed at the root, so the test
    // can see that deleting it clears both.
    TreeNode* root = Node("W0", 1);
    ASSERT_NE(root, nullptr);
    windows[0].rootCg = root;
    windows[0].shown = 1;
    CompositorWindows[0] = CompositorWindow{root, 1, 64, 48, 0};
    MakeLeaf("a");
    ASSERT_EQ(Run(DEL, {Text(1, ":W0/")}), 0);
    EXPECT_EQ(windows[0].rootCg, nullptr);
    EXPECT_EQ(CompositorWindows[0].rootCg, nullptr);
    // The next frame composes and presents nothing and reads no freed node.
    EXPECT_EQ(ComposeWindow(0), 0);
    EXPECT_EQ(PresentWindow(0), 0);
    // The global compositor entry is returned to its default so no later test inherits this one.
    CompositorWindows[0] = CompositorWindow{};
}

// The 6x4 gradient stores y * 16 + x in each pixel. Canvas 3x6 cuts columns 3..5 and adds rows 4
// and 5 as opaque black. For example, (2, 3) stays 0xFF000032, since 3 * 16 + 2 = 50 = 0x32.
TEST_F(CgCommands, LeafCanvasIsCutOrWidenedWithOpaqueBlack) {
    PutImage("grad.bmp", 6, 4, [](int32_t x, int32_t y) { return 0xFF000000u | static_cast<uint32_t>(y * 16 + x); });
    ASSERT_EQ(Run(OBJ, {Text(1, "c"), Int(6, 1), Text(30, "grad"), Int(7, 3), Int(8, 6)}), 0);
    CgImage* c = Cg("W0/c");
    ASSERT_EQ(c->width, 3);
    ASSERT_EQ(c->height, 6);
    for (int32_t y = 0; y < 6; y++) {
        for (int32_t x = 0; x < 3; x++) {
            EXPECT_EQ(Px(c, x, y), y < 4 ? 0xFF000000u | static_cast<uint32_t>(y * 16 + x) : 0xFF000000u);
        }
    }
}

// The folder is made 10x8 at x 3, and a 2x2 red child is placed at (1, 1). Resizing to 6x5
// recomposes the child into the new buffer. Pixel (4, 4) lies outside the child's columns and rows
// 1..2, so it reads as cleared.
TEST_F(CgCommands, FoldersAreMadeResizedAndRecomposed) {
    ASSERT_EQ(Run(OBJ, {Text(1, "f/"), Int(6, 1), Int(7, 10), Int(8, 8), Int(4, 3)}), 0);
    CgImage* f = Cg("W0/f", 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->width, 10);
    EXPECT_EQ(f->height, 8);
    EXPECT_EQ(f->x, 3);
    PutPlain("red.bmp", 2, 2, 0xFFFF0000);
    ASSERT_EQ(Run(OBJ, {Text(1, "f/r"), Int(6, 1), Text(30, "red"), Int(4, 1), Int(5, 1)}), 0);
    // One draw worker runs only around the resizing instruction, and the result is checked after
    // the worker stops.
    StartDrawWorkers(1);
    const int resized = Run(OBJ, {Text(1, "f/"), Int(7, 6), Int(8, 5)});
    StopDrawWorkers();
    ASSERT_EQ(resized, 0);
    ASSERT_EQ(f->width, 6);
    ASSERT_EQ(f->height, 5);
    EXPECT_EQ(Px(f, 1, 1) & 0xFFFFFF, 0xFF0000u);  // the child, composed into the new buffer
    EXPECT_EQ(Px(f, 4, 4), 0u);                     // the rest cleared
    EXPECT_EQ(QuitFlag, 0);
    // A width above 8192 is refused with the size box and 100010; the old buffer stays.
    EXPECT_EQ(Run(OBJ, {Text(1, "f/"), Int(7, 8193)}), -1);
    EXPECT_EQ(QuitFlag, 1);
    EXPECT_EQ(f->width, 6);
}

// Mask "m" has blue x * 40 + y * 100. Argument 32 copies that blue into a's alpha: at (2, 1) that
// is 80 + 100 = 180 = 0xB4, while a's colour 0x102030 is kept. hasAlpha is cleared first to show
// that the mask sets it.
TEST_F(CgCommands, MaskCgBlueBecomesAlpha) {
    MakeLeaf("a", 3, 2);
    PutImage("m.bmp", 3, 2, [](int32_t x, int32_t y) { return 0xFF000000u | static_cast<uint32_t>(x * 40 + y * 100); });
    ASSERT_EQ(Run(OBJ, {Text(1, "m"), Int(6, 1), Text(30, "m")}), 0);
    CgImage* a = Cg("W0/a");
    a->hasAlpha = 0;
    ASSERT_EQ(Run(OBJ, {Text(1, "a"), Text(32, "m")}), 0);
    EXPECT_EQ(a->hasAlpha, 1);
    EXPECT_EQ(Px(a, 2, 1), 0xB4102030u);  // alpha 2 * 40 + 100
    EXPECT_EQ(Run(OBJ, {Text(1, "a"), Text(32, "missing")}), 0);  // a missing mask is skipped

    // A 2x2 mask on a 3x2 leaf fails, sets QuitFlag, and shows a box whose text must equal the
    // fixed byte string.
    MakeLeaf("small", 2, 2);
    EXPECT_EQ(Run(OBJ, {Text(1, "a"), Text(32, "small")}), -1);
    EXPECT_EQ(QuitFlag, 1);
    ASSERT_FALSE(HeadlessBoxCalls().empty());
    EXPECT_EQ(HeadlessBoxCalls().back().text,
              "\x83\x8C\x83\x43\x83\x84\x89\xE6\x91\x9C\x82\xC6\x83\x7D\x83\x58\x83\x4E\x83\x8C\x83\x43"
              "\x83\x84\x89\xE6\x91\x9C\x82\xCC\x83\x54\x83\x43\x83\x59\x82\xAA\x88\xD9\x82\xC8\x82\xE8"
              "\x82\xDC\x82\xB7\x81\x42");
}

// Out writes element 0 of the given variable through argument 21. For an unknown CG, the integer,
// string and real forms store 0, "" and 0.0 without an error.
TEST_F(CgCommands, QueriesOfAMissingCgStoreZeroOrEmpty) {
    ASSERT_EQ(Run(GET, {Text(1, "ghost"), Int(4, 1), Out(INT_VAR)}), 0);
    EXPECT_EQ(IntResult(), 0);
    ASSERT_EQ(Run(GET, {Text(1, "ghost"), Int(4, 1), Out(STR_VAR)}), 0);
    EXPECT_STREQ(GetStringElement(STR_VAR, 0), "");
    ASSERT_EQ(Run(GET, {Text(1, "ghost"), Int(4, 1), Out(REAL_VAR)}), 0);
    EXPECT_EQ(GetRealElement(REAL_VAR, 0), 0.0);
    EXPECT_EQ(QuitFlag, 0);
}

// Fields are set by hand, then each query argument n is read into the integer variable. blendMode
// 200 comes back as 200 - 256 = -56, width and height as 4 and 3, and y keeps its full 64-bit
// value.
TEST_F(CgCommands, QueriesReadEveryProperty) {
    MakeLeaf("a", 4, 3);
    CgImage* a = Cg("W0/a");
    a->visible = 1;
    a->opacity = 77;
    a->maskThreshold = 12;
    a->maskSoftness = 34;
    a->x = -5;
    a->y = int64_t{1} << 33;
    a->blendMode = 200;  // read as a signed byte
    a->userValue = INT64_MIN;
    std::strcpy(a->maskPath, "mask/path");
    struct Row {
        int n;
        int64_t expected;
    };
    const Row rows[] = {{2, 1}, {3, 1}, {4, 77}, {9, 12}, {11, 34}, {5, -5}, {6, int64_t{1} << 33},
                        {7, 1}, {12, -56}, {13, 4}, {14, 3}, {20, INT64_MIN}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.n);
        ASSERT_EQ(Run(GET, {Text(1, "a"), Int(row.n, 1), Out(INT_VAR)}), 0);
        EXPECT_EQ(IntResult(), row.expected);
    }
    // The first present argument in table order chooses: 4 (opacity) before 5 (x).
    ASSERT_EQ(Run(GET, {Text(1, "a"), Int(5, 1), Int(4, 1), Out(INT_VAR)}), 0);
    EXPECT_EQ(IntResult(), 77);
    // Argument 10 reads maskPath into the string variable.
    ASSERT_EQ(Run(GET, {Text(1, "a"), Int(10, 1), Out(STR_VAR)}), 0);
    EXPECT_STREQ(GetStringElement(STR_VAR, 0), "mask/path");
    EXPECT_EQ(QuitFlag, 0);
}

// Pixel (1, 2) is opaque white, and every other pixel has alpha 0x80 with x in red and y in blue.
// The folder sits at (10, 5) and the leaf at (2, 1) within it. Window (14, 7) is CG pixel (2, 1),
// giving 0x020001. x 11 is one column left of the CG, and x 64 equals the window width, so both
// give -1. Window 3's mouse (15, 8) is CG pixel (3, 2). With argument 18, arguments 22 and 23 are
// CG coordinates, so (4, 0) is past the width of 4.
TEST_F(CgCommands, PixelQueriesUnderWindowAndCgPositions) {
    PutImage("p.bmp", 4, 3, [](int32_t x, int32_t y) {
        return x == 1 && y == 2 ? 0xFFFFFFFFu : 0x80000000u | static_cast<uint32_t>(x << 16 | y);
    });
    ASSERT_EQ(Run(OBJ, {Text(1, "f/"), Int(6, 1), Int(7, 20), Int(8, 20), Int(4, 10), Int(5, 5)}), 0);
    ASSERT_EQ(Run(OBJ, {Text(1, "f/p"), Int(6, 1), Text(30, "p"), Int(4, 2), Int(5, 1)}), 0);
    struct Row {
        const char* what;
        std::vector<KbnArg> args;
        int64_t expected;
    };
    // The CG's pixel (x, y) is at window position (12 + x, 6 + y).
    const Row rows[] = {
        {"colour", {Int(15, 0), Int(22, 14), Int(23, 7)}, 0x020001},
        {"alpha", {Int(16, 0), Int(22, 14), Int(23, 7)}, 0x80},
        {"whole pixel of opaque white is -1", {Int(17, 0), Int(22, 13), Int(23, 8)}, -1},
        {"outside the CG", {Int(15, 0), Int(22, 11), Int(23, 7)}, -1},
        {"outside the window", {Int(15, 0), Int(22, 64), Int(23, 7)}, -1},
        {"mouse of window 7 = window 3", {Int(15, 7)}, 0x030002},
        {"mouse of window 0", {Int(16, 0)}, -1},
        {"CG position", {Int(18, 1), Int(22, 3), Int(23, 1)}, 0x030001},
        {"CG position outside", {Int(18, 1), Int(22, 4), Int(23, 0)}, -1},
    };
    windows[3].mouseX = 15;
    windows[3].mouseY = 8;
    windows[0].mouseX = 0;
    windows[0].mouseY = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row's arguments are wrapped with the leaf name first and the output variable last.
        std::vector<KbnArg> args = row.args;
        args.insert(args.begin(), Text(1, "f/p"));
        args.push_back(Out(INT_VAR));
        ASSERT_EQ(Run(GET, args), 0) << ReportText();
        EXPECT_EQ(IntResult(), row.expected);
    }
    // Argument 18 with x but no y fails with this id, and the report text mentions "colour".
    EXPECT_EQ(Run(GET, {Text(1, "f/p"), Int(18, 1), Int(22, 1), Out(INT_VAR)}), -1);
    EXPECT_EQ(ReportedId(), 101295);
    EXPECT_NE(ReportText().find("colour"), std::string::npos);
}

// The 9x9 dot has one pixel, at (5, 7), whose alpha is only 1, and that is enough to be found.
// Sides 1 and 2 give its row 7, sides 3 and 4 give its column 5, and side 9 gives 0. The fully
// transparent 3x3 CG gives -1 for sides 1 and 3 and 0 for side 0.
TEST_F(CgCommands, BoxQueryFindsTheOpaquePixels) {
    PutImage("dot.bmp", 9, 9, [](int32_t x, int32_t y) { return x == 5 && y == 7 ? 0x01000000u : 0u; });
    ASSERT_EQ(Run(OBJ, {Text(1, "d"), Int(6, 1), Text(30, "dot")}), 0);
    PutPlain("clear.bmp", 3, 3, 0x00FFFFFF);
    ASSERT_EQ(Run(OBJ, {Text(1, "c"), Int(6, 1), Text(30, "clear")}), 0);
    struct Row {
        const char* cg;
        int64_t side, expected;
    };
    const Row rows[] = {{"d", 1, 7}, {"d", 2, 7}, {"d", 3, 5}, {"d", 4, 5}, {"d", 9, 0},
                        {"c", 3, -1}, {"c", 1, -1}, {"c", 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.cg << " side " << row.side);
        // Argument 19 chooses the box query and argument 22 carries the side.
        ASSERT_EQ(Run(GET, {Text(1, row.cg), Int(19, 1), Int(22, row.side), Out(INT_VAR)}), 0);
        EXPECT_EQ(IntResult(), row.expected);
    }
}

}  // namespace
