// The sample game, shared by samples/demo (which writes it for tools/run-sample) and the
// end-to-end test (which runs it headless): one compiled script and its side files, and the
// images it shows, all in one pack "game.kpf".
//
// What the game does, frame by frame: a short intro movie plays first (sample_game_movie.h;
// a click or Return skips it); then a 640 x 480 window shows a JPEG background and five PNG
// sprites with alpha, each drawn with its own blend mode (a sun in normal mode pulsing in
// opacity, a glow in add, a shade in multiply, a light in screen, and a star in normal mode on
// top). The star moves 4 pixels per frame while an arrow key is held, follows the mouse while it
// moves, and takes the next of the nineteen blend modes on each left click; S saves its position
// and mode, L restores them (sample_game_save.h); E starts the edit scene (sample_game_edit.h).
// Background music loops from the start, each click plays a sound effect, and Escape fades the
// music out and quits once it has stopped (sample_game_sound.h). Closing the window (its close
// box, alt+F4) first asks 終了します。よろしいですか？ in a Yes/No box, as the default close mode
// does (the window procedure's own road, no script is asked; the game stands still while the box
// is open): Yes quits at once, without the music's fade; No leaves the game running. Its errors
// read as a released game's do: the error-message file holds a text for every message id
// (sample_game_messages.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/kbn_writer.h"

enum : int32_t {
    SAMPLE_WIDTH = 640,
    SAMPLE_HEIGHT = 480,
    SAMPLE_STAR_STEP = 4,         // pixels per frame while an arrow key is held
    SAMPLE_PULSE_PERIOD = 120,    // frames of one opacity pulse of the sun
    SAMPLE_PULSE_LOW = 64,        // the sun's lowest opacity (0..256)
    SAMPLE_BLEND_MODES = 19,      // a click steps the star through modes 0..18
    // Script variables: system ones the game reads, and its own.
    SAMPLE_VAR_MOUSE_X = 111,     // main window mouse x
    SAMPLE_VAR_MOUSE_Y = 116,     // main window mouse y
    SAMPLE_VAR_KEYS = 122,        // key values, element = key number
    SAMPLE_VAR_STAR_X = 1000,
    SAMPLE_VAR_STAR_Y = 1001,
    SAMPLE_VAR_TICK = 1002,       // script passes since the start
    SAMPLE_VAR_MODE = 1003,       // the star's blend mode
    SAMPLE_VAR_OPACITY = 1004,    // the sun's opacity of this pass
};

// One sprite or the background: its CG name (under the main window's root), image file, place
// and drawing settings at the start.
struct SampleLayer {
    std::string name;      // CG script path and image name (without extension)
    std::string file;      // file name in the pack, with extension
    int32_t width, height; // pixels
    int32_t x, y;          // start position in the window, pixels
    int32_t sortKey;       // drawing order, ascending
    int32_t blendMode;     // 0..18
    bool png;              // PNG with alpha (else JPEG without)
};

// The background first, then the sprites in drawing order; the star is the last.
const std::vector<SampleLayer>& SampleLayers();

// The pixels of a layer's image as they were written into its file, top row first: R, G, B, A
// for PNG sprites, R, G, B for the JPEG background (whose file is lossy).
std::vector<uint8_t> SampleLayerSamples(const SampleLayer& layer);
// The file bytes of a layer's image.
std::vector<uint8_t> SampleLayerFile(const SampleLayer& layer);

// The sun's opacity at script pass `tick` (1 on the first pass of the main loop).
int32_t SamplePulseOpacity(int64_t tick);

// The compiled game: command list, variables, the script "main.txt", labels, configuration.
// Without the intro the game starts at once (for tests of its other parts).
KbnGame SampleGameScript(bool withIntro = true);

// Writes folder/game.kpf with every compiled file and every image, and folder/intro.mpg with
// the intro. true on success.
bool WriteSampleGame(const std::string& folder, bool withIntro = true);
