// The variable count (krt.kbn): a count taken makes a table of 1..65536 variables.
#include "core/errors.h"
#include "script/compiled_files.h"
#include "script/variables.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/support/kbn_writer.h"

// Each input is read as the krt.kbn variable count on a freshly reset headless platform; only when
// the parse returns 0 must the count lie in 1..65536, so a refused input needs no check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFreshHeadless();
    if (ParseVariableCount(data, static_cast<uint32_t>(size), "krt.kbn") == 0) {
        KR_FUZZ_CHECK(VariableCount > 0 && VariableCount <= 65536);
    }
    // The teardown runs after refused inputs as well, so the next input starts with no variable
    // table, no compiled files, no pending report and no quit request.
    ReleaseVariableTable();
    ReleaseCompiledFiles();
    ResetErrorReporting();
    QuitFlag = 0;
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    for (KbnGame& game : FuzzSeedGames()) seeds->push_back(WriteVariableCountFile(game));
    // A seed whose highest variable is 65535 sits at the top end of the range the check allows.
    KbnGame high;
    high.highestVariable = 65535;
    high.compilerValue = 7;
    seeds->push_back(WriteVariableCountFile(high));
}
