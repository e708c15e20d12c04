// Saving in the sample game: S saves the star's position and blend mode into the save file
// "sample", L loads them back (also after the engine was restarted). The game ships a first save
// holding the star's start, so L works before the first S.
#pragma once

#include <string>

#include "tests/support/kbn_writer.h"

enum : int32_t {
    SAMPLE_KEY_SAVE = 'S',  // virtual-key codes
    SAMPLE_KEY_LOAD = 'L',
};

// Adds the S and L handling to the main loop (before the star's CG command applies the values).
void AddSampleSaveKeys(KbnScript& s);
// What S and L do, for other ways of asking (the menus).
void AddSampleSave(KbnScript& s);
void AddSampleLoad(KbnScript& s);
// Writes folder/save/sample.sd holding the star's start. true on success.
bool WriteSampleFirstSave(const std::string& folder);
