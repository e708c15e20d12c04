// Stand-in until sound, movies and Flash land: no sound device, no sound thread, no movie.
#include "host/standins.h"

int CreateSoundDevice() {
    StandinLog("CreateSoundDevice");
    return 0;
}
int StartSoundSystem() {
    StandinLog("StartSoundSystem");
    return 0;
}
void ReleaseSoundDevice() { StandinLog("ReleaseSoundDevice"); }
void ReleaseDirectShowMovie() { StandinLog("ReleaseDirectShowMovie"); }
void CloseMciMovie() { StandinLog("CloseMciMovie"); }
int MovieBlocksDrawing() { return 0; }
void ReleaseFlashHost() { StandinLog("ReleaseFlashHost"); }
// No movie player yet: no events, no MCI window.
int DrainMovieEvents() { return 0; }
int MciMovieWindowExists() { return 0; }
void ClearMoviePlaying() {}
