/*
 * Loads data files that may be stored enciphered and gives back their plain bytes in one
 * zero-terminated block. The loading path reads the whole file into a buffer, looks for the
 * header, then either hands that same buffer on or deciphers into a second one. Header check and
 * decoding also work on bytes already in memory, where no file is involved. Buffers belong to the
 * caller once returned.
 */
#include "ufs/cipher.h"

#include "kernel/msg.h"
#include "ufs/cipher_scramble.h"
#include "ufs/ufs.h"

#include <cinttypes>
#include <cstring>
#include <new>

namespace kelvo {

cipher_buffer_t* cipher_buffer_t::make(uint32_t length) {
    // The sum is done in size_t, so a length near UINT32_MAX cannot wrap. A length of 5 takes 4 +
    // 5 + 1 = 10 bytes.
    void* block = ::operator new(sizeof(cipher_buffer_t) + size_t(length) + 1, std::nothrow);
    if (!block)
        return nullptr;
    auto* buffer = new (block) cipher_buffer_t{length};
    buffer->data()[length] = 0;
    return buffer;
}

// The block is larger than the type, so it goes back whole through the unsized global delete,
// matching the operator new in make.
void cipher_buffer_t::operator delete(void* block) {
    ::operator delete(block);
}

uint32_t cipher_check_header(const void* data, size_t size, cipher_header_t* out) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The size test comes first so that shorter data is not read past its end. The version is
    // compared byte by byte, which makes it independent of the host's byte order.
    if (size >= CIPHER_HEADER_SIZE && memcmp(bytes, "3nK", 3) == 0 && bytes[3] == 1 &&
        bytes[4] == 0) {
        out->kind = CIPHER_KIND_ENCIPHERED;
        out->parameter = bytes[5];
        return CIPHER_HEADER_SIZE;
    }
    out->kind = CIPHER_KIND_PLAIN;
    out->parameter = 0;
    return 0;
}

cipher_buffer_t* cipher_decode(const void* data, size_t size, const cipher_header_t* header) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    cipher_header_t own;
    if (!header) {
        const uint32_t skip = cipher_check_header(data, size, &own);
        bytes += skip;
        size -= skip;
        header = &own;
    }
    if (size > UINT32_MAX)
        return nullptr;
    cipher_buffer_t* out = cipher_buffer_t::make(uint32_t(size));
    if (!out)
        return nullptr;
    if (header->kind == CIPHER_KIND_ENCIPHERED)
        cipher_descramble(bytes, out->data(), size, header->parameter);
    else if (size != 0)
        memcpy(out->data(), bytes, size);
    return out;
}

int32_t cipher_read_file(const string& path, auto_ptr_t<cipher_buffer_t>& out) {
    // Cleared before anything can fail, so a caller that gets -1 also finds out empty.
    out.reset();
    auto_ptr_t<file_t> file(fs_open(path));
    if (!file) {
        msg_error("[cipher_read_file] cannot open : %s", path.c_str());
        return -1;
    }
    const uint64_t size = file->get_size();
    // The size is answered as an i32: anything larger cannot be told from a failure.
    if (size > uint64_t(INT32_MAX)) {
        msg_error("[cipher_read_file] failed to open : %s (Size %" PRIu64 " too big!)",
                  path.c_str(), size);
        return -1;
    }
    out.reset(cipher_buffer_t::make(uint32_t(size)));
    if (!out) {
        msg_error("[cipher_file_read] failed to allocate buffer memory (%zu bytes)", size_t(size));
        return -1;
    }
    // An empty file skips the read and returns 0, which is success with a buffer of length 0.
    if (size != 0 && !file->read_at(out->data(), size_t(size), 0)) {
        msg_error("[cipher_file_read] failed to read %s", path.c_str());
        out.reset();
        return -1;
    }
    return int32_t(size);
}

cipher_buffer_t* cipher_load_file(const string& path) {
    auto_ptr_t<cipher_buffer_t> raw;
    if (cipher_read_file(path, raw) < 0)
        return nullptr;
    cipher_header_t header;
    const uint32_t skip = cipher_check_header(raw->data(), raw->length, &header);
    if (header.kind != CIPHER_KIND_ENCIPHERED)
        return raw.release();
    // Passing the header stops cipher_decode from looking for another one in the scrambled bytes.
    // A 106-byte file yields 100 plain bytes, and raw is freed on return.
    return cipher_decode(raw->data() + skip, raw->length - skip, &header);
}

} // namespace kelvo
