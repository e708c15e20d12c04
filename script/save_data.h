// Save data: the 1024 in-memory save slots, the save and load commands (slots 69 and 40), the
// slot release command (70), the decode-only slot 71, the item images that fill the slots, and
// the save file that holds them.
//
// An item is one script variable (the whole variable, or one element) or one CG (its record
// and its pixels). A slot holds the item's image as it stands in a file after the slot number:
// a 12-byte item head (kind, 1, two zero bytes, u32 zlib stream size, u32 raw size) and the
// zlib stream of the raw item.
//
// Save file ("<name>.sd" in the save folder), little-endian: "KRSD", u32 version 312, u32 entry
// count, u32 index size 1024, 1024 u32 entry offsets (slot k at 16 + 4 (k - 1), 0 = none), and
// from offset 4112 the entries: u32 slot number, item head, stream.
//
// Data safety: every write of a save file (new file, append, rewrite) builds the whole new file
// in memory and replaces the old one through WriteWholeFile (temporary file, flush, rename), so
// a failed or interrupted save leaves the old file as it was. Every count, offset, size, type
// and dimension read from a file is checked against the file and against the variable or CG it
// goes into before anything is copied.
#pragma once

#include <cstddef>
#include <cstdint>

struct CgImage;

enum : int32_t {
    SAVE_SLOT_COUNT = 1024,        // slots 1..1024
    SAVE_FILE_VERSION = 312,
    SAVE_INDEX_OFFSET = 16,        // the index follows the four header words
    SAVE_ENTRIES_OFFSET = 4112,    // 16 + 4 x 1024: the first entry
    SAVE_ITEM_HEAD_BYTES = 12,
    SAVE_NAME_MAX_BYTES = 32,      // longest save name a script may give
    SAVE_CG_RECORD_WORD = 1536,    // first word of a raw CG item: the stored record's size
    SAVE_MAX_DATA_BYTES = 40000000,  // largest data byte count a variable item may carry

    LOAD_COMMAND_SLOT = 40,
    SAVE_COMMAND_SLOT = 69,
    RELEASE_SAVE_SLOTS_SLOT = 70,
    SAVE_ARGUMENTS_SLOT = 71,
};

// Item kinds (first byte of the head).
enum : uint8_t { SAVE_ITEM_VARIABLE = 0, SAVE_ITEM_CG = 1 };

// Message ids of the save commands.
enum : int32_t {
    MSG_SAVE_FILE_MISSING = 102100,  // load: no such file (command, argument 1's name, file)
    MSG_SAVE_NO_ENTRY = 102110,      // load: no entry for the slot (command, argument 2's name);
                                     // also a slot number outside 1..1024 (save and load)
    MSG_SAVE_WRONG_TYPE = 102120,    // load: variable of another type (command, its declaration)
    MSG_SAVE_WRITE_FAILED = 102140,  // the file cannot be written (command, file, errno, text)
    MSG_SAVE_NAME_SEPARATOR = 102150,  // "\" in the save name (command, name)
    MSG_SAVE_NAME_TOO_LONG = 102160,   // name above 32 bytes (command, name)
    MSG_SAVE_SLOT_FILLED = 102170,     // slot already filled (command, argument 2's name, slot)
    MSG_SAVE_BAD_MAGIC = 108030,       // not a save file (also a damaged entry walk)
    MSG_SAVE_BAD_VERSION = 108040,
    MSG_SAVE_NOT_VARIABLE = 108050,    // a CG entry loaded into a variable
    MSG_SAVE_DATA_TOO_LARGE = 108070,  // data byte count above 40000000
    MSG_SAVE_DIMENSION_COUNT = 108080,
    MSG_SAVE_DIMENSION_SIZE = 108090,
    MSG_SAVE_NOT_CG = 108100,          // a variable entry loaded into a CG
    MSG_SAVE_BAD_CG_RECORD = 108110,   // a CG item whose record or pixels do not fit
    MSG_SAVE_DAMAGED = 900000,         // stored type or dimension count out of range
};

// One save slot: an owned buffer holding the item head and stream, and its byte count (0 =
// empty).
struct SaveSlot {
    uint8_t* data;
    uint32_t size;
};
// Slots 1..1024 (entry 0 is never used).
extern SaveSlot SaveSlotTable[SAVE_SLOT_COUNT + 1];

// What a save puts into a slot.
struct SaveItem {
    uint8_t kind;          // SAVE_ITEM_VARIABLE or SAVE_ITEM_CG
    const CgImage* cg;     // the CG (kind CG)
    int32_t variable;      // the variable number (kind variable)
    int32_t element;       // the element (kind variable, whole 0)
    uint8_t whole;         // 1: the whole variable; 0: one element
};

// The size the raw item is expected to take: a CG width x 4 x height + 1556; a whole variable
// 20 + 4 x dimensions, plus 8 x elements + 4 for numbers, plus 4 and length + 4 per element for
// strings; one element 32 for numbers, length + 28 for a string, 20 otherwise.
int64_t EstimateSaveItemSize(const SaveItem& item);

// Builds the item's raw image, compresses it (zlib level 1) and fills the slot (1..1024, which
// must be empty) with the head and the stream. 0, or -1 after a report: 100010 when memory runs
// out (the slot stays empty), the box "Compress Error." when compression fails.
int SerializeSaveItem(int32_t slot, const SaveItem& item);

// slot -1: frees every slot; a slot number 1..1024 frees that slot. Others do nothing.
void ReleaseSaveSlots(int32_t slot = -1);

// Writes every filled slot into the save file at enginePath and then releases every slot (see
// the file comment for the layout, and WriteFilledSlots in save_data.cpp for the three ways).
// command is the slot whose name the reports carry. 0, or -1 after a report.
int WriteSaveFile(const char* enginePath, int32_t command);

// Where a load puts an entry.
struct LoadTarget {
    const char* cgPath;  // the CG's tree path (a CG entry), or null for a variable entry
    int32_t variable;    // the variable number
    int32_t element;     // the first element written
    uint8_t whole;       // 1: the entry must be a whole variable of the same shape
};

// Loads the entry of slot (1..1024) from a save file image held in memory: the load
// command's steps from the magic check on. fileName names the file in the reports. 0 loaded
// (or no entry, reported with 102110), -1 after a report.
int LoadSaveEntryFromMemory(const uint8_t* file, size_t size, int32_t slot,
                            const LoadTarget& target, const char* fileName);

// The commands (handler protocol of the command table).
int CmdSave();               // slot 69
int CmdLoad();               // slot 40
int CmdReleaseSaveSlots();   // slot 70
int CmdSaveArgumentsOnly();  // slot 71: decodes and checks its arguments, nothing else

// Installs the four handlers (called when the script system starts).
void InstallSaveDataCommands();

// Turns a script's save name into a file path in the save folder: ASCII letters lower-cased
// and "/" turned into "\" (both outside two-byte characters), ".sd" appended unless the name
// ends in it. 0, or the message id that refuses the name: MSG_SAVE_NAME_TOO_LONG above 32
// bytes, MSG_SAVE_NAME_SEPARATOR for a "\" outside two-byte characters. name receives the
// converted name (at least 40 bytes), path the full path (at least 300 bytes).
int32_t MakeSaveFilePath(const char* given, char* name, char* path, size_t pathSize);
