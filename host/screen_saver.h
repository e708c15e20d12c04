// Screen-saver modes: before the normal start of a screen-saver build the command line says what
// the desktop wants: the about box (c, or no argument), the preview in a window of the host
// (p and the window's id), the password change (a and a window id: nothing to do here), or the
// saver itself (anything else: the engine starts full screen and topmost).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// 0: go on and run the saver; non-zero: the command line was handled and the program ends.
int RunScreenSaverMode(int argc, char** argv);

// What a command line asks for (the first argument's "/" or "-" and letter, any case).
enum : int {
    SAVER_RUN = 0,
    SAVER_PREVIEW = 1,
    SAVER_PASSWORD = 2,
    SAVER_ABOUT = 3,
};
// The mode of a command line and, for the preview, the window id (the second argument read as a
// decimal number, as atol reads it).
int ScreenSaverModeOf(int argc, char** argv, uint64_t* window);

// The preview picture stored after the trailer: a BMP file image of a 24-bit picture whose rows
// are taken as exactly width x 3 bytes. Decoded into B,G,R,A rows, top row first; false (and
// nothing) when the image is not such a picture or its pixels run past size.
struct SaverPicture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4
};
bool DecodeSaverPicture(const uint8_t* image, size_t size, SaverPicture* out);
// Reads the picture's bytes from the executable: the size in the trailer's screen-saver word,
// bounded by the bytes the file holds after the trailer. Empty when there is none.
std::vector<uint8_t> ReadScreenSaverImage();
// Runs the preview in the host's window until that window goes: 0 after the preview ran,
// 1 when the window cannot be used (the "cannot create" path).
int RunScreenSaverPreview(uint64_t window);
