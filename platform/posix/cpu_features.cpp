// Processor probe: the EFLAGS bit-21 toggle test and CPUID queries (zeros off x86).
#include "platform/posix/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

int CpuidForcedOff = 0;

#if defined(__x86_64__)
// Flips bit 21 of RFLAGS and reads it back; a processor with CPUID lets the bit change. The
// stack pointer first steps over the 128-byte red zone, where the compiler may keep locals.
static int Eflags21Toggles() {
    uint64_t before = 0;
    uint64_t after = 0;
    __asm__ volatile(
        "sub $128, %%rsp\n\t"
        "pushfq\n\t"
        "pop %0\n\t"
        "mov %0, %1\n\t"
        "xor $0x200000, %1\n\t"
        "push %1\n\t"
        "popfq\n\t"
        "pushfq\n\t"
        "pop %1\n\t"
        "push %0\n\t"
        "popfq\n\t"
        "add $128, %%rsp\n\t"
        : "=&r"(before), "=&r"(after)
        :
        : "cc", "memory");
    return ((before ^ after) & 0x200000u) != 0;
}
#elif defined(__i386__)
static int Eflags21Toggles() {
    uint32_t before = 0;
    uint32_t after = 0;
    __asm__ volatile(
        "pushfl\n\t"
        "pop %0\n\t"
        "mov %0, %1\n\t"
        "xor $0x200000, %1\n\t"
        "push %1\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "pop %1\n\t"
        "push %0\n\t"
        "popfl\n\t"
        : "=&r"(before), "=&r"(after)
        :
        : "cc", "memory");
    return ((before ^ after) & 0x200000u) != 0;
}
#else
static int Eflags21Toggles() { return 0; }
#endif

int CpuidToggleTest() {
    if (CpuidForcedOff) {
        return 0;
    }
    return Eflags21Toggles();
}

void CpuidQuery(uint32_t leaf, uint32_t regs[4]) {
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
    if (!CpuidToggleTest()) {
        return;
    }
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(leaf, 0, a, b, c, d);
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
#endif
}
