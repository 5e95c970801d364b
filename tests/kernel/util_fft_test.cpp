/*
 * Checks the one- and two-dimensional FFT against a direct double-precision sum over the same
 * input. Random signals feed both sides, and expect_close compares the results element by element.
 * For one dimension the twiddle table must be filled before the transform runs, while fft_2d is
 * called without one. Small hand-worked cases pin the sign of the exponent, the table layout and
 * the bit-reversed order.
 */
#include "kernel/util/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace kelvo {
namespace {

using cd = std::complex<double>;

// X[k] = sum x[m] e^(+2 pi i k m / n), unscaled.
std::vector<cd> naive_dft(const std::vector<cd>& x) {
    const size_t n = x.size();
    std::vector<cd> out(n);
    for (size_t k = 0; k < n; ++k) {
        for (size_t m = 0; m < n; ++m) {
            // The factor repeats every n steps, so the remainder keeps the angle below one full
            // turn: for n = 8, k = 3, m = 5 the product 15 becomes 7, or 7/8 of a turn.
            out[k] += x[m] * std::polar(1.0, 2.0 * std::numbers::pi * double(k * m % n) / double(n));
        }
    }
    return out;
}

std::vector<fft_complex_t> to_floats(const std::vector<cd>& x) {
    std::vector<fft_complex_t> out;
    for (const cd& v : x) {
        out.push_back({float(v.real()), float(v.imag())});
    }
    return out;
}

std::vector<cd> random_signal(std::mt19937& rng, size_t n) {
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<cd> x(n);
    for (cd& v : x) {
        // Rounding to float here means to_floats loses nothing later, so both transforms see
        // identical input.
        v = {float(u(rng)), float(u(rng))};
    }
    return x;
}

void expect_close(const std::vector<fft_complex_t>& got, const std::vector<cd>& expected,
                  double eps) {
    // A size mismatch leaves this helper before the loop can index past the shorter vector.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].re, expected[i].real(), eps) << i;
        EXPECT_NEAR(got[i].im, expected[i].imag(), eps) << i;
    }
}

// Takes the data by value because fft_1d works in place; the caller's signal stays untouched.
std::vector<fft_complex_t> transform(uint32_t log2_n, std::vector<fft_complex_t> data) {
    std::vector<fft_complex_t> twiddles((size_t(1) << log2_n) + 1);
    fft_twiddles(log2_n, twiddles.data());
    fft_1d(log2_n, data.data(), twiddles.data());
    return data;
}

TEST(UtilFftTest, ImpulsesGivePositiveExponent) {
    expect_close(transform(2, {{1, 0}, {0, 0}, {0, 0}, {0, 0}}), {1, 1, 1, 1}, 1e-6);
    // The positive exponent: the second impulse turns counter-clockwise, 1, i, -1, -i.
    expect_close(transform(2, {{0, 0}, {1, 0}, {0, 0}, {0, 0}}), {{1, 0}, {0, 1}, {-1, 0}, {0, -1}},
                 1e-6);
    expect_close(transform(0, {{3, -2}}), {{3, -2}}, 0);
}

TEST(UtilFftTest, TwiddlesAndBitReversalLayout) {
    std::vector<fft_complex_t> w(7);
    fft_twiddles(3, w.data());
    const double h = std::sqrt(0.5);
    // Tables for half-lengths m = 1, 2, 4 lie back to back, each starting at m - 1. Entry j is
    // e^(+pi i j / m), so index 4 (m = 4, j = 1) is (h, h).
    expect_close(w, {{1, 0}, {1, 0}, {0, 1}, {1, 0}, {h, h}, {0, 1}, {-h, h}}, 1e-6);

    std::vector<fft_complex_t> data;
    for (int i = 0; i < 8; ++i) {
        data.push_back({float(i), 0});
    }
    fft_bit_reverse(3, data.data());
    // Index 1 is 001 and reverses to 100, so slot 1 holds 4; palindromes such as 5 (101) stay put.
    const float order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(data[i].re, order[i]);
    }
}

TEST(UtilFftTest, MatchesNaiveDftUnscaled) {
    std::mt19937 rng(2024);
    for (uint32_t log2_n = 0; log2_n <= 10; ++log2_n) {
        SCOPED_TRACE(log2_n);
        const std::vector<cd> x = random_signal(rng, size_t(1) << log2_n);
        // Float rounding grows with log2 n; values reach about n.
        expect_close(transform(log2_n, to_floats(x)), naive_dft(x), 1e-5 * (1 << log2_n) + 1e-5);
    }
}

TEST(UtilFftTest, TwoDimensionsRowsThenColumns) {
    std::mt19937 rng(7);
    struct grid_t {
        uint32_t log2_rows;
        uint32_t log2_columns;
    };
    // The unequal sides expose swapped row and column arguments; a zero exponent reduces that pass
    // to length one.
    for (const grid_t g : {grid_t{2, 3}, grid_t{3, 2}, grid_t{0, 3}, grid_t{3, 0}, grid_t{0, 0}}) {
        SCOPED_TRACE(testing::Message() << g.log2_rows << "x" << g.log2_columns);
        const size_t rows = size_t(1) << g.log2_rows;
        const size_t columns = size_t(1) << g.log2_columns;
        const std::vector<cd> x = random_signal(rng, rows * columns);
        // The naive 2D transform: rows, then columns.
        std::vector<cd> expected(x);
        for (size_t r = 0; r < rows; ++r) {
            std::vector<cd> row(expected.begin() + r * columns,
                                expected.begin() + (r + 1) * columns);
            row = naive_dft(row);
            std::copy(row.begin(), row.end(), expected.begin() + r * columns);
        }
        for (size_t c = 0; c < columns; ++c) {
            std::vector<cd> column(rows);
            for (size_t r = 0; r < rows; ++r) {
                column[r] = expected[r * columns + c];
            }
            column = naive_dft(column);
            for (size_t r = 0; r < rows; ++r) {
                expected[r * columns + c] = column[r];
            }
        }
        std::vector<fft_complex_t> data = to_floats(x);
        ASSERT_TRUE(fft_2d(data.data(), g.log2_rows, g.log2_columns));
        expect_close(data, expected, 1e-4);
    }
}

} // namespace
} // namespace kelvo
