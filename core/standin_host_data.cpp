// Stand-in until the default extension lists land: the extension lists are left as they are.
#include "host/standins.h"

void InstallDefaultExtensions() {}
