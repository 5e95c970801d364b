/*
 * Checks the text of crash records, the mapping of signals to exception codes, the lookup of a
 * code address and the path used by the crash handler. The record tests do not crash: they fill a
 * plat_crash_t by hand, let crash_write_record append it to a file in a temporary folder, then
 * read the file back and compare its lines. A record that walks the stack has to be written while
 * the frame it describes is still live, so the helpers capture and write in one call.
 */
#include "kernel/crash/crash.h"
#include "kernel/crash/crash_local.h"
#include "platform/plat_crash.h"
#include "support/temp_folder.h"
#include "support/text_lines.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kelvo {

// A crash record whose place is return_address in the function whose frame is saved at the
// start of frame (the frame of the function that was called from there).
plat_crash_t crash_at(uint32_t code, void* return_address, void* frame) {
    plat_crash_t crash = {};
    crash.code = code;
    crash.has_registers = true;
    // Captures the registers of this function; rip and rbp are then replaced, so that the record
    // points at the chosen function instead. The other registers, rsp among them, stay as captured
    // here.
    plat_crash_capture(&crash.regs);
    crash.regs.rip = reinterpret_cast<uint64_t>(return_address);
    // The word at a frame address is the rbp saved on entry, which is the frame of the calling
    // function. It is the one that belongs with return_address.
    plat_read_memory(reinterpret_cast<uint64_t>(frame), &crash.regs.rbp, sizeof crash.regs.rbp);
    crash.fault_address = crash.regs.rip;
    return crash;
}

// Outside the unnamed namespace, so that the test program exports their names.
[[noreturn]] __attribute__((noinline)) void crash_test_record_and_exit(const char* path) {
    // Both builtins refer to the function they stand in, which is why it must not be inlined: the
    // recorded place is the call inside crash_test_ends_in_call.
    const plat_crash_t crash = crash_at(CRASH_NONCONTINUABLE_EXCEPTION, __builtin_return_address(0),
                                        __builtin_frame_address(0));
    crash_write_record(path, crash, CRASH_STACK_UNWIND);
    // Ends the process at once with status 0, the status the test expects, without running exit
    // handlers or static destructors.
    _exit(0);
}

// Ends in a call that never returns: its return address lies just past its own end.
[[noreturn]] __attribute__((noinline)) void crash_test_ends_in_call(const char* path) {
    crash_test_record_and_exit(path);
}

namespace {

// Index of the first line equal to text, or lines.size().
size_t find_line(const std::vector<std::string>& lines, const std::string& text) {
    size_t i = 0;
    while (i < lines.size() && lines[i] != text)
        ++i;
    // A missing line gives lines.size(), so the callers' ASSERT_LT on this index plus an offset
    // also fails when the heading is absent.
    return i;
}

class CrashRecordTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(temp.path().empty()); }

    // Writes a record whose place is the caller, as the record of a fault in the caller would
    // be; the caller's frame is on the stack while the record is written.
    __attribute__((noinline)) plat_crash_t write_record_here(uint32_t code,
                                                             crash_stack_mode_t mode) {
        // If this were inlined into the test body, the return address would be that of the body's
        // own caller and the record would name the wrong function.
        const plat_crash_t crash =
            crash_at(code, __builtin_return_address(0), __builtin_frame_address(0));
        crash_write_record(path.c_str(), crash, mode);
        return crash;
    }

    // Must stay declared before path, whose initialiser reads it: members are initialised in order
    // of declaration.
    temp_folder_t temp{"kelvo_crash_"};
    std::string path = (temp.path() / "kelvo3d.crash").string();
};

TEST_F(CrashRecordTest, RecordLayoutAndAppending) {
    const plat_crash_t crash =
        write_record_here(CRASH_NONCONTINUABLE_EXCEPTION, CRASH_STACK_UNWIND);
    write_record_here(CRASH_NONCONTINUABLE_EXCEPTION, CRASH_STACK_UNWIND);
    const std::string text = read_host_file(path);
    EXPECT_EQ(count_of(text, "\n-----------------------------------------\nCrash log created on: "),
              2u);
    // The two records have the same layout and about the same length, so half of the text is
    // roughly the first record.
    const std::vector<std::string> lines = lines_of(text.substr(0, text.size() / 2));

    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "");
    // The date changes with each run, so only its length of 24 characters is checked.
    EXPECT_EQ(lines[2].size(), strlen("Crash log created on: ") + 24);
    EXPECT_EQ(lines[3], "Exception code: C0000025 NONCONTINUABLE_EXCEPTION");
    char fault[64];
    snprintf(fault, sizeof fault, "Fault address:  %016llX 0",
             (unsigned long long)crash.fault_address);
    EXPECT_EQ(lines[4].rfind(fault, 0), 0u) << lines[4];
    EXPECT_NE(lines[4].find("crash_log_test"), std::string::npos) << lines[4];

    const size_t registers = find_line(lines, "Registers:");
    ASSERT_LT(registers + 17, lines.size());
    EXPECT_EQ(lines[registers + 1].rfind("RAX:", 0), 0u);
    EXPECT_EQ(lines[registers + 7].rfind("R8:", 0), 0u);
    EXPECT_EQ(lines[registers + 15].rfind("CS:RIP: ", 0), 0u);
    EXPECT_EQ(lines[registers + 16].rfind("SS:RSP: ", 0), 0u);

    // The label is followed by bytes on the same line, so find_line, which wants the whole line,
    // can't be used; the search goes by prefix.
    size_t preamble = registers;
    while (preamble < lines.size() && lines[preamble].rfind("RIP preamble:", 0) != 0)
        ++preamble;
    ASSERT_LT(preamble + 8, lines.size());
    EXPECT_EQ(lines[preamble + 4].rfind("RIP bytecode:", 0), 0u);
    EXPECT_EQ(lines[preamble + 1].rfind("              ", 0), 0u);
    // Four preamble lines and four bytecode lines, each with a label column of 13 characters and
    // 16 bytes of three characters (a space and two digits): 61 in all.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(lines[preamble + i].size(), 13u + 16 * 3);

    const size_t stack = find_line(lines, "Call stack:");
    ASSERT_LT(stack + 2, lines.size());
    EXPECT_EQ(lines[stack + 1], "Address           Frame");
    // The first frame is the captured place's function, named or by its logical address.
    EXPECT_FALSE(lines[stack + 2].empty());
}

// A return address is looked up in the call before it, and the name is printed readable.
TEST_F(CrashRecordTest, FrameEndingInACallThatNeverReturnsIsNamed) {
    // The statement runs in a child process, since it ends in _exit. The record reaches this
    // process only through the file.
    EXPECT_EXIT(crash_test_ends_in_call(path.c_str()), testing::ExitedWithCode(0), "");
    const std::vector<std::string> lines = lines_of(read_host_file(path));
    const size_t stack = find_line(lines, "Call stack:");
    ASSERT_LT(stack + 2, lines.size());
    // The argument list in the expected text shows that the name is demangled, and the plus sign
    // that an offset follows it.
    EXPECT_NE(lines[stack + 2].find("  kelvo::crash_test_ends_in_call(char const*)+"),
              std::string::npos)
        << lines[stack + 2];
}

TEST_F(CrashRecordTest, UnreadablePreamblePrintsDashes) {
    // Two pages, the first unreadable.
#ifdef _WIN32
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    unsigned char* pages = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    memset(pages + page, 0xAB, page);
    DWORD protection;
    ASSERT_TRUE(VirtualProtect(pages, page, PAGE_NOACCESS, &protection));
#else
    const long page = sysconf(_SC_PAGESIZE);
    unsigned char* pages = static_cast<unsigned char*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    memset(pages + page, 0xAB, page);
    ASSERT_EQ(mprotect(pages, page, PROT_NONE), 0);
#endif

    plat_crash_t crash = {};
    crash.code = CRASH_ACCESS_VIOLATION;
    crash.has_registers = true;
    // rip is the first byte of the second page. The 64 bytes before it lie in the unreadable page
    // and the bytes from rip on are readable, so one record shows both cases.
    crash.regs.rip = reinterpret_cast<uint64_t>(pages + page);
    crash.fault_address = crash.regs.rip;
    // The pages have to be mapped as long as the record is being written, because it reads the
    // bytes around rip. They are released before the checks, so a failed ASSERT does not leave
    // them behind.
    crash_write_record(path.c_str(), crash, CRASH_STACK_FRAME_CHAIN);
#ifdef _WIN32
    VirtualFree(pages, 0, MEM_RELEASE);
#else
    munmap(pages, 2 * page);
#endif

    const std::vector<std::string> lines = lines_of(read_host_file(path));
    size_t preamble = 0;
    while (preamble < lines.size() && lines[preamble].rfind("RIP preamble:", 0) != 0)
        ++preamble;
    ASSERT_LT(preamble + 4, lines.size());
    std::string dashes, bytes;
    for (int i = 0; i < 16; ++i) {
        // A dash pair is as wide as a byte, so the columns stay aligned.
        dashes += " --";
        bytes += " AB";
    }
    EXPECT_EQ(lines[preamble], "RIP preamble:" + dashes);
    // The last of the four preamble lines has 13 spaces in place of the label.
    EXPECT_EQ(lines[preamble + 3], "             " + dashes);
    EXPECT_EQ(lines[preamble + 4], "RIP bytecode:" + bytes);
}

TEST_F(CrashRecordTest, FrameChainHasTheFourColumnHeader) {
    write_record_here(CRASH_ACCESS_VIOLATION, CRASH_STACK_FRAME_CHAIN);
    const std::vector<std::string> lines = lines_of(read_host_file(path));
    const size_t stack = find_line(lines, "Call stack:");
    ASSERT_LT(stack + 2, lines.size());
    // The frame chain adds the logical address and the module to the two columns that the unwind
    // mode prints.
    EXPECT_EQ(lines[stack + 1], "Address           Frame             Logical addr  Module");
    EXPECT_NE(lines[stack + 2].find("crash_log_test"), std::string::npos) << lines[stack + 2];
}

// Signals are the faults of POSIX systems; Windows hands the exception code itself.
#ifndef _WIN32
TEST(CrashCodeTest, SignalsMapToTheExceptionTable) {
    struct code_case_t {
        int signal;
        int signal_code;
        uint64_t data_address;
        const char* name;
        uint32_t code;
    };
    // A made-up stack pointer for telling a stack overflow from other bad accesses. With the same
    // signal and SEGV_MAPERR, address 0 gives ACCESS_VIOLATION, while sp - 8 (0x7ffd000ffff8),
    // where the next push would write, gives STACK_OVERFLOW.
    const uint64_t sp = 0x7ffd00100000;
    const code_case_t cases[] = {
        {SIGSEGV, SEGV_MAPERR, 0, "ACCESS_VIOLATION", 0xC0000005},
        {SIGSEGV, SEGV_ACCERR, 0x1000, "ACCESS_VIOLATION", 0xC0000005},
        {SIGSEGV, SEGV_MAPERR, sp - 8, "STACK_OVERFLOW", 0xC00000FD},
        {SIGBUS, BUS_ADRALN, 0x1001, "DATATYPE_MISALIGNMENT", 0x80000002},
        {SIGBUS, BUS_ADRERR, 0x1000, "IN_PAGE_ERROR", 0xC0000006},
        {SIGFPE, FPE_INTDIV, 0, "INT_DIVIDE_BY_ZERO", 0xC0000094},
        {SIGFPE, FPE_INTOVF, 0, "INT_OVERFLOW", 0xC0000095},
        {SIGFPE, FPE_FLTDIV, 0, "FLT_DIVIDE_BY_ZERO", 0xC000008E},
        {SIGFPE, FPE_FLTOVF, 0, "FLT_OVERFLOW", 0xC0000091},
        {SIGFPE, FPE_FLTUND, 0, "FLT_UNDERFLOW", 0xC0000093},
        {SIGFPE, FPE_FLTRES, 0, "FLT_INEXACT_RESULT", 0xC000008F},
        {SIGFPE, FPE_FLTINV, 0, "FLT_INVALID_OPERATION", 0xC0000090},
        {SIGILL, ILL_ILLOPC, 0, "ILLEGAL_INSTRUCTION", 0xC000001D},
        {SIGILL, ILL_PRVOPC, 0, "PRIV_INSTRUCTION", 0xC0000096},
        {SIGTRAP, TRAP_BRKPT, 0, "BREAKPOINT", 0x80000003},
        {SIGTRAP, TRAP_TRACE, 0, "SINGLE_STEP", 0x80000004},
        {SIGABRT, SI_TKILL, 0, "NONCONTINUABLE_EXCEPTION", 0xC0000025},
    };
    // Each case is checked in two steps, signal to code and code to name, so the two tables have
    // to agree with each other.
    for (const code_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t code =
            plat_crash_code_of_signal(c.signal, c.signal_code, c.data_address, sp);
        EXPECT_EQ(code, c.code);
        EXPECT_STREQ(crash_exception_name(code), c.name);
    }
    EXPECT_STREQ(crash_exception_name(0x12345678), "UNKNOWN_EXCEPTION");
}
#endif

TEST(CrashCodeTest, UnknownPlaceGivesTheDeadSection) {
    plat_code_place_t place;
    // Address 16 lies in the lowest page, where no module is loaded. The lookup still fills the
    // whole place, with fixed markers and an empty module name.
    plat_code_place(16, false, &place);
    EXPECT_EQ(place.section, 0xDEADu);
    EXPECT_EQ(place.offset, 0xbeef0001u);
    EXPECT_STREQ(place.module, "");
}

TEST(CrashHandlerTest, PathDefaultsToTheExecutableWithTheCrashExtension) {
    crash_handler_install();
    EXPECT_TRUE(plat_crash_installed());
    // Copied into a string, because the path is changed below and the returned pointer need not
    // keep the old text.
    const std::string default_path = crash_handler_path();
    // Only the end of the path is compared; the folder depends on where the test program was
    // built.
    EXPECT_NE(default_path.find("/test_kernel_crash_log_test.crash"), std::string::npos)
        << default_path;
    crash_handler_set_path("kelvo3d.crash");
    EXPECT_STREQ(crash_handler_path(), "kelvo3d.crash");
    // Null does not clear the path but brings the default back.
    crash_handler_set_path(nullptr);
    EXPECT_EQ(crash_handler_path(), default_path);
    // The handler is installed for the whole process, so it has to be removed before other tests
    // run.
    crash_handler_restore();
    EXPECT_FALSE(plat_crash_installed());
}

} // namespace
} // namespace kelvo
