// One image file decoded into a fresh CG, for the image-reader targets.
#include "tests/fuzz/shared_image.h"

#include <cstdlib>

#include "core/errors.h"
#include "core/object_tree.h"
#include "image/cg_image.h"
#include "image/gif_reader.h"
#include "tests/support/engine_setup.h"

void FuzzDecodeImage(ImageDecoder decode, const uint8_t* data, size_t size) {
    static const bool ready = [] {
        BeginImageRun(FuzzScratchFolder());
        return true;
    }();
    (void)ready;
    FuzzFreshHeadless();
    TreeNode* holder = static_cast<TreeNode*>(std::calloc(1, sizeof(TreeNode)));
    KR_FUZZ_CHECK(AttachNewCgImage(holder) == 0);
    CgImage* cg = static_cast<CgImage*>(holder->payload);
    if (decode(data, size, cg, "fuzz") == 0) {
        // A decoded picture has a size and pixels for all of it (the last byte is read so the
        // sanitizer sees a buffer that is too short).
        KR_FUZZ_CHECK(cg->width >= 1 && cg->width <= 8192 && cg->height >= 1);
        KR_FUZZ_CHECK(cg->pixels != nullptr);
        volatile uint8_t last = cg->pixels[static_cast<size_t>(cg->width) * cg->height * 4 - 1];
        (void)last;
    }
    ReleaseGifFrames(cg);
    FreeCgNode(holder);
    ResetErrorReporting();
    QuitFlag = 0;
}
