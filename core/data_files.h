// Data-file look-up and loading: the preload cache, files handed over by the script compiler,
// pack entries and loose files beside the executable; the extension order of image and sound
// names; pack data appended to the executable; the writable-folder probe.
#pragma once

#include <cstdint>

#include "core/pack_files.h"
#include "data_file.h"

enum : int {
    DATA_FILE_LOADED = 0,
    DATA_FILE_NOT_FOUND = -1,
    DATA_FILE_DAMAGED = -2,
    DATA_FILE_UNREADABLE = -3,  // no memory, cannot be opened, short read
};

// DataFile::source values.
enum : uint8_t {
    DATA_SOURCE_NONE = 0,
    DATA_SOURCE_LOOSE = 1,
    DATA_SOURCE_PACK = 2,
    DATA_SOURCE_HAND_OVER = 3,
    DATA_SOURCE_PRELOAD = 4,
};

// DataFile::kind values (the pack entry type byte uses the same numbers).
enum : uint8_t {
    DATA_KIND_UNKNOWN = 0,
    DATA_KIND_BMP = 1,
    DATA_KIND_PNG = 2,
    DATA_KIND_JPG = 3,
    DATA_KIND_GIF = 4,
    DATA_KIND_WAV = 5,
    DATA_KIND_OGG = 6,
    DATA_KIND_PSD = 7,
};

enum : int32_t {
    PRELOAD_GROUPS = 4,
    PRELOAD_GROUP_CAPACITY = 512,
    DATA_NAME_SIZE = 261,  // file names of this layer: at most 260 bytes and the NUL
};

// One file kept in memory by the preload command.
struct PreloadRecord {
    char* name;     // copy of the found file name (DATA_NAME_SIZE bytes, malloc'd)
    uint8_t* data;  // the whole file (malloc'd)
    uint32_t size;  // bytes in data
    uint8_t kind;   // file kind, DATA_KIND_*
};
struct PreloadGroup {
    int32_t count;                                    // 0..PRELOAD_GROUP_CAPACITY
    PreloadRecord records[PRELOAD_GROUP_CAPACITY];    // oldest first
};
struct PreloadCacheTableRecord {
    PreloadGroup groups[PRELOAD_GROUPS];
};
extern PreloadCacheTableRecord PreloadCacheTable;

// Compiled files the script compiler handed over in debug mode (filled by the hand-over).
struct HandOverFileRecord {
    char* name;     // file name as the compiler gave it
    uint32_t size;  // bytes in data
    uint8_t* data;
};
struct HandOverFileListRecord {
    int32_t count;               // records in files
    HandOverFileRecord* files;   // searched in order
};
extern HandOverFileListRecord HandOverFileList;

// Extension order codes from the compiled configuration. Image: 1 ".png", 2 ".bmp",
// 3 ".jpg", 4 ".gif" (first 4 of 8 bytes used); sound: 1 ".ogg", 2 ".wav" (first 2 of 4).
// Any other code skips its turn.
extern uint8_t ImageExtensionOrder[8];
extern uint8_t SoundExtensionOrder[4];

// Set by ProbeFolderWritable when the executable's folder cannot be written.
extern uint8_t FolderReadOnly;

// Loads a data file whole. name is an engine path (Shift-JIS, "\" or "/" separators).
// report: report look-up failures (other failures are always reported). lookUp: run the
// look-up chain first (else file must hold a LocateResourceFile result).
int OpenDataFile(DataFile* file, const char* name, uint8_t report, uint8_t lookUp);

// Finds an image (kind 0) or sound (kind 1) by script name, trying the extension order for a
// name without one of the kind's extensions. out (DATA_NAME_SIZE bytes) receives the name
// found. 0 found, 1 not found, -1 a look-up failed.
int LocateResourceFile(DataFile* file, char* out, const char* scriptName, uint8_t kind);

// The look-up steps: source number when found, 0 when not, negative on failure.
int FindInPreloadCache(DataFile* file, const char* name);
int FindHandOverFile(DataFile* file, const char* name);
int FindInPackIndex(DataFile* file, const char* name);
int FindLooseFile(DataFile* file, const char* name, uint8_t readExtension);

// folder 1: 1 when name is a folder; folder 0: 1 when the look-up chain finds name.
int ProbeFileExists(const char* name, uint8_t folder);
int HasExtensionNoCase(const char* name, const char* extension);

// Preloads a file into a group (0..3). slot is the group's count; dropOldest is set when the
// group is full. 0 (also when the file is not found), -1 on failure.
int PreloadFileIntoCache(int32_t group, int32_t slot, const char* scriptName, uint8_t kind,
                         uint8_t dropOldest);
void RemovePreloadEntry(int32_t group, int32_t slot);
// Frees every preloaded file (shutdown and tests).
void ClearPreloadCache();

// Appended pack data. FindAppendedData returns the bare executable size stored in the KR_RES
// record of the running executable (0 in a plain build). ReadAppendedTrailer reads the trailer
// of ExecutablePath at BareExecutableSize and returns the file's length (0 when it cannot be
// opened). HasAppendedTrailer: 1 when the magic "KRER" stands at BareExecutableSize.
uint32_t FindAppendedData();
uint32_t ReadAppendedTrailer();
int HasAppendedTrailer();

// The KR_RES record: an 8-byte tag "KR_RES" (two NULs after it) and the bare executable size,
// which the tool that appends pack data writes into the executable's bytes.
struct KrResourceRecord {
    char tag[8];
    uint32_t bareSize;
};

void ProbeFolderWritable();

// The screen-saver word of the trailer: the size of the preview picture at trailer offset 16
// (non-zero only in a screen-saver build).
extern uint32_t ScreenSaverWord;
