// A headless engine program for tests that start the engine as a child process (for example an
// executable with its game packs appended). It runs EngineMain on the headless backend exactly as
// krengine runs it on SDL, then prints what the run left behind on standard output, one value a
// line: the release-mode and packs-in-executable flags, elements 0..7 of integer variable 1000,
// and the last error report.
#include <cstdio>

#include "core/engine_paths.h"
#include "core/errors.h"
#include "host/startup.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "script/variables.h"

int main(int argc, char** argv) {
    HeadlessReset();
    InstallPlatform(HeadlessPlatformOps());
    int code = EngineMain(argc, argv);
    std::printf("release %d\n", ReleaseMode);
    std::printf("packs in executable %d\n", PacksInExecutable);
    if (FindVariable(1000) != nullptr) {
        for (int32_t e = 0; e < 8; e++) std::printf("V[%d] %lld\n", e, static_cast<long long>(GetIntegerElement(1000, e)));
    }
    std::printf("report \"%s\"\n", ErrorReportText);
    return code;
}
