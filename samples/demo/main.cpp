// kr_demo_writer: writes the sample game (game.kpf with the compiled script, its side files and
// its images) into the folder given as the only argument. tools/run-sample runs the engine on it.
#include <cstdio>

#include "tests/support/sample_game.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s GAME_FOLDER\n", argv[0]);
        return 2;
    }
    if (!WriteSampleGame(argv[1])) {
        std::fprintf(stderr, "kr_demo_writer: could not write the sample game into %s\n", argv[1]);
        return 1;
    }
    std::printf("sample game written to %s/game.kpf\n", argv[1]);
    return 0;
}
