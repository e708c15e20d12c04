// Shared fixture of the save-data tests: the script-game fixture with variables of every type
// and several shapes, error texts "#<id> <values>" for every id the save commands report, CGs
// made in the tree, and the save folder "save" of the scratch game folder read and written
// directly.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/object_tree.h"
#include "draw/compositor.h"
#include "host/settings.h"
#include "image/cg_image.h"
#include "platform/posix/file_syscalls.h"
#include "platform/posix/paths.h"
#include "script/save_data.h"
#include "tests/script/thread_fixture.h"
#include "tests/support/save_file_writer.h"

enum : uint8_t { C_LOAD = 40, C_SAVE = 69, C_SAVE_RELEASE = 70, C_SAVE_ARGS = 71 };

// Variables beside those of the script-game fixture.
enum : int32_t {
    V_CUBE = 1010,   // integer [3][4][5]
    V_GRID = 1011,   // real [2][3]
    V_TEXTS = 1012,  // string [2][2]
    V_OTHER = 1013,  // integer [3][4][6]
    V_FLAT = 1014,   // integer [60]
    V_ONE = 1015,    // integer, no dimensions
};

// A whole-variable reference and an element reference.
inline std::vector<uint8_t> WholeRef(int32_t var) { return ExprAsm().Ref(var).bytes; }

class SaveTest : public ThreadGameTest {
protected:
    void SetUp() override {
        ThreadGameTest::SetUp();
        game.variables.push_back({1, 0, V_CUBE, 1, {3, 4, 5}, 0, 0.0, {}});
        game.variables.push_back({1, 0, V_GRID, 2, {2, 3}, 0, 0.0, {}});
        game.variables.push_back({1, 0, V_TEXTS, 3, {2, 2}, 0, 0.0, ExprAsm().Str("").bytes});
        game.variables.push_back({1, 0, V_OTHER, 1, {3, 4, 6}, 0, 0.0, {}});
        game.variables.push_back({1, 0, V_FLAT, 1, {60}, 0, 0.0, {}});
        game.variables.push_back({1, 0, V_ONE, 1, {}, 0, 0.0, {}});
        for (uint32_t id : {100010u, 101250u, 102100u, 102110u, 102120u, 102140u, 102150u, 102160u,
                            102170u, 104030u, 108030u, 108040u, 108050u, 108070u, 108080u, 108090u,
                            108100u, 108110u}) {
            game.errorMessages.push_back({id, "#" + std::to_string(id) + " %s %s %s %s"});
        }
        std::strcpy(SaveFolderPath, "save\\");
        SetSaveFolderForWrites(SaveFolderPath);
        FileSyscalls = DefaultFileSyscalls;
    }
    void TearDown() override {
        FileSyscalls = DefaultFileSyscalls;
        std::error_code ec;
        std::filesystem::permissions(SaveFolder(), std::filesystem::perms::owner_all, ec);
        SetSaveFolderForWrites(nullptr);
        ThreadGameTest::TearDown();
    }

    // SAVE: file name (empty: not given), slot (0: not given), variable expression (empty: not
    // given), CG path (empty: not given).
    static void Save(KbnScript& s, const std::string& file, int64_t slot,
                     const std::vector<uint8_t>& variable = {}, const std::string& cg = "") {
        s.Add(C_SAVE, Args(file, slot, variable, cg));
    }
    static void Load(KbnScript& s, const std::string& file, int64_t slot,
                     const std::vector<uint8_t>& variable = {}, const std::string& cg = "") {
        s.Add(C_LOAD, Args(file, slot, variable, cg));
    }
    static std::vector<KbnArg> Args(const std::string& file, int64_t slot, const std::vector<uint8_t>& variable,
                                    const std::string& cg) {
        std::vector<KbnArg> args;
        if (!file.empty()) args.push_back(TextArg(0, file));
        if (slot != 0) args.push_back(IntArg(1, slot));
        if (!variable.empty()) args.push_back(IntArg(2, variable));
        if (!cg.empty()) args.push_back(TextArg(3, cg));
        return args;
    }

    // Runs the script to its quit; the report ("" when none).
    std::string Run() {
        Quit(Script());
        Start();
        RunUntilQuit();
        return Report();
    }

    std::string SaveFolder() const { return folder + "/save"; }
    std::vector<uint8_t> FileBytes(const std::string& name) const {
        std::ifstream in(SaveFolder() + "/" + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void WriteFileBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::filesystem::create_directories(SaveFolder());
        std::ofstream out(SaveFolder() + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Names in the save folder (a temporary file left behind would show here).
    std::vector<std::string> SaveFolderNames() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(SaveFolder(), ec)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // A leaf CG under "W0" of w x h pixels from seed (alpha bytes varied), placed at (x, y) with
    // a blend mode and opacity, at sort key key.
    static CgImage* MakeCg(const char* name, int32_t w, int32_t h, uint32_t seed, int64_t key = 5) {
        std::string path = std::string("W0/") + name;
        TreeNode* node = CreateCgNode(CgTreeRoot, path.c_str(), 0, key);
        CgImage* cg = CreateNodeCgImage(node);
        cg->width = w;
        cg->height = h;
        cg->pixels = AllocCgPixels(nullptr, w, h, nullptr);
        for (size_t i = 0; i < size_t(w) * h * 4; i++) {
            seed = seed * 1103515245u + 12345u;
            cg->pixels[i] = static_cast<uint8_t>(seed >> 16);
        }
        cg->hasAlpha = 1;
        cg->x = 17;
        cg->y = 23;
        cg->opacity = 90;
        cg->blendMode = 7;
        return cg;
    }
    static TreeNode* CgNode(const char* name) {
        return FindNodeByPath(CgTreeRoot, (std::string("W0/") + name).c_str(), 0);
    }
    static CgImage* CgOf(const char* name) {
        TreeNode* n = CgNode(name);
        return n != nullptr ? static_cast<CgImage*>(n->payload) : nullptr;
    }
};
