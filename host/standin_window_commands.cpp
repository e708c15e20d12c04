// Stand-in until the window commands land: nothing stops a script timer yet, so every pause
// start stays 0.
#include "host/window_commands.h"

uint32_t ScriptTimerPauseStart[4];
