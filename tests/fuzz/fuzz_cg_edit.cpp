// Fuzz target of the CG edit command, structure-aware: the input chooses up to four small CGs
// (some without pixels, with random pixels, alpha flags, opacities and positions), then up to
// four edit instructions, each with random CG paths (existing, missing, empty, folders, the
// target itself), operation flags, rectangle, size and hundredths arguments of any 64-bit value,
// value and colour.
// Every instruction runs through the real command handler from a compiled script.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__clang__)
#include <sanitizer/lsan_interface.h>
#endif

#include "core/errors.h"
#include "core/object_tree.h"
#include "core/pack_files.h"
#include "core/span_kernels.h"
#include "draw/blend_kernels.h"
#include "image/cg_commands.h"
#include "image/cg_edit.h"
#include "image/cg_image.h"
#include "platform/fonts.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "script/command_table.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/evaluator.h"
#include "script/variables.h"
#include "tests/support/expr_asm.h"
#include "tree_payloads.h"
#include "tests/support/kbn_writer.h"

namespace {

// Reads the input from the front; past its end every read gives 0.
struct FuzzReader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    // Each value is read in a statement of its own, so that every compiler decodes an input
    // the same way (the order in which the operands of one expression are evaluated is not
    // fixed).
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint32_t U32() {
        uint32_t v = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t b = Byte();
            v |= b << shift;
        }
        return v;
    }
    uint64_t U64() {
        const uint64_t low = U32();
        const uint64_t high = U32();
        return low | high << 32;
    }
    bool Done() const { return at >= size; }
};

// A value with a bias toward the edges that matter, anywhere in the 64-bit range. The edges
// include the values whose hundredths (100 times them) leave the range, or wrap to a small size.
int64_t EdgeValue(FuzzReader* r) {
    static const int64_t EDGES[] = {0, 1, -1, 2, 15, 16, 100, 128, 255, 256, 257, 819299, 819300, 0xFFFFFF,
                                    0x1000000, INT32_MAX, INT32_MIN, int64_t{1} << 32, INT64_MAX, INT64_MIN,
                                    INT64_MAX / 100, INT64_MAX / 100 + 1, INT64_MIN / 100, INT64_MIN / 100 - 1,
                                    184467440737095521, -184467440737095521};
    const uint8_t kind = r->Byte();
    if (kind < 96) return EDGES[kind % (sizeof EDGES / sizeof EDGES[0])];
    if (kind < 200) return static_cast<int8_t>(r->Byte());
    if (kind < 240) return static_cast<int32_t>(r->U32());
    return static_cast<int64_t>(r->U64());
}

const char* const PATHS[] = {"a", "b", "c", "d", "missing", "", "f/", "f/x", "nofolder/y", "a/"};

#if defined(__SANITIZE_ADDRESS__)
#define KR_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KR_LEAK_CHECKED 1
#endif
#endif

void LeakCheckOff(bool off) {
#ifdef KR_LEAK_CHECKED
    if (off) {
        __lsan_disable();
    } else {
        __lsan_enable();
    }
#else
    (void)off;
#endif
}

KbnGame* Game() {
    static KbnGame game;
    return &game;
}

void SetUpOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    InstallPlatform(HeadlessPlatformOps());
    HeadlessReset();
    FillSpanKernelTable(&PixelKernelTable, 2, SPAN_KERNELS_SIMD);
    DeriveDataKeys();
    InstallOpcodeTable(1);
    InstallAssignOperators();
    InitEngineFlagTable();
    InstallBlendKernels();
    InstallImageEditCommands();
    std::vector<uint8_t> list = WriteCommandListFile(*Game());
    auto* copy = static_cast<uint8_t*>(std::malloc(list.size()));
    std::memcpy(copy, list.data(), list.size());
    ParseCommandList(copy, static_cast<uint32_t>(list.size()), "krc.kbn");
    Game()->AddScript(0, "fuzz.txt");
    CreateVariableTable(1100);
    // The font service starts here, once, with the leak check off: fontconfig's parser loses
    // a few hundred bytes of its own while reading the system's configuration at its start,
    // which is no fault of the input that happens to draw the first text.
    LeakCheckOff(true);
    const FontFaceEntry* faces = nullptr;
    ListFontFaces(&faces);
    LeakCheckOff(false);
}

// Makes leaf name from the input: size 1..24 each way, or a record without pixels.
void MakeCg(FuzzReader* r, const char* name) {
    char path[64];
    std::snprintf(path, sizeof path, "W0/%s", name);
    TreeNode* node = CreateCgNode(CgTreeRoot, path, 0, r->Byte() % 4);
    CgImage* cg = CreateNodeCgImage(node);
    if (cg == nullptr) return;
    const uint8_t shape = r->Byte();
    cg->hasAlpha = shape & 1;
    cg->opacity = static_cast<int16_t>((shape & 2) ? 256 : r->Byte());
    cg->x = static_cast<int8_t>(r->Byte());
    cg->y = static_cast<int8_t>(r->Byte());
    cg->reuseOnShrink = (shape >> 2) & 1;
    if (shape >= 224) return;  // no pixels
    cg->width = 1 + r->Byte() % 24;
    cg->height = 1 + r->Byte() % 24;
    cg->pixels = AllocCgPixels(nullptr, cg->width, cg->height, nullptr);
    const uint32_t seed = r->U32();
    uint32_t v = seed;
    for (int32_t i = 0; i < cg->width * cg->height; i++) {
        v = v * 1664525u + 1013904223u;
        std::memcpy(cg->pixels + size_t(i) * 4, &v, 4);
    }
}

// Argument numbers an instruction may carry besides the paths.
const uint8_t FLAGS[] = {21, 22, 23, 24, 25, 26, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
                         45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

std::vector<KbnArg> MakeInstruction(FuzzReader* r) {
    std::vector<KbnArg> args;
    const uint8_t paths = r->Byte();
    args.push_back(TextArg(0, PATHS[r->Byte() % 10]));
    for (int i = 1; i <= 3; i++) {
        if (paths & (1 << i)) args.push_back(TextArg(static_cast<uint8_t>(i), PATHS[r->Byte() % 10]));
    }
    const uint8_t flags = 1 + r->Byte() % 2;
    for (uint8_t i = 0; i < flags; i++) {
        const uint8_t flag = FLAGS[r->Byte() % sizeof FLAGS];
        const int64_t value = EdgeValue(r);
        args.push_back(IntArg(static_cast<uint8_t>(flag - 1), value));
    }
    const uint8_t extrasLow = r->Byte();
    const uint8_t extrasHigh = r->Byte();
    const uint16_t extras = static_cast<uint16_t>(extrasLow | extrasHigh << 8);
    // Value, colour, the text, rectangles 9..12, sizes 13, 14, hundredths 15..20.
    const uint8_t extraArgs[] = {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    for (size_t i = 0; i < sizeof extraArgs; i++) {
        if (!(extras & (1u << i))) continue;
        const uint8_t n = extraArgs[i];
        if (n == 8) {
            args.push_back(TextArg(7, "\x82\xA0z"));
        } else {
            args.push_back(IntArg(static_cast<uint8_t>(n - 1), EdgeValue(r)));
        }
    }
    return args;
}

int RunInstruction(const std::vector<KbnArg>& args) {
    KbnScript script;
    script.number = 0;
    script.name = "fuzz.txt";
    script.Add(2, args);
    std::vector<uint8_t> file = WriteCompiledScriptFile(script);
    auto* copy = static_cast<uint8_t*>(std::malloc(file.size()));
    std::memcpy(copy, file.data(), file.size());
    std::vector<uint8_t> list = WriteScriptListFile(*Game());
    ParseScriptList(list.data(), static_cast<uint32_t>(list.size()), "l");
    ScriptTable[0] = static_cast<CompiledScript*>(std::calloc(1, sizeof(CompiledScript)));
    if (PrepareCompiledScript(ScriptTable[0], copy, static_cast<uint32_t>(file.size()), "s") != 1) return -1;
    CurrentCompiledScript = ScriptTable[0];
    CurrentInstructionIndex = 0;
    return CommandSlotHandlers[2]();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetUpOnce();
    BuildObjectTrees(64, 48);
    std::snprintf(CurrentCgFolder, sizeof CurrentCgFolder, "W0");
    FuzzReader r{data, size};
    const uint8_t cgs = r.Byte();
    const char* names[4] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; i++) {
        if (cgs & (1 << i)) MakeCg(&r, names[i]);
    }
    if (cgs & 0x10) {
        const int32_t width = 1 + r.Byte() % 16;
        const int32_t height = 1 + r.Byte() % 16;
        CreateFolderCg("W0/f", width, height, 2);
    }
    for (int i = 0; i < 4 && !r.Done(); i++) {
        RunInstruction(MakeInstruction(&r));
        QuitFlag = 0;
        ResetErrorReporting();
    }
    FreeChildNodes(CgTreeRoot);
    FreeObjectTrees();
    CurrentCompiledScript = nullptr;
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    // Seeds: two CGs with pixels and one without, then instructions of each kind.
    for (uint8_t flag = 0; flag < sizeof FLAGS; flag++) {
        std::vector<uint8_t> s = {0x17, 1, 2, 0, 0, 5, 9, 1, 2, 3, 4,  // a: 9 x 1
                                  1, 3, 0, 0, 7, 5, 3, 9, 9, 9, 9,     // b: 5 x 3
                                  1, 240, 0, 0, 0};                    // c: no pixels
        s.insert(s.end(), {4, 4});  // the folder's size
        s.insert(s.end(), {0x06, 0, 1, 2, 1, flag, 1, 0x81, 0x03, 3, 5, 2, 5});
        seeds->push_back(s);
    }
}
