// Stand-in until the screen-saver modes land: a screen-saver start goes on as a normal start.
#include "host/standins.h"

int RunScreenSaverCommandLine() { return 0; }
