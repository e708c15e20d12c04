// The compiled engine configuration: its fields, its range checks and its errors.
#include "script/engine_config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/data_files.h"
#include "core/engine_paths.h"
#include "core/errors.h"
#include "platform/headless/headless.h"
#include "tests/support/kbn_writer.h"
#include "tests/support/pack_writer.h"

namespace {

// Fixture that installs the headless platform and clears the reporting state and the settings a
// parse writes, both before and after each test, so no row or test sees another's results.
class EngineConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallPlatform(HeadlessPlatformOps());
        HeadlessReset();
        Reset();
    }
    void TearDown() override { Reset(); }
    void Reset() {
        ResetErrorReporting();
        QuitFlag = 0;
        // Zeroing the texture size lets the next parse compute it again; the second parse in
        // FieldsReachTheirSettings shows that a size already set is kept.
        FrameTextureSize = {0, 0};
        FrameThreadMode = 0;
        DebugMode = 0;
        ErrorDialogDebugSwitch = 0;
    }
    int Parse(const std::vector<uint8_t>& file) {
        // 1920 and 1080 stand for the desktop size, which the "desktop size" row expects back when
        // width and height are both 0.
        return ParseEngineConfig(file.data(), static_cast<uint32_t>(file.size()), 1920, 1080);
    }
    static std::string Report() { return ErrorReportText; }
};

TEST_F(EngineConfigTest, SizeTitleAndFrameThreadAreCheckedInThatOrder) {
    struct Row {
        const char* what;
        std::function<void(KbnConfig&)> change;
        int result;
        const char* message;  // "" when accepted
        int32_t width, height, textureWidth, textureHeight;
    };
    // The accepted rows expect each texture side to be the next power of two at or above the
    // logical side, never under 256 nor over 4096. For example, 640x480 gives 1024x512, 128x16
    // gives 256x256 and 8192 gives 4096. A zero in only one side is refused. A NUL in the title
    // ends it before its length is checked.
    const Row rows[] = {
        {"desktop size", [](KbnConfig& c) { c.width = c.height = 0; }, 0, "", 1920, 1080, 2048, 2048},
        {"smallest", [](KbnConfig& c) { c.width = 128; c.height = 16; }, 0, "", 128, 16, 256, 256},
        {"largest", [](KbnConfig& c) { c.width = c.height = 8192; }, 0, "", 8192, 8192, 4096, 4096},
        {"between powers", [](KbnConfig& c) { c.width = 513; c.height = 1024; }, 0, "", 513, 1024, 1024, 1024},
        {"width 127", [](KbnConfig& c) { c.width = 127; }, 1, "901020", 0, 0, 0, 0},
        {"height 15", [](KbnConfig& c) { c.height = 15; }, 1, "901020", 0, 0, 0, 0},
        {"width 8193", [](KbnConfig& c) { c.width = 8193; }, 1, "901020", 0, 0, 0, 0},
        {"width 0 alone", [](KbnConfig& c) { c.width = 0; }, 1, "901020", 0, 0, 0, 0},
        {"height 0 alone", [](KbnConfig& c) { c.height = 0; }, 1, "901020", 0, 0, 0, 0},
        {"title 128 bytes", [](KbnConfig& c) { c.title.assign(128, 'x'); }, 0, "", 640, 480, 1024, 512},
        {"title 129 bytes", [](KbnConfig& c) { c.title.assign(129, 'x'); }, 1, "901000", 0, 0, 0, 0},
        {"title cut at NUL first", [](KbnConfig& c) { c.title = "ab" + std::string(1, '\0') + std::string(200, 'y'); },
         0, "", 640, 480, 1024, 512},
        {"frame thread 2", [](KbnConfig& c) { c.frameThread = 2; }, 1, "901020", 0, 0, 0, 0},
        {"bad size before bad title and thread",
         [](KbnConfig& c) { c.width = 5; c.title.assign(300, 'x'); c.frameThread = 9; }, 1, "901020", 0, 0, 0, 0},
        {"title length past the end", [](KbnConfig& c) { c.titleLengthOverride = 40; }, -1, "krcfg.kbn", 0, 0, 0, 0},
    };
    // Each message text is just its id, so a report can be searched for the id alone.
    std::vector<ErrorMessageEntry> messages = {{901000, "901000"}, {901020, "901020"}};
    std::vector<uint8_t> messageFile = WriteErrorMessageFile(messages);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Every row starts from Reset and a freshly parsed message table, so the checks below see
        // only this row's report.
        Reset();
        ParseErrorMessageFile(messageFile.data(), messageFile.size());
        KbnConfig config;
        row.change(config);
        EXPECT_EQ(Parse(WriteConfigFile(config)), row.result);
        if (row.result == 0) {
            EXPECT_EQ(QuitFlag, 0);
            EXPECT_EQ(Report(), "");
            EXPECT_EQ(MainLogicalWidth, row.width);
            EXPECT_EQ(MainLogicalHeight, row.height);
            EXPECT_EQ(FrameTextureSize.width, row.textureWidth);
            EXPECT_EQ(FrameTextureSize.height, row.textureHeight);
        } else {
            EXPECT_EQ(QuitFlag, 1);
            EXPECT_NE(Report().find(row.message), std::string::npos) << Report();
            // At most one of the two messages may appear: the first failing check ends the parse.
            // The "bad size before bad title and thread" row shows that the size is checked first.
            EXPECT_EQ(Report().find("901000") != std::string::npos &&
                          Report().find("901020") != std::string::npos,
                      false);
        }
    }
}

// Only the low byte of show, sound and debug is used: show 0x101 gives 1 and sound 0x200 gives 0.
// Debug 1 also sets the dialog switch.
TEST_F(EngineConfigTest, FieldsReachTheirSettings) {
    KbnConfig config;
    config.show = 0x101;
    config.imageOrder = {3, 1, 9, 2, 7, 7, 7, 7};
    config.soundOrder = {2, 1, 5, 5};
    config.frameThread = 1;
    config.debug = 1;
    config.sound = 0x200;     // only the low byte counts
    config.resizable = 1;
    config.framed = 0;
    config.title = "\x83\x65\x83\x58\x83\x67";  // Shift-JIS text
    ASSERT_EQ(Parse(WriteConfigFile(config)), 0);
    EXPECT_EQ(MainWindowShownFlag, 1);
    EXPECT_EQ(std::vector<uint8_t>(ImageExtensionOrder, ImageExtensionOrder + 8),
              std::vector<uint8_t>({3, 1, 9, 2, 7, 7, 7, 7}));
    EXPECT_EQ(std::vector<uint8_t>(SoundExtensionOrder, SoundExtensionOrder + 4),
              std::vector<uint8_t>({2, 1, 5, 5}));
    EXPECT_EQ(FrameThreadMode, 1);
    EXPECT_EQ(DebugMode, 1);
    EXPECT_EQ(ErrorDialogDebugSwitch, 1);
    EXPECT_EQ(SoundEnabled, 0);
    EXPECT_EQ(MainSizingFrame, 1);
    EXPECT_EQ(FramedMainWindow, 0);
    EXPECT_STREQ(MainWindowTitle, "\x83\x65\x83\x58\x83\x67");

    // Debug 256 is 0 (low byte); 2 is debug mode without the dialog's edit button. An empty
    // title becomes one space. The texture size is computed only once.
    config.debug = 256;
    config.title.clear();
    // Width 2000 would need a different texture, yet the width stays 1024 from the first parse
    // because FrameTextureSize is not cleared between these parses.
    config.width = 2000;
    ASSERT_EQ(Parse(WriteConfigFile(config)), 0);
    EXPECT_EQ(DebugMode, 0);
    EXPECT_STREQ(MainWindowTitle, " ");
    EXPECT_EQ(FrameTextureSize.width, 1024);
    config.debug = 2;
    ASSERT_EQ(Parse(WriteConfigFile(config)), 0);
    EXPECT_EQ(DebugMode, 2);
    // Debug 2 keeps debug mode on but clears the dialog switch.
    EXPECT_EQ(ErrorDialogDebugSwitch, 0);
}

// A missing file fails with -1, sets the quit flag and names krcfg.kbn. Once the game is written
// loose, the same call reads the size and title from the folder.
TEST_F(EngineConfigTest, LoadReadsTheFileAndReportsAMissingOne) {
    std::string folder = MakeScratchFolder();
    std::snprintf(GameFolderNative, sizeof GameFolderNative, "%s/", folder.c_str());
    EXPECT_EQ(LoadEngineConfig(), -1);
    EXPECT_EQ(QuitFlag, 1);
    EXPECT_NE(Report().find("krcfg.kbn"), std::string::npos);

    Reset();
    KbnGame game;
    game.config.width = 800;
    game.config.height = 600;
    ASSERT_TRUE(WriteGameLoose(folder, game));
    EXPECT_EQ(LoadEngineConfig(), 0);
    EXPECT_EQ(MainLogicalWidth, 800);
    EXPECT_EQ(MainLogicalHeight, 600);
    EXPECT_STREQ(MainWindowTitle, "krengine test");
    // A 65-byte buffer ends before the title field does, so the parse returns -1.
    EXPECT_EQ(Parse(std::vector<uint8_t>(65, 0)), -1);  // shorter than the title field
    RemoveFolderTree(folder);
    // Clearing the folder path keeps later tests from using the removed folder.
    GameFolderNative[0] = '\0';
}

}  // namespace
