// Stand-in until the script-compiler hand-over and the default extension lists land: the
// hand-over succeeds without a compiler, and the extension lists are left as they are.
#include "host/standins.h"

int RunScriptCompiler() {
    StandinLog("RunScriptCompiler");
    return 0;
}
void InstallDefaultExtensions() {}
