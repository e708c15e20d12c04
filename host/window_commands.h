// Window commands: the script commands that place, show and set up the engine windows and
// stop or restart the script timers. For now only the timers' own pause starts are declared;
// the commands join when they are built.
#pragma once

#include <cstdint>

// Per script timer: the time (ms, platform clock) at which the window command stopped it; read
// while its ScriptTimerRunning byte (host/frame_loop.h) is 0, 0 while it runs.
extern uint32_t ScriptTimerPauseStart[4];
