// The sample game's intro movie and the instructions that play it.
#include "tests/support/sample_game_movie.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "tests/support/movie_makers.h"
#include "tests/support/sample_game_script.h"

namespace {

enum : uint8_t { PLAY_MOVIE = 56, STOP_MOVIE = 57, QUERY_MOVIE = 58, GOTO = 28, WAIT = 86 };
// Parameter ids (argument n - 1) of the movie commands.
enum : uint8_t { M_FILE = 0, M_PLAY = 1, M_X = 2, M_Y = 3, M_WIDTH = 4, M_HEIGHT = 5, M_OUTPUT = 6 };
enum : int32_t { KEY_LEFT_BUTTON = 1 };

uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0) + 0.5); }

}  // namespace

// A sky from deep blue to a warm horizon over dark hills, and a sun that rises and brightens.
std::vector<uint8_t> SampleIntroPicture(int32_t i) {
    const int32_t w = SAMPLE_INTRO_WIDTH, h = SAMPLE_INTRO_HEIGHT;
    const double t = static_cast<double>(i) / (SAMPLE_INTRO_FRAMES - 1);
    const double sunX = w * 0.5, sunY = 150 - 80 * t, radius = 26;
    std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3);
    for (int32_t y = 0; y < h; y++) {
        const double sky = static_cast<double>(y) / h;
        for (int32_t x = 0; x < w; x++) {
            uint8_t* p = &bgr[(static_cast<size_t>(y) * w + x) * 3];
            const double ground = 130 + 10 * std::sin(x * 0.03) + 6 * std::sin(x * 0.011 + 1);
            double r, g, b;
            if (y >= ground) {
                r = 25 + 20 * t, g = 20 + 15 * t, b = 30;
            } else {
                const double d = std::hypot(x + 0.5 - sunX, y + 0.5 - sunY);
                const double glow = std::exp(-d / (40 + 30 * t)) * (0.6 + 0.4 * t);
                r = 20 + (150 + 80 * t) * sky + 255 * glow;
                g = 25 + (60 + 60 * t) * sky + 200 * glow;
                b = 80 + 40 * (1 - sky) - 30 * sky + 90 * glow;
                if (d <= radius) r = 255, g = 235 - 30 * (1 - t), b = 170 - 60 * (1 - t);
            }
            p[0] = Byte(b);
            p[1] = Byte(g);
            p[2] = Byte(r);
        }
    }
    return bgr;
}

bool WriteSampleIntro(const std::string& folder) {
    MovieSpec spec;
    spec.codec = MOVIE_MPEG1;
    spec.width = SAMPLE_INTRO_WIDTH;
    spec.height = SAMPLE_INTRO_HEIGHT;
    spec.frames = SAMPLE_INTRO_FRAMES;
    spec.fps = SAMPLE_INTRO_FPS;
    spec.bitRate = 500000;
    spec.picture = [](int32_t i, std::vector<uint8_t>* bgr) { *bgr = SampleIntroPicture(i); };
    // An A major chord that swells in and fades out with the pictures.
    spec.sound = [](int64_t at, int32_t count, int16_t* pcm) {
        const double total = static_cast<double>(SAMPLE_INTRO_FRAMES) / int32_t{SAMPLE_INTRO_FPS};
        for (int32_t i = 0; i < count; i++) {
            const double s = static_cast<double>(at + i) / 44100.0;
            const double envelope = std::min({1.0, s / 0.3, std::max(0.0, (total - s) / 0.6)});
            double v = 0;
            for (double f : {220.0, 277.18, 329.63, 440.0}) v += std::sin(2 * std::numbers::pi * f * s);
            pcm[2 * i] = static_cast<int16_t>(4000 * envelope * v);
            pcm[2 * i + 1] = static_cast<int16_t>(3600 * envelope * v);
        }
    };
    return MakeMovie((std::filesystem::path(folder) / "intro.mpg").string(), spec);
}

void AddSampleIntro(KbnGame& game, KbnScript& s) {
    game.variables.push_back({1, 0, SAMPLE_VAR_INTRO_PLAYING, 1, {}, 0, 0.0, {}});
    s.Add(PLAY_MOVIE, {TextArg(M_FILE, "intro.mpg"), IntArg(M_PLAY, 1), IntArg(M_X, SAMPLE_INTRO_X),
                       IntArg(M_Y, SAMPLE_INTRO_Y), IntArg(M_WIDTH, SAMPLE_INTRO_SHOWN_WIDTH),
                       IntArg(M_HEIGHT, SAMPLE_INTRO_SHOWN_HEIGHT)});
    // Until the end notice clears "playing": a click or Return stops the movie, and the pass
    // after the stop goes on (so the game's first pass does not see the click as its own).
    s.Label("intro");
    s.Add(QUERY_MOVIE, {IntArg(0, 1), IntArg(M_OUTPUT, ExprAsm().Ref(SAMPLE_VAR_INTRO_PLAYING).bytes)});
    If(s, Compare(Var(SAMPLE_VAR_INTRO_PLAYING), 1, '='), [&] {
        If(s, Compare(Key(KEY_LEFT_BUTTON), 1, '='), [&] { s.Add(STOP_MOVIE); });
        If(s, Compare(Key(SAMPLE_INTRO_SKIP_KEY), 1, '='), [&] { s.Add(STOP_MOVIE); });
        s.Add(WAIT, {IntArg(0, 1)});
        s.Add(GOTO, {TextArg(0, "intro")});
    });
}
