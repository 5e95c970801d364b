/*
 * Converts between Windows-1252 and UTF-16, asking the system for the length first and then
 * filling a string of that size.
 */
#include "platform/win32/plat_wide.h"

#include <windows.h>

namespace kelvo {

namespace {
constexpr UINT CODE_PAGE_1252 = 1252;
}

std::wstring plat_wide_from_1252(const char* text) {
    if (!text || !*text)
        return {};
    int length = MultiByteToWideChar(CODE_PAGE_1252, 0, text, -1, nullptr, 0);
    if (length <= 1)
        return {};
    // The length counts the zero: "abc" gives 4 and a string of 3, and the fourth unit written is
    // the zero at the string's own end.
    std::wstring out(size_t(length - 1), L'\0');
    MultiByteToWideChar(CODE_PAGE_1252, 0, text, -1, out.data(), length);
    return out;
}

std::string plat_1252_from_wide(const wchar_t* text, int count) {
    if (!text || count == 0)
        return {};
    int length = WideCharToMultiByte(CODE_PAGE_1252, 0, text, count, nullptr, 0, "?", nullptr);
    if (length <= 0)
        return {};
    std::string out(size_t(length), '\0');
    WideCharToMultiByte(CODE_PAGE_1252, 0, text, count, out.data(), length, "?", nullptr);
    // Only a count of -1 makes the system write a zero of its own; with an explicit count a last
    // zero belongs to the text and stays.
    if (count < 0 && !out.empty() && out.back() == '\0')
        out.pop_back();
    return out;
}

bool plat_1252_from_wide_exact(const wchar_t* text, std::string* out) {
    out->clear();
    if (!text || !*text)
        return true;
    // WC_NO_BEST_FIT_CHARS matters here: without it a similar letter may stand in, such as A for
    // Ā, and lossy would not be set.
    BOOL lossy = FALSE;
    int length = WideCharToMultiByte(CODE_PAGE_1252, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0,
                                     nullptr, &lossy);
    if (length <= 1 || lossy)
        return false;
    out->assign(size_t(length), '\0');
    WideCharToMultiByte(CODE_PAGE_1252, WC_NO_BEST_FIT_CHARS, text, -1, out->data(), length,
                        nullptr, nullptr);
    out->pop_back();
    return true;
}

std::wstring plat_wide_path(const char* path) {
    std::wstring wide = plat_wide_from_1252(path);
    for (wchar_t& c : wide)
        if (c == L'/')
            c = L'\\';
    return wide;
}

} // namespace kelvo
