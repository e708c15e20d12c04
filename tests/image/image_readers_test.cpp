// The image readers (BMP, PNG, JPEG, GIF) and LoadImageIntoCg, with files the tests make
// themselves: every depth and colour type, interlacing, transparency, the LZW decoder's corner
// cases, the size limit, and damaged files that must be refused without reading outside them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "host/frame_loop.h"
#include "host/settings.h"
#include "image/bmp_reader.h"
#include "image/gif_reader.h"
#include "image/image_load.h"
#include "image/jpeg_reader.h"
#include "image/png_reader.h"
#include "tests/image/image_fixture.h"
#include "tests/support/image_makers.h"

namespace {

using ImageReaders = ImageTest;

// A palette whose entries differ in every channel; entry i = 0x00RRGGBB.
std::vector<uint32_t> TestPalette(int n) {
    std::vector<uint32_t> p;
    // Entry i has red i*7+1, green i*3+2 and blue 255-i, so i = 2 gives 0x000F08FD; the indexed
    // tests compare whole entries, so neighbouring indices must never collide.
    for (int i = 0; i < n; i++) p.push_back(static_cast<uint32_t>((i * 7 + 1) << 16 | (i * 3 + 2) << 8 | (255 - i)));
    return p;
}

// ---- BMP ----------------------------------------------------------------------------------------

TEST_F(ImageReaders, BmpEveryDepthAtOddWidthsLandsBottomUp) {
    const std::vector<uint32_t> palette = TestPalette(256);
    // Widths 1, 3, 5, 9 and 33 leave row byte counts that are not multiples of four at every
    // depth, so the reader's row padding is exercised; at 1 bit, width 33 spans five bytes.
    for (uint16_t bits : {1, 4, 8, 24, 32}) {
        for (int32_t width : {1, 3, 5, 9, 33}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, width " << width);
            BmpSpec spec;
            spec.width = width;
            spec.height = 3;
            spec.bitsPerPixel = bits;
            // Indexed depths take only the first 2^bits entries (2, 16 or 256), which is also the
            // range the pixel values are reduced into below.
            if (bits <= 8) spec.palette.assign(palette.begin(), palette.begin() + (1 << bits));
            for (int32_t y = 0; y < 3; y++) {
                for (int32_t x = 0; x < width; x++) {
                    const uint32_t v = static_cast<uint32_t>(x * 5 + y * 11);
                    // Indexed values wrap into the palette (1 bit, x = 1, y = 0: 5 % 2 = 1);
                    // direct depths multiply by 0x01030507 so every byte varies, e.g. v = 1 gives
                    // 0x01030507.
                    spec.pixels.push_back(bits <= 8 ? v % (1u << bits) : v * 0x01030507u);
                }
            }
            // Reports are cleared per case so that a failure shows the report of this decode only.
            ClearReports();
            std::vector<uint8_t> file = MakeBmp(spec);
            ASSERT_EQ(DecodeBmpBytes(file.data(), file.size(), cg, "t.bmp"), 0);
            ASSERT_EQ(cg->width, width);
            ASSERT_EQ(cg->height, 3);
            // Only 32-bit files set the alpha flag; the other depths must leave it at 0.
            EXPECT_EQ(cg->hasAlpha, bits == 32 ? 1 : 0);
            for (int32_t y = 0; y < 3; y++) {
                for (int32_t x = 0; x < width; x++) {
                    const uint32_t v = spec.pixels[static_cast<size_t>(y) * width + x];
                    // Indexed pixels become their palette entry with alpha forced to 0xFF, 24-bit
                    // pixels keep their low three bytes made opaque (0x01030507 gives 0xFF030507),
                    // and 32-bit pixels come back unchanged, alpha byte included.
                    const uint32_t want = bits <= 8 ? 0xFF000000u | palette[v]
                                          : bits == 24 ? 0xFF000000u | (v & 0xFFFFFF)
                                                       : v;
                    // Row 0 of spec.pixels is compared with CG row 0, so the writer and reader
                    // must agree on the bottom-up order of a positive-height BMP.
                    ASSERT_EQ(Px(cg, x, y), want) << "x " << x << " y " << y;
                }
            }
            // The CG is reused across cases; clearing the flag keeps a 32-bit pass from leaving it
            // set for the next case's check.
            cg->hasAlpha = 0;
        }
    }
}

TEST_F(ImageReaders, BmpColourTableTakesColoursUsedAndForcesOpaqueEntries) {
    BmpSpec spec;
    spec.width = 4;
    spec.bitsPerPixel = 8;
    spec.palette = {0x00112233, 0x00445566, 0x00778899, 0x00AABBCC};
    spec.pixels = {0, 2, 3, 200};
    // Pixel values 0, 2, 3 and 200 probe inside and outside the three used entries: index 2 gives
    // 0x778899, while 3 and 200 must read as opaque black even though the file holds a fourth
    // entry.
    spec.coloursUsed = 3;  // entries 3..255 stay opaque black
    std::vector<uint8_t> file = MakeBmp(spec);
    ASSERT_EQ(DecodeBmpBytes(file.data(), file.size(), cg, "p.bmp"), 0);
    EXPECT_EQ(Px(cg, 0, 0), 0xFF112233u);
    EXPECT_EQ(Px(cg, 1, 0), 0xFF778899u);
    EXPECT_EQ(Px(cg, 2, 0), 0xFF000000u);
    EXPECT_EQ(Px(cg, 3, 0), 0xFF000000u);

    spec.coloursUsed = 0;  // all 256 entries, even where the file holds pixel data instead
    spec.palette = {0x7F112233, 0x00445566, 0x00778899, 0x00AABBCC};
    // 54 is the 14-byte file header plus the 40-byte info header; an offset of 54 + 16 puts pixel
    // data straight after four 4-byte entries, so a table of 256 entries overlaps it.
    spec.dataOffset = 54 + 16;
    file = MakeBmp(spec);
    ASSERT_EQ(DecodeBmpBytes(file.data(), file.size(), cg, "p.bmp"), 0);
    // Entry 0's top byte 0x7F is ignored and the result is opaque, and pixel 2 (index 3) reads the
    // fourth entry.
    EXPECT_EQ(Px(cg, 0, 0), 0xFF112233u);
    EXPECT_EQ(Px(cg, 2, 0), 0xFFAABBCCu);
    EXPECT_EQ(QuitFlag, 0);
}

TEST_F(ImageReaders, BmpOneBitTakesTheNinthPixelFromTheSecondByte) {
    BmpSpec spec;
    spec.width = 9;
    spec.bitsPerPixel = 1;
    spec.palette = {0x000000FF, 0x0000FF00};
    std::vector<uint8_t> file = MakeBmp(spec);
    // Past the 54 header bytes and the 8 bytes of the two-entry palette, offset 1 is the row's
    // second byte; its top bit is the leftmost pixel of that byte, pixel 8.
    file[54 + 8 + 1] = 0x80;  // the top bit of the row's second byte
    ASSERT_EQ(DecodeBmpBytes(file.data(), file.size(), cg, "b.bmp"), 0);
    for (int x = 0; x < 8; x++) EXPECT_EQ(Px(cg, x, 0), 0xFF0000FFu);
    EXPECT_EQ(Px(cg, 8, 0), 0xFF00FF00u);
}

TEST_F(ImageReaders, BmpBadHeadersAndShortFilesAreRefused) {
    struct Row {
        const char* what;
        BmpSpec spec;
        size_t cut;  // bytes to drop from the end
        int32_t id;
    };
    // Each row starts from a valid 4 x 2 spec and changes one thing, so only that change can cause
    // the refusal.
    auto spec = [](auto change) {
        BmpSpec s;
        s.width = 4;
        s.height = 2;
        change(s);
        return s;
    };
    // The expected ids are per row: widths or heights of 8193 and a width of 0 share one id, a
    // negative height has its own, compression values 1 and 2 share another, and the truncation
    // rows share the offset id.
    const Row rows[] = {
        {"signature", spec([](BmpSpec& s) { s.signature = "MB"; }), 0, 100070},
        {"offset 10", spec([](BmpSpec& s) { s.dataOffset = 10; }), 0, 100080},
        {"width 8193", spec([](BmpSpec& s) { s.width = 8193; s.height = 1; }), 0, 100091},
        {"height 8193", spec([](BmpSpec& s) { s.height = 8193; s.width = 1; }), 0, 100091},
        {"width 0", spec([](BmpSpec& s) { s.width = 0; }), 0, 100091},
        {"top-down", spec([](BmpSpec& s) { s.height = -10; }), 0, 100092},
        {"rle 8", spec([](BmpSpec& s) { s.bitsPerPixel = 8; s.compression = 1; }), 0, 100090},
        {"rle 4", spec([](BmpSpec& s) { s.bitsPerPixel = 4; s.compression = 2; }), 0, 100090},
        {"rows cut", spec([](BmpSpec&) {}), 5, 100080},
        {"offset past end", spec([](BmpSpec& s) { s.dataOffset = 4000; }), 4000 - 54, 100080},
        {"headers cut", spec([](BmpSpec&) {}), 24 + 10, 100080},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ClearReports();
        std::vector<uint8_t> file = MakeBmp(row.spec);
        // A cut of 0 keeps the file whole; the truncation rows drop trailing bytes so rows,
        // headers or the data start fall past the end.
        file.resize(file.size() - row.cut);
        EXPECT_EQ(DecodeBmpBytes(file.data(), file.size(), cg, "bad.bmp"), -1);
        EXPECT_EQ(ReportedId(), row.id);
        EXPECT_NE(ReportText().find("bad.bmp"), std::string::npos);
        EXPECT_EQ(QuitFlag, 1);
        // Every row is refused, so the reused CG never gets a buffer; a buffer here would mean
        // allocation came before the check.
        EXPECT_EQ(cg->pixels, nullptr);  // refused before any buffer was made
    }
}

TEST_F(ImageReaders, BmpLimitsAndUnknownDepths) {
    BmpSpec wide;
    // 8192 must still load while 8193 above is refused, pinning the limit exactly.
    wide.width = 8192;
    std::vector<uint8_t> file = MakeBmp(wide);
    ASSERT_EQ(DecodeBmpBytes(file.data(), file.size(), cg, "w.bmp"), 0);
    EXPECT_EQ(cg->width, 8192);

    BmpSpec odd;  // 16 bits: no pixels written, the load still succeeds
    odd.width = 3;
    odd.bitsPerPixel = 16;
    file = MakeBmp(odd);
    ASSERT_EQ(DecodeBmpBytes(file.data(), file.size(), cg, "o.bmp"), 0);
    EXPECT_EQ(cg->width, 3);
    // The buffer is expected to read as zero, so a depth with no converter leaves the pixels
    // untouched rather than failing the load.
    for (int x = 0; x < 3; x++) EXPECT_EQ(Px(cg, x, 0), 0u);
    EXPECT_EQ(QuitFlag, 0);
}

// ---- PNG ----------------------------------------------------------------------------------------

// Builds a 9 x 9 PNG whose samples follow a pattern, and the pixels the reader must give.
struct PngCase {
    const char* what;
    int colourType;
    int depth;
    bool interlaced;
    bool trns;
    uint8_t hasAlpha;
};

// Samples per pixel: type 2 gives 3, type 4 gives 2, type 6 gives 4, and grey (0) and palette (3)
// give 1.
int Channels(int type) { return type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1; }

// Fills the spec's samples and the expected 0xAARRGGBB pixels in the same row-major order, so
// want[y * 9 + x] matches pixel (x, y).
void BuildPngCase(const PngCase& c, PngSpec* spec, std::vector<uint32_t>* want) {
    const uint32_t side = 9;
    spec->width = spec->height = side;
    spec->colourType = c.colourType;
    spec->bitDepth = c.depth;
    spec->interlaced = c.interlaced;
    // The top sample value of the depth, e.g. 15 for depth 4 and 65535 for depth 16.
    const int maxValue = (1 << c.depth) - 1;
    const std::vector<uint32_t> palette = TestPalette(256);
    if (c.colourType == 3) {
        spec->palette.assign(palette.begin(), palette.begin() + (1 << c.depth));
        // The tRNS alphas 0, 128 and 255 cover entries 0 to 2; later entries fall outside the list
        // and stay opaque.
        if (c.trns) spec->trns = {0, 128, 255};
    }
    // For grey and RGB the transparent key is value 0, which only the zeroed corner pixel is sure
    // to hold.
    if (c.trns && c.colourType == 0) spec->trnsGrey = 0;
    if (c.trns && c.colourType == 2) spec->trnsRgb = 0x000000;
    for (uint32_t y = 0; y < side; y++) {
        for (uint32_t x = 0; x < side; x++) {
            const int channels = Channels(c.colourType);
            uint8_t v8[4];
            for (int ch = 0; ch < channels; ch++) {
                // For example, depth 8 at x = 1, y = 0, channel 0 gives 37; the modulo keeps the
                // value within the depth.
                const uint32_t raw = (x * 37 + y * 91 + ch * 53) % (maxValue + 1);
                if (c.depth == 16) {
                    // The reader must keep the high byte: raw 37 on channel 1 gives 0x2526, which
                    // must read as 0x25.
                    const uint32_t s = raw * 0x0101 + ch;  // low byte differs from the high
                    spec->samples.push_back(static_cast<uint8_t>(s >> 8));
                    spec->samples.push_back(static_cast<uint8_t>(s));
                    v8[ch] = static_cast<uint8_t>(s >> 8);
                } else {
                    spec->samples.push_back(static_cast<uint8_t>(raw));
                    // Grey and colour samples are scaled to 0..255 (depth 2, raw 1 gives 85),
                    // while palette samples stay indices into the table.
                    v8[ch] = c.colourType == 3 ? static_cast<uint8_t>(raw)
                                               : static_cast<uint8_t>(raw * 255 / maxValue);
                }
            }
            // Corner pixel of value 0 everywhere: the transparent one of the tRNS cases.
            if (x == 0 && y == 0) {
                for (int ch = 0; ch < channels; ch++) v8[ch] = 0;
                // The corner is the pixel just pushed, so its samples run from channels ×
                // bytes-per-sample before the end to the end; zeroing them keeps the file and the
                // expected pixel in step.
                const size_t at = spec->samples.size() - channels * (c.depth == 16 ? 2 : 1);
                std::fill(spec->samples.begin() + static_cast<long>(at), spec->samples.end(), 0);
            }
            uint32_t px;
            switch (c.colourType) {
            case 0:
                px = 0xFF000000u | v8[0] * 0x010101u;
                // A matching tRNS grey clears only the alpha byte, leaving colour 0, which gives a
                // fully zero pixel.
                if (c.trns && v8[0] == 0) px &= 0xFFFFFF;
                break;
            case 2:
                px = 0xFF000000u | v8[0] << 16 | v8[1] << 8 | v8[2];
                if (c.trns && (px & 0xFFFFFF) == 0) px &= 0xFFFFFF;
                break;
            case 3: {
                // Without tRNS the list is empty, so every palette pixel is opaque.
                const uint32_t alpha = v8[0] < spec->trns.size() ? spec->trns[v8[0]] : 255;
                px = alpha << 24 | palette[v8[0]];
                break;
            }
            case 4: px = static_cast<uint32_t>(v8[1]) << 24 | v8[0] * 0x010101u; break;
            // The default case covers type 6, where the fourth sample is alpha.
            default: px = static_cast<uint32_t>(v8[3]) << 24 | v8[0] << 16 | v8[1] << 8 | v8[2]; break;
            }
            want->push_back(px);
        }
    }
}

TEST_F(ImageReaders, PngColourTypesDepthsAndTransparency) {
    // The alpha flag is expected only for types 4 and 6; the tRNS cases expect 0 even though their
    // corner pixel is see-through.
    const PngCase cases[] = {
        {"grey 1", 0, 1, false, false, 0},       {"grey 2", 0, 2, false, false, 0},
        {"grey 4", 0, 4, false, false, 0},       {"grey 8", 0, 8, false, false, 0},
        {"grey 16", 0, 16, false, false, 0},     {"grey 8 tRNS", 0, 8, false, true, 0},
        {"grey+alpha 8", 4, 8, false, false, 1}, {"grey+alpha 16", 4, 16, false, false, 1},
        {"rgb 8", 2, 8, false, false, 0},        {"rgb 16", 2, 16, false, false, 0},
        {"rgb 8 tRNS", 2, 8, false, true, 0},    {"rgb 8 interlaced", 2, 8, true, false, 0},
        {"palette 2", 3, 2, false, false, 0},    {"palette 8", 3, 8, false, false, 0},
        {"palette 4 tRNS", 3, 4, false, true, 0}, {"rgba 8", 6, 8, false, false, 1},
        {"rgba 16", 6, 16, false, false, 1},     {"rgba 8 interlaced", 6, 8, true, false, 1},
        {"palette 8 interlaced tRNS", 3, 8, true, true, 0},
    };
    for (const PngCase& c : cases) {
        SCOPED_TRACE(c.what);
        PngSpec spec;
        std::vector<uint32_t> want;
        BuildPngCase(c, &spec, &want);
        std::vector<uint8_t> file = MakePng(spec);
        ASSERT_FALSE(file.empty());
        ClearReports();
        ASSERT_EQ(DecodePngBytes(file.data(), file.size(), cg, "t.png"), 0);
        ASSERT_EQ(cg->width, 9);
        ASSERT_EQ(cg->height, 9);
        EXPECT_EQ(cg->hasAlpha, c.hasAlpha);
        // Pixel i lies at x = i % 9, y = i / 9 in the 9 x 9 image.
        for (int32_t i = 0; i < 81; i++) ASSERT_EQ(Px(cg, i % 9, i / 9), want[i]) << "pixel " << i;
    }
}

TEST_F(ImageReaders, PngGammaIsCorrectedAgainstTheFileGamma) {
    PngSpec spec;
    spec.width = 3;
    spec.colourType = 0;
    spec.samples = {0, 128, 255};
    // With a file gamma of 1.0 the expected mid value is 255 × (128/255)^(1/2.2) ≈ 186.4, hence
    // 186 within one step; 0 and 255 stay fixed.
    spec.gamma = 1.0;  // linear file on a 2.2 screen: mid-grey brightens
    std::vector<uint8_t> file = MakePng(spec);
    ASSERT_EQ(DecodePngBytes(file.data(), file.size(), cg, "g.png"), 0);
    EXPECT_EQ(Px(cg, 0, 0), 0xFF000000u);
    const int mid = static_cast<int>(Px(cg, 1, 0) & 0xFF);
    EXPECT_NEAR(mid, 186, 1);
    EXPECT_EQ(Px(cg, 2, 0), 0xFFFFFFFFu);
}

TEST_F(ImageReaders, PngBadFilesAreRefused) {
    PngSpec wide;
    wide.width = 8193;
    wide.colourType = 0;
    std::vector<uint8_t> file = MakePng(wide);
    // A size refusal returns 1 here, unlike the -1 the BMP reader returns, and still reports the
    // file name.
    EXPECT_EQ(DecodePngBytes(file.data(), file.size(), cg, "wide.png"), 1);
    EXPECT_EQ(ReportedId(), 100091);
    EXPECT_NE(ReportText().find("wide.png"), std::string::npos);

    PngSpec small;
    small.width = small.height = 4;
    small.colourType = 2;
    // A 4 x 4 RGB image needs 4 × 4 × 3 = 48 samples.
    small.samples.assign(48, 77);
    const std::vector<uint8_t> good = MakePng(small);
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> crc = good;
    // After the 8-byte signature and IHDR's 4-byte length and 4-byte type, its 13 data bytes
    // occupy 16..28, so byte 29 falls in the chunk's CRC; either way the stored and computed CRCs
    // differ.
    crc[29] ^= 0xFF;  // inside IHDR: its CRC no longer matches
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    const Row rows[] = {{"bad crc", crc}, {"cut", cut}, {"not a png", {1, 2, 3, 4, 5, 6, 7, 8, 9}}, {"empty", {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ClearReports();
        EXPECT_EQ(DecodePngBytes(row.bytes.data(), row.bytes.size(), cg, "bad.png"), 1);
        // A bad CRC, truncation, a wrong signature and empty input all give the same return, the
        // same id and the quit flag.
        EXPECT_EQ(ReportedId(), 100200);
        EXPECT_EQ(QuitFlag, 1);
    }
}

// ---- JPEG ---------------------------------------------------------------------------------------

TEST_F(ImageReaders, JpegGreyAndColourGiveOpaquePixels) {
    std::vector<uint8_t> grey(16 * 8, 100);
    // A flat grey of 100 at quality 100 is expected back exactly as 0xFF646464.
    std::vector<uint8_t> file = MakeJpeg(16, 8, 1, grey, 100);
    ASSERT_EQ(DecodeJpegBytes(file.data(), file.size(), cg, "g.jpg"), 0);
    EXPECT_EQ(cg->width, 16);
    EXPECT_EQ(cg->height, 8);
    EXPECT_EQ(cg->hasAlpha, 0);
    for (int i = 0; i < 16 * 8; i++) ASSERT_EQ(Px(cg, i % 16, i / 16), 0xFF646464u) << i;

    // Colour, 5 wide (one pixel per step) and 8 wide (four per step): flat colours come back.
    for (uint32_t width : {5u, 8u}) {
        SCOPED_TRACE(width);
        std::vector<uint8_t> rgb;
        // Every pixel is 200, 40, 90, so any mixing between neighbouring pixels in the wider step
        // would show beyond the tolerance of 2.
        for (uint32_t i = 0; i < width * 8; i++) rgb.insert(rgb.end(), {200, 40, 90});
        file = MakeJpeg(width, 8, 3, rgb, 100);
        ASSERT_EQ(DecodeJpegBytes(file.data(), file.size(), cg, "c.jpg"), 0);
        for (uint32_t i = 0; i < width * 8; i++) {
            const uint32_t p = Px(cg, static_cast<int32_t>(i % width), static_cast<int32_t>(i / width));
            ASSERT_EQ(p >> 24, 0xFFu);
            EXPECT_NEAR(static_cast<int>(p >> 16 & 0xFF), 200, 2);
            EXPECT_NEAR(static_cast<int>(p >> 8 & 0xFF), 40, 2);
            EXPECT_NEAR(static_cast<int>(p & 0xFF), 90, 2);
        }
    }
}

TEST_F(ImageReaders, JpegFourPixelConversionEqualsThePlainOne) {
    std::mt19937 random(7);
    for (int32_t width : {4, 8, 12, 64, 4096}) {
        // The RGB row carries 16 bytes beyond width × 3, and the widths are all multiples of four.
        std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3 + 16);
        for (uint8_t& b : rgb) b = static_cast<uint8_t>(random());
        std::vector<uint8_t> plain(static_cast<size_t>(width) * 4), four(plain.size());
        ConvertRgbRowToBgra(plain.data(), rgb.data(), width);
        ConvertRgbRowToBgraFour(four.data(), rgb.data(), width);
        ASSERT_EQ(plain, four) << width;
        // The conversions swap red and blue and add an opaque alpha: output byte 0 is input byte
        // 2, output byte 2 is input byte 0, and byte 3 is 0xFF.
        EXPECT_EQ(plain[0], rgb[2]);
        EXPECT_EQ(plain[2], rgb[0]);
        EXPECT_EQ(plain[3], 0xFF);
    }
    // A whole decode with and without the fast path gives the same buffer.
    std::vector<uint8_t> rgb(32 * 8 * 3);
    for (uint8_t& b : rgb) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> file = MakeJpeg(32, 8, 3, rgb, 90);
    // These globals choose the decode path; they are saved so the later restore leaves other tests
    // on their own settings.
    const uint8_t savedSse = CpuFeatureFlags.sse, savedAllow = AllowSse;
    CpuFeatureFlags.sse = 1;
    AllowSse = 1;
    ASSERT_EQ(DecodeJpegBytes(file.data(), file.size(), cg, "f.jpg"), 0);
    // The first decode's pixels are copied out because the second decode writes into the same CG.
    std::vector<uint8_t> fast(cg->pixels, cg->pixels + 32 * 8 * 4);
    AllowSse = 0;
    ASSERT_EQ(DecodeJpegBytes(file.data(), file.size(), cg, "f.jpg"), 0);
    EXPECT_EQ(std::vector<uint8_t>(cg->pixels, cg->pixels + 32 * 8 * 4), fast);
    CpuFeatureFlags.sse = savedSse;
    AllowSse = savedAllow;
}

// The library's own RGB rows of a colour JPEG, turned into B,G,R,A one pixel at a time: what the
// reader gave before it asked the library for B,G,R,A rows.
std::vector<uint8_t> JpegThroughRgbRows(const std::vector<uint8_t>& file) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Asking libjpeg for RGB output gives the reference rows that the reader's own output is
    // checked against.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const int32_t width = static_cast<int32_t>(cinfo.output_width);
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3);
    std::vector<uint8_t> out(static_cast<size_t>(width) * cinfo.output_height * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        // output_scanline is the index of the row the next read will return, so each converted row
        // lands at its own place in out.
        uint8_t* row = out.data() + size_t{cinfo.output_scanline} * width * 4;
        JSAMPROW in = rgb.data();
        jpeg_read_scanlines(&cinfo, &in, 1);
        ConvertRgbRowToBgra(row, rgb.data(), width);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

// Colour files decoded straight to B,G,R,A rows, several per call, equal the RGB rows converted
// byte for byte: odd sizes whose last rows and columns fall inside a chroma block, at two
// qualities, and a height that is not a whole number of calls.
TEST_F(ImageReaders, JpegColourRowsEqualTheLibrarysRgbRows) {
    std::mt19937 random(3);
    struct Size { uint32_t width, height; int quality; };
    for (const Size& size : {Size{37, 23, 90}, Size{64, 48, 75}, Size{301, 35, 95}, Size{8, 1, 50}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        std::vector<uint8_t> rgb(size_t{size.width} * size.height * 3);
        for (size_t i = 0; i < rgb.size(); i++) {
            const size_t pixel = i / 3;
            // A gradient across rows and columns plus up to 39 of noise, so the chroma blocks hold
            // varied colours.
            rgb[i] = static_cast<uint8_t>(pixel % size.width * 5 + pixel / size.width * 3 + random() % 40);
        }
        const std::vector<uint8_t> file = MakeJpeg(size.width, size.height, 3, rgb, size.quality);
        ASSERT_EQ(DecodeJpegBytes(file.data(), file.size(), cg, "c.jpg"), 0);
        const std::vector<uint8_t> expected = JpegThroughRgbRows(file);
        ASSERT_EQ(expected.size(), size_t{size.width} * size.height * 4);
        EXPECT_EQ(std::vector<uint8_t>(cg->pixels, cg->pixels + expected.size()), expected);
    }
}

TEST_F(ImageReaders, JpegBadFilesAreRefused) {
    // A width of 8193 gives -3 with a report, before any buffer is made.
    std::vector<uint8_t> file = MakeJpeg(8193, 1, 1, {}, 50);
    EXPECT_EQ(DecodeJpegBytes(file.data(), file.size(), cg, "wide.jpg"), -3);
    EXPECT_EQ(ReportedId(), 100091);
    EXPECT_EQ(cg->pixels, nullptr);

    ClearReports();
    file = MakeJpeg(8, 8, 4, std::vector<uint8_t>(8 * 8 * 4, 9), 90);
    // Four-component input, a stream that breaks right after its start marker, and null input of
    // size 0 each give -2 with no report.
    EXPECT_EQ(DecodeJpegBytes(file.data(), file.size(), cg, "cmyk.jpg"), -2);
    const uint8_t junk[] = {0xFF, 0xD8, 0xFF, 0x00, 1, 2, 3};
    EXPECT_EQ(DecodeJpegBytes(junk, sizeof junk, cg, "junk.jpg"), -2);
    EXPECT_EQ(DecodeJpegBytes(nullptr, 0, cg, "empty.jpg"), -2);
    EXPECT_EQ(QuitFlag, 0);  // the caller reports these

    // A file cut in the middle of its data ends with what was decoded, inside the data.
    std::vector<uint8_t> rgb(64 * 64 * 3);
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = static_cast<uint8_t>(i * 31);
    file = MakeJpeg(64, 64, 3, rgb, 90);
    // Keeping two thirds of the file still decodes with return 0 and the full width, showing that
    // partial data is kept rather than refused.
    file.resize(file.size() * 2 / 3);
    EXPECT_EQ(DecodeJpegBytes(file.data(), file.size(), cg, "cut.jpg"), 0);
    EXPECT_EQ(cg->width, 64);
}

// ---- GIF ----------------------------------------------------------------------------------------

std::vector<uint8_t> Indices(size_t n, uint32_t seed, int modulo) {
    // Values are below modulo and depend only on the seed, so each case's expected indices are
    // fixed.
    std::vector<uint8_t> out(n);
    std::mt19937 random(seed);
    for (uint8_t& v : out) v = static_cast<uint8_t>(random() % modulo);
    return out;
}

TEST_F(ImageReaders, GifFrameOffsetTwoFramesAndLocalTables) {
    GifSpec spec;
    spec.screenWidth = spec.screenHeight = 20;
    spec.globalPalette = TestPalette(16);
    GifImageSpec first;
    first.left = 2;
    first.top = 3;
    first.width = first.height = 10;
    first.indices = Indices(100, 1, 16);
    GifImageSpec second;
    second.width = second.height = 4;
    second.localPalette = {0x00FF0000, 0x0000FF00};
    second.indices.assign(16, 1);
    second.gce = true;
    second.delay = 7;
    spec.images = {first, second};
    spec.comment = true;
    spec.loopCount = 3;
    std::vector<uint8_t> file = MakeGif(spec);
    ASSERT_EQ(DecodeGifBytes(file.data(), file.size(), cg, "f.gif"), 0);
    ASSERT_EQ(cg->width, 20);
    ASSERT_EQ(cg->height, 20);
    EXPECT_EQ(cg->hasAlpha, 0);
    // The first frame sits at (2, 3) and is 10 x 10, covering x 2..11 and y 3..12, so (11, 12)
    // holds its last index, 99, and (1, 3) and (12, 12) lie just outside it.
    EXPECT_EQ(Px(cg, 2, 3), 0xFF000000u | spec.globalPalette[first.indices[0]]);
    EXPECT_EQ(Px(cg, 11, 12), 0xFF000000u | spec.globalPalette[first.indices[99]]);
    EXPECT_EQ(Px(cg, 1, 3), 0u);   // outside the first frame: cleared
    EXPECT_EQ(Px(cg, 12, 12), 0u);
    ASSERT_NE(cg->gifFrames, nullptr);
    GifFrame* f0 = cg->gifFrames[0];
    GifFrame* f1 = cg->gifFrames[1];
    ASSERT_NE(f0, nullptr);
    ASSERT_NE(f1, nullptr);
    // The frame list ends with a null entry after the two frames.
    EXPECT_EQ(cg->gifFrames[2], nullptr);
    EXPECT_EQ(f0->left, 2);
    EXPECT_EQ(f0->top, 3);
    EXPECT_EQ(f0->loopCount, 3);
    EXPECT_EQ(std::vector<uint8_t>(GifFrameIndices(f0), GifFrameIndices(f0) + 100), first.indices);
    EXPECT_EQ(f1->delay, 7);
    // Colours are stored three bytes per entry as R, G, B, so index 4 is entry 1's green; the
    // local entry 0x0000FF00 gives 0xFF.
    EXPECT_EQ(f1->colours[3 + 1], 0xFF);  // the local table's entry 1 (green)
    // Entry 0's red is the global table's top colour byte, which is 1 in TestPalette.
    EXPECT_EQ(f0->colours[0], static_cast<uint8_t>(spec.globalPalette[0] >> 16));
}

TEST_F(ImageReaders, GifInterlacedRowsFillInFourPasses) {
    GifSpec spec;
    spec.screenWidth = 3;
    spec.screenHeight = 16;
    spec.globalPalette = TestPalette(16);
    GifImageSpec image;
    image.width = 3;
    image.height = 16;
    image.interlaced = true;
    // Row y holds index y throughout, so a row written to the wrong place by the four interlace
    // passes shows up as a wrong colour at that y.
    for (uint8_t y = 0; y < 16; y++) image.indices.insert(image.indices.end(), 3, y);
    spec.images = {image};
    std::vector<uint8_t> file = MakeGif(spec);
    ASSERT_EQ(DecodeGifBytes(file.data(), file.size(), cg, "i.gif"), 0);
    for (int32_t y = 0; y < 16; y++) EXPECT_EQ(Px(cg, 1, y), 0xFF000000u | spec.globalPalette[y]) << y;
}

TEST_F(ImageReaders, GifLzwFullTableAndCodesNotYetInTheTable) {
    struct Row {
        const char* what;
        std::vector<uint8_t> indices;
        uint8_t minCodeSize;
        bool clearWhenFull;
    };
    const Row rows[] = {
        {"table fills, 12-bit codes go on without a clear", Indices(160 * 160, 3, 256), 8, false},
        {"table fills and is cleared", Indices(160 * 160, 4, 256), 8, true},
        {"long runs: codes used as soon as they are made", std::vector<uint8_t>(160 * 160, 5), 8, false},
        {"two colours, code size 1", Indices(160 * 160, 5, 2), 1, false},
        {"code size 2 with runs", Indices(160 * 160, 6, 2), 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        GifSpec spec;
        spec.screenWidth = spec.screenHeight = 160;
        spec.globalPalette = TestPalette(4);
        GifImageSpec image;
        image.width = image.height = 160;
        image.indices = row.indices;
        image.minCodeSize = row.minCodeSize;
        image.clearWhenFull = row.clearWhenFull;
        spec.images = {image};
        std::vector<uint8_t> file = MakeGif(spec);
        ASSERT_EQ(DecodeGifBytes(file.data(), file.size(), cg, "l.gif"), 0);
        const uint8_t* got = GifFrameIndices(cg->gifFrames[0]);
        ASSERT_EQ(std::vector<uint8_t>(got, got + row.indices.size()), row.indices);
    }

    // The same by hand: 7, then 258 before it exists ("7 7"), then 259 ("7 7 7").
    GifSpec spec;
    spec.screenWidth = 6;
    spec.globalPalette = TestPalette(8);
    GifImageSpec image;
    image.width = 6;
    // With code size 8, 256 is clear, 257 is end and 258 is the first free code; each of 258 and
    // 259 arrives while it is the next one to be made, so it decodes as the previous string plus
    // that string's first index, giving 1 + 2 + 3 = 6 pixels of 7.
    image.rawCodeBytes = PackGifCodes({256, 7, 258, 259, 257}, 8);
    spec.images = {image};
    std::vector<uint8_t> file = MakeGif(spec);
    ASSERT_EQ(DecodeGifBytes(file.data(), file.size(), cg, "k.gif"), 0);
    const uint8_t* got = GifFrameIndices(cg->gifFrames[0]);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 6), std::vector<uint8_t>(6, 7));
}

TEST_F(ImageReaders, GifBadCodesEndTheirRowOnly) {
    GifSpec spec;
    spec.screenWidth = 4;
    spec.screenHeight = 2;
    spec.globalPalette = TestPalette(8);
    GifImageSpec image;
    image.width = 4;
    image.height = 2;
    // Row 0: pixel 3, then code 300 which no entry holds; row 1 continues with 1 2 3 4.
    image.rawCodeBytes = PackGifCodes({256, 3, 300, 1, 2, 3, 4, 257}, 8);
    spec.images = {image};
    std::vector<uint8_t> file = MakeGif(spec);
    ASSERT_EQ(DecodeGifBytes(file.data(), file.size(), cg, "e.gif"), 0);
    const uint8_t* got = GifFrameIndices(cg->gifFrames[0]);
    // Code 300 is well beyond any entry made after 3, so row 0 keeps its first pixel and zeroes
    // the rest, while decoding resumes at row 1 with 1, 2, 3, 4.
    EXPECT_EQ(std::vector<uint8_t>(got, got + 8), (std::vector<uint8_t>{3, 0, 0, 0, 1, 2, 3, 4}));
}

TEST_F(ImageReaders, GifBadFilesFail) {
    GifSpec big;
    big.screenWidth = 40000;
    big.images = {GifImageSpec{}};
    std::vector<uint8_t> file = MakeGif(big);
    // A screen 40000 wide is refused with -1 and the size id.
    EXPECT_EQ(DecodeGifBytes(file.data(), file.size(), cg, "big.gif"), -1);
    EXPECT_EQ(ReportedId(), 100091);

    struct Row {
        const char* what;
        GifSpec spec;
    };
    GifSpec base;
    base.globalPalette = TestPalette(2);
    base.images = {GifImageSpec{}};
    // Each row copies base and then breaks one thing: no trailer, no image, a minimum code size of
    // 12, or a frame 8193 wide.
    Row rows[] = {{"no trailer", base}, {"no image", base}, {"code size 12", base},
                  {"frame wider than 8192", base}};
    rows[0].spec.trailer = false;
    rows[1].spec.images.clear();
    rows[2].spec.images[0].minCodeSize = 12;
    rows[2].spec.images[0].rawCodeBytes = {0};
    rows[3].spec.images[0].width = 8193;
    rows[3].spec.images[0].rawCodeBytes = {0};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ClearReports();
        file = MakeGif(row.spec);
        EXPECT_NE(DecodeGifBytes(file.data(), file.size(), cg, "bad.gif"), 0);
        // The GIF reader returns failure without reporting, so the quit flag stays 0.
        EXPECT_EQ(QuitFlag, 0);  // the caller reports 100215
    }
}

// Damaged copies of valid files of every kind: every reader must stay inside the data.
TEST_F(ImageReaders, DamagedFilesNeverReadOutsideTheirData) {
    BmpSpec bmp;
    bmp.width = 7;
    bmp.height = 5;
    bmp.bitsPerPixel = 8;
    bmp.palette = TestPalette(256);
    PngSpec png;
    png.width = png.height = 12;
    png.colourType = 3;
    png.bitDepth = 4;
    png.interlaced = true;
    png.palette = TestPalette(16);
    png.samples = Indices(144, 9, 16);
    GifSpec gif;
    gif.screenWidth = gif.screenHeight = 24;
    gif.globalPalette = TestPalette(256);
    GifImageSpec image;
    image.width = image.height = 24;
    image.indices = Indices(24 * 24, 10, 256);
    gif.images = {image};
    const std::vector<uint8_t> files[4] = {MakeBmp(bmp), MakePng(png), MakeJpeg(16, 16, 3, Indices(768, 11, 256)),
                                           MakeGif(gif)};
    std::mt19937 random(12);
    for (int kind = 0; kind < 4; kind++) {
        for (int round = 0; round < 60; round++) {
            std::vector<uint8_t> bytes = files[kind];
            // Four random byte replacements happen before any truncation, so their positions are
            // always within the full file.
            for (int flips = 0; flips < 4; flips++) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
            // Every third round also truncates to a random length, which can reach zero bytes.
            if (round % 3 == 0) bytes.resize(random() % bytes.size());
            ClearReports();
            const uint8_t* d = bytes.data();
            switch (kind) {
            case 0: DecodeBmpBytes(d, bytes.size(), cg, "x"); break;
            case 1: DecodePngBytes(d, bytes.size(), cg, "x"); break;
            case 2: DecodeJpegBytes(d, bytes.size(), cg, "x"); break;
            default: DecodeGifBytes(d, bytes.size(), cg, "x"); break;
            }
            // Return values are ignored; the only checks are that each decode comes back and that
            // the size stays within the 8192 limit.
            ASSERT_LE(cg->width, 8192);
            ASSERT_LE(cg->height, 8192);
        }
    }
}

// ---- LoadImageIntoCg ----------------------------------------------------------------------------

TEST_F(ImageReaders, EmptyOrMissingNamesGiveOneKeyColourPixel) {
    for (const char* name : {"", "nothing/here"}) {
        SCOPED_TRACE(name);
        ClearReports();
        cg->hasAlpha = 1;
        // Both an empty name and a path with no file give success with a 1 x 1 key-colour pixel,
        // clear the alpha flag set just before, and make no report.
        ASSERT_EQ(LoadImageIntoCg(cg, name), 0);
        EXPECT_EQ(cg->width, 1);
        EXPECT_EQ(cg->height, 1);
        EXPECT_EQ(cg->hasAlpha, 0);
        EXPECT_EQ(Px(cg, 0, 0), KeyColour);
        EXPECT_EQ(QuitFlag, 0);
    }
}

TEST_F(ImageReaders, LoadFindsTheFileAppliesTheKeyColourAndResetsThePacer) {
    BmpSpec spec;
    spec.width = 2;
    spec.bitsPerPixel = 32;
    spec.pixels = {0x00FF0000, 0x01FF0000};
    Put("cg/a.bmp", MakeBmp(spec));
    HeadlessSetTime(123456);
    PacerBaseTime = 0;
    ASSERT_EQ(LoadImageIntoCg(cg, "cg/a"), 0);  // found by the extension order
    // A successful load sets the pacer's base time to the current clock, here the headless time of
    // 123456.
    EXPECT_EQ(PacerBaseTime, 123456u);
    EXPECT_EQ(cg->hasAlpha, 1);
    // The pixel with alpha 0 becomes the key colour, while alpha 1 keeps its value, so only fully
    // clear pixels are replaced.
    EXPECT_EQ(Px(cg, 0, 0), KeyColour);
    EXPECT_EQ(Px(cg, 1, 0), 0x01FF0000u);

    // A palette PNG whose tRNS makes pixels see-through: key colour, yet no alpha flag.
    PngSpec png;
    png.width = 2;
    png.colourType = 3;
    png.palette = {0x123456, 0x654321};
    png.trns = {0};
    png.samples = {0, 1};
    Put("t.png", MakePng(png));
    ASSERT_EQ(LoadImageIntoCg(cg, "t.png"), 0);
    // The palette entry with tRNS alpha 0 becomes the key colour, yet the alpha flag stays 0.
    EXPECT_EQ(cg->hasAlpha, 0);
    EXPECT_EQ(Px(cg, 0, 0), KeyColour);
    EXPECT_EQ(Px(cg, 1, 0), 0xFF654321u);

    // A GIF with a transparent index: alpha flag, key colour.
    GifSpec gif;
    gif.screenWidth = 2;
    gif.globalPalette = TestPalette(8);
    GifImageSpec image;
    image.width = 2;
    image.indices = {5, 2};
    image.gce = true;
    image.transparent = true;
    image.transparentIndex = 5;
    gif.images = {image};
    Put("t.gif", MakeGif(gif));
    ASSERT_EQ(LoadImageIntoCg(cg, "t.gif"), 0);
    // Index 5 is the transparent index, so pixel 0 becomes the key colour and the alpha flag is
    // set.
    EXPECT_EQ(cg->hasAlpha, 1);
    EXPECT_EQ(Px(cg, 0, 0), KeyColour);
    EXPECT_EQ(Px(cg, 1, 0), 0xFF000000u | TestPalette(8)[2]);
    EXPECT_EQ(QuitFlag, 0);
}

TEST_F(ImageReaders, FailedLoadsAreReportedPerKind) {
    // Kinds come from the pack entries' type bytes: 7 is a Photoshop file, 6 has no reader.
    PackWriterEntry psd, ogg;
    psd.name = "p.png";
    psd.data = {'8', 'B', 'P', 'S'};
    psd.kind = 7;
    ogg.name = "u.png";
    ogg.data = {'O', 'g', 'g', 'S'};
    ogg.kind = 6;
    Put("a.kpf", BuildPack({psd, ogg}));
    // The data keys are derived before the pack is registered, and the pack must be registered for
    // the entries' kinds to be seen.
    DeriveDataKeys();
    ASSERT_EQ(RegisterPackFiles(), 0);
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;  // written as a loose file when not empty
        int32_t id;
        const char* shown;  // a value the report shows
    };
    const Row rows[] = {
        {"p", {}, 100220, "p.png"},
        {"u.png", {}, 100030, "u.png"},
        {"j.jpg", {1, 2, 3}, 100210, ""},
        {"g.gif", {'G', 'I', 'F'}, 100215, ""},
        {"b.bmp", {'X'}, 100070, "b.bmp"},
        {"n.png", {1}, 100200, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClearReports();
        if (!row.bytes.empty()) Put(row.name, row.bytes);
        EXPECT_EQ(LoadImageIntoCg(cg, row.name), -1);
        EXPECT_EQ(ReportedId(), row.id);
        EXPECT_NE(ReportText().find(row.shown), std::string::npos);
        EXPECT_EQ(QuitFlag, 1);
    }
    // The pack index is released so later tests do not look names up in this pack.
    ReleasePackIndex();
}

}  // namespace
