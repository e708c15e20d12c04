// DataFile: the result of a data-file look-up and load (core/data_files.h).
#pragma once

#include <cstdint>

struct DataFile {
    uint32_t size;          // bytes in data
    uint8_t* data;          // the whole file, from malloc; the caller frees it with free()
    uint8_t source;         // 0 not found, 1 loose file, 2 pack entry, 3 compiler hand-over, 4 preload cache
    uint8_t kind;           // 1 .bmp, 2 .png, 3 .jpg, 4 .gif, 5 .wav, 6 .ogg, 7 .psd; 0 unknown
    int32_t packEntryIndex; // row in the pack index (source 2)
    int32_t packNumber;     // index into the pack-name list (source 2)
    int32_t entryPosition;  // position of the entry's compression flag, relative to the pack start
    int32_t handOverIndex;  // row in the hand-over list (source 3)
    int32_t cacheGroup;     // 0..3 (source 4)
    int32_t cacheSlot;      // 0..511 (source 4)
};
