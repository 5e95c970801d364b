// Enciphered data files. SII units and definition files may be stored plain or enciphered:
// a 6-byte header ("3nK", u16 version 1 little-endian, one parameter byte) followed by the
// scrambled bytes, as many as the plain ones. Anything else is plain and used unchanged, so the
// readers hand every file to these functions without knowing which variant it is. The program
// only reads such files; tools/encipher writes them.
#pragma once

#include "k3core/collections/pointers/pointers_auto.h"
#include "k3core/strings/string.h"

#include <cstddef>
#include <cstdint>

namespace kelvo {

inline constexpr uint32_t CIPHER_HEADER_SIZE = 6;

enum : uint32_t { CIPHER_KIND_ENCIPHERED = 2, CIPHER_KIND_PLAIN = 255 };

struct cipher_header_t {
    uint32_t kind;     // CIPHER_KIND_*
    uint8_t parameter; // starting state of the descrambling (enciphered files only)
};

// A length and that many bytes in one block, followed by one zero byte that the length does
// not count (text readers may rely on it). Made by cipher_buffer_t::make; freed with delete.
struct cipher_buffer_t {
    uint32_t length;

    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this + 1); }

    // Null when the memory cannot be had.
    static cipher_buffer_t* make(uint32_t length);
    static void operator delete(void* block);
};

// The header's length: 6 with kind 2 and the parameter when data begins with the tag and
// version 1; else 0 with kind 255.
uint32_t cipher_check_header(const void* data, size_t size, cipher_header_t* out);
// The plain bytes. Without header (null) the header is checked and skipped here; with one, data
// holds the bytes after it. Null when the memory cannot be had or the data has 4 GB or more.
cipher_buffer_t* cipher_decode(const void* data, size_t size, const cipher_header_t* header);
// Reads a whole file through the virtual file system into out (replacing what out held); the
// size, or -1 with an error message.
int32_t cipher_read_file(const string& path, auto_ptr_t<cipher_buffer_t>& out);
// The plain content of a file, enciphered or not; null when it cannot be read.
cipher_buffer_t* cipher_load_file(const string& path);

} // namespace kelvo
