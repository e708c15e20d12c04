// Shift-JIS text helpers of the variable commands: character stepping, the half-width /
// full-width conversions of code page 932 and the case mappings. (UpperCaseAscii
// and CountCharacters are declared in script/variables.h; LowerCaseAscii in core/pack_files.h.)
#pragma once

#include <cstdint>
#include <string>

// Bytes of the character at p: 2 at a lead byte followed by a byte that is not the NUL, else 1.
int32_t CharacterWidth(const char* p);

// Every single-byte character with a code page 932 double-byte form (ASCII 0x20..0x7E and the
// half-width katakana 0xA1..0xDF) replaced by that form; two-byte characters copied.
std::string HalfToFullWidth(const char* text);
// Every two-byte character with a single-byte form replaced by it; others copied.
std::string FullToHalfWidth(const char* text);

// Case mappings with the multibyte rule: ASCII letters and the full-width Latin letters
// (0x8260..0x8279 upper, 0x8281..0x829A lower), in place.
void UpperCaseMultibyte(char* text);
void LowerCaseMultibyte(char* text);
