// Image file makers: BMP and GIF byte builders (with an LZW encoder that follows the decoder's
// code-width schedule) and PNG and JPEG files written through libpng and libjpeg into memory.
#include "tests/support/image_makers.h"

#include <png.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An index past the end reads as 0, so short pixel or palette lists are padded with zeros.
uint32_t ValueAt(const std::vector<uint32_t>& values, size_t i) {
    return i < values.size() ? values[i] : 0;
}

// One BMP row of width values at the given depth, padded to a multiple of 4 bytes.
std::vector<uint8_t> BmpRow(const BmpSpec& spec, size_t first) {
    std::vector<uint8_t> row;
    const int32_t w = spec.width;
    switch (spec.bitsPerPixel) {
    case 1:
    case 4:
    case 8: {
        const int bits = spec.bitsPerPixel;
        // Packed depths take ceil(w * bits / 8) bytes. For example, width 3 at 4 bits needs 2
        // bytes, which the padding below brings to 4.
        row.assign((static_cast<size_t>(w) * bits + 7) / 8, 0);
        for (int32_t x = 0; x < w; x++) {
            const uint32_t v = ValueAt(spec.pixels, first + x) & ((1u << bits) - 1);
            const size_t bit = static_cast<size_t>(x) * bits;
            // Pixels fill each byte from its most significant bit. At 4 bits, x = 0 shifts by 4
            // into the high nibble, and x = 1 (bit 4) shifts by 0 into the low nibble.
            row[bit / 8] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
        }
        break;
    }
    // 0xRRGGBB is stored as B, G, R bytes.
    case 24:
        for (int32_t x = 0; x < w; x++) {
            const uint32_t v = ValueAt(spec.pixels, first + x);
            row.push_back(static_cast<uint8_t>(v));
            row.push_back(static_cast<uint8_t>(v >> 8));
            row.push_back(static_cast<uint8_t>(v >> 16));
        }
        break;
    case 32:
        // Little-endian, so 0xAARRGGBB becomes B, G, R, A.
        for (int32_t x = 0; x < w; x++) PutU32(row, ValueAt(spec.pixels, first + x));
        break;
    // Other depths leave the row empty, and the padding loop adds nothing to an empty row.
    default:
        break;
    }
    while (row.size() % 4 != 0) row.push_back(0);
    return row;
}

}  // namespace

std::vector<uint8_t> MakeBmp(const BmpSpec& spec) {
    const int32_t rows = spec.height < 0 ? -spec.height : spec.height;
    std::vector<uint8_t> pixelData;
    for (int32_t r = 0; r < rows; r++) {
        // Bottom-up files store the bottom row first; top-down files the top row.
        const int32_t y = spec.height < 0 ? r : rows - 1 - r;
        // Pixels are given top row first, so row y starts at y * width. For a bottom-up file, r =
        // 0 picks y = rows - 1.
        std::vector<uint8_t> row = BmpRow(spec, static_cast<size_t>(y) * spec.width);
        pixelData.insert(pixelData.end(), row.begin(), row.end());
    }
    const uint32_t paletteBytes = static_cast<uint32_t>(spec.palette.size() * 4);
    // The default offset is 54: the 14-byte file header plus the 40-byte info header, then 4 bytes
    // per palette entry.
    const uint32_t offset =
        spec.dataOffset >= 0 ? static_cast<uint32_t>(spec.dataOffset) : 54 + paletteBytes;
    std::vector<uint8_t> out;
    out.insert(out.end(), spec.signature.begin(), spec.signature.end());
    // The file size field is computed as offset plus the pixel data length.
    PutU32(out, offset + static_cast<uint32_t>(pixelData.size()));
    PutU32(out, 0);
    PutU32(out, offset);
    PutU32(out, 40);
    PutU32(out, static_cast<uint32_t>(spec.width));
    // A negative height is written as its two's complement, which marks the file as top-down.
    PutU32(out, static_cast<uint32_t>(spec.height));
    PutU16(out, 1);
    PutU16(out, spec.bitsPerPixel);
    PutU32(out, spec.compression);
    PutU32(out, static_cast<uint32_t>(pixelData.size()));
    // 2835 pixels per metre is roughly 72 dots per inch, for both axes.
    PutU32(out, 2835);
    PutU32(out, 2835);
    PutU32(out, spec.coloursUsed);
    PutU32(out, 0);
    for (uint32_t c : spec.palette) PutU32(out, c);
    // Header bytes are zero-padded up to offset, or cut back to it when dataOffset is smaller than
    // the header and palette. Either way the pixel data starts exactly at offset.
    if (out.size() < offset) out.resize(offset, 0);
    out.resize(offset);
    out.insert(out.end(), pixelData.begin(), pixelData.end());
    return out;
}

// ---- GIF ---------------------------------------------------------------------------------------

namespace {

// Packs codes least significant bit first, with the decoder's width schedule: the width grows
// once the decoder's next-code counter (one ahead per code read) passes 2^width, and a clear
// code resets it.
struct GifCodePacker {
    int minCodeSize;
    int clear;
    // next mirrors the decoder's next-code counter. limit is 2^width. acc and bits hold the bits
    // not yet written out.
    int next = 0, width = 0, limit = 0;
    uint32_t acc = 0;
    int bits = 0;
    std::vector<uint8_t> out;

    // The clear code is 2^m, and the end code is clear + 1.
    explicit GifCodePacker(int m) : minCodeSize(m), clear(1 << m) { Reset(); }
    void Reset() {
        next = clear + 2;
        width = minCodeSize + 1;
        limit = 1 << width;
    }
    void Emit(int code) {
        // The code is placed above the pending bits, and whole bytes are taken from the low end.
        acc |= static_cast<uint32_t>(code) << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
        next++;
        // For example, with m = 2: clear is 4, width is 3, limit is 8, and next is 6 after the
        // leading clear. Data codes move next to 7, 8 and then 9, and at 9 the width becomes 4.
        // Width stops growing at 12.
        if (next > limit && width < 12) {
            limit <<= 1;
            width++;
        }
        // The clear code itself is written at the old width. Resetting afterwards also undoes any
        // widening it just caused.
        if (code == clear) Reset();
    }
    std::vector<uint8_t> Finish() {
        // Leftover bits, fewer than 8, go out as one last byte whose high bits are zero.
        if (bits > 0) out.push_back(static_cast<uint8_t>(acc));
        bits = 0;
        acc = 0;
        return out;
    }
};

void PutGifPalette(std::vector<uint8_t>& out, const std::vector<uint32_t>& palette, int sizeBits) {
    // Writes exactly 2^sizeBits RGB triples. Entries past the palette's end are written as 0.
    for (int i = 0; i < (1 << sizeBits); i++) {
        const uint32_t c = ValueAt(palette, static_cast<size_t>(i));
        out.push_back(static_cast<uint8_t>(c >> 16));
        out.push_back(static_cast<uint8_t>(c >> 8));
        out.push_back(static_cast<uint8_t>(c));
    }
}

// Bits n (1..8) of the smallest table of 2^n entries that holds the palette.
int PaletteBits(size_t entries) {
    int n = 1;
    while ((size_t{1} << n) < entries && n < 8) n++;
    return n;
}

void PutSubBlocks(std::vector<uint8_t>& out, const std::vector<uint8_t>& data) {
    // Data is cut into sub-blocks of at most 255 bytes, each preceded by its length, with a 0
    // terminator. For example, 300 bytes become blocks of 255 and 45, then 0. Empty data writes
    // only the terminator.
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        out.push_back(static_cast<uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<long>(at),
                   data.begin() + static_cast<long>(at + n));
    }
    out.push_back(0);
}

// The rows of an image in the order the file stores them (interlaced: the four passes).
std::vector<uint8_t> FileOrderIndices(const GifImageSpec& image) {
    // Non-interlaced images return the indices as given, without padding them to width x height.
    if (!image.interlaced) return image.indices;
    std::vector<uint8_t> out;
    // The passes take rows 0, 8, 16, …; then 4, 12, …; then 2, 6, …; then 1, 3, 5, …. For example,
    // height 5 stores rows 0, 4, 2, 1, 3. Missing indices read as 0.
    static const int starts[4] = {0, 4, 2, 1};
    static const int steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; pass++) {
        for (int y = starts[pass]; y < image.height; y += steps[pass]) {
            for (int x = 0; x < image.width; x++) {
                const size_t i = static_cast<size_t>(y) * image.width + x;
                out.push_back(i < image.indices.size() ? image.indices[i] : 0);
            }
        }
    }
    return out;
}

}  // namespace

std::vector<uint8_t> EncodeGifLzw(const std::vector<uint8_t>& indices, uint8_t minCodeSize,
                                  bool clearWhenFull) {
    GifCodePacker packer(minCodeSize);
    const int clear = 1 << minCodeSize;
    // Prefix codes stay below 4096, so the code shifted left by 8 plus one index fits in 32 bits
    // without collisions.
    std::map<uint32_t, int> table;  // (prefix code << 8 | character) -> code
    // free is the next code the encoder assigns. It starts after the clear and end codes, level
    // with the packer's counter.
    int free = clear + 2;
    packer.Emit(clear);
    if (!indices.empty()) {
        // w is the code of the current string. A single index is its own code.
        int w = indices[0];
        for (size_t i = 1; i < indices.size(); i++) {
            const uint32_t key = (static_cast<uint32_t>(w) << 8) | indices[i];
            auto found = table.find(key);
            if (found != table.end()) {
                w = found->second;
                continue;
            }
            // The longest known string is sent, then that string extended by the next index
            // becomes a new entry.
            packer.Emit(w);
            // Entries go up to code 4095. After that, clearWhenFull sends a clear, which resets
            // the packer's width as well, and starts an empty table. Without it, the table stays
            // frozen and codes stay 12 bits wide.
            if (free < 4096) {
                table[key] = free++;
            } else if (clearWhenFull) {
                packer.Emit(clear);
                table.clear();
                free = clear + 2;
            }
            w = indices[i];
        }
        // The last pending string is sent, followed by the end code (clear + 1).
        packer.Emit(w);
    }
    packer.Emit(clear + 1);
    return packer.Finish();
}

// Codes are packed as given, with no clear or end code added. A clear code among them still resets
// the width schedule.
std::vector<uint8_t> PackGifCodes(const std::vector<uint16_t>& codes, uint8_t minCodeSize) {
    GifCodePacker packer(minCodeSize);
    for (uint16_t c : codes) packer.Emit(c);
    return packer.Finish();
}

std::vector<uint8_t> MakeGif(const GifSpec& spec) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    PutU16(out, spec.screenWidth);
    PutU16(out, spec.screenHeight);
    const int globalBits = PaletteBits(spec.globalPalette.size());
    // Bit 7 marks a global table, and the low 3 bits hold the size bits minus 1. The two zeros
    // that follow are the background index and the aspect ratio.
    out.push_back(spec.globalPalette.empty() ? 0 : static_cast<uint8_t>(0x80 | (globalBits - 1)));
    out.push_back(0);
    out.push_back(0);
    if (!spec.globalPalette.empty()) PutGifPalette(out, spec.globalPalette, globalBits);
    if (spec.loopCount >= 0) {
        // This is an application extension: the 0x21 introducer, the 0xFF label and an 11-byte
        // identifier block. It is followed by a 3-byte sub-block holding 1 and the little-endian
        // loop count, then a terminator. The loop count is cut to 16 bits.
        out.insert(out.end(), {0x21, 0xFF, 0x0B});
        const char* id = "NETSCAPE2.0";
        out.insert(out.end(), id, id + 11);
        out.insert(out.end(), {0x03, 0x01});
        PutU16(out, static_cast<uint32_t>(spec.loopCount));
        out.push_back(0);
    }
    if (spec.comment) {
        // A comment extension with one 5-byte sub-block and a terminator.
        out.insert(out.end(), {0x21, 0xFE, 0x05, 'h', 'e', 'l', 'l', 'o', 0x00});
    }
    for (const GifImageSpec& image : spec.images) {
        if (image.gce) {
            out.insert(out.end(), {0x21, 0xF9, 0x04});
            // Disposal goes in bits 2 to 4 and the transparency flag in bit 0. Disposal is not
            // masked, so values above 7 reach the higher bits.
            out.push_back(static_cast<uint8_t>((image.disposal << 2) | (image.transparent ? 1 : 0)));
            PutU16(out, image.delay);
            out.push_back(image.transparentIndex);
            out.push_back(0);
        }
        out.push_back(0x2C);
        PutU16(out, image.left);
        PutU16(out, image.top);
        PutU16(out, image.width);
        PutU16(out, image.height);
        const int localBits = PaletteBits(image.localPalette.size());
        // 0x40 is the interlace flag. 0x80 marks a local table, with its size bits minus 1 in the
        // low 3 bits.
        uint8_t flags = image.interlaced ? 0x40 : 0;
        if (!image.localPalette.empty()) flags |= static_cast<uint8_t>(0x80 | (localBits - 1));
        out.push_back(flags);
        if (!image.localPalette.empty()) PutGifPalette(out, image.localPalette, localBits);
        // The minimum code size byte is written even when raw code bytes replace the encoder's
        // output.
        out.push_back(image.minCodeSize);
        // Interlaced indices are reordered into file order before encoding, because the encoder
        // sees the rows as the file stores them.
        const std::vector<uint8_t> data =
            image.rawCodeBytes.empty()
                ? EncodeGifLzw(FileOrderIndices(image), image.minCodeSize, image.clearWhenFull)
                : image.rawCodeBytes;
        PutSubBlocks(out, data);
    }
    if (spec.trailer) out.push_back(0x3B);
    return out;
}

// ---- PNG and JPEG ------------------------------------------------------------------------------

namespace {

// A growable malloc'd byte sink, safe to use across the libraries' long jumps.
struct ByteSink {
    uint8_t* data;
    size_t size;
    size_t capacity;
};

void SinkWrite(png_structp png, png_bytep bytes, size_t n) {
    auto* sink = static_cast<ByteSink*>(png_get_io_ptr(png));
    if (sink->size + n > sink->capacity) {
        // The buffer grows to at least twice its capacity plus n. For example, a first write of 8
        // bytes into an empty sink allocates 0 * 2 + 8 + 1024 = 1032 bytes.
        size_t cap = sink->capacity * 2 + n + 1024;
        auto* grown = static_cast<uint8_t*>(std::realloc(sink->data, cap));
        // png_error does not return. It long-jumps back to the setjmp in WritePngRows, which then
        // reports failure.
        if (grown == nullptr) png_error(png, "out of memory");
        sink->data = grown;
        sink->capacity = cap;
    }
    std::memcpy(sink->data + sink->size, bytes, n);
    sink->size += n;
}
// Output goes to memory, so there is nothing to flush.
void SinkFlush(png_structp) {}

// Writes the PNG into sink; rows holds height rows of rowBytes packed bytes. false on error.
bool WritePngRows(const PngSpec* spec, const uint8_t* rows, size_t rowBytes, ByteSink* sink) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // Any later libpng error lands here with a nonzero result. The structures are destroyed, and
    // the sink keeps whatever was written so far for MakePng to free.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, sink, SinkWrite, SinkFlush);
    png_set_IHDR(png, info, spec->width, spec->height, spec->bitDepth, spec->colourType,
                 spec->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    if (spec->colourType == 3) {
        // At most 256 palette entries are used.
        const size_t n = std::min<size_t>(256, spec->palette.size());
        for (size_t i = 0; i < n; i++) {
            palette[i].red = static_cast<png_byte>(spec->palette[i] >> 16);
            palette[i].green = static_cast<png_byte>(spec->palette[i] >> 8);
            palette[i].blue = static_cast<png_byte>(spec->palette[i]);
        }
        png_set_PLTE(png, info, palette, static_cast<int>(n));
        if (!spec->trns.empty()) {
            png_set_tRNS(png, info, spec->trns.data(), static_cast<int>(spec->trns.size()), nullptr);
        }
    }
    // One colour record serves both the grey and the RGB transparent colour. The two branches need
    // different colour types, so at most one of them runs.
    png_color_16 colour{};
    if (spec->colourType == 0 && spec->trnsGrey >= 0) {
        colour.gray = static_cast<png_uint_16>(spec->trnsGrey);
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    if (spec->colourType == 2 && spec->trnsRgb >= 0) {
        // Each channel is masked to 0..255.
        colour.red = static_cast<png_uint_16>((spec->trnsRgb >> 16) & 0xFF);
        colour.green = static_cast<png_uint_16>((spec->trnsRgb >> 8) & 0xFF);
        colour.blue = static_cast<png_uint_16>(spec->trnsRgb & 0xFF);
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    if (spec->gamma > 0) png_set_gAMA(png, info, spec->gamma);
    png_write_info(png, info);
    // This returns 7 passes for Adam7 and 1 otherwise. Every pass is handed all the rows, and
    // libpng takes the pixels that belong to that pass.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; pass++) {
        for (uint32_t y = 0; y < spec->height; y++) {
            png_write_row(png, rows + y * rowBytes);
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Palette (type 3), grey (type 0) and any unknown colour type count as one channel.
int PngChannels(int colourType) {
    switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

struct JpegErrorTrap {
    // pub must stay the first member, so that cinfo->err, which points at it, can be cast back to
    // the whole trap.
    jpeg_error_mgr pub;
    jmp_buf jump;
};
void JpegTrapExit(j_common_ptr cinfo) {
    // This replaces libjpeg's default error_exit, which ends the process, with a jump back to
    // WriteJpegSamples.
    longjmp(reinterpret_cast<JpegErrorTrap*>(cinfo->err)->jump, 1);
}

// Compresses the samples; *out receives a malloc'd file (freed by the caller).
bool WriteJpegSamples(uint32_t width, uint32_t height, int components, const uint8_t* samples,
                      int quality, unsigned char** out, unsigned long* outSize) {
    jpeg_compress_struct cinfo;
    JpegErrorTrap trap;
    cinfo.err = jpeg_std_error(&trap.pub);
    trap.pub.error_exit = JpegTrapExit;
    // On an error, control returns here and false is returned. Any buffer jpeg_mem_dest has set in
    // *out is still freed by MakeJpeg.
    if (setjmp(trap.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    // One component is grey, four is CMYK, and any other count is treated as RGB.
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // TRUE keeps the quantisation tables within baseline JPEG limits.
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < height) {
        // Row offsets come from next_scanline. JSAMPROW is not const, so the input pointer is
        // cast.
        JSAMPROW row = const_cast<JSAMPROW>(samples + static_cast<size_t>(cinfo.next_scanline) * width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

std::vector<uint8_t> MakePng(const PngSpec& spec) {
    const int channels = PngChannels(spec.colourType);
    const size_t samplesPerRow = static_cast<size_t>(spec.width) * channels;
    size_t rowBytes;
    std::vector<uint8_t> rows;
    // At 8 and 16 bits the samples are used as given, with 16-bit samples already two bytes each.
    // They are padded with zeros or cut to rowBytes x height.
    if (spec.bitDepth >= 8) {
        rowBytes = samplesPerRow * (spec.bitDepth / 8);
        rows = spec.samples;
        rows.resize(rowBytes * spec.height, 0);
    } else {
        // Sub-8-bit samples, one per input byte, are packed from the most significant bit of each
        // byte. For example, width 3 grey at 2 bits fits in one byte, and sample 2 shifts by 8 - 2
        // - 4 = 2.
        rowBytes = (samplesPerRow * spec.bitDepth + 7) / 8;
        rows.assign(rowBytes * spec.height, 0);
        for (uint32_t y = 0; y < spec.height; y++) {
            for (size_t s = 0; s < samplesPerRow; s++) {
                const size_t at = y * samplesPerRow + s;
                const uint8_t v = at < spec.samples.size() ? spec.samples[at] : 0;
                const size_t bit = s * spec.bitDepth;
                rows[y * rowBytes + bit / 8] |=
                    static_cast<uint8_t>((v & ((1 << spec.bitDepth) - 1)) << (8 - spec.bitDepth - bit % 8));
            }
        }
    }
    ByteSink sink{nullptr, 0, 0};
    std::vector<uint8_t> file;
    // A failed write returns an empty vector. The sink's buffer is freed in both cases.
    if (WritePngRows(&spec, rows.data(), rowBytes, &sink)) file.assign(sink.data, sink.data + sink.size);
    std::free(sink.data);
    return file;
}

std::vector<uint8_t> MakeJpeg(uint32_t width, uint32_t height, int components,
                              const std::vector<uint8_t>& samples, int quality) {
    std::vector<uint8_t> padded = samples;
    // Samples are padded with zeros or cut to width x height x components, so the compressor reads
    // exactly that many bytes.
    padded.resize(static_cast<size_t>(width) * height * components, 0);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    std::vector<uint8_t> file;
    if (WriteJpegSamples(width, height, components, padded.data(), quality, &out, &size)) {
        file.assign(out, out + size);
    }
    std::free(out);
    return file;
}
