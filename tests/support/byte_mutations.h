// Seeded mutations of valid files and texts for the tests that load damaged data: the same seed
// always gives the same cases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

namespace kelvo {

// One to three steps on s (fewer where s runs empty), each at a random byte: a bit flipped, the
// rest cut, or 1 to 8 random bytes inserted. Kinds 3 .. 3 + extra_kinds - 1 call
// extra(s, at) instead, for the format's own damage.
template <class Extra>
std::string mutate_bytes(std::mt19937& random, std::string s, uint32_t extra_kinds, Extra extra) {
    const int steps = 1 + int(random() % 3);
    for (int i = 0; i < steps && !s.empty(); ++i) {
        const size_t at = random() % s.size();
        switch (random() % (3 + extra_kinds)) {
        case 0:
            s[at] = char(s[at] ^ (1 << (random() % 8)));
            break;
        case 1:
            s.resize(at);
            break;
        case 2:
            s.insert(at, std::string(1 + random() % 8, char(random())));
            break;
        default:
            extra(s, at);
            break;
        }
    }
    return s;
}

// One step on a non-empty text: a byte replaced, the rest cut, or up to 19 bytes of the text
// itself inserted.
inline std::string mutate_text(std::mt19937& random, const std::string& text) {
    std::string mutated = text;
    const size_t at = random() % mutated.size();
    switch (random() % 3) {
    case 0:
        mutated[at] = char(random() % 256);
        break;
    case 1:
        mutated.resize(at);
        break;
    default:
        mutated.insert(at, text.substr(random() % text.size(), random() % 20));
        break;
    }
    return mutated;
}

} // namespace kelvo
