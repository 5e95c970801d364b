/*
 * Writing, searching and trimming for fixed and heap strings alike, built on the virtual capacity,
 * can_grow and reserve. Assignments and appends run through assign_range, which settles how much
 * of the source is wanted, grows the buffer if it may, then moves what fits and terminates it.
 * replace_all builds its output from such calls, while the other editors change bytes in place.
 */
#include "k3core/strings/strings_mutable_impl.h"

#include "kernel/assert.h"

#include <cstring>

namespace kelvo {
namespace {

bool is_ws(char c) {
    // strchr also finds the terminator of its set, so a zero byte has to be ruled out first.
    return c != 0 && strchr(" \t\n\r\f", c) != nullptr;
}

} // namespace

char& mstring_t::operator[](uint32_t i) {
    K_ASSERT(i < capacity(), "mstring_t bounds check failed");
    return chars()[i];
}

void mstring_t::terminate_at(uint32_t at) {
    if (at < capacity())
        chars()[at] = 0;
}

bool mstring_t::assign_range(const string& src, uint32_t at, uint32_t from, uint32_t count) {
    K_ASSERT(at == 0 || at < capacity(), "assign_range: the write index lies beyond the buffer.");
    if (count == 0) {
        terminate_at(at);
        return true;
    }
    const char* base = src.c_str();
    uint32_t n = count;
    // Here count characters and a terminator are sure to fit: with capacity 16 and at 4, a count
    // of 5 is below 12. A long source is then not scanned to its end.
    if (count < capacity() - at) {
        // Short copy without measuring the source; it still must not start past its end.
        if (from != 0 && src.length(from) < from) {
            terminate_at(at);
            return true;
        }
    } else {
        // A sum that wraps past 32 bits is treated as a request for the whole text.
        uint32_t end = (count == STRING_WHOLE || from + count < from) ? src.length()
                                                                      : src.length(from + count);
        if (end <= from) {
            terminate_at(at);
            return true;
        }
        n = end - from;
        if (n >= capacity() - at && can_grow() && at + n + 1 >= capacity()) {
            // src may be this string or a view into it, and reserve moves the buffer.
            auto old = reinterpret_cast<uintptr_t>(data);
            auto source = reinterpret_cast<uintptr_t>(base);
            bool inside = source >= old && source < old + capacity();
            reserve(at + n + 1);
            // The old buffer may be gone, so the source is found again by its offset. If reserve
            // failed, data has not moved and base keeps its value.
            if (inside)
                base = data + (source - old);
        }
    }

    // Capacity 0 means a growing string whose allocation failed: nothing fits.
    uint32_t cap = capacity();
    if (cap == 0)
        return false;
    const char* source = base + from;
    char* out = chars() + at;
    uint32_t room = cap - at - 1;
    // The text ends at its terminator, at count or where the room ends; the source may be this
    // string's own text, so the bytes are moved rather than copied.
    const auto i = uint32_t(strnlen(source, n < room ? n : room));
    memmove(out, source, i);
    // With capacity 4 and a separate source "abcdef", room and i are 3 and source[3] is 'd', so
    // the text is cut to "abc" and the result is false.
    bool wanted_more = i < n && source[i] != 0;
    out[i] = 0;
    return !wanted_more;
}

bool mstring_t::append_char(char c) {
    if (c == 0)
        return true;
    uint32_t len = length();
    // The new character and the terminator need two bytes past the length. When they do not fit,
    // the text stays as it was.
    if (capacity() < len + 2) {
        if (!can_grow())
            return false;
        reserve(len + 2);
        if (capacity() < len + 2)
            return false;
    }
    chars()[len] = c;
    chars()[len + 1] = 0;
    return true;
}

bool mstring_t::replace_all(mstring_t& out, const string& pattern,
                            const string& replacement) const {
    K_ASSERT(&out != this, "replace_all: out must be another string than the source.");
    uint32_t pattern_len = pattern.length();
    K_ASSERT(pattern_len != 0, "replace_all: the pattern must not be empty.");
    uint32_t replacement_len = replacement.length();
    // pattern and replacement must not view out's buffer, since they are read after this clears
    // it.
    out.assign(string());
    const char* text = c_str();
    uint32_t at = 0;
    uint32_t from = 0;
    // at follows the end of out and from the unread source. Replacing "-" by "::" in "a-b-c" moves
    // them to 3 and 2, then to 6 and 4, before the tail "c" is written. Inserted text is never
    // searched, so a replacement may contain the pattern.
    for (const char* hit = strstr(text, pattern.c_str()); hit;
         hit = strstr(text + from, pattern.c_str())) {
        uint32_t chunk = static_cast<uint32_t>(hit - text) - from;
        if (!out.assign_range(string(text + from), at, 0, chunk) ||
            !out.assign_range(replacement, at + chunk, 0, STRING_WHOLE))
            return false;
        at += chunk + replacement_len;
        from += chunk + pattern_len;
    }
    return out.assign_range(string(text + from), at, 0, STRING_WHOLE);
}

uint32_t mstring_t::replace_char(char from, char to) {
    // The length is taken once, so with to = 0 the loop still visits the characters behind the
    // first replaced one.
    uint32_t len = length(capacity());
    char* text = chars();
    for (uint32_t i = 0; i < len; ++i) {
        if (text[i] == from)
            text[i] = to;
    }
    return len;
}

void mstring_t::string_trim() {
    uint32_t len = length();
    uint32_t first = 0;
    while (first < len && is_ws(data[first]))
        ++first;
    if (first == len) {
        terminate_at(0);
        return;
    }
    // A character that is not blank exists at first, so the result cannot be -1. For "  ab " first
    // is 2 and last is 3, which keeps 2 characters.
    int32_t last = string_find_last_not_ws(first);
    uint32_t kept = static_cast<uint32_t>(last) - first + 1;
    memmove(chars(), data + first, kept);
    chars()[kept] = 0;
}

int32_t mstring_t::string_find_last_not_ws(uint32_t from) const {
    uint32_t len = length();
    // i stays one above the tested index, so the unsigned count can stop at from = 0 without
    // wrapping.
    for (uint32_t i = len; i > from; --i) {
        if (!is_ws(data[i - 1]))
            return static_cast<int32_t>(i - 1);
    }
    return -1;
}

} // namespace kelvo
