// The command list (krc.kbn): a list taken keeps every name inside the file with its
// terminator; a refused one is reported.
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "script/compiled_files.h"
#include "tests/fuzz/fuzz_target.h"
#include "tests/support/kbn_writer.h"
#include "tests/support/robustness_mutations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzFreshHeadless();
    ErrorReportText[0] = '\0';
    // One extra byte is allocated so that an empty input still gets a real buffer. The parser
    // receives this copy, and the name checks below look into its data.
    auto* copy = static_cast<uint8_t*>(std::malloc(size + 1));
    if (size != 0) std::memcpy(copy, data, size);
    // A refused list must leave report text behind. A list that is taken must have every command
    // name and parameter name lie inside the file with its terminator.
    if (ParseCommandList(copy, static_cast<uint32_t>(size), "krc.kbn") != 0) {
        KR_FUZZ_CHECK(ErrorReportText[0] != '\0');
    } else {
        const uint8_t* file = CommandInfoTable.fileData;
        for (uint32_t c = 0; c < CommandInfoTable.count; c++) {
            const CommandInfo& info = CommandInfoTable.commands[c];
            KR_FUZZ_CHECK(TextInside(info.name, file, size));
            for (uint8_t p = 0; p < info.parameterCount; p++) KR_FUZZ_CHECK(TextInside(info.parameters[p].name, file, size));
        }
        // Error texts may be null, but any text that is present must also lie inside the file.
        for (const char* text : FileErrorTexts) KR_FUZZ_CHECK(text == nullptr || TextInside(text, file, size));
    }
    // Release and reset run on both paths, so the next input starts with empty tables and a
    // cleared quit flag.
    ReleaseCompiledFiles();
    ResetErrorReporting();
    QuitFlag = 0;
    return 0;
}

void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    for (KbnGame& game : FuzzSeedGames()) seeds->push_back(WriteCommandListFile(game));
    KbnGame texts;
    // This extra seed pairs an empty text and a non-ASCII text with a named key, which the seed
    // games do not carry.
    texts.fileErrorTexts = {"first", "", "third \x82\xa0"};
    texts.namedKeys[65] = 1;
    seeds->push_back(WriteCommandListFile(texts));
}
