// Builds test scenes of CG layers under the folder "W0" of the CG tree: each layer a leaf with
// its placement, blend mode, alpha flag, opacity and pseudo-random pixels; a layer named "mask"
// is kept invisible and serves as the mask of the layers marked masked.
#pragma once

#include <cstddef>
#include <cstdint>

struct SceneLayer {
    const char* name;
    int64_t x, y;
    int32_t w, h;
    uint8_t mode, alpha;
    int16_t opacity;
    bool masked;
};

// Adds the layers in order (sort keys firstKey, firstKey + 1, ...). Pixels come from a linear
// congruential sequence started at seed; masked layers get maskThreshold and softness 32.
void AddSceneLayers(const SceneLayer* layers, size_t count, uint32_t seed, int16_t maskThreshold,
                    int64_t firstKey);
