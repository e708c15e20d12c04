// Thread state texts restored into the running SYSTEM thread (inside a call and a loop of the
// robustness game), which then runs on: a text taken leaves the stacks in range and the thread
// on an instruction of a loaded script; a refused one is reported.
#include <cstring>

#include "core/errors.h"
#include "core/object_tree.h"
#include "script/compiled_files.h"
#include "script_thread.h"
#include "tests/fuzz/shared_game.h"
#include "tests/support/engine_setup.h"

namespace {

ScriptThread* SystemThread() {
    TreeNode* node = FindNodeByPath(ThreadTreeRoot, "SYSTEM", 2);
    return node != nullptr ? static_cast<ScriptThread*>(node->payload) : nullptr;
}

// Starts the game and runs it until SYSTEM stands in the loop of its call into script 1.
ScriptThread* StartIntoTheLoop() {
    KR_FUZZ_CHECK(FuzzStartGame(1 << 20));
    ScriptThread* system = SystemThread();
    for (int i = 0; i < 20 && (system->gosubDepth == 0 || system->loopDepth == 0); i++) {
        FuzzRunPasses(1);
        system = SystemThread();
    }
    KR_FUZZ_CHECK(system != nullptr && system->gosubDepth == 1 && system->loopDepth == 1);
    return system;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScriptThread* system = StartIntoTheLoop();
    std::vector<char> text(data, data + size);
    text.push_back('\0');  // an empty text is still a text (its data pointer is not null)
    int64_t read = RestoreThreadState(text.data(), size, system);
    if (read <= 0) {
        KR_FUZZ_CHECK(read == 0 && ErrorReportText[0] != '\0');
        return 0;
    }
    KR_FUZZ_CHECK(static_cast<uint64_t>(read) <= size);
    KR_FUZZ_CHECK(system->ifDepth >= 0 && system->ifDepth < THREAD_STACK_LEVELS);
    KR_FUZZ_CHECK(system->gosubDepth >= 0 && system->gosubDepth < THREAD_STACK_LEVELS);
    KR_FUZZ_CHECK(system->loopDepth >= 0 && system->loopDepth < THREAD_STACK_LEVELS);
    KR_FUZZ_CHECK(system->scriptNumber < ScriptCount);
    if (system->script == nullptr || system->script->scriptNumber != system->scriptNumber) {
        system->script = nullptr;
        EnterThreadScript(system, system->scriptNumber);
    }
    KR_FUZZ_CHECK(system->programCounter < system->script->instructionCount);
    InstructionBudget = 500;
    FuzzRunPasses(4);
    KR_FUZZ_CHECK(SystemThread() != nullptr);  // SYSTEM cannot be ended
    return 0;
}

// The state of SYSTEM at several points of the run: at the start, in the calls and loops, and
// back in the main loop.
void KrFuzzSeeds(std::vector<std::vector<uint8_t>>* seeds) {
    for (int passes : {0, 2, 4, 8, 14}) {
        KR_FUZZ_CHECK(FuzzStartGame(1 << 20));
        FuzzRunPasses(passes);
        ScriptThread* system = SystemThread();
        std::string text(static_cast<size_t>(ThreadStateLength(system)), '\0');
        KR_FUZZ_CHECK(EncodeThreadState(text.data(), text.size(), system) == static_cast<int64_t>(text.size()));
        seeds->emplace_back(text.begin(), text.end());
    }
}
