// Host side of the crash log: fatal signals caught on an alternate stack (on Windows, exceptions
// no handler took) and reported in the engine's exception codes, the registers of the faulting
// thread, reads of memory that may not be mapped, the call stack, and the module and symbol of a
// code address. The kernel's crash log (kernel/crash/) formats the record; everything here is
// safe to call from inside the handler (no heap use of our own, no locks of our own).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvo {

// The exception codes of the crash record.
enum plat_crash_code_t : uint32_t {
    CRASH_GUARD_PAGE = 0x80000001,
    CRASH_DATATYPE_MISALIGNMENT = 0x80000002,
    CRASH_BREAKPOINT = 0x80000003,
    CRASH_SINGLE_STEP = 0x80000004,
    CRASH_ACCESS_VIOLATION = 0xC0000005,
    CRASH_IN_PAGE_ERROR = 0xC0000006,
    CRASH_INVALID_HANDLE = 0xC0000008,
    CRASH_ILLEGAL_INSTRUCTION = 0xC000001D,
    CRASH_NONCONTINUABLE_EXCEPTION = 0xC0000025,
    CRASH_INVALID_DISPOSITION = 0xC0000026,
    CRASH_ARRAY_BOUNDS_EXCEEDED = 0xC000008C,
    CRASH_FLT_DENORMAL_OPERAND = 0xC000008D,
    CRASH_FLT_DIVIDE_BY_ZERO = 0xC000008E,
    CRASH_FLT_INEXACT_RESULT = 0xC000008F,
    CRASH_FLT_INVALID_OPERATION = 0xC0000090,
    CRASH_FLT_OVERFLOW = 0xC0000091,
    CRASH_FLT_STACK_CHECK = 0xC0000092,
    CRASH_FLT_UNDERFLOW = 0xC0000093,
    CRASH_INT_DIVIDE_BY_ZERO = 0xC0000094,
    CRASH_INT_OVERFLOW = 0xC0000095,
    CRASH_PRIV_INSTRUCTION = 0xC0000096,
    CRASH_STACK_OVERFLOW = 0xC00000FD,
};

struct plat_crash_regs_t {
    uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t rip, flags;
    uint16_t cs, ss, fs, gs;
};

struct plat_crash_t {
    uint32_t code;
    uint64_t fault_address; // the faulting instruction
    bool has_registers;
    plat_crash_regs_t regs;
};

// Called on the crashing thread, on the alternate stack, once per crash. On Windows it runs on
// the crashing thread's own stack, or after a stack overflow on a thread of its own.
using plat_crash_handler_t = void (*)(const plat_crash_t& crash);

// Catches SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and SIGABRT on an alternate stack and
// remembers the handlers that were installed before. After the handler has run, the signal goes
// on to the previous handler (or the default action, which ends the program). Installing again
// replaces the handler function only.
// On Windows: the process's unhandled-exception filter, remembering the filter before. After the
// handler the exception goes to that filter; when it does not take the exception, the process
// ends at once with the exception's code (no debugger, no error box). The installing thread keeps
// stack back for the dispatch of its own stack overflow.
void plat_crash_install(plat_crash_handler_t handler);
// Puts the previous handlers and alternate stack back; nothing when not installed.
void plat_crash_restore();
bool plat_crash_installed();

// The exception code for a signal and its si_code; data_address is the address the faulting
// access touched and stack_pointer the thread's stack pointer (a memory fault right at the
// stack pointer is a stack overflow). On Windows the signals are the C runtime's (SIGFPE with its
// _FPE_ code).
uint32_t plat_crash_code_of_signal(int signal, int signal_code, uint64_t data_address,
                                   uint64_t stack_pointer);

// The caller's registers; rip is an address inside this function.
void plat_crash_capture(plat_crash_regs_t* regs);

// Copies size bytes from address without faulting; false when any of them cannot be read.
bool plat_read_memory(uint64_t address, void* out, size_t size);

struct plat_stack_frame_t {
    uint64_t pc;
    uint64_t frame;      // the frame's canonical address (stack pointer before the call)
    bool return_address; // pc follows a call (every frame but one interrupted by a signal)
};

// Walks the current thread's stack with the unwinder and stores up to max frames, starting at
// the first frame whose program counter equals from_pc (0: the caller of this function).
// Returns the number stored; 0 when the unwinder is not usable or never reaches from_pc. On
// Windows, inside the handler, a walk from the faulting pc starts from the exception's context.
uint32_t plat_stack_walk(uint64_t from_pc, plat_stack_frame_t* frames, uint32_t max);

// Where a code address lies: the module's file, the 1-based load segment (on Windows the
// section) of the module that holds the address and the offset inside it. A return address is
// looked up one byte back, in the call before it: a function that ends in a call that never
// returns has its return address just past its end, on the next function. The offsets are those
// of the address itself. When the place cannot be found, section is 0xDEAD and offset says why:
// 0xbeef0001 no mapped module, 0xbeef0002 the module's header cannot be read, 0xbeef0003 no
// module file name, 0xbeef0004 the address lies below the module, 0xbeef0005 no segment holds
// it. On Windows the symbol is the module's nearest export below the address, unless the
// module's unwind data puts the start of the address's function above that export.
struct plat_code_place_t {
    uint32_t section;
    uint32_t offset;
    const char* module; // "" when unknown; points into the loader's data
    const char* symbol; // null when the module exports no symbol for the address
    uint64_t symbol_offset;
};
void plat_code_place(uint64_t address, bool return_address, plat_code_place_t* place);

// The readable form of a symbol name into out (size bytes, cut to fit, always terminated):
// C++ names demangled with their parameter lists, other names as they are. Uses no heap.
void plat_demangle(const char* name, char* out, size_t size);

// Append-only crash file, written through to the disk. Negative when it cannot be opened.
int plat_crash_file_open(const char* path);
void plat_crash_file_write(int file, const char* text, size_t length);
void plat_crash_file_close(int file);

// The local time as the 24-character date text "Wed Jan  2 02:03:55 1980" (weekday, month,
// day, time, year); out must hold 32 bytes.
void plat_crash_time_text(char* out);

} // namespace kelvo
