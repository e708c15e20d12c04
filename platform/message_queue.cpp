// The engine message queue: a mutex-guarded FIFO. Backends fill it from their event pumps;
// any thread may post.
#include "platform/message_queue.h"

#include <deque>
#include <mutex>

namespace {
std::mutex queue_lock;
std::deque<EngineMessage> queue;
}  // namespace

void PostEngineMessage(uint32_t window, uint32_t kind, int64_t a, int64_t b) {
    std::lock_guard<std::mutex> hold(queue_lock);
    queue.push_back(EngineMessage{window, kind, a, b});
}

int PeekEngineMessage(EngineMessage* out, int remove) {
    std::lock_guard<std::mutex> hold(queue_lock);
    if (queue.empty()) return 0;
    *out = queue.front();
    if (remove) queue.pop_front();
    return 1;
}

void ClearEngineMessages() {
    std::lock_guard<std::mutex> hold(queue_lock);
    queue.clear();
}
