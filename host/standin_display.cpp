// Stand-in until display modes and monitors land: always windowed, one monitor (the platform's
// primary display), the screen fit of the maximized window in its fit-inside form, and no
// full-screen menu bar.
#include "host/settings.h"
#include "host/standins.h"
#include "platform/platform.h"

void StepSizeIgnoreCountdown() {
    if (DisplayState.sizeIgnoreCountdown > 0) DisplayState.sizeIgnoreCountdown -= 1;
}
void UpdateFullScreenMenuBar() {}
int EnterWindowedMode() {
    StandinLog("EnterWindowedMode");
    return 0;
}

// Fit inside the target keeping the logical aspect (letterbox or pillarbox).
int FitScreenToMonitor(int32_t lw, int32_t lh, int32_t tw, int32_t th) {
    int32_t old_w = DisplayState.bufferWidth, old_h = DisplayState.bufferHeight;
    int64_t w = lw != 0 ? lw : 1, h = lh != 0 ? lh : 1;
    if (th > static_cast<double>(h) * tw / w) {
        DisplayState.bufferWidth = tw;
        DisplayState.bufferHeight = static_cast<int32_t>(h * tw / w);
        DisplayState.fitResult = 1;
    } else {
        DisplayState.bufferWidth = static_cast<int32_t>(w * th / h);
        DisplayState.bufferHeight = th;
        DisplayState.fitResult = 2;
    }
    if (DisplayState.bufferWidth != old_w || DisplayState.bufferHeight != old_h) {
        ResizeScaledFrameBuffer(DisplayState.bufferWidth, DisplayState.bufferHeight);
    }
    return 0;
}

int32_t FindWindowMonitor(uint32_t hwnd, int32_t* width, int32_t* height) {
    PlatformDisplayInfo info{};
    Platform->GetDisplayInfo(&info);
    *width = info.width;
    *height = info.height;
    return 0;
}

int FullScreenMenuBarShown() { return 0; }
