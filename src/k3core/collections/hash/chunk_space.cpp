/*
 * Carves one block into chunks and keeps a record for each in address order, so that the chunks
 * cover the block without gaps. Free chunks are also threaded on a second list, which allocation
 * searches; it splits what it takes, and freeing joins neighbours again. When nothing fits, the
 * used chunks are packed into a larger block. The free-byte total must match the free chunks,
 * since it sizes that block.
 */
#include "k3core/collections/hash/chunk_space.h"

#include "k3core/collections/pools/blocks.h"
#include "kernel/assert.h"
#include "kernel/msg.h"

#include <cmath>
#include <cstring>
#include <new>

namespace kelvo {
namespace {

// Shared by every arena and never destroyed, so that arenas living in static objects can still
// give their records back at exit; the pool stays reachable for the leak checker.
node_pool_t& chunk_record_pool() {
    static node_pool_t* pool = new node_pool_t(sizeof(chunk_space_t::chunk_t), 16);
    return *pool;
}

} // namespace

chunk_space_t::chunk_space_t(uint32_t size) : records_(chunk_record_pool()) {
    if (size == 0)
        return;
    // In 64 bits a size near 2^32 is refused instead of wrapping to 0; 5 becomes 8. After a
    // failure the arena is simply empty, and the next alloc tries a new block.
    const uint64_t rounded = (uint64_t(size) + 3) & ~uint64_t(3);
    char* block = rounded <= UINT32_MAX ? static_cast<char*>(block_alloc(rounded)) : nullptr;
    if (!block) {
        msg_error("[chunk_space] cannot allocate enough memory (%zu)", size_t(rounded));
        return;
    }
    chunk_t* chunk = new_record();
    if (!chunk) {
        block_free(block);
        return;
    }
    block_ = block;
    block_size_ = uint32_t(rounded);
    chunk->data = block;
    chunk->size = block_size_;
    chunk->is_free = true;
    records_.link_before(chunk, nullptr);
    free_list_push(chunk);
    free_bytes_ = block_size_;
}

chunk_space_t::~chunk_space_t() {
    records_.clear();
    block_free(block_);
    block_free(previous_);
}

chunk_space_t::chunk_t* chunk_space_t::alloc(uint32_t n) {
    chunk_t* found = nullptr;
    // The total is only a quick test: enough free bytes may be spread over chunks that are each
    // too small. The search meets the latest pushed chunk first, not the lowest address.
    if (free_bytes_ >= n)
        for (chunk_t* chunk = free_head_; chunk && !found; chunk = chunk->free_next)
            if (chunk->size >= n)
                found = chunk;
    if (!found)
        return alloc_recreated(n);
    // The remainder is linked right after found, which keeps address order for merging: 12 free
    // bytes asked for 8 leave 4. Its record is taken before anything changes, so a failure leaves
    // the arena as it was.
    if (found->size > n) {
        chunk_t* rest = new_record();
        if (!rest)
            return nullptr;
        rest->data = found->data + n;
        rest->size = found->size - n;
        rest->is_free = true;
        records_.link_after(rest, found);
        free_list_push(rest);
        found->size = n;
    }
    free_list_unlink(found);
    found->is_free = false;
    free_bytes_ -= n;
    return found;
}

chunk_space_t::chunk_t* chunk_space_t::alloc_recreated(uint32_t n) {
    // (block size + n - free bytes) * 1.25 in single precision, rounded half to even (the
    // default rounding mode), then up to a multiple of 4.
    const uint32_t used = block_size_ - free_bytes_;
    // An empty arena asked for 8 gives 10, then 12; with 8 used and 2 wanted, 12.5 rounds to 12.
    const float grown = float(uint64_t(used) + n) * 1.25f;
    const uint64_t size = (uint64_t(std::nearbyint(grown)) + 3) & ~uint64_t(3);

    char* block = size <= UINT32_MAX ? static_cast<char*>(block_alloc(size)) : nullptr;
    if (!block) {
        msg_error("[chunk_space] cannot allocate enough memory (%zu)", size_t(size));
        return nullptr;
    }
    // Both records are obtained before the old block is touched, so a failure only has to give
    // back what was taken.
    chunk_t* chunk = new_record();
    chunk_t* rest = chunk ? new_record() : nullptr;
    if (!rest) {
        if (chunk)
            chunk_record_pool().free(chunk);
        block_free(block);
        return nullptr;
    }

    char* out = block;
    pool_list_node_t* node = records_.head();
    while (node) {
        // Read now, because a free record leaves the list below.
        pool_list_node_t* next = node->next;
        chunk_t* record = static_cast<chunk_t*>(node);
        if (record->is_free) {
            records_.remove(record);
        } else {
            if (record->size != 0)
                std::memcpy(out, record->data, record->size);
            record->data = out;
            out += record->size;
        }
        node = next;
    }
    // The records on this list are gone, so it is dropped whole.
    free_head_ = nullptr;
    block_free(previous_);
    previous_ = block_;
    block_ = block;
    block_size_ = uint32_t(size);

    // is_free needs no store: new_record zeroes the record, which marks it used.
    chunk->data = out;
    chunk->size = n;
    records_.link_before(chunk, nullptr);
    // used was measured before block_size_ changed. The result is 0 only when used and n are both
    // 0.
    const uint32_t rest_size = block_size_ - used - n;
    if (rest_size != 0) {
        rest->data = out + n;
        rest->size = rest_size;
        rest->is_free = true;
        records_.link_before(rest, nullptr);
        free_list_push(rest);
    } else {
        chunk_record_pool().free(rest);
    }
    free_bytes_ = rest_size;
    return chunk;
}

void chunk_space_t::free(chunk_t* chunk) {
    K_ASSERT(chunk && !chunk->is_free, "Bad argument: chunk is null or already free.");
    chunk->is_free = true;
    free_bytes_ += chunk->size;
    // Record neighbours are memory neighbours. A free prev is already on the free list and absorbs
    // chunk: 4 free, 8 freed and 12 free end as 24 in the first record.
    chunk_t* prev = static_cast<chunk_t*>(chunk->prev);
    if (prev && prev->is_free) {
        prev->size += chunk->size;
        records_.remove(chunk);
        chunk = prev;
    } else {
        free_list_push(chunk);
    }
    chunk_t* next = static_cast<chunk_t*>(chunk->next);
    if (next && next->is_free) {
        // The bytes of next are already in free_bytes_, so only the sizes are joined.
        chunk->size += next->size;
        free_list_unlink(next);
        records_.remove(next);
    }
}

void chunk_space_t::release_previous() {
    block_free(previous_);
    previous_ = nullptr;
}

chunk_space_t::chunk_t* chunk_space_t::new_record() {
    void* storage = chunk_record_pool().alloc();
    return storage ? new (storage) chunk_t{} : nullptr;
}

void chunk_space_t::free_list_push(chunk_t* chunk) {
    chunk->free_prev = nullptr;
    chunk->free_next = free_head_;
    if (free_head_)
        free_head_->free_prev = chunk;
    free_head_ = chunk;
}

void chunk_space_t::free_list_unlink(chunk_t* chunk) {
    (chunk->free_prev ? chunk->free_prev->free_next : free_head_) = chunk->free_next;
    if (chunk->free_next)
        chunk->free_next->free_prev = chunk->free_prev;
    chunk->free_next = chunk->free_prev = nullptr;
}

} // namespace kelvo
