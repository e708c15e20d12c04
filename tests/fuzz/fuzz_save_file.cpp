// Fuzz target of the save-file loader: the input is a whole save file, whose slots 1..8 are loaded
// into variables of every type and shape (whole and one element) and into a CG, as the load
// command does. Seeds: files with one entry of every item kind, made by the save-file writer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/errors.h"
#include "core/object_tree.h"
#include "image/cg_image.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "script/save_data.h"
#include "script/variables.h"
#include "tests/support/save_file_writer.h"

namespace {

enum : int32_t { F_CUBE = 1000, F_GRID = 1001, F_TEXTS = 1002, F_INT = 1003, F_STR = 1004 };

void Declare(int32_t var, uint8_t type, std::vector<int64_t> dims) {
    SetVariableDimensions(var, static_cast<int32_t>(dims.size()), dims.data());
    if (type == VARIABLE_INTEGER) CreateIntegerVariable(var, 0);
    if (type == VARIABLE_REAL) CreateRealVariable(var, 0.0);
    if (type == VARIABLE_STRING) CreateStringVariable(var, "", 0);
}

// The CG the loads replace, made again whenever a load took it away.
void EnsureTarget() {
    if (FindNodeByPath(CgTreeRoot, "W0/target", 0) != nullptr) return;
    TreeNode* node = CreateCgNode(CgTreeRoot, "W0/target", 0, 3);
    CgImage* cg = CreateNodeCgImage(node);
    if (cg != nullptr) cg->pixels = AllocCgPixels(nullptr, 1, 1, nullptr);
}

// Sets up the variables and the CG tree unless they stand (a test process may have released
// them in between).
void SetUpOnce() {
    const ScriptVariable* last = FindVariable(F_STR);
    if (CgTreeRoot != nullptr && last != nullptr && last->type == VARIABLE_STRING) return;
    InstallPlatform(HeadlessPlatformOps());
    FillPathCharTable();
    if (CgTreeRoot == nullptr) BuildObjectTrees(64, 64);
    CreateVariableTable(1100);
    Declare(F_CUBE, VARIABLE_INTEGER, {3, 4, 5});
    Declare(F_GRID, VARIABLE_REAL, {2, 3});
    Declare(F_TEXTS, VARIABLE_STRING, {2, 2});
    Declare(F_INT, VARIABLE_INTEGER, {4});
    Declare(F_STR, VARIABLE_STRING, {4});
}

const LoadTarget TARGETS[8] = {
    {nullptr, F_CUBE, 0, 1}, {nullptr, F_GRID, 0, 1}, {nullptr, F_TEXTS, 0, 1}, {nullptr, F_INT, 3, 0},
    {nullptr, F_STR, 2, 0},  {"W0/target", 0, 0, 0}, {nullptr, F_INT, 0, 1},     {nullptr, F_GRID, 5, 0},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetUpOnce();
    HeadlessReset();  // forgets the boxes the last input showed
    for (int32_t k = 1; k <= 8; k++) {
        EnsureTarget();
        QuitFlag = 0;
        LoadSaveEntryFromMemory(data, size, k, TARGETS[k - 1], "fuzz.sd");
    }
    QuitFlag = 0;
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    std::vector<int64_t> cube(60);
    for (int i = 0; i < 60; i++) cube[i] = i * 1000003 - 5;
    std::vector<uint8_t> pixels(3 * 2 * 4);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<uint8_t>(i * 37);
    const std::vector<SaveEntrySpec> entries = {
        {1, 0, RawIntegerItem({3, 4, 5}, cube)},
        {2, 0, RawRealItem({2, 3}, {0.5, -1, 2, 3, 4, 5})},
        {3, 0, RawStringItem({2, 2}, {"a", "", "\x95\x5C", "text"})},
        {4, 0, RawIntegerItem({}, {42})},
        {5, 0, RawStringItem({}, {"one"})},
        {6, 1, RawCgItem(3, 2, pixels)},
        {7, 0, RawIntegerItem({4}, {1, 2, 3, 4})},
        {8, 0, RawRealItem({}, {2.5})},
    };
    seeds->push_back(BuildSaveFileImage(entries));
    for (const SaveEntrySpec& e : entries) seeds->push_back(BuildSaveFileImage({e}));
    seeds->push_back(BuildSaveFileImage({}));
}
