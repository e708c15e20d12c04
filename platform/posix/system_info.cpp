// Local date and time through localtime_r, memory figures through /proc/meminfo (with
// sysinfo as the fall-back for a system without it), the processor's name through
// /proc/cpuinfo, the system's through uname and /etc/os-release.
#include "platform/posix/system_info.h"

#include <sys/sysinfo.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <time.h>

#include <cstdio>
#include <cstring>

void GetLocalDateTime(LocalDateTime* out) {
    std::memset(out, 0, sizeof *out);
    timeval now{};
    if (gettimeofday(&now, nullptr) != 0) return;
    time_t seconds = now.tv_sec;
    tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return;
    out->year = static_cast<uint16_t>(local.tm_year + 1900);
    out->month = static_cast<uint16_t>(local.tm_mon + 1);
    out->day = static_cast<uint16_t>(local.tm_mday);
    out->dayOfWeek = static_cast<uint16_t>(local.tm_wday);
    out->hour = static_cast<uint16_t>(local.tm_hour);
    out->minute = static_cast<uint16_t>(local.tm_min);
    out->second = static_cast<uint16_t>(local.tm_sec);
    out->millisecond = static_cast<uint16_t>(now.tv_usec / 1000);
}

namespace {

// The kB value of one /proc/meminfo line ("MemTotal:  16318412 kB"); false when absent.
bool MeminfoValue(const char* line, const char* key, uint64_t* bytes) {
    size_t keyLength = std::strlen(key);
    if (std::strncmp(line, key, keyLength) != 0 || line[keyLength] != ':') return false;
    unsigned long long kb = 0;
    if (std::sscanf(line + keyLength + 1, "%llu", &kb) != 1) return false;
    *bytes = static_cast<uint64_t>(kb) * 1024u;
    return true;
}

bool ReadMeminfo(uint64_t* total, uint64_t* available) {
    FILE* file = std::fopen("/proc/meminfo", "r");
    if (file == nullptr) return false;
    bool haveTotal = false, haveAvailable = false;
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        haveTotal = haveTotal || MeminfoValue(line, "MemTotal", total);
        haveAvailable = haveAvailable || MeminfoValue(line, "MemAvailable", available);
    }
    std::fclose(file);
    return haveTotal && haveAvailable;
}

}  // namespace

void GetMemoryFigures(MemoryFigures* out) {
    std::memset(out, 0, sizeof *out);
    uint64_t total = 0, available = 0;
    if (!ReadMeminfo(&total, &available)) {
        struct sysinfo info {};
        if (sysinfo(&info) != 0) return;
        total = static_cast<uint64_t>(info.totalram) * info.mem_unit;
        available = static_cast<uint64_t>(info.freeram + info.bufferram) * info.mem_unit;
    }
    if (available > total) available = total;
    out->totalBytes = total;
    out->availableBytes = available;
    out->loadPercent = total > 0 ? static_cast<uint32_t>((total - available) * 100 / total) : 0;
}

namespace {

// The value of the first line of a text file that starts with key (the key's own separator
// included, e.g. "model name\t: " is matched by "model name"), with the separator, quotes and
// the line end trimmed. Empty when there is none.
std::string FirstValue(const char* path, const char* key, char separator) {
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) return "";
    std::string value;
    char line[512];
    size_t keyLength = std::strlen(key);
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, key, keyLength) != 0) continue;
        const char* p = std::strchr(line + keyLength, separator);
        if (p == nullptr) continue;
        value = p + 1;
        break;
    }
    std::fclose(file);
    const char* trimmed = " \t\r\n\"";
    size_t first = value.find_first_not_of(trimmed);
    if (first == std::string::npos) return "";
    return value.substr(first, value.find_last_not_of(trimmed) - first + 1);
}

}  // namespace

std::string GetProcessorModelName() { return FirstValue("/proc/cpuinfo", "model name", ':'); }

std::string GetSystemRelease() {
    std::string release;
    struct utsname names {};
    if (uname(&names) == 0) {
        release = std::string(names.sysname) + " " + names.release + " " + names.machine;
    }
    std::string pretty = FirstValue("/etc/os-release", "PRETTY_NAME=", '=');
    if (!pretty.empty()) release += (release.empty() ? "" : ", ") + pretty;
    return release;
}
