// The PNG reader over libpng 1.6. The file is read from memory through ReadPngFromMemory;
// transformations turn every colour type and depth into 8-bit B, G, R, A rows, which are read
// straight into the CG's pixel rows (all interlace passes, so an interlaced file ends complete).
//
// libpng reports errors by long-jumping to the recovery point of DecodePngBytes. Everything the
// recovery needs lives in PngRead (file scope, one load at a time on the thread that runs the
// frames), and no function between the recovery point and libpng holds an object with a
// destructor.
#include "image/png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "core/data_files.h"
#include "core/errors.h"
#include "image/image_load.h"

namespace {

// libpng's messages go nowhere (the engine has no console); an error still leaves through the
// recovery point.
void PngQuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngQuietWarning(png_structp, png_const_charp) {}

// The read in progress: the file in memory with its read position, and the libpng objects.
struct PngReadState {
    const uint8_t* data;  // the whole file
    size_t size;          // bytes in data
    size_t position;      // next byte to hand to libpng
    png_structp png;
    png_infop info;       // the image's information
    png_infop endInfo;    // chunks after the image data
};
PngReadState PngRead;

// Screen gamma of the correction: 2.2 as a single-precision value, as the engine always used.
const double SCREEN_GAMMA = static_cast<double>(2.2f);

// libpng read callback: n bytes from the read position; a read past the end is a libpng error.
void ReadPngFromMemory(png_structp png, png_bytep out, size_t n) {
    auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
    if (n > state->size - state->position) png_error(png, "read past the end of the file");
    std::memcpy(out, state->data + state->position, n);
    state->position += n;
}

// The transformations to 8-bit B, G, R, A, in libpng's required order (interlace handling
// before the information update). Returns the number of passes.
int SetPngTransforms(png_structp png, png_infop info) {
    const int colourType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    if (colourType == PNG_COLOR_TYPE_PALETTE || (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) ||
        png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_expand(png);
    }
    if (depth == 16) png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    png_set_bgr(png);
    if (colourType != PNG_COLOR_TYPE_GRAY_ALPHA && colourType != PNG_COLOR_TYPE_RGB_ALPHA) {
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    double fileGamma = 0.0;
    if (png_get_gAMA(png, info, &fileGamma)) png_set_gamma(png, SCREEN_GAMMA, fileGamma);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return passes;
}

// Reads the image into cg. 0 done; 1 failed after a report of its own (size, memory). libpng
// errors leave through the recovery point.
int ReadPngImage(PngReadState* s, CgImage* cg, const char* path) {
    png_set_read_fn(s->png, s, ReadPngFromMemory);
    png_read_info(s->png, s->info);
    const png_uint_32 width = png_get_image_width(s->png, s->info);
    const png_uint_32 height = png_get_image_height(s->png, s->info);
    if (width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE) {
        ReportImageTooLarge(path);
        return 1;
    }
    const int colourType = png_get_color_type(s->png, s->info);
    const int passes = SetPngTransforms(s->png, s->info);
    // Every combination above gives 4 bytes per pixel; anything else would overrun the rows.
    if (png_get_rowbytes(s->png, s->info) != size_t{width} * 4) png_error(s->png, "unexpected row size");
    if (!SetCgImageSize(cg, static_cast<int32_t>(width), static_cast<int32_t>(height), path)) return 1;
    cg->hasAlpha = (colourType == PNG_COLOR_TYPE_GRAY_ALPHA || colourType == PNG_COLOR_TYPE_RGB_ALPHA) ? 1 : 0;
    const size_t stride = size_t{width} * 4;
    for (int pass = 0; pass < passes; pass++) {
        for (png_uint_32 y = 0; y < height; y++) png_read_row(s->png, cg->pixels + stride * y, nullptr);
    }
    png_read_end(s->png, s->endInfo);
    return 0;
}

void ReleasePngRead(PngReadState* s) {
    if (s->png != nullptr) png_destroy_read_struct(&s->png, &s->info, &s->endInfo);
    *s = PngReadState{};
}

int FailPng(PngReadState* s) {
    ReleasePngRead(s);
    ReportEngineError(MSG_PNG_FAILED, 1);
    return 1;
}

}  // namespace

int DecodePngBytes(const uint8_t* data, size_t size, CgImage* cg, const char* path) {
    PngReadState* s = &PngRead;
    *s = PngReadState{data, size, 0, nullptr, nullptr, nullptr};
    s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngQuietError, PngQuietWarning);
    if (s->png == nullptr) return FailPng(s);
    s->info = png_create_info_struct(s->png);
    s->endInfo = png_create_info_struct(s->png);
    if (s->info == nullptr || s->endInfo == nullptr) return FailPng(s);
    if (setjmp(png_jmpbuf(s->png))) return FailPng(s);
    const int rc = ReadPngImage(s, cg, path);
    ReleasePngRead(s);
    if (rc != 0) return 1;
    // A fatal report during the read (no pixel memory) fails the load.
    return QuitFlag ? 1 : 0;
}

int DecodePng(DataFile* file, CgImage* cg, const char* path) {
    if (OpenDataFile(file, path, 1, 0) != DATA_FILE_LOADED) return 1;
    const int rc = DecodePngBytes(file->data, file->size, cg, path);
    std::free(file->data);
    file->data = nullptr;
    return rc;
}
