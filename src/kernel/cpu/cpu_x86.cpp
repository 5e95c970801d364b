#include "kernel/cpu/cpu.h"
#include "kernel/cpu/cpu_local.h"

#include <cpuid.h>
#include <csetjmp>
#include <csignal>
#include <x86intrin.h>

#if !defined(__x86_64__)
#error "kernel/cpu is written for x86-64."
#endif

namespace kelvo {

#ifndef _WIN32
namespace {

sigjmp_buf probe_jump;

void probe_on_sigill(int) {
    siglongjmp(probe_jump, 1);
}

void probe_mmx() {
    asm volatile("pxor %%mm0, %%mm0\n\temms" ::: "mm0");
}
void probe_sse() {
    asm volatile("xorps %%xmm0, %%xmm0" ::: "xmm0");
}
void probe_sse2() {
    asm volatile("xorpd %%xmm0, %%xmm0" ::: "xmm0");
}

} // namespace

bool cpu_run_guarded(void (*instruction)()) {
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = probe_on_sigill;
    sigemptyset(&action.sa_mask);
    sigaction(SIGILL, &action, &previous);
    volatile bool ran = false;
    // The handler jumps back here; sigsetjmp(.., 1) restores the signal mask that the handler
    // had blocked SIGILL in.
    if (sigsetjmp(probe_jump, 1) == 0) {
        instruction();
        ran = true;
    }
    sigaction(SIGILL, &previous, nullptr);
    return ran;
}
#endif

bool cpu_has_cpuid() {
    uint64_t changed;
    // The pushes would overwrite the red zone below the stack pointer, so step over it first.
    asm volatile("add $-128, %%rsp\n\t"
                 "pushfq\n\t"
                 "pop %%rax\n\t"
                 "mov %%rax, %%rcx\n\t"
                 "xor $0x200000, %%rax\n\t"
                 "push %%rax\n\t"
                 "popfq\n\t"
                 "pushfq\n\t"
                 "pop %%rax\n\t"
                 "push %%rcx\n\t"
                 "popfq\n\t"
                 "xor %%rcx, %%rax\n\t"
                 "sub $-128, %%rsp"
                 : "=a"(changed)
                 :
                 : "rcx", "cc");
    return (changed & 0x200000) != 0;
}

cpu_cpuid_t cpu_cpuid(uint32_t leaf) {
    cpu_cpuid_t r;
    __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

uint32_t cpu_cpuid_eax(uint32_t leaf) {
    return cpu_cpuid(leaf).eax;
}

uint32_t cpu_cpuid_edx(uint32_t leaf) {
    return cpu_cpuid(leaf).edx;
}

bool cpu_feature_os_supported(uint32_t feature) {
#ifdef _WIN32
    // Windows has no signals to catch a fault with; every x86-64 Windows saves the SSE state,
    // so the processor's cpuid bit, which the caller tests, is all there is to know.
    return feature == CPUID_EDX_MMX || feature == CPUID_EDX_SSE || feature == CPUID_EDX_SSE2;
#else
    switch (feature) {
    case CPUID_EDX_MMX:
        return cpu_run_guarded(probe_mmx);
    case CPUID_EDX_SSE:
        return cpu_run_guarded(probe_sse);
    case CPUID_EDX_SSE2:
        return cpu_run_guarded(probe_sse2);
    default:
        return false;
    }
#endif
}

uint32_t cpu_get_mxcsr() {
    return _mm_getcsr();
}

void cpu_set_mxcsr(uint32_t value) {
    _mm_setcsr(value);
}

uint64_t cpu_ticks_now() {
    return __rdtsc();
}

} // namespace kelvo
