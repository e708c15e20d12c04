// Shared by the pack targets: a data folder in the scratch folder, and one run over packs
// written there.
#pragma once

#include "tests/fuzz/fuzz_target.h"
#include "tests/support/pack_writer.h"

// The data folder (made on first use).
const std::string& FuzzDataFolder();
// Writes each (name, bytes) into the data folder, registers the packs there and loads every
// name of entries (tests/support/engine_setup.h RegisterAndLoadPacks), aborting on a broken
// property. prepare, when given, runs after the files are written and before registration.
void FuzzPackRun(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files,
                 const std::vector<PackWriterEntry>& entries, void (*prepare)() = nullptr);
