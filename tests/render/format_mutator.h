// Seeded mutations of valid files for the parsers' fuzz tests: bit flips, cuts, insertions of
// random bytes and of the language's own tokens.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace kelvo {

class mutator_t {
  public:
    mutator_t(uint32_t seed, std::vector<std::string> tokens)
        : random(seed), dictionary(std::move(tokens)) {}

    std::string mutate(std::string s) {
        const int steps = 1 + int(random() % 4);
        for (int i = 0; i < steps; ++i) {
            const size_t at = s.empty() ? 0 : random() % (s.size() + 1);
            switch (random() % 5) {
            case 0: // flip bits of one byte
                if (at < s.size())
                    s[at] = char(s[at] ^ (1 << (random() % 8)));
                break;
            case 1: // cut the tail
                s.resize(at);
                break;
            case 2: // cut a range
                s.erase(at, random() % 16);
                break;
            case 3: // insert random bytes
                s.insert(at, random_bytes(1 + random() % 8));
                break;
            default: // insert a token of the language
                s.insert(at, dictionary[random() % dictionary.size()]);
                break;
            }
        }
        return s;
    }

  private:
    std::string random_bytes(size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i)
            out += char(random() & 0xFF);
        return out;
    }

    std::mt19937 random;
    std::vector<std::string> dictionary;
};

} // namespace kelvo
