// The ".tobj" writer behind tools/tobjwrite: turns a texture object's description into the
// file's bytes. Header only and free of the engine, so that the tests build their fixtures with
// exactly the tool's code.
//
// A description has one setting per line; blank lines and lines starting with "#" are skipped.
// Settings not given keep their defaults (shown):
//   type 2d                       1d, 2d, rect, 3d, cube or a number 0-255
//   depth default                 default, 16 or 32
//   filter default default default  minification, magnification, mip level:
//                                 nearest, linear, default; the mip level also none
//   address repeat repeat repeat  s, t, r: repeat, clamp, clamp_to_edge, clamp_to_border,
//                                 mirror, mirror_once_clamp, mirror_once_clamp_to_edge
//   alpha16 4bit                  4bit or 1bit: the 16-bit layout with alpha
//   anisotropy on                 off keeps the texture from anisotropic filtering
//   border R G B A                turns the border colour on (default off, 0 0 0 0)
//   detail_bias 0                 -128 to 127
//   map /path/image.tga           one line per map, in order; written as many as given
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace tobj_desc {

inline constexpr uint32_t MAGIC = 0x70B10A01;

inline void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

inline void put_u64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

inline void put_f32(std::string& out, float f) {
    uint32_t v;
    memcpy(&v, &f, sizeof v);
    put_u32(out, v);
}

// The index of word in names (nullptr-terminated), or -1.
inline int word_index(const std::string& word, const char* const* names) {
    for (int i = 0; names[i]; ++i)
        if (word == names[i])
            return i;
    return -1;
}

inline bool parse_int(const std::string& word, long low, long high, long& out) {
    char* end = nullptr;
    out = strtol(word.c_str(), &end, 10);
    return !word.empty() && *end == 0 && out >= low && out <= high;
}

struct description_t {
    uint8_t type = 2;
    uint8_t depth = 0;
    uint8_t filters[3] = {3, 3, 3};
    uint8_t address[3] = {0, 0, 0};
    uint8_t alpha_1bit = 0;
    uint8_t no_anisotropy = 0;
    uint8_t border_enabled = 0;
    float border[4] = {0, 0, 0, 0};
    int8_t detail_bias = 0;
    std::vector<std::string> maps;
};

// The file's bytes: the 40-byte header, then each map name as a u64 length and its characters.
inline std::string write(const description_t& d) {
    std::string out;
    put_u32(out, MAGIC);
    for (float f : d.border)
        put_f32(out, f);
    out += std::string(2, '\0');
    out += char(d.detail_bias);
    out += '\0';
    out += char(d.type);
    out += char(d.depth);
    out += char(d.filters[0]);
    out += char(d.filters[1]);
    out += char(d.filters[2]);
    out += '\0';
    for (uint8_t a : d.address)
        out += char(a);
    out += '\0';
    out += char(d.alpha_1bit);
    out += char(d.no_anisotropy);
    out += char(d.border_enabled);
    out += std::string(3, '\0');
    for (const std::string& map : d.maps) {
        put_u64(out, map.size());
        out += map;
    }
    return out;
}

// Parses a description; false with the line's number and problem in error.
inline bool parse(const std::string& text, description_t& d, std::string& error) {
    static const char* const types[] = {"", "1d", "2d", "rect", "3d", "cube", nullptr};
    static const char* const depths[] = {"default", "16", "32", nullptr};
    static const char* const filters[] = {"nearest", "linear", "none", "default", nullptr};
    static const char* const addresses[] = {"repeat",
                                            "clamp",
                                            "clamp_to_edge",
                                            "clamp_to_border",
                                            "mirror",
                                            "mirror_once_clamp",
                                            "mirror_once_clamp_to_edge",
                                            nullptr};
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty() || w[0][0] == '#')
            continue;
        const std::string& key = w[0];
        const size_t args = w.size() - 1;
        bool ok = true;
        long n = 0;
        if (key == "type" && args == 1) {
            const int i = word_index(w[1], types);
            ok = i > 0 || parse_int(w[1], 0, 255, n);
            d.type = uint8_t(i > 0 ? i : n);
        } else if (key == "depth" && args == 1) {
            const int i = word_index(w[1], depths);
            ok = i >= 0;
            d.depth = uint8_t(i);
        } else if (key == "filter" && args == 3) {
            for (int k = 0; k < 3 && ok; ++k) {
                const int i = word_index(w[1 + k], filters);
                ok = i >= 0 && (i != 2 || k == 2);
                d.filters[k] = uint8_t(i);
            }
        } else if (key == "address" && args >= 1 && args <= 3) {
            for (size_t k = 0; k < args && ok; ++k) {
                const int i = word_index(w[1 + k], addresses);
                ok = i >= 0;
                d.address[k] = uint8_t(i);
            }
        } else if (key == "alpha16" && args == 1 && (w[1] == "4bit" || w[1] == "1bit")) {
            d.alpha_1bit = w[1] == "1bit";
        } else if (key == "anisotropy" && args == 1 && (w[1] == "on" || w[1] == "off")) {
            d.no_anisotropy = w[1] == "off";
        } else if (key == "border" && args == 4) {
            for (int k = 0; k < 4 && ok; ++k) {
                char* end = nullptr;
                d.border[k] = strtof(w[1 + k].c_str(), &end);
                ok = *end == 0;
            }
            d.border_enabled = 1;
        } else if (key == "detail_bias" && args == 1) {
            ok = parse_int(w[1], -128, 127, n);
            d.detail_bias = int8_t(n);
        } else if (key == "map" && args == 1) {
            d.maps.push_back(w[1]);
        } else {
            ok = false;
        }
        if (!ok) {
            error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
            return false;
        }
    }
    return true;
}

} // namespace tobj_desc
