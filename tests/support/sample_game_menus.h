// The sample game's menus and cursor: the window has a menu bar with one drop-down (Save, Load,
// Quit: what S, L and Escape do), a right click opens the same three items as a popup menu at
// the cursor, and the cursor is a hand while it is over the star and the arrow again once it
// leaves.
#pragma once

#include <cstdint>

#include "tests/support/kbn_writer.h"

enum : int32_t {
    SAMPLE_MENU_SAVE = 11,  // command ids of the menu items
    SAMPLE_MENU_LOAD = 12,
    SAMPLE_MENU_QUIT = 13,
    SAMPLE_VAR_MENUS_MADE = 1100,  // 1 once the first pass made the menus
    SAMPLE_VAR_OVER_STAR = 1101,   // 1 while the mouse is over the star (this pass)
    SAMPLE_VAR_HAND_SHOWN = 1102,  // 1 while the hand cursor is set
    SAMPLE_VAR_MENU_CHOICE = 1103, // the command id taken from the menus in this pass
};

// Adds the variables to the game and the menu and cursor handling to the main loop (at its
// start, so that a choice acts before the pass applies the star's values).
void AddSampleMenus(KbnGame& game, KbnScript& s);
