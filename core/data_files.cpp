// Data-file look-up and loading: the look-up chain (preload cache, hand-over, loose files and
// packs), loading a found file whole (inflating and repairing pack entries), the extension
// order of resource names, the preload cache, the appended-data trailer and the write probe.
#include "core/data_files.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/engine_paths.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "platform/posix/files.h"
#include "platform/posix/paths.h"

// Finds a named data file in one of four places and loads it whole into a new buffer that the
// DataFile then holds. OpenDataFile runs the look-up chain, which records the source and its
// position in the DataFile. LoadFound then reads that record: it reads a loose file, reopens a
// pack at the entry position, or copies a hand-over or preload record. LocateResourceFile tries a
// script name with extensions chosen by the order bytes, and PreloadFileIntoCache uses it to fill
// the fixed-size groups that the chain searches first. The trailer readers seek to
// BareExecutableSize, so FindAppendedData has to set it before they run.
PreloadCacheTableRecord PreloadCacheTable;
HandOverFileListRecord HandOverFileList;
// Order codes that index IMAGE_EXTENSIONS. LocateResourceFile reads only the first four, and a
// code of 0 or above 4 skips its turn.
uint8_t ImageExtensionOrder[8];
// Order codes that index SOUND_EXTENSIONS. Only the first two are read, and a code of 0 or above 2
// skips its turn.
uint8_t SoundExtensionOrder[4];
// Set by ProbeFolderWritable: 0 when the probe shows the folder can be written, 1 otherwise.
uint8_t FolderReadOnly;
// Bytes 8 to 11 of the appended trailer, read little-endian. A nonzero value also sets
// ScreenSaverFlag.
uint32_t ScreenSaverWord;

// The KR_RES record. The tool that appends pack data finds the tag in the executable's bytes
// and writes the bare size after it; volatile so the value is read from the loaded image.
extern "C" {
extern volatile const KrResourceRecord KrResource;
__attribute__((used)) volatile const KrResourceRecord KrResource = {{'K', 'R', '_', 'R', 'E', 'S', 0, 0}, 0};
}

namespace {

// Message identifiers passed to ReportEngineErrorFormatted.
enum : int32_t {
    MSG_NOT_READABLE = 104010,
    MSG_NO_FILE_MEMORY = 104030,
    MSG_NOT_FOUND = 104060,
    MSG_DAMAGED_ENTRY = 104100,
    MSG_INFLATE_NO_ROOM = 900040,
    MSG_PACK_UNOPENABLE = 901040,
    MSG_INFLATE_FAILED = 106010,
};

// zlib never inflates more than about 1032 bytes from one stored byte; an entry that claims
// more is lying about its size.
constexpr uint64_t MAX_INFLATE_RATIO = 1032;

// LOOSE_KIND_EXTENSIONS and LOOSE_KINDS are parallel arrays: the extension at index i gives the
// kind at index i.
const char* const LOOSE_KIND_EXTENSIONS[7] = {".bmp", ".png", ".jpg", ".gif", ".psd", ".wav", ".ogg"};
const uint8_t LOOSE_KINDS[7] = {DATA_KIND_BMP, DATA_KIND_PNG, DATA_KIND_JPG, DATA_KIND_GIF,
                                DATA_KIND_PSD, DATA_KIND_WAV, DATA_KIND_OGG};
// Extension per order code (index = code); null for a code that skips its turn.
const char* const IMAGE_EXTENSIONS[5] = {nullptr, ".png", ".bmp", ".jpg", ".gif"};
const char* const SOUND_EXTENSIONS[3] = {nullptr, ".ogg", ".wav"};
// The default extension lists: the extensions a resource name of each kind may already carry.
// They are constants, so the core initialisation at start-up has nothing to install for them.
const char* const DEFAULT_IMAGE_EXTENSIONS[4] = {".bmp", ".png", ".jpg", ".gif"};
const char* const DEFAULT_SOUND_EXTENSIONS[2] = {".wav", ".ogg"};

// Path of a registered pack as the look-up opens it.
std::string PackPathOf(int32_t pack) {
    // In release mode the registered name is opened as it is; otherwise it is taken relative to
    // ExecutableFolder. The caller must pass a pack number in range.
    std::string path = PackIndexTable.packNames[pack];
    return ReleaseMode ? path : std::string(ExecutableFolder) + path;
}

int OpenPackOfNumber(DataStream* stream, int32_t pack) {
    // A pack number outside the table gives -1, which callers treat like any nonzero failure from
    // OpenKeptDataStream.
    if (pack < 0 || pack >= PackIndexTable.packCount) return -1;
    return OpenKeptDataStream(stream, PackPathOf(pack).c_str(), PacksInExecutable);
}

// Reads the stored name at the stream position and the type byte after it, in one read of at
// most the longest name's bytes; true with *kind set when the name equals name. The stream is
// left after the type byte.
bool StoredNameMatches(DataStream* stream, const char* name, uint8_t* kind) {
    // Room for the length byte, up to 255 name bytes and the type byte.
    uint8_t bytes[1 + 255 + 1];
    uint64_t at = TellDataPosition(stream);
    // The read is capped at the bytes left in the stream, so an entry near the end of the pack can
    // still be read.
    uint64_t want = std::min<uint64_t>(sizeof bytes, stream->length - at);
    if (want == 0 || ReadDataBytes(stream, bytes, want) != 0) return false;
    // The length byte is stored complemented and mapped through PackNameLengthTable. The name
    // bytes are stored XORed with 0xFF.
    uint32_t n = PackNameLengthTable[255 - bytes[0]];
    // The length byte, n name bytes and the type byte all have to fit: for n = 5, want must be at
    // least 7.
    if (2u + n > want) return false;  // the name or the type byte runs past the end
    char stored[256];
    for (uint32_t i = 0; i < n; ++i) stored[i] = static_cast<char>(bytes[1 + i] ^ 0xFF);
    stored[n] = '\0';
    // The strlen test rejects a stored name that decodes to an embedded zero byte.
    if (strlen(stored) != n || !EqualNoCaseAscii(stored, name)) return false;
    *kind = bytes[1 + n];
    // The read may have gone up to 257 bytes, so the stream is seeked back to just after the type
    // byte, where the entry's fixed fields begin.
    return SeekDataPosition(stream, at + 2 + n) == 0;
}

// Index of the first row whose hash is not below hash (the rows are sorted by hash).
int32_t FirstRowOfHash(uint32_t hash) {
    // This is a lower-bound binary search. For hashes {3,5,5,9} and hash 5 it returns 1, and when
    // every hash is below it returns entryCount.
    int32_t lo = 0, hi = PackIndexTable.entryCount;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (PackIndexTable.hashes[mid] < hash) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// Returns a positive DATA_SOURCE value when found, 0 when not found, and -2 when a pack cannot be
// opened. The preload cache and hand-over list come first. Packs come before loose files only when
// PacksInExecutable is set.
int RunLookUpChain(DataFile* file, const char* name, uint8_t readExtension) {
    // A name too long to store is reported as not found rather than as an error.
    if (strlen(name) >= DATA_NAME_SIZE) return 0;  // longer than any name this layer keeps
    int r = FindInPreloadCache(file, name);
    if (r == 0) r = FindHandOverFile(file, name);
    if (r != 0) return r;
    if (PacksInExecutable) {
        r = FindInPackIndex(file, name);
        return r != 0 ? r : FindLooseFile(file, name, readExtension);
    }
    r = FindLooseFile(file, name, readExtension);
    return r != 0 ? r : FindInPackIndex(file, name);
}

uint8_t* AllocateFileBuffer(uint64_t size) {
    // Sizes are kept as uint32_t, so anything larger is refused.
    if (size > UINT32_MAX) return nullptr;
    // An empty file still gets a 1-byte buffer, so success always gives a non-null pointer and a
    // null from malloc always means failure.
    return static_cast<uint8_t*>(malloc(size > 0 ? static_cast<size_t>(size) : 1));
}

int LoadLooseFile(DataFile* file, const char* name) {
    PlatformFile* f = OpenFileForRead(name);
    if (f == nullptr) {
        ReportEngineErrorFormatted(MSG_NOT_READABLE, 1, name);
        return DATA_FILE_UNREADABLE;
    }
    uint64_t length = FileLength(f);
    uint8_t* data = AllocateFileBuffer(length);
    if (data == nullptr) {
        CloseFile(f);
        ReportEngineErrorFormatted(MSG_NO_FILE_MEMORY, 1, name);
        return DATA_FILE_UNREADABLE;
    }
    size_t got = ReadFileBytes(f, data, static_cast<size_t>(length));
    CloseFile(f);
    // A short read frees the buffer and fails without reporting a message.
    if (got != length) {
        free(data);
        return DATA_FILE_UNREADABLE;
    }
    file->data = data;
    file->size = static_cast<uint32_t>(length);
    return DATA_FILE_LOADED;
}

// The fixed fields of a pack entry after its name.
struct EntryFields {
    // Stored as 17 bytes: the flag, then four little-endian 32-bit fields in this order.
    uint8_t flag;        // 0 stored, 1 zlib
    uint32_t size;       // file size (inflated size for zlib)
    uint32_t stored;     // bytes in the pack
    uint32_t position;   // data position from the pack start
    uint32_t adler;      // Adler-32 of the stored bytes
};

uint32_t FieldU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Reads the 17 bytes of fields in one read.
bool ReadEntryFields(DataStream* s, EntryFields* e) {
    uint8_t b[17];
    if (ReadDataBytes(s, b, sizeof b) != 0) return false;
    e->flag = b[0];
    e->size = FieldU32(b + 1);
    e->stored = FieldU32(b + 5);
    e->position = FieldU32(b + 9);
    e->adler = FieldU32(b + 13);
    return true;
}

int ReportDamaged(DataStream* s, const std::string& pack, const char* name) {
    // Closes the stream, so the caller must not touch it afterwards.
    CloseDataStream(s);
    ReportEngineErrorFormatted(MSG_DAMAGED_ENTRY, 1, pack.c_str(), name);
    return DATA_FILE_DAMAGED;
}

int LoadStoredEntry(DataFile* file, DataStream* s, const EntryFields& e, const std::string& pack, const char* name) {
    // The entry must fit between its data position, where the stream was just seeked, and the end
    // of the pack.
    if (e.size > s->length - e.position) return ReportDamaged(s, pack, name);
    uint8_t* data = AllocateFileBuffer(e.size);
    if (data == nullptr) {
        CloseDataStream(s);
        ReportEngineErrorFormatted(MSG_NO_FILE_MEMORY, 1, name);
        return DATA_FILE_UNREADABLE;
    }
    // A negative result from VerifyPackEntry counts as damage, just like a failed read.
    if (ReadDataBytes(s, data, e.size) != 0 || VerifyPackEntry(s, data, e.size, e.adler, name) < 0) {
        free(data);
        return ReportDamaged(s, pack, name);
    }
    CloseDataStream(s);
    file->data = data;
    file->size = e.size;
    return DATA_FILE_LOADED;
}

// Inflates stored into data (size bytes); a data error is repaired once from the parity.
int InflateEntry(DataStream* s, uint8_t* data, uint8_t* stored, const EntryFields& e, const std::string& pack,
                 const char* name) {
    // Runs at most twice. If the first attempt fails with Z_DATA_ERROR and VerifyPackEntry
    // succeeds on the stored bytes, inflation is retried once. A second data error reports damage.
    for (int attempt = 0;; ++attempt) {
        // uncompress overwrites out with the length it produced, so out is reset to the expected
        // size on each attempt.
        uLongf out = e.size;
        int z = uncompress(data, &out, stored, e.stored);
        if (z == Z_OK && out == e.size) return DATA_FILE_LOADED;
        if (z == Z_OK) return ReportDamaged(s, pack, name);  // shorter than its directory says
        // zlib gives Z_BUF_ERROR when the output did not fit in e.size bytes or the input ended
        // early.
        if (z == Z_BUF_ERROR) {
            CloseDataStream(s);
            ReportEngineErrorFormatted(MSG_INFLATE_NO_ROOM, 1, name);
            return DATA_FILE_DAMAGED;
        }
        if (z != Z_DATA_ERROR) {
            CloseDataStream(s);
            ReportEngineErrorFormatted(MSG_INFLATE_FAILED, 1, name);
            return DATA_FILE_DAMAGED;
        }
        // Every failing path closes the stream, so LoadZlibEntry only closes it after success.
        if (attempt > 0 || VerifyPackEntry(s, stored, e.stored, e.adler, name) < 0) {
            return ReportDamaged(s, pack, name);
        }
    }
}

int LoadZlibEntry(DataFile* file, DataStream* s, const EntryFields& e, const std::string& pack, const char* name) {
    // Size check: 100 stored bytes may claim at most 100 * 1032 + 64 = 103264 inflated bytes, the
    // 64 being slack for small entries.
    if (e.stored > s->length - e.position || e.size > static_cast<uint64_t>(e.stored) * MAX_INFLATE_RATIO + 64) {
        return ReportDamaged(s, pack, name);
    }
    uint8_t* data = AllocateFileBuffer(e.size);
    // The stored buffer is only allocated once data exists, so a single null test covers both
    // failures, and free(nullptr) does nothing.
    uint8_t* stored = data != nullptr ? AllocateFileBuffer(e.stored) : nullptr;
    if (stored == nullptr) {
        free(data);
        CloseDataStream(s);
        ReportEngineErrorFormatted(MSG_NO_FILE_MEMORY, 1, name);
        return DATA_FILE_UNREADABLE;
    }
    int r = ReadDataBytes(s, stored, e.stored) == 0 ? InflateEntry(s, data, stored, e, pack, name)
                                                     : ReportDamaged(s, pack, name);
    free(stored);
    if (r != DATA_FILE_LOADED) {
        free(data);
        return r;
    }
    CloseDataStream(s);
    file->data = data;
    file->size = e.size;
    return DATA_FILE_LOADED;
}

int LoadPackEntry(DataFile* file, const char* name) {
    int32_t pack = file->packNumber;
    // Messages name the pack when its number is in range and the file otherwise.
    std::string packName = pack >= 0 && pack < PackIndexTable.packCount ? PackIndexTable.packNames[pack] : name;
    DataStream s;
    if (OpenPackOfNumber(&s, pack) != 0) {
        ReportEngineErrorFormatted(MSG_PACK_UNOPENABLE, 1, packName.c_str());
        return DATA_FILE_UNREADABLE;
    }
    EntryFields e;
    // entryPosition is the point FindInPackIndex recorded just after the stored name and type
    // byte, where the 17 field bytes start. A flag other than 0 or 1 is refused.
    if (file->entryPosition < 0 || SeekDataPosition(&s, static_cast<uint64_t>(file->entryPosition)) != 0 ||
        !ReadEntryFields(&s, &e) || (e.flag != 0 && e.flag != 1)) {
        CloseDataStream(&s);
        ReportEngineErrorFormatted(MSG_PACK_UNOPENABLE, 1, packName.c_str());
        return DATA_FILE_UNREADABLE;
    }
    // The entry's data is read from its own position in the pack, not from after its fields.
    if (SeekDataPosition(&s, e.position) != 0) return ReportDamaged(&s, packName, name);
    return e.flag == 0 ? LoadStoredEntry(file, &s, e, packName, name) : LoadZlibEntry(file, &s, e, packName, name);
}

// The record keeps its own bytes, and the DataFile receives a separate copy that it owns.
int CopyToFile(DataFile* file, const uint8_t* data, uint32_t size, const char* name) {
    uint8_t* copy = AllocateFileBuffer(size);
    if (copy == nullptr) {
        ReportEngineErrorFormatted(MSG_NO_FILE_MEMORY, 1, name);
        return DATA_FILE_UNREADABLE;
    }
    if (size > 0) memcpy(copy, data, size);
    file->data = copy;
    file->size = size;
    return DATA_FILE_LOADED;
}

// Works from the source fields left by an earlier chain run. Hand-over and preload indices are
// checked against the current counts before use.
int LoadFound(DataFile* file, const char* name) {
    switch (file->source) {
    case DATA_SOURCE_LOOSE:
        return LoadLooseFile(file, name);
    case DATA_SOURCE_PACK:
        return LoadPackEntry(file, name);
    case DATA_SOURCE_HAND_OVER: {
        if (file->handOverIndex < 0 || file->handOverIndex >= HandOverFileList.count) return DATA_FILE_UNREADABLE;
        const HandOverFileRecord& r = HandOverFileList.files[file->handOverIndex];
        return CopyToFile(file, r.data, r.size, name);
    }
    case DATA_SOURCE_PRELOAD: {
        if (file->cacheGroup < 0 || file->cacheGroup >= PRELOAD_GROUPS) return DATA_FILE_UNREADABLE;
        const PreloadGroup& g = PreloadCacheTable.groups[file->cacheGroup];
        if (file->cacheSlot < 0 || file->cacheSlot >= g.count) return DATA_FILE_UNREADABLE;
        const PreloadRecord& r = g.records[file->cacheSlot];
        return CopyToFile(file, r.data, r.size, name);
    }
    default:
        return DATA_FILE_UNREADABLE;
    }
}

// Turns "/" into "\" at character boundaries.
void BackslashSeparators(char* text) {
    for (uint8_t* p = reinterpret_cast<uint8_t*>(text); *p != 0; ++p) {
        // After a Shift-JIS lead byte the next byte is skipped, so the second byte of a
        // double-byte character is never rewritten. The p[1] test stops the skip at the
        // terminator.
        if (ShiftJisLeadBytes[*p] && p[1] != 0) ++p;
        else if (*p == '/') *p = '\\';
    }
}

// Runs the chain on name + extension into out; the chain result, 0 when it does not fit.
int TryResourceName(DataFile* file, char* out, const char* name, const char* extension) {
    size_t n = strlen(name), e = strlen(extension);
    // A combined name that is too long counts as not found. out must hold DATA_NAME_SIZE bytes.
    if (n + e >= DATA_NAME_SIZE) return 0;
    memcpy(out, name, n);
    memcpy(out + n, extension, e + 1);
    // Source and kind are reset so a failed earlier try leaves nothing behind. readExtension 1
    // lets a loose file take its kind from its extension.
    file->source = DATA_SOURCE_NONE;
    file->kind = DATA_KIND_UNKNOWN;
    return RunLookUpChain(file, out, 1);
}

// A linear, case-insensitive scan that returns the first match and skips empty names; -1 when
// there is none.
int FindInGroup(int32_t group, const char* name) {
    const PreloadGroup& g = PreloadCacheTable.groups[group];
    for (int32_t i = 0; i < g.count; ++i) {
        if (g.records[i].name != nullptr && EqualNoCaseAscii(g.records[i].name, name)) return i;
    }
    return -1;
}

char* CopyName(const char* name) {
    // The buffer is zeroed and at most DATA_NAME_SIZE - 1 bytes are copied, so the copy is always
    // terminated.
    char* copy = static_cast<char*>(calloc(DATA_NAME_SIZE, 1));
    if (copy != nullptr) memcpy(copy, name, strnlen(name, DATA_NAME_SIZE - 1));
    return copy;
}

}  // namespace

// --- look-up steps ---------------------------------------------------------------------

int FindInPreloadCache(DataFile* file, const char* name) {
    // Groups are searched in order, and the first group holding the name wins.
    for (int32_t group = 0; group < PRELOAD_GROUPS; ++group) {
        int32_t slot = FindInGroup(group, name);
        if (slot < 0) continue;
        file->source = DATA_SOURCE_PRELOAD;
        file->cacheGroup = group;
        file->cacheSlot = slot;
        file->kind = PreloadCacheTable.groups[group].records[slot].kind;
        return DATA_SOURCE_PRELOAD;
    }
    return 0;
}

int FindHandOverFile(DataFile* file, const char* name) {
    for (int32_t i = 0; i < HandOverFileList.count; ++i) {
        const char* candidate = HandOverFileList.files[i].name;
        if (candidate == nullptr || !EqualNoCaseAscii(candidate, name)) continue;
        file->source = DATA_SOURCE_HAND_OVER;
        file->handOverIndex = i;
        return DATA_SOURCE_HAND_OVER;
    }
    return 0;
}

int FindInPackIndex(DataFile* file, const char* name) {
    if (PackIndexTable.entryCount <= 0 || PackIndexTable.hashes == nullptr) return 0;
    uint32_t hash = ComputeCrc32(name, strlen(name));
    // Different names can share a CRC-32, so each row with this hash is checked by reopening its
    // pack and comparing the stored name.
    for (int32_t row = FirstRowOfHash(hash); row < PackIndexTable.entryCount && PackIndexTable.hashes[row] == hash;
         ++row) {
        DataStream s;
        // A pack that cannot be opened stops the whole search with -2 instead of trying the
        // remaining rows.
        if (OpenPackOfNumber(&s, PackIndexTable.packNumbers[row]) != 0) return -2;
        uint8_t kind = 0;
        if (SeekDataPosition(&s, static_cast<uint64_t>(PackIndexTable.entryPositions[row])) == 0 &&
            StoredNameMatches(&s, name, &kind)) {
            file->kind = kind;
            file->entryPosition = static_cast<int32_t>(TellDataPosition(&s));
            file->packNumber = PackIndexTable.packNumbers[row];
            file->packEntryIndex = row;
            file->source = DATA_SOURCE_PACK;
            CloseDataStream(&s);
            return DATA_SOURCE_PACK;
        }
        CloseDataStream(&s);
    }
    return 0;
}

int FindLooseFile(DataFile* file, const char* name, uint8_t readExtension) {
    PlatformFile* f = OpenFileForRead(name);
    // Only whether the file opens is tested. Its bytes are read later by LoadLooseFile.
    if (f == nullptr) return 0;
    CloseFile(f);
    // The kind is changed only when asked and when the name ends in a listed extension; otherwise
    // it stays as the caller set it.
    if (readExtension) {
        for (int i = 0; i < 7; ++i) {
            if (HasExtensionNoCase(name, LOOSE_KIND_EXTENSIONS[i])) {
                file->kind = LOOSE_KINDS[i];
                break;
            }
        }
    }
    file->source = DATA_SOURCE_LOOSE;
    return DATA_SOURCE_LOOSE;
}

int HasExtensionNoCase(const char* name, const char* extension) {
    size_t n = strlen(name), e = strlen(extension);
    // Compares only the tail: "a.PNG" matches ".png", and a name shorter than the extension never
    // matches.
    return n >= e && EqualNoCaseAscii(name + n - e, extension) ? 1 : 0;
}

int ProbeFileExists(const char* name, uint8_t folder) {
    // Folder mode only asks the platform for the path kind. Otherwise the chain runs into a
    // throw-away DataFile, and a negative result counts as absent.
    if (folder) return QueryPathKind(name) == PATH_IS_FOLDER ? 1 : 0;
    DataFile probe{};
    return RunLookUpChain(&probe, name, 0) > 0 ? 1 : 0;
}

// --- loading -----------------------------------------------------------------------------

int OpenDataFile(DataFile* file, const char* name, uint8_t report, uint8_t lookUp) {
    // data and size are cleared first, so every failure leaves a null buffer. With lookUp 0 the
    // caller must already have filled the source fields.
    file->data = nullptr;
    file->size = 0;
    if (lookUp) {
        file->source = DATA_SOURCE_NONE;
        file->kind = DATA_KIND_UNKNOWN;
        int r = RunLookUpChain(file, name, 0);
        if (r <= 0) {
            if (report) {
                // 0 becomes not found and -2 becomes pack unopenable; any other negative becomes
                // not readable. All of them return DATA_FILE_NOT_FOUND.
                int32_t id = r == 0 ? MSG_NOT_FOUND : r == -2 ? MSG_PACK_UNOPENABLE : MSG_NOT_READABLE;
                ReportEngineErrorFormatted(id, 1, name);
            }
            return DATA_FILE_NOT_FOUND;
        }
    }
    return LoadFound(file, name);
}

// Returns 0 with out holding the found name, 1 when nothing is found or the name cannot be
// resolved, and -1 on a chain error. A kind of 0 means image; any other value means sound.
int LocateResourceFile(DataFile* file, char* out, const char* scriptName, uint8_t kind) {
    char name[1024];
    out[0] = '\0';
    if (ResolveScriptPath(name, sizeof name, scriptName, "", 1) < 0 || strlen(name) >= DATA_NAME_SIZE) return 1;
    // Lower case and backslashes are applied before any look-up, so every candidate name is tried
    // in this form.
    LowerCaseAscii(name);
    BackslashSeparators(name);
    const char* const* own = kind == 0 ? DEFAULT_IMAGE_EXTENSIONS : DEFAULT_SOUND_EXTENSIONS;
    int ownCount = kind == 0 ? 4 : 2;
    for (int i = 0; i < ownCount; ++i) {
        // A name that already ends in one of its kind's extensions is tried only as it is. For
        // example, "bg.png" never becomes "bg.png.jpg".
        if (!HasExtensionNoCase(name, own[i])) continue;
        int r = TryResourceName(file, out, name, "");
        return r < 0 ? -1 : r > 0 ? 0 : 1;
    }
    const uint8_t* order = kind == 0 ? ImageExtensionOrder : SoundExtensionOrder;
    // Otherwise the order codes are tried in turn. With image codes {1,3,0,0}, "bg.png" is tried
    // and then "bg.jpg".
    for (int i = 0; i < ownCount; ++i) {
        uint8_t code = order[i];
        const char* extension = kind == 0 ? (code <= 4 ? IMAGE_EXTENSIONS[code] : nullptr)
                                          : (code <= 2 ? SOUND_EXTENSIONS[code] : nullptr);
        if (extension == nullptr) continue;
        int r = TryResourceName(file, out, name, extension);
        if (r < 0) return -1;
        if (r > 0) return 0;
    }
    return 1;
}

// --- preload cache ---------------------------------------------------------------------

void RemovePreloadEntry(int32_t group, int32_t slot) {
    // Shifts the following records down across the whole capacity and clears the last one. It
    // frees the name but not the data, and leaves the count unchanged; callers handle both.
    if (group < 0 || group >= PRELOAD_GROUPS || slot < 0 || slot >= PRELOAD_GROUP_CAPACITY) return;
    PreloadRecord* records = PreloadCacheTable.groups[group].records;
    free(records[slot].name);
    memmove(&records[slot], &records[slot + 1], sizeof(PreloadRecord) * (PRELOAD_GROUP_CAPACITY - 1 - slot));
    records[PRELOAD_GROUP_CAPACITY - 1] = PreloadRecord{};
}

// Returns 0 when the file is stored, moved to the end or not found, and -1 on any error.
int PreloadFileIntoCache(int32_t group, int32_t slot, const char* scriptName, uint8_t kind, uint8_t dropOldest) {
    if (group < 0 || group >= PRELOAD_GROUPS) return -1;
    PreloadGroup& g = PreloadCacheTable.groups[group];
    // The caller passes the group's count and asks to drop the oldest exactly when it is full.
    if (slot != g.count || (dropOldest != 0) != (g.count == PRELOAD_GROUP_CAPACITY)) return -1;
    DataFile file{};
    char found[DATA_NAME_SIZE];
    int r = LocateResourceFile(&file, found, scriptName, kind);
    if (r < 0) return -1;
    if (r > 0) return 0;
    char* name = CopyName(found);
    if (name == nullptr) return -1;
    int32_t existing = FindInGroup(group, found);
    if (existing >= 0) {
        // Already here: move it to the newest place without reading it again.
        PreloadRecord moved = g.records[existing];
        RemovePreloadEntry(group, existing);
        moved.name = name;
        g.records[g.count - 1] = moved;
        return 0;
    }
    // lookUp is 0 here, so the load uses the source that LocateResourceFile's chain left in file.
    if (OpenDataFile(&file, found, 1, 0) != DATA_FILE_LOADED) {
        free(name);
        return -1;
    }
    PreloadRecord record = {name, file.data, file.size, file.kind};
    if (!dropOldest) {
        g.records[g.count++] = record;
        return 0;
    }
    // In a full group the oldest record's data is freed, its name is freed by the shift, and the
    // new record takes the last slot, so the count stays at capacity.
    free(g.records[0].data);
    RemovePreloadEntry(group, 0);
    g.records[PRELOAD_GROUP_CAPACITY - 1] = record;
    return 0;
}

void ClearPreloadCache() {
    // Frees every record up to capacity, used or not. Unused records hold null pointers, so free
    // does nothing for them.
    for (PreloadGroup& g : PreloadCacheTable.groups) {
        for (PreloadRecord& r : g.records) {
            free(r.name);
            free(r.data);
            r = PreloadRecord{};
        }
        g.count = 0;
    }
}

// --- appended pack data ------------------------------------------------------------------

uint32_t FindAppendedData() {
    // The record's size stays 0 unless the appending tool wrote one, and the trailer readers treat
    // 0 as no appended data.
    BareExecutableSize = KrResource.bareSize;
    return BareExecutableSize;
}

// Reads the 12-byte trailer at the bare size: "KRER", then the little-endian PackBaseOffset, then
// ScreenSaverWord. Returns the executable's length, capped at UINT32_MAX, whether or not a trailer
// is present, and 0 when the executable cannot be opened.
uint32_t ReadAppendedTrailer() {
    PlatformFile* f = OpenFileForRead(ExecutablePath);
    if (f == nullptr) return 0;
    uint8_t trailer[12];
    if (BareExecutableSize > 0 && SeekFile(f, BareExecutableSize) == 0 &&
        ReadFileBytes(f, trailer, sizeof trailer) == sizeof trailer && memcmp(trailer, "KRER", 4) == 0) {
        PackBaseOffset = static_cast<uint32_t>(trailer[4] | trailer[5] << 8 | trailer[6] << 16) |
                         static_cast<uint32_t>(trailer[7]) << 24;
        ScreenSaverWord = static_cast<uint32_t>(trailer[8] | trailer[9] << 8 | trailer[10] << 16) |
                          static_cast<uint32_t>(trailer[11]) << 24;
        if (ScreenSaverWord != 0) ScreenSaverFlag = 1;
    }
    uint64_t length = FileLength(f);
    CloseFile(f);
    return length > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(length);
}

int HasAppendedTrailer() {
    if (BareExecutableSize == 0) return 0;
    PlatformFile* f = OpenFileForRead(ExecutablePath);
    if (f == nullptr) return 0;
    uint8_t magic[4];
    // Only the 4-byte tag is checked; the trailer's values are not read here.
    bool found = SeekFile(f, BareExecutableSize) == 0 && ReadFileBytes(f, magic, 4) == 4 && memcmp(magic, "KRER", 4) == 0;
    CloseFile(f);
    return found ? 1 : 0;
}

// --- the write probe -----------------------------------------------------------------

void ProbeFolderWritable() {
    // The scratch file is created only when nothing of that name exists, so a file the user
    // keeps there is never truncated or deleted; then the folder's permission decides.
    int r = ProbeCreateFile(".\\krcfg.ini");
    // A result of 0 means the file was just created, and the folder's write permission then
    // decides between 1 and -1.
    if (r == 0) r = IsFolderWritable(".\\krcfg.ini") ? 1 : -1;
    // The folder counts as writable only when r is 1. Every other value marks it read-only.
    FolderReadOnly = r == 1 ? 0 : 1;
}
