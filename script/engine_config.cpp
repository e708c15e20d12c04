// Reading the compiled engine configuration krbin\krcfg.kbn.
#include "script/engine_config.h"

#include <cstdlib>
#include <cstring>

#include "core/data_files.h"
#include "core/errors.h"
#include "platform/platform.h"

// Parses the compiled configuration file into the engine's global settings. LoadEngineConfig loads
// the file through the data-file layer, asks the platform for the desktop size, passes both to
// ParseEngineConfig and frees the bytes. The parser first checks the header and the title length.
// It then fills the extension orders, the logical size, the window flags and title, the switches
// and finally the frame texture size. A value refused part-way leaves every setting stored before
// it in place.
int32_t MainLogicalWidth;
int32_t MainLogicalHeight;
uint8_t MainWindowShownFlag;
char MainWindowTitle[MAIN_TITLE_MAX + 1];
uint8_t MainSizingFrame;
uint8_t FrameThreadMode;
uint8_t DebugMode;
uint8_t SoundEnabled;
uint8_t FramedMainWindow;
FrameTextureSizeRecord FrameTextureSize;

namespace {

constexpr char CONFIG_FILE[] = "krbin\\krcfg.kbn";

enum : int32_t {
    MSG_TITLE_TOO_LONG = 901000,
    MSG_BAD_CONFIG_VALUE = 901020,
};

// Little-endian. The caller must keep at + 3 inside the data; the 66-byte minimum covers every
// header field read here.
uint32_t ReadU32At(const uint8_t* data, uint32_t at) {
    return static_cast<uint32_t>(data[at]) | (static_cast<uint32_t>(data[at + 1]) << 8) |
           (static_cast<uint32_t>(data[at + 2]) << 16) | (static_cast<uint32_t>(data[at + 3]) << 24);
}

// Width 0 with height 0 takes the desktop; otherwise 128..8192 by 16..8192.
bool SizeInRange(uint32_t width, uint32_t height) {
    return width >= 128 && width <= 8192 && height >= 16 && height <= 8192;
}

}  // namespace

int32_t FrameTextureSide(int32_t logical) {
    // Returns the smallest power of two from 256 up that holds the side: 100 gives 256, 800 gives
    // 1024, and anything above 2048 gives 4096.
    for (int32_t side = 256; side <= 2048; side *= 2) {
        if (logical <= side) return side;
    }
    return 4096;
}

int ParseEngineConfig(const uint8_t* data, uint32_t size, int32_t desktopWidth,
                      int32_t desktopHeight) {
    // With fewer than 66 bytes the fixed header cannot be read at all.
    if (size < CONFIG_TITLE) {
        ReportEngineErrorFormatted(MSG_FILE_UNREADABLE, 1, CONFIG_FILE);
        return -1;
    }
    uint32_t titleLength = static_cast<uint32_t>(data[CONFIG_TITLE_LENGTH] | (data[CONFIG_TITLE_LENGTH + 1] << 8));
    // The title may not run past the end of the file; with a size of 100, at most 34 title bytes
    // are allowed.
    if (titleLength > size - CONFIG_TITLE) {
        ReportEngineErrorFormatted(MSG_FILE_UNREADABLE, 1, CONFIG_FILE);
        return -1;
    }
    // These are copied before any value is checked, so a file refused later still changes both
    // extension orders.
    std::memcpy(ImageExtensionOrder, data + CONFIG_IMAGE_ORDER, sizeof ImageExtensionOrder);
    std::memcpy(SoundExtensionOrder, data + CONFIG_SOUND_ORDER, sizeof SoundExtensionOrder);

    uint32_t width = ReadU32At(data, CONFIG_WIDTH);
    uint32_t height = ReadU32At(data, CONFIG_HEIGHT);
    // Only a width and height that are both zero select the desktop; a width of 0 with a non-zero
    // height fails the range test.
    if (width == 0 && height == 0) {
        width = static_cast<uint32_t>(desktopWidth);
        height = static_cast<uint32_t>(desktopHeight);
    } else if (!SizeInRange(width, height)) {
        ReportEngineError(MSG_BAD_CONFIG_VALUE, 1);
        return 1;
    }
    MainLogicalWidth = static_cast<int32_t>(width);
    MainLogicalHeight = static_cast<int32_t>(height);
    MainWindowShownFlag = data[CONFIG_SHOW];

    // The title ends at its first NUL; its length is tested before it is stored anywhere.
    const uint8_t* title = data + CONFIG_TITLE;
    // A stored length of 10 with a NUL at byte 4 keeps 4 bytes.
    const void* nul = std::memchr(title, 0, titleLength);
    if (nul != nullptr) titleLength = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - title);
    if (titleLength > MAIN_TITLE_MAX) {
        ReportEngineError(MSG_TITLE_TOO_LONG, 1);
        return 1;
    }
    std::memcpy(MainWindowTitle, title, titleLength);
    MainWindowTitle[titleLength] = '\0';
    // An empty title becomes a single space.
    if (titleLength == 0) std::strcpy(MainWindowTitle, " ");

    uint32_t frameThread = ReadU32At(data, CONFIG_FRAME_THREAD);
    if (frameThread > 1) {
        ReportEngineError(MSG_BAD_CONFIG_VALUE, 1);
        return 1;
    }
    FrameThreadMode = static_cast<uint8_t>(frameThread);
    DebugMode = data[CONFIG_DEBUG];
    // Only exactly 1 enables the dialog switch; other non-zero values set DebugMode without it.
    ErrorDialogDebugSwitch = DebugMode == 1 ? 1 : 0;
    SoundEnabled = data[CONFIG_SOUND];
    MainSizingFrame = data[CONFIG_RESIZABLE];
    FramedMainWindow = data[CONFIG_FRAMED];

    // Computed only while the width is 0, so a size set before parsing, or by an earlier parse, is
    // kept.
    if (FrameTextureSize.width == 0) {
        FrameTextureSize.width = FrameTextureSide(MainLogicalWidth);
        FrameTextureSize.height = FrameTextureSide(MainLogicalHeight);
    }
    return 0;
}

int LoadEngineConfig() {
    DataFile file;
    std::memset(&file, 0, sizeof file);
    if (OpenDataFile(&file, CONFIG_FILE, 1, 1) != DATA_FILE_LOADED) {
        return -1;
    }
    // Zero-initialised, so without a platform display query a 0 by 0 file gives a logical size of
    // 0 by 0.
    PlatformDisplayInfo desktop{};
    if (Platform != nullptr && Platform->GetDisplayInfo != nullptr) {
        Platform->GetDisplayInfo(&desktop);
    }
    int result = ParseEngineConfig(file.data, file.size, desktop.width, desktop.height);
    // The parser copies everything it keeps, so the bytes are freed right away whatever the
    // result.
    std::free(file.data);
    return result;
}
