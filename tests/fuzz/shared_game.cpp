// Bounded runs of the robustness game for the fuzz targets.
#include "tests/fuzz/shared_game.h"

#include "core/errors.h"
#include "core/object_tree.h"
#include "host/frame_loop.h"
#include "script/compiled_files.h"
#include "script/scheduler.h"
#include "tests/support/engine_setup.h"
#include "tests/support/pack_writer.h"
#include "tests/support/script_builders.h"

const FuzzGame& FuzzRobustnessGame() {
    // Built once on the first call: the game is written loose under the scratch folder's "game",
    // the compiled forms of scripts 0 and 1 are kept, a 128x16 run is begun and the instruction
    // budget is installed. Every later call returns the same record.
    static const FuzzGame game = [] {
        FuzzGame g;
        g.folder = FuzzScratchFolder() + "/game";
        AddTestGameDefaults(&g.game);
        AddRobustnessScripts(&g.game);
        KR_FUZZ_CHECK(WriteGameLoose(g.folder, g.game));
        for (uint16_t n : {0, 1}) g.plainScripts[n] = WriteCompiledScriptFile(ScriptOf(&g.game, n), {0, 0, 0, 0});
        BeginScriptGameRun(g.folder, 128, 16);
        InstallInstructionBudget();
        return g;
    }();
    return game;
}

std::string FuzzGameFile(const char* name) { return FuzzRobustnessGame().folder + "/krbin/" + name; }

bool FuzzStartGame(int64_t budget) {
    // Called only for the first-use set-up, so a target may call FuzzStartGame first.
    FuzzRobustnessGame();
    // A small root picture: these scripts draw nothing.
    RestartScriptGameRun(128, 16);
    InstructionBudget = budget;
    // The report text is cleared before the start, so a refusal can be told apart from a report
    // left by an earlier run.
    ErrorReportText[0] = '\0';
    if (StartScriptSystem() != 0) {
        KR_FUZZ_CHECK(ErrorReportText[0] != '\0');
        return false;
    }
    return true;
}

void FuzzRunPasses(int n) {
    // A quit request ends the passes early; each pass advances the frame counter before the thread
    // tree runs.
    for (int i = 0; i < n && QuitFlag == 0; i++) {
        FrameCounter += 1;
        RunScriptThreads(ThreadTreeRoot);
    }
    // Whatever the passes did, every loaded compiled script must still pass the consistency check.
    for (int32_t s = 0; s < ScriptCount; s++) KR_FUZZ_CHECK(CompiledScriptConsistent(ScriptTable[s]));
}
