// kr_demo_writer: writes the sample game (game.kpf with the compiled script, its side files, among
// them the error-message file with a text for every message id, and its images) into the folder
// given as the only argument. tools/run-sample runs the engine on it.
// It takes no options: "-h" and "--help" print the usage line, any other argument starting with
// "-" is refused (name such a folder "./-name"), so a mistyped option never becomes a folder.
#include <cstdio>
#include <cstring>

#include "tests/support/sample_game.h"

int main(int argc, char** argv) {
    const char* usage = "usage: kr_demo_writer GAME_FOLDER\n";
    if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc != 2 || argv[1][0] == '-') {
        if (argc == 2) std::fprintf(stderr, "kr_demo_writer: unknown option %s\n", argv[1]);
        std::fputs(usage, stderr);
        return 2;
    }
    if (!WriteSampleGame(argv[1])) {
        std::fprintf(stderr, "kr_demo_writer: could not write the sample game into %s\n", argv[1]);
        return 1;
    }
    std::printf("sample game written to %s/game.kpf\n", argv[1]);
    return 0;
}
