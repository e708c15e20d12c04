// Deterministic damage for the robustness tests: copies of a valid file with bits flipped,
// bytes overwritten (edge values or random ones), the tail cut off, or a count/offset/length
// field set to an edge value (huge, negative, one past the end). The same seed gives the same
// damaged copies on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

struct Mutator {
    std::mt19937 random;
    // File offsets of 32-bit count/offset/length fields worth hitting; a field mutation picks
    // one of these half of the time (any offset otherwise).
    std::vector<uint32_t> fields;

    explicit Mutator(uint32_t seed, std::vector<uint32_t> fieldOffsets = {})
        : random(seed), fields(std::move(fieldOffsets)) {}

    // A damaged copy of good (one to three damages of the kinds above).
    std::vector<uint8_t> Damage(const std::vector<uint8_t>& good);
    // One damage of the given kind (0 bit flips, 1 edge bytes, 2 random bytes, 3 cut, 4 a
    // 32-bit field, 5 a 16-bit field); for tests that want a kind on its own.
    void DamageOnce(std::vector<uint8_t>* bytes, int kind);
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(random() % n); }
};

// The 32-bit values a field mutation writes: 0, 1, 0x7F..., 0x80..., -1, -2, 0x10000, and values
// near the file's size.
std::vector<uint32_t> EdgeWords(uint32_t fileSize);

// A text that starts inside [begin, begin + size) and has its NUL there too.
inline bool TextInside(const char* text, const uint8_t* begin, size_t size) {
    const char* b = reinterpret_cast<const char*>(begin);
    return text >= b && text < b + size && std::memchr(text, 0, static_cast<size_t>(b + size - text)) != nullptr;
}
