// The sample game's edit scene (tests/support/sample_game_edit.h).
#include "tests/support/sample_game_edit.h"

#include <cmath>
#include <string>

#include "tests/support/frame_set_writer.h"
#include "tests/support/image_makers.h"
#include "tests/support/sample_game_script.h"

namespace {

enum : uint8_t { CG_OBJECT = 1, CG_EDIT = 2, FRAME_SET = 91 };

// Argument n of a command (parameter id n - 1).
KbnArg Text(int n, const std::string& text) { return TextArg(static_cast<uint8_t>(n - 1), text); }
KbnArg Int(int n, int64_t value) { return IntArg(static_cast<uint8_t>(n - 1), value); }
KbnArg Expr(int n, const std::vector<uint8_t>& expr) { return IntArg(static_cast<uint8_t>(n - 1), expr); }

// Places a CG of the scene: shown or hidden, at (x, y), in front of everything.
void Place(KbnScript& s, const std::string& name, int show, int x, int y, int key) {
    s.Add(CG_OBJECT, {Text(1, name), Int(2, show), Int(4, x), Int(5, y), Int(6, key)});
}

// Makes the scene's CGs once, when E goes down.
void StartScene(KbnScript& s) {
    Let(s, SAMPLE_VAR_EDIT_ON, ExprAsm().Int(1).bytes);
    // The background at a quarter of its area, its blurred copy and a hidden rule picture.
    s.Add(CG_EDIT, {Text(1, "bg"), Text(2, "edit_a"), Int(21, 1), Int(13, 320), Int(14, 240)});
    s.Add(CG_EDIT, {Text(1, "edit_a"), Text(2, "edit_b"), Int(44, 1), Int(6, 6)});
    s.Add(CG_EDIT, {Text(1, "edit_a"), Text(2, "edit_s"), Int(30, 1)});
    s.Add(CG_EDIT, {Text(1, "edit_a"), Text(2, "edit_n"), Int(52, 1)});
    s.Add(CG_EDIT, {Text(1, "edit_a"), Text(2, "edit_rule"), Int(60, 1)});
    // The cross-fade and wipe outputs start as copies (they draw into existing pixels).
    s.Add(CG_EDIT, {Text(1, "edit_a"), Text(2, "edit_x"), Int(60, 1)});
    s.Add(CG_EDIT, {Text(1, "edit_a"), Text(2, "edit_w"), Int(60, 1)});
    s.Add(CG_EDIT, {Text(1, "edit_b"), Text(2, "edit_r"), Int(60, 1)});
    for (const char* hidden : {"edit_a", "edit_b", "edit_s", "edit_n", "edit_rule"}) Place(s, hidden, 0, 0, 0, 60);
    Place(s, "edit_x", 1, 0, 0, 61);
    Place(s, "edit_w", 1, 320, 0, 62);
    Place(s, "edit_r", 1, 0, 240, 63);
    s.Add(CG_OBJECT, {Text(1, "edit_anim"), Int(6, 64), Int(4, 400), Int(5, 300), Text(30, "")});
    s.Add(FRAME_SET, {Text(1, "edit_anim"), Text(2, "anim.kfs"), Int(3, 0)});
}

// One frame of the scene.
void StepScene(KbnScript& s) {
    const int32_t T = SAMPLE_VAR_EDIT_TICK, V = SAMPLE_VAR_EDIT_VALUE;
    Let(s, T, ExprAsm().Int(1).bytes, OP_ADD);
    Let(s, V, ExprAsm().Var(T).Int(4).Op('*').Int(256).Op('%').bytes);
    s.Add(CG_EDIT, {Text(1, "edit_a"), Text(2, "edit_s"), Text(3, "edit_x"), Int(33, 1), Expr(6, Var(V))});
    Let(s, V, ExprAsm().Var(T).Int(3).Op('*').Int(256).Op('%').bytes);
    s.Add(CG_EDIT, {Text(1, "edit_a"), Text(2, "edit_n"), Text(3, "edit_rule"), Text(4, "edit_w"), Int(34, 1),
                    Expr(6, Var(V)), Int(7, 48)});
    s.Add(CG_EDIT, {Text(1, "edit_b"), Text(2, "edit_r"), Int(26, 1), Expr(6, ExprAsm().Var(T).Int(3).Op('*').bytes)});
    s.Add(FRAME_SET, {Text(1, "edit_anim"), Expr(3, ExprAsm().Var(T).Int(6).Op('/').Int(SAMPLE_EDIT_FRAMES).Op('%').bytes)});
}

// Frame i of the animation: a disc moving across 160 x 120, its alpha a softer disc.
FrameSetFrame AnimationFrame(int i) {
    const uint32_t w = 160, h = 120;
    std::vector<uint8_t> colour(w * h * 3), alpha(w * h);
    const double cx = 30 + 100.0 * i / (SAMPLE_EDIT_FRAMES - 1), cy = 60;
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            const double d = std::hypot(x - cx, y - cy);
            uint8_t* p = &colour[(y * w + x) * 3];
            p[0] = static_cast<uint8_t>(d < 25 ? 250 : 40);
            p[1] = static_cast<uint8_t>(d < 25 ? 200 - 20 * i : 60);
            p[2] = static_cast<uint8_t>(d < 25 ? 40 + 25 * i : 120);
            alpha[y * w + x] = static_cast<uint8_t>(d < 25 ? 255 : d < 45 ? 255 - (d - 25) * 12 : 40);
        }
    }
    return FrameSetFrame{MakeJpeg(w, h, 3, colour, 90), MakeJpeg(w, h, 1, alpha, 90)};
}

}  // namespace

void AddEditScene(KbnGame& game, KbnScript& s) {
    for (int32_t var : {SAMPLE_VAR_EDIT_ON, SAMPLE_VAR_EDIT_TICK, SAMPLE_VAR_EDIT_VALUE}) {
        game.variables.push_back({1, 0, static_cast<uint16_t>(var), 1, {}, 0, 0.0, {}});
    }
    If(s, ExprAsm().Append(Compare(Key(SAMPLE_EDIT_KEY), 1, '=')).Append(Compare(Var(SAMPLE_VAR_EDIT_ON), 0, '=')).Op('&').bytes,
       [&] { StartScene(s); });
    If(s, Compare(Var(SAMPLE_VAR_EDIT_ON), 0, '>'), [&] { StepScene(s); });
}

std::vector<uint8_t> SampleEditFrameSet() {
    FrameSetSpec spec;
    spec.alphaFlag = 1;
    for (int i = 0; i < SAMPLE_EDIT_FRAMES; i++) spec.frames.push_back(AnimationFrame(i));
    return MakeFrameSet(spec);
}

void AddEditSceneFiles(std::vector<PackWriterEntry>& entries) {
    PackWriterEntry entry;
    entry.name = "anim.kfs";
    entry.data = SampleEditFrameSet();
    entries.push_back(std::move(entry));
}
