// The sample game's menus and cursor (see sample_game_menus.h).
#include "tests/support/sample_game_menus.h"

#include <string>

#include "tests/support/expr_asm.h"
#include "tests/support/sample_game.h"
#include "tests/support/sample_game_save.h"
#include "tests/support/sample_game_script.h"
#include "tests/support/sample_game_sound.h"

namespace {

// Command slots this file issues.
enum : uint8_t { DEFINE_MENU_ITEM = 48, SHOW_POPUP_MENU = 49, CURSOR = 55, WINDOW = 87 };
// VAR_MENU_COMMAND is where a chosen menu item's id arrives. KEY_RIGHT_BUTTON is the key number of
// the right mouse button.
enum : int32_t { VAR_MENU_COMMAND = 110, KEY_RIGHT_BUTTON = 2, CURSOR_ARROW = 0, CURSOR_HAND = 11 };
// Paths ending in '/' name menus. This one serves both as the bar's drop-down and as the popup
// menu.
const char* const GAME_MENU = "bar/game/";  // the drop-down, and the popup menu's items

void DefineItem(KbnScript& s, const std::string& path, const std::string& text, int64_t key, int64_t id) {
    s.Add(DEFINE_MENU_ITEM, {TextArg(0, path), TextArg(1, text), IntArg(2, key), IntArg(6, id)});
}

void SetCursor(KbnScript& s, int32_t shape, int64_t shown) {
    s.Add(CURSOR, {IntArg(7, shape)});
    Let(s, SAMPLE_VAR_HAND_SHOWN, ExprAsm().Int(shown).bytes);
}

}  // namespace

void AddSampleMenus(KbnGame& game, KbnScript& s) {
    const int32_t variables[] = {VAR_MENU_COMMAND, SAMPLE_VAR_MENUS_MADE, SAMPLE_VAR_OVER_STAR, SAMPLE_VAR_HAND_SHOWN,
                                 SAMPLE_VAR_MENU_CHOICE};
    for (int32_t var : variables) {
        game.variables.push_back({1, 0, static_cast<uint16_t>(var), 1, {}, 0, 0.0, {}});
    }
    // The first pass: the items and the main window's menu bar.
    If(s, Compare(Var(SAMPLE_VAR_MENUS_MADE), 0, '='), [&] {
        DefineItem(s, "bar/", "bar", 1, 0);
        DefineItem(s, GAME_MENU, "\x83\x51\x81\x5B\x83\x80", 1, 0);  // "game" in Japanese
        DefineItem(s, "bar/game/save", "Save (S)", 1, SAMPLE_MENU_SAVE);
        DefineItem(s, "bar/game/load", "Load (L)", 2, SAMPLE_MENU_LOAD);
        DefineItem(s, "bar/game/quit", "Quit (Esc)", 3, SAMPLE_MENU_QUIT);
        // Gives window 0 the menu bar "bar/".
        s.Add(WINDOW, {IntArg(0, 0), TextArg(22, "bar/")});
        Let(s, SAMPLE_VAR_MENUS_MADE, ExprAsm().Int(1).bytes);
    });
    // A choice from the bar or the popup menu arrives as the command id; it is taken once.
    Let(s, SAMPLE_VAR_MENU_CHOICE, Var(VAR_MENU_COMMAND));
    // Clearing the id keeps a choice from acting again on every later pass; without it, one Save
    // would save each frame.
    Let(s, VAR_MENU_COMMAND, ExprAsm().Int(0).bytes);
    If(s, Compare(Var(SAMPLE_VAR_MENU_CHOICE), SAMPLE_MENU_SAVE, '='), [&] { AddSampleSave(s); });
    If(s, Compare(Var(SAMPLE_VAR_MENU_CHOICE), SAMPLE_MENU_LOAD, '='), [&] { AddSampleLoad(s); });
    // Quit goes through the same fade-out as Escape, so the game quits only once the music stops.
    If(s, Compare(Var(SAMPLE_VAR_MENU_CHOICE), SAMPLE_MENU_QUIT, '='), [&] { AddSampleMusicFadeOut(s); });
    If(s, Compare(Key(KEY_RIGHT_BUTTON), 1, '='), [&] {
        // Opened on the pass the right button goes down, with the game menu's items.
        s.Add(SHOW_POPUP_MENU, {TextArg(0, GAME_MENU), IntArg(1, 1)});
    });
    // The hand over the star (64 x 64 at the star's place), the arrow elsewhere.
    const SampleLayer& star = SampleLayers().back();
    // Integer test for 0 <= mouse - at < size, written as > -1 and < size. For the star at x 288
    // and width 64, mouse x 288..351 counts as inside.
    auto inside = [](int32_t mouse, int32_t at, int32_t size) {
        const std::vector<uint8_t> offset = ExprAsm().Var(mouse).Var(at).Op('-').bytes;
        return ExprAsm().Append(Compare(offset, -1, '>')).Append(Compare(offset, size, '<')).Op('&').bytes;
    };
    Let(s, SAMPLE_VAR_OVER_STAR,
        ExprAsm().Append(inside(SAMPLE_VAR_MOUSE_X, SAMPLE_VAR_STAR_X, star.width))
            .Append(inside(SAMPLE_VAR_MOUSE_Y, SAMPLE_VAR_STAR_Y, star.height))
            .Op('&')
            .bytes);
    // The cursor changes only when the state flips, and SAMPLE_VAR_HAND_SHOWN records the shape
    // now shown. So the CURSOR command is not issued on every pass.
    If(s, ExprAsm().Append(Compare(Var(SAMPLE_VAR_OVER_STAR), 1, '=')).Append(Compare(Var(SAMPLE_VAR_HAND_SHOWN), 0, '='))
              .Op('&').bytes,
       [&] { SetCursor(s, CURSOR_HAND, 1); });
    If(s, ExprAsm().Append(Compare(Var(SAMPLE_VAR_OVER_STAR), 0, '=')).Append(Compare(Var(SAMPLE_VAR_HAND_SHOWN), 1, '='))
              .Op('&').bytes,
       [&] { SetCursor(s, CURSOR_ARROW, 0); });
}
