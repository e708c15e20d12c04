// The video set-up of the SDL tests: the offscreen driver (unless the environment names another)
// and SDL's own software renderer, which keeps Mesa out of the process: its GL renderer works the
// same way here but its software rasteriser leaks under LeakSanitizer and is slow to start.
//
// The backend's own text (menus, boxes, dialogs) is drawn with the faces of a fontconfig
// configuration the tests write (UseProjectFontsForTests): the project's fonts only, so that no
// test depends on the fonts a machine happens to have.
#pragma once

#include <cstdlib>

#include "tests/support/font_writer.h"

inline void UseOffscreenSdlForTests() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
}
