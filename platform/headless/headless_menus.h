// The headless backend's menu, cursor and tray operations (headless_menus.cpp), for its
// PlatformOps table; the test API is in headless.h.
#pragma once

#include <cstdint>

#include "platform/platform.h"

int32_t HeadlessTrackPopupMenu(uint32_t window, const PlatformMenu* menus, int32_t count, int32_t top,
                               int32_t x, int32_t y);
void HeadlessSetWindowMenu(uint32_t window, const PlatformMenu* menus, int32_t count);
void HeadlessSetCursorPosOp(int32_t x, int32_t y);
void HeadlessSetSystemCursor(int32_t shape);
int32_t HeadlessSetImageCursor(const uint8_t* pixels, int32_t width, int32_t height, int32_t hot_x,
                               int32_t hot_y);
int32_t HeadlessSetTrayIcon(const PlatformTrayIcon* icon);
// Back to the defaults (HeadlessReset).
void HeadlessResetMenus();
