// Stand-in until save data lands: there are no save slots to release.
#include "host/standins.h"

void ReleaseSaveSlots() { StandinLog("ReleaseSaveSlots"); }
