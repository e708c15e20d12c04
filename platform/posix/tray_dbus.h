// The tray icon as a StatusNotifierItem on the D-Bus session bus (tray_dbus.cpp), with its menu
// exported through the dbusmenu interface. Used by the SDL backend's SetTrayIcon.
//
// The icon takes the name org.kde.StatusNotifierItem-<pid>-<n> on its own private connection,
// exports /StatusNotifierItem and /MenuBar, and registers with the StatusNotifierWatcher.
// Incoming calls are served on a thread of this module; the calls it makes itself time out, so
// a bus or a peer that does not answer never holds the caller longer than TRAY_CALL_TIMEOUT_MS
// per call.
#pragma once

#include <cstdint>

#include "platform/platform.h"

enum : int32_t {
    TRAY_CALL_TIMEOUT_MS = 1000,  // each call the tray makes on the bus
};

// Shows or changes the icon (null removes it and gives up its name and objects). 0 when the icon
// is registered with a watcher, -1 when there is no session bus, no watcher, or the bus did not
// answer in time (nothing then stays on the bus).
int32_t TrayDbusSetIcon(const PlatformTrayIcon* icon);
// Removes the icon and ends the tray's thread (backend shutdown).
void TrayDbusShutdown();
// The bus name the shown icon holds, "" when none (tests and diagnostics).
const char* TrayDbusServiceName();
