// The installed backend table, and the routing table in front of it that hands every call but
// the clock's to the main thread when it is made on another thread (main_thread.h).
//
// Divisions: the routing helper; the routed operations; installation.
#include "platform/platform.h"

#include <type_traits>

#include "platform/main_thread.h"

// Stays null until InstallPlatform gets a table, and afterwards points at routed, never straight
// at the backend.
const PlatformOps* Platform = nullptr;

namespace {

// Every routed wrapper calls through this pointer, and Route reads it, so it must be set before
// any Route call.
const PlatformOps* backend = nullptr;  // the table InstallPlatform was given
// Static storage, so Platform can keep pointing here. It is rebuilt in place on each install.
PlatformOps routed;                    // what Platform points at while a backend is installed

// ---- routing helper ---------------------------------------------------------------------------

// Runs body on the main thread (directly when already on it). When the main thread refuses the
// call the body does not run, and the caller's result keeps the failure value it started with.
template <typename Body>
void OnMainThread(Body&& body) {
    using Plain = std::remove_reference_t<Body>;
    // The lambda captures nothing, so it converts to a plain function pointer. The body is passed
    // by address and may sit on the caller's stack. This relies on RunOnMainThread returning only
    // after the body has run or been refused.
    RunOnMainThread([](void* p) { (*static_cast<Plain*>(p))(); }, &body);
}

// What a box answers when it cannot be shown: the answer of a box closed without a button.
int32_t ClosedBoxAnswer(uint32_t style) {
    // The low four bits pick the button set. For example, KR_MB_YESNO with other style bits still
    // set gives KR_IDNO, and any unlisted set gives KR_IDOK.
    switch (style & 0xF) {
    case KR_MB_OKCANCEL: return KR_IDCANCEL;
    case KR_MB_YESNO: return KR_IDNO;
    default: return KR_IDOK;
    }
}

// ---- routed operations ------------------------------------------------------------------------

uint32_t CreateWindow(const PlatformWindowDesc* desc) {
    // Each wrapper seeds its result with the failure value that a refused call leaves in place;
    // here a refused create yields window 0.
    uint32_t window = 0;
    // Capturing by reference is sound only because OnMainThread does not return until the body is
    // done.
    OnMainThread([&] { window = backend->CreateWindow(desc); });
    return window;
}

// A refused void call is simply dropped, and nothing reports that it did not happen.
void DestroyWindow(uint32_t window) {
    OnMainThread([&] { backend->DestroyWindow(window); });
}

void ShowWindow(uint32_t window, int32_t show) {
    OnMainThread([&] { backend->ShowWindow(window, show); });
}

void SetWindowTitle(uint32_t window, const char* title_cp932) {
    OnMainThread([&] { backend->SetWindowTitle(window, title_cp932); });
}

void PlaceWindow(uint32_t window, int32_t x, int32_t y, int32_t width, int32_t height) {
    OnMainThread([&] { backend->PlaceWindow(window, x, y, width, height); });
}

void SetWindowFlags(uint32_t window, uint32_t flags) {
    OnMainThread([&] { backend->SetWindowFlags(window, flags); });
}

int32_t GetClientRect(uint32_t window, PlatformRect* out) {
    // A refused query returns -1 and leaves out untouched.
    int32_t result = -1;
    OnMainThread([&] { result = backend->GetClientRect(window, out); });
    return result;
}

void RaiseWindow(uint32_t window) {
    OnMainThread([&] { backend->RaiseWindow(window); });
}

void PumpEvents() {
    OnMainThread([&] { backend->PumpEvents(); });
}

// The caller waits until the main thread has shown the picture, so the pixels stay valid.
int32_t Present(uint32_t window, const uint8_t* pixels, int32_t width, int32_t height,
                int32_t stride, const PlatformRect* src, const PlatformRect* dst) {
    int32_t result = -1;
    OnMainThread([&] { result = backend->Present(window, pixels, width, height, stride, src, dst); });
    return result;
}

int32_t MessageBox(uint32_t owner, const char* text, const char* caption, uint32_t style) {
    // Preset from the style, so a refused KR_MB_OKCANCEL box reports KR_IDCANCEL, as if the user
    // had closed it.
    int32_t answer = ClosedBoxAnswer(style);
    OnMainThread([&] { answer = backend->MessageBox(owner, text, caption, style); });
    return answer;
}

int32_t ErrorDialog(const PlatformErrorDialog* dialog) {
    // A refused dialog reports KR_ERROR_DIALOG_EXIT rather than any button the user might have
    // chosen.
    int32_t result = KR_ERROR_DIALOG_EXIT;
    OnMainThread([&] { result = backend->ErrorDialog(dialog); });
    return result;
}

void ShowCursor(int32_t show) {
    OnMainThread([&] { backend->ShowCursor(show); });
}

void GetDisplayInfo(PlatformDisplayInfo* out) {
    // Cleared first so a refused call leaves zeros instead of stale data. A null out is still
    // handed to the backend unchanged.
    if (out != nullptr) *out = PlatformDisplayInfo{};
    OnMainThread([&] { backend->GetDisplayInfo(out); });
}

uint32_t QueryDroppedFile(int64_t drop, uint32_t index, char* buffer, uint32_t size) {
    uint32_t result = 0;
    // Zero when refused. The caller's buffer is then left untouched.
    OnMainThread([&] { result = backend->QueryDroppedFile(drop, index, buffer, size); });
    return result;
}

void FinishDrop(int64_t drop) {
    OnMainThread([&] { backend->FinishDrop(drop); });
}

void Shutdown() {
    // When refused, the backend is not shut down.
    OnMainThread([&] { backend->Shutdown(); });
}

void GetKeyState(uint8_t* keys256) {
    uint8_t keys[256] = {};  // all up when the call is refused
    // The backend fills the local array, never the caller's buffer directly. This way a null
    // keys256 never reaches it.
    OnMainThread([&] { backend->GetKeyState(keys); });
    if (keys256 != nullptr) {
        // The copy runs on the calling thread after the main thread has finished, so it takes
        // either the backend's keys or the all-up default.
        for (int i = 0; i < 256; ++i) keys256[i] = keys[i];
    }
}

void ResetKeyState() {
    OnMainThread([&] { backend->ResetKeyState(); });
}

void GetCursorPos(int32_t* x, int32_t* y) {
    // Locals give the backend non-null pointers even when the caller passes null, and they give
    // (0, 0) on refusal.
    int32_t cx = 0, cy = 0;
    OnMainThread([&] { backend->GetCursorPos(&cx, &cy); });
    if (x != nullptr) *x = cx;
    if (y != nullptr) *y = cy;
}

int32_t IsWindowIconic(uint32_t window) {
    int32_t result = 0;
    OnMainThread([&] { result = backend->IsWindowIconic(window); });
    return result;
}

int32_t IsWindowShown(uint32_t window) {
    int32_t result = 0;
    OnMainThread([&] { result = backend->IsWindowShown(window); });
    return result;
}

void SetWindowSizeLimits(uint32_t window, int32_t min_width, int32_t min_height,
                         int32_t max_width, int32_t max_height) {
    OnMainThread([&] { backend->SetWindowSizeLimits(window, min_width, min_height, max_width, max_height); });
}

int32_t GetJoystickCount() {
    // Zero on refusal, so a caller counting joysticks sees none.
    int32_t count = 0;
    OnMainThread([&] { count = backend->GetJoystickCount(); });
    return count;
}

int32_t GetJoystickState(int32_t index, PlatformJoystickState* out) {
    int32_t result = -1;
    OnMainThread([&] { result = backend->GetJoystickState(index, out); });
    return result;
}

// Clipboard, text input and foreign windows.
int32_t SetClipboardText(const char* text) {
    int32_t result = -1;
    OnMainThread([&] { result = backend->SetClipboardText(text); });
    return result;
}

char* GetClipboardText() {
    // A refused call returns nullptr; otherwise the pointer comes from the backend as it is, along
    // with whatever ownership the backend gives it.
    char* result = nullptr;
    OnMainThread([&] { result = backend->GetClipboardText(); });
    return result;
}

int32_t InputTextDialog(const PlatformInputDialog* dialog) {
    int32_t result = -1;
    OnMainThread([&] { result = backend->InputTextDialog(dialog); });
    return result;
}

uint32_t AdoptForeignWindow(uint64_t native_id) {
    uint32_t result = 0;
    OnMainThread([&] { result = backend->AdoptForeignWindow(native_id); });
    return result;
}

int32_t ForeignWindowAlive(uint32_t window) {
    int32_t result = 0;
    OnMainThread([&] { result = backend->ForeignWindowAlive(window); });
    return result;
}

int32_t TrackPopupMenu(uint32_t window, const PlatformMenu* menus, int32_t count, int32_t top, int32_t x,
                       int32_t y) {
    // A refused menu returns 0 as the chosen id.
    int32_t id = 0;
    OnMainThread([&] { id = backend->TrackPopupMenu(window, menus, count, top, x, y); });
    return id;
}

void SetWindowMenu(uint32_t window, const PlatformMenu* menus, int32_t count) {
    OnMainThread([&] { backend->SetWindowMenu(window, menus, count); });
}

void SetCursorPos(int32_t x, int32_t y) {
    OnMainThread([&] { backend->SetCursorPos(x, y); });
}

void SetSystemCursor(int32_t shape) {
    OnMainThread([&] { backend->SetSystemCursor(shape); });
}

int32_t SetImageCursor(const uint8_t* pixels, int32_t width, int32_t height, int32_t hot_x, int32_t hot_y) {
    int32_t result = -1;
    OnMainThread([&] { result = backend->SetImageCursor(pixels, width, height, hot_x, hot_y); });
    return result;
}

int32_t SetTrayIcon(const PlatformTrayIcon* icon) {
    int32_t result = -1;
    OnMainThread([&] { result = backend->SetTrayIcon(icon); });
    return result;
}

// Display modes, monitors and window extras.
int32_t GetMonitors(PlatformRect* out, int32_t max) {
    // Zero monitors when refused, with out left unwritten.
    int32_t result = 0;
    OnMainThread([&] { result = backend->GetMonitors(out, max); });
    return result;
}

int32_t GetDisplayMode(int32_t monitor, int32_t index, PlatformDisplayMode* out) {
    int32_t result = -1;
    OnMainThread([&] { result = backend->GetDisplayMode(monitor, index, out); });
    return result;
}

int32_t SetFullScreen(uint32_t window, int32_t monitor, const PlatformDisplayMode* mode) {
    int32_t result = -1;
    OnMainThread([&] { result = backend->SetFullScreen(window, monitor, mode); });
    return result;
}

int32_t SetWindowShape(uint32_t window, const PlatformRect* rects, int32_t count) {
    int32_t result = -1;
    OnMainThread([&] { result = backend->SetWindowShape(window, rects, count); });
    return result;
}

int32_t FlashWindow(uint32_t window, uint32_t count, uint32_t timeout_ms) {
    int32_t result = -1;
    OnMainThread([&] { result = backend->FlashWindow(window, count, timeout_ms); });
    return result;
}

int32_t StackWindow(uint32_t window, int32_t order, uint32_t below) {
    int32_t result = -1;
    OnMainThread([&] { result = backend->StackWindow(window, order, below); });
    return result;
}

// A backend's missing operation stays missing, so callers that test for it still see it.
template <typename Fn>
void Route(Fn PlatformOps::*field, Fn wrapper) {
    // The wrapper must have exactly the field's type, so a wrapper whose signature drifts from the
    // table fails to compile here. It also reads backend, which must already be set.
    routed.*field = backend->*field != nullptr ? wrapper : nullptr;
}

}  // namespace

// ---- installation -----------------------------------------------------------------------------

// Every operation of the table is listed below; a new one must be added there too.
static_assert(sizeof(PlatformOps) == 45 * sizeof(void*), "route the new operation in InstallPlatform");

// The clock and Sleep stay direct: they are safe on any thread and a frame thread paces itself
// with them.
void InstallPlatform(const PlatformOps* ops) {
    // Runs before the null check, so even an uninstall marks the calling thread.
    MarkMainThread();
    // Assigned before the Route calls below, because each one tests backend's field.
    backend = ops;
    if (ops == nullptr) {
        // With no backend, callers see no table at all. The previous routed contents are left
        // behind but become unreachable.
        Platform = nullptr;
        return;
    }
    // Reset so that no wrapper from an earlier backend survives. Any field not assigned below
    // stays null.
    routed = PlatformOps{};
    // These three are copied as the backend's own pointers, with no main-thread hop.
    routed.name = ops->name;
    routed.GetTime = ops->GetTime;
    routed.Sleep = ops->Sleep;
    // Forty-two operations are routed here; with name, GetTime and Sleep that makes the 45
    // pointer-sized fields the size check expects.
    Route(&PlatformOps::CreateWindow, CreateWindow);
    Route(&PlatformOps::DestroyWindow, DestroyWindow);
    Route(&PlatformOps::ShowWindow, ShowWindow);
    Route(&PlatformOps::SetWindowTitle, SetWindowTitle);
    Route(&PlatformOps::PlaceWindow, PlaceWindow);
    Route(&PlatformOps::SetWindowFlags, SetWindowFlags);
    Route(&PlatformOps::GetClientRect, GetClientRect);
    Route(&PlatformOps::RaiseWindow, RaiseWindow);
    Route(&PlatformOps::PumpEvents, PumpEvents);
    Route(&PlatformOps::Present, Present);
    Route(&PlatformOps::MessageBox, MessageBox);
    Route(&PlatformOps::ErrorDialog, ErrorDialog);
    Route(&PlatformOps::ShowCursor, ShowCursor);
    Route(&PlatformOps::GetDisplayInfo, GetDisplayInfo);
    Route(&PlatformOps::QueryDroppedFile, QueryDroppedFile);
    Route(&PlatformOps::FinishDrop, FinishDrop);
    Route(&PlatformOps::Shutdown, Shutdown);
    Route(&PlatformOps::GetKeyState, GetKeyState);
    Route(&PlatformOps::ResetKeyState, ResetKeyState);
    Route(&PlatformOps::GetCursorPos, GetCursorPos);
    Route(&PlatformOps::IsWindowIconic, IsWindowIconic);
    Route(&PlatformOps::IsWindowShown, IsWindowShown);
    Route(&PlatformOps::SetWindowSizeLimits, SetWindowSizeLimits);
    Route(&PlatformOps::GetJoystickCount, GetJoystickCount);
    Route(&PlatformOps::GetJoystickState, GetJoystickState);
    // clipboard, text input and foreign windows
    Route(&PlatformOps::SetClipboardText, SetClipboardText);
    Route(&PlatformOps::GetClipboardText, GetClipboardText);
    Route(&PlatformOps::InputTextDialog, InputTextDialog);
    Route(&PlatformOps::AdoptForeignWindow, AdoptForeignWindow);
    Route(&PlatformOps::ForeignWindowAlive, ForeignWindowAlive);
    // menus, the cursor and the tray icon
    Route(&PlatformOps::TrackPopupMenu, TrackPopupMenu);
    Route(&PlatformOps::SetWindowMenu, SetWindowMenu);
    Route(&PlatformOps::SetCursorPos, SetCursorPos);
    Route(&PlatformOps::SetSystemCursor, SetSystemCursor);
    Route(&PlatformOps::SetImageCursor, SetImageCursor);
    Route(&PlatformOps::SetTrayIcon, SetTrayIcon);
    Route(&PlatformOps::GetMonitors, GetMonitors);
    Route(&PlatformOps::GetDisplayMode, GetDisplayMode);
    Route(&PlatformOps::SetFullScreen, SetFullScreen);
    Route(&PlatformOps::SetWindowShape, SetWindowShape);
    Route(&PlatformOps::FlashWindow, FlashWindow);
    Route(&PlatformOps::StackWindow, StackWindow);
    // Set only after every field of routed has been filled.
    Platform = &routed;
}
