// The script list (krt_list.kbn): a list taken has its scripts unloaded and names that end
// inside the file; a refused one is reported.
#include <cstring>

#include "core/errors.h"
#include "script/compiled_files.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/support/kbn_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFreshHeadless();
    ErrorReportText[0] = '\0';
    if (ParseScriptList(data, static_cast<uint32_t>(size), "krt_list.kbn") != 0) {
        KR_FUZZ_CHECK(ErrorReportText[0] != '\0');
    } else {
        KR_FUZZ_CHECK(ScriptCount >= 0);
        for (int32_t n = 0; n < ScriptCount; n++) {
            KR_FUZZ_CHECK(ScriptTable[n] == nullptr);
            KR_FUZZ_CHECK(ScriptNameList[n] == nullptr || std::strlen(ScriptNameList[n]) <= size);
        }
    }
    ReleaseCompiledFiles();
    ResetErrorReporting();
    QuitFlag = 0;
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    for (KbnGame& game : FuzzSeedGames()) seeds->push_back(WriteScriptListFile(game));
    KbnGame gaps;
    gaps.AddScript(0, "a.txt");
    gaps.AddScript(5, "\x82\xa0\x5c.txt");
    seeds->push_back(WriteScriptListFile(gaps));
}
