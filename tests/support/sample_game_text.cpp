// The sample game's message window (tests/support/sample_game_text.h).
#include "tests/support/sample_game_text.h"

#include "tests/support/expr_asm.h"
#include "tests/support/sample_game.h"

namespace {

enum : uint8_t { CG = 1, CG_DELETE = 3, FONT = 21, IF = 30, ENDIF = 34, LET = 39, RETURN = 62, MSGEND = 64,
                 THREAD = 77, MSGSET = 80, MSG = 90 };
// Parameter ids (argument number - 1).
enum : uint8_t { CG_PATH = 0, CG_SHOW = 1, CG_OPACITY = 2, CG_X = 3, CG_Y = 4, CG_KEY = 5, CG_WIDTH = 6,
                 CG_HEIGHT = 7, CG_IMAGE = 29 };

// The text layer is inset by TEXT_MARGIN on every side: it sits at (32, 352) and is 576 by 100
// pixels.
constexpr int32_t BOX_X = 20, BOX_Y = 340, BOX_W = 600, BOX_H = 124, TEXT_MARGIN = 12;

// The flag is 1 from the moment T starts the thread until the thread's last step, and
// AddSampleMessageStart only starts a thread while it reads 0.
void SetFlag(KbnScript& s, int64_t value) {
    s.Add(LET, {IntArg(0, ExprAsm().Ref(SAMPLE_VAR_MESSAGE).bytes), IntArg(1, value)});
}

// Message settings from (argument, value) pairs.
void Settings(KbnScript& s, std::initializer_list<std::pair<uint8_t, int64_t>> args) {
    std::vector<KbnArg> list;
    // Each pair is given by its 1-based argument number and stored under id n - 1; for example,
    // {11, SAMPLE_MESSAGE_DELAY} becomes parameter id 10.
    for (auto [n, v] : args) list.push_back(IntArg(static_cast<uint8_t>(n - 1), v));
    s.Add(MSGSET, list);
}

void Block(KbnScript& s, const char* text) {
    // The text bytes go into the MSG argument unchanged, and the MSGEND that follows closes the
    // block.
    const std::string bytes(text);
    s.Add(MSG, {IntArg(0, std::vector<uint8_t>(bytes.begin(), bytes.end()))});
    s.Add(MSGEND, {IntArg(0, 0)});
}

}  // namespace

const char* const SAMPLE_MESSAGE_BLOCKS[2] = {
    // ようこそ、krengineのメッセージ表示へ。文字は一つずつ現れます。クリックかリターンキーで次へ進みます。
    "\x82\xE6\x82\xA4\x82\xB1\x82\xBB\x81\x41\x6B\x72\x65\x6E\x67\x69\x6E\x65\x82\xCC\x83\x81\x83\x62\x83\x5A"
    "\x81\x5B\x83\x57\x95\x5C\x8E\xA6\x82\xD6\x81\x42\x95\xB6\x8E\x9A\x82\xCD\x88\xEA\x82\xC2\x82\xB8\x82\xC2"
    "\x8C\xBB\x82\xEA\x82\xDC\x82\xB7\x81\x42\x83\x4E\x83\x8A\x83\x62\x83\x4E\x82\xA9\x83\x8A\x83\x5E\x81\x5B"
    "\x83\x93\x83\x4C\x81\x5B\x82\xC5\x8E\x9F\x82\xD6\x90\x69\x82\xDD\x82\xDC\x82\xB7\x81\x42",
    // スペースキーを押している間は早送りになります。行の終わりでも「括弧」や句読点、そして！？の組は分かれません。
    "\x83\x58\x83\x79\x81\x5B\x83\x58\x83\x4C\x81\x5B\x82\xF0\x89\x9F\x82\xB5\x82\xC4\x82\xA2\x82\xE9\x8A\xD4"
    "\x82\xCD\x91\x81\x91\x97\x82\xE8\x82\xC9\x82\xC8\x82\xE8\x82\xDC\x82\xB7\x81\x42\x8D\x73\x82\xCC\x8F\x49"
    "\x82\xED\x82\xE8\x82\xC5\x82\xE0\x81\x75\x8A\x87\x8C\xCA\x81\x76\x82\xE2\x8B\xE5\x93\xC7\x93\x5F\x81\x41"
    "\x82\xBB\x82\xB5\x82\xC4\x81\x49\x81\x48\x82\xCC\x91\x67\x82\xCD\x95\xAA\x82\xA9\x82\xEA\x82\xDC\x82\xB9"
    "\x82\xF1\x81\x42",
};

void AddSampleMessageVariables(KbnGame* game) {
    game->variables.push_back({1, 0, SAMPLE_VAR_MESSAGE, 1, {}, 0, 0.0, {}});
}

void AddSampleMessageStart(KbnScript& s) {
    // Adding the instruction count makes the label unique, so each call gets its own end target.
    const std::string end = "message_start" + std::to_string(s.instructions.size());
    const auto pressed = ExprAsm().Sub(SAMPLE_VAR_KEYS).Int(SAMPLE_MESSAGE_START_KEY).End().Int(1).Op('=');
    const auto idle = ExprAsm().Var(SAMPLE_VAR_MESSAGE).Int(0).Op('=');
    // In postfix order this is (key T == 1) & (flag == 0): pressing T while a thread already runs
    // skips the block, so no second thread starts.
    s.Add(IF, {IntArg(0, ExprAsm().Append(pressed.bytes).Append(idle.bytes).Op('&').bytes), RawFieldsArg(1, 0, 0),
               TargetArg(2, end)});
    // The flag is set before the thread is started, so the passes that follow already see 1 even
    // before the thread has run.
    SetFlag(s, 1);
    s.Add(THREAD, {TextArg(0, "message"), TextArg(34, "message")});
    s.Mark(end);
    s.Add(ENDIF);
}

void AddSampleMessageThread(KbnScript& s) {
    // The thread begins here; the THREAD instruction in AddSampleMessageStart names this label.
    s.Label("message");
    // A translucent black box, and the text layer above it (opened hidden: a resized canvas is
    // opaque black until the first page op clears it).
    s.Add(CG, {TextArg(CG_PATH, "msgbox"), IntArg(CG_SHOW, 1), IntArg(CG_OPACITY, 160), IntArg(CG_X, BOX_X),
               IntArg(CG_Y, BOX_Y), IntArg(CG_KEY, 900), IntArg(CG_WIDTH, BOX_W), IntArg(CG_HEIGHT, BOX_H),
               TextArg(CG_IMAGE, "")});
    // Key 901 sits above the box's 900, and the size is the box less both margins.
    s.Add(CG, {TextArg(CG_PATH, "msgtext"), IntArg(CG_SHOW, 0), IntArg(CG_X, BOX_X + TEXT_MARGIN),
               IntArg(CG_Y, BOX_Y + TEXT_MARGIN), IntArg(CG_KEY, 901), IntArg(CG_WIDTH, BOX_W - 2 * TEXT_MARGIN),
               IntArg(CG_HEIGHT, BOX_H - 2 * TEXT_MARGIN), TextArg(CG_IMAGE, "")});
    // White to pale blue, top to bottom, smoothed, in 24-pixel cells.
    s.Add(FONT, {IntArg(0, 0), IntArg(3, 1), IntArg(4, 0xFFFFFF), IntArg(5, 0xA0C8FF), IntArg(6, 1), IntArg(8, 0),
                 IntArg(9, SAMPLE_MESSAGE_CELL), IntArg(10, SAMPLE_MESSAGE_CELL)});
    // This MSGSET with only a target makes msgtext the layer that the message commands below draw
    // on.
    std::vector<KbnArg> target = {TextArg(0, "msgtext")};
    s.Add(MSGSET, target);
    // Wait mode 1; advance on a click or Return, fast-forward with Space; the delay; first a
    // block of only a page op, ending without a click-wait, which clears the text layer.
    Settings(s, {{2, 1}, {3, 1}, {4, SAMPLE_MESSAGE_ADVANCE_KEY}, {7, SAMPLE_MESSAGE_FAST_KEY},
                 {11, SAMPLE_MESSAGE_DELAY}, {13, 1}, {18, 0}, {19, 0}, {20, 0}});
    // This MSGEND ends the block that holds only the page op; with settings 18 to 20 at 0 it does
    // not wait for a click, and it clears the layer.
    s.Add(MSGEND, {IntArg(0, 0)});
    // The layer is shown only after that clearing block; showing it earlier would display the
    // opaque black canvas.
    s.Add(CG, {TextArg(CG_PATH, "msgtext"), IntArg(CG_SHOW, 1)});
    // Settings 18 to 20 go back to 1 for the two real blocks, so each one waits for a click or
    // Return at its end.
    Settings(s, {{18, 1}, {19, 1}, {20, 1}});
    Block(s, SAMPLE_MESSAGE_BLOCKS[0]);
    Block(s, SAMPLE_MESSAGE_BLOCKS[1]);
    s.Add(CG_DELETE, {TextArg(0, "msgtext")});
    s.Add(CG_DELETE, {TextArg(0, "msgbox")});
    // The flag is cleared only after both layers are deleted, so a new press of T cannot start a
    // thread while the old window still exists.
    SetFlag(s, 0);
    s.Add(RETURN);
}
