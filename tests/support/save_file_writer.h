// Save-file writer for tests, the fuzz seeds and benchmarks: raw items of every kind (whole
// variables, single elements, CGs) built byte by byte, and whole save files made of entries
// whose streams can be cut, lied about or damaged, so a test can craft any bad file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Raw variable items. dims empty: one element (the values vector then holds one value).
std::vector<uint8_t> RawIntegerItem(const std::vector<uint32_t>& dims, const std::vector<int64_t>& values);
std::vector<uint8_t> RawRealItem(const std::vector<uint32_t>& dims, const std::vector<double>& values);
std::vector<uint8_t> RawStringItem(const std::vector<uint32_t>& dims, const std::vector<std::string>& texts);
// A raw CG item: the record word, the pixel byte count, a 1536-byte record holding width and
// height (and the given position and blend mode, which a load must not restore) and the pixels.
std::vector<uint8_t> RawCgItem(int32_t width, int32_t height, const std::vector<uint8_t>& pixels,
                               uint32_t recordWord = 1536, int64_t x = 0, uint8_t blendMode = 0);

// One entry of a crafted file.
struct SaveEntrySpec {
    uint32_t slot;
    uint8_t kind;                    // 0 variable, 1 CG
    std::vector<uint8_t> raw;        // the raw item, compressed by the writer
    int64_t streamSizeField = -1;    // written instead of the real stream size when >= 0
    int64_t rawSizeField = -1;       // written instead of the real raw size when >= 0
    bool damageStream = false;       // flips a byte in the middle of the stream
};
// A save file: header ("KRSD", version, entry count, 1024), index and the entries in order.
std::vector<uint8_t> BuildSaveFileImage(const std::vector<SaveEntrySpec>& entries, uint32_t version = 312);

// Little-endian word at offset of a file image.
uint32_t SaveWord(const std::vector<uint8_t>& bytes, size_t offset);
// The index entry of slot k (1..1024).
uint32_t SaveIndexEntry(const std::vector<uint8_t>& file, uint32_t k);
// The raw item of the entry at offset, inflated (empty when it does not inflate).
std::vector<uint8_t> InflateSaveEntry(const std::vector<uint8_t>& file, uint32_t offset);
