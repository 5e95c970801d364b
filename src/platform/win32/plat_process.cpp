#include "platform/plat_process.h"

#include "platform/win32/plat_wide.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace kelvo {
namespace {

// A host path answered to the engine: Windows-1252 with '/' between its parts. False, out
// empty, when it has characters the code page lacks or does not fit.
bool answer_path(const wchar_t* path, char* out, size_t size) {
    std::string text;
    if (!plat_1252_from_wide_exact(path, &text) || text.empty() || text.size() >= size) {
        out[0] = 0;
        return false;
    }
    for (char& c : text)
        if (c == '\\')
            c = '/';
    memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

} // namespace

bool plat_get_cwd(char* out, size_t size) {
    if (size == 0)
        return false;
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(length, L'\0');
    if (length == 0 || GetCurrentDirectoryW(length, folder.data()) >= length) {
        out[0] = 0;
        return false;
    }
    return answer_path(folder.c_str(), out, size);
}

bool plat_set_cwd(const char* path) {
    return path && *path && SetCurrentDirectoryW(plat_wide_path(path).c_str());
}

bool plat_exe_path(char* out, size_t size) {
    if (size == 0)
        return false;
    // The longest path the system knows, with its zero.
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (length == 0 || length >= path.size()) {
        out[0] = 0;
        return false;
    }
    path.resize(length);
    return answer_path(path.c_str(), out, size);
}

} // namespace kelvo
