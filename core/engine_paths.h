// Process-wide paths and mode bytes that start-up fills and the data-file layer reads.
#pragma once

#include <cstdint>

enum : int { ENGINE_PATH_SIZE = 264 };

// Full path of the executable, ASCII letters lower-cased, "\" separators (engine form).
extern char ExecutablePath[ENGINE_PATH_SIZE];
// Folder of the executable, lower-cased, "\" separators, always ending in "\" (engine form).
extern char ExecutableFolder[ENGINE_PATH_SIZE];
// The same folder as the machine spells it ("/" separators, real case, ending in "/"): what the
// path resolver starts from.
extern char GameFolderNative[4096];
// Folder the game data is taken from (engine form); ExecutableFolder in release mode.
extern char ProjectFolder[ENGINE_PATH_SIZE];
// 1 when the compiled files come from packs rather than the script compiler.
extern uint8_t ReleaseMode;
// 1 when the packs are read from data appended to the executable.
extern uint8_t PacksInExecutable;
// Set from the appended-data trailer: the engine runs as a screen saver.
extern uint8_t ScreenSaverFlag;
