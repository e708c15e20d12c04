// The SDL backend's message box, error dialog and text input dialog: each is described here and
// drawn by sdl_dialogs.cpp with the font service's glyphs. SDL's own message box (which needs
// core X fonts for Japanese) serves only when no font face can be opened; the input dialog has
// no such fallback (the engine then shows its prompt in a box).
#include <cstring>
#include <string>

#include "platform/posix/text_conv.h"
#include "platform/sdl/sdl_dialogs.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/sdl/sdl_ui_text.h"

namespace {

// Button labels (CP932).
const char OK_LABEL[] = "OK";
const char CANCEL_LABEL[] = "\x83\x4C\x83\x83\x83\x93\x83\x5A\x83\x8B";  // キャンセル
const char YES_LABEL[] = "\x82\xCD\x82\xA2";                              // はい
const char NO_LABEL[] = "\x82\xA2\x82\xA2\x82\xA6";                      // いいえ
const char EDIT_LABEL[] = "\x95\xD2\x8F\x57(&E)";                         // 編集(&E)
const char EXIT_LABEL[] = "\x8F\x49\x97\xB9(&X)";                         // 終了(&X)

// Buttons of each box kind (style & 0xF), the one Escape presses (-1 none) and the answer when
// the box is closed without a button.
struct BoxKind {
    int32_t count;
    SdlDialogButton buttons[DIALOG_MAX_BUTTONS];
    int32_t escape;
    int32_t closed;
};
const BoxKind OK_KIND = {1, {{OK_LABEL, KR_IDOK, true}, {}, {}}, 0, KR_IDOK};
const BoxKind OK_CANCEL_KIND = {2, {{OK_LABEL, KR_IDOK, true}, {CANCEL_LABEL, KR_IDCANCEL, true}, {}}, 1, KR_IDCANCEL};
const BoxKind YES_NO_KIND = {2, {{YES_LABEL, KR_IDYES, true}, {NO_LABEL, KR_IDNO, true}, {}}, -1, KR_IDNO};
const BoxKind YES_NO_CANCEL_KIND = {
    3, {{YES_LABEL, KR_IDYES, true}, {NO_LABEL, KR_IDNO, true}, {CANCEL_LABEL, KR_IDCANCEL, true}}, 2, KR_IDCANCEL};

const BoxKind& KindOf(uint32_t style) {
    switch (style & 0xF) {
    case KR_MB_OKCANCEL: return OK_CANCEL_KIND;
    case KR_MB_YESNO: return YES_NO_KIND;
    case KR_MB_YESNOCANCEL: return YES_NO_CANCEL_KIND;
    default: return OK_KIND;
    }
}

// The default button of style & 0xF00; the first when it names none there.
int32_t DefaultOf(uint32_t style, int32_t count) {
    const int32_t chosen = (style & 0xF00) == KR_MB_DEFBUTTON2 ? 1 : (style & 0xF00) == KR_MB_DEFBUTTON3 ? 2 : 0;
    return chosen < count ? chosen : 0;
}

SdlDialogSpec Describe(int32_t form, uint32_t owner, const char* title, const char* text) {
    SdlDialogSpec spec{};
    spec.form = form;
    spec.owner = owner;
    spec.title = title;
    spec.text = text;
    spec.escape_button = -1;
    return spec;
}

// ---- SDL's own box, when no font face opens ---------------------------------------------------

uint32_t IconFlags(uint32_t style) {
    switch (style & 0xF0) {
    case KR_MB_ICONERROR: return SDL_MESSAGEBOX_ERROR;
    case KR_MB_ICONWARNING: return SDL_MESSAGEBOX_WARNING;
    case KR_MB_ICONQUESTION:
    case KR_MB_ICONINFO: return SDL_MESSAGEBOX_INFORMATION;
    default: return 0;
    }
}

// Shows spec through SDL_ShowMessageBox: the labels without "&" (SDL has no access keys), the
// text converted to UTF-8. Returns the pressed button's id, 0 when the box was closed without
// one, -1 when it could not be shown.
int32_t ShowSdlBox(const SdlDialogSpec& spec, uint32_t flags) {
    std::string labels[DIALOG_MAX_BUTTONS];
    SDL_MessageBoxButtonData buttons[DIALOG_MAX_BUTTONS] = {};
    for (int32_t i = 0; i < spec.button_count; i++) {
        for (const char* p = spec.buttons[i].label; *p != '\0'; p++) {
            if (*p != '&') labels[i] += *p;
        }
        labels[i] = Cp932ToUtf8(labels[i].c_str());
        buttons[i].buttonid = spec.buttons[i].id;
        buttons[i].text = labels[i].c_str();
        if (i == spec.default_button) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (i == spec.escape_button) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    }
    const std::string message = Cp932ToUtf8(spec.text);
    const std::string title = Cp932ToUtf8(spec.title);
    SdlWindow* owner = SdlFindWindow(spec.owner);
    SDL_MessageBoxData data = {flags | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT,
                               owner != nullptr ? owner->window : nullptr,
                               title.c_str(),
                               message.c_str(),
                               spec.button_count,
                               buttons,
                               nullptr};
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return -1;
    return pressed < 0 ? 0 : pressed;
}

bool CanDraw() { return SdlEnsureVideo() && SdlUiFontFace() >= 0; }

}  // namespace

int32_t SdlMessageBox(uint32_t owner, const char* text, const char* caption, uint32_t style) {
    const BoxKind& kind = KindOf(style);
    // With the window system gone the engine is ending: nobody can answer.
    if (SdlX11ConnectionLost()) return kind.closed;
    SdlDialogSpec spec = Describe(SDL_DIALOG_BOX, owner, caption != nullptr ? caption : "", text != nullptr ? text : "");
    spec.icon = style & 0xF0;
    spec.topmost = (style & KR_MB_SYSTEMMODAL) != 0;
    for (int32_t i = 0; i < kind.count; i++) spec.buttons[i] = kind.buttons[i];
    spec.button_count = kind.count;
    spec.default_button = DefaultOf(style, kind.count);
    spec.escape_button = kind.escape;
    spec.closed_answer = kind.closed;
    spec.quit_answer = kind.closed;
    const int32_t answer = CanDraw() ? SdlRunDialog(spec) : -1;
    if (answer > 0) return answer;
    const int32_t pressed = ShowSdlBox(spec, IconFlags(style));
    return pressed > 0 ? pressed : kind.closed;
}

// Only the exit button closes the dialog: the edit button runs on_edit when enabled and the
// dialog stays open; the close box and Escape do nothing.
int32_t SdlErrorDialog(const PlatformErrorDialog* dialog) {
    if (dialog == nullptr || SdlX11ConnectionLost()) return KR_ERROR_DIALOG_EXIT;
    SdlDialogSpec spec = Describe(SDL_DIALOG_REPORT, dialog->owner, dialog->title != nullptr ? dialog->title : "",
                                  dialog->report != nullptr ? dialog->report : "");
    const SdlDialogButton edit = {EDIT_LABEL, KR_ERROR_DIALOG_EDIT, dialog->edit_button == 2};
    const SdlDialogButton exit = {EXIT_LABEL, KR_ERROR_DIALOG_EXIT, true};
    if (dialog->edit_button != 0) {
        spec.buttons[0] = edit;
        spec.buttons[1] = exit;
        spec.button_count = 2;
        spec.default_button = edit.enabled ? 0 : 1;
    } else {
        spec.buttons[0] = exit;
        spec.button_count = 1;
    }
    spec.quit_answer = KR_ERROR_DIALOG_EXIT;
    spec.stay_open_id = KR_ERROR_DIALOG_EDIT;
    spec.on_stay = dialog->on_edit;
    spec.user = dialog->user;
    if (CanDraw() && SdlRunDialog(spec) != -1) return KR_ERROR_DIALOG_EXIT;
    // SDL's box closes on every button: it opens again until the exit button is pressed.
    for (;;) {
        const int32_t pressed = ShowSdlBox(spec, SDL_MESSAGEBOX_ERROR);
        if (pressed == KR_ERROR_DIALOG_EXIT || pressed == -1) return KR_ERROR_DIALOG_EXIT;
        if (pressed == KR_ERROR_DIALOG_EDIT && edit.enabled && dialog->on_edit) dialog->on_edit(dialog->user);
    }
}

// The field holds at most max_length bytes (when above 0) and never more than the answer
// buffer; the answer is the field's text when OK is pressed, the only way out.
int32_t SdlInputTextDialog(const PlatformInputDialog* dialog) {
    if (dialog == nullptr || dialog->answer == nullptr || dialog->answer_size == 0 || !CanDraw() ||
        SdlX11ConnectionLost()) {
        return -1;
    }
    SdlDialogSpec spec = Describe(SDL_DIALOG_INPUT, dialog->owner, dialog->caption != nullptr ? dialog->caption : "",
                                  dialog->prompt != nullptr ? dialog->prompt : "");
    spec.buttons[0] = {OK_LABEL, KR_IDOK, true};
    spec.button_count = 1;
    spec.quit_answer = KR_IDOK;
    spec.initial = dialog->initial;
    const uint32_t room = dialog->answer_size - 1 < INT32_MAX ? dialog->answer_size - 1 : INT32_MAX;
    spec.limit = static_cast<int32_t>(room);
    if (dialog->max_length > 0 && dialog->max_length < spec.limit) spec.limit = dialog->max_length;
    std::string answer;
    spec.answer = &answer;
    if (SdlRunDialog(spec) == -1) return -1;
    std::memcpy(dialog->answer, answer.data(), answer.size());
    dialog->answer[answer.size()] = '\0';
    return 1;
}
