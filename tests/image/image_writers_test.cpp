// The image writers: the BMP layout byte by byte, PNG and JPEG round trips through the engine's
// own readers, and the refusal of paths outside the writable folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "image/image_load.h"
#include "image/image_writers.h"
#include "image/jpeg_reader.h"
#include "image/png_reader.h"
#include "tests/image/image_fixture.h"

namespace {

// Fixture whose helpers fill the image under test with known pixels and read little-endian words
// back from the written files.
class ImageWriters : public ImageTest {
protected:
    // Gives cg a w x h picture of distinct pixels (alpha = the given value, or distinct).
    void Fill(int32_t w, int32_t h, int alpha = -1) {
        ASSERT_TRUE(SetCgImageSize(cg, w, h, nullptr));
        for (int32_t i = 0; i < w * h; i++) {
            // Without a fixed alpha, each pixel gets its own alpha byte: pixel 0 gets 10, pixel 1
            // gets 50, and pixel 7 wraps to 290 & 0xFF = 34.
            const uint32_t a = alpha < 0 ? static_cast<uint32_t>(i * 40 + 10) & 0xFF : static_cast<uint32_t>(alpha);
            // Alpha goes in the top byte and a colour that differs per pixel in the low 24 bits:
            // pixel 0 gets 0x102030, pixel 1 gets 0x1A2B3C.
            const uint32_t v = a << 24 | (static_cast<uint32_t>(i * 0x0A0B0C + 0x102030) & 0xFFFFFF);
            std::memcpy(cg->pixels + i * 4, &v, 4);
        }
    }
    static uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
        // The top byte is cast before the shift because a byte of 0x80 or more shifted 24 places
        // would overflow int.
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
    }
};

TEST_F(ImageWriters, BmpRowsArePaddedAndStoredBottomUp) {
    struct Row {
        int32_t width, height;
        uint32_t fileSize, rowSize;
    };
    // Each row is width × 3 bytes, padded up to a multiple of 4. For 3 × 2 that is 9 padded to 12,
    // and 54 + 2 × 12 = 78. For 4 × 1 it is 54 + 12 = 66. For 1 × 3 it is 3 padded to 4, and 54 +
    // 3 × 4 = 66.
    for (const Row& row : {Row{3, 2, 78, 12}, Row{4, 1, 66, 12}, Row{1, 3, 66, 4}}) {
        SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
        Fill(row.width, row.height, 0x33);
        ASSERT_EQ(SaveCgAsBmp(cg, "out.bmp"), 0);
        const std::vector<uint8_t> f = Get("out.bmp");
        ASSERT_EQ(f.size(), row.fileSize);
        EXPECT_EQ(f[0], 'B');
        EXPECT_EQ(f[1], 'M');
        EXPECT_EQ(U32(f, 2), row.fileSize);
        // Pixel data starts at 54, after the 14-byte file header and the 40-byte info header.
        EXPECT_EQ(U32(f, 10), 54u);
        EXPECT_EQ(U32(f, 14), 40u);
        EXPECT_EQ(U32(f, 18), static_cast<uint32_t>(row.width));
        EXPECT_EQ(U32(f, 22), static_cast<uint32_t>(row.height));
        EXPECT_EQ(f[26] | f[27] << 8, 1);
        EXPECT_EQ(f[28] | f[29] << 8, 24);
        // Bytes 30 to 53 of the info header are all expected to be zero.
        for (size_t at = 30; at < 54; at++) ASSERT_EQ(f[at], 0) << at;
        for (int32_t r = 0; r < row.height; r++) {
            const size_t rowAt = 54 + static_cast<size_t>(r) * row.rowSize;
            for (int32_t x = 0; x < row.width; x++) {
                // File row r holds picture row height − 1 − r, and each pixel is stored blue,
                // green, red from the low byte up.
                const uint32_t p = Px(cg, x, row.height - 1 - r);
                ASSERT_EQ(f[rowAt + x * 3], p & 0xFF);
                ASSERT_EQ(f[rowAt + x * 3 + 1], p >> 8 & 0xFF);
                ASSERT_EQ(f[rowAt + x * 3 + 2], p >> 16 & 0xFF);
            }
            for (size_t pad = row.width * 3; pad < row.rowSize; pad++) ASSERT_EQ(f[rowAt + pad], 0);
        }
    }
}

TEST_F(ImageWriters, PngRoundTripsAndFillsMissingAlpha) {
    for (uint8_t hasAlpha : {0, 1}) {
        SCOPED_TRACE(int(hasAlpha));
        Fill(5, 3);
        cg->hasAlpha = hasAlpha;
        std::vector<uint32_t> expected(15);
        // With hasAlpha 0 the writer is expected to make every alpha 0xFF, both in the file and in
        // the image itself.
        for (int i = 0; i < 15; i++) expected[i] = Px(cg, i % 5, i / 5) | (hasAlpha ? 0 : 0xFF000000u);
        ASSERT_EQ(SaveCgAsPng(cg, "out.png", 9), 0);
        for (int i = 0; i < 15; i++) EXPECT_EQ(Px(cg, i % 5, i / 5), expected[i]);  // the CG keeps the fill
        const std::vector<uint8_t> f = Get("out.png");
        // gAMA chunk of 1/2.2: 45455 in units of 1/100000.
        const uint8_t gama[] = {'g', 'A', 'M', 'A', 0, 0, 0xB1, 0x8F};
        EXPECT_NE(std::search(f.begin(), f.end(), gama, gama + 8), f.end());
        EXPECT_EQ(f[25], 6);  // colour type RGBA
        // Bytes 24 and 25 are the bit depth and colour type: 8 signature bytes plus IHDR length,
        // type, width and height come to 24.
        EXPECT_EQ(f[24], 8);
        ASSERT_EQ(DecodePngBytes(f.data(), f.size(), cg, "out.png"), 0);
        EXPECT_EQ(cg->hasAlpha, 1);
        for (int i = 0; i < 15; i++) EXPECT_EQ(Px(cg, i % 5, i / 5), expected[i]) << i;
    }
    // Compression levels 0 and 5 must also save successfully.
    for (int level : {0, 5}) ASSERT_EQ(SaveCgAsPng(cg, "level.png", level), 0);
    // With QuitFlag set the save returns 1, yet the file is still written.
    QuitFlag = 1;
    EXPECT_EQ(SaveCgAsPng(cg, "quit.png", 5), 1);
    EXPECT_FALSE(Get("quit.png").empty());
}

TEST_F(ImageWriters, JpegQualitiesGiveBaselineFiles) {
    Fill(9, 7, 0);
    const uint32_t flat = 0x00C83C5A;  // flat colour: no detail for the quality to lose
    // All 63 pixels (9 × 7) are overwritten with one flat colour.
    for (int i = 0; i < 63; i++) std::memcpy(cg->pixels + i * 4, &flat, 4);
    for (int quality : {1, 100}) {
        SCOPED_TRACE(quality);
        ASSERT_EQ(SaveCgAsJpeg(cg, "out.jpg", quality), 0);
        const std::vector<uint8_t> f = Get("out.jpg");
        ASSERT_GT(f.size(), 4u);
        EXPECT_EQ(f[0], 0xFF);
        EXPECT_EQ(f[1], 0xD8);
        // Baseline start-of-frame with 3 components.
        const uint8_t sof[] = {0xFF, 0xC0};
        auto at = std::search(f.begin(), f.end(), sof, sof + 2);
        ASSERT_NE(at, f.end());
        // at[9] is the component count: it follows the 2-byte marker, 2-byte length, 1-byte
        // precision, 2-byte height and 2-byte width.
        EXPECT_EQ(at[9], 3);
        // The node is zeroed, given an image to decode into, and released by FreeCgNode at the end
        // of each pass.
        TreeNode* node = static_cast<TreeNode*>(std::calloc(1, sizeof(TreeNode)));
        ASSERT_EQ(AttachNewCgImage(node), 0);
        CgImage* back = static_cast<CgImage*>(node->payload);
        ASSERT_EQ(DecodeJpegBytes(f.data(), f.size(), back, "out.jpg"), 0);
        EXPECT_EQ(back->width, 9);
        EXPECT_EQ(back->height, 7);
        // Only quality 100 is compared pixel by pixel, within 3 per channel; quality 1 is checked
        // only for its header and size.
        if (quality == 100) {
            for (int i = 0; i < 63; i++) {
                const uint32_t a = Px(cg, i % 9, i / 9), b = Px(back, i % 9, i / 9);
                for (int shift : {0, 8, 16}) {
                    EXPECT_NEAR(static_cast<int>(a >> shift & 0xFF), static_cast<int>(b >> shift & 0xFF), 3) << i;
                }
            }
        }
        FreeCgNode(node);
    }
}

TEST_F(ImageWriters, PathsOutsideTheWritableFoldersAreRefused) {
    Fill(2, 2, 255);
    const std::string outside = "/tmp/krengine-writer-outside.bmp";
    for (const char* path : {"../escape.bmp", outside.c_str(), "C:\\x.bmp"}) {
        SCOPED_TRACE(path);
        // Each of the three refused saves must add exactly one message box.
        const size_t boxes = HeadlessBoxCalls().size();
        EXPECT_EQ(SaveCgAsBmp(cg, path), -1);
        EXPECT_EQ(SaveCgAsPng(cg, path, 5), -1);
        EXPECT_EQ(SaveCgAsJpeg(cg, path, 90), -1);
        ASSERT_EQ(HeadlessBoxCalls().size(), boxes + 3);
        EXPECT_EQ(HeadlessBoxCalls().back().text, "File Create Error.");
        EXPECT_EQ(HeadlessBoxCalls().back().caption, "");
    }
    // The absolute path outside the writable folders must not have been created.
    EXPECT_FALSE(std::filesystem::exists(outside));
    // A refused path shows a box but does not set QuitFlag.
    EXPECT_EQ(QuitFlag, 0);
}

}  // namespace
