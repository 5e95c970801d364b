// Writable text. Every string that can be written derives from `mstring_t`, which holds the
// one rule for writing: a string that may grow grows to exactly what it needs (no rounding,
// no doubling); a string that may not grow takes what fits, cuts the rest, stays terminated
// and reports false. A growing string reports false only when an allocation failed; it then
// keeps its old buffer and whatever of the text fitted into it.
#pragma once

#include "k3core/strings/string.h"
#include "kernel/printf_format.h"

#include <cstdarg>
#include <cstdint>

namespace kelvo {

class mstring_t : public string {
  public:
    mstring_t(const mstring_t&) = delete;
    mstring_t& operator=(const mstring_t&) = delete;
    virtual ~mstring_t() = default;

    virtual bool can_grow() const = 0;
    // Makes room for n bytes including the terminator where the string may grow. True when
    // the capacity is at least n afterwards; a failed allocation leaves the string unchanged.
    virtual bool reserve(uint32_t n) = 0;
    // Bytes of the buffer including the terminator.
    virtual uint32_t capacity() const = 0;

    // Byte i of the buffer; i must be below the capacity (not the length).
    char& operator[](uint32_t i);

    // Writes the characters of src from index `from` on, at most count of them, at index at,
    // and terminates there; text after the written range is lost. at must not exceed the
    // current length. The primitive under every assignment and append.
    bool assign_range(const string& src, uint32_t at, uint32_t from, uint32_t count);
    bool assign(const string& src) { return assign_range(src, 0, 0, STRING_WHOLE); }
    bool append(const string& src, uint32_t from = 0, uint32_t count = STRING_WHOLE) {
        return assign_range(src, length(), from, count);
    }
    // c = 0 changes nothing and returns true.
    bool append_char(char c);

    // printf-style formatting of the whole text. A growing string first makes room for the
    // formatted text; a fixed one keeps the first capacity - 1 characters and reports false.
    bool format(const char* fmt, ...) KELVO_PRINTF(2, 3);
    bool vformat(const char* fmt, va_list args);

    // Clears out (which must be another string), then copies this text into it with every
    // occurrence of pattern replaced, left to right without overlaps. pattern must not be
    // empty. False as soon as a write into out was cut.
    bool replace_all(mstring_t& out, const string& pattern, const string& replacement) const;
    // Replaces every occurrence of from by to; returns the number of characters gone through.
    uint32_t replace_char(char from, char to);
    // Removes leading and trailing " \t\n\r\f".
    void string_trim();
    // Index of the last character at or after `from` that is not one of " \t\n\r\f"; -1
    // when there is none.
    int32_t string_find_last_not_ws(uint32_t from) const;

  protected:
    explicit mstring_t(char* buffer) : string(buffer) {}

    char* chars() const { return const_cast<char*>(data); }
    // Writes a terminator at index at when the buffer has that byte; the shared empty
    // buffer of heap strings (capacity 0) is never written.
    void terminate_at(uint32_t at);
};

// Formats into a caller's buffer of size bytes. A text that does not fit is cut and the
// buffer stays terminated (size 0 writes nothing). True when the whole text fitted.
bool string_format_bounded(char* buffer, uint32_t size, const char* fmt, ...) KELVO_PRINTF(3, 4);

} // namespace kelvo
