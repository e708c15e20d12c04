// Pack files (.kpf): the CRC-32 routine, the data keys, the open-pack stream, registration of
// the packs and update packs into the pack index, and the check and repair of entries from
// their parity block. Looking names up and loading entries lives in data_files.cpp.
//
// Pack layout (little-endian; positions from the pack start):
//   0 "KPF\0", 4 u32 version (234 or later), 8 u32 entry count, 12 u32 directory size,
//   16 sixteen bytes not read, 32 the directory.
// Directory entry: u32 name hash (CRC-32 of the name), u8 stored length byte b (the name has
// PackNameLengthTable[255 - b] bytes), the name with every byte complemented, u8 kind,
// u8 compression (0 stored, 1 zlib), u32 size, u32 stored size, u32 data position,
// u32 Adler-32 of the stored bytes.
// Right after an entry's stored bytes may stand its repair block: u32 parity length (0 or
// 1024), u32 block count k, k u16 block checks (low 16 bits of each 1024-byte block's CRC-32),
// then the parity block (byte j = XOR of byte j of every block).
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatformFile;

enum : int32_t {
    PACK_LIST_CAPACITY = 100,       // registered packs at most
    PACK_ENTRY_CAPACITY = 100000,   // entries of all packs together at most
    PACK_MIN_VERSION = 234,         // oldest format version accepted
    PACK_HEADER_SIZE = 32,          // the directory starts here
    PACK_ENTRY_FIXED_SIZE = 23,     // directory entry bytes besides the name
    PACK_REPAIR_BLOCK_SIZE = 1024,  // bytes per repair block, and the parity length
    UPDATE_PACK_SLOTS = 9,          // update1.kpf .. update9.kpf
    KEPT_PACK_SLOTS = 8,            // packs kept open between reads
};

// The registered packs and one row per entry of all of them.
struct PackIndexTableRecord {
    char** packNames;         // PACK_LIST_CAPACITY names (malloc'd), index = pack number
    int32_t packCount;        // 0..PACK_LIST_CAPACITY
    int32_t entryCount;       // rows, 0..PACK_ENTRY_CAPACITY
    uint32_t* hashes;         // per row: CRC-32 of the entry name (0 or 1 once disabled)
    int32_t* packNumbers;     // per row: index into packNames
    int32_t* entryPositions;  // per row: position of the entry's stored length byte
};
extern PackIndexTableRecord PackIndexTable;

// Paths of update1.kpf .. update9.kpf found by the folder scan; index 1..9, empty when absent.
extern char UpdatePackSlots[UPDATE_PACK_SLOTS + 1][264];

// Built by DeriveDataKeys and kept for the whole run.
extern uint8_t PackNameLengthTable[256];
extern uint8_t ScriptFileKey[4];

// Appended pack data: BareExecutableSize is the executable's size without appended data
// (0 when it has none); the appended pack starts PackBaseOffset bytes after it.
extern uint32_t BareExecutableSize;
extern uint32_t PackBaseOffset;

// An open pack: unbuffered; with embedded set the file is the executable and every position
// is taken from BareExecutableSize + PackBaseOffset. Reads go to absolute file positions, so
// streams may share one open file.
struct DataStream {
    PlatformFile* file;  // null while closed
    uint8_t opened;      // 1 while open
    uint8_t embedded;    // 1 when the pack is appended to the executable
    uint64_t base;       // file offset of the pack start
    uint64_t length;     // bytes from the pack start to the end of the file
    uint64_t position;   // current position from the pack start, 0..length
    int32_t keptSlot;    // -1: the stream owns file; else the kept-pack slot that lends it
};

// Opens the pack path (or the executable when embedded). 0 on success, -1 when it cannot be
// opened or the appended pack's start lies past the end of the executable.
int OpenDataStream(DataStream* stream, const char* packPath, uint8_t embedded);
// The same for the packs read while the game runs: up to KEPT_PACK_SLOTS packs stay open
// between reads (the engine reads from a handful of packs), so a look-up and the load after it
// do not open the file each time. A kept pack is matched by path, embedded flag and pack start.
int OpenKeptDataStream(DataStream* stream, const char* packPath, uint8_t embedded);
// Closes every kept pack (the pack index is released or registered anew).
void CloseKeptPacks();
// Seeks: 0 on success, -1 for a position past the end of the pack.
int SeekDataStart(DataStream* stream);
int SeekDataPosition(DataStream* stream, uint64_t position);
// Reads: 0 when every byte was there, -1 on a short read (out then holds what was read).
int ReadDataByte(DataStream* stream, uint8_t* out);
int ReadDataU32(DataStream* stream, uint32_t* out);
int ReadDataBytes(DataStream* stream, void* out, uint64_t count);
uint64_t TellDataPosition(const DataStream* stream);
void CloseDataStream(DataStream* stream);

// Standard CRC-32 (reflected 0xEDB88320, start 0xFFFFFFFF, result complemented).
uint32_t ComputeCrc32(const void* bytes, size_t length);

int DeriveDataKeys();

// Start-up registration. 0, or -1 when it failed (start-up stops).
int RegisterPackFiles();
int ScanPackFolders(const char* startFolder);
// 0 registered or skipped (another magic), -1 refused (version, a limit or a lying header),
// -2 cannot be opened.
int RegisterPack(const char* packPath);

void SwapPackIndexEntries(int32_t a, int32_t b);
void SortPackIndex(int32_t first, int32_t last);

// Checks the stored bytes against the directory's Adler-32 and repairs one damaged block from
// the repair block that follows them in the stream. 0 matches, 1 repaired, -1 damaged.
int VerifyPackEntry(DataStream* stream, uint8_t* bytes, uint32_t length, uint32_t adler,
                    const char* name);

// Frees the pack index and clears the update slots (shutdown and tests).
void ReleasePackIndex();

// Lower-cases the ASCII capitals of text in place, stepping over two-byte characters.
void LowerCaseAscii(char* text);
