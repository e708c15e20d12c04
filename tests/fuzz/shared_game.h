// Shared by the targets that run a compiled game: the robustness game (tests/support/
// script_builders.h) written loose into the scratch folder, and bounded runs of it.
#pragma once

#include "tests/fuzz/fuzz_target.h"
#include "tests/support/kbn_writer.h"

struct FuzzGame {
    std::string folder;                      // the game folder
    KbnGame game;                            // what was written
    std::vector<uint8_t> plainScripts[2];    // scripts 0 and 1 before scrambling
};
// Writes the game on first use, prepares the engine to run it and installs the instruction
// budget.
const FuzzGame& FuzzRobustnessGame();
// The native path of a file of the game's krbin folder.
std::string FuzzGameFile(const char* name);
// Starts the script system afresh on what the game folder holds now, with budget instructions
// for the whole run. true when it started; a refusal must have been reported.
bool FuzzStartGame(int64_t budget);
// Up to n scheduler passes (fewer when the run quits); every loaded script is then checked.
void FuzzRunPasses(int n);
