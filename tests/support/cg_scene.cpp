// Test scenes of CG layers.
#include "tests/support/cg_scene.h"

#include <cstring>
#include <string>

#include "core/object_tree.h"
#include "image/cg_image.h"
#include "include/cg_image.h"

// Layer i becomes the node "W0/" plus its name with sort key firstKey + i, so with firstKey 10 the
// third layer gets key 12.
void AddSceneLayers(const SceneLayer* layers, size_t count, uint32_t seed, int16_t maskThreshold,
                    int64_t firstKey) {
    for (size_t i = 0; i < count; ++i) {
        const SceneLayer& l = layers[i];
        TreeNode* n = CreateCgNode(CgTreeRoot, (std::string("W0/") + l.name).c_str(), 0,
                                   firstKey + static_cast<int64_t>(i));
        CgImage* c = CreateNodeCgImage(n);
        c->x = l.x;
        c->y = l.y;
        c->width = l.w;
        c->height = l.h;
        c->blendMode = l.mode;
        c->hasAlpha = l.alpha;
        c->opacity = l.opacity;
        // Only a layer named exactly "mask" is hidden; every other layer starts visible.
        c->visible = std::strcmp(l.name, "mask") != 0;
        c->pixels = AllocCgPixels(nullptr, l.w, l.h, nullptr);
        // Four bytes per pixel, with the count widened to 64 bits before multiplying, so a 4 x 2
        // layer fills 32 bytes.
        for (int64_t k = 0; k < int64_t{l.w} * l.h * 4; ++k) {
            // The seed carries on from layer to layer and wraps modulo 2^32, so a layer's bytes
            // depend on every layer before it.
            seed = seed * 1103515245u + 12345u;
            c->pixels[k] = static_cast<uint8_t>(seed >> 16);
        }
        if (l.masked) {
            // Masked layers point at the "mask" layer by its name.
            std::strcpy(c->maskPath, "mask");
            c->maskThreshold = maskThreshold;
            c->maskSoftness = 32;
        }
    }
}
