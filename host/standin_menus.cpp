// Stand-in until the menus and popup menus land: there is never a popup menu to show and no
// menu handle to destroy.
#include "host/standins.h"

void ShowPendingPopupMenu() {}
void DestroyMenuHandles() { StandinLog("DestroyMenuHandles"); }

PopupMenuRequestRecord PopupMenuRequest;
