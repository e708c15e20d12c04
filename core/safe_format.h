// The engine's safe printf-style formatter.
//
// Message texts come partly from outside (the compiled error-message file), so they are never
// handed to the C library's printf. The formatter honours only the conversions the engine's own
// messages use: %d %i %u %x %X %c %s %f and %%, with the flags "-+ #0", a width and a precision
// (numbers or "*" are not accepted: "*" is printed as text). Any other "%" sequence, and a
// conversion for which no value is left, is copied to the output as text. The output is always
// NUL-terminated and cut at size - 1 bytes without splitting a Shift-JIS character.
//
// Two ways to pass values:
//  - SafeFormatArgs takes typed values (FormatArg), so a conversion that does not match the
//    value's kind prints the value in its own kind's form instead of reading the wrong type; a
//    text from a file can therefore never read a value that was not given. The variadic
//    templates in core/errors.h build these arrays.
//  - SafeFormat takes a va_list for formats that are the engine's own literals (the caller
//    vouches that the values match the conversions). Length modifiers h, l, ll and z are read
//    there so 64-bit values can be printed.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// One value for SafeFormatArgs.
struct FormatArg {
    uint8_t kind;         // FORMAT_ARG_*
    int64_t integer;      // FORMAT_ARG_INT / FORMAT_ARG_UINT (bits of the unsigned value)
    double real;          // FORMAT_ARG_REAL
    const char* text;     // FORMAT_ARG_TEXT; null prints "(null)"
    uint8_t narrow;       // 1 for integers of 32 bits or fewer: %u, %x and %X show their low 32
                          // bits, as the classic 32-bit int conversions do (-1 shows ffffffff)
};
enum : uint8_t { FORMAT_ARG_NONE = 0, FORMAT_ARG_INT = 1, FORMAT_ARG_UINT = 2, FORMAT_ARG_REAL = 3,
                 FORMAT_ARG_TEXT = 4 };

// Returns the length of the output (bytes before the terminator).
size_t SafeFormatArgs(char* out, size_t size, const char* format, const FormatArg* args,
                      size_t count);
size_t SafeFormat(char* out, size_t size, const char* format, va_list values);

// Builds a FormatArg from a value of any arithmetic, enum or text type.
inline FormatArg MakeFormatArg(const char* text) { return {FORMAT_ARG_TEXT, 0, 0.0, text, 0}; }
inline FormatArg MakeFormatArg(const unsigned char* text) {
    return {FORMAT_ARG_TEXT, 0, 0.0, reinterpret_cast<const char*>(text), 0};
}
inline FormatArg MakeFormatArg(char* text) { return {FORMAT_ARG_TEXT, 0, 0.0, text, 0}; }
inline FormatArg MakeFormatArg(unsigned char* text) {
    return {FORMAT_ARG_TEXT, 0, 0.0, reinterpret_cast<const char*>(text), 0};
}
inline FormatArg MakeFormatArg(std::nullptr_t) { return {FORMAT_ARG_TEXT, 0, 0.0, nullptr, 0}; }
template <typename T>
inline FormatArg MakeFormatArg(T value) {
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>,
                  "report values are numbers or texts");
    if constexpr (std::is_floating_point_v<T>) {
        return {FORMAT_ARG_REAL, 0, static_cast<double>(value), nullptr, 0};
    } else if constexpr (std::is_enum_v<T>) {
        return {FORMAT_ARG_INT, static_cast<int64_t>(value), 0.0, nullptr, sizeof(T) <= 4};
    } else if constexpr (std::is_signed_v<T>) {
        return {FORMAT_ARG_INT, static_cast<int64_t>(value), 0.0, nullptr, sizeof(T) <= 4};
    } else if constexpr (std::is_integral_v<T>) {
        return {FORMAT_ARG_UINT, static_cast<int64_t>(static_cast<uint64_t>(value)), 0.0, nullptr,
                sizeof(T) <= 4};
    } else {
        return {FORMAT_ARG_NONE, 0, 0.0, nullptr, 0};  // unreachable: the assertion above fails
    }
}
