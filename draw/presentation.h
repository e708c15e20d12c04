// CPU presentation: puts each window's composed root CG on screen through the platform's
// Present, either directly or after scaling it into the main window's scaled frame buffer
// (nearest or bilinear), or for the main window under GPU drawing through the GPU present,
// falling back to CPU presentation with bilinear scaling for the rest of the run when that
// fails. A window that stops having a picture is painted black once.
#pragma once

#include <cstdint>

#include "cg_image.h"
#include "window_context.h"

struct PlatformRect;

// Where the picture's top-left corner lies in the main window's client area, pixels. Written by
// every presentation (a sub-window's sets it to (0, 0)); read by the mouse mapping and the tray
// menu position.
struct PictureOffsetRecord {
    int32_t x;
    int32_t y;
};
extern PictureOffsetRecord PictureOffset;

// Presents window index (0..3) when its root is dirty, or paints it black once when it has no
// picture to show. Returns QuitFlag.
int PresentWindow(int index);
// Presents root, the window's picture, at once (also the repaint of the window procedure).
void PresentRootCg(WindowContext* window, CgImage* root);
// A rectangle of the main window's client area (pixels) that its CPU presents leave alone,
// presenting only around it; null for none (the default). A movie's picture stands there
// while a repaint puts the window's own picture back behind it.
void SetMainPresentCover(const PlatformRect* cover);
// Paints the window black: a zero pixel stretched over the logical size.
void PaintWindowBlack(WindowContext* window);
