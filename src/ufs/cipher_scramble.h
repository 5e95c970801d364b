// The byte transform of enciphered data files, shared by the reader and the tool that writes
// them (tools/encipher.cpp). Header-only and free of engine dependencies for that reason.
//
// The file's parameter byte seeds an 8-bit state. Byte i of the plain data p becomes
//     c = (p + KEY[i % 16]) ^ s       (mod 256)
// and the state then moves on to s = s * 29 + p + 71 (mod 256). The state follows the plain
// text, so a changed byte scrambles everything after it; 29 is odd, so every state can follow
// every other. Descrambling inverts the first step and advances the state the same way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvo {

inline constexpr uint8_t CIPHER_KEY[16] = {0x6B, 0x33, 0xA9, 0x15, 0xD2, 0x7E, 0x40, 0xC8,
                                           0x91, 0x2F, 0xE6, 0x5B, 0x08, 0xB4, 0x73, 0x1D};

inline uint8_t cipher_state_next(uint8_t state, uint8_t plain) {
    return uint8_t(state * 29 + plain + 71);
}

inline void cipher_scramble(const uint8_t* in, uint8_t* out, size_t n, uint8_t parameter) {
    uint8_t state = parameter;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t plain = in[i];
        out[i] = uint8_t(uint8_t(plain + CIPHER_KEY[i % 16]) ^ state);
        state = cipher_state_next(state, plain);
    }
}

inline void cipher_descramble(const uint8_t* in, uint8_t* out, size_t n, uint8_t parameter) {
    uint8_t state = parameter;
    for (size_t i = 0; i < n; ++i) {
        const auto plain = uint8_t(uint8_t(in[i] ^ state) - CIPHER_KEY[i % 16]);
        out[i] = plain;
        state = cipher_state_next(state, plain);
    }
}

} // namespace kelvo
