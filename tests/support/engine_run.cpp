// Clean-up between headless engine runs in one test process.
#include "tests/support/engine_run.h"

#include "core/errors.h"
#include "core/object_tree.h"
#include "core/pack_files.h"
#include "platform/message_queue.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/save_data.h"
#include "script/variables.h"

// The current-script pointer is cleared before the compiled files go. QuitFlag ends at 0, so a
// quit raised in one run does not stop the next.
void ReleaseEngineRun() {
    CurrentCompiledScript = nullptr;
    FreeObjectTrees();
    ReleaseCompiledFiles();
    ReleaseVariableTable();
    ReleaseDecodedArguments();
    ReleaseSaveSlots(-1);
    ReleasePackIndex();
    ResetErrorReporting();
    ClearEngineMessages();
    QuitFlag = 0;
}
