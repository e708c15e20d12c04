// One scheduler pass over N script threads in one folder (the common shape of a game with many
// sprites animated by threads): the walk takes the children by position, the last first. The
// threads are suspended, so the figure is the walk's own cost per pass.
#include <benchmark/benchmark.h>

#include <string>

#include "core/object_tree.h"
#include "host/frame_loop.h"
#include "platform/headless/headless.h"
#include "script/scheduler.h"
#include "script_thread.h"
#include "tree_payloads.h"

namespace {

void BM_SchedulerPass(benchmark::State& state) {
    InstallPlatform(HeadlessPlatformOps());
    FillPathCharTable();
    if (ThreadTreeRoot == nullptr) BuildObjectTrees(640, 480);
    TreeNode* folder = CreateTreeNode(ThreadTreeRoot, "bench", 1, 0, nullptr);
    NewScriptThread(folder);
    const int64_t count = state.range(0);
    for (int64_t i = 0; i < count; i++) {
        std::string path = "bench/t" + std::to_string(i);
        TreeNode* node = CreateTreeNode(ThreadTreeRoot, path.c_str(), 0, i, nullptr);
        ScriptThread* thread = NewScriptThread(node);
        thread->suspended = 1;
    }
    for (auto _ : state) {
        FrameCounter += 1;
        RunScriptThreads(folder);
    }
    state.SetItemsProcessed(state.iterations() * count);
    FreeObjectTrees();
}
BENCHMARK(BM_SchedulerPass)->Arg(10)->Arg(100)->Arg(1000)->Arg(6000)->Unit(benchmark::kMicrosecond);

}  // namespace
