// Block arithmetic shared by the memory manager's files.
#pragma once

#include "kernel/mm/m_manager.h"

#include <cstdint>

namespace kelvo {

using mem_block_t = memory_manager_t::mem_block_t;
using mem_links_t = memory_manager_t::mem_free_links_t;

inline constexpr uint32_t MM_BLOCK_USED = 1;

inline uint32_t mm_block_size(const mem_block_t* block) {
    return block->size & ~MM_BLOCK_USED;
}
inline bool mm_block_used(const mem_block_t* block) {
    return (block->size & MM_BLOCK_USED) != 0;
}
inline uint8_t* mm_data(const mem_block_t* block) {
    return reinterpret_cast<uint8_t*>(const_cast<mem_block_t*>(block)) + MM_BLOCK_HEADER_SIZE;
}
inline mem_block_t* mm_block_at(void* address) {
    return static_cast<mem_block_t*>(address);
}
inline mem_block_t* mm_block_of(void* data) {
    return mm_block_at(static_cast<uint8_t*>(data) - MM_BLOCK_HEADER_SIZE);
}
inline mem_links_t* mm_links(const mem_block_t* block) {
    return reinterpret_cast<mem_links_t*>(mm_data(block));
}
// Where the block's span ends: the next header, or the end of the data for the pool's last
// block (which never carries slack).
inline uint8_t* mm_block_end(const mem_block_t* block) {
    return block->next ? reinterpret_cast<uint8_t*>(block->next)
                       : mm_data(block) + mm_block_size(block);
}
// Links the header at added into the address chain right after block.
inline void mm_link_after(mem_block_t* block, mem_block_t* added) {
    added->prev = block;
    added->next = block->next;
    added->reserved = 0;
    if (block->next)
        block->next->prev = added;
    block->next = added;
}
// Drops the blocks after block up to and including last from the address chain.
inline void mm_unlink_through(mem_block_t* block, mem_block_t* last) {
    block->next = last->next;
    if (last->next)
        last->next->prev = block;
}

} // namespace kelvo
