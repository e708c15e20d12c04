// The fixture of the tests that run CG commands from compiled instructions: a command list
// from the reference writer, a one-script game, integer, string and real result variables, the
// object trees with four windows, and helpers that write images and make leaves.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/object_tree.h"
#include "draw/blend_kernels.h"
#include "draw/compositor.h"
#include "image/cg_commands.h"
#include "script/command_table.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/evaluator.h"
#include "script/variables.h"
#include "tests/image/image_fixture.h"
#include "tests/support/command_runner.h"
#include "tests/support/expr_asm.h"
#include "tests/support/image_makers.h"
#include "tests/support/kbn_writer.h"
#include "window_context.h"

enum : uint8_t { OBJ = 1, DEL = 3, GET = 4 };
enum : int32_t { INT_VAR = RUNNER_INT_VAR, STR_VAR = RUNNER_STR_VAR, REAL_VAR = RUNNER_REAL_VAR };

// Parameter id of argument n.
inline uint8_t P(int n) { return static_cast<uint8_t>(n - 1); }
inline KbnArg Int(int n, int64_t value, uint8_t op = 0) { return IntArg(P(n), value, op); }
inline KbnArg Text(int n, const std::string& text) { return TextArg(P(n), text); }
// Argument 21 of the query: element 0 of a one-element variable.
inline KbnArg Out(int32_t var) { return IntArg(P(21), ExprAsm().Ref(var).Sub(var).Int(0).End().bytes); }

class CgCommands : public ImageTest {
protected:
    CommandRunner runner;
    WindowContext windows[WINDOW_COUNT]{};

    void SetUp() override {
        ImageTest::SetUp();
        InstallBlendKernels();
        ASSERT_TRUE(BeginCommandRun(&runner));
        ASSERT_NE(BuildObjectTrees(64, 48), nullptr);
        std::snprintf(CurrentCgFolder, sizeof CurrentCgFolder, "W0");
        for (int32_t i = 0; i < WINDOW_COUNT; i++) {
            windows[i].index = i;
            windows[i].width = 64;
            windows[i].height = 48;
            WindowContextTable[i] = &windows[i];
        }
        ClearReports();
    }
    void TearDown() override {
        for (WindowContext*& w : WindowContextTable) w = nullptr;
        // Shared records are freed by the CG code, once per record.
        FreeChildNodes(CgTreeRoot);
        FreeObjectTrees();
        EndCommandRun();
        ImageTest::TearDown();
    }

    // Runs one instruction of the given command through its table handler.
    int Run(uint8_t command, std::vector<KbnArg> args) {
        return RunCommandInstruction(&runner, command, std::move(args));
    }

    // Writes a w x h 32-bit BMP whose pixel (x, y) is colour(x, y), as file name.
    template <typename Colour>
    void PutImage(const std::string& name, int32_t w, int32_t h, Colour colour) {
        BmpSpec spec;
        spec.width = w;
        spec.height = h;
        spec.bitsPerPixel = 32;
        for (int32_t y = 0; y < h; y++) {
            for (int32_t x = 0; x < w; x++) spec.pixels.push_back(colour(x, y));
        }
        Put(name, MakeBmp(spec));
    }
    void PutPlain(const std::string& name, int32_t w, int32_t h, uint32_t colour = 0xFF102030) {
        PutImage(name, w, h, [colour](int32_t, int32_t) { return colour; });
    }

    static TreeNode* Node(const char* path, int8_t mode = 0) { return FindNodeByPath(CgTreeRoot, path, mode); }
    static CgImage* Cg(const char* path, int8_t mode = 0) {
        TreeNode* n = Node(path, mode);
        return n != nullptr ? static_cast<CgImage*>(n->payload) : nullptr;
    }
    // A leaf made from a plain image with key 1.
    void MakeLeaf(const char* name, int32_t w = 4, int32_t h = 3, uint32_t colour = 0xFF102030) {
        PutPlain(std::string(name) + ".bmp", w, h, colour);
        ASSERT_EQ(Run(OBJ, {Text(1, name), Int(6, 1), Text(30, name)}), 0);
    }
    static int64_t IntResult() { return GetIntegerElement(INT_VAR, 0); }
};
