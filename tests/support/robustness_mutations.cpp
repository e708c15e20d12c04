// Deterministic damage for the robustness tests.
#include "tests/support/robustness_mutations.h"

#include <cstring>

namespace {

// The four byte values a kind 1 damage writes: zero, the largest and smallest signed byte, and all
// bits set.
const uint8_t EDGE_BYTES[] = {0x00, 0x7F, 0x80, 0xFF};

}  // namespace

// The last four values follow the file's size. For a 100-byte file they are 99, 100, 101 and 50.
// DamageOnce never passes 0, so fileSize - 1 does not wrap here.
std::vector<uint32_t> EdgeWords(uint32_t fileSize) {
    return {0u, 1u, 0x7Fu, 0x80u, 0xFFu, 0x7FFFu, 0x8000u, 0xFFFFu, 0x10000u, 0x7FFFFFFFu, 0x80000000u,
            0xFFFFFFFFu, 0xFFFFFFFEu, 0x10000000u, 0xF0000000u, fileSize - 1, fileSize, fileSize + 1,
            fileSize / 2};
}

// An empty copy and an unknown kind both leave the bytes as they are.
void Mutator::DamageOnce(std::vector<uint8_t>* bytes, int kind) {
    std::vector<uint8_t>& b = *bytes;
    if (b.empty()) return;
    uint32_t size = static_cast<uint32_t>(b.size());
    switch (kind) {
    case 0:
        // One to three single-bit flips at random places. If the same bit is picked twice, its
        // flip cancels out.
        for (uint32_t n = 1 + Below(3); n > 0; --n) b[Below(size)] ^= static_cast<uint8_t>(1u << Below(8));
        break;
    case 1:
        for (uint32_t n = 1 + Below(4); n > 0; --n) b[Below(size)] = EDGE_BYTES[Below(4)];
        break;
    case 2:
        for (uint32_t n = 1 + Below(4); n > 0; --n) b[Below(size)] = static_cast<uint8_t>(random());
        break;
    case 3:
        // Below(size) is at most size - 1, so a cut always drops at least one byte and can leave
        // the copy empty.
        b.resize(Below(size));
        break;
    case 4:
    case 5: {
        uint32_t width = kind == 4 ? 4 : 2;
        if (size < width) return;
        // Half of the time it picks a listed field offset; otherwise it picks any offset where the
        // whole field fits.
        uint32_t at = !fields.empty() && Below(2) == 0 ? fields[Below(static_cast<uint32_t>(fields.size()))]
                                                       : Below(size - width + 1);
        // A listed offset can lie past the end of this copy, for example after an earlier cut in
        // the same Damage call, so it is checked before writing.
        if (at > size - width) return;
        std::vector<uint32_t> words = EdgeWords(size);
        uint32_t value = words[Below(static_cast<uint32_t>(words.size()))];
        if (Below(4) == 0) {  // near the value that stood there
            uint32_t old = 0;
            std::memcpy(&old, &b[at], width);
            // Below(5) - 2 gives -2..+2. Only the first width bytes of old are filled and written
            // back, so a 16-bit field gets its neighbours the same way.
            value = old + static_cast<uint32_t>(static_cast<int32_t>(Below(5)) - 2);
        }
        std::memcpy(&b[at], &value, width);
        break;
    }
    default:
        break;
    }
}

std::vector<uint8_t> Mutator::Damage(const std::vector<uint8_t>& good) {
    std::vector<uint8_t> bytes = good;
    for (uint32_t n = 1 + Below(3); n > 0; --n) {
        // Cuts are rarer than the other kinds so most copies keep their whole length.
        uint32_t roll = Below(12);
        // Out of 12 rolls: kinds 0, 1, 2 and 5 take 2 each, kind 3 (the cut) takes 1, and kind 4
        // takes 3. Later damages act on the already damaged copy.
        int kind = roll < 2 ? 0 : roll < 4 ? 1 : roll < 6 ? 2 : roll < 7 ? 3 : roll < 10 ? 4 : 5;
        DamageOnce(&bytes, kind);
    }
    return bytes;
}
