// The answer of PlatformOps::QueryDroppedFile for one drop's path list, shared by the backends
// so that counting, cutting and terminating the copied path work the same in both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// paths null = unknown drop. Rules at PlatformOps::QueryDroppedFile.
uint32_t QueryDropList(const std::vector<std::string>* paths, uint32_t index, char* buffer,
                       uint32_t size);
