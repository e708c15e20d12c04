// Shift-JIS text helpers of the variable commands: character stepping, code page 932 width
// conversion tables and case mappings.
#include "script/variable_text.h"

#include <cstring>

#include "core/object_tree.h"
#include "core/pack_files.h"
#include "script/variables.h"

int32_t CharacterWidth(const char* p) {
    uint8_t b = static_cast<uint8_t>(*p);
    // A lead byte followed by the terminator counts as one byte, so stepping by this width never
    // passes the '\0'.
    return (ShiftJisLeadBytes[b] && p[1] != '\0') ? 2 : 1;
}

int64_t CountCharacters(const char* text) {
    int64_t n = 0;
    // An "a" followed by one two-byte character counts 2 from 3 bytes.
    for (const char* p = text; *p != '\0'; p += CharacterWidth(p)) ++n;
    return n;
}

// Double-byte forms of ASCII 0x20..0x7E (the classic code page 932 table: the quotes, back
// quote, yen sign and overline are the typographic forms).
static const uint16_t FullWidthAscii[95] = {
    0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166, 0x8169, 0x816A, 0x8196, 0x817B,
    0x8143, 0x817C, 0x8144, 0x815E, 0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254, 0x8255, 0x8256,
    0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148, 0x8197, 0x8260, 0x8261, 0x8262,
    0x8263, 0x8264, 0x8265, 0x8266, 0x8267, 0x8268, 0x8269, 0x826A, 0x826B, 0x826C, 0x826D, 0x826E,
    0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275, 0x8276, 0x8277, 0x8278, 0x8279, 0x816D,
    0x818F, 0x816E, 0x814F, 0x8151, 0x8165, 0x8281, 0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287,
    0x8288, 0x8289, 0x828A, 0x828B, 0x828C, 0x828D, 0x828E, 0x828F, 0x8290, 0x8291, 0x8292, 0x8293,
    0x8294, 0x8295, 0x8296, 0x8297, 0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8150,
};

// Double-byte forms of the half-width katakana and punctuation 0xA1..0xDF.
static const uint16_t FullWidthKatakana[63] = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342, 0x8344, 0x8346, 0x8348, 0x8383,
    0x8385, 0x8387, 0x8362, 0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A, 0x834C, 0x834E,
    0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E, 0x8360, 0x8363, 0x8365, 0x8367,
    0x8369, 0x836A, 0x836B, 0x836C, 0x836D, 0x836E, 0x8371, 0x8374, 0x8377, 0x837A, 0x837D, 0x837E,
    0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389, 0x838A, 0x838B, 0x838C, 0x838D, 0x838F,
    0x8393, 0x814A, 0x814B,
};

// The double-byte form of a single byte, or 0 when it has none.
static uint16_t FullWidthOf(uint8_t b) {
    // Each table is indexed by the offset from its range start, so 'A' (0x41) reads FullWidthAscii
    // entry 0x21.
    if (b >= 0x20 && b <= 0x7E) return FullWidthAscii[b - 0x20];
    if (b >= 0xA1 && b <= 0xDF) return FullWidthKatakana[b - 0xA1];
    return 0;
}

// The single byte of a double-byte character, or 0 when it has none (the inverse table).
static uint8_t HalfWidthOf(uint16_t code) {
    // A linear search of the ASCII table, then the katakana table. The first equal entry gives the
    // byte, offset back from its range start, so the result inverts FullWidthOf.
    for (int i = 0; i < 95; ++i) {
        if (FullWidthAscii[i] == code) return static_cast<uint8_t>(0x20 + i);
    }
    for (int i = 0; i < 63; ++i) {
        if (FullWidthKatakana[i] == code) return static_cast<uint8_t>(0xA1 + i);
    }
    return 0;
}

std::string HalfToFullWidth(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0';) {
        int32_t w = CharacterWidth(p);
        // Only single-byte characters with a table entry change. Two-byte characters, and bytes
        // outside 0x20..0x7E and 0xA1..0xDF, are copied as they are.
        uint16_t full = w == 1 ? FullWidthOf(static_cast<uint8_t>(*p)) : 0;
        if (full != 0) {
            // The high byte is written first, the order that FullToHalfWidth combines when it
            // reads the pair back.
            out += static_cast<char>(full >> 8);
            out += static_cast<char>(full & 0xFF);
        } else {
            out.append(p, static_cast<size_t>(w));
        }
        p += w;
    }
    return out;
}

std::string FullToHalfWidth(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0';) {
        int32_t w = CharacterWidth(p);
        uint8_t half = 0;
        if (w == 2) {
            // The two bytes are combined high byte first, matching how the table codes are
            // written.
            half = HalfWidthOf(static_cast<uint16_t>((static_cast<uint8_t>(p[0]) << 8) | static_cast<uint8_t>(p[1])));
        }
        if (half != 0) out += static_cast<char>(half);
        else out.append(p, static_cast<size_t>(w));
        p += w;
    }
    return out;
}

void UpperCaseAscii(char* text) {
    // Stepping by character width skips trail bytes, which can fall in 'a'..'z' and must stay
    // unchanged.
    for (char* p = text; *p != '\0'; p += CharacterWidth(p)) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
}

// Full-width Latin letters: Ａ..Ｚ 0x8260..0x8279, ａ..ｚ 0x8281..0x829A.
static void MapMultibyteCase(char* text, bool upper) {
    for (char* p = text; *p != '\0';) {
        int32_t w = CharacterWidth(p);
        if (w == 1) {
            // Single-byte ASCII letters are mapped too, so both forms change case.
            if (upper && *p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
            if (!upper && *p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
        } else if (static_cast<uint8_t>(p[0]) == 0x82) {
            uint8_t t = static_cast<uint8_t>(p[1]);
            // Subtracting 0x21 maps trail bytes 0x81..0x9A onto 0x60..0x79, so 0x81 becomes 0x60;
            // adding 0x21 does the reverse.
            if (upper && t >= 0x81 && t <= 0x9A) p[1] = static_cast<char>(t - 0x21);
            if (!upper && t >= 0x60 && t <= 0x79) p[1] = static_cast<char>(t + 0x21);
        }
        p += w;
    }
}

void UpperCaseMultibyte(char* text) { MapMultibyteCase(text, true); }
void LowerCaseMultibyte(char* text) { MapMultibyteCase(text, false); }
