// A writer of ".btr" k-DOP tree files for tests and fuzz seeds: nodes as bytes, put together
// depth-first as the format lays them out. Corners are written as given (the file stores z
// negated; the writer does not negate).
#pragma once

#include "kernel/math/math_types.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace btr_test {

inline void put(std::string& out, const void* p, size_t n) {
    out.append(static_cast<const char*>(p), n);
}

inline std::string leaf(const kelvo::vec3_t& a, const kelvo::vec3_t& b,
                        const std::vector<uint32_t>& entries = {}) {
    std::string out(1, '\0');
    put(out, &a, 12);
    put(out, &b, 12);
    const uint16_t n = uint16_t(entries.size());
    put(out, &n, 2);
    put(out, entries.data(), 4 * entries.size());
    return out;
}

inline std::string inner(const std::string& first, const std::string& second, char kind = 1) {
    return std::string(1, kind) + first + second;
}

// A balanced tree over count leaves along x, leaf i spanning x from i to i + 1 with entries
// 2i and 2i + 1.
inline std::string row(uint32_t first, uint32_t count) {
    if (count == 1)
        return leaf({float(first), 0, 0}, {float(first + 1), 1, -1}, {2 * first, 2 * first + 1});
    const uint32_t half = count / 2;
    return inner(row(first, half), row(first + half, count - half));
}

// count inner nodes, each with a leaf as its second subtree: a tree count levels deep.
inline std::string chain(uint32_t count) {
    std::string out(count, '\x01');
    const std::string tail = leaf({0, 0, 0}, {1, 1, 1}, {7});
    out += tail;
    for (uint32_t i = 0; i < count; ++i)
        out += tail;
    return out;
}

} // namespace btr_test
