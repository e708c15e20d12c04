// Fuzz target of frame-set files: the input is a frame-set file, loaded from the game folder
// and shown frame by frame (every frame, and the numbers around the ends) in one CG.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine_paths.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "core/pack_files.h"
#include "core/span_kernels.h"
#include "image/cg_image.h"
#include "image/frame_sets.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/posix/paths.h"
#include "tests/support/frame_set_writer.h"
#include "tests/support/pack_writer.h"

namespace {

// Holds the scratch folder's path for the whole process. Each run writes its input file there.
std::string& Folder() {
    static std::string folder;
    return folder;
}

// Setup runs once: the headless platform, the pixel kernels and the data keys, then a scratch
// folder set as the game folder, so that "fuzz.kfs" is found there.
void SetUpOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    InstallPlatform(HeadlessPlatformOps());
    HeadlessReset();
    FillSpanKernelTable(&PixelKernelTable, 2, SPAN_KERNELS_SIMD);
    DeriveDataKeys();
    Folder() = MakeScratchFolder();
    std::snprintf(GameFolderNative, sizeof GameFolderNative, "%s", Folder().c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetUpOnce();
    // Every input overwrites the same file. If the write fails, the run is skipped.
    if (!WriteFileBytes(Folder() + "/fuzz.kfs", std::vector<uint8_t>(data, data + size))) return 0;
    TreeNode node{};
    // If the CG cannot be attached, there is nothing to show or free.
    if (AttachNewCgImage(&node) != 0) return 0;
    if (LoadFrameSet("fuzz.kfs") == 0) {
        const int64_t count = LoadedFrameSet.count;
        // Frames -1 through count are shown, so both out-of-range neighbours are tried, with
        // indices capped at 63. A count of 3 shows -1, 0, 1, 2 and 3.
        for (int64_t i = -1; i <= count && i < 64; i++) ShowFrameSetFrame(&node, i);
    }
    // The node is a local outside any tree, so its CG and the CG's buffers are freed here
    // directly.
    FreeFrameSet();
    auto* cg = static_cast<CgImage*>(node.payload);
    std::free(cg->pixels);
    std::free(cg->maskPath);
    std::free(cg->gpuText);
    std::free(cg);
    QuitFlag = 0;
    ResetErrorReporting();
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    // One seed is built per alpha flag 0, 1 and 2, each with three frames. The colour images'
    // first size argument grows 4, 5, 6 while the alpha images' second grows 3, 4, 5, so the
    // colour and alpha sizes differ.
    for (uint32_t alphaFlag : {0u, 1u, 2u}) {
        FrameSetSpec spec;
        spec.alphaFlag = alphaFlag;
        spec.headerA = 1;
        for (uint32_t i = 0; i < 3; i++) {
            FrameSetFrame f;
            f.colour = SolidColourJpeg(4 + i, 3, 0x203040u * (i + 1));
            if (alphaFlag != 0) f.alpha = SolidGreyJpeg(4, 3 + i, static_cast<uint8_t>(60 * i));
            spec.frames.push_back(f);
        }
        seeds->push_back(MakeFrameSet(spec));
    }
}
