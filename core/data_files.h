// Data-file look-up and loading: the preload cache, files handed over by the script compiler,
// pack entries and loose files beside the executable.
#pragma once

#include <cstdint>

#include "data_file.h"

enum : int {
    DATA_FILE_LOADED = 0,
    DATA_FILE_NOT_FOUND = -1,
    DATA_FILE_DAMAGED = -2,
    DATA_FILE_UNREADABLE = -3,  // no memory, cannot be opened, short read
};

// Loads a data file whole. name is an engine path (Shift-JIS, "\" or "/" separators).
// report: report look-up failures (other failures are always reported). lookUp: run the
// look-up chain first (else file must hold a LocateResourceFile result).
int OpenDataFile(DataFile* file, const char* name, uint8_t report, uint8_t lookUp);
