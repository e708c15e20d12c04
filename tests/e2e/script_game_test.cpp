// A whole run on the headless backend: a small game written by the compiled-file writer into a
// pack beside the executable starts through EngineMain, runs its threads frame by frame (a loop
// with waits, a call with its argument, a worker thread started with a scheduler re-run) to a
// known set of variable values, and quits through the quit command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/object_tree.h"
#include "core/pack_files.h"
#include "host/frame_loop.h"
#include "host/startup.h"
#include "platform/headless/headless.h"
#include "platform/message_queue.h"
#include "platform/platform.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/variables.h"
#include "tests/support/expr_asm.h"
#include "tests/support/kbn_writer.h"
#include "tests/support/pack_writer.h"
#include "tests/support/engine_run.h"

namespace fs = std::filesystem;

namespace {

enum : uint8_t { QUIT = 12, GOSUB = 29, IF = 30, ENDIF = 34, LOOP = 41, LOOPEND = 44, MATH = 46,
                 RETURN = 62, THREAD = 77, WAIT = 86 };
constexpr int32_t V = 1000;  // integer[8]

std::vector<uint8_t> At(int32_t e) { return ExprAsm().Sub(V).Int(e).End().bytes; }
// V[e] = expr (the power function with exponent 1).
void SetExpr(KbnScript& s, int32_t e, const std::vector<uint8_t>& expr) {
    s.Add(MATH, {IntArg(0, ExprAsm().Ref(V).Append(At(e)).bytes), IntArg(1, expr), IntArg(2, 1), IntArg(19, 1)});
}
void Inc(KbnScript& s, int32_t e) { SetExpr(s, e, ExprAsm().Append(At(e)).Int(1).Op('+').bytes); }

KbnGame ScriptGame() {
    KbnGame game;
    game.variables = {{1, 0, V, 1, {8}, 0, 0.0, {}}};
    KbnScript& s = game.AddScript(0, "main.txt");
    s.Label("SYSTEM_START");
    SetExpr(s, 0, ExprAsm().Int(10).bytes);
    s.Add(THREAD, {TextArg(0, "worker"), TextArg(34, "work"), IntArg(37, 1)});
    s.Add(LOOP, {IntArg(0, 5), TargetArg(1, "loop")});
    Inc(s, 1);
    s.Add(WAIT, {IntArg(0, 1)});
    s.Mark("loop");
    s.Add(LOOPEND);
    s.Add(GOSUB, {TextArg(0, "times100"), IntArg(1, 5)});
    s.Add(IF, {IntArg(0, ExprAsm().Append(At(3)).Int(1).Op('=').bytes), RawFieldsArg(1, 0, 0),
               TargetArg(2, "endif")});
    SetExpr(s, 4, ExprAsm().Int(1).bytes);
    s.Mark("endif");
    s.Add(ENDIF);
    s.Add(QUIT);
    KbnScript& sub = game.AddScript(1, "sub.txt");
    sub.Label("times100");
    SetExpr(sub, 2, ExprAsm().Append(At(1)).Int(100).Op('*').bytes);
    sub.Add(RETURN);
    sub.Label("work");
    SetExpr(sub, 3, ExprAsm().Int(1).bytes);
    sub.Add(WAIT, {IntArg(0, 1)});
    Inc(sub, 5);
    sub.Add(RETURN);  // no call level: the worker ends
    return game;
}

TEST(ScriptGameTest, RunsThreadsHeadlessToKnownValuesAndQuits) {
    HeadlessReset();
    InstallPlatform(HeadlessPlatformOps());
    HeadlessSetTime(0xFFFFF000u);
    QuitFlag = 0;
    MessageLoopRunning = 1;
    FrameCounter = 0;
    fs::path saved = fs::current_path();
    std::string root = MakeScratchFolder();
    fs::create_directories(fs::path(root) / "run");
    fs::create_directories(fs::path(root) / "game");
    setenv("XDG_RUNTIME_DIR", (fs::path(root) / "run").c_str(), 1);
    ASSERT_TRUE(WriteGamePack((fs::path(root) / "game" / "game.kpf").string(), ScriptGame()));
    std::string exe = (fs::path(root) / "game" / "krengine").string();
    std::vector<char*> argv = {exe.data(), nullptr};

    EXPECT_EQ(EngineMain(1, argv.data()), 0);
    fs::current_path(saved);

    EXPECT_STREQ(ErrorReportText, "");
    EXPECT_EQ(QuitFlag, 1);
    EXPECT_EQ(RestartRequest, 0);
    const int64_t expected[] = {10, 5, 500, 1, 1, 1, 0, 0};
    for (int e = 0; e < 8; e++) EXPECT_EQ(GetIntegerElement(V, e), expected[e]) << e;
    EXPECT_EQ(FindNodeByPath(ThreadTreeRoot, "worker", 0), nullptr);  // ended by its RETURN
    EXPECT_GE(FrameCounter, 6u);

    ReleaseEngineRun();
    RemoveFolderTree(root);
}

}  // namespace
