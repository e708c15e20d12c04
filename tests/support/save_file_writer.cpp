// Save-file writer for tests (see save_file_writer.h).
#include "tests/support/save_file_writer.h"

#include <zlib.h>

#include <cstring>

namespace {

// All words are little-endian: the least significant byte is pushed first.
void U32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; i++) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void U64(std::vector<uint8_t>* out, uint64_t v) {
    for (int i = 0; i < 8; i++) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Put32 overwrites four bytes that are already in place, so at + 3 must lie inside the vector.
void Put32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Each variable item opens with its type word (1 integer, 2 real, 3 string for the callers below),
// the number of dimensions and each dimension.
void Head(std::vector<uint8_t>* out, uint32_t type, const std::vector<uint32_t>& dims) {
    U32(out, type);
    U32(out, static_cast<uint32_t>(dims.size()));
    for (uint32_t d : dims) U32(out, d);
}

}  // namespace

std::vector<uint8_t> RawIntegerItem(const std::vector<uint32_t>& dims, const std::vector<int64_t>& values) {
    std::vector<uint8_t> out;
    Head(&out, 1, dims);
    // The payload size is 8 bytes per value; for example, three values give 24, and the values
    // follow as 64-bit two's-complement words.
    U32(&out, static_cast<uint32_t>(values.size() * 8));
    for (int64_t v : values) U64(&out, static_cast<uint64_t>(v));
    return out;
}

std::vector<uint8_t> RawRealItem(const std::vector<uint32_t>& dims, const std::vector<double>& values) {
    std::vector<uint8_t> out;
    Head(&out, 2, dims);
    U32(&out, static_cast<uint32_t>(values.size() * 8));
    for (double v : values) {
        uint64_t bits;
        // memcpy copies the double's bit pattern into the integer without reinterpreting it
        // through a cast.
        std::memcpy(&bits, &v, 8);
        U64(&out, bits);
    }
    return out;
}

std::vector<uint8_t> RawStringItem(const std::vector<uint32_t>& dims, const std::vector<std::string>& texts) {
    std::vector<uint8_t> out;
    Head(&out, 3, dims);
    uint32_t total = 0;
    // Each text counts as a 4-byte length plus its bytes; for example, {"ab", "c"} gives 6 + 5 =
    // 11.
    for (const std::string& t : texts) total += 4 + static_cast<uint32_t>(t.size());
    U32(&out, total);
    for (const std::string& t : texts) {
        U32(&out, static_cast<uint32_t>(t.size()));
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

std::vector<uint8_t> RawCgItem(int32_t width, int32_t height, const std::vector<uint8_t>& pixels,
                               uint32_t recordWord, int64_t x, uint8_t blendMode) {
    std::vector<uint8_t> out;
    U32(&out, recordWord);
    U32(&out, static_cast<uint32_t>(pixels.size()));
    size_t record = out.size();
    // The record is 1536 zero bytes with a few fields filled in: x at offset 96 (8 bytes), width
    // at 112, height at 116, opacity at 120 and blend mode at 127. The default record word matches
    // this length.
    out.resize(record + 1536, 0);
    for (int i = 0; i < 8; i++) out[record + 96 + i] = static_cast<uint8_t>(static_cast<uint64_t>(x) >> (8 * i));
    Put32(&out, record + 112, static_cast<uint32_t>(width));
    Put32(&out, record + 116, static_cast<uint32_t>(height));
    out[record + 120] = 100;  // opacity 100
    out[record + 127] = blendMode;
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

std::vector<uint8_t> BuildSaveFileImage(const std::vector<SaveEntrySpec>& entries, uint32_t version) {
    std::vector<uint8_t> file;
    // The 16-byte header is followed by 1024 four-byte index slots; resizing to 4112 = 16 + 4096
    // zero-fills the index, so unused slots read 0.
    file.insert(file.end(), {'K', 'R', 'S', 'D'});
    U32(&file, version);
    U32(&file, static_cast<uint32_t>(entries.size()));
    U32(&file, 1024);
    file.resize(4112, 0);
    for (const SaveEntrySpec& e : entries) {
        // compressBound gives the worst-case size; compress2 at level 1 then sets streamSize to
        // the real length, and the resize trims the vector to it.
        uLongf streamSize = compressBound(static_cast<uLong>(e.raw.size()));
        std::vector<uint8_t> stream(streamSize);
        compress2(stream.data(), &streamSize, e.raw.data(), static_cast<uLong>(e.raw.size()), 1);
        stream.resize(streamSize);
        // The flipped byte is the middle one; for example, index 5 of a 10-byte stream.
        if (e.damageStream && !stream.empty()) stream[stream.size() / 2] ^= 0x5A;
        // The index records the offset of this entry's header, that is, the file size before the
        // entry is written. A slot outside 1..1024 still gets an entry but no index slot, and a
        // repeated slot overwrites the earlier offset.
        if (e.slot >= 1 && e.slot <= 1024) Put32(&file, 16 + 4 * (e.slot - 1), static_cast<uint32_t>(file.size()));
        // The entry header is 16 bytes (slot, kind with 1, 0, 0, stream size, raw size), then the
        // stream; InflateSaveEntry reads the sizes at +8 and +12 and the stream from +16.
        U32(&file, e.slot);
        file.insert(file.end(), {e.kind, 1, 0, 0});
        U32(&file, e.streamSizeField >= 0 ? static_cast<uint32_t>(e.streamSizeField) : static_cast<uint32_t>(stream.size()));
        U32(&file, e.rawSizeField >= 0 ? static_cast<uint32_t>(e.rawSizeField) : static_cast<uint32_t>(e.raw.size()));
        file.insert(file.end(), stream.begin(), stream.end());
    }
    return file;
}

uint32_t SaveWord(const std::vector<uint8_t>& bytes, size_t offset) {
    // A word that runs past the end reads as 0, the same as an unused index slot.
    if (offset + 4 > bytes.size()) return 0;
    return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 | uint32_t{bytes[offset + 2]} << 16 |
           uint32_t{bytes[offset + 3]} << 24;
}

// Slot 1 is at offset 16 and slot 1024 at 4108.
uint32_t SaveIndexEntry(const std::vector<uint8_t>& file, uint32_t k) { return SaveWord(file, 16 + 4 * (k - 1)); }

std::vector<uint8_t> InflateSaveEntry(const std::vector<uint8_t>& file, uint32_t offset) {
    uint32_t streamSize = SaveWord(file, offset + 8);
    uint32_t rawSize = SaveWord(file, offset + 12);
    // The sum is taken in 64 bits, so a large streamSize cannot wrap around and pass the bounds
    // check.
    if (offset + 16 + uint64_t{streamSize} > file.size()) return {};
    std::vector<uint8_t> raw(rawSize);
    uLongf got = rawSize;
    // A raw size of 0, a failed inflate and a short result all give an empty vector.
    if (uncompress(raw.data(), &got, file.data() + offset + 16, streamSize) != Z_OK || got != rawSize) return {};
    return raw;
}
