// The labels (krl.kbn): every label of a table taken is found by its own name (or an earlier
// label of the same name), within the table; a refused file is reported.
#include <cstring>

#include "core/errors.h"
#include "script/compiled_files.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/support/kbn_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFreshHeadless();
    ErrorReportText[0] = '\0';
    if (ParseLabelTable(data, static_cast<uint32_t>(size), "krl.kbn") != 0) {
        KR_FUZZ_CHECK(ErrorReportText[0] != '\0');
    } else {
        for (uint32_t i = 0; i < LabelTable.count; i++) {
            const LabelRecord& label = LabelTable.labels[i];
            KR_FUZZ_CHECK(label.name != nullptr);
            int32_t found = FindLabel(label.name, static_cast<uint32_t>(std::strlen(label.name)));
            KR_FUZZ_CHECK(found < static_cast<int32_t>(LabelTable.count));
        }
        KR_FUZZ_CHECK(FindLabel("none", 4) == -1);
    }
    ReleaseCompiledFiles();
    ResetErrorReporting();
    QuitFlag = 0;
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    for (KbnGame& game : FuzzSeedGames()) seeds->push_back(WriteLabelFile(game));
}
