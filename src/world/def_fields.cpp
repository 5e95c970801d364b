/*
 * Reads typed values out of the text fields of definition blocks. A loader fetches a field by its
 * numbered key, may split it into trimmed parts, and turns each part into a number or a flag. The
 * functions share no state, and malformed numbers do not raise errors.
 */
#include "world/def_fields.h"

#include "k3core/strings/tokenizer.h"
#include "units/def/def.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace kelvo {

const char* def_numbered(const def_object_t* block, const char* name, uint32_t n) {
    char key[DEF_NAME_MAX + 1];
    snprintf(key, sizeof key, "%s%u", name, n);
    return block->get_string(key);
}

std::string def_trim(const char* text) {
    std::string s(text ? text : "");
    const char* blanks = " \t\n\r\f";
    const size_t first = s.find_first_not_of(blanks);
    // Null, empty and all-blank texts end here; substr would throw on npos.
    if (first == std::string::npos)
        return std::string();
    const size_t last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

// Clears out first, so a failed split leaves it empty, without fields of an earlier call.
bool def_split(const char* value, char separator, std::vector<std::string>& out) {
    out.clear();
    tokenizer_t tokenizer;
    if (!tokenizer.tokenize(value, separator, -1, false))
        return false;
    for (uint32_t k = 0; k < tokenizer.token_count; ++k)
        out.push_back(def_trim(tokenizer.tokens[k]));
    return true;
}

float def_float(const std::string& text) {
    return strtof(text.c_str(), nullptr);
}

int32_t def_int(const std::string& text) {
    return int32_t(strtol(text.c_str(), nullptr, 0));
}

bool def_bool(const std::string& text, bool ignore_case) {
    return ignore_case ? strcasecmp(text.c_str(), "true") == 0 : text == "true";
}

std::string def_replace_extension(const std::string& path, const char* ext) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    // In "/a.b/wheel" the last dot, at 2, precedes the last slash, at 4, so it belongs to a
    // directory and ext is appended.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ext;
    return path.substr(0, dot) + ext;
}

} // namespace kelvo
