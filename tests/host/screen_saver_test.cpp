// Screen-saver modes: the command-line forms, the preview picture read from the executable's
// appended data (bounded by the bytes there) and drawn into a host window, and the "cannot
// create" path when there is no usable window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/engine_paths.h"
#include "core/errors.h"
#include "core/pack_files.h"
#include "host/screen_saver.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/posix/text_conv.h"
#include "tests/support/pack_writer.h"

namespace {

// Appends v as four bytes, lowest first, which is the byte order of the BMP header fields and of
// the trailer words.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A 24-bit BMP file image whose rows are exactly width x 3 bytes; pixel (x, y) of the picture
// (top row 0) is blue x, green y, red 200. rows may be cut short.
std::vector<uint8_t> SaverBmp(int32_t width, int32_t height, uint16_t bits = 24, size_t cut = 0) {
    // The 14-byte file header leaves file size and reserved at 0 and puts the pixel data at offset
    // 54. It is followed by a 40-byte info header with width, height, one plane and the bit count,
    // and resizing to 54 zeroes the remaining fields.
    std::vector<uint8_t> out = {'B', 'M'};
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, 54);
    PutU32(out, 40);
    PutU32(out, static_cast<uint32_t>(width));
    PutU32(out, static_cast<uint32_t>(height));
    out.push_back(1), out.push_back(0), out.push_back(static_cast<uint8_t>(bits)), out.push_back(0);
    out.resize(54, 0);
    // A negative height means a top-down file with the same number of rows.
    int32_t rows = height < 0 ? -height : height;
    for (int32_t r = 0; r < rows; r++) {
        int32_t y = height < 0 ? r : rows - 1 - r;  // bottom-up unless the height is negative
        for (int32_t x = 0; x < width; x++) {
            // Bytes go in blue, green, red order: x, then y, then 200, each cut to a byte.
            out.push_back(static_cast<uint8_t>(x)), out.push_back(static_cast<uint8_t>(y)), out.push_back(200);
        }
    }
    // cut drops that many bytes from the end, so pixel data goes first.
    out.resize(out.size() - cut);
    return out;
}

TEST(ScreenSaverTest, CommandLineForms) {
    struct Row {
        std::vector<const char*> args;
        int mode;
        uint64_t window;
    } rows[] = {
        {{"/p", "1234"}, SAVER_PREVIEW, 1234},
        {{"-P", "1234"}, SAVER_PREVIEW, 1234},
        {{"/p", "junk"}, SAVER_PREVIEW, 0},
        {{"/c:1234"}, SAVER_ABOUT, 0},
        {{"-C"}, SAVER_ABOUT, 0},
        {{}, SAVER_ABOUT, 0},
        {{"/s"}, SAVER_RUN, 0},
        {{"/S", "5"}, SAVER_RUN, 0},
        {{"/p"}, SAVER_RUN, 0},  // no window id: the saver runs
        {{"/a", "1234"}, SAVER_PASSWORD, 0},
        {{"/a"}, SAVER_RUN, 0},
        {{"s"}, SAVER_RUN, 0},
        {{"/c", "extra"}, SAVER_RUN, 0},
    };
    for (const Row& r : rows) {
        std::vector<char*> argv = {const_cast<char*>("saver.scr")};
        for (const char* a : r.args) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        // window starts at 99 and every row expects it overwritten, with 0 for all but a preview
        // with a numeric id.
        uint64_t window = 99;
        std::string form = r.args.empty() ? "(none)" : std::string(r.args[0]);
        // The count passed excludes the closing null pointer.
        EXPECT_EQ(ScreenSaverModeOf(static_cast<int>(argv.size() - 1), argv.data(), &window), r.mode) << form;
        EXPECT_EQ(window, r.window) << form;
    }
}

TEST(ScreenSaverTest, PicturesAreDecodedOnlyWhenWhole) {
    SaverPicture p;
    std::vector<uint8_t> good = SaverBmp(4, 2);
    ASSERT_TRUE(DecodeSaverPicture(good.data(), good.size(), &p));
    ASSERT_EQ(p.width, 4);
    ASSERT_EQ(p.height, 2);
    // Decoded pixels are four bytes: the file's blue, green, red plus 255. Index 3 is x 3 of the
    // top row, and index 4 is x 0 of row 1, the bottom row of this 4 by 2 picture.
    const uint8_t topRight[4] = {3, 0, 200, 255}, bottomLeft[4] = {0, 1, 200, 255};
    EXPECT_EQ(memcmp(&p.pixels[3 * 4], topRight, 4), 0);
    EXPECT_EQ(memcmp(&p.pixels[(4 + 0) * 4], bottomLeft, 4), 0);
    std::vector<uint8_t> topDown = SaverBmp(4, -2);
    ASSERT_TRUE(DecodeSaverPicture(topDown.data(), topDown.size(), &p));
    // The top-down file must decode to the same layout, so row 1 still holds y 1.
    EXPECT_EQ(memcmp(&p.pixels[(4 + 0) * 4], bottomLeft, 4), 0);

    // header only cuts both 12-byte rows. claims many rows states 100000 rows of 12 bytes but
    // keeps only 24 bytes of them. too wide has a width of 9000 and a height of 0.
    struct Bad {
        const char* name;
        std::vector<uint8_t> image;
    } bad[] = {
        {"one pixel short", SaverBmp(4, 2, 24, 1)},
        {"header only", SaverBmp(4, 2, 24, 24)},
        {"32-bit", SaverBmp(4, 2, 32)},
        {"too wide", SaverBmp(9000, 0)},
        {"claims many rows", SaverBmp(4, 100000, 24, 100000 * 12 - 24)},
        {"not a BMP", std::vector<uint8_t>(80, 'x')},
        {"empty", {}},
    };
    for (Bad& b : bad) EXPECT_FALSE(DecodeSaverPicture(b.image.data(), b.image.size(), &p)) << b.name;
}

// Each test gets the headless platform and a scratch folder. TearDown clears the executable path
// and bare size that WriteExecutable sets.
class ScreenSaverRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallPlatform(HeadlessPlatformOps());
        HeadlessReset();
        folder = MakeScratchFolder();
    }
    void TearDown() override {
        BareExecutableSize = 0;
        ExecutablePath[0] = '\0';
        RemoveFolderTree(folder);
    }
    // An executable of 100 bare bytes, the trailer whose screen-saver word claims claimed bytes,
    // and picture after it.
    void WriteExecutable(const std::vector<uint8_t>& picture, uint32_t claimed) {
        // The file holds 100 bytes standing for the bare executable, then the KRER tag and three
        // words with the claimed size in the second, then the picture from offset 116.
        std::vector<uint8_t> exe(100, 0x90);
        exe.insert(exe.end(), {'K', 'R', 'E', 'R'});
        PutU32(exe, 0);
        PutU32(exe, claimed);
        PutU32(exe, 0);
        exe.insert(exe.end(), picture.begin(), picture.end());
        ASSERT_TRUE(WriteFileBytes(folder + "/saver.scr", exe));
        snprintf(ExecutablePath, sizeof ExecutablePath, "%s/saver.scr", folder.c_str());
        // The bare size tells the reader that the trailer starts right after the first 100 bytes.
        BareExecutableSize = 100;
    }
    int Run(std::vector<const char*> args) {
        std::vector<char*> argv = {const_cast<char*>("saver.scr")};
        for (const char* a : args) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        return RunScreenSaverMode(static_cast<int>(argv.size() - 1), argv.data());
    }
    std::string folder;
};

TEST_F(ScreenSaverRunTest, TheImageIsBoundedByTheDataThere) {
    std::vector<uint8_t> bmp = SaverBmp(4, 2);
    // A claim of 1000000 bytes is bounded by what follows the trailer, so exactly the picture
    // comes back. A claim of 10 returns 10 bytes.
    WriteExecutable(bmp, 1000000);
    EXPECT_EQ(ReadScreenSaverImage(), bmp);
    WriteExecutable(bmp, 10);
    EXPECT_EQ(ReadScreenSaverImage().size(), 10u);
    BareExecutableSize = 5000;  // past the end of the file
    EXPECT_TRUE(ReadScreenSaverImage().empty());
}

TEST_F(ScreenSaverRunTest, AboutBoxPasswordAndRun) {
    // The three runs for the about and password forms return non-zero and /s returns 0. Across all
    // four runs two boxes are recorded, the about box first.
    EXPECT_NE(Run({"/c:1234"}), 0);
    EXPECT_NE(Run({}), 0);
    EXPECT_NE(Run({"/a", "1234"}), 0);
    EXPECT_EQ(Run({"/s"}), 0);
    ASSERT_EQ(HeadlessBoxCalls().size(), 2u);
    // The box gets CP932 texts: decoded, they read as the about box should.
    EXPECT_EQ(Cp932ToUtf8(HeadlessBoxCalls()[0].caption.c_str()), "情報");
    EXPECT_EQ(Cp932ToUtf8(HeadlessBoxCalls()[0].text.c_str()), "スクリーンセーバー\n\nVersion 1.00");
}

TEST_F(ScreenSaverRunTest, PreviewDrawsIntoTheHostWindowUntilItGoes) {
    WriteExecutable(SaverBmp(4, 2), 1000000);
    // Window 1234, 8 by 4 pixels, stands in for the host's preview window.
    HeadlessAddForeignWindow(1234, 8, 4);
    struct Seen {
        int presents = 0;
        std::vector<uint8_t> picture;
    } seen;
    // After each present the observer copies the window's picture, and on the third it removes the
    // window, which ends the preview.
    HeadlessSetPresentObserver(
        [](uint32_t window, void* user) {
            Seen* s = static_cast<Seen*>(user);
            s->picture = HeadlessGetWindow(window)->picture;
            if (++s->presents == 3) HeadlessRemoveForeignWindow(1234);  // the host closes its window
        },
        &seen);
    EXPECT_NE(Run({"/p", "1234"}), 0);
    EXPECT_EQ(seen.presents, 3);
    // This is 8 by 4 pixels of 4 bytes each, with the 4 by 2 picture at the top left. Index 5 is x
    // 5 of the top row, and (3 * 8 + 1) is x 1 of the bottom row.
    ASSERT_EQ(seen.picture.size(), 8u * 4u * 4u);
    // Black is compared on its first three bytes only.
    const uint8_t topRight[4] = {3, 0, 200, 255}, black[4] = {0, 0, 0, 0};
    EXPECT_EQ(memcmp(&seen.picture[3 * 4], topRight, 4), 0);
    EXPECT_EQ(memcmp(&seen.picture[5 * 4], black, 3), 0);             // right of the picture
    EXPECT_EQ(memcmp(&seen.picture[(3 * 8 + 1) * 4], black, 3), 0);   // below it
    // None of the engine's own windows remain, and the preview shows no box.
    EXPECT_EQ(HeadlessLiveWindowCount(), 0);
    EXPECT_EQ(HeadlessBoxCalls().size(), 0u);
}

// Both an unknown window id and 0 end the preview at once, with no window created and no box
// shown.
TEST_F(ScreenSaverRunTest, PreviewWithoutAUsableWindowEndsAtOnce) {
    WriteExecutable(SaverBmp(4, 2), 1000000);
    EXPECT_NE(Run({"/p", "4321"}), 0);  // no such window
    EXPECT_NE(Run({"/p", "0"}), 0);
    EXPECT_EQ(HeadlessLiveWindowCount(), 0);
    EXPECT_EQ(HeadlessBoxCalls().size(), 0u);
}

}  // namespace
