// Key arena of the string hash tables: one block carved into chunks, handed out first fit. When
// no free chunk fits, the arena is re-created with a larger block into which the used chunks are
// copied one after another: their records stay valid, their data addresses change. The block
// replaced by the last re-creation stays readable until release_previous() or the next
// re-creation, so a caller may still copy from data it read before the alloc.
// Chunk records come from one pool shared by all arenas.
#pragma once

#include "k3core/collections/lists/pool_list.h"

#include <cstdint>

namespace kelvo {

class chunk_space_t {
  public:
    struct chunk_t : pool_list_node_t {
        char* data;
        uint32_t size;
        bool is_free;
        chunk_t* free_next;
        chunk_t* free_prev;
    };

    // With a size, one block of that size (rounded up to a multiple of 4) as a single free chunk.
    explicit chunk_space_t(uint32_t size = 0);
    ~chunk_space_t();
    chunk_space_t(const chunk_space_t&) = delete;
    chunk_space_t& operator=(const chunk_space_t&) = delete;

    // A used chunk of exactly n bytes; null (arena unchanged) when no block or record can be
    // had, after logging "[chunk_space] cannot allocate enough memory (<size>)" for a block.
    chunk_t* alloc(uint32_t n);
    // Returns the chunk to the free chunks, merged with free neighbours.
    void free(chunk_t* chunk);
    void release_previous();

    uint32_t block_size() const { return block_size_; }
    uint32_t free_bytes() const { return free_bytes_; }

  private:
    chunk_t* alloc_recreated(uint32_t n);
    chunk_t* new_record();
    void free_list_push(chunk_t* chunk);
    void free_list_unlink(chunk_t* chunk);

    char* block_ = nullptr;
    uint32_t block_size_ = 0;
    char* previous_ = nullptr;
    uint32_t free_bytes_ = 0;
    chunk_t* free_head_ = nullptr;
    pool_list_t records_; // every chunk, in address order
};

} // namespace kelvo
