// The sample game's edit scene: pressing E puts four 320 x 240 tiles over the window, made and
// animated every frame by the CG edit command and a frame set: a cross-fade between the
// background and its sepia copy (top left), a rule wipe to its negative with the background as
// the rule (top right), its blurred copy turning (bottom left) and a short frame-set
// animation of a moving disc with alpha (bottom right). Until E is pressed nothing of it is
// drawn, so the game's other frames stay as they are.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/kbn_writer.h"
#include "tests/support/pack_writer.h"

enum : int32_t {
    SAMPLE_EDIT_KEY = 'E',          // virtual-key code that starts the scene
    SAMPLE_VAR_EDIT_ON = 1020,      // 1 once the scene runs
    SAMPLE_VAR_EDIT_TICK = 1021,    // frames since it started
    SAMPLE_VAR_EDIT_VALUE = 1022,   // scratch value of one frame
    SAMPLE_EDIT_FRAMES = 8,         // frames of the frame-set animation
};

// Adds the scene's variables to the game and its instructions to the main loop of s.
void AddEditScene(KbnGame& game, KbnScript& s);
// Adds the scene's files (the frame set "anim.kfs") to the pack entries.
void AddEditSceneFiles(std::vector<PackWriterEntry>& entries);
// The frame-set file of the scene.
std::vector<uint8_t> SampleEditFrameSet();
