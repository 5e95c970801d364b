// Read-only text. `string` is the parameter type for any text a function only reads: a C
// string literal, a heap string and a fixed string all pass as `const string&` without a
// copy. It owns nothing; the text must outlive it. A null pointer reads as the empty text.
#pragma once

#include <cstdint>

namespace kelvo {

// Count meaning "as far as the text goes" for lengths, comparisons and copies.
inline constexpr uint32_t STRING_WHOLE = 0xFFFFFFFFu;

class string {
  public:
    string() : data(nullptr) {}
    string(const char* text) : data(text) {}

    // The text, never null ("" for a null pointer).
    const char* c_str() const { return data ? data : ""; }

    // n = STRING_WHOLE: the full length; else the length found within the first n bytes.
    uint32_t length(uint32_t n = STRING_WHOLE) const;
    // Byte-wise comparison of unsigned characters over at most n of them: -1, 0 or 1.
    int compare(const string& other, uint32_t n = STRING_WHOLE) const;
    bool string_starts_with(const string& prefix) const;
    bool ends_with(const string& suffix) const;
    bool string_equal(const string& other) const;
    bool differs(const string& other) const;

    const char* data;
};

// A non-owning name, usually of a static text (type names). Assigning one into a heap
// string copies the text.
class string_alias_t : public string {
  public:
    string_alias_t() = default;
    explicit string_alias_t(const char* text) : string(text) {}
};

// Names compare their texts byte for byte (the keys of name-keyed maps).
inline bool operator==(const string_alias_t& a, const string_alias_t& b) {
    return a.string_equal(b);
}

} // namespace kelvo
