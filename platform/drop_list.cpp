// The QueryDroppedFile answer shared by the backends (drop_list.h).
#include "platform/drop_list.h"

uint32_t QueryDropList(const std::vector<std::string>* paths, uint32_t index, char* buffer,
                       uint32_t size) {
    if (paths == nullptr) return 0;
    // An index of all ones asks for the number of paths rather than one path.
    if (index == 0xFFFFFFFFu) return static_cast<uint32_t>(paths->size());
    if (index >= paths->size()) return 0;
    const std::string& path = (*paths)[index];
    if (buffer != nullptr && size > 0) {
        // Leaves room for the terminator: a 10-byte path with size 4 copies 3 bytes.
        size_t n = path.size() < size - 1 ? path.size() : size - 1;
        path.copy(buffer, n);
        buffer[n] = 0;
    }
    // The full length, even when the copy was cut.
    return static_cast<uint32_t>(path.size());
}
