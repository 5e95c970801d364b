// Fixed strings: N bytes inside the object, at most N - 1 characters. They never grow; a
// write that does not fit is cut, terminated and reported false. Used on the stack for
// paths, names and formatted messages.
#pragma once

#include "k3core/strings/strings_mutable_impl.h"

namespace kelvo {

template <uint32_t N>
class string_local_t : public mstring_t {
    static_assert(N >= 1, "A fixed string needs room for its terminator.");

  public:
    string_local_t() : mstring_t(buf) { buf[0] = 0; }
    string_local_t(const char* text) : string_local_t() { assign(string(text)); }
    string_local_t(const string& text) : string_local_t() { assign(text); }
    string_local_t(const string_local_t& other) : string_local_t() { assign(other); }

    string_local_t& operator=(const char* text) {
        assign(string(text));
        return *this;
    }
    string_local_t& operator=(const string& text) {
        assign(text);
        return *this;
    }
    string_local_t& operator=(const string_local_t& other) {
        assign(other);
        return *this;
    }

    bool can_grow() const override { return false; }
    bool reserve(uint32_t n) override { return n <= N; }
    uint32_t capacity() const override { return N; }

  private:
    char buf[N];
};

} // namespace kelvo
