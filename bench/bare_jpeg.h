// Bare libjpeg-turbo decoding from memory, the reference the JPEG and first-frame benchmarks set
// beside the engine's reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

// bgra: B,G,R,A rows straight into out (16 per call); else RGB rows through one row buffer (out
// holds the last row). Gives the picture's width and height.
inline void BareJpegDecode(const std::vector<uint8_t>& file, std::vector<uint8_t>* out, bool bgra,
                           int* width = nullptr, int* height = nullptr) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = bgra ? JCS_EXT_BGRA : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t{cinfo.output_width} * (bgra ? 4 : 3);
    out->resize(stride * (bgra ? cinfo.output_height : 1));
    JSAMPROW rows[16];
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION left = cinfo.output_height - cinfo.output_scanline;
        const JDIMENSION count = bgra ? (left < 16 ? left : 16) : 1;
        for (JDIMENSION r = 0; r < count; r++) {
            rows[r] = out->data() + (bgra ? (cinfo.output_scanline + r) * stride : 0);
        }
        jpeg_read_scanlines(&cinfo, rows, count);
    }
    if (width != nullptr) *width = static_cast<int>(cinfo.output_width);
    if (height != nullptr) *height = static_cast<int>(cinfo.output_height);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}
