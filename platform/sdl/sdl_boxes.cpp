// The SDL backend's message box and error dialog, both through SDL_ShowMessageBox with the
// texts converted from CP932.
#include <string>

#include "platform/posix/text_conv.h"
#include "platform/sdl/sdl_internal.h"

namespace {

SDL_Window* OwnerWindow(uint32_t owner) {
    SdlWindow* w = SdlFindWindow(owner);
    return w ? w->window : nullptr;
}

uint32_t IconFlags(uint32_t style) {
    switch (style & 0xF0) {
    case KR_MB_ICONERROR: return SDL_MESSAGEBOX_ERROR;
    case KR_MB_ICONWARNING: return SDL_MESSAGEBOX_WARNING;
    case KR_MB_ICONQUESTION:
    case KR_MB_ICONINFO: return SDL_MESSAGEBOX_INFORMATION;
    default: return 0;
    }
}

const uint32_t kReturn = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
const uint32_t kEscape = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;

// Buttons of each box kind (style & 0xF) and the answer when the box is closed without one.
struct BoxKind {
    int count;
    SDL_MessageBoxButtonData buttons[3];
    int32_t closed;
};
const BoxKind kOk = {1, {{kReturn | kEscape, KR_IDOK, "OK"}, {}, {}}, KR_IDOK};
const BoxKind kOkCancel = {2, {{kReturn, KR_IDOK, "OK"}, {kEscape, KR_IDCANCEL, "キャンセル"}, {}}, KR_IDCANCEL};
const BoxKind kYesNo = {2, {{kReturn, KR_IDYES, "はい"}, {0, KR_IDNO, "いいえ"}, {}}, KR_IDNO};
const BoxKind kYesNoCancel = {
    3, {{kReturn, KR_IDYES, "はい"}, {0, KR_IDNO, "いいえ"}, {kEscape, KR_IDCANCEL, "キャンセル"}}, KR_IDCANCEL};

// The box's buttons with the default of style & 0xF00 (the first when it names none there).
BoxKind KindOf(uint32_t style) {
    BoxKind kind;
    switch (style & 0xF) {
    case KR_MB_OKCANCEL: kind = kOkCancel; break;
    case KR_MB_YESNO: kind = kYesNo; break;
    case KR_MB_YESNOCANCEL: kind = kYesNoCancel; break;
    default: kind = kOk; break;
    }
    int chosen = (style & 0xF00) == KR_MB_DEFBUTTON2 ? 1 : (style & 0xF00) == KR_MB_DEFBUTTON3 ? 2 : 0;
    if (chosen < kind.count) {
        for (int i = 0; i < kind.count; i++) kind.buttons[i].flags &= ~kReturn;
        kind.buttons[chosen].flags |= kReturn;
    }
    return kind;
}

}  // namespace

int32_t SdlMessageBox(uint32_t owner, const char* text, const char* caption, uint32_t style) {
    const BoxKind kind = KindOf(style);
    std::string message = Cp932ToUtf8(text);
    std::string title = Cp932ToUtf8(caption);
    SDL_MessageBoxData data = {IconFlags(style) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT,
                               OwnerWindow(owner), title.c_str(), message.c_str(), kind.count,
                               kind.buttons, nullptr};
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0) return kind.closed;
    return pressed;
}

// Only the exit button closes the dialog: the edit button runs on_edit when enabled and the
// dialog opens again, and the close box and Escape do nothing (the dialog opens again).
int32_t SdlErrorDialog(const PlatformErrorDialog* dialog) {
    if (dialog == nullptr) return KR_ERROR_DIALOG_EXIT;
    std::string report = Cp932ToUtf8(dialog->report);
    std::string title = Cp932ToUtf8(dialog->title);
    bool edit_enabled = dialog->edit_button == 2;
    SDL_MessageBoxButtonData buttons[2] = {
        {edit_enabled ? kReturn : 0u, KR_ERROR_DIALOG_EDIT, "編集(E)"},
        {edit_enabled ? 0u : kReturn, KR_ERROR_DIALOG_EXIT, "終了(X)"},
    };
    bool with_edit = dialog->edit_button != 0;
    SDL_MessageBoxData data = {SDL_MESSAGEBOX_ERROR | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT,
                               OwnerWindow(dialog->owner), title.c_str(), report.c_str(),
                               with_edit ? 2 : 1, with_edit ? buttons : buttons + 1, nullptr};
    for (;;) {
        int pressed = -1;
        if (SDL_ShowMessageBox(&data, &pressed) != 0) return KR_ERROR_DIALOG_EXIT;
        if (pressed == KR_ERROR_DIALOG_EXIT) return KR_ERROR_DIALOG_EXIT;
        if (pressed == KR_ERROR_DIALOG_EDIT && edit_enabled && dialog->on_edit) {
            dialog->on_edit(dialog->user);
        }
    }
}
