// The pool allocator against the system heap on one workload: 1024 blocks of log-uniform sizes
// from 16 to 8191 bytes are allocated, then 4096 times a random live block is freed and a new
// one allocated in its place, then all are freed. Items processed = allocations.
#include "kernel/mm/m_manager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace kelvo {
namespace {

constexpr uint32_t LIVE_BLOCKS = 1024;
constexpr uint32_t REPLACEMENTS = 4096;
constexpr uint32_t POOL_SIZE = 64u << 20;

struct workload_t {
    std::vector<uint32_t> sizes;   // LIVE_BLOCKS + REPLACEMENTS request sizes
    std::vector<uint32_t> victims; // REPLACEMENTS indices into the live blocks
};

const workload_t& workload() {
    static const workload_t w = [] {
        workload_t made;
        std::mt19937 rng(12345);
        for (uint32_t i = 0; i < LIVE_BLOCKS + REPLACEMENTS; ++i) {
            const uint32_t octave = 16u << (rng() % 9);
            made.sizes.push_back(octave + rng() % octave);
        }
        for (uint32_t i = 0; i < REPLACEMENTS; ++i)
            made.victims.push_back(rng() % LIVE_BLOCKS);
        return made;
    }();
    return w;
}

template <typename A, typename F>
void run_workload(benchmark::State& state, A alloc, F release) {
    const workload_t& w = workload();
    std::vector<void*> live(LIVE_BLOCKS);
    for (auto _ : state) {
        for (uint32_t i = 0; i < LIVE_BLOCKS; ++i)
            live[i] = alloc(w.sizes[i]);
        for (uint32_t i = 0; i < REPLACEMENTS; ++i) {
            void*& slot = live[w.victims[i]];
            release(slot);
            slot = alloc(w.sizes[LIVE_BLOCKS + i]);
        }
        for (void* block : live)
            release(block);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (LIVE_BLOCKS + REPLACEMENTS));
}

// owned: item data (placed low) rather than raw blocks (placed high).
void bench_pool(benchmark::State& state, bool owned) {
    void* memory = aligned_alloc(MM_BLOCK_GRANULARITY, POOL_SIZE);
    memory_manager_t manager;
    manager.add_pool(memory, POOL_SIZE);
    c_item_t owner(&manager);
    c_item_t* item = owned ? &owner : nullptr;
    run_workload(
        state,
        [&](uint32_t size) {
            void* block = manager.alloc_mem(size, item);
            benchmark::DoNotOptimize(block);
            return block;
        },
        [&](void* block) { manager.free_mem(block); });
    manager.remove_pool(memory, POOL_SIZE);
    free(memory);
}

void BM_mm_pool_raw(benchmark::State& state) {
    bench_pool(state, false);
}
void BM_mm_pool_item(benchmark::State& state) {
    bench_pool(state, true);
}
void BM_malloc(benchmark::State& state) {
    run_workload(
        state,
        [](uint32_t size) {
            void* block = malloc(size);
            benchmark::DoNotOptimize(block);
            return block;
        },
        [](void* block) { free(block); });
}

BENCHMARK(BM_mm_pool_raw);
BENCHMARK(BM_mm_pool_item);
BENCHMARK(BM_malloc);

} // namespace
} // namespace kelvo
