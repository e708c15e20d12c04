// LoadImageIntoCg: look-up of the image behind a script name, dispatch on the file kind, the
// blank 1 x 1 image, the key colour and the frame pacer's clock reset; the refusal of Photoshop
// files; the pixel-buffer step the readers share.
#include "image/image_load.h"

#include <cstdlib>
#include <cstring>

#include "core/data_files.h"
#include "core/errors.h"
#include "host/frame_loop.h"
#include "image/bmp_reader.h"
#include "image/cg_commands.h"
#include "image/cg_image.h"
#include "image/gif_reader.h"
#include "image/jpeg_reader.h"
#include "image/png_reader.h"

int SetCgImageSize(CgImage* cg, int32_t width, int32_t height, const char* fileName) {
    uint8_t* pixels = AllocCgPixels(cg->pixels, width, height, fileName);
    if (pixels == nullptr) return 0;
    cg->pixels = pixels;
    cg->width = width;
    cg->height = height;
    return 1;
}

void ReportImageTooLarge(const char* path) { ReportScriptErrorFormatted(MSG_IMAGE_TOO_LARGE, 1, path); }

int RejectPsd(DataFile* file, CgImage* cg, const char* path) {
    if (OpenDataFile(file, path, 1, 0) == DATA_FILE_LOADED) {
        std::free(file->data);
        file->data = nullptr;
    }
    ReportScriptErrorFormatted(MSG_PSD_REFUSED, 1, path);
    return -1;
}

namespace {

// Runs the reader of the located file's kind. 0 success; -1 failure (reported).
int DecodeLocatedImage(DataFile* file, CgImage* cg, const char* path, const char* name) {
    switch (file->kind) {
    case DATA_KIND_BMP:
        return DecodeBmp(file, cg, path) != 0 ? -1 : 0;
    case DATA_KIND_PNG:
        return DecodePng(file, cg, path) != 0 ? -1 : 0;
    case DATA_KIND_JPG:
        if (DecodeJpeg(file, cg, path) == 0) return 0;
        ReportEngineError(MSG_JPEG_FAILED, 1);
        return -1;
    case DATA_KIND_GIF:
        if (DecodeGif(file, cg, path) == 0) return 0;
        ReportEngineError(MSG_GIF_FAILED, 1);
        return -1;
    case DATA_KIND_PSD:
        return RejectPsd(file, cg, path);
    default:
        ReportEngineErrorFormatted(MSG_IMAGE_KIND_UNKNOWN, 1, CommandSlotName(CG_OBJECT_SLOT), name);
        return -1;
    }
}

}  // namespace

int LoadImageIntoCg(CgImage* cg, const char* name) {
    bool loaded = false;
    if (name != nullptr && name[0] != '\0') {
        DataFile file{};
        char found[DATA_NAME_SIZE];
        const int located = LocateResourceFile(&file, found, name, 0);
        if (located < 0) return -1;
        if (located == 0) {
            cg->hasAlpha = 0;
            if (DecodeLocatedImage(&file, cg, found, name) != 0) return -1;
            loaded = true;
        }
    }
    if (!loaded) {
        // An empty name, or no file behind it: one pixel of the key colour, no error.
        cg->hasAlpha = 0;
        if (!SetCgImageSize(cg, 1, 1, name)) return -1;
        std::memset(cg->pixels, 0, 4);
    }
    ApplyKeyColour(cg);
    ResyncFrameClock();
    return 0;
}
