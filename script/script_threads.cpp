// Script threads and the scheduler: the ScriptThread records, RunScriptThreads with its run
// conditions, the pause while the main window is inactive, the debug-mode corner stop, the wait
// command and the start step that puts the SYSTEM thread at its start label.
//
// Divisions: records; retired nodes; the walk; one thread; the inactive pause; the corner stop;
// the wait command; the start label.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/object_tree.h"
#include "core/span_kernels.h"
#include "host/frame_loop.h"
#include "host/input.h"
#include "host/startup.h"
#include "platform/platform.h"
#include "script/compiled_files.h"
#include "script/decode_args.h"
#include "script/engine_config.h"
#include "script/scheduler.h"
#include "script_thread.h"
#include "text/message_text.h"
#include "tree_payloads.h"

ScriptThread* CurrentThread;
TreeNode* CurrentThreadNode;
uint8_t LastHandlerResult;
uint64_t DebugInstructionCounter;
uint8_t DebugCornersVisited;
int (*TestScriptPass)();

namespace {

enum : int32_t { SLOT_WAIT = 86 };

// Nesting of RunScriptThreads calls (folders walk recursively); 0 outside a pass.
int32_t PassDepth;
// Thread nodes unlinked during a pass, freed when the outermost pass ends.
std::vector<TreeNode*> RetiredNodes;
// Re-runs asked for in the frame FrameStepCount had when the count began.
uint64_t RerunFrame = UINT64_MAX;
int32_t RerunsThisFrame;

void FreeArgumentTexts(ThreadArgumentSet* set) {
    for (char*& text : set->texts) {
        std::free(text);
        text = nullptr;
    }
}

}  // namespace

// ---- Records.

ScriptThread* NewRootScriptThread() {
    auto* thread = static_cast<ScriptThread*>(AllocZeroed(sizeof(ScriptThread)));
    if (thread == nullptr) ReportEngineError(MSG_OUT_OF_MEMORY, 1);
    return thread;
}

ScriptThread* NewScriptThread(TreeNode* node) {
    if (node == nullptr) return nullptr;
    ScriptThread* thread = NewRootScriptThread();
    if (thread == nullptr) return nullptr;
    thread->enable1 = 1;
    thread->enable2 = 1;
    node->payload = thread;
    return thread;
}

void MarkSystemThread(ScriptThread* thread) {
    if (thread != nullptr) thread->isRoot = 1;
}

void FreeScriptThreadPayload(ScriptThread* thread) {
    if (thread == nullptr) return;
    for (ThreadArgumentSet& set : thread->gosubArguments) FreeArgumentTexts(&set);
    for (ThreadArgumentSet& set : thread->returnValues) FreeArgumentTexts(&set);
    FreeArgumentTexts(&thread->startArguments);
    std::free(thread);
}

void EnterThreadScript(ScriptThread* thread, uint16_t n) {
    if (thread->script != nullptr && thread->scriptNumber == n) return;
    thread->scriptNumber = n;
    LoadCompiledScript(n);
    thread->script = (ScriptTable != nullptr && n < ScriptCount) ? ScriptTable[n] : nullptr;
}

// ---- Retired nodes.

namespace {

void FreeThreadSubtree(TreeNode* node) {
    TreeNode* child = node->firstChild;
    while (child != nullptr) {
        TreeNode* next = child->nextSibling;
        FreeThreadSubtree(child);
        child = next;
    }
    FreeScriptThreadPayload(static_cast<ScriptThread*>(node->payload));
    FreeTreeNode(node);
}

void FreeRetiredNodes() {
    for (TreeNode* node : RetiredNodes) FreeThreadSubtree(node);
    RetiredNodes.clear();
}

}  // namespace

void RetireThreadNode(TreeNode* node) {
    if (node == nullptr) return;
    RetiredNodes.push_back(node);
    if (PassDepth == 0) FreeRetiredNodes();
}

void RequestSchedulerRerun() {
    if (RerunFrame != FrameStepCount) {
        RerunFrame = FrameStepCount;
        RerunsThisFrame = 0;
    }
    if (RerunsThisFrame >= MAX_SCHEDULER_RERUNS) return;
    RerunsThisFrame += 1;
    SchedulerRerun = 1;
}

// ---- One thread.

namespace {

void CountDebugInstruction() {
    DebugInstructionCounter += 1;
    if (DebugInstructionCounter % 1024 != 0) return;
    int32_t x = 0;
    int32_t y = 0;
    GetCursorScreenPosition(&x, &y);
    NoteDebugCursor(x, y);
}

// A program counter outside its script: the compiled script has no instruction there.
void ReportRunOff(const ScriptThread* thread) {
    ReportScriptErrorFormatted(MSG_FILE_UNREADABLE, 1, ScriptNameOf(thread->scriptNumber));
}

// Runs instructions until a handler yields or the engine quits.
void ExecuteThread(ScriptThread* thread) {
    LastHandlerResult = 0;
    while (QuitFlag == 0 && LastHandlerResult == 0) {
        CompiledScript* script = thread->script;
        if (script == nullptr || thread->programCounter >= script->instructionCount) {
            CurrentCompiledScript = nullptr;
            ReportRunOff(thread);
            LastHandlerResult = 1;
            break;
        }
        CurrentCompiledScript = script;
        CurrentInstructionIndex = thread->programCounter;
        thread->programCounter += 1;
        int select = (RunWhileInactive | (TimersPaused == 0 ? 1 : 0)) != 0 ? 1 : 0;
        LastHandlerResult = static_cast<uint8_t>(script->handlers[select][CurrentInstructionIndex]());
        if (DebugMode != 0) CountDebugInstruction();
    }
    CurrentCompiledScript = nullptr;
}

// The clock has reached a wait-until time (compared across the clock's wrap).
bool TimeReached(uint32_t due) {
    return static_cast<int32_t>(Platform->GetTime() - due) >= 0;
}

void RunOneThread(TreeNode* node, ScriptThread* thread) {
    CurrentThread = thread;
    CurrentThreadNode = node;
    if (thread->frameStamp == FrameCounter) return;
    thread->frameStamp = FrameCounter;
    UpdateMessageText(thread);
    if (thread->suspended != 0) return;
    if (thread->waitFrames != 0) thread->waitFrames -= 1;
    if (thread->waitUntil != 0 && TimeReached(thread->waitUntil)) thread->waitUntil = 0;
    if (thread->waitFrames != 0 || thread->waitUntil != 0) return;
    ExecuteThread(thread);
}

// ---- The walk. Children are taken by position, the last first, as counted from the first child
// at each visit: handlers may insert, remove and reorder threads while the walk is under way.
// While the child list is unedited, the child at position k is the one before the child found at
// k + 1, so a pass is linear; after an edit the position is counted again from the nearer end.

// The child at position k (1-based) of node, null past the last.
TreeNode* ChildAtPosition(TreeNode* node, int32_t k) {
    const int32_t count = node->childCount;
    if (k > count) return nullptr;
    if (k <= count / 2) return GetNthChild(node, k);
    TreeNode* child = node->lastChild;
    for (int32_t i = count; child != nullptr && i > k; i--) child = child->prevSibling;
    return child;
}

void WalkChildren(TreeNode* node) {
    int32_t count = node->childCount;
    TreeNode* found = nullptr;  // the child at position k + 1 when its list was last seen unedited
    uint32_t foundEdits = 0;
    for (int32_t k = count; k >= 1; k--) {
        TreeNode* child = found != nullptr && node->childEdits == foundEdits ? found->prevSibling
                                                                             : ChildAtPosition(node, k);
        found = child;
        foundEdits = node->childEdits;
        if (child == nullptr) continue;
        auto* thread = static_cast<ScriptThread*>(child->payload);
        if (thread == nullptr || (thread->enable1 & thread->enable2) == 0) continue;
        if (child->isFolder != 0) {
            WalkChildren(child);
            continue;
        }
        RunOneThread(child, thread);
    }
}

}  // namespace

int RunScriptThreads(TreeNode* node) {
    if (TestScriptPass != nullptr) return TestScriptPass();
    if (node == nullptr) return 0;
    PassDepth += 1;
    WalkChildren(node);
    PassDepth -= 1;
    if (PassDepth == 0) {
        CurrentThread = nullptr;
        CurrentThreadNode = nullptr;
        FreeRetiredNodes();
    }
    return 0;
}

// ---- The inactive pause.

int PauseWhileInactive() {
    while (TimersPaused == 1) {
        UpdateInactivePause();
        PumpMessages();
        if (MessageLoopRunning == 0 || QuitFlag != 0) return 1;
        SleepOutsideFrameLock(10);  // the main thread handles the activation meanwhile
    }
    CompiledScript* script = CurrentCompiledScript;
    if (script == nullptr || CurrentInstructionIndex >= script->instructionCount) return 1;
    int select = (RunWhileInactive | (TimersPaused == 0 ? 1 : 0)) != 0 ? 1 : 0;
    return script->handlers[select][CurrentInstructionIndex]();
}

// ---- The corner stop.

namespace {

// "マウスによる画面四隅への移動を検出しました。\n\n強制的に終了します。よろしいですか？"
const char CORNER_QUESTION[] =
    "\x83}\x83" "E\x83X\x82\xC9\x82\xE6\x82\xE9\x89\xE6\x96\xCA\x8El\x8B\xF7\x82\xD6\x82\xCC\x88"
    "\xDA\x93\xAE\x82\xF0\x8C\x9F\x8Fo\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "B\n\n\x8B\xAD\x90\xA7"
    "\x93I\x82\xC9\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB7\x81" "B\x82\xE6\x82\xEB\x82\xB5\x82\xA2\x82"
    "\xC5\x82\xB7\x82\xA9\x81H";
// "[デバッグ機能]"
const char CORNER_CAPTION[] = "[\x83" "f\x83o\x83" "b\x83O\x8B@\x94\x5C]";

uint8_t CornerBit(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (x <= 8 && y <= 8) return 1;
    if (x <= 8 && y >= height - 9) return 2;
    if (x >= width - 9 && y <= 8) return 4;
    if (x >= width - 9 && y >= height - 9) return 8;
    return 0;
}

}  // namespace

void NoteDebugCursor(int32_t x, int32_t y) {
    PlatformDisplayInfo desktop{};
    Platform->GetDisplayInfo(&desktop);
    DebugCornersVisited |= CornerBit(x, y, desktop.width, desktop.height);
    if (DebugCornersVisited != 15) return;
    DebugCornersVisited = 0;
    int32_t answer = Platform->MessageBox(ErrorDialogOwner, CORNER_QUESTION, CORNER_CAPTION,
                                          KR_MB_YESNO | KR_MB_ICONINFO);
    if (answer == KR_IDYES) QuitFlag = 1;
}

// ---- The wait command.

int CmdWait() {
    if (DecodeArguments(SLOT_WAIT) != 0) return -1;
    ScriptThread* thread = CurrentThread;
    if (thread == nullptr) return 0;
    const DecodedArgument* frames = GivenArgument(0);
    if (frames != nullptr && frames->value != 0) {
        thread->waitFrames = static_cast<uint32_t>(frames->value);
        return -1;
    }
    const DecodedArgument* ms = GivenArgument(1);
    if (ms != nullptr && ms->value != 0) {
        uint32_t due = Platform->GetTime() + static_cast<uint32_t>(ms->value);
        // 0 means "no wait": a due time that lands on it waits one millisecond longer.
        thread->waitUntil = due != 0 ? due : 1;
        return -1;
    }
    return 0;
}

// ---- The start label.

int EnterStartLabel(int32_t labelIndex) {
    TreeNode* node = FindNodeByPath(ThreadTreeRoot, "SYSTEM", 0);
    if (node == nullptr || node->payload == nullptr || labelIndex < 0 ||
        static_cast<uint32_t>(labelIndex) >= LabelTable.count) {
        return -1;
    }
    auto* thread = static_cast<ScriptThread*>(node->payload);
    const LabelRecord& label = LabelTable.labels[labelIndex];
    EnterThreadScript(thread, label.scriptNumber);
    thread->programCounter = label.instructionIndex;
    thread->ifDepth = static_cast<int8_t>(label.ifDepth < THREAD_STACK_LEVELS ? label.ifDepth : 0);
    thread->loopDepth =
        static_cast<int8_t>(label.loopDepth < THREAD_STACK_LEVELS ? label.loopDepth : 0);
    return 0;
}
