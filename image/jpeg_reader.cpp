// The JPEG reader over libjpeg (API 62). The file is handed to libjpeg from memory through the
// source-manager hooks below. Colour files are decoded by the library straight into the CG as
// B,G,R,A where it has the extended colour spaces; grey files (and colour files without them)
// are decoded one row at a time into a row buffer from the library's image pool and converted
// into the CG's rows.
//
// libjpeg reports errors through JpegErrorExit, which long-jumps to the recovery point of
// DecodeJpegBytes. Everything the recovery needs lives in JpegRead (file scope, one load at a
// time on the thread that runs the frames), and no function between the recovery point and
// libjpeg holds an object with a destructor.
#include "image/jpeg_reader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "core/data_files.h"
#include "core/errors.h"
#include "core/span_kernels.h"
#include "host/settings.h"
#include "image/image_load.h"
#include "image/jpeg_source.h"

namespace {

// The decode in progress.
struct JpegReadState {
    jpeg_decompress_struct cinfo;
    JpegErrorRecovery error;
    JpegMemorySource source;
    uint8_t created;      // 1 while cinfo holds a decompressor
};
JpegReadState JpegRead;

// Two bytes of an end-of-image marker, handed to libjpeg when the data runs out.
const JOCTET END_OF_IMAGE[2] = {0xFF, JPEG_EOI};

void JpegErrorExit(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<JpegErrorRecovery*>(cinfo->err)->recovery, 1);
}
// The engine has no console: library warnings are dropped.
void JpegOutputMessage(j_common_ptr) {}

JpegMemorySource* MemorySourceOf(j_decompress_ptr cinfo) { return reinterpret_cast<JpegMemorySource*>(cinfo->src); }

void InitJpegSource(j_decompress_ptr cinfo) {
    cinfo->src->next_input_byte = MemorySourceOf(cinfo)->data;
    cinfo->src->bytes_in_buffer = 0;
}

// The first call makes the whole data available (libjpeg must never get 0 bytes). A later call
// means the data ended early: an end-of-image marker is inserted (libjpeg's own rule for memory
// sources), so a cut stream ends with what was decoded and never reads outside the data.
boolean FillJpegSource(j_decompress_ptr cinfo) {
    JpegMemorySource* source = MemorySourceOf(cinfo);
    if (!source->delivered && source->size > 0) {
        source->delivered = 1;
        cinfo->src->next_input_byte = source->data;
        cinfo->src->bytes_in_buffer = source->size;
        return TRUE;
    }
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = END_OF_IMAGE;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

// Skips n bytes, never beyond the bytes available.
void SkipJpegSource(j_decompress_ptr cinfo, long n) {
    if (n <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    const size_t skip = static_cast<size_t>(n) < src->bytes_in_buffer ? static_cast<size_t>(n) : src->bytes_in_buffer;
    src->next_input_byte += skip;
    src->bytes_in_buffer -= skip;
}

void TermJpegSource(j_decompress_ptr) {}

void ReleaseJpegRead(JpegReadState* s) {
    if (s->created) jpeg_destroy_decompress(&s->cinfo);
    s->created = 0;
    s->source.data = nullptr;
    s->source.size = 0;
}

bool TooLarge(JDIMENSION width, JDIMENSION height) {
    return width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE;
}

// Decodes the image into cg. 0 done; -2 refused; -3 too large or no memory (reported). libjpeg
// errors leave through the recovery point.
int ReadJpegImage(JpegReadState* s, CgImage* cg, const char* path) {
    j_decompress_ptr cinfo = &s->cinfo;
    jpeg_read_header(cinfo, TRUE);
    // Checked before decompression starts, which would allocate for the whole image.
    if (TooLarge(cinfo->image_width, cinfo->image_height)) {
        ReportImageTooLarge(path);
        return -3;
    }
    if (cinfo->num_components != 1 && cinfo->num_components != 3) return -2;
#if defined(JCS_EXTENSIONS)
    // Colour files come out of the library as B,G,R,A rows (alpha 255) straight into the CG,
    // several rows per call; the colour conversion is the library's own either way.
    if (cinfo->num_components == 3) {
        cinfo->out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(cinfo);
        if (cinfo->output_components != 4) return -2;
        if (TooLarge(cinfo->output_width, cinfo->output_height)) {
            ReportImageTooLarge(path);
            return -3;
        }
        const int32_t width = static_cast<int32_t>(cinfo->output_width);
        if (!SetCgImageSize(cg, width, static_cast<int32_t>(cinfo->output_height), path)) return -3;
        enum : int { ROWS_PER_CALL = 16 };
        JSAMPROW rows[ROWS_PER_CALL];
        while (cinfo->output_scanline < cinfo->output_height) {
            const JDIMENSION first = cinfo->output_scanline;
            const JDIMENSION left = cinfo->output_height - first;
            const JDIMENSION count = left < ROWS_PER_CALL ? left : JDIMENSION{ROWS_PER_CALL};
            for (JDIMENSION r = 0; r < count; r++) rows[r] = cg->pixels + size_t{first + r} * width * 4;
            jpeg_read_scanlines(cinfo, rows, count);
        }
        jpeg_finish_decompress(cinfo);
        return 0;
    }
#endif
    jpeg_start_decompress(cinfo);
    const int components = cinfo->output_components;
    if (components != 1 && components != 3) return -2;
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                  cinfo->output_width * components + 16, 1);
    if (TooLarge(cinfo->output_width, cinfo->output_height)) {
        ReportImageTooLarge(path);
        return -3;
    }
    const int32_t width = static_cast<int32_t>(cinfo->output_width);
    if (!SetCgImageSize(cg, width, static_cast<int32_t>(cinfo->output_height), path)) return -3;
    const bool four = components == 3 && width % 4 == 0 && CpuFeatureFlags.sse && AllowSse;
    while (cinfo->output_scanline < cinfo->output_height) {
        uint8_t* out = cg->pixels + size_t{cinfo->output_scanline} * width * 4;
        jpeg_read_scanlines(cinfo, row, 1);
        if (components == 1) {
            ConvertGreyRowToBgra(out, row[0], width);
        } else if (four) {
            ConvertRgbRowToBgraFour(out, row[0], width);
        } else {
            ConvertRgbRowToBgra(out, row[0], width);
        }
    }
    jpeg_finish_decompress(cinfo);
    return 0;
}

}  // namespace

void PointJpegMemorySource(jpeg_decompress_struct* cinfo, JpegMemorySource* source, const uint8_t* data,
                           size_t size) {
    source->data = data;
    source->size = size;
    source->delivered = 0;
    source->pub.init_source = InitJpegSource;
    source->pub.fill_input_buffer = FillJpegSource;
    source->pub.skip_input_data = SkipJpegSource;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = TermJpegSource;
    source->pub.next_input_byte = nullptr;
    source->pub.bytes_in_buffer = 0;
    cinfo->src = &source->pub;
}

void InstallJpegErrorRecovery(jpeg_decompress_struct* cinfo, JpegErrorRecovery* error) {
    cinfo->err = jpeg_std_error(&error->pub);
    error->pub.error_exit = JpegErrorExit;
    error->pub.output_message = JpegOutputMessage;
}

void ConvertRgbRowToBgra(uint8_t* out, const uint8_t* rgb, int32_t width) {
    for (int32_t x = 0; x < width; x++, out += 4, rgb += 3) {
        out[0] = rgb[2];
        out[1] = rgb[1];
        out[2] = rgb[0];
        out[3] = 0xFF;
    }
}

#if defined(__SSE2__)
void ConvertRgbRowToBgraFour(uint8_t* out, const uint8_t* rgb, int32_t width) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (int32_t x = 0; x < width; x += 4, out += 16, rgb += 12) {
        // Four 3-byte pixels into four 4-byte lanes R, G, B, (next byte).
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb));
        const __m128i first = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
        const __m128i second = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
        const __m128i lanes = _mm_unpacklo_epi64(first, second);
        // Widen to words, exchange red and blue in each pixel, pack back with saturation.
        __m128i lo = _mm_unpacklo_epi8(lanes, zero);
        __m128i hi = _mm_unpackhi_epi8(lanes, zero);
        lo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
        hi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
        // The saturating add forces every alpha byte to 255.
        const __m128i pixels = _mm_adds_epu8(_mm_packus_epi16(lo, hi), alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixels);
    }
}
#else
// Processors without SSE2 take the one-pixel conversion, which gives the same bytes.
void ConvertRgbRowToBgraFour(uint8_t* out, const uint8_t* rgb, int32_t width) {
    ConvertRgbRowToBgra(out, rgb, width);
}
#endif

void ConvertGreyRowToBgra(uint8_t* out, const uint8_t* grey, int32_t width) {
    for (int32_t x = 0; x < width; x++, out += 4) {
        out[0] = out[1] = out[2] = grey[x];
        out[3] = 0xFF;
    }
}

int DecodeJpegBytes(const uint8_t* data, size_t size, CgImage* cg, const char* path) {
    JpegReadState* s = &JpegRead;
    s->created = 0;
    InstallJpegErrorRecovery(&s->cinfo, &s->error);
    if (setjmp(s->error.recovery)) {
        ReleaseJpegRead(s);
        return -2;
    }
    jpeg_create_decompress(&s->cinfo);
    s->created = 1;
    PointJpegMemorySource(&s->cinfo, &s->source, data, size);
    const int rc = ReadJpegImage(s, cg, path);
    ReleaseJpegRead(s);
    return rc;
}

int DecodeJpeg(DataFile* file, CgImage* cg, const char* path) {
    if (OpenDataFile(file, path, 1, 0) != DATA_FILE_LOADED) return -1;
    const int rc = DecodeJpegBytes(file->data, file->size, cg, path);
    std::free(file->data);
    file->data = nullptr;
    return rc;
}
