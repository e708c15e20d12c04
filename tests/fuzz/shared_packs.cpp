// One pack run for the pack targets.
#include "tests/fuzz/shared_packs.h"

#include <filesystem>

#include "tests/support/engine_setup.h"

const std::string& FuzzDataFolder() {
    // Made on the first call only; the error_code form of create_directories neither throws nor
    // fails the run when the folder already exists.
    static const std::string folder = [] {
        std::string f = FuzzScratchFolder() + "/data";
        std::error_code ec;
        std::filesystem::create_directories(f, ec);
        return f;
    }();
    return folder;
}

void FuzzPackRun(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files,
                 const std::vector<PackWriterEntry>& entries, void (*prepare)()) {
    const std::string& folder = FuzzDataFolder();
    // Order matters: the run begins, the files are written, prepare runs, the packs are registered
    // and loaded, and the run ends.
    BeginDataFolderRun(folder);
    for (const auto& [name, bytes] : files) KR_FUZZ_CHECK(WriteFileBytes(folder + "/" + name, bytes));
    if (prepare != nullptr) prepare();
    std::string problem = RegisterAndLoadPacks(entries);
    // The problem text is printed before the check aborts, so the broken property can be seen in
    // the crash output.
    if (!problem.empty()) std::fprintf(stderr, "pack run: %s\n", problem.c_str());
    KR_FUZZ_CHECK(problem.empty());
    EndDataFolderRun();
}
