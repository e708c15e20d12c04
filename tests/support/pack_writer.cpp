// Pack writer: builds .kpf images entry by entry (stored or zlib, optional repair blocks and
// chosen damage) and appends pack data to an executable.
#include "tests/support/pack_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/data_files.h"
#include "core/data_keys.h"

namespace {

// The repair block size in bytes; RepairBlock and Damage both split the stored bytes by it.
constexpr uint32_t BLOCK = 1024;

// Appends v little-endian.
void PutU32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Overwrites four bytes in place, little-endian; at + 4 must lie within out.
void SetU32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> StoredBytes(const PackWriterEntry& e) {
    if (!e.compress) return e.data;
    uLongf size = compressBound(static_cast<uLong>(e.data.size()));
    std::vector<uint8_t> out(size);
    // Fastest zlib level; size goes in as the buffer's capacity and comes back as the stream's
    // length.
    compress2(out.data(), &size, e.data.data(), static_cast<uLong>(e.data.size()), Z_BEST_SPEED);
    out.resize(size);
    return out;
}

// u32 parity length, u32 block count, the block checks and the parity block; or a bare 0.
std::vector<uint8_t> RepairBlock(const std::vector<uint8_t>& stored, bool parity) {
    std::vector<uint8_t> out;
    if (!parity) {
        PutU32(&out, 0);
        return out;
    }
    // Rounds up: 3000 bytes make 3 blocks of 1024, 1024 and 952; empty data makes 0 blocks.
    uint32_t blocks = static_cast<uint32_t>((stored.size() + BLOCK - 1) / BLOCK);
    PutU32(&out, BLOCK);
    PutU32(&out, blocks);
    std::vector<uint8_t> xorAll(BLOCK, 0);
    for (uint32_t j = 0; j < blocks; ++j) {
        size_t start = static_cast<size_t>(j) * BLOCK;
        size_t length = std::min<size_t>(BLOCK, stored.size() - start);
        uint32_t crc = static_cast<uint32_t>(crc32(0, stored.data() + start, static_cast<uInt>(length)));
        // Keeps only the low 16 bits of each block's CRC-32, low byte first.
        out.push_back(static_cast<uint8_t>(crc));
        out.push_back(static_cast<uint8_t>(crc >> 8));
        // A short last block is XORed as if padded with zeros, so any one block equals the parity
        // XOR all the others.
        for (size_t p = 0; p < length; ++p) xorAll[p] ^= stored[start + p];
    }
    // For 3000 bytes the repair block is 8 + 3 * 2 + 1024 = 1038 bytes.
    out.insert(out.end(), xorAll.begin(), xorAll.end());
    return out;
}

void Damage(std::vector<uint8_t>* stored, const PackWriterEntry& e) {
    for (uint32_t j : e.damagedBlocks) {
        size_t start = static_cast<size_t>(j) * BLOCK;
        // Blocks past the stored bytes are ignored.
        if (start >= stored->size()) continue;
        // The damaged byte, at damageOffset clamped to the block, is XORed with 0x5A; offset 900
        // in block 2 of 3000 bytes is byte 2948.
        size_t length = std::min<size_t>(BLOCK, stored->size() - start);
        (*stored)[start + std::min<size_t>(e.damageOffset, length - 1)] ^= 0x5A;
    }
}

// The length table as the engine derives it.
std::vector<uint8_t> LengthTable() {
    std::vector<uint8_t> t(256);
    for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
    // Swapping pairs keeps the table a permutation, so each length sits at exactly one index.
    for (const auto& ex : PACK_NAME_LENGTH_EXCHANGES) std::swap(t[ex[0]], t[ex[1]]);
    return t;
}

}  // namespace

// Inverts LengthTable: it finds the index holding n and stores 255 minus it; n above 255 finds
// nothing and gives 0.
uint8_t PackNameLengthByte(uint32_t n) {
    std::vector<uint8_t> t = LengthTable();
    for (int i = 0; i < 256; ++i) {
        if (t[i] == n) return static_cast<uint8_t>(255 - i);
    }
    return 0;
}

std::vector<uint8_t> BuildPack(const std::vector<PackWriterEntry>& entries, uint32_t version, PackLayout* layout) {
    PackLayout local;
    // Fills the caller's layout if given, otherwise a discarded local, reset first so no old
    // entries remain.
    PackLayout& lay = layout != nullptr ? *layout : local;
    lay = PackLayout{};
    std::vector<uint8_t> dir, data;
    std::vector<size_t> positionFields;  // where each entry's data position goes in dir
    std::vector<uint32_t> dataStarts;
    for (const PackWriterEntry& e : entries) {
        std::vector<uint8_t> stored = StoredBytes(e);
        // The Adler-32 and parity are taken before Damage, so they describe the good bytes.
        uint32_t adler = static_cast<uint32_t>(adler32(1, stored.data(), static_cast<uInt>(stored.size())));
        std::vector<uint8_t> repair = RepairBlock(stored, e.parity);
        Damage(&stored, e);
        // Directory entries start after the 32-byte header.
        lay.entryOffsets.push_back(32 + static_cast<uint32_t>(dir.size()));
        // A given hash replaces the CRC-32 of the name bytes.
        uint32_t hash = e.hash ? *e.hash
                               : static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.name.data()),
                                                             static_cast<uInt>(e.name.size())));
        PutU32(&dir, hash);
        dir.push_back(PackNameLengthByte(static_cast<uint32_t>(e.name.size())));
        // Each name byte is stored inverted.
        for (char c : e.name) dir.push_back(static_cast<uint8_t>(c) ^ 0xFF);
        dir.push_back(e.kind);
        dir.push_back(e.compress ? 1 : 0);
        // Original size first, then the size of the stored bytes.
        PutU32(&dir, static_cast<uint32_t>(e.data.size()));
        PutU32(&dir, static_cast<uint32_t>(stored.size()));
        // The data position is unknown until the whole directory's size is, so a zero is written
        // and its place remembered.
        positionFields.push_back(dir.size());
        PutU32(&dir, 0);
        PutU32(&dir, adler);
        dataStarts.push_back(static_cast<uint32_t>(data.size()));
        lay.storedSizes.push_back(static_cast<uint32_t>(stored.size()));
        data.insert(data.end(), stored.begin(), stored.end());
        // Each entry's repair block follows its stored bytes directly.
        data.insert(data.end(), repair.begin(), repair.end());
    }
    // Data begins right after the header and directory; this second pass patches each entry's
    // position.
    uint32_t dataBase = 32 + static_cast<uint32_t>(dir.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        SetU32(&dir, positionFields[i], dataBase + dataStarts[i]);
        lay.dataOffsets.push_back(dataBase + dataStarts[i]);
    }
    // Header: magic, version, entry count and directory size, zero-padded to 32 bytes.
    std::vector<uint8_t> out = {'K', 'P', 'F', 0};
    PutU32(&out, version);
    PutU32(&out, static_cast<uint32_t>(entries.size()));
    PutU32(&out, static_cast<uint32_t>(dir.size()));
    out.resize(32, 0);
    out.insert(out.end(), dir.begin(), dir.end());
    out.insert(out.end(), data.begin(), data.end());
    lay.directorySize = static_cast<uint32_t>(dir.size());
    return out;
}

std::vector<uint8_t> AppendPackToExecutable(const std::vector<uint8_t>& exe, const std::vector<uint8_t>& pack,
                                            const std::vector<uint8_t>& preview) {
    // The tag is kept scrambled here so that this program's own bytes hold only the engine's
    // record, never a second copy of the tag.
    volatile const uint8_t scrambled[8] = {'K' ^ 0x33, 'R' ^ 0x33, '_' ^ 0x33, 'R' ^ 0x33, 'E' ^ 0x33, 'S' ^ 0x33, 0x33, 0x33};
    // The needle is the 8-byte tag plus 4 zero bytes of size field, so only an unpatched record
    // matches.
    uint8_t needle[12] = {};
    for (int i = 0; i < 8; ++i) needle[i] = scrambled[i] ^ 0x33;
    size_t found = SIZE_MAX;
    // The second match returns an empty result at once.
    for (auto it = exe.begin(); (it = std::search(it, exe.end(), needle, needle + 12)) != exe.end(); ++it) {
        if (found != SIZE_MAX) return {};  // more than one record
        found = static_cast<size_t>(it - exe.begin());
    }
    if (found == SIZE_MAX || exe.size() > UINT32_MAX) return {};
    std::vector<uint8_t> out = exe;
    // The record's size field gets exe's length, where the trailer begins.
    SetU32(&out, found + 8, static_cast<uint32_t>(exe.size()));
    out.insert(out.end(), {'K', 'R', 'E', 'R'});
    // The distance from the trailer's start to the pack: 16 trailer bytes plus the preview.
    PutU32(&out, 16 + static_cast<uint32_t>(preview.size()));
    PutU32(&out, static_cast<uint32_t>(preview.size()));
    PutU32(&out, 0);
    out.insert(out.end(), preview.begin(), preview.end());
    out.insert(out.end(), pack.begin(), pack.end());
    return out;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Truncates any old file; the result is false when the open or the write fails.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

std::vector<uint8_t> ReadFileBytesNative(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A missing or unreadable file gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string MakeScratchFolder() {
    std::random_device rd;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
        std::filesystem::path p = base / ("kr-test-" + std::to_string(rd()));
        // create_directory returns false when the name exists, so another random name is tried;
        // other errors throw.
        if (std::filesystem::create_directory(p)) return p.string();
    }
}

void RemoveFolderTree(const std::string& path) {
    std::error_code ec;
    // Errors, such as a missing folder, are ignored.
    std::filesystem::remove_all(path, ec);
}

std::vector<uint8_t> FakeExecutable() {
    volatile uint8_t mask = 0x21;
    // 300 bytes of 0xCC with the tag at 100-107 and a zero size field at 108-111, the one record
    // AppendPackToExecutable accepts.
    std::vector<uint8_t> exe(300, 0xCC);
    const char tag[] = {'K' ^ 0x21, 'R' ^ 0x21, '_' ^ 0x21, 'R' ^ 0x21, 'E' ^ 0x21, 'S' ^ 0x21, 0x21, 0x21};
    for (int i = 0; i < 8; ++i) exe[100 + i] = static_cast<uint8_t>(tag[i] ^ mask);
    for (int i = 0; i < 4; ++i) exe[108 + i] = 0;
    return exe;
}

std::vector<PackWriterEntry> RepairBlockPackEntries() {
    PackWriterEntry e;
    e.name = "r.bin";
    e.data = NoiseBytes(3000, 9);
    e.parity = true;
    e.damagedBlocks = {2};
    // Offset 900 still fits the 952-byte last block.
    e.damageOffset = 900;
    // z keeps r's data, parity and offset but is compressed; its first block is damaged at offset
    // 900, clamped if the block is shorter.
    PackWriterEntry z = e;
    z.name = "z.bin";
    z.compress = true;
    z.damagedBlocks = {0};
    return {e, z};
}

std::vector<PackWriterEntry> RobustnessPackEntries() {
    std::vector<PackWriterEntry> entries;
    entries.push_back(Entry("a.txt", "alpha"));
    entries.push_back(Entry("empty.dat", ""));
    PackWriterEntry stored;
    stored.name = "bg\\stored.bmp";
    // 2500 bytes give blocks of 1024, 1024 and 452; block 1 is damaged at the default offset 5.
    stored.data = NoiseBytes(2500, 1);
    stored.kind = DATA_KIND_BMP;
    stored.parity = true;
    stored.damagedBlocks = {1};
    entries.push_back(stored);
    PackWriterEntry packed;
    packed.name = "se\\packed.ogg";
    packed.data = NoiseBytes(1800, 2);
    packed.kind = DATA_KIND_OGG;
    packed.compress = true;
    packed.parity = true;
    packed.damagedBlocks = {0};
    entries.push_back(packed);
    PackWriterEntry text;
    // A 204-byte name, within the 255 bytes a length byte allows.
    text.name = std::string(200, 'n') + ".txt";
    text.data = Bytes(std::string(300, 'q'));
    text.compress = true;
    entries.push_back(text);
    entries.push_back(Entry("abc", "three"));
    entries.push_back(Entry("x\\y.kbn", "five!"));
    return entries;
}
