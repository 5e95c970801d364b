// Host memory: committed pages of virtual memory for large pools, and the heap with the real
// size of its blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvo {

// size bytes of read-write memory, committed and zero-filled, page-aligned. Null on failure,
// with the host's error code in *error.
void* plat_vm_alloc(uint64_t size, int32_t* error);
// Gives back memory from plat_vm_alloc; size as it was allocated.
void plat_vm_free(void* base, uint64_t size);

// The heap. Blocks are aligned for any type; null on failure (plat_heap_realloc then leaves the
// old block as it was). Freeing null does nothing.
void* plat_heap_alloc(size_t size);
void* plat_heap_realloc(void* block, size_t size);
void plat_heap_free(void* block);
// The usable size of a live heap block, at least what was asked for; 0 for null.
size_t plat_heap_block_size(const void* block);
// Keeps the heap's freed memory (up to the host's limits) for the next allocations instead of
// giving it back to the system: memory that a frame allocates and frees again is then not
// mapped and faulted in anew every frame.
void plat_heap_keep_freed();

} // namespace kelvo
