// 64-bit integer arithmetic of script values: wrap-around instead of overflow, and defined
// results where C++ has none (division and remainder by 0, or of the most negative value by -1).
// Sizes and positions made from script values saturate instead, so that a result beyond the
// 64-bit range stays on its side of every range check.
#pragma once

#include <cstdint>

inline int64_t WrapAdd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t WrapSubtract(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t WrapMultiply(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
// Truncating division; 0 for a zero divisor; the most negative value by -1 wraps to itself.
inline int64_t SafeDivide(int64_t a, int64_t b) {
    if (b == 0) return 0;
    if (b == -1) return WrapSubtract(0, a);
    return a / b;
}
// Remainder with the dividend's sign; 0 for a zero divisor and for -1.
inline int64_t SafeRemainder(int64_t a, int64_t b) {
    if (b == 0 || b == -1) return 0;
    return a % b;
}

// a + b, or the end of the 64-bit range on the side of the true sum when it lies beyond.
inline int64_t SaturatingAdd(int64_t a, int64_t b) {
    int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? INT64_MAX : INT64_MIN;
}
// a * b, or the end of the 64-bit range on the side of the true product when it lies beyond.
inline int64_t SaturatingMultiply(int64_t a, int64_t b) {
    int64_t product;
    if (!__builtin_mul_overflow(a, b, &product)) return product;
    return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
}
