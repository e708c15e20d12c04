// Set-up shared by the fuzz targets.
#include <memory>

#include "tests/fuzz/fuzz_target.h"
#include "platform/headless/headless.h"
#include "tests/support/pack_writer.h"
#include "tests/support/sample_game.h"
#include "tests/support/script_builders.h"

namespace {

// Makes a scratch folder when the object is built and removes that folder's whole tree when the
// object is destroyed.
struct ScratchFolder {
    std::string path = MakeScratchFolder();
    ~ScratchFolder() { RemoveFolderTree(path); }
};

}  // namespace

const std::string& FuzzScratchFolder() {
    // A function-local static: the folder is made on the first call, every later call returns the
    // same path, and the folder is removed when statics are destroyed at exit.
    static ScratchFolder folder;
    return folder.path;
}

void FuzzFreshHeadless() {
    // Installs the headless platform before resetting it, so each input starts from an empty
    // headless backend.
    InstallPlatform(HeadlessPlatformOps());
    HeadlessReset();
}

std::vector<KbnGame> FuzzSeedGames() {
    // Games 0 and 1 both start from the test defaults; only game 1 gets the robustness scripts and
    // the changed settings.
    std::vector<KbnGame> games(3);
    AddTestGameDefaults(&games[0]);
    AddSideFileExtras(&games[0]);
    AddTestGameDefaults(&games[1]);
    AddRobustnessScripts(&games[1]);
    games[1].config.debug = 1;
    games[1].config.frameThread = 1;
    games[1].config.title = "a longer title of the robustness game";
    games[2] = SampleGameScript();
    return games;
}
