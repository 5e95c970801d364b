/*
 * Formatting into a string runs vsnprintf twice, first to measure and then to write, so that a
 * growing string can reserve the exact size in between. The bounded variant writes once into the
 * caller's buffer and reports a cut from the returned length.
 */
#include "k3core/strings/strings_mutable_impl.h"

#include <cstdio>

namespace kelvo {

bool mstring_t::format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    bool ok = vformat(fmt, args);
    va_end(args);
    return ok;
}

bool mstring_t::vformat(const char* fmt, va_list args) {
    va_list measure;
    // Measuring uses up its argument list, so it works on a copy and leaves args for the writing
    // pass.
    va_copy(measure, args);
    int needed = vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (needed <= 0) {
        // An empty result needs no room, so an empty heap string stays unallocated.
        terminate_at(0);
        return needed == 0;
    }
    // The result of reserve is not needed: after a failed allocation the old capacity still bounds
    // the write, and the final comparison reports the cut.
    if (can_grow())
        reserve(static_cast<uint32_t>(needed) + 1);
    uint32_t cap = capacity();
    if (cap == 0)
        return false;
    int written = vsnprintf(chars(), cap, fmt, args);
    if (written < 0) {
        chars()[0] = 0;
        return false;
    }
    return static_cast<uint32_t>(written) < cap;
}

bool string_format_bounded(char* buffer, uint32_t size, const char* fmt, ...) {
    if (size == 0)
        return false;
    va_list args;
    va_start(args, fmt);
    int written = vsnprintf(buffer, size, fmt, args);
    va_end(args);
    if (written < 0) {
        buffer[0] = 0;
        return false;
    }
    return static_cast<uint32_t>(written) < size;
}

} // namespace kelvo
