// Local date and time and the machine's memory figures, as the system variables report them
// (the classic GetLocalTime and GlobalMemoryStatus), and the processor's and the system's names
// for the system report. Plain functions, safe from any thread.
#pragma once

#include <cstdint>
#include <string>

// The local date and time, field by field.
struct LocalDateTime {
    uint16_t year;         // e.g. 2026
    uint16_t month;        // 1..12
    uint16_t day;          // 1..31
    uint16_t dayOfWeek;    // 0 Sunday .. 6 Saturday
    uint16_t hour;         // 0..23
    uint16_t minute;       // 0..59
    uint16_t second;       // 0..60
    uint16_t millisecond;  // 0..999
};
void GetLocalDateTime(LocalDateTime* out);

// Physical memory: totals in bytes (full 64-bit values) and the load in percent.
struct MemoryFigures {
    uint64_t totalBytes;      // installed physical memory
    uint64_t availableBytes;  // memory available to programs without swapping
    uint32_t loadPercent;     // 0..100: share of physical memory in use
};
// Fills out; zeros when the system cannot tell.
void GetMemoryFigures(MemoryFigures* out);

// The processor's name as /proc/cpuinfo gives it (its first "model name"); empty when unknown.
std::string GetProcessorModelName();
// The operating system: the kernel's name, release and machine (uname), followed by the
// distribution's name (PRETTY_NAME of /etc/os-release) when there is one.
std::string GetSystemRelease();
