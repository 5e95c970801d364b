/*
 * Turns a crash description from the platform layer into a text record in the crash file.
 * Installing sets crash_path and registers on_crash, which hands that path to crash_write_record;
 * this opens the file, lets write_record print the parts in order through a record_writer_t, and
 * closes it. crash_assert_record joins the same route with a description it builds itself. The
 * path is worked out ahead of time, so that a crash only has to read it.
 */
#include "kernel/crash/crash.h"
#include "kernel/crash/crash_local.h"

#include "kernel/printf_format.h"
#include "platform/plat_process.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// The record is written from a signal handler: fixed buffers only, no heap, no engine messages.

namespace kelvo {
namespace {

// The limit for one formatted write; longer text is cut.
constexpr uint32_t LINE_SIZE = 1024;
// Sizes the frame array on the stack and also ends the frame-pointer walk on a very long chain.
constexpr uint32_t MAX_STACK_FRAMES = 128;
constexpr uint32_t MAX_SYMBOL_NAME = 512;
constexpr const char* SEPARATOR = "\n-----------------------------------------\n";

char crash_path[CRASH_PATH_SIZE];

struct exception_name_t {
    uint32_t code;
    const char* name;
};

constexpr exception_name_t exception_names[] = {
    {CRASH_GUARD_PAGE, "GUARD_PAGE"},
    {CRASH_DATATYPE_MISALIGNMENT, "DATATYPE_MISALIGNMENT"},
    {CRASH_BREAKPOINT, "BREAKPOINT"},
    {CRASH_SINGLE_STEP, "SINGLE_STEP"},
    {CRASH_ACCESS_VIOLATION, "ACCESS_VIOLATION"},
    {CRASH_IN_PAGE_ERROR, "IN_PAGE_ERROR"},
    {CRASH_INVALID_HANDLE, "INVALID_HANDLE"},
    {CRASH_ILLEGAL_INSTRUCTION, "ILLEGAL_INSTRUCTION"},
    {CRASH_NONCONTINUABLE_EXCEPTION, "NONCONTINUABLE_EXCEPTION"},
    {CRASH_INVALID_DISPOSITION, "INVALID_DISPOSITION"},
    {CRASH_ARRAY_BOUNDS_EXCEEDED, "ARRAY_BOUNDS_EXCEEDED"},
    {CRASH_FLT_DENORMAL_OPERAND, "FLT_DENORMAL_OPERAND"},
    {CRASH_FLT_DIVIDE_BY_ZERO, "FLT_DIVIDE_BY_ZERO"},
    {CRASH_FLT_INEXACT_RESULT, "FLT_INEXACT_RESULT"},
    {CRASH_FLT_INVALID_OPERATION, "FLT_INVALID_OPERATION"},
    {CRASH_FLT_OVERFLOW, "FLT_OVERFLOW"},
    {CRASH_FLT_STACK_CHECK, "FLT_STACK_CHECK"},
    {CRASH_FLT_UNDERFLOW, "FLT_UNDERFLOW"},
    {CRASH_INT_DIVIDE_BY_ZERO, "INT_DIVIDE_BY_ZERO"},
    {CRASH_INT_OVERFLOW, "INT_OVERFLOW"},
    {CRASH_PRIV_INSTRUCTION, "PRIV_INSTRUCTION"},
    {CRASH_STACK_OVERFLOW, "STACK_OVERFLOW"},
};

// Formats into a stack buffer and writes to a descriptor it does not own: crash_write_record opens
// and closes the file.
class record_writer_t {
  public:
    explicit record_writer_t(int file) : file_(file) {}

    KELVO_PRINTF(2, 3) void line(const char* fmt, ...) {
        char text[LINE_SIZE];
        va_list args;
        va_start(args, fmt);
        int length = vsnprintf(text, sizeof text, fmt, args);
        va_end(args);
        if (length < 0)
            return;
        // vsnprintf returns the length the full text would have had. For 1500 characters the
        // buffer holds 1023 and a terminator, so the length is cut to 1023.
        if (length >= static_cast<int>(sizeof text))
            length = sizeof text - 1;
        plat_crash_file_write(file_, text, static_cast<size_t>(length));
    }

  private:
    int file_;
};

using ull = unsigned long long;

void write_registers(record_writer_t& out, const plat_crash_regs_t& r) {
    out.line("\nRegisters:\n");
    out.line("RAX:%016llX\nRBX:%016llX\nRCX:%016llX\nRDX:%016llX\nRSI:%016llX\nRDI:%016llX\n",
             ull(r.rax), ull(r.rbx), ull(r.rcx), ull(r.rdx), ull(r.rsi), ull(r.rdi));
    out.line("R8:%016llX\nR9:%016llX\nR10:%016llX\nR11:%016llX\n", ull(r.r8), ull(r.r9), ull(r.r10),
             ull(r.r11));
    out.line("R12:%016llX\nR13:%016llX\nR14:%016llX\nR15:%016llX\n", ull(r.r12), ull(r.r13),
             ull(r.r14), ull(r.r15));
    out.line("CS:RIP: %04X:%016llX\n", r.cs, ull(r.rip));
    out.line("SS:RSP: %04X:%016llX RBP:%016llX\n", r.ss, ull(r.rsp), ull(r.rbp));
    out.line("FS:%04X  GS:%04X\n", r.fs, r.gs);
    out.line("Flags: %08X\n", static_cast<unsigned>(r.flags));
}

// 8 lines of 16 bytes from 64 bytes before the instruction pointer; unreadable bytes print
// " --". Line 4 starts at the instruction pointer.
void write_code_bytes(record_writer_t& out, uint64_t rip) {
    for (uint32_t row = 0; row < 8; ++row) {
        // With rip at 0x1000, row 0 starts at 0xFC0, row 4 at 0x1000 and row 7 at 0x1070. The
        // arithmetic is unsigned, so an rip below 64 wraps to the top of the address space.
        const uint64_t start = rip - 64 + row * 16;
        unsigned char bytes[16];
        bool readable[16];
        // Tries the row in one read and goes byte by byte only if that fails, so a row that runs
        // into an unmapped page still shows its readable part.
        const bool whole = plat_read_memory(start, bytes, sizeof bytes);
        for (uint32_t i = 0; i < 16; ++i)
            readable[i] = whole || plat_read_memory(start + i, &bytes[i], 1);

        // Room for a 13-character label, 16 columns of 3 and the newline, 62 characters in all.
        char text[16 + 16 * 3 + 2];
        const char* label = row == 0   ? "RIP preamble:"
                            : row == 4 ? "RIP bytecode:"
                                       : "             ";
        size_t at = strlen(label);
        memcpy(text, label, at);
        for (uint32_t i = 0; i < 16; ++i) {
            if (readable[i])
                snprintf(text + at, 4, " %02X", bytes[i]);
            else
                memcpy(text + at, " --", 4);
            // Each column writes four bytes but advances three: the next column overwrites the
            // terminator, and the newline replaces the last one.
            at += 3;
        }
        text[at++] = '\n';
        // The text has no terminator any more, so the precision carries its length.
        out.line("%.*s", static_cast<int>(at), text);
    }
}

// Prints one row of the frame-chain table. return_address tells the lookup that pc lies just after
// a call, not on the instruction of interest.
void write_logical_line(record_writer_t& out, uint64_t pc, bool return_address, uint64_t frame) {
    plat_code_place_t place;
    plat_code_place(pc, return_address, &place);
    out.line("%016llX  %016llX  %04X:%08X %s\n", ull(pc), ull(frame), place.section, place.offset,
             place.module);
}

// Returns false before printing anything, so the frame chain can then take over with its own
// heading.
bool write_unwound_stack(record_writer_t& out, uint64_t pc) {
    plat_stack_frame_t frames[MAX_STACK_FRAMES];
    const uint32_t count = plat_stack_walk(pc, frames, MAX_STACK_FRAMES);
    if (count == 0)
        return false;
    out.line("\nCall stack:\n");
    out.line("Address           Frame\n");
    for (uint32_t i = 0; i < count; ++i) {
        if (frames[i].pc == 0 || frames[i].frame == 0)
            continue;
        plat_code_place_t place;
        plat_code_place(frames[i].pc, frames[i].return_address, &place);
        out.line("%016llX  %016llX  ", ull(frames[i].pc), ull(frames[i].frame));
        if (place.symbol) {
            char name[MAX_SYMBOL_NAME + 1];
            plat_demangle(place.symbol, name, sizeof name);
            out.line("%s+%llX\n", name, ull(place.symbol_offset));
        } else {
            out.line("%04X:%08X %s\n", place.section, place.offset, place.module);
        }
    }
    out.line("\n");
    return true;
}

// Follows saved frame pointers: the return address sits just above the saved frame pointer.
// Stops at a frame that is misaligned, not above the current one or not readable. Every place
// after the first is a return address.
void write_frame_chain(record_writer_t& out, uint64_t pc, uint64_t frame) {
    out.line("\nCall stack:\n");
    out.line("Address           Frame             Logical addr  Module\n");
    for (uint32_t i = 0; i < MAX_STACK_FRAMES; ++i) {
        write_logical_line(out, pc, i > 0, frame);
        uint64_t saved[2]; // saved frame pointer, return address
        // Reads through plat_read_memory instead of dereferencing frame, because rbp may hold any
        // value in code built without frame pointers.
        if (!plat_read_memory(frame, saved, sizeof saved))
            break;
        const uint64_t next_frame = saved[0];
        const uint64_t return_address = saved[1];
        // Callers lie at higher addresses, so demanding a higher frame also rules out endless
        // loops: from 0x7000 a saved 0x7040 goes on, while 0x7000 or 0 ends the walk. The trial
        // read overwrites saved, which is why both values were taken out of it first.
        if ((next_frame & 7) != 0 || next_frame <= frame ||
            !plat_read_memory(next_frame, saved, sizeof saved))
            break;
        pc = return_address;
        frame = next_frame;
    }
}

// The exception lines come first because they need no registers; without registers the record ends
// after them.
void write_record(int file, const plat_crash_t& crash, crash_stack_mode_t mode) {
    record_writer_t out(file);
    out.line("%s", SEPARATOR);
    char date[32];
    plat_crash_time_text(date);
    out.line("Crash log created on: %s\n", date);

    plat_code_place_t place;
    plat_code_place(crash.fault_address, false, &place);
    out.line("Exception code: %08X %s\n", crash.code, crash_exception_name(crash.code));
    out.line("Fault address:  %016llX %04X:%08X %s\n", ull(crash.fault_address), place.section,
             place.offset, place.module);

    if (!crash.has_registers)
        return;
    write_registers(out, crash.regs);
    write_code_bytes(out, crash.regs.rip);
    // The order of the test matters: frame-chain mode skips the unwinder entirely, otherwise the
    // chain runs only when the unwinder found no frames.
    if (mode == CRASH_STACK_FRAME_CHAIN || !write_unwound_stack(out, crash.regs.rip))
        write_frame_chain(out, crash.regs.rip, crash.regs.rbp);
}

void on_crash(const plat_crash_t& crash) {
    crash_write_record(crash_path, crash, CRASH_STACK_UNWIND);
}

// Cuts the name at 260 characters and always terminates it. The name must not lie within
// crash_path, as snprintf does not allow overlap.
void copy_path(const char* name) {
    snprintf(crash_path, sizeof crash_path, "%s", name);
}

// The executable's path with the extension "crash"; without an extension in the file name
// ".crash" is appended, so the record never lands on the executable itself.
void set_default_path() {
    char exe[CRASH_PATH_SIZE];
    if (!plat_exe_path(exe, sizeof exe)) {
        copy_path("kelvo3d.crash");
        return;
    }
    char* slash = strrchr(exe, '/');
    // Searching from the last slash ignores dots in folder names: "/opt/app.v2/kelvo" becomes
    // "/opt/app.v2/kelvo.crash", not "/opt/app.crash".
    char* dot = strrchr(slash ? slash : exe, '.');
    // Cuts behind the dot and keeps it, so "/g/kelvo.exe" becomes "/g/kelvo." and then
    // "/g/kelvo.crash".
    if (dot && dot - exe < 254)
        dot[1] = 0;
    else if (strlen(exe) + 1 < sizeof exe)
        strcat(exe, ".");
    else {
        copy_path("kelvo3d.crash");
        return;
    }
    // Leaves room for the terminator: 255 characters plus 5 just fit in the 261 bytes, 256 do not.
    if (strlen(exe) + strlen("crash") >= sizeof exe) {
        copy_path("kelvo3d.crash");
        return;
    }
    strcat(exe, "crash");
    copy_path(exe);
}

} // namespace

// Returns a string literal, so the caller has nothing to free and the signal handler can use it
// without the heap.
const char* crash_exception_name(uint32_t code) {
    for (const exception_name_t& entry : exception_names)
        if (entry.code == code)
            return entry.name;
    return "UNKNOWN_EXCEPTION";
}

void crash_write_record(const char* path, const plat_crash_t& crash, crash_stack_mode_t mode) {
    // A failed open is dropped silently, since the crash has to go on either way.
    const int file = plat_crash_file_open(path);
    if (file < 0)
        return;
    write_record(file, crash, mode);
    plat_crash_file_close(file);
}

const char* crash_handler_path() {
    return crash_path;
}

// The path is set before the handlers, so a crash right after installation finds it filled. This
// replaces a path chosen earlier, so crash_handler_set_path belongs after this call.
void crash_handler_install() {
    set_default_path();
    plat_crash_install(on_crash);
}

void crash_handler_set_path(const char* name) {
    if (name)
        copy_path(name);
    else
        set_default_path();
}

void crash_handler_restore() {
    plat_crash_restore();
}

// Must not be inlined: the return address and frame address below have to belong to this
// function's own frame, or the record would name a place one caller too far up.
__attribute__((noinline)) void crash_assert_record() {
    if (!plat_crash_installed())
        return;
    plat_crash_t crash = {};
    crash.code = CRASH_NONCONTINUABLE_EXCEPTION;
    crash.has_registers = true;
    // Of the captured registers only rip and rbp are replaced below; the others are printed as
    // captured here.
    plat_crash_capture(&crash.regs);
    // The place is the caller (the assertion); the unwinder starts at the caller's frame.
    crash.regs.rip = reinterpret_cast<uint64_t>(__builtin_return_address(0));
    // The frame that holds that place is the caller's: the one saved in our own frame.
    uint64_t caller_frame = 0;
    plat_read_memory(reinterpret_cast<uint64_t>(__builtin_frame_address(0)), &caller_frame,
                     sizeof caller_frame);
    crash.regs.rbp = caller_frame;
    crash.fault_address = crash.regs.rip;
    crash_write_record(crash_path, crash, CRASH_STACK_UNWIND);
    crash_handler_restore();
}

} // namespace kelvo
