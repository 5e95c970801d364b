#include "platform/plat_crash.h"
#include "platform/plat_crash_local.h"

#include <windows.h>

#include <cfloat>
#include <csignal>
#include <cstdio>
#include <cstring>

// The C++ runtime's demangler entry that builds the name on the stack and hands it out in pieces
// (libstdc++ exports it; no header declares it). 0 on success.
extern "C" int __gcclibcxx_demangle_callback(const char* mangled,
                                             void (*callback)(const char*, size_t, void*),
                                             void* opaque);

namespace kelvo {
namespace {

constexpr UINT CODE_PAGE_1252 = 1252;
// After a stack overflow the handler runs on a thread of its own with this stack: the record's
// formatting, the stack walk and the demangler need more than the overflowed stack has left.
constexpr SIZE_T HANDLER_THREAD_STACK = 1024 * 1024;
// Stack the installing thread keeps back for the exception's dispatch after an overflow, up to
// the filter starting that thread.
constexpr ULONG DISPATCH_STACK_GUARANTEE = 32 * 1024;
constexpr int MODULE_PATH_SIZE = 1024;
constexpr size_t MODULE_NAME_SLOTS = 32;
constexpr uint32_t MAX_WALK_STEPS = 4096;
constexpr uint64_t LEAF_SCAN_SLOTS = 8;

plat_crash_handler_t crash_handler = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;
bool installed = false;
// The thread writing a record (0: none). A fault inside the handler goes straight on; another
// thread's fault waits until the record is written.
volatile LONG handling_thread = 0;
// The context of the exception being handled and the faulting thread's stack: walks on the
// thread that runs the handler start from there.
CONTEXT fault_context;
bool have_fault_context = false;
volatile LONG walk_thread = 0;
uint64_t fault_stack_low = 0;
uint64_t fault_stack_high = 0;

// Module paths in Windows-1252, one slot per module base, so that a place's module text stays
// valid while later places are looked up.
struct module_name_t {
    uint64_t base;
    char path[MODULE_PATH_SIZE];
};
module_name_t module_names[MODULE_NAME_SLOTS];
size_t module_name_count = 0;

void regs_from_context(const CONTEXT& c, plat_crash_regs_t* regs) {
    memset(regs, 0, sizeof *regs);
    regs->rax = c.Rax;
    regs->rbx = c.Rbx;
    regs->rcx = c.Rcx;
    regs->rdx = c.Rdx;
    regs->rsi = c.Rsi;
    regs->rdi = c.Rdi;
    regs->rbp = c.Rbp;
    regs->rsp = c.Rsp;
    regs->r8 = c.R8;
    regs->r9 = c.R9;
    regs->r10 = c.R10;
    regs->r11 = c.R11;
    regs->r12 = c.R12;
    regs->r13 = c.R13;
    regs->r14 = c.R14;
    regs->r15 = c.R15;
    regs->rip = c.Rip;
    regs->flags = c.EFlags;
    regs->cs = c.SegCs;
    regs->ss = c.SegSs;
    regs->fs = c.SegFs;
    regs->gs = c.SegGs;
}

// The previous filter decides first; when it does not take the exception the process ends at
// once with the exception's code, with neither a debugger nor an error box. It ends here, not
// through the system's handler: that one unwinds the faulting thread, which after a stack
// overflow has no stack left for it.
LONG pass_on(EXCEPTION_POINTERS* info) {
    if (previous_filter) {
        const LONG answer = previous_filter(info);
        if (answer != EXCEPTION_CONTINUE_SEARCH)
            return answer;
    }
    const UINT code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 1;
    TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

DWORD WINAPI run_handler(void* crash) {
    crash_handler(*static_cast<const plat_crash_t*>(crash));
    return 0;
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
    if (!crash_handler || !info || !info->ExceptionRecord)
        return pass_on(info);
    const LONG self = static_cast<LONG>(GetCurrentThreadId());
    for (;;) {
        const LONG owner = InterlockedCompareExchange(&handling_thread, self, 0);
        if (owner == 0)
            break;
        if (owner == self)
            return pass_on(info);
        Sleep(10);
    }
    const DWORD saved_error = GetLastError();
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    plat_crash_t crash = {};
    crash.code = record.ExceptionCode;
    crash.fault_address = reinterpret_cast<uint64_t>(record.ExceptionAddress);
    if (info->ContextRecord) {
        fault_context = *info->ContextRecord;
        have_fault_context = true;
        crash.has_registers = true;
        regs_from_context(fault_context, &crash.regs);
    }
    const NT_TIB* tib = reinterpret_cast<const NT_TIB*>(NtCurrentTeb());
    fault_stack_low = reinterpret_cast<uint64_t>(tib->StackLimit);
    fault_stack_high = reinterpret_cast<uint64_t>(tib->StackBase);
    HANDLE thread = nullptr;
    if (crash.code == CRASH_STACK_OVERFLOW) {
        DWORD id = 0;
        thread = CreateThread(nullptr, HANDLER_THREAD_STACK, run_handler, &crash,
                              CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, &id);
        if (thread) {
            walk_thread = static_cast<LONG>(id);
            ResumeThread(thread);
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
    }
    if (!thread) {
        walk_thread = self;
        crash_handler(crash);
    }
    walk_thread = 0;
    have_fault_context = false;
    SetLastError(saved_error);
    InterlockedExchange(&handling_thread, 0);
    return pass_on(info);
}

template <typename T>
bool read_value(uint64_t address, T* out) {
    return plat_read_memory(address, out, sizeof *out);
}

// True when every byte of [address, address + size) lies in committed, readable memory.
bool readable_range(uint64_t address, uint64_t size) {
    const uint64_t end = address + size;
    if (end < address)
        return false;
    while (address < end) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(reinterpret_cast<LPCVOID>(address), &region, sizeof region) == 0)
            return false;
        const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                               PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        if (region.State != MEM_COMMIT || !(region.Protect & readable) ||
            (region.Protect & PAGE_GUARD))
            return false;
        address = reinterpret_cast<uint64_t>(region.BaseAddress) + region.RegionSize;
    }
    return true;
}

const char* module_path(HMODULE module) {
    wchar_t wide[MODULE_PATH_SIZE];
    const DWORD length = GetModuleFileNameW(module, wide, MODULE_PATH_SIZE);
    if (length == 0 || length >= static_cast<DWORD>(MODULE_PATH_SIZE))
        return nullptr;
    const uint64_t base = reinterpret_cast<uint64_t>(module);
    size_t slot = 0;
    while (slot < module_name_count && module_names[slot].base != base)
        ++slot;
    if (slot == module_name_count) {
        // All slots taken: the last one serves every further module.
        if (module_name_count < MODULE_NAME_SLOTS)
            ++module_name_count;
        else
            slot = MODULE_NAME_SLOTS - 1;
    }
    module_name_t& name = module_names[slot];
    name.base = base;
    const int bytes = WideCharToMultiByte(CODE_PAGE_1252, 0, wide, static_cast<int>(length),
                                          name.path, MODULE_PATH_SIZE - 1, "?", nullptr);
    name.path[bytes > 0 ? bytes : 0] = 0;
    return bytes > 0 ? name.path : nullptr;
}

// The named export nearest below rva in the same section ([section_start, rva]). When the
// module's unwind data knows the function that holds the address, an export below that
// function's start names another function, and the address stays unnamed.
void find_export(uint64_t base, const IMAGE_NT_HEADERS64& nt, uint64_t rva, uint64_t section_start,
                 plat_code_place_t* place) {
    const IMAGE_OPTIONAL_HEADER64& optional = nt.OptionalHeader;
    if (optional.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT)
        return;
    const IMAGE_DATA_DIRECTORY& directory = optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    IMAGE_EXPORT_DIRECTORY exports;
    if (directory.Size == 0 || !read_value(base + directory.VirtualAddress, &exports))
        return;
    const uint64_t image_size = optional.SizeOfImage;
    const uint64_t functions_size = uint64_t(exports.NumberOfFunctions) * 4;
    const uint64_t names_size = uint64_t(exports.NumberOfNames) * 4;
    const uint64_t ordinals_size = uint64_t(exports.NumberOfNames) * 2;
    if (uint64_t(exports.AddressOfFunctions) + functions_size > image_size ||
        uint64_t(exports.AddressOfNames) + names_size > image_size ||
        uint64_t(exports.AddressOfNameOrdinals) + ordinals_size > image_size ||
        !readable_range(base + exports.AddressOfFunctions, functions_size) ||
        !readable_range(base + exports.AddressOfNames, names_size) ||
        !readable_range(base + exports.AddressOfNameOrdinals, ordinals_size))
        return;

    uint64_t lowest = section_start;
    DWORD64 function_base = 0;
    const PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(base + rva, &function_base, nullptr);
    if (function && function_base == base && function->BeginAddress > lowest)
        lowest = function->BeginAddress;

    const DWORD* functions = reinterpret_cast<const DWORD*>(base + exports.AddressOfFunctions);
    const DWORD* names = reinterpret_cast<const DWORD*>(base + exports.AddressOfNames);
    const WORD* ordinals = reinterpret_cast<const WORD*>(base + exports.AddressOfNameOrdinals);
    const uint64_t forwarders_start = directory.VirtualAddress;
    const uint64_t forwarders_end = forwarders_start + directory.Size;
    bool found = false;
    uint64_t best_rva = 0;
    DWORD best_name = 0;
    for (DWORD i = 0; i < exports.NumberOfNames; ++i) {
        if (ordinals[i] >= exports.NumberOfFunctions)
            continue;
        const uint64_t at = functions[ordinals[i]];
        if (at < lowest || at > rva || (at >= forwarders_start && at < forwarders_end))
            continue;
        if (!found || at > best_rva) {
            found = true;
            best_rva = at;
            best_name = names[i];
        }
    }
    if (!found || best_name >= image_size)
        return;
    place->symbol = reinterpret_cast<const char*>(base + best_name);
    place->symbol_offset = rva - best_rva;
}

} // namespace

void plat_find_code_place(uint64_t address, plat_code_place_t* place) {
    place->section = 0xDEAD;
    place->offset = 0xbeef0001;
    place->module = "";
    place->symbol = nullptr;
    place->symbol_offset = 0;

    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(address), &module) ||
        !module)
        return;
    const uint64_t base = reinterpret_cast<uint64_t>(module);
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS64 nt;
    if (!read_value(base, &dos) || dos.e_magic != IMAGE_DOS_SIGNATURE ||
        !read_value(base + dos.e_lfanew, &nt) || nt.Signature != IMAGE_NT_SIGNATURE ||
        nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        place->offset = 0xbeef0002;
        return;
    }
    const char* path = module_path(module);
    if (!path) {
        place->offset = 0xbeef0003;
        return;
    }
    place->module = path;
    if (address < base) {
        place->offset = 0xbeef0004;
        return;
    }
    const uint64_t rva = address - base;
    const uint64_t sections = base + dos.e_lfanew + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                              nt.FileHeader.SizeOfOptionalHeader;
    for (uint32_t i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER section;
        if (!read_value(sections + uint64_t(i) * sizeof section, &section)) {
            place->offset = 0xbeef0002;
            return;
        }
        const uint64_t size = section.Misc.VirtualSize > section.SizeOfRawData
                                  ? section.Misc.VirtualSize
                                  : section.SizeOfRawData;
        if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size) {
            place->section = i + 1;
            place->offset = static_cast<uint32_t>(rva - section.VirtualAddress);
            find_export(base, nt, rva, section.VirtualAddress, place);
            return;
        }
    }
    place->offset = 0xbeef0005;
}

namespace {

bool has_unwind_data(uint64_t pc) {
    DWORD64 image_base = 0;
    return RtlLookupFunctionEntry(pc, &image_base, nullptr) != nullptr;
}

// Moves context to the caller of its frame. A return address is looked up one byte back, in
// the call. A function without unwind data is a leaf, or a helper such as the stack probe that
// pushed a few registers first: its return address is the top of the stack, or else the first of
// the next few values that returns into code with unwind data. False when the stack pointer
// leaves the thread's stack or does not move up.
bool unwind_frame(CONTEXT* context, bool return_address, uint64_t stack_low, uint64_t stack_high) {
    const uint64_t sp = context->Rsp;
    if (sp < stack_low || sp >= stack_high)
        return false;
    DWORD64 image_base = 0;
    const PRUNTIME_FUNCTION function =
        RtlLookupFunctionEntry(context->Rip - (return_address ? 1 : 0), &image_base, nullptr);
    if (function) {
        void* handler_data = nullptr;
        DWORD64 establisher = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context->Rip, function, context,
                         &handler_data, &establisher, nullptr);
    } else {
        uint64_t top = 0;
        if (!read_value(sp, &top))
            return false;
        context->Rip = top;
        context->Rsp = sp + 8;
        for (uint64_t slot = 1; slot < LEAF_SCAN_SLOTS && !has_unwind_data(top - 1); ++slot) {
            uint64_t value = 0;
            if (!read_value(sp + slot * 8, &value))
                break;
            if (has_unwind_data(value - 1)) {
                context->Rip = value;
                context->Rsp = sp + slot * 8 + 8;
                break;
            }
        }
    }
    return context->Rsp > sp;
}

} // namespace

void plat_crash_install(plat_crash_handler_t handler) {
    crash_handler = handler;
    if (installed)
        return;
    ULONG guarantee = DISPATCH_STACK_GUARANTEE;
    SetThreadStackGuarantee(&guarantee);
    previous_filter = SetUnhandledExceptionFilter(on_unhandled_exception);
    installed = true;
}

void plat_crash_restore() {
    if (!installed)
        return;
    SetUnhandledExceptionFilter(previous_filter);
    previous_filter = nullptr;
    installed = false;
}

bool plat_crash_installed() {
    return installed;
}

// The C runtime's signals: SIGFPE carries its _FPE_ code.
uint32_t plat_crash_code_of_signal(int signal, int signal_code, uint64_t data_address,
                                   uint64_t stack_pointer) {
    switch (signal) {
    case SIGSEGV: {
        const uint64_t distance = data_address > stack_pointer ? data_address - stack_pointer
                                                               : stack_pointer - data_address;
        if (data_address != 0 && distance < 65536)
            return CRASH_STACK_OVERFLOW;
        return CRASH_ACCESS_VIOLATION;
    }
    case SIGFPE:
        switch (signal_code) {
        case _FPE_DENORMAL:
            return CRASH_FLT_DENORMAL_OPERAND;
        case _FPE_ZERODIVIDE:
            return CRASH_FLT_DIVIDE_BY_ZERO;
        case _FPE_OVERFLOW:
            return CRASH_FLT_OVERFLOW;
        case _FPE_UNDERFLOW:
            return CRASH_FLT_UNDERFLOW;
        case _FPE_INEXACT:
            return CRASH_FLT_INEXACT_RESULT;
        case _FPE_STACKOVERFLOW:
        case _FPE_STACKUNDERFLOW:
            return CRASH_FLT_STACK_CHECK;
        default:
            return CRASH_FLT_INVALID_OPERATION;
        }
    case SIGILL:
        return CRASH_ILLEGAL_INSTRUCTION;
    default:
        return CRASH_NONCONTINUABLE_EXCEPTION;
    }
}

__attribute__((noinline)) void plat_crash_capture(plat_crash_regs_t* regs) {
    CONTEXT context;
    memset(&context, 0, sizeof context);
    RtlCaptureContext(&context);
    regs_from_context(context, regs);
}

bool plat_read_memory(uint64_t address, void* out, size_t size) {
    if (size == 0)
        return true;
    // The system copies for us and answers an error for an unmapped page instead of faulting;
    // the protection is checked first, as some hosts copy from inaccessible pages too.
    SIZE_T done = 0;
    return readable_range(address, size) &&
           ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(address), out, size,
                             &done) &&
           done == size;
}

__attribute__((noinline)) uint32_t plat_stack_walk(uint64_t from_pc, plat_stack_frame_t* frames,
                                                   uint32_t max) {
    if (from_pc == 0) {
        // Start at our caller: its frame's pc is our return address.
        from_pc = reinterpret_cast<uint64_t>(__builtin_return_address(0));
    }
    CONTEXT context;
    // Inside a crash the faulting place is reached from the exception's context: the walk does
    // not have to cross the system's exception dispatch.
    const bool at_fault = have_fault_context &&
                          walk_thread == static_cast<LONG>(GetCurrentThreadId()) &&
                          fault_context.Rip == from_pc;
    uint64_t stack_low = fault_stack_low;
    uint64_t stack_high = fault_stack_high;
    if (at_fault) {
        context = fault_context;
    } else {
        memset(&context, 0, sizeof context);
        RtlCaptureContext(&context);
        const NT_TIB* tib = reinterpret_cast<const NT_TIB*>(NtCurrentTeb());
        stack_low = reinterpret_cast<uint64_t>(tib->StackLimit);
        stack_high = reinterpret_cast<uint64_t>(tib->StackBase);
    }

    uint32_t count = 0;
    bool started = false;
    for (uint32_t step = 0; step < MAX_WALK_STEPS && count < max; ++step) {
        const uint64_t pc = context.Rip;
        if (pc == 0)
            break;
        // Only the faulting frame stopped somewhere other than after a call.
        const bool return_address = !(at_fault && step == 0);
        if (!unwind_frame(&context, return_address, stack_low, stack_high))
            break;
        if (!started) {
            if (pc != from_pc)
                continue;
            started = true;
        }
        frames[count++] = {pc, context.Rsp, return_address};
    }
    return count;
}

bool plat_demangle_parts(const char* name, void (*append)(const char*, size_t, void*),
                         void* arg) {
    return __gcclibcxx_demangle_callback(name, append, arg) == 0;
}

int plat_crash_file_open(const char* path) {
    wchar_t wide[MAX_PATH + 1];
    if (MultiByteToWideChar(CODE_PAGE_1252, 0, path, -1, wide, MAX_PATH + 1) <= 0)
        return -1;
    // Append access alone: every write lands at the end of the file.
    const HANDLE file =
        CreateFileW(wide, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    // Kernel handles keep their value in 32 bits.
    return static_cast<int>(HandleToLong(file));
}

void plat_crash_file_write(int file, const char* text, size_t length) {
    const HANDLE handle = LongToHandle(file);
    while (length > 0) {
        const DWORD chunk = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
        DWORD done = 0;
        if (!WriteFile(handle, text, chunk, &done, nullptr) || done == 0)
            return;
        text += done;
        length -= done;
    }
}

void plat_crash_file_close(int file) {
    if (file >= 0)
        CloseHandle(LongToHandle(file));
}

void plat_crash_time_text(char* out) {
    static const char days[] = "SunMonTueWedThuFriSat";
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    SYSTEMTIME now;
    GetLocalTime(&now);
    if (now.wDayOfWeek > 6 || now.wMonth < 1 || now.wMonth > 12 || now.wYear > 9999) {
        strcpy(out, "Thu Jan  1 00:00:00 1970");
        return;
    }
    snprintf(out, 32, "%.3s %.3s %2u %02u:%02u:%02u %4u", days + 3 * now.wDayOfWeek,
             months + 3 * (now.wMonth - 1), now.wDay, now.wHour, now.wMinute, now.wSecond,
             now.wYear);
}

} // namespace kelvo
