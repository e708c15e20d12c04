// The boxes and dialogs the SDL backend draws itself (sdl_dialogs.cpp): one modal window centred
// on its owner, drawn with the font service's glyphs, in one of three forms. sdl_boxes.cpp fills
// the description for message boxes, the error dialog and the text input dialog.
#pragma once

#include <cstdint>
#include <string>

// The three forms: how the window is laid out.
enum : int32_t {
    SDL_DIALOG_BOX = 0,     // message box: icon, text sized to fit, a centred row of buttons
    SDL_DIALOG_REPORT = 1,  // error dialog: a framed, scrolling report above right-aligned buttons
    SDL_DIALOG_INPUT = 2,   // text input: a centred prompt, an edit field, the buttons below
};
enum : int32_t { DIALOG_MAX_BUTTONS = 3 };

struct SdlDialogButton {
    const char* label;  // CP932; "&" marks the access key (drawn underlined)
    int32_t id;         // the answer when the button is pressed
    bool enabled;       // a disabled button is drawn gray and never pressed
};

struct SdlDialogSpec {
    int32_t form;             // SDL_DIALOG_*
    uint32_t owner;           // engine window handle the window is centred on and modal for, or 0
    const char* title;        // CP932
    const char* text;         // CP932 message, report or prompt; "\n" breaks lines
    uint32_t icon;            // KR_MB_ICON* (style & 0xF0), 0 for none
    bool topmost;             // kept above every other window (a system-modal box)
    SdlDialogButton buttons[DIALOG_MAX_BUTTONS];
    int32_t button_count;     // 1..DIALOG_MAX_BUTTONS
    int32_t default_button;   // index of the button Return presses at first
    int32_t escape_button;    // index of the button Escape presses, -1 when Escape does nothing
    int32_t closed_answer;    // answer when the close box is used, 0 when it does nothing
    int32_t quit_answer;      // answer when the program is asked to quit while the window is open
    int32_t stay_open_id;     // pressing the button with this id runs on_stay and the window stays
    void (*on_stay)(void* user);
    void* user;
    // SDL_DIALOG_INPUT only:
    const char* initial;      // CP932 initial text of the field (cut to limit)
    int32_t limit;            // most bytes the field holds (> 0); characters are never split
    std::string* answer;      // receives the field's CP932 text when a button ends the dialog
};

// Runs the dialog modally and returns the answer (a button's id, closed_answer or quit_answer);
// -1 when no window could be made or the video driver has no screen (offscreen, dummy). Events for the engine's other windows are kept for it; their
// presses are dropped while the dialog is open, their releases kept, so nothing stays held. A
// dialog answered by a key closes when that key is released, so that the engine never takes it.
int32_t SdlRunDialog(const SdlDialogSpec& spec);
