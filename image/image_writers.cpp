// The image writers. Each encodes into a malloc'd memory buffer and hands it to WriteWholeFile.
// The target is checked first (a path outside the writable folders is refused before anything
// is encoded), and a failed write leaves no partial file behind.
//
// libpng and libjpeg report errors by long-jumping to the recovery point of their writer. The
// state those recoveries release lives in file-scope records (one write at a time on the thread
// that runs the frames), and no function between a recovery point and its library holds an
// object with a destructor.
#include "image/image_writers.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jpeglib.h>

#include "core/errors.h"
#include "platform/posix/files.h"
#include "platform/posix/paths.h"

namespace {

// libpng's messages go nowhere (the engine has no console); an error still leaves through the
// recovery point.
void PngQuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngQuietWarning(png_structp, png_const_charp) {}

const char FILE_CREATE_ERROR[] = "File Create Error.";

// 1 when the path may be written (inside the game folder or the save folder).
int MayCreate(const char* path) {
    std::string native;
    return path != nullptr && ResolveEnginePath(path, RESOLVE_FOR_WRITE, &native) == 0;
}

int CreateError() {
    ShowMessageBox(nullptr, FILE_CREATE_ERROR);
    return -1;
}

// Writes the encoded file. 0, or -1 after the box.
int StoreFile(const char* path, const uint8_t* data, size_t size) {
    return WriteWholeFile(path, data, size) == 0 ? 0 : CreateError();
}

bool HasPixels(const CgImage* cg) { return cg->pixels != nullptr && cg->width > 0 && cg->height > 0; }

// ---- PNG ------------------------------------------------------------------------------------

// A growable malloc'd output buffer.
struct OutputBuffer {
    uint8_t* data;
    size_t size;
    size_t capacity;
};

struct PngWriteState {
    png_structp png;
    png_infop info;
    OutputBuffer out;
};
PngWriteState PngWrite;

void WritePngToMemory(png_structp png, png_bytep bytes, size_t n) {
    auto* out = static_cast<OutputBuffer*>(png_get_io_ptr(png));
    if (n > out->capacity - out->size) {
        const size_t capacity = out->capacity * 2 + n + 4096;
        auto* grown = static_cast<uint8_t*>(std::realloc(out->data, capacity));
        if (grown == nullptr) png_error(png, "out of memory");
        out->data = grown;
        out->capacity = capacity;
    }
    std::memcpy(out->data + out->size, bytes, n);
    out->size += n;
}
void FlushPngMemory(png_structp) {}

void ReleasePngWrite(PngWriteState* s) {
    if (s->png != nullptr) png_destroy_write_struct(&s->png, &s->info);
    std::free(s->out.data);
    *s = PngWriteState{};
}

void WritePngImage(PngWriteState* s, CgImage* cg, int32_t level) {
    png_set_write_fn(s->png, &s->out, WritePngToMemory, FlushPngMemory);
    png_set_filter(s->png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_level(s->png, level);
    png_set_IHDR(s->png, s->info, static_cast<png_uint_32>(cg->width), static_cast<png_uint_32>(cg->height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_set_gAMA(s->png, s->info, 1.0 / 2.2);
    png_write_info(s->png, s->info);
    png_set_bgr(s->png);
    const size_t stride = static_cast<size_t>(cg->width) * 4;
    const size_t pixelBytes = stride * static_cast<size_t>(cg->height);
    if (!cg->hasAlpha) {
        for (size_t i = 3; i < pixelBytes; i += 4) cg->pixels[i] = 0xFF;
    }
    for (int32_t y = 0; y < cg->height; y++) png_write_row(s->png, cg->pixels + stride * static_cast<size_t>(y));
    png_write_end(s->png, s->info);
}

// ---- JPEG -----------------------------------------------------------------------------------

struct JpegWriteError {
    jpeg_error_mgr pub;
    jmp_buf recovery;
};

struct JpegWriteState {
    jpeg_compress_struct cinfo;
    JpegWriteError error;
    unsigned char* out;     // encoded file, malloc'd by the library's memory destination
    unsigned long outSize;  // bytes in out
    uint8_t* row;           // one row of R, G, B samples
    uint8_t created;        // 1 while cinfo holds a compressor
};
JpegWriteState JpegWrite;

void JpegWriteErrorExit(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<JpegWriteError*>(cinfo->err)->recovery, 1);
}
void JpegWriteMessage(j_common_ptr) {}

void ReleaseJpegWrite(JpegWriteState* s) {
    if (s->created) jpeg_destroy_compress(&s->cinfo);
    std::free(s->out);
    std::free(s->row);
    s->created = 0;
    s->out = nullptr;
    s->outSize = 0;
    s->row = nullptr;
}

// 0 done; -2 no memory for the row (library errors leave through the recovery point).
int WriteJpegImage(JpegWriteState* s, const CgImage* cg, int32_t quality) {
    jpeg_compress_struct* cinfo = &s->cinfo;
    jpeg_mem_dest(cinfo, &s->out, &s->outSize);
    cinfo->image_width = static_cast<JDIMENSION>(cg->width);
    cinfo->image_height = static_cast<JDIMENSION>(cg->height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    s->row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(cg->width) * 3));
    if (s->row == nullptr) return -2;
    jpeg_start_compress(cinfo, TRUE);
    const size_t stride = static_cast<size_t>(cg->width) * 4;
    while (cinfo->next_scanline < cinfo->image_height) {
        const uint8_t* src = cg->pixels + stride * cinfo->next_scanline;
        for (int32_t x = 0; x < cg->width; x++) {
            s->row[x * 3] = src[x * 4 + 2];
            s->row[x * 3 + 1] = src[x * 4 + 1];
            s->row[x * 3 + 2] = src[x * 4];
        }
        JSAMPROW row = s->row;
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return 0;
}

void PutLe(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

int SaveCgAsPng(CgImage* cg, const char* path, int32_t level) {
    if (!MayCreate(path) || !HasPixels(cg)) return CreateError();
    PngWriteState* s = &PngWrite;
    *s = PngWriteState{};
    s->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngQuietError, PngQuietWarning);
    if (s->png != nullptr) s->info = png_create_info_struct(s->png);
    if (s->png == nullptr || s->info == nullptr) {
        ReleasePngWrite(s);
        return -2;
    }
    if (setjmp(png_jmpbuf(s->png))) {
        ReleasePngWrite(s);
        return -2;
    }
    WritePngImage(s, cg, level);
    const int rc = StoreFile(path, s->out.data, s->out.size);
    ReleasePngWrite(s);
    if (rc != 0) return rc;
    return QuitFlag ? 1 : 0;
}

int SaveCgAsJpeg(CgImage* cg, const char* path, int32_t quality) {
    if (!MayCreate(path) || !HasPixels(cg)) return CreateError();
    JpegWriteState* s = &JpegWrite;
    s->out = nullptr;
    s->outSize = 0;
    s->row = nullptr;
    s->created = 0;
    s->cinfo.err = jpeg_std_error(&s->error.pub);
    s->error.pub.error_exit = JpegWriteErrorExit;
    s->error.pub.output_message = JpegWriteMessage;
    if (setjmp(s->error.recovery)) {
        ReleaseJpegWrite(s);
        return -2;
    }
    jpeg_create_compress(&s->cinfo);
    s->created = 1;
    int rc = WriteJpegImage(s, cg, quality);
    if (rc == 0) rc = StoreFile(path, s->out, s->outSize);
    ReleaseJpegWrite(s);
    return rc;
}

int SaveCgAsBmp(CgImage* cg, const char* path) {
    if (!MayCreate(path) || !HasPixels(cg)) return CreateError();
    const uint64_t rowSize = (static_cast<uint64_t>(cg->width) * 3 + 3) & ~uint64_t{3};
    const uint64_t fileSize = 54 + rowSize * static_cast<uint64_t>(cg->height);
    if (fileSize > UINT32_MAX) return -1;  // the header's size field cannot hold it
    auto* file = static_cast<uint8_t*>(std::calloc(1, static_cast<size_t>(fileSize)));
    if (file == nullptr) return -1;
    std::memcpy(file, "BM", 2);
    PutLe(file + 2, static_cast<uint32_t>(fileSize), 4);
    PutLe(file + 10, 54, 4);
    PutLe(file + 14, 40, 4);
    PutLe(file + 18, static_cast<uint32_t>(cg->width), 4);
    PutLe(file + 22, static_cast<uint32_t>(cg->height), 4);
    PutLe(file + 26, 1, 2);
    PutLe(file + 28, 24, 2);
    const size_t stride = static_cast<size_t>(cg->width) * 4;
    for (int32_t r = 0; r < cg->height; r++) {
        const uint8_t* src = cg->pixels + stride * static_cast<size_t>(cg->height - 1 - r);
        uint8_t* out = file + 54 + rowSize * static_cast<uint64_t>(r);
        for (int32_t x = 0; x < cg->width; x++) {
            out[x * 3] = src[x * 4];
            out[x * 3 + 1] = src[x * 4 + 1];
            out[x * 3 + 2] = src[x * 4 + 2];
        }
    }
    const int rc = StoreFile(path, file, static_cast<size_t>(fileSize));
    std::free(file);
    return rc;
}
