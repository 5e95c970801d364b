// Pool of N-byte blocks for records that are created and freed often. Blocks come from chunks
// whose block count doubles from the constructed count (7 when constructed with 0); chunks are
// freed only by the destructor. Blocks are spaced N rounded up to a pointer's size apart so that
// records holding pointers stay aligned.
#pragma once

#include "k3core/collections/pools/blocks.h"
#include "kernel/assert.h"

#include <cstddef>
#include <cstdint>

namespace kelvo {

template <uint32_t N>
class allocator_dynamic_t {
    static_assert(N >= sizeof(void*), "A block must hold the free-list link.");

  public:
    // count 0 allocates nothing yet; otherwise count blocks are allocated at once, and the
    // program stops when that fails.
    explicit allocator_dynamic_t(uint32_t count = 0);
    ~allocator_dynamic_t() { blocks_free_chunks(&chunks_); }
    allocator_dynamic_t(const allocator_dynamic_t&) = delete;
    allocator_dynamic_t& operator=(const allocator_dynamic_t&) = delete;

    // Uninitialised storage of N bytes; null when a new chunk cannot be allocated.
    void* alloc();
    void free(void* block);

    uint32_t next_chunk_blocks() const { return next_chunk_blocks_; }

  private:
    static constexpr size_t stride = (N + sizeof(void*) - 1) / sizeof(void*) * sizeof(void*);

    bool add_chunk();

    void* free_blocks_ = nullptr;
    void* chunks_ = nullptr;
    uint32_t next_chunk_blocks_;
};

template <uint32_t N>
allocator_dynamic_t<N>::allocator_dynamic_t(uint32_t count) : next_chunk_blocks_(count) {
    if (count == 0)
        next_chunk_blocks_ = 7;
    else if (!add_chunk())
        K_FATAL("Failed to allocate memory for allocator_dynamic_t.");
}

template <uint32_t N>
void* allocator_dynamic_t<N>::alloc() {
    if (!free_blocks_ && !add_chunk())
        return nullptr;
    return slot_pop(&free_blocks_);
}

template <uint32_t N>
void allocator_dynamic_t<N>::free(void* block) {
    K_ASSERT(block, "Bad argument: null block given back to the allocator.");
    slot_push(&free_blocks_, block);
}

template <uint32_t N>
bool allocator_dynamic_t<N>::add_chunk() {
    if (!blocks_add_chunk(&chunks_, &free_blocks_, stride, next_chunk_blocks_))
        return false;
    if (next_chunk_blocks_ <= 0x7FFFFFFFu)
        next_chunk_blocks_ *= 2;
    return true;
}

} // namespace kelvo
