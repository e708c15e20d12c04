// The variable declarations (krv.kbn): a file that passes the check creates its global
// variables and the own variables of a script reading only inside it; a refused file is
// reported.
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "script/compiled_files.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/support/engine_setup.h"
#include "tests/support/kbn_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFreshHeadless();
    KR_FUZZ_CHECK(BeginEvaluatorRun(2000) == 0);
    ErrorReportText[0] = '\0';
    if (CheckVariableDeclarations(data, static_cast<uint32_t>(size), "krv.kbn") != 0) {
        KR_FUZZ_CHECK(ErrorReportText[0] != '\0');
    } else {
        VariableDeclarationData = static_cast<uint8_t*>(std::malloc(size + 1));
        if (size != 0) std::memcpy(VariableDeclarationData, data, size);
        VariableDeclarationSize = static_cast<uint32_t>(size);
        InitDeclaredVariables(-1);
        InitDeclaredVariables(1);
    }
    ReleaseCompiledFiles();
    EndEvaluatorRun();
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    for (KbnGame& game : FuzzSeedGames()) seeds->push_back(WriteDeclarationFile(game));
}
