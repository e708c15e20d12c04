// Calls handed to the main thread (main_thread.h): a queue of waiting callers' records, served
// by the main thread when it pumps or waits.
#include "platform/main_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// One handed-over call. Lives on the waiting caller's stack until the call is done.
struct QueuedCall {
    void (*fn)(void*);
    void* arg;
    int32_t result;  // 1 queued or running, 0 ran, -1 refused
};

std::atomic<std::thread::id> main_thread_id;  // default id (no thread) until marked
std::mutex queue_lock;                        // guards everything below
std::condition_variable call_queued;          // the main thread waits on it for work
std::condition_variable call_finished;        // callers wait on it for their call's result
std::deque<QueuedCall*> queue;
bool serving = false;                         // false: calls from other threads are refused

}  // namespace

void MarkMainThread() {
    main_thread_id.store(std::this_thread::get_id());
    std::lock_guard<std::mutex> hold(queue_lock);
    serving = true;
}

int32_t IsMainThread() { return main_thread_id.load() == std::this_thread::get_id() ? 1 : 0; }

int32_t RunOnMainThread(void (*fn)(void* arg), void* arg) {
    if (IsMainThread()) {
        fn(arg);
        return 0;
    }
    QueuedCall call = {fn, arg, 1};
    std::unique_lock<std::mutex> hold(queue_lock);
    if (!serving) return -1;
    queue.push_back(&call);
    call_queued.notify_one();
    call_finished.wait(hold, [&call] { return call.result != 1; });
    return call.result;
}

// The lock is let go while a call runs: the call may take long (a modal box) and other threads
// queue meanwhile.
void ServeMainThreadCalls() {
    if (!IsMainThread()) return;
    std::unique_lock<std::mutex> hold(queue_lock);
    while (!queue.empty()) {
        QueuedCall* call = queue.front();
        queue.pop_front();
        hold.unlock();
        call->fn(call->arg);
        hold.lock();
        call->result = 0;
        call_finished.notify_all();
    }
}

void WaitForMainThreadCalls(uint32_t ms) {
    if (!IsMainThread()) return;
    {
        std::unique_lock<std::mutex> hold(queue_lock);
        call_queued.wait_for(hold, std::chrono::milliseconds(ms), [] { return !queue.empty(); });
    }
    ServeMainThreadCalls();
}

void StopServingMainThreadCalls() {
    std::lock_guard<std::mutex> hold(queue_lock);
    serving = false;
    for (QueuedCall* call : queue) call->result = -1;
    queue.clear();
    call_finished.notify_all();
}
