// The engine lock as one process-wide mutex.
#include "platform/posix/engine_lock.h"

#include <mutex>

namespace {
std::mutex EngineLock;
}  // namespace

void EnterEngineLock() { EngineLock.lock(); }
void LeaveEngineLock() { EngineLock.unlock(); }
