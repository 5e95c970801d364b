#include "platform/plat_spawn.h"

#include "platform/win32/plat_wide.h"

#include <windows.h>

#include <string>

namespace kelvo {
namespace {

// Appends one argument as the C runtime's command-line parser reads it back: an argument
// without blanks or quotes stands as it is; otherwise it goes in quotes, each quote of it is
// escaped with a backslash, and the backslashes before a quote (the closing one included) are
// doubled. Backslashes anywhere else are taken literally.
void append_argument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty())
        line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            backslashes = backslashes * 2 + 1;
        line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

} // namespace

// The program is started by its path alone, never searched for and never through a shell.
bool plat_spawn_wait(const char* program, const char* const* args, int* exit_code) {
    if (!program || !*program)
        return false;
    std::wstring line;
    for (const char* const* arg = args; arg && *arg; ++arg)
        append_argument(line, plat_wide_from_1252(*arg));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line.
    if (!CreateProcessW(plat_wide_path(program).c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    DWORD code = 0;
    const bool ended = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    *exit_code = ended ? int(code) : -1;
    return true;
}

} // namespace kelvo
