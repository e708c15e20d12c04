// Stand-in until the menus module lands: attaching a window menu always succeeds and attaches
// nothing. Weak, so that the menus module's own definition takes its place when it is linked.
#include "host/display_modes.h"

__attribute__((weak)) int SetWindowMenuByPath(const char*, uint32_t) { return 0; }
