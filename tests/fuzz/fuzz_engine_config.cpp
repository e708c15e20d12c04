// The engine configuration (krcfg.kbn): a configuration taken has a logical size of 128..8192
// by 16..8192, a title of 1..MAIN_TITLE_MAX bytes and a frame-thread mode of 0 or 1; a refused
// one is reported.
#include <cstring>

#include "core/errors.h"
#include "script/engine_config.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/support/kbn_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFreshHeadless();
    ErrorReportText[0] = '\0';
    FrameTextureSize = {};
    if (ParseEngineConfig(data, static_cast<uint32_t>(size), 1920, 1080) != 0) {
        KR_FUZZ_CHECK(ErrorReportText[0] != '\0');
    } else {
        KR_FUZZ_CHECK(MainLogicalWidth >= 128 && MainLogicalWidth <= 8192);
        KR_FUZZ_CHECK(MainLogicalHeight >= 16 && MainLogicalHeight <= 8192);
        size_t title = strnlen(MainWindowTitle, sizeof MainWindowTitle);
        KR_FUZZ_CHECK(title > 0 && title <= static_cast<size_t>(MAIN_TITLE_MAX));
        KR_FUZZ_CHECK(FrameThreadMode <= 1);
    }
    DebugMode = 0;
    ErrorDialogDebugSwitch = 0;
    ResetErrorReporting();
    QuitFlag = 0;
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    for (KbnGame& game : FuzzSeedGames()) seeds->push_back(WriteConfigFile(game.config));
    KbnConfig odd;
    odd.width = 8192;
    odd.height = 16;
    odd.resizable = 1;
    odd.framed = 0;
    odd.sound = 1;
    odd.title = "\x82\xa0\x82\xa2";
    odd.titleLengthOverride = 300;
    seeds->push_back(WriteConfigFile(odd));
}
