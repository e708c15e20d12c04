// Stand-in until Direct3D and the GPU presentation land: Direct3D is never available, and a
// GPU present always fails, so presentation falls back to the CPU for the rest of the run.
#include "host/standins.h"

int PresentWithShader(const uint8_t* pixels) { return -1; }
int InitDirect3D() {
    StandinLog("InitDirect3D");
    return 1;
}
void ReleaseDirect3D() { StandinLog("ReleaseDirect3D"); }
