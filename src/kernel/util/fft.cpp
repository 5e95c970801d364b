/*
 * Computes power-of-two Fourier transforms by reordering the input into bit-reversed order and
 * then merging ever longer blocks with butterflies. The one-dimensional transform reads its
 * factors from a table built beforehand, so a caller must fill that table first. The
 * two-dimensional one builds it once, transforms the rows in place and passes the columns through
 * a scratch array.
 */
#include "kernel/util/fft.h"

#include "kernel/assert.h"

#include <cmath>
#include <cstddef>
#include <new>

namespace kelvo {

namespace {

// Bit 0 enters r first and is pushed up to bit 7 by the later shifts, so 0x01 becomes 0x80.
uint8_t reverse_byte(uint32_t b) {
    uint32_t r = 0;
    for (unsigned i = 0; i < 8; ++i) {
        r = (r << 1) | ((b >> i) & 1u);
    }
    return static_cast<uint8_t>(r);
}

struct byte_reversal_t {
    uint8_t table[256];
    byte_reversal_t() {
        for (uint32_t i = 0; i < 256; ++i) {
            table[i] = reverse_byte(i);
        }
    }
};

// Reverses each byte by table and swaps the byte order, which together reverse all 32 bits. The
// table is filled on the first call.
uint32_t reverse_u32(uint32_t v) {
    static const byte_reversal_t reversal;
    const uint8_t* t = reversal.table;
    return (uint32_t(t[v & 0xFF]) << 24) | (uint32_t(t[(v >> 8) & 0xFF]) << 16) |
           (uint32_t(t[(v >> 16) & 0xFF]) << 8) | uint32_t(t[v >> 24]);
}

} // namespace

void fft_twiddles(uint32_t log2_n, fft_complex_t* table) {
    K_ASSERT(log2_n < 32, "Bad argument: the transform length must be below 2^32.");
    const uint32_t n = 1u << log2_n;
    uint32_t out = 0;
    // For log2_n = 31 the shift after the last stage wraps length to 0, which is still <= n; the
    // second test ends the loop.
    for (uint32_t length = 2; length <= n && length != 0; length <<= 1) {
        for (uint32_t i = 0; i < length / 2; ++i) {
            const double angle = 2.0 * 3.14159265358979323846 * i / length;
            table[out++] = {static_cast<float>(std::cos(angle)),
                            static_cast<float>(std::sin(angle))};
        }
    }
}

void fft_bit_reverse(uint32_t log2_n, fft_complex_t* data) {
    K_ASSERT(log2_n < 32, "Bad argument: the transform length must be below 2^32.");
    // A single value needs no reordering, and the shift by 32 - log2_n below would be by the full
    // width, which is undefined.
    if (log2_n == 0) {
        return;
    }
    const uint32_t n = 1u << log2_n;
    for (uint32_t i = 0; i < n; ++i) {
        // The shift drops the unused low bits of the reversed word: with n = 8, index 1 (001) maps
        // to 4 (100).
        const uint32_t r = reverse_u32(i) >> (32 - log2_n);
        // Each pair is met twice, once from either side; swapping only from the lower index keeps
        // the second visit from undoing the first.
        if (i < r) {
            const fft_complex_t t = data[i];
            data[i] = data[r];
            data[r] = t;
        }
    }
}

void fft_1d(uint32_t log2_n, fft_complex_t* data, const fft_complex_t* twiddles) {
    fft_bit_reverse(log2_n, data);
    const uint32_t n = 1u << log2_n;
    for (uint32_t length = 2; length <= n && length != 0; length <<= 1) {
        const uint32_t half = length / 2;
        // The stages before this one fill 1 + 2 + ... + half / 2 = half - 1 entries.
        const fft_complex_t* w_stage = twiddles + (half - 1);
        for (uint32_t i = 0; i < half; ++i) {
            const fft_complex_t w = w_stage[i];
            for (uint32_t k = 0; k < n; k += length) {
                fft_complex_t& a = data[k + i];
                fft_complex_t& b = data[k + i + half];
                // a and b refer into data, so the product is taken before b is overwritten, and b
                // is written while a still holds its old value.
                const fft_complex_t wb = {w.re * b.re - w.im * b.im, w.re * b.im + w.im * b.re};
                b = {a.re - wb.re, a.im - wb.im};
                a = {a.re + wb.re, a.im + wb.im};
            }
        }
    }
}

bool fft_2d(fft_complex_t* data, uint32_t log2_rows, uint32_t log2_columns) {
    K_ASSERT(log2_rows < 32 && log2_columns < 32,
             "Bad argument: the transform length must be below 2^32.");
    const uint32_t rows = 1u << log2_rows;
    const uint32_t columns = 1u << log2_columns;
    const uint32_t longest = rows > columns ? rows : columns;
    // One twiddle table large enough for both lengths serves both: a table for n begins with
    // the table for n / 2.
    auto* twiddles = new (std::nothrow) fft_complex_t[longest];
    auto* column = new (std::nothrow) fft_complex_t[rows];
    if (twiddles == nullptr || column == nullptr) {
        // Either allocation may have failed alone; delete[] accepts the null one.
        delete[] twiddles;
        delete[] column;
        return false;
    }
    fft_twiddles(log2_rows > log2_columns ? log2_rows : log2_columns, twiddles);
    if (columns > 1) {
        for (uint32_t r = 0; r < rows; ++r) {
            fft_1d(log2_columns, data + size_t(r) * columns, twiddles);
        }
    }
    if (rows > 1) {
        for (uint32_t c = 0; c < columns; ++c) {
            for (uint32_t r = 0; r < rows; ++r) {
                // Gathers the column into consecutive elements, since fft_1d has no stride.
                column[r] = data[size_t(r) * columns + c];
            }
            fft_1d(log2_rows, column, twiddles);
            for (uint32_t r = 0; r < rows; ++r) {
                data[size_t(r) * columns + c] = column[r];
            }
        }
    }
    delete[] twiddles;
    delete[] column;
    return true;
}

} // namespace kelvo
