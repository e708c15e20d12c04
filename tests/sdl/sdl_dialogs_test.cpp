// Boxes and dialogs drawn by the SDL backend: Japanese text shows as ink in the text area, the
// buttons answer Return, Escape, Tab, arrows, access keys and the mouse as each kind says, the
// error dialog stays open until its exit button, and the input dialog takes typed text
// (SDL_TEXTINPUT in UTF-8), edits it, keeps to its length limit at a character boundary and
// answers in CP932. The events a row plays are pushed when the dialog's window is shown.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/fonts.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_modal_events.h"
#include "platform/sdl/sdl_platform.h"
#include "tests/sdl/sdl_test_env.h"
#include "tests/sdl/xtest_input.h"

namespace {

// One step a row plays in the dialog's window.
struct Step {
    enum Kind { KEY, TEXT, CLOSE, CLICK } kind;
    SDL_Keycode key;   // KEY
    const char* text;  // TEXT: UTF-8
    int32_t button;    // CLICK: index into the buttons of the previous picture
    uint16_t mod;      // KEY: modifiers
};
Step Key(SDL_Keycode k, uint16_t mod = KMOD_NONE) { return {Step::KEY, k, nullptr, 0, mod}; }
Step Text(const char* utf8) { return {Step::TEXT, 0, utf8, 0, 0}; }
Step Close() { return {Step::CLOSE, 0, nullptr, 0, 0}; }
Step Click(int32_t button) { return {Step::CLICK, 0, nullptr, button, 0}; }

// Text is black, drawn smoothed on light faces: a pixel counts as ink when the text covers at
// least half of it (every channel below half), whatever the face under it.
bool IsInk(uint32_t pixel) { return (pixel & 0x808080u) == 0; }

// The steps of the next dialog, the window it opened and the button places to click.
std::vector<Step> pending;
std::vector<PlatformRect> click_at;
uint32_t engine_window_id = 0;

void PushStep(const Step& s, uint32_t window_id) {
    SDL_Event e{};
    switch (s.kind) {
    case Step::KEY:
        e.type = SDL_KEYDOWN;
        e.key.windowID = window_id;
        e.key.keysym.sym = s.key;
        e.key.keysym.mod = s.mod;
        SDL_PushEvent(&e);
        break;
    case Step::TEXT:
        e.type = SDL_TEXTINPUT;
        e.text.windowID = window_id;
        SDL_strlcpy(e.text.text, s.text, sizeof e.text.text);
        SDL_PushEvent(&e);
        break;
    case Step::CLOSE:
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = window_id;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        SDL_PushEvent(&e);
        break;
    case Step::CLICK: {
        const PlatformRect& r = click_at[static_cast<size_t>(s.button)];
        for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            e.type = type;
            e.button.windowID = window_id;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = (r.left + r.right) / 2;
            e.button.y = (r.top + r.bottom) / 2;
            SDL_PushEvent(&e);
        }
        break;
    }
    }
}

// When a window other than the engine's is shown (the dialog), its steps are pushed.
int PlayWhenShown(void*, SDL_Event* e) {
    if (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_SHOWN &&
        e->window.windowID != engine_window_id && !pending.empty()) {
        const std::vector<Step> steps = std::move(pending);
        pending.clear();
        for (const Step& s : steps) PushStep(s, e->window.windowID);
    }
    return 1;
}

// Pixels of the ink colour inside r.
int32_t InkIn(const SdlDialogPicture& p, const PlatformRect& r) {
    int32_t n = 0;
    for (int32_t y = r.top; y < r.bottom && y < p.height; y++) {
        for (int32_t x = r.left; x < r.right && x < p.width; x++) n += IsInk(p.pixels[static_cast<size_t>(y) * p.width + x]);
    }
    return n;
}

// Rows of r that hold ink.
int32_t InkRows(const SdlDialogPicture& p, const PlatformRect& r) {
    int32_t rows = 0;
    for (int32_t y = r.top; y < r.bottom; y++) rows += InkIn(p, {r.left, y, r.right, y + 1}) > 0;
    return rows;
}

class SdlDialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        UseOffscreenSdlForTests();
        KeepXServerForTheProgram();
        UseProjectFontsForTests();
    }
    void SetUp() override {
        InstallPlatform(SdlPlatformOps());
        ClearEngineMessages();
        PlatformWindowDesc desc = {"owner", 40, 40, 320, 240, KR_WINDOW_BORDER};
        window = Platform->CreateWindow(&desc);
        engine_window_id = SdlNativeWindowId(window);
        SDL_AddEventWatch(PlayWhenShown, nullptr);
        SdlDrawDialogsWithoutScreenForTests(true);
        const FontFaceEntry* faces = nullptr;
        const int32_t count = ListFontFaces(&faces);
        for (int32_t i = 0; i < count; i++) japanese = japanese || faces[i].japanese;
    }
    void TearDown() override {
        SDL_DelEventWatch(PlayWhenShown, nullptr);
        SdlDrawDialogsWithoutScreenForTests(false);
        pending.clear();
        Platform->Shutdown();
        ReleaseFontService();
        ClearEngineMessages();
    }
    static SdlDialogPicture Picture() {
        SdlDialogPicture p{};
        EXPECT_EQ(SdlLastDialogPicture(&p), 0);
        return p;
    }
    uint32_t window = 0;
    bool japanese = false;
};

// The driver the tests set (offscreen, or the X server the environment names) always gives a
// window: none is a failure, not a reason to skip (Xvfb refusing connections while it started
// itself anew, once the last client of an earlier test had left, made these skip now and then).
#define SKIP_WITHOUT_DIALOGS()                                                          \
    if (window == 0) FAIL() << "no window: " << SDL_GetError();                         \
    if (!japanese) GTEST_SKIP() << "no Japanese font face: the backend uses SDL's box"

// 日本語のメッセージです。 (CP932)
const char MESSAGE[] = "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x81\x83\x62\x83\x5A\x81\x5B\x83\x57\x82\xC5\x82\xB7\x81\x42";
const char CAPTION[] = "\x8A\x6D\x94\x46";  // 確認

TEST_F(SdlDialogs, MessageBoxesShowJapaneseAndAnswerTheirKeys) {
    SKIP_WITHOUT_DIALOGS();
    struct Row {
        const char* what;
        uint32_t style;
        std::vector<Step> steps;
        int32_t answer;
    };
    const std::vector<Row> rows = {
        {"OK: Return", KR_MB_OK | KR_MB_ICONINFO, {Key(SDLK_RETURN)}, KR_IDOK},
        {"OK: Escape", KR_MB_OK, {Key(SDLK_ESCAPE)}, KR_IDOK},
        {"OK: closed", KR_MB_OK, {Close()}, KR_IDOK},
        {"OK/Cancel: Return", KR_MB_OKCANCEL | KR_MB_ICONQUESTION, {Key(SDLK_RETURN)}, KR_IDOK},
        {"OK/Cancel: Escape", KR_MB_OKCANCEL, {Key(SDLK_ESCAPE)}, KR_IDCANCEL},
        {"OK/Cancel: second default", KR_MB_OKCANCEL | KR_MB_DEFBUTTON2, {Key(SDLK_RETURN)}, KR_IDCANCEL},
        {"OK/Cancel: click Cancel", KR_MB_OKCANCEL, {Click(1)}, KR_IDCANCEL},
        {"OK/Cancel: closed", KR_MB_OKCANCEL, {Close()}, KR_IDCANCEL},
        {"Yes/No: Escape does nothing", KR_MB_YESNO | KR_MB_ICONWARNING, {Key(SDLK_ESCAPE), Key(SDLK_RETURN)}, KR_IDYES},
        {"Yes/No: second default", KR_MB_YESNO | KR_MB_DEFBUTTON2, {Key(SDLK_RETURN)}, KR_IDNO},
        {"Yes/No: third default is none", KR_MB_YESNO | KR_MB_DEFBUTTON3, {Key(SDLK_RETURN)}, KR_IDYES},
        {"Yes/No: closed", KR_MB_YESNO, {Close()}, KR_IDNO},
        {"Yes/No/Cancel: Tab", KR_MB_YESNOCANCEL | KR_MB_ICONERROR, {Key(SDLK_TAB), Key(SDLK_RETURN)}, KR_IDNO},
        {"Yes/No/Cancel: Shift-Tab wraps", KR_MB_YESNOCANCEL, {Key(SDLK_TAB, KMOD_LSHIFT), Key(SDLK_RETURN)}, KR_IDCANCEL},
        {"Yes/No/Cancel: arrows", KR_MB_YESNOCANCEL, {Key(SDLK_RIGHT), Key(SDLK_RIGHT), Key(SDLK_LEFT), Key(SDLK_SPACE)}, KR_IDNO},
        {"Yes/No/Cancel: third default", KR_MB_YESNOCANCEL | KR_MB_DEFBUTTON3, {Key(SDLK_RETURN)}, KR_IDCANCEL},
        {"Yes/No/Cancel: Escape", KR_MB_YESNOCANCEL, {Key(SDLK_ESCAPE)}, KR_IDCANCEL},
        {"Yes/No/Cancel: click No", KR_MB_YESNOCANCEL, {Click(1)}, KR_IDNO},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        pending = row.steps;
        EXPECT_EQ(Platform->MessageBox(window, MESSAGE, CAPTION, row.style), row.answer);
        const SdlDialogPicture p = Picture();
        EXPECT_GT(InkIn(p, p.text), 100) << "the Japanese text shows";
        for (int32_t i = 0; i < p.button_count; i++) EXPECT_GT(InkIn(p, p.buttons[i]), 20) << "button " << i;
        click_at.assign(p.buttons, p.buttons + p.button_count);  // for the click rows
    }
}

// While a box is open the engine's window keeps its window events (they come afterwards) but
// gets none of the presses aimed at it.
TEST_F(SdlDialogs, OtherWindowsKeepTheirEventsButNotTheirPresses) {
    SKIP_WITHOUT_DIALOGS();
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = engine_window_id;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&close);
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.windowID = engine_window_id;
    press.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&press);
    pending = {Key(SDLK_RETURN)};
    EXPECT_EQ(Platform->MessageBox(window, MESSAGE, CAPTION, KR_MB_OK), KR_IDOK);
    Platform->PumpEvents();
    Platform->PumpEvents();
    EngineMessage m;
    bool closed = false, pressed = false;
    while (PeekEngineMessage(&m, 1)) {
        closed = closed || (m.kind == KR_WM_SYSCOMMAND && m.a == KR_SC_CLOSE);
        pressed = pressed || m.kind == KR_WM_LBUTTONDOWN;
    }
    EXPECT_TRUE(closed);
    EXPECT_FALSE(pressed);
}

// A box left open while a joystick, the window manager and the pointer keep sending: what comes
// back afterwards is the latest of each (the axis values, the window's place, the pointer over
// the engine's window) and the releases, not everything that came.
TEST_F(SdlDialogs, EventsKeptWhileABoxIsOpenStayBounded) {
    SKIP_WITHOUT_DIALOGS();
    const int N = 3000;
    for (int i = 0; i < N; i++) {
        SDL_Event e{};
        e.type = SDL_JOYAXISMOTION;
        e.jaxis.which = 0;
        e.jaxis.axis = static_cast<uint8_t>(i % 2);
        e.jaxis.value = static_cast<int16_t>(i);
        SDL_PushEvent(&e);
        e = SDL_Event{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = engine_window_id;
        e.window.event = SDL_WINDOWEVENT_MOVED;
        e.window.data1 = i;
        SDL_PushEvent(&e);
        e = SDL_Event{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = engine_window_id;
        e.motion.x = i % 300;
        e.motion.y = 7;
        SDL_PushEvent(&e);
        e = SDL_Event{};
        e.type = SDL_KEYUP;
        e.key.windowID = engine_window_id;
        e.key.keysym.scancode = SDL_SCANCODE_A;
        e.key.keysym.sym = SDLK_a;
        SDL_PushEvent(&e);
    }
    pending = {Key(SDLK_RETURN)};
    EXPECT_EQ(Platform->MessageBox(window, MESSAGE, CAPTION, KR_MB_OK), KR_IDOK);
    std::vector<SDL_Event> back(4 * N + 64);
    const int count = SDL_PeepEvents(back.data(), static_cast<int>(back.size()), SDL_PEEKEVENT, SDL_FIRSTEVENT,
                                     SDL_LASTEVENT);
    ASSERT_GE(count, 0);
    int axes = 0, moves = 0, motions = 0, releases = 0;
    for (int i = 0; i < count; i++) {
        const SDL_Event& e = back[static_cast<size_t>(i)];
        if (e.type == SDL_JOYAXISMOTION) {
            axes++;
            EXPECT_EQ(e.jaxis.value, N - 2 + e.jaxis.axis) << "the latest value of axis " << int{e.jaxis.axis};
        } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_MOVED &&
                   e.window.windowID == engine_window_id) {
            moves++;
            EXPECT_EQ(e.window.data1, N - 1);
        } else if (e.type == SDL_MOUSEMOTION && e.motion.windowID == engine_window_id) {
            motions++;
            EXPECT_EQ(e.motion.x, (N - 1) % 300);
        } else if (e.type == SDL_KEYUP) {
            releases++;
        }
    }
    EXPECT_EQ(axes, 2);
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(motions, 1);
    EXPECT_EQ(releases, 1);
    EXPECT_LT(count, 64);
    // The engine gets the pointer's place and the release (SDL's poll stops at the end of what
    // its last pump saw: they come with the second).
    Platform->PumpEvents();
    Platform->PumpEvents();
    EngineMessage m;
    bool moved = false, released = false;
    while (PeekEngineMessage(&m, 1)) {
        moved = moved || (m.kind == KR_WM_MOUSEMOVE && m.b == 7 * 65536 + (N - 1) % 300);
        released = released || (m.kind == KR_WM_KEYUP && m.a == 'A');
    }
    EXPECT_TRUE(moved);
    EXPECT_TRUE(released);
}

// SDL's free, wrapped to see which of the dropped names a test gave SDL are freed (by the loop
// that drops their event or by the pump that takes it). SDL may free on its own threads.
std::atomic<SDL_free_func> real_free{nullptr};
std::mutex names_lock;
std::set<void*> names_not_freed;

void FreeAndNote(void* p) {
    {
        std::lock_guard<std::mutex> hold(names_lock);
        names_not_freed.erase(p);
    }
    real_free.load()(p);
}

// Files and texts dropped on the engine's window while a box is open, more than the box keeps:
// every name SDL handed over is freed, whether its event came back to the engine or not.
TEST_F(SdlDialogs, DropsBeyondWhatABoxKeepsAreFreed) {
    SKIP_WITHOUT_DIALOGS();
    SDL_malloc_func real_malloc;
    SDL_calloc_func real_calloc;
    SDL_realloc_func real_realloc;
    SDL_free_func sdl_free;
    SDL_GetMemoryFunctions(&real_malloc, &real_calloc, &real_realloc, &sdl_free);
    real_free = sdl_free;
    // The wrapper hands every call on to SDL's own free, so memory from before the swap is freed
    // as before.
    ASSERT_EQ(SDL_SetMemoryFunctions(real_malloc, real_calloc, real_realloc, FreeAndNote), 0);
    SDL_Event e{};
    e.drop.windowID = engine_window_id;
    for (size_t i = 0; i < KEPT_EVENTS_MAX + 40; i++) {
        e.type = i % 2 == 0 ? SDL_DROPFILE : SDL_DROPTEXT;
        e.drop.file = SDL_strdup(i % 2 == 0 ? "/tmp/dropped.png" : "dropped text");
        {
            std::lock_guard<std::mutex> hold(names_lock);
            names_not_freed.insert(e.drop.file);
        }
        EXPECT_EQ(SDL_PushEvent(&e), 1);
    }
    pending = {Key(SDLK_RETURN)};
    EXPECT_EQ(Platform->MessageBox(window, MESSAGE, CAPTION, KR_MB_OK), KR_IDOK);
    Platform->PumpEvents();
    Platform->PumpEvents();
    size_t left;
    {
        std::lock_guard<std::mutex> hold(names_lock);
        left = names_not_freed.size();
        names_not_freed.clear();
    }
    EXPECT_EQ(left, 0u) << "names never freed";
    SDL_SetMemoryFunctions(real_malloc, real_calloc, real_realloc, sdl_free);
}

int edits = 0;
void CountEdit(void*) { edits++; }

// A report of 40 numbered Japanese lines, the first one long enough to wrap.
std::string LongReport() {
    std::string report;
    for (int i = 0; i < 30; i++) report += "\x83\x47\x83\x89\x81\x5B";  // エラー, 30 times
    report += "\n";
    for (int i = 1; i <= 40; i++) report += std::to_string(i) + " \x8D\x73\x96\xDA\n";  // N 行目
    return report;
}

TEST_F(SdlDialogs, ErrorDialogShowsTheReportAndOnlyExitCloses) {
    SKIP_WITHOUT_DIALOGS();
    const std::string report = LongReport();
    struct Row {
        const char* what;
        int32_t edit_button;
        std::vector<Step> steps;
        int32_t edits;
    };
    const std::vector<Row> rows = {
        {"edit runs and stays; Escape and close do nothing", 2,
         {Key(SDLK_RETURN), Key(SDLK_ESCAPE), Close(), Key(SDLK_RIGHT), Key(SDLK_RETURN)}, 1},
        {"access keys", 2, {Key(SDLK_e), Key(SDLK_x)}, 1},
        {"disabled edit: exit is the default, Tab skips edit", 1, {Key(SDLK_TAB), Key(SDLK_e), Key(SDLK_RETURN)}, 0},
        {"exit alone", 0, {Key(SDLK_ESCAPE), Click(0)}, 0},
    };
    std::vector<uint32_t> first_page;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        edits = 0;
        pending = row.steps;
        PlatformErrorDialog dialog = {"KORINE Debug Info.", report.c_str(), row.edit_button, window, CountEdit, nullptr};
        EXPECT_EQ(Platform->ErrorDialog(&dialog), KR_ERROR_DIALOG_EXIT);
        EXPECT_EQ(edits, row.edits);
        const SdlDialogPicture p = Picture();
        EXPECT_EQ(p.button_count, row.edit_button == 0 ? 1 : 2);
        // The text area is filled with lines (the long first line wraps instead of running out).
        EXPECT_GT(InkRows(p, p.text), 12 * 10);
        EXPECT_EQ(InkIn(p, {p.text.right, 0, p.width, p.text.bottom}), 0);
        if (first_page.empty()) first_page = p.pixels;
        click_at = {p.buttons[p.button_count - 1]};  // exit keeps its place when alone
    }
    // The report scrolls: End shows other lines than the first page.
    pending = {Key(SDLK_END), Key(SDLK_RETURN)};
    PlatformErrorDialog dialog = {"KORINE Debug Info.", report.c_str(), 0, window, nullptr, nullptr};
    Platform->ErrorDialog(&dialog);
    EXPECT_NE(Picture().pixels, first_page);
}

TEST_F(SdlDialogs, InputDialogEditsAndAnswersInCp932) {
    SKIP_WITHOUT_DIALOGS();
    struct Row {
        const char* what;
        const char* initial;  // CP932
        int32_t max_length;
        std::vector<Step> steps;
        const char* answer;   // CP932
    };
    const std::vector<Row> rows = {
        {"typed Japanese, Backspace", "", 0, {Text("日本語"), Key(SDLK_BACKSPACE), Key(SDLK_RETURN)}, "\x93\xFA\x96\x7B"},
        {"initial text kept", "abc", 0, {Key(SDLK_RETURN)}, "abc"},
        {"Home, End, Left, Delete", "abc", 0,
         {Key(SDLK_HOME), Text("あ"), Key(SDLK_END), Text("d"), Key(SDLK_LEFT), Key(SDLK_LEFT), Key(SDLK_DELETE),
          Key(SDLK_RETURN)},
         "\x82\xA0\x61\x62\x64"},
        {"Left and Backspace step over whole characters", "\x82\xA0\x82\xA2", 0,
         {Key(SDLK_LEFT), Key(SDLK_BACKSPACE), Key(SDLK_RETURN)}, "\x82\xA2"},
        {"Escape and close do not end it", "", 0, {Key(SDLK_ESCAPE), Close(), Text("x"), Key(SDLK_RETURN)}, "x"},
        {"the limit refuses a character that would split", "", 5, {Text("日本語"), Text("ab"), Key(SDLK_RETURN)},
         "\x93\xFA\x96\x7B\x61"},
        {"the initial text is cut at the limit", "\x82\xA0\x82\xA2\x82\xA4", 3, {Text("x"), Key(SDLK_RETURN)}, "\x82\xA0x"},
        {"a click on OK", "ok", 0, {Click(0)}, "ok"},
    };
    click_at = {};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        pending = row.steps;
        char answer[64] = "unchanged";
        PlatformInputDialog dialog = {window, CAPTION, MESSAGE, row.initial, row.max_length, answer, sizeof answer};
        ASSERT_EQ(Platform->InputTextDialog(&dialog), 1);
        EXPECT_STREQ(answer, row.answer);
        const SdlDialogPicture p = Picture();
        EXPECT_GT(InkIn(p, p.text), 100) << "the Japanese prompt shows";
        if (row.answer[0] != '\0') {
            EXPECT_GT(InkIn(p, p.field), 10) << "the field shows its text";
        }
        click_at.assign(p.buttons, p.buttons + p.button_count);
    }
}

// The answer never overruns its buffer: a 4-byte buffer takes 3 bytes, whole characters only.
TEST_F(SdlDialogs, InputAnswerFitsItsBuffer) {
    SKIP_WITHOUT_DIALOGS();
    pending = {Text("あいう"), Key(SDLK_RETURN)};
    char answer[4];
    PlatformInputDialog dialog = {0, "", "", "", 0, answer, sizeof answer};
    ASSERT_EQ(Platform->InputTextDialog(&dialog), 1);
    EXPECT_STREQ(answer, "\x82\xA0");
}

}  // namespace
