// Every copy version against the portable one (the run-time library's copy) over sizes from a
// cache line to well past the caches, with an unaligned destination.
#include "kernel/cpu/mem_copy.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace kelvo {
namespace {

// Times one copy routine, fixed at compile time as a template argument, on a block whose size is
// the benchmark's argument. The macro below registers a routine under its own name with five
// sizes, so the results line up by size across versions.
template <mem_copy_fn_t copy>
void BM_copy(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    // The 64 spare bytes leave room for the offsets: the copy reads up to src[size] and writes up
    // to dst[size + 2].
    std::vector<uint8_t> src(size + 64, 0x5A);
    std::vector<uint8_t> dst(size + 64);
    for (auto _ : state) {
        copy(dst.data() + 3, src.data() + 1, size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// The sizes are 256 bytes, 4 KiB, 64 KiB, 1 MiB and 16 MiB.
#define KELVO_COPY_BENCHMARK(fn)                                                                   \
    BENCHMARK(BM_copy<fn>)                                                                         \
        ->Name(#fn)                                                                                \
        ->Arg(256)                                                                                 \
        ->Arg(4 << 10)                                                                             \
        ->Arg(64 << 10)                                                                            \
        ->Arg(1 << 20)                                                                             \
        ->Arg(16 << 20)

KELVO_COPY_BENCHMARK(mem_copy_portable);
KELVO_COPY_BENCHMARK(mem_copy_mmx);
KELVO_COPY_BENCHMARK(mem_copy_3dnow);
KELVO_COPY_BENCHMARK(mem_copy_mmxext);
KELVO_COPY_BENCHMARK(mem_copy_sse);

} // namespace
} // namespace kelvo
