// Stand-in until every start-up and shutdown step is real: the log in which stand-in steps note
// their names, so tests can check the order of start-up and shutdown.
#include <mutex>
#include <string>

#include "host/standins.h"

namespace {
std::mutex log_lock;
std::string call_log;
}  // namespace

void StandinLog(const char* step) {
    std::lock_guard<std::mutex> hold(log_lock);
    if (!call_log.empty()) call_log += ' ';
    call_log += step;
}

std::string StandinCallLog() {
    std::lock_guard<std::mutex> hold(log_lock);
    return call_log;
}

void ClearStandinCallLog() {
    std::lock_guard<std::mutex> hold(log_lock);
    call_log.clear();
}
