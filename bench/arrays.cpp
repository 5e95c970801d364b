// Appending to array_dyn_t against std::vector, for a plain element and one that owns heap memory.
#include "k3core/collections/arrays.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using kelvo::array_dyn_t;

// Each iteration starts from an empty array, so the time covers every growth from zero elements up
// to n and the destructor at the end of the loop body, not just the writes.
void bm_array_dyn_append_u32(benchmark::State& state) {
    const auto n = uint32_t(state.range(0));
    for (auto _ : state) {
        array_dyn_t<uint32_t> a;
        for (uint32_t i = 0; i < n; ++i) {
            // Inserting before index count() puts the element after the last one, so this is an
            // append and no element has to shift.
            a.prepend_copy(a.count(), i);
        }
        // Makes the storage pointer count as used, so the optimizer cannot treat the filled array
        // as dead.
        benchmark::DoNotOptimize(a.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void bm_vector_push_back_u32(benchmark::State& state) {
    const auto n = uint32_t(state.range(0));
    for (auto _ : state) {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < n; ++i) {
            v.push_back(i);
        }
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void bm_array_dyn_append_string(benchmark::State& state) {
    const auto n = uint32_t(state.range(0));
    // The string is built outside the loop, so only its copies are timed.
    const std::string text(40, 'x'); // beyond the small-string buffer: every move hands over
    for (auto _ : state) {
        array_dyn_t<std::string> a;
        for (uint32_t i = 0; i < n; ++i) {
            a.prepend_copy(a.count(), text);
        }
        benchmark::DoNotOptimize(a.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void bm_vector_push_back_string(benchmark::State& state) {
    const auto n = uint32_t(state.range(0));
    const std::string text(40, 'x');
    for (auto _ : state) {
        std::vector<std::string> v;
        for (uint32_t i = 0; i < n; ++i) {
            v.push_back(text);
        }
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Each pair shares its range so that results compare size by size; with the default multiplier of
// 8 the u32 cases run 16, 64, 512, 4096, 32768 and 65536 elements.
BENCHMARK(bm_array_dyn_append_u32)->Range(16, 1 << 16);
BENCHMARK(bm_vector_push_back_u32)->Range(16, 1 << 16);
BENCHMARK(bm_array_dyn_append_string)->Range(16, 1 << 12);
BENCHMARK(bm_vector_push_back_string)->Range(16, 1 << 12);

} // namespace
