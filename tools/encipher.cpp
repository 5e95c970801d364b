// encipher: writes a data file in the enciphered form the engine reads like a plain one.
//
//   encipher <input> <output> [parameter]
//
// The output is "3nK", version 1 (u16, little-endian), the parameter byte (0 to 255, default
// 0x5C) and the input's bytes scrambled (src/ufs/cipher_scramble.h). Exit code 0 on success,
// 1 on a usage error, 2 when a file cannot be read or written.
#include "replace_file.h"
#include "ufs/cipher_scramble.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool read_all(const char* path, std::vector<uint8_t>& out) {
    FILE* f = fopen(path, "rb");
    if (!f)
        return false;
    uint8_t chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0)
        out.insert(out.end(), chunk, chunk + got);
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: encipher <input> <output> [parameter 0-255]\n");
        return 1;
    }
    long parameter = 0x5C;
    if (argc == 4) {
        char* end = nullptr;
        parameter = strtol(argv[3], &end, 0);
        if (*argv[3] == 0 || *end != 0 || parameter < 0 || parameter > 255) {
            fprintf(stderr, "encipher: parameter must be 0 to 255: %s\n", argv[3]);
            return 1;
        }
    }
    std::vector<uint8_t> plain;
    if (!read_all(argv[1], plain)) {
        fprintf(stderr, "encipher: cannot read %s\n", argv[1]);
        return 2;
    }
    std::vector<uint8_t> out(6 + plain.size());
    out[0] = '3';
    out[1] = 'n';
    out[2] = 'K';
    out[3] = 1;
    out[4] = 0;
    out[5] = uint8_t(parameter);
    kelvo::cipher_scramble(plain.data(), out.data() + 6, plain.size(), uint8_t(parameter));
    std::string error;
    if (!tools::replace_file(argv[2], out.data(), out.size(), error)) {
        fprintf(stderr, "encipher: cannot write %s\n", error.c_str());
        return 2;
    }
    return 0;
}
