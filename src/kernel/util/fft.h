// Radix-2 fast Fourier transform in one and two dimensions, in place. The kernel has the
// positive exponent, X[k] = sum over m of x[m] e^(+2 pi i k m / n), and nothing is scaled, so a
// transform followed by the one of the conjugate data gives n times the input.
#pragma once

#include <cstdint>

namespace kelvo {

struct fft_complex_t {
    float re;
    float im;
};

// For each stage length L = 2, 4, ..., n and i = 0 .. L/2 - 1: (cos(2 pi i / L), sin(2 pi i / L)),
// in that order: n - 1 values in all. log2_n is at most 31.
void fft_twiddles(uint32_t log2_n, fft_complex_t* table);
// Swaps each element with the one at its index with the lowest log2_n bits reversed.
void fft_bit_reverse(uint32_t log2_n, fft_complex_t* data);
// n = 2^log2_n values; twiddles as made by fft_twiddles for the same n.
void fft_1d(uint32_t log2_n, fft_complex_t* data, const fft_complex_t* twiddles);
// A grid of 2^log2_rows rows of 2^log2_columns values, stored row by row: every row, then every
// column is transformed. False (data unchanged) when the scratch space cannot be had.
bool fft_2d(fft_complex_t* data, uint32_t log2_rows, uint32_t log2_columns);

} // namespace kelvo
