// The engine lock as one process-wide mutex.
#include "platform/posix/engine_lock.h"

#include <mutex>

namespace {
std::mutex engine_lock;
}  // namespace

void EnterEngineLock() { engine_lock.lock(); }
void LeaveEngineLock() { engine_lock.unlock(); }
