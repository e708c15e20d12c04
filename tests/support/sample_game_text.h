// The sample game's message window: pressing T starts a script thread that opens a window at the
// bottom of the screen and shows two blocks of Japanese text character by character, each
// waiting for a click or Return at its end; holding Space fast-forwards. The window closes after
// the second block. Nothing of it shows before T is pressed.
#pragma once

#include <cstdint>

#include "tests/support/kbn_writer.h"

enum : int32_t {
    SAMPLE_MESSAGE_START_KEY = 84,     // T
    SAMPLE_MESSAGE_ADVANCE_KEY = 13,   // Return (the left mouse button advances too)
    SAMPLE_MESSAGE_FAST_KEY = 32,      // Space, held
    SAMPLE_MESSAGE_DELAY = 50,         // ms per two-byte character
    SAMPLE_MESSAGE_CELL = 24,          // character cell, pixels
    SAMPLE_VAR_MESSAGE = 1007,         // 1 while the message thread runs
};

// The texts of the two blocks (Shift-JIS).
extern const char* const SAMPLE_MESSAGE_BLOCKS[2];

// The running flag's declaration.
void AddSampleMessageVariables(KbnGame* game);
// In the main loop: T starts the message thread when none runs.
void AddSampleMessageStart(KbnScript& s);
// The message thread's label and instructions, placed where the main loop never goes.
void AddSampleMessageThread(KbnScript& s);
