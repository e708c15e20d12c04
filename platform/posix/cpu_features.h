// Processor probe: whether the CPUID instruction exists and what one CPUID leaf answers.
// Plain functions for the core's feature detection; on processors other than x86 there is no
// CPUID and every query answers zeros.
#pragma once

#include <cstdint>

// 1 when bit 21 (0x200000) of EFLAGS can be toggled, the processor's sign that CPUID exists;
// else 0. Always 0 on non-x86 processors and while CpuidForcedOff is set.
int CpuidToggleTest();

// Runs CPUID for leaf (sub-leaf 0) and stores EAX, EBX, ECX, EDX into regs. Zeros when the
// processor has no CPUID.
void CpuidQuery(uint32_t leaf, uint32_t regs[4]);

// Set by tests to act as a processor without CPUID (0 normal, 1 no CPUID).
extern int CpuidForcedOff;
