// The Win32 crash handling: a child program that writes through null ends at once with its crash
// record, and the pieces of a record (memory reads, code places, the stack walk, names, the file).
// Crash details on Windows: the signal codes, the crash file, the date text, module names of
// many modules, and stack walks inside the handler.
#include "kernel/crash/crash.h"
#include "platform/plat_crash.h"
#include "platform/win32/plat_wide.h"
#include "support/temp_folder.h"
#include "support/text_lines.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cfloat>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kelvo {

// The crashing child's fault; outside the unnamed namespace like the crash log's own test
// functions, so that an exporting test program names it.
__attribute__((noinline)) void crash_child_write_through_null(volatile int* target) {
    *target = 1;
}

// Its frames are larger than a page, so each is probed below the stack pointer before it is
// taken: the overflow is caught while the stack pointer still leaves the system room to dispatch
// the exception.
__attribute__((noinline)) int crash_child_recurse(int depth) {
    volatile char frame[8192];
    frame[0] = char(depth);
    if (depth < 0)
        return 0;
    return crash_child_recurse(depth + 1) + frame[0];
}

namespace {

constexpr wchar_t CRASH_CHILD_RECORD[] = L"KELVO_CRASH_CHILD_RECORD";

std::string crash_own_module_path() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return plat_1252_from_wide(path, int(length));
}

// The code bounds [begin, end) of the function that holds address, from the unwind data.
bool crash_function_bounds(const void* address, uint64_t* begin, uint64_t* end) {
    DWORD64 base = 0;
    const PRUNTIME_FUNCTION function =
        RtlLookupFunctionEntry(reinterpret_cast<DWORD64>(address), &base, nullptr);
    if (!function)
        return false;
    *begin = base + function->BeginAddress;
    *end = base + function->EndAddress;
    return true;
}

// Index of the first line that starts with text, or lines.size().
size_t crash_find_line(const std::vector<std::string>& lines, const std::string& text) {
    size_t i = 0;
    while (i < lines.size() && lines[i].rfind(text, 0) != 0)
        ++i;
    return i;
}

// The crashing children: the crash log with the record path from the environment, then the
// fault. Only run by the tests below.
bool crash_child_install() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(CRASH_CHILD_RECORD, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return false;
    crash_handler_install();
    crash_handler_set_path(plat_1252_from_wide(path, int(length)).c_str());
    return true;
}

TEST(CrashWin32Child, DISABLED_WritesThroughNull) {
    if (!crash_child_install())
        GTEST_SKIP() << "runs only as a crashing child";
    crash_child_write_through_null(nullptr);
}

TEST(CrashWin32Child, DISABLED_OverflowsTheStack) {
    if (!crash_child_install())
        GTEST_SKIP() << "runs only as a crashing child";
    crash_child_recurse(0);
}

// Runs this program as the child named by test (a CrashWin32Child test) writing its record to
// record_path. It has to end at once: no debugger and no error box may keep it waiting.
void crash_run_child(const char* test, const std::filesystem::path& record_path, DWORD* exit_code) {
    const std::wstring command = L"\"" + plat_wide_from_1252(crash_own_module_path().c_str()) +
                                 L"\" --gtest_also_run_disabled_tests --gtest_filter=" +
                                 plat_wide_from_1252(test);
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    ASSERT_TRUE(SetEnvironmentVariableW(CRASH_CHILD_RECORD, record_path.wstring().c_str()));
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &startup, &child);
    SetEnvironmentVariableW(CRASH_CHILD_RECORD, nullptr);
    ASSERT_TRUE(started) << GetLastError();
    CloseHandle(child.hThread);
    const DWORD waited = WaitForSingleObject(child.hProcess, 30000);
    if (waited != WAIT_OBJECT_0)
        TerminateProcess(child.hProcess, 1);
    GetExitCodeProcess(child.hProcess, exit_code);
    CloseHandle(child.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0) << test << " hangs";
}

// The call stack of a record from the unwinder: each frame above the one before, each named or
// placed in its module; a whole stack reaches the system's thread start outside this program.
// The number of frames.
size_t crash_check_stack(const std::vector<std::string>& lines, const std::string& exe,
                         bool whole) {
    const size_t stack = crash_find_line(lines, "Call stack:");
    EXPECT_LT(stack + 2, lines.size());
    if (stack + 2 >= lines.size())
        return 0;
    EXPECT_EQ(lines[stack + 1], "Address           Frame");
    unsigned long long previous_frame = 0;
    size_t frames = 0;
    std::string last_place;
    for (size_t i = stack + 2; i < lines.size() && !lines[i].empty(); ++i, ++frames) {
        unsigned long long pc = 0, frame = 0;
        int place_at = 0;
        EXPECT_EQ(sscanf(lines[i].c_str(), "%llX %llX %n", &pc, &frame, &place_at), 2) << lines[i];
        EXPECT_GT(frame, previous_frame) << lines[i];
        previous_frame = frame;
        last_place = lines[i].substr(size_t(place_at));
        EXPECT_TRUE(last_place.find(exe) != std::string::npos ||
                    last_place.find('+') != std::string::npos)
            << lines[i];
    }
    if (whole) {
        EXPECT_EQ(last_place.find(exe), std::string::npos) << last_place;
    }
    return frames;
}

TEST(CrashWin32Test, ChildWritingThroughNullEndsWithItsRecord) {
    temp_folder_t temp("kelvo_crash_child_");
    ASSERT_FALSE(temp.path().empty());
    const std::filesystem::path record_path = temp.path() / L"child.crash";
    const std::string exe = crash_own_module_path();
    DWORD exit_code = 0;
    crash_run_child("CrashWin32Child.DISABLED_WritesThroughNull", record_path, &exit_code);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(exit_code, 0xC0000005u);

    const std::vector<std::string> lines = lines_of(read_host_file(record_path));
    ASSERT_LT(crash_find_line(lines, "Crash log created on: "), lines.size());
    EXPECT_LT(crash_find_line(lines, "Exception code: C0000005 ACCESS_VIOLATION"), lines.size());

    // The fault lies in the crashing function: the same section and offset range as in this
    // process (the same program file), and the code bytes at the fault are that function's.
    const size_t fault_line = crash_find_line(lines, "Fault address:  ");
    ASSERT_LT(fault_line, lines.size());
    unsigned long long fault = 0;
    unsigned section = 0, offset = 0;
    int module_at = 0;
    ASSERT_EQ(sscanf(lines[fault_line].c_str(), "Fault address: %llX %X:%X %n", &fault, &section,
                     &offset, &module_at),
              3)
        << lines[fault_line];
    EXPECT_EQ(lines[fault_line].substr(size_t(module_at)), exe);
    uint64_t begin = 0, end = 0;
    ASSERT_TRUE(crash_function_bounds(
        reinterpret_cast<const void*>(&crash_child_write_through_null), &begin, &end));
    plat_code_place_t function_place;
    plat_code_place(begin, false, &function_place);
    EXPECT_EQ(section, function_place.section);
    ASSERT_GE(offset, function_place.offset);
    ASSERT_LT(offset - function_place.offset, end - begin);
    char fault_text[32];
    snprintf(fault_text, sizeof fault_text, "%016llX", fault);
    EXPECT_LT(crash_find_line(lines, std::string("CS:RIP: 0033:") + fault_text), lines.size());
    const size_t bytecode = crash_find_line(lines, "RIP bytecode:");
    ASSERT_LT(bytecode, lines.size());
    const unsigned char* code =
        reinterpret_cast<const unsigned char*>(begin) + (offset - function_place.offset);
    char first_bytes[16];
    snprintf(first_bytes, sizeof first_bytes, " %02X %02X", code[0], code[1]);
    EXPECT_EQ(lines[bytecode].substr(strlen("RIP bytecode:"), 6), first_bytes);

    // The stack from the fault through this program's frames into the system's thread start.
    const size_t stack = crash_find_line(lines, "Call stack:");
    ASSERT_LT(stack + 2, lines.size());
    EXPECT_EQ(lines[stack + 2].rfind(fault_text, 0), 0u) << lines[stack + 2];
    EXPECT_GE(crash_check_stack(lines, exe, true), 4u);
}

// The record is written on a thread of its own: the overflowed stack has no room left for it.
TEST(CrashWin32Test, ChildOverflowingItsStackEndsWithItsRecord) {
    temp_folder_t temp("kelvo_crash_child_");
    ASSERT_FALSE(temp.path().empty());
    const std::filesystem::path record_path = temp.path() / L"child.crash";
    DWORD exit_code = 0;
    crash_run_child("CrashWin32Child.DISABLED_OverflowsTheStack", record_path, &exit_code);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(exit_code, 0xC00000FDu);
    const std::vector<std::string> lines = lines_of(read_host_file(record_path));
    EXPECT_LT(crash_find_line(lines, "Exception code: C00000FD STACK_OVERFLOW"), lines.size());
    // The record's stack stops at its most frames, all in the recursion.
    EXPECT_GE(crash_check_stack(lines, crash_own_module_path(), false), 100u);
}

TEST(CrashWin32Test, MemoryReadsAnswerFalseInsteadOfFaulting) {
    const size_t page = 4096;
    unsigned char* pages = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, 3 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    memset(pages, 0x5A, 3 * page);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_NOACCESS, &old));
    ASSERT_TRUE(VirtualFree(pages + 2 * page, page, MEM_DECOMMIT));
    struct read_case_t {
        const char* name;
        uint64_t address;
        size_t size;
        bool readable;
    };
    const uint64_t at = reinterpret_cast<uint64_t>(pages);
    const read_case_t cases[] = {
        {"readable page", at + 8, 16, true},
        {"nothing at null", 0, 0, true},
        {"null", 0, 4, false},
        {"inaccessible page", at + page, 4, false},
        {"into the inaccessible page", at + page - 4, 8, false},
        {"decommitted page", at + 2 * page, 4, false},
        {"kernel space", 0xFFFF800000000000ull, 4, false},
    };
    for (const read_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char out[16] = {};
        EXPECT_EQ(plat_read_memory(c.address, out, c.size), c.readable);
        if (c.readable && c.size > 0) {
            EXPECT_EQ(out[c.size - 1], 0x5A);
        }
    }
    VirtualFree(pages, 0, MEM_RELEASE);
}

TEST(CrashWin32Test, CodePlacesInModulesAndTheirExports) {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    ASSERT_NE(ntdll, nullptr);
    const uint64_t exported =
        reinterpret_cast<uint64_t>(GetProcAddress(ntdll, "RtlCaptureContext"));
    ASSERT_NE(exported, 0u);

    // Inside an export and one byte past its start as a return address: the same function.
    plat_code_place_t at_start, after_call, before_start;
    plat_code_place(exported, false, &at_start);
    plat_code_place(exported + 1, true, &after_call);
    plat_code_place(exported, true, &before_start);
    EXPECT_NE(std::string(at_start.module).find("ntdll.dll"), std::string::npos) << at_start.module;
    ASSERT_NE(at_start.section, 0xDEADu);
    ASSERT_NE(at_start.symbol, nullptr);
    EXPECT_STREQ(at_start.symbol, "RtlCaptureContext");
    EXPECT_EQ(at_start.symbol_offset, 0u);
    ASSERT_NE(after_call.symbol, nullptr);
    EXPECT_STREQ(after_call.symbol, "RtlCaptureContext");
    EXPECT_EQ(after_call.symbol_offset, 1u);
    EXPECT_EQ(after_call.section, at_start.section);
    EXPECT_EQ(after_call.offset, at_start.offset + 1);
    // A return address at a function's start belongs to the call at the end of the one before.
    EXPECT_TRUE(!before_start.symbol || strcmp(before_start.symbol, "RtlCaptureContext") != 0);

    // This program's code: its section holds the address at the section's offset.
    const uint64_t own = reinterpret_cast<uint64_t>(&crash_child_write_through_null);
    plat_code_place_t place;
    plat_code_place(own, false, &place);
    EXPECT_EQ(place.module, crash_own_module_path());
    const uint64_t base = reinterpret_cast<uint64_t>(GetModuleHandleW(nullptr));
    const IMAGE_NT_HEADERS64* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    ASSERT_GE(place.section, 1u);
    ASSERT_LE(place.section, nt->FileHeader.NumberOfSections);
    const IMAGE_SECTION_HEADER& section = IMAGE_FIRST_SECTION(nt)[place.section - 1];
    EXPECT_EQ(base + section.VirtualAddress + place.offset, own);

    // The module's header lies in no section; memory of no module is unknown.
    plat_code_place(base, false, &place);
    EXPECT_EQ(place.section, 0xDEADu);
    EXPECT_EQ(place.offset, 0xbeef0005u);
    EXPECT_EQ(place.module, crash_own_module_path());
    void* heap = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    plat_code_place(reinterpret_cast<uint64_t>(heap), false, &place);
    VirtualFree(heap, 0, MEM_RELEASE);
    EXPECT_EQ(place.section, 0xDEADu);
    EXPECT_EQ(place.offset, 0xbeef0001u);
    EXPECT_STREQ(place.module, "");
    EXPECT_EQ(place.symbol, nullptr);
}

struct crash_walk_t {
    plat_stack_frame_t frames[8];
    uint32_t count;
    void* return_address;  // into the caller of the walking function
    uint64_t inner_local;  // an address inside the walking function's frame
    uint64_t caller_local; // an address inside its caller's frame
};

__attribute__((noinline)) void crash_walk_inner(crash_walk_t* walk) {
    volatile int local = 0;
    walk->inner_local = reinterpret_cast<uint64_t>(&local);
    walk->return_address = __builtin_return_address(0);
    walk->count = plat_stack_walk(0, walk->frames, 8);
}

__attribute__((noinline)) void crash_walk_outer(crash_walk_t* walk) {
    volatile int local = 0;
    walk->caller_local = reinterpret_cast<uint64_t>(&local);
    crash_walk_inner(walk);
}

TEST(CrashWin32Test, StackWalkStartsAtTheCaller) {
    crash_walk_t walk = {};
    crash_walk_outer(&walk);
    ASSERT_GE(walk.count, 3u);
    uint64_t begin = 0, end = 0;
    ASSERT_TRUE(
        crash_function_bounds(reinterpret_cast<const void*>(&crash_walk_inner), &begin, &end));
    EXPECT_GE(walk.frames[0].pc, begin);
    EXPECT_LT(walk.frames[0].pc, end);
    EXPECT_TRUE(walk.frames[0].return_address);
    // The frame address is the stack pointer before the call: above the walking function's
    // locals, not above its caller's.
    EXPECT_GT(walk.frames[0].frame, walk.inner_local);
    EXPECT_LE(walk.frames[0].frame, walk.caller_local);
    EXPECT_EQ(walk.frames[1].pc, reinterpret_cast<uint64_t>(walk.return_address));
    for (uint32_t i = 1; i < walk.count; ++i)
        EXPECT_GT(walk.frames[i].frame, walk.frames[i - 1].frame) << i;

    plat_stack_frame_t frames[4];
    EXPECT_EQ(plat_stack_walk(1, frames, 4), 0u); // a pc no frame has
    EXPECT_EQ(plat_stack_walk(0, frames, 1), 1u);
}

TEST(CrashWin32Test, NamesDemangledOnTheStack) {
    struct name_case_t {
        const char* name;
        size_t size;
        const char* readable;
    };
    const name_case_t cases[] = {
        {"_ZN5kelvo30crash_child_write_through_nullEPVi", 128,
         "kelvo::crash_child_write_through_null(int volatile*)"},
        {"_ZN5kelvo3fooEPKc", 10, "kelvo::fo"},
        {"RtlCaptureContext", 128, "RtlCaptureContext"},
        {"_Z", 128, "_Z"},
        {"RtlCaptureContext", 1, ""},
    };
    for (const name_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        char out[128];
        memset(out, 'x', sizeof out);
        plat_demangle(c.name, out, c.size);
        EXPECT_STREQ(out, c.readable);
    }
}

TEST(CrashWin32Test, CrashFileAppendsAndTimeText) {
    temp_folder_t temp("kelvo_crash_file_");
    ASSERT_FALSE(temp.path().empty());
    const std::string path = plat_1252_from_wide((temp.path() / L"a.crash").c_str());
    for (const char* text : {"first\n", "second\n"}) {
        const int file = plat_crash_file_open(path.c_str());
        ASSERT_GE(file, 0);
        plat_crash_file_write(file, text, strlen(text));
        plat_crash_file_close(file);
    }
    EXPECT_EQ(read_host_file(temp.path() / L"a.crash"), "first\nsecond\n");
    const std::string missing = plat_1252_from_wide((temp.path() / L"none" / L"a.crash").c_str());
    EXPECT_LT(plat_crash_file_open(missing.c_str()), 0);

    char text[32];
    plat_crash_time_text(text);
    ASSERT_EQ(strlen(text), 24u) << text;
    char weekday[4], month[4];
    unsigned day = 0, hour = 0, minute = 0, second = 0, year = 0;
    ASSERT_EQ(sscanf(text, "%3s %3s %2u %2u:%2u:%2u %4u", weekday, month, &day, &hour, &minute,
                     &second, &year),
              7)
        << text;
    EXPECT_NE(std::string("SunMonTueWedThuFriSat").find(weekday), std::string::npos) << text;
    EXPECT_NE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(month), std::string::npos)
        << text;
    EXPECT_EQ(text[8] == ' ', day < 10) << text;
    SYSTEMTIME now;
    GetLocalTime(&now);
    EXPECT_EQ(year, now.wYear);
}

LONG WINAPI crash_marker_filter(EXCEPTION_POINTERS*) {
    return EXCEPTION_CONTINUE_SEARCH;
}

void crash_ignore_record(const plat_crash_t&) {}

TEST(CrashWin32Test, RestorePutsThePreviousFilterBack) {
    const LPTOP_LEVEL_EXCEPTION_FILTER outer = SetUnhandledExceptionFilter(crash_marker_filter);
    plat_crash_install(crash_ignore_record);
    EXPECT_TRUE(plat_crash_installed());
    plat_crash_install(crash_ignore_record);
    plat_crash_restore();
    EXPECT_FALSE(plat_crash_installed());
    EXPECT_EQ(SetUnhandledExceptionFilter(outer), crash_marker_filter);
}

TEST(CrashWin32Test, RuntimeSignalsMapToTheExceptionTable) {
    struct signal_case_t {
        int signal;
        int signal_code;
        uint64_t data_address;
        uint32_t code;
    };
    const uint64_t sp = 0x22F000;
    const signal_case_t cases[] = {
        {SIGSEGV, 0, 0, CRASH_ACCESS_VIOLATION},
        {SIGSEGV, 0, sp - 8, CRASH_STACK_OVERFLOW},
        {SIGFPE, _FPE_ZERODIVIDE, 0, CRASH_FLT_DIVIDE_BY_ZERO},
        {SIGFPE, _FPE_INVALID, 0, CRASH_FLT_INVALID_OPERATION},
        {SIGILL, 0, 0, CRASH_ILLEGAL_INSTRUCTION},
        {SIGABRT, 0, 0, CRASH_NONCONTINUABLE_EXCEPTION},
    };
    for (const signal_case_t& c : cases)
        EXPECT_EQ(plat_crash_code_of_signal(c.signal, c.signal_code, c.data_address, sp), c.code)
            << c.signal << " " << c.signal_code;
}

TEST(win32_crash_test, a_memory_fault_near_the_stack_pointer_is_a_stack_overflow) {
    const uint64_t sp = 0x7ff000100000;
    struct case_t {
        uint64_t data_address;
        uint64_t stack_pointer;
        uint32_t code;
    };
    const case_t cases[] = {
        {sp - 8, sp, CRASH_STACK_OVERFLOW},
        {sp + 65535, sp, CRASH_STACK_OVERFLOW},
        {sp - 65536, sp, CRASH_ACCESS_VIOLATION},
        {0, sp, CRASH_ACCESS_VIOLATION},
        // An unknown address (zero) is no overflow even with a stack pointer near zero.
        {0, 4096, CRASH_ACCESS_VIOLATION},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(plat_crash_code_of_signal(SIGSEGV, 0, c.data_address, c.stack_pointer), c.code)
            << std::hex << c.data_address << " " << c.stack_pointer;
}

TEST(win32_crash_test, the_crash_file_appends_and_a_bad_path_is_refused) {
    const std::filesystem::path folder = make_temp_folder("kelvo_crash_");
    ASSERT_FALSE(folder.empty());
    const std::string path = (folder / "crash.log").string();
    write_host_file(path, "old\n");
    const int file = plat_crash_file_open(path.c_str());
    ASSERT_GE(file, 0);
    plat_crash_file_write(file, "new\n", 4);
    plat_crash_file_close(file);
    EXPECT_EQ(read_host_file(path), "old\nnew\n");
    EXPECT_LT(plat_crash_file_open((folder / "missing" / "crash.log").string().c_str()), 0);
    std::filesystem::remove_all(folder);
}

std::string time_text_of(const SYSTEMTIME& t) {
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    snprintf(text, sizeof text, "%s %s %2u %02u:%02u:%02u %4u", days[t.wDayOfWeek],
             months[t.wMonth - 1], t.wDay, t.wHour, t.wMinute, t.wSecond, t.wYear);
    return text;
}

TEST(win32_crash_test, the_time_text_is_the_local_date) {
    SYSTEMTIME before, after;
    char text[32];
    GetLocalTime(&before);
    plat_crash_time_text(text);
    GetLocalTime(&after);
    EXPECT_EQ(strlen(text), 24u);
    EXPECT_TRUE(text == time_text_of(before) || text == time_text_of(after))
        << text << " / " << time_text_of(before);
}

// Module names keep a slot per module; once all are taken, the last one serves the rest, and
// the names looked up before stay as they were.
TEST(win32_crash_test, places_in_many_modules_keep_their_module_names) {
    static const char* const libraries[] = {
        "kernel32.dll", "ntdll.dll",    "user32.dll",   "gdi32.dll",    "advapi32.dll",
        "ole32.dll",    "oleaut32.dll", "shell32.dll",  "shlwapi.dll",  "comctl32.dll",
        "comdlg32.dll", "crypt32.dll",  "dbghelp.dll",  "imm32.dll",    "iphlpapi.dll",
        "msvcrt.dll",   "netapi32.dll", "rpcrt4.dll",   "secur32.dll",  "setupapi.dll",
        "uxtheme.dll",  "version.dll",  "winmm.dll",    "ws2_32.dll",   "wininet.dll",
        "winspool.drv", "wintrust.dll", "urlmon.dll",   "userenv.dll",  "usp10.dll",
        "psapi.dll",    "powrprof.dll", "msimg32.dll",  "mpr.dll",      "hid.dll",
        "dwmapi.dll",   "d3d9.dll",     "opengl32.dll", "cabinet.dll",  "avrt.dll",
    };
    char self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
    plat_code_place_t own = {};
    plat_code_place(reinterpret_cast<uint64_t>(&time_text_of), false, &own);
    ASSERT_NE(own.module, nullptr);
    std::vector<std::string> expected;
    std::vector<const char*> named;
    for (const char* library : libraries) {
        HMODULE module = LoadLibraryA(library);
        if (!module)
            continue;
        char path[MAX_PATH];
        ASSERT_GT(GetModuleFileNameA(module, path, MAX_PATH), 0u);
        // Any code address inside the module will do: its entry point.
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(
            reinterpret_cast<const char*>(module) + dos->e_lfanew);
        plat_code_place_t place = {};
        plat_code_place(reinterpret_cast<uint64_t>(module) + nt->OptionalHeader.AddressOfEntryPoint,
                        false, &place);
        ASSERT_NE(place.module, nullptr) << library;
        EXPECT_STREQ(place.module, path) << library;
        expected.push_back(path);
        named.push_back(place.module);
    }
    ASSERT_GT(expected.size(), 33u);
    // The names of the first modules stay as they were after all the later lookups.
    EXPECT_STREQ(own.module, self);
    for (size_t i = 0; i < 24; ++i)
        EXPECT_STREQ(named[i], expected[i].c_str()) << i;
}

// Inside the handler a walk from the faulting pc starts at the fault; a walk from the handler's
// own caller starts there, not at the fault. The handler reports both through the exit code.
__attribute__((noinline)) void crash_walks(const plat_crash_t& crash) {
    plat_stack_frame_t frames[64];
    const uint32_t from_fault = plat_stack_walk(crash.fault_address, frames, 64);
    const bool fault_first = from_fault > 0 && frames[0].pc == crash.fault_address;
    const uint32_t from_here = plat_stack_walk(0, frames, 64);
    ExitProcess((fault_first ? 1 : 0) | (from_here > 0 ? 2 : 0) | 64);
}

__attribute__((noinline)) void fault_now() {
    plat_crash_install(crash_walks);
    *static_cast<volatile int*>(nullptr) = 1;
}

TEST(win32_crash_test, walks_in_the_handler_start_at_their_own_pc) {
    EXPECT_EXIT(fault_now(), testing::ExitedWithCode(64 | 1 | 2), "");
}

} // namespace
} // namespace kelvo
