// Save data: slots, item images, the save file writer and loader, and the four commands.
//
// Divisions: byte helpers; item images (estimate, raw image, compression into a slot); the
// save file writer (new file, append, rewrite; always a whole new file through WriteWholeFile);
// the loader (header, entry, variable items, CG items); names and paths; the commands.
#include "script/save_data.h"

#include <zlib.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/object_tree.h"
#include "draw/compositor.h"
#include "host/frame_loop.h"
#include "host/settings.h"
#include "image/cg_commands.h"
#include "image/cg_image.h"
#include "include/cg_image.h"
#include "platform/posix/files.h"
#include "script/command_table.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/variables.h"
#include "tree_payloads.h"

SaveSlot SaveSlotTable[SAVE_SLOT_COUNT + 1];

namespace {

// "[Load]メモリ不足エラーです。" in Shift-JIS.
const char LOAD_MEMORY_TEXT[] =
    "[Load]\x83\x81\x83\x82\x83\x8a\x95\x73\x91\xab\x83\x47\x83\x89\x81\x5b\x82\xc5\x82\xb7\x81\x42";
const char LOAD_ERROR_TEXT[] = "Load Error.";
const char COMPRESS_ERROR_TEXT[] = "Compress Error.";
const char SAVE_MAGIC[4] = {'K', 'R', 'S', 'D'};

constexpr int32_t DECLARE_INTEGER_SLOT = 36;
constexpr int32_t DECLARE_REAL_SLOT = 20;
constexpr int32_t DECLARE_STRING_SLOT = 75;
constexpr size_t SAVE_NAME_BYTES = 40;     // a 32-byte name, ".sd" and a terminator
constexpr size_t SAVE_PATH_BYTES = SAVE_FOLDER_PATH_SIZE + SAVE_NAME_BYTES;
// zlib never expands more than about 1032 times: a raw size beyond that of its stream is a lie.
constexpr uint64_t ZLIB_MAX_RATIO = 1032;
// The largest raw item: a CG of 8192 x 8192 pixels with its two words and record.
constexpr uint64_t MAX_RAW_ITEM_BYTES = 8 + CG_STORED_SIZE + uint64_t{CG_MAX_WIDTH} * 4 * CG_MAX_WIDTH;

// ---- Byte helpers -----------------------------------------------------------------------------

void PutU32(uint8_t* out, uint32_t v) {
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
    out[2] = uint8_t(v >> 16);
    out[3] = uint8_t(v >> 24);
}
uint32_t GetU32(const uint8_t* in) {
    return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

// A byte image in one malloc'd block whose size is known before it is filled; every write is
// bounded by that size.
struct Bytes {
    uint8_t* data = nullptr;
    size_t size = 0;      // bytes written
    size_t capacity = 0;  // bytes allocated
    ~Bytes() { std::free(data); }
    bool Allocate(uint64_t bytes) {
        if (bytes > SIZE_MAX) return false;
        data = static_cast<uint8_t*>(std::malloc(bytes > 0 ? size_t(bytes) : 1));
        capacity = data != nullptr ? size_t(bytes) : 0;
        return data != nullptr;
    }
    // Room for n more bytes, or null when they would not fit.
    uint8_t* Reserve(size_t n) {
        if (capacity - size < n) return nullptr;
        uint8_t* p = data + size;
        size += n;
        return p;
    }
    void U32(uint32_t v) {
        if (uint8_t* p = Reserve(4)) PutU32(p, v);
    }
    void Raw(const void* bytes, size_t n) {
        if (uint8_t* p = Reserve(n); p != nullptr && n > 0) std::memcpy(p, bytes, n);
    }
};

// Copies count 8-byte values (int64 or double) into little-endian bytes.
void PutValues(uint8_t* out, const void* values, size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, values, count * 8);
    } else {
        const uint8_t* in = static_cast<const uint8_t*>(values);
        for (size_t i = 0; i < count; i++) {
            for (size_t b = 0; b < 8; b++) out[8 * i + b] = in[8 * i + 7 - b];
        }
    }
}
void GetValues(void* values, const uint8_t* in, size_t count) { PutValues(static_cast<uint8_t*>(values), in, count); }

const char* CommandName(int32_t command) { return CommandSlotName(command); }
// Name of argument n (from 1) of a command.
const char* ArgumentName(int32_t command, int32_t n) { return ParameterSlotName(command, n - 1); }

// ---- Item images ------------------------------------------------------------------------------

// Bytes of the text of string element i (an element without a buffer holds the empty text).
size_t ElementTextLength(const ScriptVariable* v, int64_t i) {
    const char* text = v->strings != nullptr ? v->strings[i] : nullptr;
    return text != nullptr ? std::strlen(text) : 0;
}

const char* ElementText(const ScriptVariable* v, int64_t i) {
    const char* text = v->strings != nullptr ? v->strings[i] : nullptr;
    return text != nullptr ? text : "";
}

// The text of one element item (the system text for numbers below 1000).
const char* ItemElementText(const SaveItem& item) {
    const char* text = GetStringElement(item.variable, item.element);
    return text != nullptr ? text : "";
}

uint8_t VariableType(int32_t var) {
    const ScriptVariable* v = FindVariable(var);
    return v != nullptr ? v->type : uint8_t{VARIABLE_UNDECLARED};
}

bool IsNumberType(uint8_t type) { return type == VARIABLE_INTEGER || type == VARIABLE_REAL; }

// A raw item: its bytes, or its first bytes followed by a block that is compressed where it lies
// (the values of a number array, the pixels of a CG), so a large item is never copied.
struct RawItem {
    Bytes head;
    const uint8_t* block = nullptr;
    size_t blockSize = 0;
    uint64_t Size() const { return head.size + blockSize; }
};

constexpr bool LITTLE_ENDIAN_VALUES = std::endian::native == std::endian::little;

// The raw image of a whole variable.
void BuildWholeVariable(const ScriptVariable* v, RawItem* item) {
    Bytes* out = &item->head;
    out->U32(v->type);
    out->U32(v->dimensionCount);
    for (int32_t d = 0; d < v->dimensionCount && d < MAX_VARIABLE_DIMENSIONS; d++) out->U32(uint32_t(v->dims[d]));
    if (IsNumberType(v->type)) {
        size_t count = static_cast<size_t>(v->elementCount);
        out->U32(uint32_t(count * 8));
        const void* values = v->type == VARIABLE_INTEGER ? static_cast<const void*>(v->integers)
                                                         : static_cast<const void*>(v->reals);
        if (LITTLE_ENDIAN_VALUES && values != nullptr) {
            item->block = static_cast<const uint8_t*>(values);
            item->blockSize = count * 8;
        } else if (uint8_t* at = out->Reserve(count * 8)) {
            if (values != nullptr) PutValues(at, values, count);
            else std::memset(at, 0, count * 8);
        }
    } else if (v->type == VARIABLE_STRING) {
        uint8_t* totalAt = out->Reserve(4);
        uint64_t total = 0;
        for (int64_t i = 0; i < v->elementCount; i++) {
            size_t length = ElementTextLength(v, i);
            out->U32(uint32_t(length));
            out->Raw(ElementText(v, i), length);
            total += 4 + length;
        }
        if (totalAt != nullptr) PutU32(totalAt, uint32_t(total));
    }
}

// The raw image of one element.
void BuildElement(const SaveItem& item, Bytes* out) {
    uint8_t type = VariableType(item.variable);
    out->U32(type);
    out->U32(0);
    if (type == VARIABLE_INTEGER) {
        int64_t value = GetIntegerElement(item.variable, item.element);
        out->U32(8);
        uint8_t b[8];
        PutValues(b, &value, 1);
        out->Raw(b, 8);
    } else if (type == VARIABLE_REAL) {
        double value = GetRealElement(item.variable, item.element);
        out->U32(8);
        uint8_t b[8];
        PutValues(b, &value, 1);
        out->Raw(b, 8);
    } else if (type == VARIABLE_STRING) {
        const char* text = ItemElementText(item);
        size_t length = std::strlen(text);
        out->U32(uint32_t(length + 4));
        out->U32(uint32_t(length));
        out->Raw(text, length);
    }
}

// The raw image of a CG: the record's size word, the pixel byte count, the stored record (its
// pointer slots zero) and the pixels, top row first.
void BuildCg(const CgImage* cg, RawItem* item) {
    Bytes* out = &item->head;
    uint64_t pixelBytes = uint64_t(cg->width > 0 ? cg->width : 0) * 4 * uint64_t(cg->height > 0 ? cg->height : 0);
    out->U32(SAVE_CG_RECORD_WORD);
    out->U32(uint32_t(pixelBytes));
    uint8_t* record = out->Reserve(CG_STORED_SIZE);
    if (record == nullptr) return;
    StoreCgImage(cg, record);
    if (cg->pixels != nullptr) {
        item->block = cg->pixels;
        item->blockSize = size_t(pixelBytes);
    } else if (uint8_t* pixels = out->Reserve(size_t(pixelBytes))) {
        std::memset(pixels, 0, size_t(pixelBytes));
    }
}

// Bytes before the in-place block of an item that has one: the CG's words and record, or a
// number array's words and dimensions.
constexpr uint64_t HEAD_BEFORE_BLOCK = 8 + CG_STORED_SIZE + 4 * MAX_VARIABLE_DIMENSIONS;

// Builds the raw item (its bytes never exceed the estimate); false when memory runs out or the
// item passes the file's 32-bit fields.
bool BuildRawItem(const SaveItem& item, RawItem* out) {
    int64_t estimate = EstimateSaveItemSize(item);
    if (estimate < 0 || uint64_t(estimate) > UINT32_MAX) return false;
    const ScriptVariable* v = nullptr;
    if (item.kind == SAVE_ITEM_VARIABLE && item.whole) {
        v = FindVariable(item.variable);
        if (v == nullptr) return false;
    }
    bool inPlace = (item.kind == SAVE_ITEM_CG && item.cg->pixels != nullptr) ||
                   (v != nullptr && IsNumberType(v->type) && LITTLE_ENDIAN_VALUES);
    uint64_t headBytes = inPlace && HEAD_BEFORE_BLOCK < uint64_t(estimate) ? HEAD_BEFORE_BLOCK : uint64_t(estimate);
    if (!out->head.Allocate(headBytes)) return false;
    if (item.kind == SAVE_ITEM_CG) BuildCg(item.cg, out);
    else if (v != nullptr) BuildWholeVariable(v, out);
    else BuildElement(item, &out->head);
    return true;
}

// Compresses the raw item at level 1 into out (room bytes) in one zlib stream, the in-place
// block right after the head. Z_OK with *streamSize, or zlib's error.
int CompressRawItem(const RawItem& raw, uint8_t* out, uLong room, uLong* streamSize) {
    z_stream z{};
    int rc = deflateInit(&z, 1);
    if (rc != Z_OK) return rc;
    z.next_out = out;
    z.avail_out = uInt(room);
    z.next_in = raw.head.data;
    z.avail_in = uInt(raw.head.size);
    rc = deflate(&z, raw.blockSize > 0 ? Z_NO_FLUSH : Z_FINISH);
    if (rc == Z_OK && raw.blockSize > 0) {
        z.next_in = const_cast<uint8_t*>(raw.block);
        z.avail_in = uInt(raw.blockSize);
        rc = deflate(&z, Z_FINISH);
    }
    *streamSize = z.total_out;
    deflateEnd(&z);
    return rc == Z_STREAM_END ? Z_OK : (rc == Z_OK ? Z_BUF_ERROR : rc);
}

// ---- The save file writer ---------------------------------------------------------------------

// Bytes of the entries that the filled slots not marked done add.
uint64_t FilledSlotBytes(const uint8_t* done) {
    uint64_t bytes = 0;
    for (int32_t k = 1; k <= SAVE_SLOT_COUNT; k++) {
        if (SaveSlotTable[k].size > 0 && !done[k]) bytes += 4 + uint64_t{SaveSlotTable[k].size};
    }
    return bytes;
}

// Appends slot k as an entry and records its offset in the index.
void AppendEntry(Bytes* file, int32_t k) {
    const SaveSlot& slot = SaveSlotTable[k];
    PutU32(file->data + SAVE_INDEX_OFFSET + 4 * (k - 1), uint32_t(file->size));
    file->U32(uint32_t(k));
    file->Raw(slot.data, slot.size);
}

// Appends every filled slot not marked done, in slot order; the number appended.
uint32_t AppendFilledSlots(Bytes* file, const uint8_t* done) {
    uint32_t appended = 0;
    for (int32_t k = 1; k <= SAVE_SLOT_COUNT; k++) {
        if (SaveSlotTable[k].size == 0 || done[k]) continue;
        AppendEntry(file, k);
        appended++;
    }
    return appended;
}

// The three ways of writing the filled slots. Each builds the whole new file; the caller
// replaces the old one with it in one step. Results: 0 built; a message id for an old file that
// is not a save file; MSG_OUT_OF_MEMORY; -1 when the file would pass the 32-bit offsets.
enum : int32_t { FILE_TOO_LARGE = -1 };

int32_t Allocate(Bytes* file, uint64_t bytes) {
    if (bytes > UINT32_MAX) return FILE_TOO_LARGE;
    return file->Allocate(bytes) ? 0 : int32_t{MSG_OUT_OF_MEMORY};
}

// 1. No file yet: header, zero index, then every filled slot from offset 4112 on.
int32_t BuildNewFile(Bytes* file) {
    const uint8_t done[SAVE_SLOT_COUNT + 1] = {};
    if (int32_t rc = Allocate(file, SAVE_ENTRIES_OFFSET + FilledSlotBytes(done)); rc != 0) return rc;
    uint8_t* header = file->Reserve(SAVE_ENTRIES_OFFSET);
    std::memset(header, 0, SAVE_ENTRIES_OFFSET);
    std::memcpy(header, SAVE_MAGIC, 4);
    PutU32(header + 4, SAVE_FILE_VERSION);
    PutU32(header + 12, SAVE_SLOT_COUNT);
    PutU32(header + 8, AppendFilledSlots(file, done));
    return 0;
}

// 2. A file holding no entry of a filled slot: the old bytes, then the slots appended; the
// count grows by their number.
int32_t BuildAppendedFile(const uint8_t* old, uint64_t oldSize, Bytes* file) {
    const uint8_t done[SAVE_SLOT_COUNT + 1] = {};
    if (int32_t rc = Allocate(file, oldSize + FilledSlotBytes(done)); rc != 0) return rc;
    file->Raw(old, size_t(oldSize));
    uint32_t appended = AppendFilledSlots(file, done);
    PutU32(file->data + 8, GetU32(file->data + 8) + appended);
    PutU32(file->data + 12, SAVE_SLOT_COUNT);
    return 0;
}

// Walks the old entries in file order from offset 4112 (each 16 + stream size bytes), calling
// visit (slot, entry offset, entry length) for each. false when an entry does not fit the file
// or names no slot.
template <typename Visit>
bool WalkEntries(const uint8_t* old, uint64_t oldSize, Visit visit) {
    for (uint64_t at = SAVE_ENTRIES_OFFSET; at < oldSize;) {
        if (oldSize - at < 4 + SAVE_ITEM_HEAD_BYTES) return false;
        uint32_t k = GetU32(old + at);
        uint64_t length = 4 + SAVE_ITEM_HEAD_BYTES + uint64_t{GetU32(old + at + 8)};
        if (k < 1 || k > SAVE_SLOT_COUNT || length > oldSize - at) return false;
        visit(int32_t(k), at, length);
        at += length;
    }
    return true;
}

// 3. A file holding an entry of a filled slot: rewritten from its header, entry by entry in
// file order, the first entry of each filled slot replaced by the slot and every other entry
// copied; every index entry met points to the entry's new place; then the other filled slots
// are appended and counted.
int32_t BuildRewrittenFile(const uint8_t* old, uint64_t oldSize, Bytes* file) {
    uint8_t done[SAVE_SLOT_COUNT + 1] = {};
    uint64_t bytes = SAVE_ENTRIES_OFFSET;
    bool fits = WalkEntries(old, oldSize, [&](int32_t k, uint64_t, uint64_t length) {
        bool replaced = SaveSlotTable[k].size > 0 && !done[k];
        bytes += replaced ? 4 + uint64_t{SaveSlotTable[k].size} : length;
        if (replaced) done[k] = 1;
    });
    if (!fits) return MSG_SAVE_BAD_MAGIC;
    if (int32_t rc = Allocate(file, bytes + FilledSlotBytes(done)); rc != 0) return rc;
    std::memset(done, 0, sizeof done);
    file->Raw(old, SAVE_ENTRIES_OFFSET);
    WalkEntries(old, oldSize, [&](int32_t k, uint64_t at, uint64_t length) {
        if (SaveSlotTable[k].size > 0 && !done[k]) {
            AppendEntry(file, k);
            done[k] = 1;
            return;
        }
        PutU32(file->data + SAVE_INDEX_OFFSET + 4 * (k - 1), uint32_t(file->size));
        file->Raw(old + at, size_t(length));
    });
    uint32_t appended = AppendFilledSlots(file, done);
    PutU32(file->data + 8, GetU32(file->data + 8) + appended);
    return 0;
}

// Chooses the way for an old file (or none) and builds the new file.
int32_t BuildSaveFile(const uint8_t* old, uint64_t oldSize, Bytes* file) {
    if (old == nullptr) return BuildNewFile(file);
    if (oldSize < 8 || std::memcmp(old, SAVE_MAGIC, 4) != 0) return MSG_SAVE_BAD_MAGIC;
    if (GetU32(old + 4) != SAVE_FILE_VERSION) return MSG_SAVE_BAD_VERSION;
    if (oldSize < SAVE_ENTRIES_OFFSET) return MSG_SAVE_BAD_MAGIC;
    for (int32_t k = 1; k <= SAVE_SLOT_COUNT; k++) {
        if (SaveSlotTable[k].size > 0 && GetU32(old + SAVE_INDEX_OFFSET + 4 * (k - 1)) != 0) {
            return BuildRewrittenFile(old, oldSize, file);
        }
    }
    return BuildAppendedFile(old, oldSize, file);
}

int ReportWriteFailure(int32_t command, const char* path, int error) {
    const char* text = error >= 0 && error < FILE_ERROR_TEXT_COUNT && FileErrorTexts[error] != nullptr
                           ? FileErrorTexts[error] : "";
    ReportScriptErrorFormatted(MSG_SAVE_WRITE_FAILED, 1, CommandName(command), path, error, text);
    return -1;
}

// Reads the old file at path, when there is one. 0 (*data null when there is no file), or -1
// after a report.
int ReadOldSaveFile(const char* path, int32_t command, uint8_t** data, uint64_t* size) {
    int kind = QueryPathKind(path);
    if (kind == PATH_IS_FOLDER) return ReportWriteFailure(command, path, EISDIR);
    if (kind != PATH_IS_FILE) return 0;
    errno = 0;
    int rc = ReadWholeFile(path, data, size);
    if (rc == -2) {
        ReportEngineError(MSG_OUT_OF_MEMORY, 1);
        return -1;
    }
    if (rc != 0) return ReportWriteFailure(command, path, errno != 0 ? errno : EIO);
    if (*data == nullptr) {
        // An empty file is no save file.
        ReportScriptError(MSG_SAVE_BAD_MAGIC, 1);
        return -1;
    }
    return 0;
}

}  // namespace

// ---- Item images (public) ---------------------------------------------------------------------

int64_t EstimateSaveItemSize(const SaveItem& item) {
    if (item.kind == SAVE_ITEM_CG) {
        const CgImage* cg = item.cg;
        if (cg == nullptr || cg->width < 0 || cg->height < 0) return 1556;
        return int64_t{cg->width} * 4 * int64_t{cg->height} + 1556;
    }
    const ScriptVariable* v = FindVariable(item.variable);
    uint8_t type = v != nullptr ? v->type : uint8_t{VARIABLE_UNDECLARED};
    if (!item.whole) {
        if (IsNumberType(type)) return 32;
        if (type == VARIABLE_STRING) return int64_t(std::strlen(ItemElementText(item))) + 28;
        return 20;
    }
    if (v == nullptr) return 20;
    int64_t size = 20 + 4 * int64_t{v->dimensionCount};
    if (IsNumberType(type)) size += 8 * v->elementCount + 4;
    if (type == VARIABLE_STRING) {
        size += 4;
        for (int64_t i = 0; i < v->elementCount; i++) size += int64_t(ElementTextLength(v, i)) + 4;
    }
    return size;
}

int SerializeSaveItem(int32_t slot, const SaveItem& item) {
    if (slot < 1 || slot > SAVE_SLOT_COUNT || SaveSlotTable[slot].size > 0) return -1;
    RawItem raw;
    if (!BuildRawItem(item, &raw)) {
        ReportEngineError(MSG_OUT_OF_MEMORY, 1);
        return -1;
    }
    // Room for the head and the worst case of zlib, so the stream always fits.
    uLong room = compressBound(uLong(raw.Size()));
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(SAVE_ITEM_HEAD_BYTES + room));
    if (buffer == nullptr) {
        ReportEngineError(MSG_OUT_OF_MEMORY, 1);
        return -1;
    }
    uLong streamSize = 0;
    int rc = CompressRawItem(raw, buffer + SAVE_ITEM_HEAD_BYTES, room, &streamSize);
    if (rc != Z_OK || streamSize > UINT32_MAX - SAVE_ITEM_HEAD_BYTES - 4) {
        std::free(buffer);
        ShowMessageBox(nullptr, COMPRESS_ERROR_TEXT);
        return -1;
    }
    buffer[0] = item.kind;
    buffer[1] = 1;
    buffer[2] = buffer[3] = 0;
    PutU32(buffer + 4, uint32_t(streamSize));
    PutU32(buffer + 8, uint32_t(raw.Size()));
    SaveSlotTable[slot].data = buffer;
    SaveSlotTable[slot].size = uint32_t(SAVE_ITEM_HEAD_BYTES + streamSize);
    return 0;
}

void ReleaseSaveSlots(int32_t slot) {
    if (slot == -1) {
        for (int32_t k = 1; k <= SAVE_SLOT_COUNT; k++) ReleaseSaveSlots(k);
        return;
    }
    if (slot < 1 || slot > SAVE_SLOT_COUNT) return;
    std::free(SaveSlotTable[slot].data);
    SaveSlotTable[slot].data = nullptr;
    SaveSlotTable[slot].size = 0;
}

// ---- The save file writer (public) --------------------------------------------------------------

int WriteSaveFile(const char* enginePath, int32_t command) {
    uint8_t* old = nullptr;
    uint64_t oldSize = 0;
    int result = ReadOldSaveFile(enginePath, command, &old, &oldSize);
    if (result == 0) {
        // Only a new file needs the folder; every missing level is made.
        if (old == nullptr) CreateDirectoryPath(SaveFolderPath);
        Bytes file;
        int32_t built = BuildSaveFile(old, oldSize, &file);
        if (built == MSG_OUT_OF_MEMORY) {
            ReportEngineError(MSG_OUT_OF_MEMORY, 1);
            result = -1;
        } else if (built > 0) {
            ReportScriptError(built, 1);
            result = -1;
        } else if (built == FILE_TOO_LARGE) {
            result = ReportWriteFailure(command, enginePath, EFBIG);
        } else if (WriteWholeFile(enginePath, file.data, file.size) != 0) {
            result = ReportWriteFailure(command, enginePath, errno);
        }
    }
    std::free(old);
    ReleaseSaveSlots(-1);
    return result;
}

// ---- The loader -------------------------------------------------------------------------------

namespace {

// Reports a plain message id (fatal) and gives -1.
int Refuse(int32_t id) {
    ReportScriptError(id, 1);
    return -1;
}

// A cursor over a raw item: every read is bounded by its end.
struct RawReader {
    const uint8_t* data;
    size_t size;
    size_t at;
    bool U32(uint32_t* v) {
        if (size - at < 4) return false;
        *v = GetU32(data + at);
        at += 4;
        return true;
    }
    const uint8_t* Take(size_t n) {
        if (size - at < n) return nullptr;
        const uint8_t* p = data + at;
        at += n;
        return p;
    }
};

// Integer or real data: u32 byte count and the values, copied from target.element on and
// bounded by the variable's storage.
int LoadNumbers(RawReader* r, const LoadTarget& target, ScriptVariable* v) {
    uint32_t bytes = 0;
    if (!r->U32(&bytes)) return Refuse(MSG_SAVE_DAMAGED);
    if (bytes > SAVE_MAX_DATA_BYTES) return Refuse(MSG_SAVE_DATA_TOO_LARGE);
    const uint8_t* data = r->Take(bytes);
    if (data == nullptr) return Refuse(MSG_SAVE_DAMAGED);
    if (target.element < 0 || target.element >= v->elementCount) return 0;
    size_t count = bytes / 8;
    size_t room = static_cast<size_t>(v->elementCount - target.element);
    if (count > room) count = room;
    void* values = v->type == VARIABLE_INTEGER ? static_cast<void*>(v->integers + target.element)
                                               : static_cast<void*>(v->reals + target.element);
    GetValues(values, data, count);
    return 0;
}

// String data: u32 total, then per element u32 length and the bytes. The whole block is
// checked before the first element is stored, so a damaged block changes nothing.
int LoadStrings(RawReader* r, const LoadTarget& target, const ScriptVariable* v) {
    uint32_t total = 0;
    if (!r->U32(&total)) return Refuse(MSG_SAVE_DAMAGED);
    if (total > SAVE_MAX_DATA_BYTES) return Refuse(MSG_SAVE_DATA_TOO_LARGE);
    const uint8_t* block = r->Take(total);
    if (block == nullptr) return Refuse(MSG_SAVE_DAMAGED);
    RawReader texts{block, total, 0};
    while (texts.at < total) {
        uint32_t length = 0;
        if (!texts.U32(&length) || texts.Take(length) == nullptr) return Refuse(MSG_SAVE_DAMAGED);
    }
    texts.at = 0;
    for (int64_t e = target.element; texts.at < total && e < v->elementCount; e++) {
        uint32_t length = 0;
        texts.U32(&length);
        const char* bytes = reinterpret_cast<const char*>(texts.Take(length));
        if (SetStringElementBytes(target.variable, int32_t(e), bytes, length) != 0) return -1;
    }
    return 0;
}

// A variable item into the target variable.
int LoadVariableItem(const uint8_t* raw, size_t size, const LoadTarget& target) {
    RawReader r{raw, size, 0};
    uint32_t type = 0, dimensions = 0;
    if (!r.U32(&type) || type < VARIABLE_INTEGER || type > VARIABLE_STRING) return Refuse(MSG_SAVE_DAMAGED);
    ScriptVariable* v = FindVariable(target.variable);
    if (v == nullptr || v->type == VARIABLE_UNDECLARED) return -1;
    if (v->type != type) {
        static const int32_t DECLARATIONS[4] = {0, DECLARE_INTEGER_SLOT, DECLARE_REAL_SLOT, DECLARE_STRING_SLOT};
        ReportScriptErrorFormatted(MSG_SAVE_WRONG_TYPE, 1, CommandName(LOAD_COMMAND_SLOT),
                                   CommandName(DECLARATIONS[v->type]));
        return -1;
    }
    if (!r.U32(&dimensions) || dimensions > uint32_t{MAX_VARIABLE_DIMENSIONS}) return Refuse(MSG_SAVE_DAMAGED);
    uint32_t sizes[MAX_VARIABLE_DIMENSIONS] = {};
    for (uint32_t d = 0; d < dimensions; d++) {
        if (!r.U32(&sizes[d])) return Refuse(MSG_SAVE_DAMAGED);
    }
    if (target.whole ? dimensions != v->dimensionCount : dimensions != 0) return Refuse(MSG_SAVE_DIMENSION_COUNT);
    for (uint32_t d = 0; target.whole && d < dimensions; d++) {
        if (sizes[d] != uint32_t(v->dims[d])) return Refuse(MSG_SAVE_DIMENSION_SIZE);
    }
    return type == VARIABLE_STRING ? LoadStrings(&r, target, v) : LoadNumbers(&r, target, v);
}

// A CG item: the CG is replaced by a new leaf of the same name at sort key 1, whose record has
// the defaults and only the stored width and height; the pixels are copied.
int LoadCgItem(const uint8_t* raw, size_t size, const LoadTarget& target, const char* fileName) {
    RawReader r{raw, size, 0};
    uint32_t recordWord = 0, pixelBytes = 0;
    if (!r.U32(&recordWord) || recordWord != SAVE_CG_RECORD_WORD) return Refuse(MSG_SAVE_BAD_CG_RECORD);
    if (!r.U32(&pixelBytes)) return Refuse(MSG_SAVE_BAD_CG_RECORD);
    const uint8_t* record = r.Take(CG_STORED_SIZE);
    int32_t width = 0, height = 0;
    if (record == nullptr || ReadStoredCgSize(record, CG_STORED_SIZE, &width, &height) != 0) {
        return Refuse(MSG_SAVE_BAD_CG_RECORD);
    }
    const uint8_t* pixels = r.Take(pixelBytes);
    // A width above the limit goes to the allocation rule, which shows the size box; every other
    // size must match the pixel bytes that are there.
    if (width <= CG_MAX_WIDTH) {
        CgImage probe{};
        if (pixels == nullptr || LoadStoredCgImage(&probe, record, CG_STORED_SIZE, pixelBytes) != 0) {
            return Refuse(MSG_SAVE_BAD_CG_RECORD);
        }
    }
    uint8_t* buffer = AllocCgPixels(nullptr, width, height, fileName);
    if (buffer == nullptr) return -1;
    TreeNode* old = FindNodeByPath(CgTreeRoot, target.cgPath, 0);
    if (old != nullptr) {
        MarkDirtyUpwards(old);
        FreeCgNode(old);
    }
    TreeNode* node = CreateCgNode(CgTreeRoot, target.cgPath, 0, 1);
    CgImage* cg = CreateNodeCgImage(node);
    if (cg == nullptr) {
        std::free(buffer);
        if (node != nullptr) FreeCgNode(node);
        return -1;
    }
    LoadStoredCgImage(cg, record, CG_STORED_SIZE, pixelBytes);
    std::memcpy(buffer, pixels, pixelBytes);
    cg->pixels = buffer;
    MarkDirtyUpwards(node);
    return 0;
}

// A save file image in memory.
struct EntrySource {
    const uint8_t* file;
    uint64_t size;
};

// The stream of one entry, checked to lie inside the file.
struct EntryStream {
    uint8_t kind;
    const uint8_t* data;
    uint32_t size;     // bytes of the stream
    uint32_t rawSize;  // bytes it inflates to, by the head
};

// Finds the entry of a slot and checks its head. 0 found; 1 no entry; -1 after a report.
int FindEntry(const EntrySource& src, int32_t slot, EntryStream* entry) {
    if (src.size < SAVE_ENTRIES_OFFSET || std::memcmp(src.file, SAVE_MAGIC, 4) != 0) {
        return Refuse(MSG_SAVE_BAD_MAGIC);
    }
    if (GetU32(src.file + 4) != SAVE_FILE_VERSION) return Refuse(MSG_SAVE_BAD_VERSION);
    uint32_t offset = GetU32(src.file + SAVE_INDEX_OFFSET + 4 * (slot - 1));
    if (offset == 0) return 1;
    if (offset < SAVE_ENTRIES_OFFSET || offset > src.size || src.size - offset < 4 + SAVE_ITEM_HEAD_BYTES) {
        return Refuse(MSG_SAVE_BAD_MAGIC);
    }
    const uint8_t* head = src.file + offset + 4;
    entry->kind = head[0];
    entry->size = GetU32(head + 4);
    entry->rawSize = GetU32(head + 8);
    entry->data = head + SAVE_ITEM_HEAD_BYTES;
    // A stream past the end of the file, or a raw size no zlib stream of this size can give,
    // cannot be inflated: the same outcome as a failed inflate.
    if (src.size - offset - 4 - SAVE_ITEM_HEAD_BYTES < entry->size ||
        uint64_t{entry->rawSize} > ZLIB_MAX_RATIO * entry->size + 64 || entry->rawSize > MAX_RAW_ITEM_BYTES) {
        ShowMessageBox(nullptr, LOAD_ERROR_TEXT);
        return -1;
    }
    return 0;
}

// Inflates the whole stream into a raw item of exactly the size the head names. 0 with *raw
// (malloc'd); -1 after a box.
int InflateEntry(const EntryStream& entry, uint8_t** raw) {
    *raw = static_cast<uint8_t*>(std::malloc(entry.rawSize > 0 ? entry.rawSize : 1));
    if (*raw == nullptr) {
        ShowMessageBox(nullptr, LOAD_MEMORY_TEXT);
        return -1;
    }
    uLongf got = entry.rawSize;
    if (uncompress(*raw, &got, entry.data, entry.size) != Z_OK || got != entry.rawSize) {
        std::free(*raw);
        *raw = nullptr;
        ShowMessageBox(nullptr, LOAD_ERROR_TEXT);
        return -1;
    }
    return 0;
}

// The common case of a whole number array that fits its variable exactly, loaded without a copy:
// the stream is inflated straight into new storage, which replaces the variable's only when the
// whole stream inflated to the raw size and every field matched. false (nothing changed, nothing
// reported) whenever anything is otherwise; the full load with its checks and messages then runs.
bool LoadWholeNumbersInPlace(const EntryStream& entry, const LoadTarget& target) {
    ScriptVariable* v = FindVariable(target.variable);
    if (!LITTLE_ENDIAN_VALUES || !target.whole || entry.kind != SAVE_ITEM_VARIABLE || v == nullptr ||
        !IsNumberType(v->type)) {
        return false;
    }
    const uint32_t headBytes = 12 + 4 * uint32_t{v->dimensionCount};
    const uint64_t dataBytes = uint64_t(v->elementCount) * 8;
    if (uint64_t{entry.rawSize} != headBytes + dataBytes || dataBytes > SAVE_MAX_DATA_BYTES) return false;
    uint8_t expected[12 + 4 * MAX_VARIABLE_DIMENSIONS], head[12 + 4 * MAX_VARIABLE_DIMENSIONS];
    PutU32(expected, v->type);
    PutU32(expected + 4, v->dimensionCount);
    for (int32_t d = 0; d < v->dimensionCount; d++) PutU32(expected + 8 + 4 * d, uint32_t(v->dims[d]));
    PutU32(expected + headBytes - 4, uint32_t(dataBytes));
    uint8_t* values = static_cast<uint8_t*>(std::malloc(size_t(dataBytes)));
    if (values == nullptr) return false;
    z_stream z{};
    bool ok = inflateInit(&z) == Z_OK;
    if (ok) {
        z.next_in = const_cast<uint8_t*>(entry.data);
        z.avail_in = entry.size;
        z.next_out = head;
        z.avail_out = headBytes;
        int rc = inflate(&z, Z_SYNC_FLUSH);
        ok = (rc == Z_OK || rc == Z_STREAM_END) && z.avail_out == 0 && std::memcmp(head, expected, headBytes) == 0;
        if (ok) {
            z.next_out = values;
            z.avail_out = uInt(dataBytes);
            ok = inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == entry.rawSize;
        }
        inflateEnd(&z);
    }
    if (!ok) {
        std::free(values);
        return false;
    }
    VariableLayoutGeneration += 1;  // the elements move: resolved addresses are stale
    if (v->type == VARIABLE_INTEGER) {
        std::free(v->integers);
        v->integers = reinterpret_cast<int64_t*>(values);
    } else {
        std::free(v->reals);
        v->reals = reinterpret_cast<double*>(values);
    }
    return true;
}

}  // namespace

int LoadSaveEntryFromMemory(const uint8_t* file, size_t size, int32_t slot, const LoadTarget& target,
                            const char* fileName) {
    if (slot < 1 || slot > SAVE_SLOT_COUNT) {
        ReportScriptErrorFormatted(MSG_SAVE_NO_ENTRY, 1, CommandName(LOAD_COMMAND_SLOT),
                                   ArgumentName(LOAD_COMMAND_SLOT, 2));
        return -1;
    }
    EntryStream entry{};
    int rc = FindEntry(EntrySource{file, size}, slot, &entry);
    if (rc == 1) {
        ReportScriptErrorFormatted(MSG_SAVE_NO_ENTRY, 1, CommandName(LOAD_COMMAND_SLOT),
                                   ArgumentName(LOAD_COMMAND_SLOT, 2));
        return 0;
    }
    if (rc != 0) return -1;
    int result = 0;
    if (target.cgPath == nullptr && LoadWholeNumbersInPlace(entry, target)) {
        result = 0;
    } else {
        uint8_t* raw = nullptr;
        if (InflateEntry(entry, &raw) != 0) return -1;
        if (target.cgPath != nullptr) {
            result = entry.kind == SAVE_ITEM_VARIABLE ? Refuse(MSG_SAVE_NOT_CG)
                                                      : LoadCgItem(raw, entry.rawSize, target, fileName);
        } else {
            result = entry.kind == SAVE_ITEM_CG ? Refuse(MSG_SAVE_NOT_VARIABLE)
                                                : LoadVariableItem(raw, entry.rawSize, target);
        }
        std::free(raw);
    }
    // The time spent loading is not frame lag.
    if (result == 0) ResyncFrameClock();
    return result;
}

// ---- Names and paths --------------------------------------------------------------------------

int32_t MakeSaveFilePath(const char* given, char* name, char* path, size_t pathSize) {
    size_t length = std::strlen(given);
    if (length > SAVE_NAME_MAX_BYTES) return MSG_SAVE_NAME_TOO_LONG;
    bool separator = false;
    for (size_t i = 0; i < length;) {
        size_t step = ShiftJisCharBytes(given + i);
        char c = given[i];
        if (step == 2) {
            name[i] = c;
            name[i + 1] = given[i + 1];
        } else {
            if (c >= 'A' && c <= 'Z') c = char(c + 32);
            if (c == '/') c = '\\';
            if (c == '\\') separator = true;
            name[i] = c;
        }
        i += step;
    }
    name[length] = '\0';
    if (separator) return MSG_SAVE_NAME_SEPARATOR;
    bool hasExtension = length >= 3 && std::strcmp(name + length - 3, ".sd") == 0;
    if (!hasExtension) std::memcpy(name + length, ".sd", 4);
    std::snprintf(path, pathSize, "%s%s", SaveFolderPath, name);
    return 0;
}

// ---- The commands -----------------------------------------------------------------------------

namespace {

const DecodedArgument* Arg(int32_t n) { return GivenArgument(n - 1); }
const char* ArgText(const DecodedArgument* a) { return a != nullptr && a->text != nullptr ? a->text : ""; }

// Argument 3 names the whole variable when it is a reference without a subscript: its
// expression is exactly one reference instruction.
bool NamesWholeVariable(const DecodedArgument* a) {
    const CompiledScript* script = CurrentCompiledScript;
    if (a == nullptr || !a->referenceFlag || script == nullptr || script->expressionData == nullptr) return false;
    uint64_t end = uint64_t{a->expressionOffset} + a->expressionLength;
    if (end > script->expressionSize || a->expressionLength < 3) return false;
    const uint8_t* e = script->expressionData + a->expressionOffset;
    return e[0] == 'v' && 3u + (uint32_t{e[1]} | uint32_t{e[2]} << 8) == a->expressionLength;
}

// Argument 4: the CG's tree path and record; 0 found, -1 after a report.
int FindSaveCg(int32_t command, char* path, TreeNode** node) {
    if (ResolveScriptPath(path, TREE_PATH_SIZE, ArgText(Arg(4)), CurrentCgFolder, 0) < 0) return -1;
    // A missing folder is reported by the walk (100230); a missing CG here.
    if (ResolveParentFolder(path, CgTreeRoot) == nullptr) return -1;
    *node = FindNodeByPath(CgTreeRoot, path, 0);
    if (*node == nullptr || (*node)->payload == nullptr) {
        ReportScriptErrorFormatted(MSG_CG_SHARE_MISSING, 1, CommandName(command), path);
        return -1;
    }
    return 0;
}

// Argument 1: the file path; 0, or -1 after a report.
int SaveFilePathOf(int32_t command, char* path) {
    char name[SAVE_NAME_BYTES];
    const char* given = ArgText(Arg(1));
    int32_t id = MakeSaveFilePath(given, name, path, SAVE_PATH_BYTES);
    if (id == 0) return 0;
    ReportScriptErrorFormatted(id, 1, CommandName(command), id == MSG_SAVE_NAME_SEPARATOR ? name : given);
    return -1;
}

// Argument 2: a slot number 1..1024; -1 after a report for any other.
int32_t SlotOf(int32_t command) {
    int64_t k = Arg(2)->value;
    if (k >= 1 && k <= SAVE_SLOT_COUNT) return int32_t(k);
    ReportScriptErrorFormatted(MSG_SAVE_NO_ENTRY, 1, CommandName(command), ArgumentName(command, 2));
    return -1;
}

// Reads the file at path into memory (*data malloc'd, null for an empty file); 0, or -1 after
// 102100 (or the memory box).
int ReadSaveFile(const char* path, uint8_t** data, uint64_t* size) {
    int rc = ReadWholeFile(path, data, size);
    if (rc == -2) {
        ShowMessageBox(nullptr, LOAD_MEMORY_TEXT);
        return -1;
    }
    if (rc != 0) {
        ReportScriptErrorFormatted(MSG_SAVE_FILE_MISSING, 1, CommandName(LOAD_COMMAND_SLOT),
                                   ArgumentName(LOAD_COMMAND_SLOT, 1), path);
        return -1;
    }
    return 0;
}

}  // namespace

int CmdSave() {
    if (DecodeArguments(SAVE_COMMAND_SLOT) != 0) return -1;
    char cgPath[TREE_PATH_SIZE];
    TreeNode* cgNode = nullptr;
    if (Arg(4) != nullptr && FindSaveCg(SAVE_COMMAND_SLOT, cgPath, &cgNode) != 0) return -1;
    char path[SAVE_PATH_BYTES];
    if (Arg(1) != nullptr && SaveFilePathOf(SAVE_COMMAND_SLOT, path) != 0) return -1;
    if (Arg(2) != nullptr) {
        int32_t k = SlotOf(SAVE_COMMAND_SLOT);
        if (k < 0) return -1;
        if (SaveSlotTable[k].size > 0) {
            ReportScriptErrorFormatted(MSG_SAVE_SLOT_FILLED, 1, CommandName(SAVE_COMMAND_SLOT),
                                       ArgumentName(SAVE_COMMAND_SLOT, 2), k);
            return -1;
        }
        const DecodedArgument* variable = Arg(3);
        SaveItem item{};
        if (cgNode != nullptr) {
            item.kind = SAVE_ITEM_CG;
            item.cg = static_cast<const CgImage*>(cgNode->payload);
        } else if (variable != nullptr) {
            item.kind = SAVE_ITEM_VARIABLE;
            item.variable = variable->referenceVariable;
            item.whole = NamesWholeVariable(variable) ? 1 : 0;
            item.element = item.whole ? 0 : variable->referenceElement;
        }
        if ((cgNode != nullptr || variable != nullptr) && SerializeSaveItem(k, item) != 0) return -1;
    }
    if (Arg(1) != nullptr && WriteSaveFile(path, SAVE_COMMAND_SLOT) != 0) return -1;
    return 0;
}

int CmdLoad() {
    if (DecodeArguments(LOAD_COMMAND_SLOT) != 0) return -1;
    char cgPath[TREE_PATH_SIZE];
    TreeNode* cgNode = nullptr;
    if (Arg(4) != nullptr && FindSaveCg(LOAD_COMMAND_SLOT, cgPath, &cgNode) != 0) return -1;
    char path[SAVE_PATH_BYTES];
    if (SaveFilePathOf(LOAD_COMMAND_SLOT, path) != 0) return -1;
    int32_t slot = 0;  // a slot number outside 1..1024 (or none) is refused by the loader
    if (Arg(2) != nullptr && Arg(2)->value >= 1 && Arg(2)->value <= SAVE_SLOT_COUNT) slot = int32_t(Arg(2)->value);
    LoadTarget target{};
    const DecodedArgument* variable = Arg(3);
    if (cgNode != nullptr) {
        target.cgPath = cgPath;
    } else if (variable != nullptr) {
        target.variable = variable->referenceVariable;
        target.whole = NamesWholeVariable(variable) ? 1 : 0;
        target.element = target.whole ? 0 : variable->referenceElement;
    } else {
        return 0;  // nothing to load into
    }
    uint8_t* file = nullptr;
    uint64_t size = 0;
    if (ReadSaveFile(path, &file, &size) != 0) return -1;
    int result = LoadSaveEntryFromMemory(file, size_t(size), slot, target, path);
    std::free(file);
    return result;
}

int CmdReleaseSaveSlots() {
    ReleaseSaveSlots(-1);
    return 0;
}

int CmdSaveArgumentsOnly() { return DecodeArguments(SAVE_ARGUMENTS_SLOT) != 0 ? -1 : 0; }

void InstallSaveDataCommands() {
    InstallCommandHandler(LOAD_COMMAND_SLOT, CmdLoad);
    InstallCommandHandler(SAVE_COMMAND_SLOT, CmdSave);
    InstallCommandHandler(RELEASE_SAVE_SLOTS_SLOT, CmdReleaseSaveSlots);
    InstallCommandHandler(SAVE_ARGUMENTS_SLOT, CmdSaveArgumentsOnly);
}
