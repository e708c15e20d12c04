// The data keys: the constants from which DeriveDataKeys builds the pack-name length table and
// the script-file key. The tools that write packs and compiled scripts use these same
// definitions, so they are defined here once and nowhere else.
#pragma once

#include <cstdint>

// Exchanges applied in this order to the identity table of 256 entries: entry a and entry b
// trade places. A pack directory stores a name of n bytes with the length byte
// 255 - (the index at which the finished table holds n).
inline constexpr uint8_t PACK_NAME_LENGTH_EXCHANGES[12][2] = {
    {3, 200}, {5, 17},  {8, 251},  {10, 99},  {12, 40},  {14, 77},
    {16, 130}, {20, 60}, {24, 180}, {31, 222}, {45, 111}, {64, 150},
};

// The text whose CRC-32 (its bytes up to the terminating NUL) is the script-file key, stored
// most significant byte first.
inline constexpr char SCRIPT_FILE_KEY_TEXT[] = "krengine/475 script scramble";
