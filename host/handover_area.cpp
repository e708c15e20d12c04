// The parser of the compiler's file area (see script_compiler.h). It stands alone so that the
// fuzz target can take it without the rest of the hand-over.
#include <cstdlib>
#include <cstring>

#include "host/script_compiler.h"

namespace {

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

int ParseHandOverArea(uint8_t* data, size_t size, uint32_t count, HandOverFileListRecord* list) {
    list->count = 0;
    list->files = nullptr;
    if (count == 0) return 0;
    // Every record takes at least 9 bytes (two lengths and a NUL), so a count the area cannot
    // hold is refused before anything is allocated for it.
    if (count > size / 9) return -1;
    HandOverFileRecord* files = static_cast<HandOverFileRecord*>(calloc(count, sizeof(HandOverFileRecord)));
    if (files == nullptr) return -1;
    size_t at = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (size - at < 4) break;
        uint32_t nameLength = ReadU32(data + at);
        at += 4;
        if (nameLength == 0 || nameLength > size - at) break;
        char* name = reinterpret_cast<char*>(data + at);
        if (memchr(name, '\0', nameLength) == nullptr || name[0] == '\0') break;
        at += nameLength;
        if (size - at < 4) break;
        uint32_t dataSize = ReadU32(data + at);
        at += 4;
        if (dataSize > size - at) break;
        files[i] = HandOverFileRecord{name, dataSize, data + at};
        at += dataSize;
        list->count = static_cast<int32_t>(i + 1);
    }
    if (list->count != static_cast<int32_t>(count)) {
        free(files);
        list->count = 0;
        return -1;
    }
    list->files = files;
    return 0;
}

