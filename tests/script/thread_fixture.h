// Shared fixture of the scheduler, control-flow, thread and math tests: a game written by the
// compiled-file writer into a scratch folder, started with StartScriptSystem on the headless
// backend, and run pass by pass. Error messages read "#<id>" followed by their values, so a
// test can tell which message was reported and with what.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine_paths.h"
#include "core/errors.h"
#include "core/object_tree.h"
#include "core/pack_files.h"
#include "host/frame_loop.h"
#include "host/startup.h"
#include "platform/headless/headless.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/engine_config.h"
#include "script/evaluator.h"
#include "script/scheduler.h"
#include "script/variables.h"
#include "script_thread.h"
#include "tests/support/engine_setup.h"
#include "tests/support/expr_asm.h"
#include "tests/support/kbn_writer.h"
#include "tests/support/pack_writer.h"
#include "tests/support/engine_run.h"
#include "tests/support/script_builders.h"

class ThreadGameTest : public ::testing::Test {
protected:
    static constexpr uint32_t START_TIME = SCRIPT_RUN_START_TIME;

    void SetUp() override {
        folder = MakeScratchFolder();
        BeginScriptGameRun(folder);
        AddTestGameDefaults(&game);
    }
    void TearDown() override {
        EndScriptGameRun();
        RemoveFolderTree(folder);
    }

    // The script of number n (0 is added by SetUp).
    KbnScript& Script(uint16_t n = 0) { return ScriptOf(&game, n); }

    // Starts over with an empty game (for tests that walk a table of games).
    void Restart() {
        TearDown();
        game = KbnGame();
        SetUp();
    }

    // Writes the game and starts the script system; the SYSTEM thread stands at SYSTEM_START.
    void Start() {
        ASSERT_TRUE(WriteGameLoose(folder, game));
        ASSERT_EQ(StartScriptSystem(), 0) << ErrorReportText;
        ErrorReportText[0] = '\0';
    }
    // One scheduler pass.
    void Pass() {
        FrameCounter += 1;
        RunScriptThreads(ThreadTreeRoot);
    }
    // Passes until the quit flag is set, at most limit.
    void RunUntilQuit(int limit = 100) {
        for (int i = 0; i < limit && QuitFlag == 0; i++) Pass();
    }

    static ScriptThread* Thread(const char* treePath) {
        TreeNode* node = FindNodeByPath(ThreadTreeRoot, treePath, 2);
        return node != nullptr ? static_cast<ScriptThread*>(node->payload) : nullptr;
    }
    static ScriptThread* System() { return Thread("SYSTEM"); }
    static int64_t Int(int32_t element) { return GetIntegerElement(V_INT, element); }

    // The report since Start: "#<id> <values>", or "" when there was none.
    static std::string Report() {
        const char* hash = std::strchr(ErrorReportText, '#');
        return hash != nullptr ? std::string(hash) : std::string();
    }
    static int32_t ReportedId() {
        const char* hash = std::strchr(ErrorReportText, '#');
        return hash != nullptr ? std::atoi(hash + 1) : 0;
    }

    KbnGame game;
    std::string folder;
};
