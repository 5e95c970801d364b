/*
 * Gets raw memory from malloc and cuts it into equal slots for the node containers. Chunks and
 * free slots form two singly linked lists whose links lie inside the memory itself, so the caller
 * keeps just two head pointers. blocks_add_chunk extends both lists, and slot_pop and slot_push
 * work at the front of the free list.
 */
#include "k3core/collections/pools/blocks.h"

#include <cstdlib>
#include <cstring>

namespace kelvo {
namespace {

uint32_t g_fail_countdown = 0;

void* link_read(const void* at) {
    void* link;
    std::memcpy(&link, at, sizeof link);
    return link;
}

void link_write(void* at, void* link) {
    std::memcpy(at, &link, sizeof link);
}

} // namespace

void* block_alloc(size_t bytes) {
    // With the countdown at 2, the first call lowers it to 1 and allocates; the second reaches 0
    // and fails. Later calls allocate normally, since 0 means disarmed.
    if (g_fail_countdown != 0 && --g_fail_countdown == 0)
        return nullptr;
    return std::malloc(bytes != 0 ? bytes : 1);
}

void block_free(void* block) {
    std::free(block);
}

void block_alloc_fail_at(uint32_t nth) {
    g_fail_countdown = nth;
}

bool blocks_add_chunk(void** chunks, void** free_slots, size_t stride, uint32_t count) {
    // Guards the size computed below against wrapping; the zero test comes first because count is
    // the divisor.
    if (count == 0 || stride > (SIZE_MAX - sizeof(void*)) / count)
        return false;
    char* chunk = static_cast<char*>(block_alloc(sizeof(void*) + stride * count));
    if (!chunk)
        return false;
    link_write(chunk, *chunks);
    *chunks = chunk;
    char* first = chunk + sizeof(void*);
    for (uint32_t i = 0; i + 1 < count; ++i)
        link_write(first + i * stride, first + (i + 1) * stride);
    link_write(first + size_t(count - 1) * stride, *free_slots);
    *free_slots = first;
    return true;
}

void blocks_free_chunks(void** chunks) {
    while (*chunks) {
        // The link to the next chunk lies in this block, so it is read before the block is freed.
        void* chunk = *chunks;
        *chunks = link_read(chunk);
        block_free(chunk);
    }
}

void* slot_pop(void** free_slots) {
    void* slot = *free_slots;
    if (slot)
        *free_slots = link_read(slot);
    return slot;
}

void slot_push(void** free_slots, void* slot) {
    link_write(slot, *free_slots);
    *free_slots = slot;
}

} // namespace kelvo
