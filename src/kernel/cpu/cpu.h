// Processor instructions that portable code cannot express, and the selection of the routines
// written for the processor's features (the memory copy of kernel/cpu/mem_copy.h and the maths
// kernel of kernel/math/math_kernel.h). x86-64 only.
//
// Start-up order: the routine tables hold their portable versions from static initialisation
// on; the processor is identified, then cpu_select_routines replaces the versions once.
#pragma once

#include <cstdint>

namespace kelvo {

// Feature set bits.
constexpr uint32_t CPU_FEATURE_CPUID = 0x1;
constexpr uint32_t CPU_FEATURE_FPU = 0x2;
constexpr uint32_t CPU_FEATURE_MMX = 0x4;
constexpr uint32_t CPU_FEATURE_CMOV = 0x8;
constexpr uint32_t CPU_FEATURE_3DNOW = 0x10;
constexpr uint32_t CPU_FEATURE_3DNOW_EXT = 0x20;
constexpr uint32_t CPU_FEATURE_SSE = 0x40;
constexpr uint32_t CPU_FEATURE_SSE2 = 0x80;
constexpr uint32_t CPU_FEATURE_CYRIX_MMX = 0x100;
constexpr uint32_t CPU_FEATURE_MMX_EXT = 0x200;

// Bits of the basic feature flags (leaf 1, edx) that cpu_feature_os_supported can test.
constexpr uint32_t CPUID_EDX_MMX = 0x800000;
constexpr uint32_t CPUID_EDX_SSE = 0x2000000;
constexpr uint32_t CPUID_EDX_SSE2 = 0x4000000;

// Flush-to-zero bit of the SSE control register; detection sets it when SSE is accepted.
constexpr uint32_t CPU_MXCSR_FLUSH_TO_ZERO = 0x8000;

struct cpu_cpuid_t {
    uint32_t eax, ebx, ecx, edx;
};

// True when bit 21 (ID) of the flags register can be toggled.
bool cpu_has_cpuid();
cpu_cpuid_t cpu_cpuid(uint32_t leaf);
uint32_t cpu_cpuid_eax(uint32_t leaf);
uint32_t cpu_cpuid_edx(uint32_t leaf);
// Runs one instruction of the kind named by feature (CPUID_EDX_MMX, _SSE or _SSE2) and returns
// whether it ran without an illegal-instruction fault; false for any other value. The Windows
// build runs none and answers true for those three: there the cpuid bit decides.
bool cpu_feature_os_supported(uint32_t feature);
uint32_t cpu_get_mxcsr();
void cpu_set_mxcsr(uint32_t value);
// The time-stamp counter.
uint64_t cpu_ticks_now();

// Resets the memory copy and the maths kernel to their portable versions, then replaces them
// with those the feature set allows. The caller vouches that the processor has the features.
void cpu_select_routines(uint32_t features);

} // namespace kelvo
