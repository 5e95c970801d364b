/*
 * Wraps the host's heap calls and keeps one running total of block sizes, added after an
 * allocation and subtracted before a free.
 */
#include "kernel/mm/m_server.h"

#include "kernel/mm/m_server_local.h"

#include <cstring>

namespace kelvo {
namespace {

size_t sys_usage_bytes = 0;

void* counted(void* block) {
    sys_usage_bytes += mm_host().heap_block_size(block);
    return block;
}

} // namespace

void* mm_sys_alloc(uint32_t size) {
    return counted(mm_host().heap_alloc(size));
}

void* mm_sys_alloc_zeroed(uint32_t size) {
    void* block = mm_sys_alloc(size);
    if (block)
        memset(block, 0, size);
    return block;
}

void* mm_sys_realloc(void* block, uint32_t size) {
    if (size == 0) {
        mm_sys_free(block);
        return nullptr;
    }
    // Read before the reallocation, because a successful one ends the old block's life. If the
    // reported size goes from 112 to 176, the total loses 112 and gains 176.
    const size_t old_size = mm_host().heap_block_size(block);
    void* moved = mm_host().heap_realloc(block, size);
    // A failed reallocation keeps the old block, and with it its count.
    if (!moved)
        return nullptr;
    sys_usage_bytes -= old_size;
    return counted(moved);
}

void mm_sys_free(void* block) {
    if (!block)
        return;
    // The size has to be asked for while the block still exists.
    sys_usage_bytes -= mm_host().heap_block_size(block);
    mm_host().heap_free(block);
}

size_t mm_sys_usage() {
    return sys_usage_bytes;
}

} // namespace kelvo
