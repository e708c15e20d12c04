// An executable that carries its game: the headless engine program with a game pack appended
// by the pack writer (trailer, KR_RES patched), copied into an empty folder and started as a
// child process. Start-up must find the appended data, run in release mode from the packs in
// the executable and reach the script's values; a damaged trailer leaves a plain executable
// that finds no game.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/expr_asm.h"
#include "tests/support/kbn_writer.h"
#include "tests/support/pack_writer.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

enum : uint8_t { QUIT = 12, LOOP = 41, LOOPEND = 44, MATH = 46 };
constexpr int32_t V = 1000;  // integer[8]

// V[e] = expr (the power function with exponent 1).
void SetExpr(KbnScript& s, int32_t e, const std::vector<uint8_t>& expr) {
    std::vector<uint8_t> ref = ExprAsm().Ref(V).Sub(V).Int(e).End().bytes;
    s.Add(MATH, {IntArg(0, ref), IntArg(1, expr), IntArg(2, 1), IntArg(19, 1)});
}

KbnGame CountingGame() {
    KbnGame game;
    game.variables = {{1, 0, V, 1, {8}, 0, 0.0, {}}};
    KbnScript& s = game.AddScript(0, "main.txt");
    s.Label("SYSTEM_START");
    SetExpr(s, 0, ExprAsm().Int(42).bytes);
    s.Add(LOOP, {IntArg(0, 4), TargetArg(1, "end")});
    SetExpr(s, 1, ExprAsm().Sub(V).Int(1).End().Int(1).Op('+').bytes);
    s.Mark("end");
    s.Add(LOOPEND);
    s.Add(QUIT);
    return game;
}

// Runs program with no arguments; its standard output, or "" when it could not be run.
std::string RunChild(const std::string& program, const std::string& scratch, int* status) {
    std::string out = scratch + "/child.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char> arg0(program.begin(), program.end());
    arg0.push_back('\0');
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0 || waitpid(pid, status, 0) != pid) return "";
    std::vector<uint8_t> bytes = ReadFileBytesNative(out);
    return std::string(bytes.begin(), bytes.end());
}

TEST(AppendedPackGameTest, ExecutableRunsTheGameItCarries) {
    std::vector<uint8_t> engine = ReadFileBytesNative(KR_HEADLESS_ENGINE);
    ASSERT_FALSE(engine.empty());
    std::string scratch = MakeScratchFolder();
    std::string packPath = scratch + "/game.kpf";
    ASSERT_TRUE(WriteGamePack(packPath, CountingGame()));
    std::vector<uint8_t> carrying = AppendPackToExecutable(engine, ReadFileBytesNative(packPath));
    ASSERT_FALSE(carrying.empty());
    fs::remove(packPath);
    fs::create_directories(scratch + "/run");
    setenv("XDG_RUNTIME_DIR", (scratch + "/run").c_str(), 1);

    std::vector<uint8_t> damaged = carrying;
    damaged[engine.size()] = 'X';  // "KRER" no more
    struct Row {
        const char* name;
        const std::vector<uint8_t>* bytes;
        const char* output;
    };
    const Row rows[] = {
        {"intact", &carrying,
         "release 1\npacks in executable 1\nV[0] 42\nV[1] 4\nV[2] 0\nV[3] 0\nV[4] 0\nV[5] 0\n"
         "V[6] 0\nV[7] 0\nreport \"\"\n"},
        {"damaged trailer", &damaged, "release 0\npacks in executable 0\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string folder = scratch + "/" + row.name;
        fs::create_directories(folder);
        std::string program = folder + "/game";
        ASSERT_TRUE(WriteFileBytes(program, *row.bytes));
        fs::permissions(program, fs::perms::owner_all);
        int status = -1;
        std::string output = RunChild(program, scratch, &status);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(output.substr(0, std::string(row.output).size()), row.output);
    }
    unsetenv("XDG_RUNTIME_DIR");
    RemoveFolderTree(scratch);
}

}  // namespace
