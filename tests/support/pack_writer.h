// Writes pack files (.kpf), update packs and executables with pack data appended, for tests,
// benchmarks and the sample game. The name-length table comes from the engine's own key
// definitions (core/data_keys.h); hashes and checksums use zlib's CRC-32 and Adler-32.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One entry of a pack to write.
struct PackWriterEntry {
    std::string name;                     // Shift-JIS bytes, "\" separators, 0..255 bytes
    std::vector<uint8_t> data;            // the file's bytes
    uint8_t kind = 0;                     // type byte (1 BMP ... 7 PSD)
    bool compress = false;                // store as a zlib stream
    bool parity = false;                  // write a repair block after the stored bytes
    std::vector<uint32_t> damagedBlocks;  // 1024-byte blocks of the stored bytes to damage
                                          // after their checks and parity were taken
    uint32_t damageOffset = 5;            // byte within each damaged block (clamped to it)
    std::optional<uint32_t> hash;         // name hash to write instead of the real one
};

// Where the writer put things, for tests that make a pack lie.
struct PackLayout {
    uint32_t directorySize = 0;
    std::vector<uint32_t> entryOffsets;  // file offset of each directory entry (its hash)
    std::vector<uint32_t> dataOffsets;   // file offset of each entry's stored bytes
    std::vector<uint32_t> storedSizes;   // stored bytes of each entry
};

// The whole pack file. version goes into the header as given.
std::vector<uint8_t> BuildPack(const std::vector<PackWriterEntry>& entries, uint32_t version = 475,
                               PackLayout* layout = nullptr);

// The length byte a directory stores for a name of n bytes.
uint8_t PackNameLengthByte(uint32_t n);

// A copy of exe with the pack appended: the KR_RES record's size is patched to exe's size,
// then the trailer "KRER", u32 pack base offset, u32 preview size, 4 unread bytes, the preview
// and the pack follow. Empty when exe does not hold exactly one plain KR_RES record.
std::vector<uint8_t> AppendPackToExecutable(const std::vector<uint8_t>& exe, const std::vector<uint8_t>& pack,
                                            const std::vector<uint8_t>& preview = {});

// A fake executable for the tests: filler bytes around one plain KR_RES record (built at run time so the
// test program's own image holds no second copy of the tag).
std::vector<uint8_t> FakeExecutable();

// The bytes of a text.
inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Bytes that do not compress, so stored and zlib entries span several repair blocks.
inline std::vector<uint8_t> NoiseBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out[i] = static_cast<uint8_t>(seed >> 24);
    }
    return out;
}

inline PackWriterEntry Entry(const std::string& name, const std::string& content, uint8_t kind = 0) {
    PackWriterEntry e;
    e.name = name;
    e.data = Bytes(content);
    e.kind = kind;
    return e;
}

// Entries that reach every loading road: stored, zlib, repair blocks (with a damaged block the
// good file already repairs), an empty file, a long name and names of exchanged lengths.
std::vector<PackWriterEntry> RobustnessPackEntries();

// Two entries with repair blocks, each with one damaged block that its parity repairs: "r.bin"
// stored (blocks of 1024, 1024, 952; the last damaged) and "z.bin" compressed (the first damaged).
std::vector<PackWriterEntry> RepairBlockPackEntries();

// File helpers for fixtures (native paths).
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFileBytesNative(const std::string& path);
// A new empty folder under the temporary folder; RemoveFolderTree deletes it with its contents.
std::string MakeScratchFolder();
void RemoveFolderTree(const std::string& path);
