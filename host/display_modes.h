// Display modes and monitors: the switch between windowed and full screen (a display-mode change
// on the main window's monitor), the choice of the full-screen resolution, the fit of the logical
// picture into a target size, the monitor list and the monitor under a window, and the menu-bar
// window that shows the window menu at the top edge in full screen.
//
// Other programs' window placements are the window manager's business here: nothing is saved
// before a switch, so there is nothing to restore after it.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "window_context.h"

enum : int32_t {
    MONITOR_LIST_SIZE = 16,
    MSG_DISPLAY_CHANGE_FAILED = 105210,
};

// Monitors as (left, top, width, height). Entries beyond count keep what an earlier listing left.
struct MonitorEntry {
    int32_t left, top, width, height;
};
struct MonitorListRecord {
    MonitorEntry entries[MONITOR_LIST_SIZE];
    int32_t count;
};
extern MonitorListRecord MonitorList;

// 0 windowed, 1 full screen. 0 when the mode is already the current one (nothing happens), 1
// after a switch attempt.
int SetDisplayMode(int32_t mode);
// The two switches, always on the main window. 0.
int EnterFullScreen();
int EnterWindowedMode();

// The full-screen target size for the main window on monitor m (PickFullScreenMode): the
// monitor's size, or the smallest offered mode of the monitor's aspect and the full-screen
// depth that holds the logical picture.
void ChooseFullScreenSize(const WindowContext* main_window, int32_t monitor, int32_t* width,
                          int32_t* height);

// Chooses the buffer size for the logical size lw x lh in a target of tw x th by the scaling
// mode, sets the fit result and reallocates the scaled frame buffer when the size changed. 0.
int FitScreenToMonitor(int32_t lw, int32_t lh, int32_t tw, int32_t th);

// Rebuilds MonitorList from the platform's monitors (at most 16 entries; one entry of the
// primary display's size when the platform lists none).
void ListMonitors();
// The MonitorList index of the monitor under the window's centre (nearest when none holds it;
// 0 without a window); an entry without a size gives the first entry that has one.
int32_t MonitorIndexOfWindow(uint32_t hwnd);
// Lists the monitors, then answers MonitorIndexOfWindow and that monitor's size.
int32_t FindWindowMonitor(uint32_t hwnd, int32_t* width, int32_t* height);

// Once per frame: shows the menu-bar window while the cursor is at the top edge in full screen
// and the main window has a window menu; hides it otherwise.
void UpdateFullScreenMenuBar();
// 1 while the full-screen menu bar is shown.
int FullScreenMenuBarShown();
// Once per frame: counts the size-ignore frames after leaving full screen down; when they end,
// the main window loses its sizing border unless the sizing-frame byte is set.
void StepSizeIgnoreCountdown();

// Marks the CG of a window root wholly dirty so that it is composed and presented again.
void MarkRootWhollyDirty(TreeNode* root);

