// CP932 <-> UTF-8 conversion: round trips, the 0x5C second byte, bad input.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/posix/text_conv.h"

namespace {

struct RoundTrip {
    const char* cp932;
    const char* utf8;
};

TEST(TextConv, JapaneseRoundTrips) {
    const RoundTrip table[] = {
        {"abc", "abc"},
        {"\x95\x5C", "表"},                    // second byte is "\"
        {"\x95\x5C\\x", "表\\x"},               // a real backslash after it stays one
        {"\x82\xA0\x82\xA2", "あい"},
        {"\x83\x5C\x83\x74\x83\x67", "ソフト"},   // 0x5C again
        {"\xB1\xB2", "ｱｲ"},                     // half-width katakana, one byte each
        {"\x87\x40", "①"},                     // NEC row: CP932, not SHIFT_JIS
        {"\x81\x60", "～"},                     // CP932's FULLWIDTH TILDE, not WAVE DASH
    };
    for (const RoundTrip& row : table) {
        EXPECT_EQ(Cp932ToUtf8(row.cp932), row.utf8) << row.utf8;
        std::string back;
        EXPECT_EQ(Utf8ToCp932(row.utf8, std::strlen(row.utf8), &back), 0) << row.utf8;
        EXPECT_EQ(back, row.cp932) << row.utf8;
    }
}

TEST(TextConv, InvalidCp932BecomesReplacementCharacters) {
    const RoundTrip table[] = {
        {"a\x81", "a\xEF\xBF\xBD"},                  // lead byte cut off at the end
        {"\x81 b", "\xEF\xBF\xBD b"},                // lead byte without a trail keeps the space
        {"\xFF" "a", "\xEF\xBF\xBD" "a"},            // not a CP932 byte
        {"\x85\x40x", "\xEF\xBF\xBD" "x"},           // unassigned pair counts as one character
    };
    for (const RoundTrip& row : table) {
        EXPECT_EQ(Cp932ToUtf8(row.cp932), row.utf8) << row.cp932;
    }
    EXPECT_EQ(Cp932ToUtf8(nullptr), "");
    EXPECT_EQ(Cp932ToUtf8("a\0b", 3), std::string("a\0b", 3));
}

TEST(TextConv, Utf8WithoutCp932FormFails) {
    std::string out;
    const char* emoji = "ab\xF0\x9F\x98\x80";
    EXPECT_EQ(Utf8ToCp932(emoji, std::strlen(emoji), &out), -1);
    EXPECT_EQ(out, "ab");  // the part before it converted
    const char* broken = "x\xE3\x81";
    EXPECT_EQ(Utf8ToCp932(broken, std::strlen(broken), &out), -1);
}

TEST(TextConv, LongTextCrossesTheWorkBuffer) {
    std::string utf8, cp932;
    for (int i = 0; i < 3000; i++) {
        utf8 += "表a";
        cp932 += "\x95\x5C" "a";
    }
    EXPECT_EQ(Cp932ToUtf8(cp932.data(), cp932.size()), utf8);
    std::string back;
    EXPECT_EQ(Utf8ToCp932(utf8.data(), utf8.size(), &back), 0);
    EXPECT_EQ(back, cp932);
}

}  // namespace
