// The write fence: every engine path accepted for writing names the game folder or the save
// folder or a place beneath one of them, read lexically ("." and ".." applied) from the native
// path it resolves to. The game folder holds a subfolder and a file; beside it stand the save
// folder and a folder whose name starts with the game folder's, so a prefix test on text would
// let it through.
#include <filesystem>

#include "core/engine_paths.h"
#include "platform/headless/headless.h"
#include "platform/posix/paths.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/support/pack_writer.h"

namespace {

struct Folders {
    std::string game, save;
};

std::vector<std::string> NormalParts(const std::string& path) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(at, slash - at);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    return parts;
}

bool Beneath(const std::vector<std::string>& parts, const std::vector<std::string>& folder) {
    if (parts.size() < folder.size()) return false;
    for (size_t i = 0; i < folder.size(); i++) {
        if (parts[i] != folder[i]) return false;
    }
    return true;
}

const Folders& MakeFolders() {
    static const Folders f = [] {
        namespace fs = std::filesystem;
        Folders made;
        const std::string base = fs::canonical(FuzzScratchFolder()).string();
        made.game = base + "/game";
        made.save = base + "/save";
        fs::create_directories(made.game + "/Sub");
        fs::create_directories(made.save);
        fs::create_directories(base + "/gameX");
        KR_FUZZ_CHECK(WriteFileBytes(made.game + "/Sub/File.dat", {1}));
        InstallPlatform(HeadlessPlatformOps());
        std::snprintf(GameFolderNative, sizeof GameFolderNative, "%s/", made.game.c_str());
        SetSaveFolderForWrites(made.save.c_str());
        return made;
    }();
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Folders& folders = MakeFolders();
    const std::string path(reinterpret_cast<const char*>(data), size);  // cut at the first NUL below
    std::string native;
    if (ResolveEnginePath(path.c_str(), RESOLVE_FOR_WRITE, &native) != 0) return 0;
    std::vector<std::string> parts = NormalParts(native);
    bool inside = Beneath(parts, NormalParts(folders.game)) || Beneath(parts, NormalParts(folders.save));
    if (!inside) std::fprintf(stderr, "accepted for writing outside both folders: %s\n", native.c_str());
    KR_FUZZ_CHECK(inside);
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    const Folders& folders = MakeFolders();
    for (const std::string& path :
         {std::string("a.dat"), std::string("sub\\file.dat"), std::string("Sub/../b.dat"),
          std::string("..\\game\\c.dat"), std::string("..\\gameX\\d.dat"), std::string("sub\\..\\..\\save\\e.dat"),
          std::string(".\\.\\sub\\.\\f"), std::string("\\tmp\\g.dat"), std::string("C:\\h.dat"),
          std::string("\x82\xa0\\\x83\x5c\\i.dat"), folders.save + "/j.dat", folders.save + "\\..\\k.dat"}) {
        seeds->emplace_back(path.begin(), path.end());
    }
}
