// The compiled engine configuration krbin\krcfg.kbn: the logical screen size, the main window's
// title and options, the image and sound extension orders, and the frame-thread, debug and
// sound switches. LoadEngineConfig reads it once during start-up and spreads its values over
// the settings below.
//
// The main window's logical size, shown flag and title and the sizing-frame byte are kept here
// until the window records (WindowContext, DisplayState) exist; the window code then takes them
// from here.
#pragma once

#include <cstdint>

enum : int {
    MAIN_TITLE_MAX = 128,  // bytes of the main window title
};

// File layout (offsets in bytes).
enum : uint32_t {
    CONFIG_WIDTH = 16,
    CONFIG_HEIGHT = 20,
    CONFIG_SHOW = 24,
    CONFIG_IMAGE_ORDER = 28,   // 8 bytes, the first 4 used
    CONFIG_SOUND_ORDER = 36,   // 4 bytes, the first 2 used
    CONFIG_FRAME_THREAD = 40,
    CONFIG_DEBUG = 44,
    CONFIG_SOUND = 48,
    CONFIG_RESIZABLE = 52,
    CONFIG_FRAMED = 56,
    CONFIG_TITLE_LENGTH = 64,  // u16
    CONFIG_TITLE = 66,
};

extern int32_t MainLogicalWidth;   // pixels, 128..8192 (or the desktop width)
extern int32_t MainLogicalHeight;  // pixels, 16..8192 (or the desktop height)
extern uint8_t MainWindowShownFlag;  // 1: the first frame shows the main window
extern char MainWindowTitle[MAIN_TITLE_MAX + 1];  // Shift-JIS, NUL-terminated, never empty
extern uint8_t MainSizingFrame;    // non-zero: the main window gets a sizing border

extern uint8_t FrameThreadMode;   // 1: the frames run on their own thread
extern uint8_t DebugMode;         // non-zero: emergency stop; 1: the error dialog's edit button
extern uint8_t SoundEnabled;      // non-zero: the sound device is created at start-up
extern uint8_t FramedMainWindow;  // 0: borderless popup; else caption and system menu

// The extension search orders (ImageExtensionOrder, SoundExtensionOrder) belong to the
// data-file layer (core/data_files.h); LoadEngineConfig fills them.

// Size of the GPU frame texture: the powers of two 256..4096 that hold the logical size.
struct FrameTextureSizeRecord {
    int32_t width;   // 0 until computed
    int32_t height;
};
extern FrameTextureSizeRecord FrameTextureSize;

// Reads krbin\krcfg.kbn. 0 ok; -1 when the file cannot be read (a missing file is reported by
// the data-file layer, a short one as 104010); 1 when a value is out of range (901020 for the
// size or the frame-thread field, 901000 for a title over 128 bytes; fatal).
int LoadEngineConfig();
// The same on the file's bytes. desktopWidth and desktopHeight stand in for a size of 0 by 0.
int ParseEngineConfig(const uint8_t* data, uint32_t size, int32_t desktopWidth,
                      int32_t desktopHeight);
// The texture side for a logical side: 256, 512, 1024, 2048, else 4096.
int32_t FrameTextureSide(int32_t logical);
