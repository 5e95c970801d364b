/*
 * Passes text between the program's code page 1252 strings and the host clipboard, which SDL keeps
 * in UTF-8. While SDL's video subsystem is not running, both calls use one string held inside the
 * process instead, and that choice is made anew at each call.
 */
#include "platform/plat_clipboard.h"

#include "platform/plat_text.h"

#include <SDL.h>

#include <vector>

namespace kelvo {
namespace {

std::string& process_clipboard() {
    static std::string text;
    return text;
}

bool host_clipboard() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0;
}

} // namespace

bool plat_clipboard_set_text(const char* text) {
    if (!text)
        text = "";
    if (!host_clipboard()) {
        process_clipboard() = text;
        return true;
    }
    // Each 8-bit character takes at most three bytes in UTF-8.
    std::vector<char> utf8(std::char_traits<char>::length(text) * 3 + 1);
    plat_text_1252_to_utf8(text, utf8.data(), uint32_t(utf8.size()));
    return SDL_SetClipboardText(utf8.data()) == 0;
}

bool plat_clipboard_get_text(std::string& out) {
    out.clear();
    if (!host_clipboard()) {
        out = process_clipboard();
        return !out.empty();
    }
    if (!SDL_HasClipboardText())
        return false;
    char* utf8 = SDL_GetClipboardText();
    if (!utf8)
        return false;
    // A 1252 character takes at least one byte in UTF-8, so the byte length plus one bounds the
    // result.
    std::vector<char> text(std::char_traits<char>::length(utf8) + 1);
    const uint32_t n = plat_text_utf8_to_1252(utf8, text.data(), uint32_t(text.size()));
    SDL_free(utf8);
    out.assign(text.data(), n);
    return !out.empty();
}

} // namespace kelvo
