// The SDL backend for the GPU tests with its message boxes recorded instead of shown: a box on a
// real display would wait for a click, and the tests check which boxes came.
#pragma once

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
