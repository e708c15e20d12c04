// The SDL backend for the GPU tests with its message boxes recorded instead of shown: a box on a
// real display would wait for a click, and the tests check which boxes came.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"

// The texts of the boxes shown since the last ClearRecordedBoxes (CP932 as given).
inline std::vector<std::string>& RecordedBoxes() {
    static std::vector<std::string> boxes;
    return boxes;
}

// The SDL table with MessageBox answering OK at once. Other fields as SdlPlatformOps().
inline const PlatformOps* SdlOpsWithRecordedBoxes() {
    static PlatformOps ops = [] {
        PlatformOps o = *SdlPlatformOps();
        o.MessageBox = [](uint32_t, const char* text, const char*, uint32_t) -> int32_t {
            RecordedBoxes().push_back(text != nullptr ? text : "");
            return KR_IDOK;
        };
        return o;
    }();
    return &ops;
}

// True when the run says this display must give OpenGL (tools/test sets KR_EXPECT_GL=1 for
// ctest and for the Xvfb run): a device that cannot be made is then a failure, so a change that
// breaks device creation cannot pass as a run of skipped tests. Elsewhere the GL tests skip on
// a display without GL.
inline bool GlExpected() {
    const char* v = std::getenv("KR_EXPECT_GL");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

// Ends the test when the display gave no GL: a failure where GL is expected, a skip elsewhere.
#define KR_END_WITHOUT_GL(why)              \
    do {                                    \
        if (GlExpected()) FAIL() << why;    \
        GTEST_SKIP() << why;                \
    } while (0)
