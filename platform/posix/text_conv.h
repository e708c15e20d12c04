// Text conversion between the engine's Shift-JIS (CP932) bytes and UTF-8, through iconv with
// "CP932" (never "SHIFT_JIS", which maps some bytes differently).
#pragma once

#include <cstddef>
#include <string>

// Converts CP932 bytes to UTF-8. Bytes that do not convert become U+FFFD; the result is always
// valid UTF-8.
std::string Cp932ToUtf8(const char* text, size_t length);
std::string Cp932ToUtf8(const char* text);
// Converts UTF-8 to CP932. Returns 0 on success, -1 when a character has no CP932 form (out then
// holds the part that converted).
int Utf8ToCp932(const char* text, size_t length, std::string* out);
