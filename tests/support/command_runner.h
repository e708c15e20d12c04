// Runs one command instruction at a time through its table handler, as a script would run it,
// for the tests of command handlers: the reference command list (a caller may change parameters
// in runner.game first), one script "test.txt", and three one-element variables.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/kbn_writer.h"

enum : int32_t {
    RUNNER_INT_VAR = 1000,   // integer, 5 at the start
    RUNNER_STR_VAR = 1001,   // string, "x"
    RUNNER_REAL_VAR = 1002,  // real, 2.5
};

struct CommandRunner {
    KbnGame game;
    std::vector<uint8_t> scriptList;
};

// Installs the evaluator's tables, loads the game's command list and script list and creates
// the variable table with the three variables. false when any step fails.
bool BeginCommandRun(CommandRunner* runner);

// Compiles one instruction of `command` with `args` as script 0 and runs its handler; returns
// the handler's result (-1 when the instruction cannot be prepared).
int RunCommandInstruction(CommandRunner* runner, uint8_t command, std::vector<KbnArg> args);

// Releases the compiled files, the variable table and the decoded arguments.
void EndCommandRun();
