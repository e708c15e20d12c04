// The sample game: its images, drawn procedurally here, and its one compiled script, written
// with the compiled-file writer and the expression assembler, all packed into game.kpf.
#include "tests/support/sample_game.h"
#include "tests/support/sample_game_text.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "tests/support/expr_asm.h"
#include "tests/support/image_makers.h"
#include "tests/support/pack_writer.h"
#include "tests/support/sample_game_sound.h"
#include "tests/support/sample_game_edit.h"
#include "tests/support/sample_game_menus.h"
#include "tests/support/sample_game_messages.h"
#include "tests/support/sample_game_script.h"
#include "tests/support/sample_game_save.h"
#include "tests/support/sample_game_movie.h"

namespace {

// Command slots the script uses (IF, ENDIF and LET come with the script helpers).
enum : uint8_t { CG = 1, QUIT = 12, GOTO = 28, WAIT = 86 };
// Parameter ids of the CG command.
enum : uint8_t { CG_PATH = 0, CG_SHOW = 1, CG_OPACITY = 2, CG_X = 3, CG_Y = 4, CG_KEY = 5,
                 // Parameter ids of CG arguments. CG_IMAGE names the image and CG_BLEND takes a
                 // blend mode 0..18.
                 CG_IMAGE = 29, CG_BLEND = 36 };
// Key numbers.
enum : int32_t { KEY_LEFT_BUTTON = 1, KEY_MOVED = 7, KEY_ESCAPE = 27, KEY_ARROW_LEFT = 37,
                 KEY_ARROW_UP = 38, KEY_ARROW_RIGHT = 39, KEY_ARROW_DOWN = 40 };
// Pack entry kinds, set only on the image entries. The compiled files keep the entry's default
// kind.
constexpr uint8_t PACK_KIND_PNG = 2, PACK_KIND_JPEG = 3;

// ---- images ---------------------------------------------------------------------------------

uint8_t Clamp255(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5); }

// Vertical dusk gradient with soft diagonal bands.
std::vector<uint8_t> BackgroundSamples(int32_t w, int32_t h) {
    // Three bytes per pixel, rows top first, with no alpha.
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
    for (int32_t y = 0; y < h; y++) {
        // t runs from 0 on the top row to 1 on the bottom row, so red grows downward and blue
        // grows upward.
        double t = static_cast<double>(y) / (h - 1);
        for (int32_t x = 0; x < w; x++) {
            // band depends on x + y, so the stripes run diagonally. One period of the sine spans
            // about 140 pixels of x + y.
            double band = 0.5 + 0.5 * std::sin((x + y) * 0.045);
            uint8_t* p = &out[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = Clamp255(20 + 150 * t + 18 * band);
            p[1] = Clamp255(30 + 40 * t + 10 * band);
            p[2] = Clamp255(90 + 30 * (1 - t) + 24 * band);
        }
    }
    return out;
}

// Coverage of pixel (x, y) by a shape, 0..1, sampled 4 x 4 within the pixel.
template <typename Inside>
double Coverage(int32_t x, int32_t y, Inside inside) {
    // Each pixel is probed at the centres of a 4 x 4 grid: offsets 0.125, 0.375, 0.625 and 0.875
    // in each axis. For example, 6 hits out of 16 give 0.375.
    int hits = 0;
    for (int sy = 0; sy < 4; sy++) {
        for (int sx = 0; sx < 4; sx++) hits += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4) ? 1 : 0;
    }
    return hits / 16.0;
}

void PutRgba(std::vector<uint8_t>& out, int32_t w, int32_t x, int32_t y, double r, double g, double b,
             double a) {
    // Four bytes per pixel, row-major. The caller's buffer must hold w * h * 4 bytes.
    uint8_t* p = &out[(static_cast<size_t>(y) * w + x) * 4];
    p[0] = Clamp255(r);
    p[1] = Clamp255(g);
    p[2] = Clamp255(b);
    p[3] = Clamp255(a);
}

// A disc whose colour runs from `inner` at the centre to `outer` at the rim, with an alpha that
// is full inside `solid` (0..1 of the radius) and falls to 0 at the rim.
std::vector<uint8_t> RadialSprite(int32_t w, int32_t h, const double inner[3], const double outer[3],
                                  double solid) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    // The radius is half the shorter side, so the disc touches the sprite's edges and its corners
    // stay transparent.
    const double cx = w / 2.0, cy = h / 2.0, radius = std::min(cx, cy);
    for (int32_t y = 0; y < h; y++) {
        for (int32_t x = 0; x < w; x++) {
            // The distance is measured from the pixel centre and given in radii, so 1.0 is the
            // rim.
            double r = std::hypot(x + 0.5 - cx, y + 0.5 - cy) / radius;
            double t = std::min(r, 1.0);
            // With the sun's solid 0.55, a pixel at r = 0.775 gets alpha 1 - 0.225 / 0.45 = 0.5.
            // With solid 0 (the glow), alpha falls linearly from the centre.
            double a = r >= 1.0 ? 0.0 : r <= solid ? 1.0 : 1.0 - (r - solid) / (1.0 - solid);
            PutRgba(out, w, x, y, inner[0] + (outer[0] - inner[0]) * t, inner[1] + (outer[1] - inner[1]) * t,
                    inner[2] + (outer[2] - inner[2]) * t, 255 * a);
        }
    }
    return out;
}

// A ring (annulus) with antialiased edges, for the multiply layer.
std::vector<uint8_t> RingSprite(int32_t w, int32_t h) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    // For the 200 x 200 shade, outer is 99 (one pixel in from the edge) and inner is 54.45.
    const double cx = w / 2.0, cy = h / 2.0, outer = std::min(cx, cy) - 1, inner = outer * 0.55;
    for (int32_t y = 0; y < h; y++) {
        for (int32_t x = 0; x < w; x++) {
            double a = Coverage(x, y, [&](double px, double py) {
                double d = std::hypot(px - cx, py - cy);
                return d <= outer && d >= inner;
            });
            // Red falls from 230 at the left edge and green rises from 90 at the top. Blue stays
            // at 200, and alpha comes only from the ring's coverage.
            PutRgba(out, w, x, y, 230 - 60.0 * x / w, 90 + 80.0 * y / h, 200, 255 * a);
        }
    }
    return out;
}

// A five-pointed star with antialiased edges, pale gold.
std::vector<uint8_t> StarSprite(int32_t w, int32_t h) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
    // The centre sits 2 pixels below the middle. For the 64 x 64 star, cy is 34, the outer radius
    // is 30 and the inner radius is 13.5, so the top point lands at y = 4.
    const double cx = w / 2.0, cy = h / 2.0 + 2, outer = std::min(cx, cy) - 2, inner = outer * 0.45;
    double vx[10], vy[10];
    for (int i = 0; i < 10; i++) {
        // The vertices alternate between the outer and inner radius every 36 degrees. They start
        // at -90 degrees, which points up because y grows downward.
        double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
        double r = i % 2 == 0 ? outer : inner;
        vx[i] = cx + r * std::cos(angle);
        vy[i] = cy + r * std::sin(angle);
    }
    auto inside = [&](double px, double py) {
        bool in = false;
        // Even-odd ray test: it counts the polygon edges crossed by a ray running right from the
        // point. The straddle test skips horizontal edges, so the division never has a zero
        // denominator.
        for (int i = 0, j = 9; i < 10; j = i++) {
            if ((vy[i] > py) != (vy[j] > py) &&
                px < (vx[j] - vx[i]) * (py - vy[i]) / (vy[j] - vy[i]) + vx[i]) {
                in = !in;
            }
        }
        return in;
    };
    for (int32_t y = 0; y < h; y++) {
        for (int32_t x = 0; x < w; x++) {
            // shine is 1 at the centre and 0.65 at the outer radius. It keeps falling toward the
            // corners, about 0.48 there for the star.
            double shine = 1.0 - 0.35 * std::hypot(x - cx, y - cy) / outer;
            PutRgba(out, w, x, y, 255 * shine, 225 * shine, 120 * shine, 255 * Coverage(x, y, inside));
        }
    }
    return out;
}

// ---- script ---------------------------------------------------------------------------------

void CreateLayers(KbnScript& s) {
    // One CG command per layer, in SampleLayers order. The layer name serves as both path and
    // image name, and sortKey decides which layer covers which.
    for (const SampleLayer& layer : SampleLayers()) {
        s.Add(CG, {TextArg(CG_PATH, layer.name), IntArg(CG_SHOW, 1), IntArg(CG_X, layer.x),
                   IntArg(CG_Y, layer.y), IntArg(CG_KEY, layer.sortKey), TextArg(CG_IMAGE, layer.name),
                   IntArg(CG_BLEND, layer.blendMode)});
    }
}

// Arrow keys move the star; a moving mouse carries it with its centre on the cursor; it stays
// at least half inside the window.
void MoveStar(KbnScript& s, const SampleLayer& star) {
    const int32_t X = SAMPLE_VAR_STAR_X, Y = SAMPLE_VAR_STAR_Y;
    // A held arrow key has a value above 0 on every pass. Each one moves the star by
    // SAMPLE_STAR_STEP, applied to its current coordinate.
    If(s, Compare(Key(KEY_ARROW_LEFT), 0, '>'), [&] { Let(s, X, ExprAsm().Int(SAMPLE_STAR_STEP).bytes, OP_SUBTRACT); });
    If(s, Compare(Key(KEY_ARROW_RIGHT), 0, '>'), [&] { Let(s, X, ExprAsm().Int(SAMPLE_STAR_STEP).bytes, OP_ADD); });
    If(s, Compare(Key(KEY_ARROW_UP), 0, '>'), [&] { Let(s, Y, ExprAsm().Int(SAMPLE_STAR_STEP).bytes, OP_SUBTRACT); });
    If(s, Compare(Key(KEY_ARROW_DOWN), 0, '>'), [&] { Let(s, Y, ExprAsm().Int(SAMPLE_STAR_STEP).bytes, OP_ADD); });
    // This comes after the arrow moves, so on a pass where the mouse moved, the cursor wins. With
    // the mouse at (100, 100), the 64 x 64 star goes to (68, 68).
    If(s, Compare(Key(KEY_MOVED), 0, '>'), [&] {
        Let(s, X, ExprAsm().Var(SAMPLE_VAR_MOUSE_X).Int(star.width / 2).Op('-').bytes);
        Let(s, Y, ExprAsm().Var(SAMPLE_VAR_MOUSE_Y).Int(star.height / 2).Op('-').bytes);
    });
    // For the 64 x 64 star, the limits are x in -32..608 and y in -32..448. They are applied after
    // both kinds of move.
    const int32_t lowX = -star.width / 2, highX = SAMPLE_WIDTH - star.width / 2;
    const int32_t lowY = -star.height / 2, highY = SAMPLE_HEIGHT - star.height / 2;
    If(s, Compare(Var(X), lowX, '<'), [&] { Let(s, X, ExprAsm().Int(lowX).bytes); });
    If(s, Compare(Var(X), highX, '>'), [&] { Let(s, X, ExprAsm().Int(highX).bytes); });
    If(s, Compare(Var(Y), lowY, '<'), [&] { Let(s, Y, ExprAsm().Int(lowY).bytes); });
    If(s, Compare(Var(Y), highY, '>'), [&] { Let(s, Y, ExprAsm().Int(highY).bytes); });
}

// The opacity of SamplePulseOpacity: a triangle wave over the period.
void PulseSun(KbnScript& s, const SampleLayer& sun) {
    // The script form of SamplePulseOpacity, computed on each pass of the main loop.
    const int32_t T = SAMPLE_VAR_TICK, OP = SAMPLE_VAR_OPACITY, half = SAMPLE_PULSE_PERIOD / 2;
    // The tick is raised before use, so the first pass computes the opacity of tick 1.
    Let(s, T, ExprAsm().Int(1).bytes, OP_ADD);
    Let(s, OP, ExprAsm().Var(T).Int(SAMPLE_PULSE_PERIOD).Op('%').bytes);
    If(s, Compare(Var(OP), half, '>'), [&] {
        Let(s, OP, ExprAsm().Int(SAMPLE_PULSE_PERIOD).Var(OP).Op('-').bytes);
    });
    // The operand order gives LOW + OP * (256 - LOW) / half, with integer division. At tick 30
    // that is 64 + 30 * 192 / 60 = 160; at tick 60 it is 256; at tick 90 it is back to 160.
    Let(s, OP, ExprAsm().Int(SAMPLE_PULSE_LOW).Var(OP).Int(256 - SAMPLE_PULSE_LOW).Op('*').Int(half)
                   .Op('/').Op('+').bytes);
    // Only the opacity changes; the sun keeps the settings CreateLayers gave it.
    s.Add(CG, {TextArg(CG_PATH, sun.name), IntArg(CG_OPACITY, ExprAsm().Var(OP).bytes)});
}

const SampleLayer& LayerNamed(const std::string& name) {
    for (const SampleLayer& layer : SampleLayers()) {
        if (layer.name == name) return layer;
    }
    // A name not in the list gets the first layer, the background.
    return SampleLayers().front();
}

}  // namespace

// Built once on first call and shared by reference. Position and sort key of each layer are read
// by both the script and the tests.
const std::vector<SampleLayer>& SampleLayers() {
    // Positions and sizes are even, so every sprite's rows start and end on whole pixel pairs.
    static const std::vector<SampleLayer> layers = {
        {"bg", "bg.jpg", SAMPLE_WIDTH, SAMPLE_HEIGHT, 0, 0, 1, 0, false},
        {"sun", "sun.png", 176, 176, 70, 50, 10, 0, true},
        {"glow", "glow.png", 220, 220, 200, 20, 20, 1, true},
        {"shade", "shade.png", 200, 200, 300, 220, 30, 3, true},
        {"light", "light.png", 180, 180, 430, 250, 40, 5, true},
        {"star", "star.png", 64, 64, 288, 208, 50, 0, true},
    };
    return layers;
}

// The image is chosen by layer name. Any name other than the five listed here gets the star.
std::vector<uint8_t> SampleLayerSamples(const SampleLayer& layer) {
    const int32_t w = layer.width, h = layer.height;
    if (layer.name == "bg") return BackgroundSamples(w, h);
    if (layer.name == "sun") {
        const double inner[3] = {255, 250, 200}, outer[3] = {255, 130, 30};
        return RadialSprite(w, h, inner, outer, 0.55);
    }
    if (layer.name == "glow") {
        const double inner[3] = {120, 220, 255}, outer[3] = {0, 60, 160};
        return RadialSprite(w, h, inner, outer, 0.0);
    }
    if (layer.name == "shade") return RingSprite(w, h);
    if (layer.name == "light") {
        const double inner[3] = {120, 255, 140}, outer[3] = {20, 120, 60};
        return RadialSprite(w, h, inner, outer, 0.3);
    }
    return StarSprite(w, h);
}

std::vector<uint8_t> SampleLayerFile(const SampleLayer& layer) {
    std::vector<uint8_t> samples = SampleLayerSamples(layer);
    // The background goes out as a 3-channel JPEG, so what the engine decodes may differ slightly
    // from these samples.
    if (!layer.png) return MakeJpeg(layer.width, layer.height, 3, samples, 90);
    PngSpec spec;
    spec.width = layer.width;
    spec.height = layer.height;
    // PNG colour type 6 is RGBA with 8-bit samples, matching the four bytes per pixel from
    // PutRgba.
    spec.colourType = 6;
    spec.samples = std::move(samples);
    return MakePng(spec);
}

int32_t SamplePulseOpacity(int64_t tick) {
    const int32_t half = SAMPLE_PULSE_PERIOD / 2;
    // Example with the period of 120: tick 0 gives 64, tick 60 gives 256 and tick 120 gives 64
    // again.
    int64_t phase = tick % SAMPLE_PULSE_PERIOD;
    if (phase > half) phase = SAMPLE_PULSE_PERIOD - phase;
    return static_cast<int32_t>(SAMPLE_PULSE_LOW + phase * (256 - SAMPLE_PULSE_LOW) / half);
}

KbnGame SampleGameScript(bool withIntro) {
    KbnGame game;
    game.config.width = SAMPLE_WIDTH;
    game.config.height = SAMPLE_HEIGHT;
    game.config.title = "krengine sample";
    game.errorMessages = SampleErrorMessages();
    game.fileErrorTexts = SampleFileErrorTexts();
    const SampleLayer& star = LayerNamed("star");
    // The star's position and blend mode start from the star layer's settings, and the sun's
    // opacity starts at 256.
    game.variables = {
        {1, 0, SAMPLE_VAR_MOUSE_X, 1, {}, 0, 0.0, {}},
        {1, 0, SAMPLE_VAR_MOUSE_Y, 1, {}, 0, 0.0, {}},
        {1, 0, SAMPLE_VAR_KEYS, 1, {1024}, 0, 0.0, {}},
        {1, 0, SAMPLE_VAR_STAR_X, 1, {}, star.x, 0.0, {}},
        {1, 0, SAMPLE_VAR_STAR_Y, 1, {}, star.y, 0.0, {}},
        {1, 0, SAMPLE_VAR_TICK, 1, {}, 0, 0.0, {}},
        {1, 0, SAMPLE_VAR_MODE, 1, {}, star.blendMode, 0.0, {}},
        {1, 0, SAMPLE_VAR_OPACITY, 1, {}, 256, 0.0, {}},
        {1, 0, SAMPLE_VAR_QUITTING, 1, {}, 0, 0.0, {}},
        {1, 0, SAMPLE_VAR_MUSIC_PLAYING, 1, {}, 0, 0.0, {}},
    };
    AddSampleMessageVariables(&game);
    game.config.sound = 1;
    KbnScript& s = game.AddScript(0, "main.txt");
    s.Label("SYSTEM_START");
    // The intro runs once, after SYSTEM_START and before any layer exists.
    if (withIntro) AddSampleIntro(game, s);
    CreateLayers(s);
    AddSampleMusicStart(s);
    // Every pass of the main loop starts here; the GOTO at the end of the pass jumps back.
    s.Label("main");
    AddSampleMenus(game, s);
    // Escape (the frame it goes down) fades the music out; the game quits once it has stopped.
    If(s, Compare(Key(KEY_ESCAPE), 1, '='), [&] { AddSampleMusicFadeOut(s); });
    If(s, Compare(Var(SAMPLE_VAR_QUITTING), 1, '='), [&] {
        AddSampleMusicQuery(s);
        // QUIT is issued only after the music query reports the music stopped, so the game waits
        // through the fade.
        If(s, Compare(Var(SAMPLE_VAR_MUSIC_PLAYING), 0, '='), [&] { s.Add(QUIT); });
    });
    // Moves, clicks and the edit scene are all handled before the star's CG update below, so that
    // update uses this pass's position and mode.
    MoveStar(s, star);
    AddEditScene(game, s);
    AddSampleMessageStart(s);
    // A click (the frame the button goes down) gives the star the next blend mode.
    If(s, Compare(Key(KEY_LEFT_BUTTON), 1, '='), [&] {
        // The mode wraps with % SAMPLE_BLEND_MODES, so a click on mode 18 goes back to 0.
        Let(s, SAMPLE_VAR_MODE, ExprAsm().Var(SAMPLE_VAR_MODE).Int(1).Op('+').Int(SAMPLE_BLEND_MODES).Op('%').bytes);
        AddSampleClickSound(s);
    });
    PulseSun(s, LayerNamed("sun"));
    AddSampleSaveKeys(s);
    s.Add(CG, {TextArg(CG_PATH, star.name), IntArg(CG_X, Var(SAMPLE_VAR_STAR_X)),
               IntArg(CG_Y, Var(SAMPLE_VAR_STAR_Y)), IntArg(CG_BLEND, Var(SAMPLE_VAR_MODE))});
    // Waits one frame, which ends the pass; the GOTO then starts the next one.
    s.Add(WAIT, {IntArg(0, 1)});
    s.Add(GOTO, {TextArg(0, "main")});
    // Added after the GOTO, so the main loop never runs into these instructions.
    AddSampleMessageThread(s);
    return game;
}

bool WriteSampleGame(const std::string& folder, bool withIntro) {
    const KbnGame game = SampleGameScript(withIntro);
    // An empty error-message table makes the whole write fail.
    if (game.errorMessages.empty()) return false;
    std::vector<PackWriterEntry> entries;
    for (auto& [name, bytes] : BuildGameFiles(game)) {
        PackWriterEntry entry;
        entry.name = name;
        // Pack names use backslashes, so "sub/a.txt" is stored as "sub\a.txt".
        std::replace(entry.name.begin(), entry.name.end(), '/', '\\');
        entry.data = std::move(bytes);
        // The compiled files are compressed. The image entries below set a kind instead and keep
        // the default compression.
        entry.compress = true;
        entries.push_back(std::move(entry));
    }
    for (const SampleLayer& layer : SampleLayers()) {
        PackWriterEntry entry;
        entry.name = layer.file;
        entry.data = SampleLayerFile(layer);
        if (entry.data.empty()) return false;
        entry.kind = layer.png ? PACK_KIND_PNG : PACK_KIND_JPEG;
        entries.push_back(std::move(entry));
    }
    AddSampleSoundEntries(entries);
    AddEditSceneFiles(entries);
    std::error_code ec;
    // The error_code overload keeps create_directories from throwing, and a folder that already
    // exists is not an error.
    std::filesystem::create_directories(folder, ec);
    if (withIntro && !WriteSampleIntro(folder)) return false;
    // && short-circuits, so the first save is written only after the pack was written.
    return WriteFileBytes((std::filesystem::path(folder) / "game.kpf").string(), BuildPack(entries)) &&
           WriteSampleFirstSave(folder);
}
