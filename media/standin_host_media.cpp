// Stand-in until movies and Flash land: no movie, no Flash host.
#include "host/standins.h"

void ReleaseDirectShowMovie() { StandinLog("ReleaseDirectShowMovie"); }
void CloseMciMovie() { StandinLog("CloseMciMovie"); }
int MovieBlocksDrawing() { return 0; }
void ReleaseFlashHost() { StandinLog("ReleaseFlashHost"); }
// No movie player yet: no events, no MCI window.
int DrainMovieEvents() { return 0; }
int MciMovieWindowExists() { return 0; }
void ClearMoviePlaying() {}
