#include "platform/plat_crash.h"
#include "platform/plat_crash_local.h"
#include "platform/plat_time.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

// libiberty would declare its own basename, which the C library already declares.
#define HAVE_DECL_BASENAME 1
#include <libiberty/demangle.h>

namespace kelvo {
namespace {

constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
constexpr size_t CRASH_SIGNAL_COUNT = sizeof crash_signals / sizeof crash_signals[0];
// The handler formats text, unwinds and asks the loader: room for that, also under the
// sanitizers' larger frames.
constexpr size_t ALT_STACK_SIZE = 256 * 1024;

alignas(16) unsigned char alt_stack[ALT_STACK_SIZE];
stack_t previous_alt_stack;
struct sigaction previous_actions[CRASH_SIGNAL_COUNT];
plat_crash_handler_t crash_handler = nullptr;
bool installed = false;
volatile sig_atomic_t handling = 0;

size_t signal_slot(int signal) {
    for (size_t i = 0; i < CRASH_SIGNAL_COUNT; ++i)
        if (crash_signals[i] == signal)
            return i;
    return CRASH_SIGNAL_COUNT;
}

void regs_from_context(const ucontext_t* uc, plat_crash_regs_t* regs) {
    memset(regs, 0, sizeof *regs);
#if defined(__x86_64__)
    const greg_t* g = uc->uc_mcontext.gregs;
    regs->rax = g[REG_RAX];
    regs->rbx = g[REG_RBX];
    regs->rcx = g[REG_RCX];
    regs->rdx = g[REG_RDX];
    regs->rsi = g[REG_RSI];
    regs->rdi = g[REG_RDI];
    regs->rbp = g[REG_RBP];
    regs->rsp = g[REG_RSP];
    regs->r8 = g[REG_R8];
    regs->r9 = g[REG_R9];
    regs->r10 = g[REG_R10];
    regs->r11 = g[REG_R11];
    regs->r12 = g[REG_R12];
    regs->r13 = g[REG_R13];
    regs->r14 = g[REG_R14];
    regs->r15 = g[REG_R15];
    regs->rip = g[REG_RIP];
    regs->flags = g[REG_EFL];
    // cs, gs, fs and ss packed in 16-bit fields, lowest first.
    const uint64_t segments = static_cast<uint64_t>(g[REG_CSGSFS]);
    regs->cs = static_cast<uint16_t>(segments);
    regs->gs = static_cast<uint16_t>(segments >> 16);
    regs->fs = static_cast<uint16_t>(segments >> 32);
    regs->ss = static_cast<uint16_t>(segments >> 48);
#else
    (void)uc;
#endif
}

// Hands the signal on: to the previous handler function when there was one, else to the
// default action. A hardware fault returns to the faulting instruction, which faults again
// under the restored handler; a raised signal is raised again.
void pass_on(int signal, siginfo_t* info, void* context) {
    const size_t slot = signal_slot(signal);
    struct sigaction previous = previous_actions[slot];
    if (previous.sa_handler == SIG_IGN)
        previous.sa_handler = SIG_DFL;
    sigaction(signal, &previous, nullptr);
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL) {
        previous.sa_handler(signal);
        return;
    }
    const bool refaults = info->si_code > 0 && signal != SIGTRAP && signal != SIGABRT;
    if (!refaults)
        raise(signal); // pending until the handler returns
}

void on_crash_signal(int signal, siginfo_t* info, void* context) {
    if (handling || !crash_handler) {
        pass_on(signal, info, context);
        return;
    }
    handling = 1;
    const int saved_errno = errno;
    plat_crash_t crash = {};
    crash.has_registers = context != nullptr;
    if (context)
        regs_from_context(static_cast<const ucontext_t*>(context), &crash.regs);
    crash.fault_address = crash.regs.rip;
    crash.code = plat_crash_code_of_signal(
        signal, info->si_code, reinterpret_cast<uint64_t>(info->si_addr), crash.regs.rsp);
    crash_handler(crash);
    errno = saved_errno;
    handling = 0;
    pass_on(signal, info, context);
}

bool read_with_pipe(uint64_t address, void* out, size_t size) {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    bool ok = true;
    unsigned char* dst = static_cast<unsigned char*>(out);
    for (size_t i = 0; i < size && ok; ++i) {
        // write() reports EFAULT for an unreadable source instead of faulting.
        ok = write(fds[1], reinterpret_cast<const void*>(address + i), 1) == 1 &&
             read(fds[0], dst + i, 1) == 1;
    }
    close(fds[0]);
    close(fds[1]);
    return ok;
}

struct unwind_walk_t {
    uint64_t from_pc;
    bool started;
    plat_stack_frame_t* frames;
    uint32_t max;
    uint32_t count;
};

_Unwind_Reason_Code unwind_step(_Unwind_Context* context, void* arg) {
    unwind_walk_t* walk = static_cast<unwind_walk_t*>(arg);
    int before_insn = 0;
    const uint64_t pc = _Unwind_GetIPInfo(context, &before_insn);
    if (!walk->started) {
        if (pc != walk->from_pc)
            return _URC_NO_REASON;
        walk->started = true;
    }
    if (walk->count == walk->max || pc == 0)
        return _URC_END_OF_STACK;
    // A frame interrupted by a signal is at the faulting instruction; every other one at a
    // return address.
    walk->frames[walk->count++] = {pc, static_cast<uint64_t>(_Unwind_GetCFA(context)),
                                   before_insn == 0};
    return _URC_NO_REASON;
}

} // namespace

void plat_find_code_place(uint64_t address, plat_code_place_t* place) {
    place->section = 0xDEAD;
    place->offset = 0xbeef0001;
    place->module = "";
    place->symbol = nullptr;
    place->symbol_offset = 0;

    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(address), &info) == 0 || !info.dli_fbase)
        return;
    if (info.dli_sname && info.dli_saddr) {
        place->symbol = info.dli_sname;
        place->symbol_offset = address - reinterpret_cast<uint64_t>(info.dli_saddr);
    }
    const uint64_t base = reinterpret_cast<uint64_t>(info.dli_fbase);
    ElfW(Ehdr) header;
    if (!plat_read_memory(base, &header, sizeof header) ||
        memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        place->offset = 0xbeef0002;
        return;
    }
    if (!info.dli_fname || !info.dli_fname[0]) {
        place->offset = 0xbeef0003;
        return;
    }
    place->module = info.dli_fname;
    if (address < base) {
        place->offset = 0xbeef0004;
        return;
    }
    // Segments are numbered among the loadable ones; the first one maps the header, so the
    // load bias is the base minus its virtual address.
    uint64_t bias = 0;
    bool have_bias = false;
    uint32_t section = 0;
    for (uint32_t i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        if (!plat_read_memory(base + header.e_phoff + uint64_t(i) * header.e_phentsize, &segment,
                              sizeof segment)) {
            place->offset = 0xbeef0002;
            return;
        }
        if (segment.p_type != PT_LOAD)
            continue;
        ++section;
        if (!have_bias) {
            bias = base - (segment.p_vaddr & ~uint64_t(segment.p_align ? segment.p_align - 1 : 0));
            have_bias = true;
        }
        const uint64_t start = bias + segment.p_vaddr;
        const uint64_t size =
            segment.p_memsz > segment.p_filesz ? segment.p_memsz : segment.p_filesz;
        if (address >= start && address - start < size) {
            place->section = section;
            place->offset = static_cast<uint32_t>(address - start);
            return;
        }
    }
    place->offset = 0xbeef0005;
}

void plat_crash_install(plat_crash_handler_t handler) {
    crash_handler = handler;
    if (installed)
        return;
    // The unwinder loads its library on first use; do that now, not inside a crash.
    plat_stack_frame_t warm_up[1];
    plat_stack_walk(0, warm_up, 1);

    stack_t stack = {};
    stack.ss_sp = alt_stack;
    stack.ss_size = sizeof alt_stack;
    sigaltstack(&stack, &previous_alt_stack);

    struct sigaction action = {};
    action.sa_sigaction = on_crash_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < CRASH_SIGNAL_COUNT; ++i)
        sigaction(crash_signals[i], &action, &previous_actions[i]);
    installed = true;
}

void plat_crash_restore() {
    if (!installed)
        return;
    for (size_t i = 0; i < CRASH_SIGNAL_COUNT; ++i)
        sigaction(crash_signals[i], &previous_actions[i], nullptr);
    // The previous alternate stack comes back only while we are not running on ours.
    if (!handling)
        sigaltstack(&previous_alt_stack, nullptr);
    installed = false;
}

bool plat_crash_installed() {
    return installed;
}

uint32_t plat_crash_code_of_signal(int signal, int signal_code, uint64_t data_address,
                                   uint64_t stack_pointer) {
    switch (signal) {
    case SIGSEGV: {
        // A fault right at the stack pointer is the stack running into its guard page.
        const uint64_t distance = data_address > stack_pointer ? data_address - stack_pointer
                                                               : stack_pointer - data_address;
        if (signal_code > 0 && data_address != 0 && distance < 65536)
            return CRASH_STACK_OVERFLOW;
        return CRASH_ACCESS_VIOLATION;
    }
    case SIGBUS:
        return signal_code == BUS_ADRALN ? CRASH_DATATYPE_MISALIGNMENT : CRASH_IN_PAGE_ERROR;
    case SIGFPE:
        switch (signal_code) {
        case FPE_INTDIV:
            return CRASH_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF:
            return CRASH_INT_OVERFLOW;
        case FPE_FLTDIV:
            return CRASH_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF:
            return CRASH_FLT_OVERFLOW;
        case FPE_FLTUND:
            return CRASH_FLT_UNDERFLOW;
        case FPE_FLTRES:
            return CRASH_FLT_INEXACT_RESULT;
        case FPE_FLTSUB:
            return CRASH_ARRAY_BOUNDS_EXCEEDED;
        default:
            return CRASH_FLT_INVALID_OPERATION;
        }
    case SIGILL:
        return signal_code == ILL_PRVOPC || signal_code == ILL_PRVREG ? CRASH_PRIV_INSTRUCTION
                                                                      : CRASH_ILLEGAL_INSTRUCTION;
    case SIGTRAP:
        return signal_code == TRAP_TRACE ? CRASH_SINGLE_STEP : CRASH_BREAKPOINT;
    default:
        // An abort ends the program without a way back, like the engine's own fatal
        // assertion.
        return CRASH_NONCONTINUABLE_EXCEPTION;
    }
}

__attribute__((noinline)) void plat_crash_capture(plat_crash_regs_t* regs) {
    // getcontext fills only the registers a call preserves; the others read as 0.
    ucontext_t context;
    memset(&context, 0, sizeof context);
    if (getcontext(&context) != 0) {
        memset(regs, 0, sizeof *regs);
        return;
    }
    regs_from_context(&context, regs);
}

bool plat_read_memory(uint64_t address, void* out, size_t size) {
    if (size == 0)
        return true;
    iovec local = {out, size};
    iovec remote = {reinterpret_cast<void*>(address), size};
    const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got == static_cast<ssize_t>(size))
        return true;
    if (got < 0 && errno == EFAULT)
        return false;
    // Partial reads and hosts that refuse the call: probe byte by byte through a pipe.
    return read_with_pipe(address, out, size);
}

uint32_t plat_stack_walk(uint64_t from_pc, plat_stack_frame_t* frames, uint32_t max) {
    unwind_walk_t walk = {from_pc, false, frames, max, 0};
    if (from_pc == 0) {
        // Start at our caller: its frame's pc is our return address.
        walk.from_pc = reinterpret_cast<uint64_t>(__builtin_return_address(0));
    }
    _Unwind_Backtrace(unwind_step, &walk);
    return walk.count;
}

bool plat_demangle_parts(const char* name, void (*append)(const char*, size_t, void*),
                         void* arg) {
    return cplus_demangle_v3_callback(name, DMGL_PARAMS | DMGL_ANSI, append, arg) != 0;
}

int plat_crash_file_open(const char* path) {
    return open(path, O_WRONLY | O_CREAT | O_APPEND | O_SYNC | O_CLOEXEC, 0644);
}

void plat_crash_file_write(int file, const char* text, size_t length) {
    while (length > 0) {
        const ssize_t done = write(file, text, length);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return;
        text += done;
        length -= static_cast<size_t>(done);
    }
}

void plat_crash_file_close(int file) {
    if (file >= 0)
        close(file);
}

void plat_crash_time_text(char* out) {
    const time_t now = time(nullptr);
    tm local;
    if (!plat_local_time(now, &local) || strftime(out, 32, "%a %b %e %H:%M:%S %Y", &local) == 0)
        strcpy(out, "Thu Jan  1 00:00:00 1970");
}

} // namespace kelvo
