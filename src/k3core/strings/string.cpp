/*
 * Measuring and comparing work on terminated bytes, with a null pointer read as empty text. No
 * length is stored, so the methods that need one scan the text again.
 */
#include "k3core/strings/string.h"

#include <cstring>

namespace kelvo {

uint32_t string::length(uint32_t n) const {
    if (!data)
        return 0;
    if (n == STRING_WHOLE)
        return static_cast<uint32_t>(strlen(data));
    return static_cast<uint32_t>(strnlen(data, n));
}

int string::compare(const string& other, uint32_t n) const {
    const auto* a = reinterpret_cast<const unsigned char*>(c_str());
    const auto* b = reinterpret_cast<const unsigned char*>(other.c_str());
    for (uint32_t i = 0; n == STRING_WHOLE || i < n; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
        if (a[i] == 0)
            break;
    }
    return 0;
}

bool string::string_starts_with(const string& prefix) const {
    // A text that ends inside prefix differs at its terminator; an empty prefix compares no bytes
    // and matches.
    return compare(prefix, prefix.length()) == 0;
}

bool string::ends_with(const string& suffix) const {
    uint32_t len = length();
    uint32_t suffix_len = suffix.length();
    if (len < suffix_len)
        return false;
    // The length check above keeps the start of the compared tail from falling before the text.
    return memcmp(c_str() + len - suffix_len, suffix.c_str(), suffix_len) == 0;
}

bool string::string_equal(const string& other) const {
    return strcmp(c_str(), other.c_str()) == 0;
}

bool string::differs(const string& other) const {
    return !string_equal(other);
}

} // namespace kelvo
