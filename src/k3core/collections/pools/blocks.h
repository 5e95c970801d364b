// Raw blocks for the node containers (node pools, pooled and dynamic lists, fixed-block
// allocators, the key arena). Every block comes from block_alloc, so a test can make one
// allocation fail and check that the container reports it and stays as it was.
//
// A chunk is one block: a link word to the next chunk, then `count` slots of `stride` bytes.
// A free slot keeps the link to the next free slot in its first word.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvo {

// Null when the block cannot be had. A request of 0 bytes still gives a distinct block.
void* block_alloc(size_t bytes);
void block_free(void* block);

// Test seam: the nth call of block_alloc from now fails (1 = the next one); 0 disarms it.
void block_alloc_fail_at(uint32_t nth);

// Allocates a chunk of count slots, links it in front of *chunks and threads its slots in address
// order in front of *free_slots. False, with both lists unchanged, when the block cannot be had.
bool blocks_add_chunk(void** chunks, void** free_slots, size_t stride, uint32_t count);
// Frees every chunk of the list and empties it.
void blocks_free_chunks(void** chunks);

// Null when the free list is empty.
void* slot_pop(void** free_slots);
void slot_push(void** free_slots, void* slot);

} // namespace kelvo
