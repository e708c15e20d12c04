// Stand-in until the tray icon and cursor commands land: the cursor state with its defaults,
// the forced show before modal boxes and the once-per-frame cursor request; there is never a
// tray icon to remove.
#include "host/standins.h"
#include "platform/platform.h"

uint8_t CursorAutoHide = 1;
int32_t CursorAutoHideDelay = 2500;
uint8_t CursorShown = 1;
uint8_t CursorRequest;

void ForceCursorVisible() {
    if (CursorShown != 0) return;
    if (WindowContextTable[0] != nullptr) WindowContextTable[0]->cursorHidden = 0;
    CursorRequest = 1;
    CursorShown = 1;
}

void ApplyCursorRequest() {
    if (CursorRequest == 1) Platform->ShowCursor(1);
    if (CursorRequest == 2) Platform->ShowCursor(0);
    CursorRequest = 0;
}

void RemoveTrayIcon() {}
