// The boxes and dialogs the SDL backend draws itself (see sdl_dialogs.h).
//
// Divisions: the layout of each form; drawing (icon, text area with its scroll bar, input field,
// buttons); editing the input field; the keyboard and the mouse; the window and its modal loop.
// Everything is drawn into one B,G,R,A picture that goes to the window's surface, with the
// font service's glyphs (Japanese text needs no X fonts). The input field takes SDL's text
// input, so an input method's composed text arrives as SDL_TEXTINPUT and its composition in
// progress as SDL_TEXTEDITING.
#include "platform/sdl/sdl_dialogs.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/posix/text_conv.h"
#include "platform/sdl/sdl_internal.h"
#include "platform/sdl/sdl_modal_events.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/sdl/sdl_ui_text.h"

namespace {

const int32_t GLYPH = UI_FONT_HEIGHT;  // cell height of the text

enum : int32_t {
    LINE = UI_FONT_HEIGHT + 2,  // line pitch of every text
    MARGIN = 16,                    // message box: edge to text, text to buttons
    ICON = 32,                      // message box icon edge
    ICON_GAP = 12,
    WRAP_MAX = 480,                 // message box: widest text before lines wrap
    BOX_MAX_LINES = 20,             // message box: lines shown before the text scrolls
    BOX_MIN_WIDTH = 200,
    BOX_BUTTON_W = 88,
    BOX_BUTTON_H = 26,
    BUTTON_GAP = 8,
    SCROLL_W = 14,                  // scroll bar width
    TEXT_PAD = 4,                   // framed text: frame to text
    // The error dialog and the input dialog keep their classic templates at 2 pixels per
    // dialog unit (the glyphs are 16 pixels high).
    REPORT_W = 396,
    REPORT_H = 370,
    REPORT_BUTTON_W = 100,
    REPORT_BUTTON_H = 32,
    INPUT_W = 310,
    INPUT_EDGE = 14,                // edge to prompt and field
    INPUT_PROMPT_H = 48,            // at least; grows up to INPUT_PROMPT_LINES lines
    INPUT_PROMPT_LINES = 8,
    INPUT_FIELD_H = 28,
    INPUT_BUTTON_W = 100,
    INPUT_BUTTON_H = 28,
    WAIT_MS = 250,                  // the modal loop's longest sleep between events
};
const uint32_t FACE = 0xFFF0F0F0, INK = 0xFF000000, GRAY_INK = 0xFFA0A0A0, WHITE = 0xFFFFFFFF,
               FRAME = 0xFF7A7A7A, BUTTON_FACE = 0xFFE1E1E1, BUTTON_FRAME = 0xFFADADAD,
               PRESSED_FACE = 0xFFCCE4F7, FOCUS = 0xFF0078D7, TRACK = 0xFFE8E8E8, THUMB = 0xFFB0B0B0;

struct Rect {
    int32_t x, y, w, h;
    bool Has(int32_t px, int32_t py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// One open dialog: its layout, its text and its state.
struct Dialog {
    const SdlDialogSpec* spec;
    int32_t face;                    // font face, >= 0
    int32_t width, height;           // client size in pixels
    Rect icon;                       // w = 0 without an icon
    Rect text;                       // the message, report or prompt area
    bool framed;                     // the report: white, framed, with a scroll bar always
    bool centred;                    // the prompt: each line centred, the block centred
    bool scrolls;                    // a scroll bar at the text area's right
    std::vector<std::string> lines;  // the text wrapped into the area (CP932)
    int32_t visible;                 // lines the area shows at once
    int32_t first;                   // first line shown
    Rect field;                      // the input field, w = 0 without one
    Rect buttons[DIALOG_MAX_BUTTONS];
    int32_t focus;                   // the button Return presses
    int32_t pressed;                 // the button held down with the mouse, -1 none
    bool dragging;                   // the scroll bar's thumb is dragged
    int32_t drag_offset;             // pointer to thumb top while dragging
    std::string value;               // the field's text (CP932)
    size_t caret;                    // byte offset in value, on a character boundary
    int32_t scroll_x;                // pixels of the field's text scrolled out at the left
    std::string composition;         // the input method's text being composed (CP932)
    SDL_Window* window;
};

SdlDialogPicture last_picture;  // the test hook's copy of the last picture drawn
bool have_picture = false;
bool without_screen = false;    // the test hook: draw on drivers without a screen too

// A driver whose windows nobody sees: a dialog there could never be answered.
bool DriverWithoutScreen() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// A character's width: its glyph's own advance.
int32_t CharWidth(const char* p) { return SdlUiCharWidth(p); }

int32_t Width(const std::string& text) { return SdlUiTextWidth(text.c_str()); }

// ---- layout -----------------------------------------------------------------------------------

// Splits text at its line breaks and wraps each line to width pixels: at the last space when a
// word runs over (a space at the break is dropped), else between any two characters (Japanese
// has no spaces).
std::vector<std::string> WrapText(const char* text, int32_t width) {
    std::vector<std::string> lines;
    std::string line;
    int32_t line_w = 0;
    size_t after_space = 0;  // bytes of line up to and including its last space, 0 none
    for (const char* p = text;;) {
        if (*p == '\0' || *p == '\n') {
            lines.push_back(line);
            line.clear();
            line_w = 0;
            after_space = 0;
            if (*p == '\0') break;
            p++;
            continue;
        }
        if (*p == '\r') {
            p++;
            continue;
        }
        const int32_t n = SdlUiCharBytes(p), w = CharWidth(p);
        if (line_w + w > width && !line.empty()) {
            std::string rest;
            if (*p != ' ' && after_space > 0 && after_space < line.size()) {
                rest = line.substr(after_space);
                line.resize(after_space);
            }
            lines.push_back(line);
            line = rest;
            line_w = Width(line);
            after_space = 0;
            if (*p == ' ') {
                p++;
                continue;
            }
        }
        line.append(p, static_cast<size_t>(n));
        line_w += w;
        if (*p == ' ') after_space = line.size();
        p += n;
    }
    return lines;
}

int32_t MaxLineWidth(const std::vector<std::string>& lines) {
    int32_t w = 0;
    for (const std::string& line : lines) w = Width(line) > w ? Width(line) : w;
    return w;
}

// A row of n buttons of w x h at top y, starting at x.
void PlaceButtons(Dialog& d, int32_t x, int32_t y, int32_t w, int32_t h) {
    for (int32_t i = 0; i < d.spec->button_count; i++) d.buttons[i] = {x + i * (w + BUTTON_GAP), y, w, h};
}

int32_t RowWidth(int32_t n, int32_t w) { return n * w + (n - 1) * BUTTON_GAP; }

// Message box: the text as wide as its widest line (wrapped at WRAP_MAX), beside the icon;
// more than BOX_MAX_LINES lines scroll. The buttons are centred below.
void LayoutBox(Dialog& d, const char* text) {
    const bool icon = d.spec->icon >= KR_MB_ICONERROR && d.spec->icon <= KR_MB_ICONINFO;
    const int32_t text_x = MARGIN + (icon ? ICON + ICON_GAP : 0);
    d.lines = WrapText(text, WRAP_MAX);
    int32_t text_w = MaxLineWidth(d.lines);
    if (d.lines.size() > BOX_MAX_LINES) {
        d.scrolls = true;
        d.lines = WrapText(text, WRAP_MAX - SCROLL_W - TEXT_PAD);
        text_w = WRAP_MAX;
    }
    d.visible = d.scrolls ? BOX_MAX_LINES : static_cast<int32_t>(d.lines.size());
    const int32_t text_h = d.visible * LINE;
    const int32_t block_h = icon && ICON > text_h ? ICON : text_h;
    d.text = {text_x, MARGIN + (block_h - text_h) / 2, text_w, text_h};
    if (icon) d.icon = {MARGIN, MARGIN + (block_h - ICON) / 2, ICON, ICON};
    const int32_t row = RowWidth(d.spec->button_count, BOX_BUTTON_W);
    d.width = text_x + text_w + MARGIN;
    if (d.width < row + 2 * MARGIN) d.width = row + 2 * MARGIN;
    if (d.width < BOX_MIN_WIDTH) d.width = BOX_MIN_WIDTH;
    const int32_t by = MARGIN + block_h + MARGIN;
    PlaceButtons(d, (d.width - row) / 2, by, BOX_BUTTON_W, BOX_BUTTON_H);
    d.height = by + BOX_BUTTON_H + 12;
}

// Error dialog: the report in a framed area with a scroll bar, the buttons at the bottom right.
void LayoutReport(Dialog& d, const char* text) {
    d.width = REPORT_W;
    d.height = REPORT_H;
    d.framed = true;
    d.scrolls = true;
    d.text = {8, 8, 378, 302};
    d.lines = WrapText(text, d.text.w - 2 * TEXT_PAD - SCROLL_W);
    d.visible = (d.text.h - 2 * TEXT_PAD) / LINE;
    const int32_t row = RowWidth(d.spec->button_count, REPORT_BUTTON_W);
    PlaceButtons(d, d.width - 8 - row, 324, REPORT_BUTTON_W, REPORT_BUTTON_H);
}

// Input dialog: the prompt centred at the top (taller when it needs more than its two lines,
// cut after INPUT_PROMPT_LINES), the field below it, the buttons centred under the field.
void LayoutInput(Dialog& d, const char* text) {
    d.width = INPUT_W;
    d.centred = true;
    const int32_t inner = d.width - 2 * INPUT_EDGE;
    d.lines = WrapText(text, inner);
    const int32_t count = static_cast<int32_t>(d.lines.size());
    d.visible = count < INPUT_PROMPT_LINES ? count : INPUT_PROMPT_LINES;
    const int32_t prompt_h = d.visible * LINE > INPUT_PROMPT_H ? d.visible * LINE : INPUT_PROMPT_H;
    d.text = {INPUT_EDGE, INPUT_EDGE, inner, prompt_h};
    d.field = {INPUT_EDGE, INPUT_EDGE + prompt_h + 20, inner, INPUT_FIELD_H};
    const int32_t row = RowWidth(d.spec->button_count, INPUT_BUTTON_W);
    PlaceButtons(d, (d.width - row) / 2, d.field.y + 44, INPUT_BUTTON_W, INPUT_BUTTON_H);
    d.height = d.field.y + 44 + INPUT_BUTTON_H + INPUT_EDGE;
}

// ---- scrolling --------------------------------------------------------------------------------

int32_t MaxFirst(const Dialog& d) {
    const int32_t over = static_cast<int32_t>(d.lines.size()) - d.visible;
    return over > 0 ? over : 0;
}

void ScrollTo(Dialog& d, int32_t first) { d.first = first < 0 ? 0 : first > MaxFirst(d) ? MaxFirst(d) : first; }

Rect Track(const Dialog& d) {
    const int32_t inset = d.framed ? 1 : 0;
    return {d.text.x + d.text.w - SCROLL_W - inset, d.text.y + inset, SCROLL_W, d.text.h - 2 * inset};
}

Rect Thumb(const Dialog& d) {
    const Rect t = Track(d);
    const int32_t total = static_cast<int32_t>(d.lines.size());
    if (total <= d.visible) return {t.x, t.y, t.w, t.h};
    int32_t h = static_cast<int32_t>(static_cast<int64_t>(t.h) * d.visible / total);
    if (h < 16) h = 16;
    return {t.x, t.y + static_cast<int32_t>(static_cast<int64_t>(t.h - h) * d.first / MaxFirst(d)), t.w, h};
}

// ---- drawing ----------------------------------------------------------------------------------

void FrameRect(std::vector<uint32_t>& px, int32_t w, const Rect& r, int32_t t, uint32_t c) {
    SdlUiFill(px, w, r.x, r.y, r.x + r.w, r.y + t, c);
    SdlUiFill(px, w, r.x, r.y + r.h - t, r.x + r.w, r.y + r.h, c);
    SdlUiFill(px, w, r.x, r.y, r.x + t, r.y + r.h, c);
    SdlUiFill(px, w, r.x + r.w - t, r.y, r.x + r.w, r.y + r.h, c);
}

// A disc (a triangle for the warning) with its sign in the middle.
void DrawIcon(std::vector<uint32_t>& px, const Dialog& d) {
    const Rect& r = d.icon;
    if (r.w == 0) return;
    uint32_t colour = 0xFF1E64C8, ink = WHITE;
    const char* sign = d.spec->icon == KR_MB_ICONQUESTION ? "?" : "i";
    if (d.spec->icon == KR_MB_ICONERROR) {
        colour = 0xFFD03030;
        sign = "\x81\x7E";  // a cross
    } else if (d.spec->icon == KR_MB_ICONWARNING) {
        colour = 0xFFF0B400;
        ink = INK;
        sign = "!";
    }
    for (int32_t y = 0; y < ICON; y++) {
        int32_t half;
        if (d.spec->icon == KR_MB_ICONWARNING) {
            half = (y + 1) / 2;
        } else {
            const int32_t dy = 2 * y + 1 - ICON;  // in half pixels from the centre
            half = 0;
            while ((2 * half + 2) * (2 * half + 2) + dy * dy <= ICON * ICON) half++;
        }
        SdlUiFill(px, d.width, r.x + ICON / 2 - half, r.y + y, r.x + ICON / 2 + half, r.y + y + 1, colour);
    }
    const int32_t sy = r.y + (d.spec->icon == KR_MB_ICONWARNING ? ICON - GLYPH - 4 : (ICON - GLYPH) / 2);
    SdlUiDrawText(px, d.width, d.face, sign, r.x + (ICON - SdlUiTextWidth(sign)) / 2, sy, ink);
}

void DrawTextArea(std::vector<uint32_t>& px, const Dialog& d) {
    const int32_t w = d.width;
    if (d.framed) {
        SdlUiFill(px, w, d.text.x, d.text.y, d.text.x + d.text.w, d.text.y + d.text.h, WHITE);
        FrameRect(px, w, d.text, 1, FRAME);
    }
    const int32_t pad = d.framed ? TEXT_PAD : 0;
    const int32_t shown = static_cast<int32_t>(d.lines.size()) - d.first < d.visible
                              ? static_cast<int32_t>(d.lines.size()) - d.first
                              : d.visible;
    const int32_t top = d.centred ? d.text.y + (d.text.h - shown * LINE) / 2 : d.text.y + pad;
    for (int32_t i = 0; i < shown; i++) {
        const std::string& line = d.lines[static_cast<size_t>(d.first + i)];
        const int32_t x = d.centred ? d.text.x + (d.text.w - Width(line)) / 2 : d.text.x + pad;
        SdlUiDrawText(px, w, d.face, line.c_str(), x, top + i * LINE + 1, INK);
    }
    if (!d.scrolls) return;
    const Rect t = Track(d), th = Thumb(d);
    SdlUiFill(px, w, t.x, t.y, t.x + t.w, t.y + t.h, TRACK);
    if (MaxFirst(d) > 0) SdlUiFill(px, w, th.x + 2, th.y + 1, th.x + th.w - 2, th.y + th.h - 1, THUMB);
}

// The field's text as shown: the composition in progress sits at the caret.
std::string ShownValue(const Dialog& d) {
    return d.value.substr(0, d.caret) + d.composition + d.value.substr(d.caret);
}

// The field's text, scrolled so that the caret stays in view, drawn through a picture of the
// field's inside (which clips it), with the composition underlined.
void DrawField(std::vector<uint32_t>& px, Dialog& d) {
    const Rect& f = d.field;
    if (f.w == 0) return;
    SdlUiFill(px, d.width, f.x, f.y, f.x + f.w, f.y + f.h, WHITE);
    FrameRect(px, d.width, f, 1, FOCUS);
    const int32_t iw = f.w - 8, ih = GLYPH + 2, ix = f.x + 4, iy = f.y + (f.h - ih) / 2;
    const std::string shown = ShownValue(d);
    const int32_t comp_x = Width(d.value.substr(0, d.caret));
    const int32_t caret_x = comp_x + Width(d.composition);
    const int32_t room = Width(shown) - iw + 1;
    if (d.scroll_x > (room > 0 ? room : 0)) d.scroll_x = room > 0 ? room : 0;
    if (caret_x - d.scroll_x > iw - 1) d.scroll_x = caret_x - iw + 1;
    if (caret_x < d.scroll_x) d.scroll_x = caret_x;
    std::vector<uint32_t> inside(static_cast<size_t>(iw) * ih, WHITE);
    SdlUiDrawText(inside, iw, d.face, shown.c_str(), -d.scroll_x, 1, INK);
    if (!d.composition.empty()) SdlUiFill(inside, iw, comp_x - d.scroll_x, ih - 1, caret_x - d.scroll_x, ih, INK);
    SdlUiFill(inside, iw, caret_x - d.scroll_x, 0, caret_x - d.scroll_x + 1, ih, INK);
    for (int32_t y = 0; y < ih; y++) {
        std::memcpy(&px[static_cast<size_t>(iy + y) * d.width + ix], &inside[static_cast<size_t>(y) * iw], iw * sizeof(uint32_t));
    }
}

// A label without its "&" marks ("&&" is one "&"); *access gets the byte offset of the access
// character in the result, -1 when there is none.
std::string LabelText(const char* label, int32_t* access) {
    std::string out;
    *access = -1;
    for (const char* p = label; *p != '\0';) {
        if (*p == '&' && p[1] != '\0') {
            if (p[1] != '&' && *access < 0) *access = static_cast<int32_t>(out.size());
            p++;
        }
        const int32_t n = SdlUiCharBytes(p);
        out.append(p, static_cast<size_t>(n));
        p += n;
    }
    return out;
}

void DrawButtons(std::vector<uint32_t>& px, const Dialog& d) {
    for (int32_t i = 0; i < d.spec->button_count; i++) {
        const Rect& r = d.buttons[i];
        const SdlDialogButton& b = d.spec->buttons[i];
        SdlUiFill(px, d.width, r.x, r.y, r.x + r.w, r.y + r.h, i == d.pressed ? PRESSED_FACE : BUTTON_FACE);
        if (b.enabled && i == d.focus) FrameRect(px, d.width, r, 2, FOCUS);
        else FrameRect(px, d.width, r, 1, BUTTON_FRAME);
        int32_t access = -1;
        const std::string text = LabelText(b.label, &access);
        const int32_t x = r.x + (r.w - Width(text)) / 2, y = r.y + (r.h - GLYPH) / 2;
        const uint32_t ink = b.enabled ? INK : GRAY_INK;
        SdlUiDrawText(px, d.width, d.face, text.c_str(), x, y, ink);
        if (access >= 0) {
            const int32_t ax = x + Width(text.substr(0, static_cast<size_t>(access)));
            SdlUiFill(px, d.width, ax, y + GLYPH, ax + CharWidth(text.c_str() + access), y + GLYPH + 1, ink);
        }
    }
}

PlatformRect ToPlatformRect(const Rect& r) { return {r.x, r.y, r.x + r.w, r.y + r.h}; }

void Draw(Dialog& d) {
    std::vector<uint32_t> px(static_cast<size_t>(d.width) * d.height, FACE);
    DrawIcon(px, d);
    DrawTextArea(px, d);
    DrawField(px, d);
    DrawButtons(px, d);
    SdlUiShowPicture(d.window, px, d.width, d.height);
    last_picture.width = d.width;
    last_picture.height = d.height;
    last_picture.text = ToPlatformRect(d.text);
    last_picture.field = ToPlatformRect(d.field);
    last_picture.button_count = d.spec->button_count;
    for (int32_t i = 0; i < d.spec->button_count; i++) last_picture.buttons[i] = ToPlatformRect(d.buttons[i]);
    last_picture.pixels = std::move(px);
    have_picture = true;
}

// ---- the input field --------------------------------------------------------------------------

// Inserts CP932 text at the caret, character by character, while the field's limit allows;
// control characters are left out.
void Insert(Dialog& d, const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = static_cast<size_t>(SdlUiCharBytes(text.c_str() + i));
        const uint8_t b = static_cast<uint8_t>(text[i]);
        if (n == 1 && (b < 0x20 || b == 0x7F)) {
            i++;
            continue;
        }
        if (d.value.size() + n > static_cast<size_t>(d.spec->limit)) return;  // a character never splits
        d.value.insert(d.caret, text, i, n);
        d.caret += n;
        i += n;
    }
}

// The character boundary before pos (Shift-JIS is read from the start: a trail byte can look
// like a lead byte).
size_t PreviousBoundary(const std::string& s, size_t pos) {
    size_t p = 0, previous = 0;
    while (p < pos) {
        previous = p;
        p += static_cast<size_t>(SdlUiCharBytes(s.c_str() + p));
    }
    return previous;
}

size_t NextBoundary(const std::string& s, size_t pos) {
    return pos < s.size() ? pos + static_cast<size_t>(SdlUiCharBytes(s.c_str() + pos)) : pos;
}

// The boundary nearest to a click at x in the field.
size_t BoundaryAt(const Dialog& d, int32_t x) {
    const int32_t target = x - (d.field.x + 4) + d.scroll_x;
    int32_t at = 0;
    for (size_t p = 0; p < d.value.size(); p = NextBoundary(d.value, p)) {
        const int32_t w = CharWidth(d.value.c_str() + p);
        if (target < at + w / 2) return p;
        at += w;
    }
    return d.value.size();
}

// Editing keys of the field; true when the key was one.
bool EditKey(Dialog& d, const SDL_Keysym& key) {
    switch (key.sym) {
    case SDLK_LEFT: d.caret = PreviousBoundary(d.value, d.caret); return true;
    case SDLK_RIGHT: d.caret = NextBoundary(d.value, d.caret); return true;
    case SDLK_HOME: d.caret = 0; return true;
    case SDLK_END: d.caret = d.value.size(); return true;
    case SDLK_BACKSPACE:
        if (d.caret > 0) {
            const size_t from = PreviousBoundary(d.value, d.caret);
            d.value.erase(from, d.caret - from);
            d.caret = from;
        }
        return true;
    case SDLK_DELETE: d.value.erase(d.caret, NextBoundary(d.value, d.caret) - d.caret); return true;
    case SDLK_v:
        if ((key.mod & KMOD_CTRL) == 0) return false;
        if (char* clip = SdlGetClipboardText()) {
            Insert(d, clip);
            std::free(clip);
        }
        return true;
    default: return false;
    }
}

// ---- keyboard and mouse -----------------------------------------------------------------------

// The next enabled button from index from in direction step (wrapping); from when none.
int32_t NextButton(const Dialog& d, int32_t from, int32_t step) {
    const int32_t n = d.spec->button_count;
    for (int32_t k = 1; k <= n; k++) {
        const int32_t i = ((from + step * k) % n + n) % n;
        if (d.spec->buttons[i].enabled) return i;
    }
    return from;
}

// Presses button i. Returns true with *answer set when the dialog ends; the stay-open button
// runs its action and the dialog goes on.
bool Press(const Dialog& d, int32_t i, int32_t* answer) {
    if (i < 0 || i >= d.spec->button_count || !d.spec->buttons[i].enabled) return false;
    const SdlDialogButton& b = d.spec->buttons[i];
    if (b.id == d.spec->stay_open_id) {
        if (d.spec->on_stay != nullptr) d.spec->on_stay(d.spec->user);
        return false;
    }
    *answer = b.id;
    return true;
}

// The button whose access key is the key, -1 for none.
int32_t ButtonOfAccessKey(const Dialog& d, SDL_Keycode sym) {
    for (int32_t i = 0; i < d.spec->button_count; i++) {
        int32_t access = -1;
        const std::string text = LabelText(d.spec->buttons[i].label, &access);
        if (access >= 0 && SDL_tolower(static_cast<uint8_t>(text[static_cast<size_t>(access)])) == sym) return i;
    }
    return -1;
}

bool HandleKey(Dialog& d, const SDL_KeyboardEvent& key, int32_t* answer) {
    const bool input = d.field.w > 0;
    const SDL_Keycode sym = key.keysym.sym;
    if (input && !d.composition.empty()) return false;  // the input method has the keys
    switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return key.repeat == 0 && Press(d, d.focus, answer);
    case SDLK_ESCAPE: return key.repeat == 0 && Press(d, d.spec->escape_button, answer);
    case SDLK_TAB:
        if (!input) d.focus = NextButton(d, d.focus, (key.keysym.mod & KMOD_SHIFT) != 0 ? -1 : 1);
        return false;
    case SDLK_SPACE: return !input && key.repeat == 0 && Press(d, d.focus, answer);
    case SDLK_UP:
    case SDLK_DOWN:
        if (d.scrolls) ScrollTo(d, d.first + (sym == SDLK_UP ? -1 : 1));
        else if (!input) d.focus = NextButton(d, d.focus, sym == SDLK_UP ? -1 : 1);
        return false;
    case SDLK_PAGEUP:
    case SDLK_PAGEDOWN:
        if (d.scrolls) ScrollTo(d, d.first + (sym == SDLK_PAGEUP ? 1 - d.visible : d.visible - 1));
        return false;
    default: break;
    }
    if (input && EditKey(d, key.keysym)) return false;
    if (!input && (sym == SDLK_LEFT || sym == SDLK_RIGHT)) {
        d.focus = NextButton(d, d.focus, sym == SDLK_LEFT ? -1 : 1);
        return false;
    }
    if (!input && d.scrolls && (sym == SDLK_HOME || sym == SDLK_END)) {
        ScrollTo(d, sym == SDLK_HOME ? 0 : MaxFirst(d));
        return false;
    }
    // An access key: alone, or with Alt while the field takes the letters.
    if (key.repeat == 0 && (!input || (key.keysym.mod & KMOD_ALT) != 0)) {
        return Press(d, ButtonOfAccessKey(d, sym), answer);
    }
    return false;
}

int32_t ButtonAt(const Dialog& d, int32_t x, int32_t y) {
    for (int32_t i = 0; i < d.spec->button_count; i++) {
        if (d.buttons[i].Has(x, y)) return i;
    }
    return -1;
}

bool HandleMouse(Dialog& d, const SDL_Event& e, int32_t* answer) {
    if (e.type == SDL_MOUSEWHEEL) {
        const int32_t notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (d.scrolls) ScrollTo(d, d.first - 3 * notches);
        return false;
    }
    if (e.type == SDL_MOUSEMOTION) {
        const Rect t = Track(d), th = Thumb(d);
        if (d.dragging && t.h > th.h) {
            ScrollTo(d, static_cast<int32_t>(static_cast<int64_t>(e.motion.y - d.drag_offset - t.y) * MaxFirst(d) / (t.h - th.h)));
        }
        return false;
    }
    if (e.button.button != SDL_BUTTON_LEFT) return false;
    const int32_t x = e.button.x, y = e.button.y;
    if (e.type == SDL_MOUSEBUTTONUP) {
        const int32_t held = d.pressed;
        d.pressed = -1;
        d.dragging = false;
        return held >= 0 && ButtonAt(d, x, y) == held && Press(d, held, answer);
    }
    const int32_t i = ButtonAt(d, x, y);
    if (i >= 0 && d.spec->buttons[i].enabled) {
        d.pressed = i;
        d.focus = i;
    } else if (d.scrolls && Track(d).Has(x, y)) {
        const Rect th = Thumb(d);
        if (th.Has(x, y)) {
            d.dragging = true;
            d.drag_offset = y - th.y;
        } else {
            ScrollTo(d, d.first + (y < th.y ? 1 - d.visible : d.visible - 1));
        }
    } else if (d.field.w > 0 && d.field.Has(x, y) && d.composition.empty()) {
        d.caret = BoundaryAt(d, x);
    }
    return false;
}

// ---- the window and the modal loop ------------------------------------------------------------

// Makes the dialog's window, centred on the owner and kept on its display, modal for it (and
// on top when the owner fills the screen); null when SDL cannot make one.
SDL_Window* MakeWindow(const Dialog& d) {
    SdlWindow* owner = d.spec->owner != 0 ? SdlFindWindow(d.spec->owner) : nullptr;
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    uint32_t flags = SDL_WINDOW_HIDDEN | (d.spec->topmost ? SDL_WINDOW_ALWAYS_ON_TOP : 0);
    if (owner != nullptr && owner->window != nullptr) {
        int ox = 0, oy = 0, ow = 0, oh = 0;
        SDL_GetWindowPosition(owner->window, &ox, &oy);
        SDL_GetWindowSize(owner->window, &ow, &oh);
        x = ox + (ow - d.width) / 2;
        y = oy + (oh - d.height) / 2;
        SDL_Rect area;
        const int display = SDL_GetWindowDisplayIndex(owner->window);
        if (display >= 0 && SDL_GetDisplayUsableBounds(display, &area) == 0) {
            x = SDL_max(area.x, SDL_min(x, area.x + area.w - d.width));
            y = SDL_max(area.y, SDL_min(y, area.y + area.h - d.height));
        }
        if (SDL_GetWindowFlags(owner->window) & SDL_WINDOW_FULLSCREEN) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    }
    const std::string title = Cp932ToUtf8(d.spec->title != nullptr ? d.spec->title : "");
    SDL_Window* window = SDL_CreateWindow(title.c_str(), x, y, d.width, d.height, flags);
    if (window == nullptr) return nullptr;
    if (owner != nullptr && owner->window != nullptr) SDL_SetWindowModalFor(window, owner->window);
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
    return window;
}

bool IsEngineWindow(uint32_t window_id) { return SdlHandleOfWindowId(window_id) != 0; }

// One event of the modal loop. Returns true with *answer set when the dialog ends; *dirty when
// the picture changed; events that are not the dialog's go to kept or are dropped.
bool HandleEvent(Dialog& d, const SDL_Event& e, std::vector<SDL_Event>& kept, int32_t* answer, bool* dirty) {
    const uint32_t own = SDL_GetWindowID(d.window);
    switch (e.type) {
    case SDL_QUIT:
        SdlKeepEventForEngine(kept, e);
        *answer = d.spec->quit_answer;
        return true;
    case SDL_WINDOWEVENT:
        if (e.window.windowID != own) {
            SdlKeepEventForEngine(kept, e);
            // A click on the owner brings the dialog back to the front.
            SdlWindow* owner = SdlFindWindow(d.spec->owner);
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && owner != nullptr &&
                SDL_GetWindowID(owner->window) == e.window.windowID) {
                SDL_RaiseWindow(d.window);
            }
            return false;
        }
        if (e.window.event == SDL_WINDOWEVENT_CLOSE && d.spec->closed_answer != 0) {
            *answer = d.spec->closed_answer;
            return true;
        }
        *dirty = true;
        return false;
    // The keyboard belongs to the dialog while it is open, whichever window SDL names.
    case SDL_KEYDOWN: *dirty = true; return HandleKey(d, e.key, answer);
    case SDL_TEXTINPUT:
        if (d.field.w > 0) {
            d.composition.clear();
            Insert(d, SdlUtf8ToCp932Lenient(e.text.text, std::strlen(e.text.text)));
            *dirty = true;
        }
        return false;
    case SDL_TEXTEDITING:
        if (d.field.w > 0) {
            d.composition = SdlUtf8ToCp932Lenient(e.edit.text, std::strlen(e.edit.text));
            *dirty = true;
        }
        return false;
    // The other windows are disabled: their presses and wheels are dropped, their releases kept
    // so that no key or button stays held for the engine, and the pointer's latest place over
    // them kept so that the engine knows where it is.
    case SDL_KEYUP:
        if (IsEngineWindow(e.key.windowID)) SdlKeepEventForEngine(kept, e);
        return false;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e.button.windowID == own) {
            *dirty = true;
            return HandleMouse(d, e, answer);
        }
        if (e.type == SDL_MOUSEBUTTONUP && IsEngineWindow(e.button.windowID)) SdlKeepEventForEngine(kept, e);
        return false;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEWHEEL:
        if ((e.type == SDL_MOUSEMOTION ? e.motion.windowID : e.wheel.windowID) == own) {
            *dirty = d.dragging || e.type == SDL_MOUSEWHEEL;
            return HandleMouse(d, e, answer);
        }
        if (e.type == SDL_MOUSEMOTION && IsEngineWindow(e.motion.windowID)) SdlKeepEventForEngine(kept, e);
        return false;
    default:
        SdlKeepEventForEngine(kept, e);
        return false;
    }
}

// The dialog was answered by a key press and stays until that key is up (SdlAwaitKeyRelease).
// Meanwhile the engine's events go on as in the loop, the dialog is drawn again when the window
// system asks, and its own clicks are dropped (the answer stands).
struct AwaitingDialog {
    Dialog* d;
    std::vector<SDL_Event>* kept;
};

void RouteWhileAwaiting(const SDL_Event& e, void* context) {
    AwaitingDialog* a = static_cast<AwaitingDialog*>(context);
    const bool own_click = (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) &&
                           e.button.windowID == SDL_GetWindowID(a->d->window);
    if (own_click) return;
    int32_t ignored = 0;
    bool dirty = false;
    HandleEvent(*a->d, e, *a->kept, &ignored, &dirty);
    if (dirty) Draw(*a->d);  // the key may be held for seconds: the dialog stays whole on screen
}

}  // namespace

int32_t SdlRunDialog(const SdlDialogSpec& spec) {
    if (spec.button_count < 1 || spec.button_count > DIALOG_MAX_BUTTONS || !SdlEnsureVideo()) return -1;
    if (DriverWithoutScreen() && !without_screen) return -1;
    const int32_t face = SdlUiFontFace();
    if (face < 0) return -1;
    Dialog d{};
    d.spec = &spec;
    d.face = face;
    d.pressed = -1;
    d.focus = spec.default_button >= 0 && spec.default_button < spec.button_count ? spec.default_button : 0;
    const char* text = spec.text != nullptr ? spec.text : "";
    if (spec.form == SDL_DIALOG_REPORT) LayoutReport(d, text);
    else if (spec.form == SDL_DIALOG_INPUT) LayoutInput(d, text);
    else LayoutBox(d, text);
    if (d.field.w > 0 && spec.initial != nullptr) {
        Insert(d, spec.initial);
        d.caret = d.value.size();
    }
    d.window = MakeWindow(d);
    if (d.window == nullptr) return -1;
    const bool text_input_was_active = SDL_IsTextInputActive() == SDL_TRUE;
    if (d.field.w > 0) {
        SDL_Rect at = {d.field.x, d.field.y, d.field.w, d.field.h};
        SDL_StartTextInput();
        SDL_SetTextInputRect(&at);
    }
    std::vector<SDL_Event> kept;  // events for the engine, handed back afterwards
    SdlModalStart start;
    SdlBeginModalLoop(&start);
    int32_t answer = -1;
    bool dirty = true;
    SDL_Scancode answered_by = SDL_SCANCODE_UNKNOWN;  // the key whose press answered
    for (bool done = false; !done;) {
        if (dirty) Draw(d);
        dirty = false;
        SDL_Event e;
        if (!SdlWaitModalEvent(&e, WAIT_MS)) continue;
        done = HandleEvent(d, e, kept, &answer, &dirty);
        if (done && e.type == SDL_KEYDOWN) answered_by = e.key.keysym.scancode;
    }
    if (answered_by != SDL_SCANCODE_UNKNOWN) {
        AwaitingDialog awaiting{&d, &kept};
        SdlAwaitKeyRelease(answered_by, RouteWhileAwaiting, &awaiting);
    }
    if (spec.answer != nullptr) *spec.answer = d.value;
    if (d.field.w > 0 && !text_input_was_active) SDL_StopTextInput();
    SdlDestroyModalWindow(d.window);
    // The owner takes the keyboard back, as it would from a closed modal dialog.
    SdlWindow* owner = SdlFindWindow(spec.owner);
    if (owner != nullptr && (SDL_GetWindowFlags(owner->window) & SDL_WINDOW_SHOWN) != 0) SDL_RaiseWindow(owner->window);
    SdlEndModalLoop(start, kept, owner != nullptr ? owner->window : nullptr);
    return answer;
}

int32_t SdlLastDialogPicture(SdlDialogPicture* out) {
    if (out == nullptr || !have_picture) return -1;
    *out = last_picture;
    return 0;
}

void SdlDrawDialogsWithoutScreenForTests(bool on) { without_screen = on; }
