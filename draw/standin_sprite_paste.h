// Stand-in for the GPU texture upload that the edit command's sprite paste asks for. There is
// no GPU road yet, so the upload always fails; the GPU drawing code replaces this file (and
// its .cpp) with the real upload of the target's pixels into the receiver's tile grid.
#pragma once

#include <cstdint>

#include "include/cg_image.h"

// What the sprite paste hands to the texture upload (request kind 1).
struct SpritePasteRequest {
    int32_t width;            // the receiving CG's width and height
    int32_t height;
    double paramA;            // the receiving CG's gpuParamA and gpuParamB as reals
    double paramB;
    uint8_t tileFormatKind;   // the receiving CG's tile settings
    int32_t maxTileWidth;
    int32_t maxTileHeight;
    const CgImage* source;    // the record whose pixels are uploaded
    CgImage* receiver;        // the record that receives the tiles
};

// Runs the texture upload for a sprite paste. 0 done, -1 failure.
int UploadSpritePaste(const SpritePasteRequest* request);
