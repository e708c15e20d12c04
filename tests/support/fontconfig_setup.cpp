// The fontconfig configurations the tests write, so that the faces a test sees are the ones it
// names (see font_writer.h).
#include <cstdlib>
#include <fstream>

#include "platform/fonts.h"
#include "tests/support/font_writer.h"
#include "tests/support/pack_writer.h"

// These are the folders of the IPA Gothic and IPA Mincho packages. A test that needs these faces
// depends on them being installed there.
std::vector<std::string> ProjectFontFolders() {
    return {"/usr/share/fonts/opentype/ipafont-gothic", "/usr/share/fonts/opentype/ipafont-mincho"};
}

// The XML is built by plain string concatenation. Each font folder becomes a dir element, and the
// cache is kept under folder/cache. Each Japanese family gets a scan-time match that assigns the
// language set "ja" to its faces, replacing whatever languages fontconfig would have computed from
// their coverage.
std::string WriteFontconfigFile(const std::string& folder, const std::vector<std::string>& fontFolders,
                                const std::vector<std::string>& japaneseFamilies) {
    std::string conf = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n";
    for (const std::string& dir : fontFolders) conf += "  <dir>" + dir + "</dir>\n";
    conf += "  <cachedir>" + folder + "/cache</cachedir>\n";
    for (const std::string& family : japaneseFamilies) {
        conf += "  <match target=\"scan\"><test name=\"family\"><string>" + family +
                "</string></test><edit name=\"lang\" mode=\"assign\"><langset><string>ja</string></langset></edit></match>\n";
    }
    conf += "</fontconfig>\n";
    const std::string path = folder + "/fonts.conf";
    // The temporary stream is flushed and closed at the end of this statement. The path is
    // returned whether or not the write succeeded.
    std::ofstream(path, std::ios::binary) << conf;
    return path;
}

std::string UseFontFoldersForTests(const std::vector<std::string>& folders,
                                   const std::vector<std::string>& japaneseFamilies) {
    const std::string scratch = MakeScratchFolder();
    // The third argument 1 overwrites any earlier FONTCONFIG_FILE. The font service is released
    // afterwards so that its next use starts fontconfig again with this file.
    setenv("FONTCONFIG_FILE", WriteFontconfigFile(scratch, folders, japaneseFamilies).c_str(), 1);
    ReleaseFontService();
    return scratch;
}

void UseProjectFontsForTests() {
    struct Written {
        std::string folder = MakeScratchFolder();
        // Members initialise in declaration order, so the scratch folder exists before the
        // configuration is written into it.
        std::string file = WriteFontconfigFile(folder, ProjectFontFolders());
        ~Written() { RemoveFolderTree(folder); }
    };
    // This function-local static is built only on the first call. Its destructor removes the
    // scratch folder at process exit. Later calls only re-point the variable and restart the font
    // service.
    static const Written written;
    setenv("FONTCONFIG_FILE", written.file.c_str(), 1);
    ReleaseFontService();
}
