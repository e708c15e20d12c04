// The BMP reader. Fields are read little-endian from fixed offsets (signature 0, pixel-data
// offset 10, width 18, height 22, depth 28, compression 30, colours used 46); the colour table
// stands at offset 54. Rows are stored bottom row first and padded to 4 bytes. Every read is
// checked against the file's size first: a file whose headers or rows are cut short is refused
// with 100080, as its pixel data is then not where the header says.
#include "image/bmp_reader.h"

#include <cstdlib>
#include <cstring>

#include "core/data_files.h"
#include "core/errors.h"
#include "image/image_load.h"

namespace {

enum : size_t {
    BMP_HEADERS_SIZE = 54,  // 14-byte file header and 40-byte information header
    BMP_PALETTE_OFFSET = 54,
};

uint16_t U16At(const uint8_t* d, size_t at) { return static_cast<uint16_t>(d[at] | d[at + 1] << 8); }
uint32_t U32At(const uint8_t* d, size_t at) {
    return static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8 |
           static_cast<uint32_t>(d[at + 2]) << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

int Refuse(int32_t id, const char* path) {
    ReportScriptErrorFormatted(id, 1, path);
    return -1;
}

// The header fields the reader uses.
struct BmpHeader {
    uint32_t dataOffset;
    int32_t width;
    int32_t height;
    uint16_t bitsPerPixel;
    uint32_t compression;
    uint32_t coloursUsed;
};

// Colour table of up to 256 entries: each starts opaque black and is ORed with the file's
// value, so its alpha byte is always 255. Entries the file does not hold stay opaque black.
void ReadPalette(const uint8_t* d, size_t size, const BmpHeader& h, uint32_t* table) {
    const uint32_t capacity = 1u << h.bitsPerPixel;
    uint32_t n = h.coloursUsed != 0 ? h.coloursUsed : capacity;
    if (n > capacity) n = capacity;
    for (uint32_t i = 0; i < capacity; i++) table[i] = 0xFF000000u;
    for (uint32_t i = 0; i < n; i++) {
        const uint64_t at = BMP_PALETTE_OFFSET + uint64_t{i} * 4;
        if (at + 4 > size) break;
        table[i] |= U32At(d, static_cast<size_t>(at));
    }
}

// Bytes of one stored row, and of the used part of a row, for the depth (0 for other depths).
uint64_t StoredRowBytes(uint16_t bits, int32_t width) {
    const uint64_t w = static_cast<uint64_t>(width);
    switch (bits) {
    case 1: return (w + 31) / 32 * 4;
    case 4: return (w + 7) / 8 * 4;
    case 8: return (w + 3) & ~uint64_t{3};
    case 24: return (w * 3 + 3) & ~uint64_t{3};
    case 32: return w * 4;
    default: return 0;
    }
}
uint64_t UsedRowBytes(uint16_t bits, int32_t width) {
    return (static_cast<uint64_t>(width) * bits + 7) / 8;
}

void PutPixel(uint8_t* out, uint32_t value) { std::memcpy(out, &value, 4); }

// One stored row into one CG row.
void DecodeRow(const uint8_t* src, uint8_t* out, const BmpHeader& h, const uint32_t* table) {
    const int32_t w = h.width;
    switch (h.bitsPerPixel) {
    case 1:
    case 4:
    case 8: {
        const int bits = h.bitsPerPixel;
        const uint32_t mask = (1u << bits) - 1;
        for (int32_t x = 0; x < w; x++) {
            const uint64_t bit = static_cast<uint64_t>(x) * bits;
            const uint32_t v = (src[bit / 8] >> (8 - bits - bit % 8)) & mask;
            PutPixel(out + x * 4, table[v]);
        }
        break;
    }
    case 24:
        for (int32_t x = 0; x < w; x++) {
            out[x * 4] = src[x * 3];
            out[x * 4 + 1] = src[x * 3 + 1];
            out[x * 4 + 2] = src[x * 3 + 2];
            out[x * 4 + 3] = 0xFF;
        }
        break;
    case 32:
        std::memcpy(out, src, static_cast<size_t>(w) * 4);
        break;
    default:
        break;
    }
}

}  // namespace

int DecodeBmpBytes(const uint8_t* d, size_t size, CgImage* cg, const char* path) {
    if (size < 2 || d[0] != 'B' || d[1] != 'M') return Refuse(MSG_BMP_SIGNATURE, path);
    if (size < BMP_HEADERS_SIZE) return Refuse(MSG_BMP_DATA_OFFSET, path);
    BmpHeader h;
    h.dataOffset = U32At(d, 10);
    h.width = static_cast<int32_t>(U32At(d, 18));
    h.height = static_cast<int32_t>(U32At(d, 22));
    h.bitsPerPixel = U16At(d, 28);
    h.compression = U32At(d, 30);
    h.coloursUsed = U32At(d, 46);
    if (h.dataOffset <= 10) return Refuse(MSG_BMP_DATA_OFFSET, path);
    if (h.width > IMAGE_MAX_SIDE || h.height > IMAGE_MAX_SIDE) return Refuse(MSG_IMAGE_TOO_LARGE, path);
    if (h.height < 0) return Refuse(MSG_BMP_TOP_DOWN, path);
    // A width or height of 0 (or a negative width) has no buffer by the allocation rule.
    if (h.width < 1 || h.height < 1) return Refuse(MSG_IMAGE_TOO_LARGE, path);
    const uint16_t bits = h.bitsPerPixel;
    if ((bits == 4 || bits == 8) && h.compression != 0) {
        ReportEngineErrorFormatted(MSG_BMP_COMPRESSED, 1, path);
        return -1;
    }
    const uint64_t rowBytes = StoredRowBytes(bits, h.width);
    if (rowBytes != 0) {
        // The last row only needs its used bytes: some writers leave out its padding.
        const uint64_t end = uint64_t{h.dataOffset} + rowBytes * (static_cast<uint64_t>(h.height) - 1) +
                             UsedRowBytes(bits, h.width);
        if (end > size) return Refuse(MSG_BMP_DATA_OFFSET, path);
    }
    if (!SetCgImageSize(cg, h.width, h.height, path)) return -1;
    const size_t stride = static_cast<size_t>(h.width) * 4;
    if (rowBytes == 0) {
        // A depth this reader does not know writes no pixels; they are cleared.
        std::memset(cg->pixels, 0, stride * static_cast<size_t>(h.height));
        return 0;
    }
    uint32_t table[256];
    if (bits <= 8) ReadPalette(d, size, h, table);
    if (bits == 32) cg->hasAlpha = 1;
    for (int32_t r = 0; r < h.height; r++) {
        const uint8_t* src = d + h.dataOffset + rowBytes * static_cast<uint64_t>(r);
        uint8_t* out = cg->pixels + stride * static_cast<size_t>(h.height - 1 - r);
        DecodeRow(src, out, h, table);
    }
    return 0;
}

int DecodeBmp(DataFile* file, CgImage* cg, const char* path) {
    if (OpenDataFile(file, path, 1, 0) != DATA_FILE_LOADED) return -1;
    const int rc = DecodeBmpBytes(file->data, file->size, cg, path);
    std::free(file->data);
    file->data = nullptr;
    return rc;
}
