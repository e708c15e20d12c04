// The video set-up of the SDL tests: the offscreen driver (unless the environment names another)
// and SDL's own software renderer, which keeps Mesa out of the process: its GL renderer works the
// same way here but its software rasteriser leaks under LeakSanitizer and is slow to start.
//
// The backend's own text (menus, boxes, dialogs) is drawn with the faces of a fontconfig
// configuration the tests write: the project's fonts only, so that no test depends on the fonts
// a machine happens to have.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fonts.h"
#include "tests/support/font_writer.h"
#include "tests/support/pack_writer.h"

inline void UseOffscreenSdlForTests() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
}

// Points fontconfig at a configuration of the given font folders (and the families declared
// Japanese, see WriteFontconfigFile) written into a scratch folder, and restarts the font
// service so that its next call lists those faces alone. Returns the scratch folder, which the
// caller removes.
inline std::string UseFontFoldersForTests(const std::vector<std::string>& folders,
                                          const std::vector<std::string>& japaneseFamilies = {}) {
    const std::string scratch = MakeScratchFolder();
    setenv("FONTCONFIG_FILE", WriteFontconfigFile(scratch, folders, japaneseFamilies).c_str(), 1);
    ReleaseFontService();
    return scratch;
}

// The project's fonts only (tools/setup-deps installs them); the configuration is written once
// per process and removed at its end.
inline void UseProjectFontsForTests() {
    struct Written {
        std::string folder = MakeScratchFolder();
        std::string file = WriteFontconfigFile(folder, ProjectFontFolders());
        ~Written() { RemoveFolderTree(folder); }
    };
    static const Written written;
    setenv("FONTCONFIG_FILE", written.file.c_str(), 1);
    ReleaseFontService();
}
