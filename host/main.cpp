// Program entry of krengine: installs the SDL backend and runs the engine.
#include "host/startup.h"
#include "platform/audio.h"
#include "platform/gpu.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_gpu.h"
#include "platform/sdl/sdl_platform.h"

int main(int argc, char** argv) {
    InstallPlatform(SdlPlatformOps());
    InstallGpu(SdlGpuOps());
    InstallAudioDevice(SdlAudioDevice());
    SdlSetConnectionLostEnd(EndWithoutWindowSystem);
    return EngineMain(argc, argv);
}
