// The installed backend table.
#include "platform/platform.h"

const PlatformOps* Platform = nullptr;

void InstallPlatform(const PlatformOps* ops) { Platform = ops; }
