// The cursor command (modes, auto-hide settings, moving the cursor, system cursors and cursors
// made from a CG), the tray icon command, and the deferred show and hide of the cursor that
// the input step applies once per frame.
#pragma once

#include <cstdint>

#include "tree_node.h"

enum : int32_t {
    CURSOR_SETTINGS_SLOT = 55,
    TRAY_ICON_SLOT = 82,
    TRAY_TOOLTIP_BYTES = 63,  // the tooltip's text; longer ones are cut at a character boundary
    TRAY_ICON_SIZE = 16,
};

extern uint8_t CursorMode;            // 0 hidden, 1 hidden automatically (default), 2 shown
extern uint8_t CursorAutoHide;        // 1 (default): typing hides the cursor after the delay
extern int32_t CursorAutoHideDelay;   // ms, default 2500
extern uint8_t CursorShown;           // 1 while the engine's ShowCursor calls leave it visible
extern uint8_t CursorRequest;         // 0 none, 1 show, 2 hide; applied by ApplyCursorRequest

// The tray icon's state.
struct TrayIconRecord {
    char tooltip[TRAY_TOOLTIP_BYTES + 1];  // kept from one tray command to the next
    uint8_t added;                         // 1 while the icon is shown
    // The icon made from a CG (a copy of its pixels, B,G,R,A), so that the icon can be given
    // to the platform again with a rebuilt tray menu; hasIcon 0: the default icon.
    uint8_t pixels[TRAY_ICON_SIZE * TRAY_ICON_SIZE * 4];
    uint8_t hasIcon;
};
extern TrayIconRecord TrayIcon;

// Requests a show when the engine's calls have hidden the cursor, and stops the auto-hide
// countdown. Before modal boxes, and when the cursor is to reappear.
void ForceCursorVisible();
// Applies the pending request with one ShowCursor call; once per frame.
void ApplyCursorRequest();
// Shows the cursor at once before a modal box or dialog: a request still pending is applied
// first (so the display count follows the shown byte), then ForceCursorVisible's show.
void ShowCursorForBox();
// Takes the tray icon away when it is shown.
void RemoveTrayIcon();
// Makes the CG of node the cursor with the hot spot: 1 when it is in use, 0 when it could not
// be made (a box says why; the previous cursor stays).
int MakeCursorFromCg(uint32_t window, TreeNode* node, int32_t hotX, int32_t hotY);

int CmdCursorSettings();
int CmdTrayIcon();
// Installs both command handlers (start-up).
void InstallCursorHandlers();
// Every setting back to its default (tests).
void ResetCursorState();
