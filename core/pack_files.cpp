// Pack files: CRC-32, the data keys, the open-pack stream and the packs kept open between
// reads, registration into the pack index (folder scan, update packs, duplicates, sort) and the
// check and repair of entries.
//
// Every count, size and name length a pack gives is checked against the bytes that are there
// before it is used; a pack whose directory lies is refused as a whole when it is registered.
#include "core/pack_files.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/data_keys.h"
#include "core/engine_paths.h"
#include "core/errors.h"
#include "platform/posix/files.h"
#include "platform/posix/paths.h"

PackIndexTableRecord PackIndexTable;
char UpdatePackSlots[UPDATE_PACK_SLOTS + 1][264];
uint8_t PackNameLengthTable[256];
uint8_t ScriptFileKey[4];
uint32_t BareExecutableSize;
uint32_t PackBaseOffset;

namespace {

enum : int32_t {
    MSG_NO_MEMORY = 100010,
    MSG_PACK_TOO_OLD = 104120,
    MSG_TOO_MANY_PACKS = 104130,
    MSG_TOO_MANY_ENTRIES = 104140,
    MSG_DUPLICATE_NAME = 104150,
    MSG_PACK_UNOPENABLE = 901040,
};

// --- CRC-32 ------------------------------------------------------------------------------

struct Crc32Table {
    uint32_t v[256];
    constexpr Crc32Table() : v() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            v[i] = c;
        }
    }
};
constexpr Crc32Table CRC32_TABLE;

// --- registration state ----------------------------------------------------------------

// One directory entry as registration needs it.
struct ParsedEntry {
    uint32_t hash;      // name hash from the directory
    int32_t position;   // position of the stored length byte, from the pack start
    std::string name;   // decoded name
};

// Directories of the packs registered so far, by pack number; kept only during registration.
std::vector<std::vector<ParsedEntry>> PendingDirectories;

uint32_t LoadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Walks a directory of count entries held in dir (size bytes). false when an entry runs past
// the directory's end.
bool ParseDirectory(const uint8_t* dir, uint64_t size, uint32_t count, std::vector<ParsedEntry>* out) {
    out->clear();
    out->reserve(count);
    uint64_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - at < 5) return false;
        uint32_t n = PackNameLengthTable[255 - dir[at + 4]];
        if (size - at < 5u + n + 18u) return false;
        ParsedEntry e;
        e.hash = LoadU32(dir + at);
        e.position = static_cast<int32_t>(PACK_HEADER_SIZE + at + 4);
        e.name.resize(n);
        for (uint32_t k = 0; k < n; ++k) e.name[k] = static_cast<char>(dir[at + 5 + k] ^ 0xFF);
        out->push_back(std::move(e));
        at += 5u + n + 18u;
    }
    return true;
}

// Reads and walks the directory of an open pack. 0 on success, -1 when the header or the
// directory lies about its size.
int ReadPackDirectory(DataStream* stream, std::vector<ParsedEntry>* entries) {
    uint32_t count = 0, dirSize = 0;
    if (SeekDataPosition(stream, 8) != 0 || ReadDataU32(stream, &count) != 0 ||
        ReadDataU32(stream, &dirSize) != 0) {
        return -1;
    }
    // Entry positions are stored as i32; every entry needs at least its fixed bytes. A pack that
    // ends inside its header has no room for a directory at all.
    if (stream->length < PACK_HEADER_SIZE ||
        static_cast<uint64_t>(dirSize) > stream->length - PACK_HEADER_SIZE ||
        static_cast<uint64_t>(dirSize) + PACK_HEADER_SIZE > INT32_MAX ||
        static_cast<uint64_t>(count) * PACK_ENTRY_FIXED_SIZE > dirSize) {
        return -1;
    }
    std::vector<uint8_t> dir(dirSize);
    if (SeekDataPosition(stream, PACK_HEADER_SIZE) != 0 || ReadDataBytes(stream, dir.data(), dirSize) != 0) {
        return -1;
    }
    return ParseDirectory(dir.data(), dirSize, count, entries) ? 0 : -1;
}

bool EqualNamesNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && EqualNoCaseAscii(a.c_str(), b.c_str());
}

// 1 when the file name of path, without folder and extension, is update1 .. update9.
bool IsUpdatePackName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') name = p + 1;
    }
    std::string stem(name);
    size_t dot = stem.rfind('.');
    if (dot != std::string::npos) stem.resize(dot);
    if (stem.size() != 7 || stem[6] < '1' || stem[6] > '9') return false;
    return EqualNoCaseAscii(stem.substr(0, 6).c_str(), "update");
}

// Slot 1..9 when name is exactly update1.kpf .. update9.kpf (any case), else 0.
int UpdateSlotOf(const std::string& name) {
    if (name.size() != 11 || name[6] < '1' || name[6] > '9') return 0;
    std::string pattern = name;
    pattern[6] = '1';
    return EqualNoCaseAscii(pattern.c_str(), "update1.kpf") ? name[6] - '0' : 0;
}

bool EndsInKpf(const std::string& name) {
    return name.size() >= 4 && EqualNoCaseAscii(name.c_str() + name.size() - 4, ".kpf");
}

bool AllocateNameList() {
    if (PackIndexTable.packNames != nullptr) return true;
    PackIndexTable.packNames = static_cast<char**>(calloc(PACK_LIST_CAPACITY, sizeof(char*)));
    return PackIndexTable.packNames != nullptr;
}

// Scans one folder for packs; 0, or -1 when a registration failed.
int ScanOneFolder(const std::string& folder) {
    std::vector<FolderEntry> entries;
    if (ListFolder(folder.c_str(), &entries) != 0) return 0;
    for (const FolderEntry& e : entries) {
        if (e.isFolder || !EndsInKpf(e.name)) continue;
        std::string path = folder + "\\" + e.name;
        if (path.size() >= sizeof UpdatePackSlots[0]) continue;  // longer than any engine path
        LowerCaseAscii(path.data());
        int slot = UpdateSlotOf(e.name);
        if (slot != 0) {
            memcpy(UpdatePackSlots[slot], path.c_str(), path.size() + 1);
        } else if (RegisterPack(path.c_str()) != 0) {
            return -1;
        }
    }
    return 0;
}

// --- index building ----------------------------------------------------------------------

// Gives the rows of one pack their places; checks names against every earlier row of the same
// hash. 0, or -1 on a duplicate outside an update pack.
int AddPackRows(int32_t pack, std::unordered_multimap<uint32_t, int32_t>* byHash,
                std::vector<const std::string*>* rowNames) {
    bool update = IsUpdatePackName(PackIndexTable.packNames[pack]);
    for (const ParsedEntry& e : PendingDirectories[pack]) {
        int32_t row = PackIndexTable.entryCount;
        if (EqualNamesNoCase(e.name, "krbin\\krcfg.kbn")) ReleaseMode = 1;
        std::vector<int32_t> same;
        auto range = byHash->equal_range(e.hash);
        for (auto it = range.first; it != range.second; ++it) same.push_back(it->second);
        for (int32_t earlier : same) {
            if (!EqualNamesNoCase(*(*rowNames)[earlier], e.name)) continue;
            if (!update) {
                ReportEngineErrorFormatted(MSG_DUPLICATE_NAME, 0, e.name.c_str());
                return -1;
            }
            // Disable the earlier row so the look-up finds the update pack's entry.
            uint32_t old = PackIndexTable.hashes[earlier];
            for (auto it = byHash->find(old); it != byHash->end() && it->first == old; ++it) {
                if (it->second == earlier) {
                    byHash->erase(it);
                    break;
                }
            }
            PackIndexTable.hashes[earlier] = old == 0 ? 1 : 0;
            byHash->emplace(PackIndexTable.hashes[earlier], earlier);
        }
        PackIndexTable.hashes[row] = e.hash;
        PackIndexTable.packNumbers[row] = pack;
        PackIndexTable.entryPositions[row] = e.position;
        byHash->emplace(e.hash, row);
        rowNames->push_back(&e.name);
        PackIndexTable.entryCount = row + 1;
    }
    return 0;
}

int BuildPackIndex(int32_t total) {
    size_t rows = static_cast<size_t>(total > 0 ? total : 1);
    PackIndexTable.hashes = static_cast<uint32_t*>(calloc(rows, sizeof(uint32_t)));
    PackIndexTable.packNumbers = static_cast<int32_t*>(calloc(rows, sizeof(int32_t)));
    PackIndexTable.entryPositions = static_cast<int32_t*>(calloc(rows, sizeof(int32_t)));
    if (PackIndexTable.hashes == nullptr || PackIndexTable.packNumbers == nullptr ||
        PackIndexTable.entryPositions == nullptr) {
        ReportEngineError(MSG_NO_MEMORY, 1);
        return -1;
    }
    PackIndexTable.entryCount = 0;
    std::unordered_multimap<uint32_t, int32_t> byHash;
    std::vector<const std::string*> rowNames;
    byHash.reserve(rows);
    rowNames.reserve(rows);
    for (int32_t pack = 0; pack < PackIndexTable.packCount; ++pack) {
        if (AddPackRows(pack, &byHash, &rowNames) != 0) return -1;
    }
    if (PackIndexTable.entryCount > 1) SortPackIndex(0, PackIndexTable.entryCount - 1);
    return 0;
}

// --- kept packs ------------------------------------------------------------------------

// One pack kept open between reads.
struct KeptPack {
    PlatformFile* file;  // null when the slot is free
    std::string path;    // engine path it was opened by
    uint8_t embedded;    // opened as the executable's appended pack
    uint64_t base;       // file offset of the pack start
    uint64_t length;     // bytes from the pack start to the end of the file
    int32_t users;       // streams reading it now
    bool retired;        // closed by CloseKeptPacks while in use: close when the last user ends
    uint64_t lastUse;    // KeptPackClock value of the last open
};

std::mutex KeptPackLock;  // guards KeptPacks and KeptPackClock
KeptPack KeptPacks[KEPT_PACK_SLOTS];
uint64_t KeptPackClock;

void BorrowKeptPack(DataStream* stream, int32_t slot) {
    KeptPack& k = KeptPacks[slot];
    *stream = DataStream{};
    stream->file = k.file;
    stream->opened = 1;
    stream->embedded = k.embedded;
    stream->base = k.base;
    stream->length = k.length;
    stream->keptSlot = slot;
    ++k.users;
    k.lastUse = ++KeptPackClock;
}

// The slot to keep a newly opened pack in: a free one, else the least recently used idle one;
// -1 when every slot is being read.
int32_t KeptSlotToFill() {
    int32_t best = -1;
    for (int32_t i = 0; i < KEPT_PACK_SLOTS; ++i) {
        const KeptPack& k = KeptPacks[i];
        if (k.file == nullptr) return i;
        if (k.users == 0 && (best < 0 || k.lastUse < KeptPacks[best].lastUse)) best = i;
    }
    return best;
}

void ReleaseKeptSlot(int32_t slot) {
    std::lock_guard<std::mutex> hold(KeptPackLock);
    KeptPack& k = KeptPacks[slot];
    if (--k.users > 0 || !k.retired) return;
    CloseFile(k.file);
    k = KeptPack{};
}

// --- repair ----------------------------------------------------------------------------

uint16_t BlockCheck(const uint8_t* block, uint32_t length) {
    return static_cast<uint16_t>(ComputeCrc32(block, length) & 0xFFFF);
}

// Rebuilds the bytes of block j that differ from the parity: each becomes the parity byte XOR
// the same byte of every other block long enough to have it.
void RebuildBlock(uint8_t* bytes, uint32_t length, uint32_t blocks, uint32_t j, const uint8_t* parity,
                  const uint8_t* xorAll) {
    uint32_t start = j * PACK_REPAIR_BLOCK_SIZE;
    uint32_t blockLength = std::min<uint32_t>(PACK_REPAIR_BLOCK_SIZE, length - start);
    for (uint32_t p = 0; p < blockLength; ++p) {
        if (parity[p] == xorAll[p]) continue;
        uint8_t v = parity[p];
        for (uint32_t other = 0; other < blocks; ++other) {
            uint64_t at = static_cast<uint64_t>(other) * PACK_REPAIR_BLOCK_SIZE + p;
            if (other != j && at < length) v ^= bytes[at];
        }
        bytes[start + p] = v;
    }
}

}  // namespace

// --- CRC-32 and data keys --------------------------------------------------------------

uint32_t ComputeCrc32(const void* bytes, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) c = CRC32_TABLE.v[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

int DeriveDataKeys() {
    for (int i = 0; i < 256; ++i) PackNameLengthTable[i] = static_cast<uint8_t>(i);
    for (const auto& ex : PACK_NAME_LENGTH_EXCHANGES) {
        uint8_t t = PackNameLengthTable[ex[0]];
        PackNameLengthTable[ex[0]] = PackNameLengthTable[ex[1]];
        PackNameLengthTable[ex[1]] = t;
    }
    uint32_t key = ComputeCrc32(SCRIPT_FILE_KEY_TEXT, strlen(SCRIPT_FILE_KEY_TEXT));
    ScriptFileKey[0] = static_cast<uint8_t>(key >> 24);
    ScriptFileKey[1] = static_cast<uint8_t>(key >> 16);
    ScriptFileKey[2] = static_cast<uint8_t>(key >> 8);
    ScriptFileKey[3] = static_cast<uint8_t>(key);
    return 0;
}

void LowerCaseAscii(char* text) {
    for (uint8_t* p = reinterpret_cast<uint8_t*>(text); *p != 0; ++p) {
        if (((*p >= 0x81 && *p <= 0x9F) || (*p >= 0xE0 && *p <= 0xFC)) && p[1] != 0) {
            ++p;
        } else if (*p >= 'A' && *p <= 'Z') {
            *p = static_cast<uint8_t>(*p + 32);
        }
    }
}

// --- the stream --------------------------------------------------------------------------

int OpenDataStream(DataStream* stream, const char* packPath, uint8_t embedded) {
    *stream = DataStream{};
    stream->keptSlot = -1;
    stream->file = OpenFileForRead(embedded ? ExecutablePath : packPath);
    if (stream->file == nullptr) return -1;
    uint64_t fileLength = FileLength(stream->file);
    stream->base = embedded ? static_cast<uint64_t>(BareExecutableSize) + PackBaseOffset : 0;
    if (stream->base > fileLength) {
        CloseFile(stream->file);
        stream->file = nullptr;
        return -1;
    }
    stream->length = fileLength - stream->base;
    stream->opened = 1;
    stream->embedded = embedded;
    stream->position = 0;
    return 0;
}

int OpenKeptDataStream(DataStream* stream, const char* packPath, uint8_t embedded) {
    const char* path = embedded ? ExecutablePath : packPath;
    uint64_t base = embedded ? static_cast<uint64_t>(BareExecutableSize) + PackBaseOffset : 0;
    std::lock_guard<std::mutex> hold(KeptPackLock);
    for (int32_t i = 0; i < KEPT_PACK_SLOTS; ++i) {
        const KeptPack& k = KeptPacks[i];
        if (k.file != nullptr && !k.retired && k.embedded == embedded && k.base == base && k.path == path) {
            BorrowKeptPack(stream, i);
            return 0;
        }
    }
    if (OpenDataStream(stream, packPath, embedded) != 0) return -1;
    int32_t slot = KeptSlotToFill();
    if (slot < 0) return 0;  // every slot is being read: this stream owns its file
    KeptPack& k = KeptPacks[slot];
    if (k.file != nullptr) CloseFile(k.file);
    k = KeptPack{stream->file, path, embedded, base, stream->length, 0, false, 0};
    BorrowKeptPack(stream, slot);
    return 0;
}

void CloseKeptPacks() {
    std::lock_guard<std::mutex> hold(KeptPackLock);
    for (KeptPack& k : KeptPacks) {
        if (k.file == nullptr) continue;
        if (k.users > 0) {
            k.retired = true;
            continue;
        }
        CloseFile(k.file);
        k = KeptPack{};
    }
}

int SeekDataStart(DataStream* stream) { return SeekDataPosition(stream, 0); }

int SeekDataPosition(DataStream* stream, uint64_t position) {
    if (position > stream->length) return -1;
    stream->position = position;
    return 0;
}

int ReadDataBytes(DataStream* stream, void* out, uint64_t count) {
    if (count > stream->length - stream->position) return -1;
    size_t got = ReadFileAt(stream->file, stream->base + stream->position, out, static_cast<size_t>(count));
    stream->position += got;
    return got == count ? 0 : -1;
}

int ReadDataByte(DataStream* stream, uint8_t* out) { return ReadDataBytes(stream, out, 1); }

int ReadDataU32(DataStream* stream, uint32_t* out) {
    uint8_t b[4];
    if (ReadDataBytes(stream, b, 4) != 0) return -1;
    *out = LoadU32(b);
    return 0;
}

uint64_t TellDataPosition(const DataStream* stream) { return stream->position; }

void CloseDataStream(DataStream* stream) {
    if (stream->file != nullptr) {
        if (stream->keptSlot >= 0) ReleaseKeptSlot(stream->keptSlot);
        else CloseFile(stream->file);
    }
    stream->file = nullptr;
    stream->opened = 0;
    stream->keptSlot = -1;
}

// --- registration ------------------------------------------------------------------------

int RegisterPack(const char* packPath) {
    if (!AllocateNameList()) {
        ReportEngineError(MSG_NO_MEMORY, 1);
        return -1;
    }
    DataStream stream;
    if (OpenDataStream(&stream, packPath, PacksInExecutable) != 0) {
        ReportEngineErrorFormatted(MSG_PACK_UNOPENABLE, 1, packPath);
        return -2;
    }
    uint8_t magic[4] = {};
    uint32_t version = 0, count = 0;
    bool whole = ReadDataBytes(&stream, magic, 4) == 0 && ReadDataU32(&stream, &version) == 0 &&
                 ReadDataU32(&stream, &count) == 0;
    if (!whole || memcmp(magic, "KPF", 4) != 0) {
        CloseDataStream(&stream);
        return 0;  // not a pack: skipped without a message
    }
    if (version < PACK_MIN_VERSION) {
        CloseDataStream(&stream);
        ReportEngineErrorFormatted(MSG_PACK_TOO_OLD, 1, packPath);
        return -1;
    }
    std::vector<ParsedEntry> entries;
    int read = ReadPackDirectory(&stream, &entries);
    CloseDataStream(&stream);
    if (read != 0) {
        ReportEngineErrorFormatted(MSG_PACK_UNOPENABLE, 1, packPath);
        return -1;
    }
    if (static_cast<uint64_t>(PackIndexTable.entryCount) + count > PACK_ENTRY_CAPACITY) {
        ReportEngineErrorFormatted(MSG_TOO_MANY_ENTRIES, 1, PACK_ENTRY_CAPACITY);
        return -1;
    }
    if (PackIndexTable.packCount >= PACK_LIST_CAPACITY) {
        ReportEngineErrorFormatted(MSG_TOO_MANY_PACKS, 1, PACK_LIST_CAPACITY);
        return -1;
    }
    char* name = strdup(packPath);
    if (name == nullptr) {
        ReportEngineError(MSG_NO_MEMORY, 1);
        return -1;
    }
    PackIndexTable.entryCount += static_cast<int32_t>(count);
    PackIndexTable.packNames[PackIndexTable.packCount++] = name;
    PendingDirectories.push_back(std::move(entries));
    return 0;
}

int ScanPackFolders(const char* startFolder) {
    std::string start = startFolder;
    if (ScanOneFolder(start) != 0) return -1;
    std::vector<FolderEntry> entries;
    if (ListFolder(start.c_str(), &entries) != 0) return 0;
    for (const FolderEntry& e : entries) {
        if (e.isFolder && EqualNoCaseAscii(e.name.c_str(), "pac") && ScanOneFolder(start + "\\" + e.name) != 0) {
            return -1;
        }
    }
    return 0;
}

int RegisterPackFiles() {
    ReleasePackIndex();
    if (!AllocateNameList()) {
        ReportEngineError(MSG_NO_MEMORY, 1);
        return -1;
    }
    int result = 0;
    if (PacksInExecutable) {
        RegisterPack(ExecutablePath);
    } else if (ScanPackFolders(".") != 0) {
        result = -1;
    }
    for (int slot = 1; result == 0 && slot <= UPDATE_PACK_SLOTS; ++slot) {
        if (UpdatePackSlots[slot][0] != '\0') RegisterPack(UpdatePackSlots[slot]);
    }
    if (result == 0) result = BuildPackIndex(PackIndexTable.entryCount);
    PendingDirectories.clear();
    PendingDirectories.shrink_to_fit();
    return result;
}

void SwapPackIndexEntries(int32_t a, int32_t b) {
    std::swap(PackIndexTable.hashes[a], PackIndexTable.hashes[b]);
    std::swap(PackIndexTable.packNumbers[a], PackIndexTable.packNumbers[b]);
    std::swap(PackIndexTable.entryPositions[a], PackIndexTable.entryPositions[b]);
}

// Quicksort by ascending unsigned hash; recurses into the smaller part and loops over the
// larger one, so the depth stays logarithmic.
void SortPackIndex(int32_t first, int32_t last) {
    while (first < last) {
        uint32_t pivot = PackIndexTable.hashes[first + (last - first) / 2];
        int32_t i = first, j = last;
        while (i <= j) {
            while (PackIndexTable.hashes[i] < pivot) ++i;
            while (PackIndexTable.hashes[j] > pivot) --j;
            if (i <= j) SwapPackIndexEntries(i++, j--);
        }
        if (j - first < last - i) {
            SortPackIndex(first, j);
            first = i;
        } else {
            SortPackIndex(i, last);
            last = j;
        }
    }
}

void ReleasePackIndex() {
    CloseKeptPacks();
    if (PackIndexTable.packNames != nullptr) {
        for (int32_t i = 0; i < PACK_LIST_CAPACITY; ++i) free(PackIndexTable.packNames[i]);
        free(PackIndexTable.packNames);
    }
    free(PackIndexTable.hashes);
    free(PackIndexTable.packNumbers);
    free(PackIndexTable.entryPositions);
    PackIndexTable = PackIndexTableRecord{};
    memset(UpdatePackSlots, 0, sizeof UpdatePackSlots);
    PendingDirectories.clear();
}

// --- check and repair ----------------------------------------------------------------

int VerifyPackEntry(DataStream* stream, uint8_t* bytes, uint32_t length, uint32_t adler, const char* name) {
    if (adler32(1, bytes, length) == adler) return 0;
    uint32_t parityLength = 0, blocks = 0;
    if (ReadDataU32(stream, &parityLength) != 0 || parityLength != PACK_REPAIR_BLOCK_SIZE) return -1;
    // A block count that does not fit the entry is refused, never followed.
    uint32_t expected = length / PACK_REPAIR_BLOCK_SIZE + (length % PACK_REPAIR_BLOCK_SIZE != 0);
    if (ReadDataU32(stream, &blocks) != 0 || blocks != expected || blocks == 0) return -1;
    std::vector<uint8_t> checks(2u * blocks);
    uint8_t parity[PACK_REPAIR_BLOCK_SIZE];
    if (ReadDataBytes(stream, checks.data(), checks.size()) != 0 ||
        ReadDataBytes(stream, parity, sizeof parity) != 0) {
        return -1;
    }
    // "[%s] ファイルに破損が見つかりました。修復を試みます。", in CP932 like every engine text.
    DebugLog("",
             "[%s] \x83\x74\x83\x40\x83\x43\x83\x8B\x82\xC9\x94\x6A\x91\xB9\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB5\x82\xBD\x81\x42\x8F\x43\x95\x9C\x82\xF0\x8E\x8E\x82\xDD\x82\xDC\x82\xB7\x81\x42",
             name);
    uint8_t xorAll[PACK_REPAIR_BLOCK_SIZE] = {};
    for (uint32_t i = 0; i < length; ++i) xorAll[i % PACK_REPAIR_BLOCK_SIZE] ^= bytes[i];
    for (uint32_t j = 0; j < blocks; ++j) {
        uint32_t start = j * PACK_REPAIR_BLOCK_SIZE;
        uint32_t blockLength = std::min<uint32_t>(PACK_REPAIR_BLOCK_SIZE, length - start);
        uint16_t stored = static_cast<uint16_t>(checks[2 * j] | checks[2 * j + 1] << 8);
        if (BlockCheck(bytes + start, blockLength) != stored) {
            RebuildBlock(bytes, length, blocks, j, parity, xorAll);
        }
    }
    if (adler32(1, bytes, length) != adler) return -1;
    // "[%s] ファイルの修復に成功しました。", in CP932 like every engine text.
    DebugLog("",
             "[%s] \x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCC\x8F\x43\x95\x9C\x82\xC9\x90\xAC\x8C\xF7\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42",
             name);
    return 1;
}
