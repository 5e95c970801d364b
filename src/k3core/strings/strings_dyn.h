// Heap strings. The buffer is owned and allocated with array new through the allocator
// policy A (static `allocate(n)` returning null on failure, static `release(p)`).
// All empty heap strings share one static buffer holding a single zero byte, recorded with
// capacity 0: it is never written and never freed, so a default-constructed, moved-from or
// destroyed heap string allocates nothing. Text is allocated exactly (length + 1 bytes on
// construction; `reserve` gives exactly what is asked) and buffers never shrink.
#pragma once

#include "k3core/strings/strings_mutable_impl.h"

#include <cstring>
#include <new>

namespace kelvo {

// The single zero byte all empty heap strings point at.
inline char mstring_shared_empty[1] = {0};

struct default_mstring_allocator_t {
    static char* allocate(uint32_t n) { return new (std::nothrow) char[n]; }
    static void release(char* buffer) { delete[] buffer; }
};

template <typename A = default_mstring_allocator_t>
class string_dyn_t : public mstring_t {
  public:
    string_dyn_t() : mstring_t(mstring_shared_empty), buffer_capacity(0) {}
    string_dyn_t(const char* text) : string_dyn_t() { copy_exact(string(text)); }
    string_dyn_t(const string& text) : string_dyn_t() { copy_exact(text); }
    string_dyn_t(const string_dyn_t& other) : string_dyn_t() { copy_exact(other); }
    string_dyn_t(string_dyn_t&& other) noexcept : string_dyn_t() { take(other); }
    ~string_dyn_t() override { release_buffer(); }

    string_dyn_t& operator=(const char* text) {
        assign(string(text));
        return *this;
    }
    string_dyn_t& operator=(const string& text) {
        assign(text);
        return *this;
    }
    string_dyn_t& operator=(const string_dyn_t& other) {
        assign(other);
        return *this;
    }
    string_dyn_t& operator=(string_dyn_t&& other) noexcept {
        if (this != &other) {
            release_buffer();
            take(other);
        }
        return *this;
    }

    bool can_grow() const override { return true; }
    uint32_t capacity() const override { return buffer_capacity; }

    bool reserve(uint32_t n) override {
        if (n <= buffer_capacity)
            return true;
        char* fresh = A::allocate(n);
        if (!fresh)
            return false;
        if (buffer_capacity == 0) {
            fresh[0] = 0;
        } else {
            memcpy(fresh, data, buffer_capacity);
            A::release(chars());
        }
        data = fresh;
        buffer_capacity = n;
        return true;
    }

  private:
    // Construction allocates length + 1 bytes, also for an empty text; a failed allocation
    // leaves the string empty.
    void copy_exact(const string& text) {
        uint32_t len = text.length();
        if (len == STRING_WHOLE || !reserve(len + 1))
            return;
        memcpy(chars(), text.c_str(), len);
        chars()[len] = 0;
    }

    void take(string_dyn_t& other) {
        data = other.data;
        buffer_capacity = other.buffer_capacity;
        other.data = mstring_shared_empty;
        other.buffer_capacity = 0;
    }

    void release_buffer() {
        if (buffer_capacity != 0)
            A::release(chars());
        data = mstring_shared_empty;
        buffer_capacity = 0;
    }

    uint32_t buffer_capacity;
};

using string_heap_t = string_dyn_t<default_mstring_allocator_t>;

} // namespace kelvo
