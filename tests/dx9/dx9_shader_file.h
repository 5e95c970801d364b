// Compiled shader files made by tests: token streams written with the instruction table's
// register encoding, and the file around them (header, parameter table, codes and names).
#pragma once

#include "dx9/shader_code/dx9_shader_code.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kelvo::dx9_test {

using tokens_t = std::vector<uint32_t>;

// A register operand token.
inline uint32_t reg(uint32_t type, uint32_t index, uint32_t bits) {
    return dx9::SHADER_PARAM | dx9::shader_register_bits(type, index) | bits;
}

struct param_t {
    std::string name; // empty: name offset 0
    uint8_t code;
};

inline void put_u32(std::string& out, size_t at, uint32_t value) {
    memcpy(&out[at], &value, 4);
}

// A shader file: header, table, each parameter's code and name, then the tokens at a 4-byte
// boundary.
inline std::string shader_file(const tokens_t& tokens, const std::vector<param_t>& params = {}) {
    std::string out(24 + 12 * params.size(), '\0');
    memcpy(&out[0], "SHDO", 4);
    put_u32(out, 4, 2);
    put_u32(out, 12, 24);
    put_u32(out, 20, uint32_t(params.size()));
    for (size_t i = 0; i < params.size(); ++i) {
        const size_t entry = 24 + 12 * i;
        put_u32(out, entry + 4, uint32_t(out.size() - entry));
        out.push_back(char(params[i].code));
        if (!params[i].name.empty()) {
            put_u32(out, entry + 8, uint32_t(out.size() - entry));
            out += params[i].name;
            out.push_back('\0');
        }
    }
    out.resize((out.size() + 3) & ~size_t(3), '\0');
    put_u32(out, 8, uint32_t(out.size()));
    for (uint32_t token : tokens)
        out.append(reinterpret_cast<const char*>(&token), 4);
    return out;
}

} // namespace kelvo::dx9_test
