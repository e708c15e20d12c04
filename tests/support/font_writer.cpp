// The rectangle TrueType writer: the tables FreeType and fontconfig read (OS/2, cmap format 4,
// glyf and loca, head, hhea, hmtx, maxp, name, post), big-endian, each padded to four bytes.
#include "tests/support/font_writer.h"

#include <algorithm>
#include <fstream>
#include <map>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes big-endian, high byte first, as every TrueType table is stored.
void U16(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void U32(Bytes& b, uint32_t v) {
    U16(b, v >> 16);
    U16(b, v & 0xFFFF);
}
// Keeps the low 16 bits in two's complement, so -1000 is written as FC 18.
void I16(Bytes& b, int32_t v) { U16(b, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(v)))); }

constexpr int32_t UNITS_PER_EM = TEST_FONT_CELL * TEST_FONT_UNITS_PER_PIXEL;  // 1000
constexpr int32_t ASCENT_UNITS = TEST_FONT_ASCENT * TEST_FONT_UNITS_PER_PIXEL;
// Descent is the part of the em below the baseline, so ascent plus descent always equals
// UNITS_PER_EM.
constexpr int32_t DESCENT_UNITS = UNITS_PER_EM - ASCENT_UNITS;

// One glyph outline: a clockwise four-point contour per rectangle.
Bytes GlyphData(const TestGlyph& g) {
    Bytes b;
    // A glyph without rectangles gets zero bytes, so its loca entry equals the next glyph's start
    // and it has no outline.
    if (g.rects.empty()) return b;
    int32_t xMin = INT32_MAX, yMin = INT32_MAX, xMax = INT32_MIN, yMax = INT32_MIN;
    std::vector<std::pair<int32_t, int32_t>> points;
    for (const TestGlyphRect& r : g.rects) {
        const int32_t x0 = r.x * TEST_FONT_UNITS_PER_PIXEL, x1 = (r.x + r.w) * TEST_FONT_UNITS_PER_PIXEL;
        // Flips rows: pixel y counts down from the cell top, while font y counts up from the
        // baseline, TEST_FONT_ASCENT pixels below the top. A rectangle at r.y = 0 therefore has
        // its top at ASCENT_UNITS.
        const int32_t y1 = (TEST_FONT_ASCENT - r.y) * TEST_FONT_UNITS_PER_PIXEL;
        const int32_t y0 = (TEST_FONT_ASCENT - r.y - r.h) * TEST_FONT_UNITS_PER_PIXEL;
        // The order bottom-left, top-left, top-right, bottom-right runs clockwise in the y-up
        // space, the direction TrueType uses for filled outlines.
        points.insert(points.end(), {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
        xMin = std::min(xMin, x0);
        xMax = std::max(xMax, x1);
        yMin = std::min(yMin, y0);
        yMax = std::max(yMax, y1);
    }
    I16(b, static_cast<int32_t>(g.rects.size()));
    I16(b, xMin);
    I16(b, yMin);
    I16(b, xMax);
    I16(b, yMax);
    // Each contour ends at its fourth point, so two rectangles give end points 3 and 7.
    for (size_t c = 0; c < g.rects.size(); c++) U16(b, static_cast<uint32_t>(c * 4 + 3));
    U16(b, 0);  // no instructions
    for (size_t i = 0; i < points.size(); i++) b.push_back(0x01);  // on curve, 16-bit deltas
    int32_t last = 0;
    for (const auto& p : points) {
        // Coordinates are stored as deltas from the previous point, starting from 0: x values 100,
        // 100, 300, 300 become 100, 0, 200, 0.
        I16(b, p.first - last);
        last = p.first;
    }
    last = 0;
    for (const auto& p : points) {
        I16(b, p.second - last);
        last = p.second;
    }
    while (b.size() % 4 != 0) b.push_back(0);
    return b;
}

Bytes Cmap(const std::vector<TestGlyph>& glyphs) {
    // std::map sorts by code point, and format 4 needs its segments in increasing order. A
    // duplicate code point keeps the later glyph.
    std::map<uint32_t, uint32_t> codes;  // code point -> glyph index (glyph 0 is .notdef)
    for (size_t i = 0; i < glyphs.size(); i++) codes[glyphs[i].codePoint] = static_cast<uint32_t>(i + 1);
    // One single-code segment per character, plus the closing 0xFFFF segment that format 4
    // requires.
    const uint32_t segments = static_cast<uint32_t>(codes.size()) + 1;
    Bytes sub;
    U16(sub, 4);
    // The 14-byte header and the 2-byte pad make 16. The four arrays (end codes, start codes,
    // deltas and range offsets) add 8 bytes per segment.
    U16(sub, 16 + segments * 8);
    U16(sub, 0);
    U16(sub, segments * 2);
    // power becomes the largest power of two not above segments, and log is its exponent. For 5
    // segments: power 4 and log 2, giving searchRange 8, entrySelector 2 and rangeShift 10 - 8 =
    // 2.
    uint32_t power = 1, log = 0;
    while (power * 2 <= segments) {
        power *= 2;
        log += 1;
    }
    U16(sub, power * 2);
    U16(sub, log);
    U16(sub, segments * 2 - power * 2);
    for (const auto& [code, glyph] : codes) U16(sub, code);
    U16(sub, 0xFFFF);
    U16(sub, 0);  // reserved pad
    for (const auto& [code, glyph] : codes) U16(sub, code);
    U16(sub, 0xFFFF);
    // idDelta maps a code to its glyph modulo 65536, so code 65 for glyph 1 stores (1 - 65) &
    // 0xFFFF = 0xFFC0.
    for (const auto& [code, glyph] : codes) U16(sub, (glyph - code) & 0xFFFF);
    // The closing segment's delta of 1 sends 0xFFFF to glyph 0, since 0xFFFF + 1 wraps to 0.
    U16(sub, 1);
    // Every idRangeOffset is zero, so a lookup uses idDelta alone.
    for (uint32_t i = 0; i < segments; i++) U16(sub, 0);
    Bytes b;
    // The cmap header is version 0 with one encoding record. The subtable offset of 12 is the
    // 4-byte header plus that one 8-byte record.
    U16(b, 0);
    U16(b, 1);
    U16(b, 3);  // Windows
    U16(b, 1);  // Unicode BMP
    U32(b, 12);
    b.insert(b.end(), sub.begin(), sub.end());
    return b;
}

Bytes Name(const std::string& family) {
    const std::pair<uint32_t, std::string> names[] = {{1, family}, {2, "Regular"}, {4, family}, {6, family}};
    Bytes strings, b;
    U16(b, 0);
    U16(b, 4);
    // String storage starts after the 6-byte header and four 12-byte name records.
    U16(b, 6 + 4 * 12);
    for (const auto& [id, text] : names) {
        U16(b, 3);
        U16(b, 1);
        U16(b, 0x0409);
        U16(b, id);
        // Lengths are in bytes, two per character, because each char is widened to one UTF-16BE
        // unit.
        U16(b, static_cast<uint32_t>(text.size() * 2));
        U16(b, static_cast<uint32_t>(strings.size()));
        for (char c : text) U16(strings, static_cast<uint8_t>(c));  // ASCII as UTF-16BE
    }
    b.insert(b.end(), strings.begin(), strings.end());
    return b;
}

Bytes Os2(const std::vector<TestGlyph>& glyphs) {
    Bytes b;
    U16(b, 1);      // version
    I16(b, 500);    // average width
    U16(b, 400);    // weight
    U16(b, 5);      // width class
    U16(b, 0);      // embedding
    for (int i = 0; i < 10; i++) I16(b, 0);  // sub/superscript and strikeout
    I16(b, 0);      // family class
    for (int i = 0; i < 10; i++) b.push_back(0);  // panose
    U32(b, 1);      // Basic Latin
    U32(b, 0);
    U32(b, 0);
    U32(b, 0);
    for (char c : std::string("KRTS")) b.push_back(static_cast<uint8_t>(c));
    U16(b, 0x40);   // regular
    // With no glyphs, first stays 0xFFFF and lastCode stays 0.
    uint32_t first = 0xFFFF, lastCode = 0;
    for (const TestGlyph& g : glyphs) {
        first = std::min(first, g.codePoint);
        lastCode = std::max(lastCode, g.codePoint);
    }
    U16(b, first);
    U16(b, lastCode);
    I16(b, ASCENT_UNITS);
    I16(b, -DESCENT_UNITS);
    I16(b, 0);
    U16(b, ASCENT_UNITS);
    U16(b, DESCENT_UNITS);
    U32(b, 1);      // Latin 1 code page
    U32(b, 0);
    return b;
}

// Sums big-endian 32-bit words, zero-filling a final partial word; the unsigned sum wraps modulo
// 2^32.
uint32_t Checksum(const Bytes& t) {
    uint32_t sum = 0;
    for (size_t i = 0; i < t.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; k++) word = word << 8 | (i + k < t.size() ? t[i + k] : 0);
        sum += word;
    }
    return sum;
}

}  // namespace

std::vector<uint8_t> WriteRectangleFont(const std::string& family, const std::vector<TestGlyph>& glyphs,
                                        bool fixedPitch) {
    // Glyph 0 is the .notdef, so entry i of glyphs becomes glyph i + 1, matching the indexes Cmap
    // assigns.
    const uint32_t count = static_cast<uint32_t>(glyphs.size()) + 1;
    Bytes glyf, loca, hmtx;
    U32(loca, 0);  // .notdef: no outline, so glyph 1 starts where it starts
    U32(loca, 0);
    U16(hmtx, UNITS_PER_EM / 2);  // .notdef: empty, half a cell
    I16(hmtx, 0);
    uint32_t maxPoints = 0, maxContours = 0, maxAdvance = UNITS_PER_EM / 2;
    for (const TestGlyph& g : glyphs) {
        Bytes data = GlyphData(g);
        glyf.insert(glyf.end(), data.begin(), data.end());
        // loca holds long offsets, as head's indexToLocFormat of 1 declares. It has count + 1
        // entries, and each glyph's end is the next glyph's start.
        U32(loca, static_cast<uint32_t>(glyf.size()));
        const uint32_t advance = static_cast<uint32_t>(g.advance * TEST_FONT_UNITS_PER_PIXEL);
        maxAdvance = std::max(maxAdvance, advance);
        U16(hmtx, advance);
        I16(hmtx, g.rects.empty() ? 0 : g.rects[0].x * TEST_FONT_UNITS_PER_PIXEL);
        maxPoints = std::max(maxPoints, static_cast<uint32_t>(g.rects.size() * 4));
        maxContours = std::max(maxContours, static_cast<uint32_t>(g.rects.size()));
    }
    Bytes head;
    U32(head, 0x00010000);
    U32(head, 0x00010000);
    U32(head, 0);           // checksum adjustment
    U32(head, 0x5F0F3CF5);
    U16(head, 0x000B);
    U16(head, UNITS_PER_EM);
    for (int i = 0; i < 4; i++) U32(head, 0);  // created, modified
    I16(head, 0);
    I16(head, -DESCENT_UNITS);
    I16(head, UNITS_PER_EM);
    I16(head, ASCENT_UNITS);
    U16(head, 0);   // mac style
    U16(head, 8);   // lowest readable size
    I16(head, 2);
    I16(head, 1);   // long loca offsets
    I16(head, 0);
    Bytes hhea;
    U32(hhea, 0x00010000);
    I16(hhea, ASCENT_UNITS);
    I16(hhea, -DESCENT_UNITS);
    I16(hhea, 0);
    U16(hhea, maxAdvance);
    I16(hhea, 0);
    I16(hhea, 0);
    I16(hhea, UNITS_PER_EM);
    I16(hhea, 1);
    I16(hhea, 0);
    I16(hhea, 0);
    for (int i = 0; i < 4; i++) I16(hhea, 0);
    I16(hhea, 0);
    // numberOfHMetrics equals the glyph count, so every glyph has its own advance and bearing pair
    // in hmtx.
    U16(hhea, count);
    Bytes maxp;
    U32(maxp, 0x00010000);
    // Version 1.0 maxp carries the glyph count and the largest point and contour counts gathered
    // in the loop above.
    U16(maxp, count);
    U16(maxp, maxPoints);
    U16(maxp, maxContours);
    U16(maxp, 0);
    U16(maxp, 0);
    U16(maxp, 2);   // zones
    for (int i = 0; i < 8; i++) U16(maxp, 0);
    Bytes post;
    U32(post, 0x00030000);
    U32(post, 0);
    I16(post, -100);
    I16(post, 50);
    U32(post, fixedPitch ? 1 : 0);
    for (int i = 0; i < 4; i++) U32(post, 0);

    // Records come out in this order, which is ascending by tag bytes, since uppercase "OS/2"
    // sorts before the lowercase tags.
    const std::vector<std::pair<std::string, Bytes>> tables = {
        {"OS/2", Os2(glyphs)}, {"cmap", Cmap(glyphs)}, {"glyf", glyf}, {"head", head}, {"hhea", hhea},
        {"hmtx", hmtx},        {"loca", loca},         {"maxp", maxp}, {"name", Name(family)}, {"post", post},
    };
    Bytes out;
    const uint32_t n = static_cast<uint32_t>(tables.size());
    U32(out, 0x00010000);
    U16(out, n);
    U16(out, 128);  // search range for 10 tables: 8 * 16
    U16(out, 3);
    // entrySelector 3 and rangeShift 160 - 128 = 32 follow from the same ten-table count.
    U16(out, n * 16 - 128);
    // Table data starts after the 12-byte offset table and one 16-byte record per table, which is
    // 172 bytes for ten tables.
    uint32_t offset = 12 + n * 16;
    for (const auto& [tag, data] : tables) {
        for (char c : tag) out.push_back(static_cast<uint8_t>(c));
        U32(out, Checksum(data));
        U32(out, offset);
        U32(out, static_cast<uint32_t>(data.size()));
        // Offsets advance by each size rounded up to four, matching the padding written below,
        // while the recorded length stays unpadded.
        offset += static_cast<uint32_t>((data.size() + 3) / 4 * 4);
    }
    for (const auto& [tag, data] : tables) {
        out.insert(out.end(), data.begin(), data.end());
        while (out.size() % 4 != 0) out.push_back(0);
    }
    return out;
}

bool WriteRectangleFontFile(const std::string& path, const std::string& family, const std::vector<TestGlyph>& glyphs) {
    const std::vector<uint8_t> bytes = WriteRectangleFont(family, glyphs);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // true only if the file opened and the write succeeded; the file is closed when out leaves
    // scope.
    return static_cast<bool>(out);
}
