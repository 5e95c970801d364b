#include "platform/plat_memory.h"

#include <cerrno>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>

namespace kelvo {

void* plat_vm_alloc(uint64_t size, int32_t* error) {
    if (size == 0 || size > SIZE_MAX) {
        *error = EINVAL;
        return nullptr;
    }
    void* base =
        mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        *error = errno;
        return nullptr;
    }
    return base;
}

void plat_vm_free(void* base, uint64_t size) {
    if (base)
        munmap(base, size_t(size));
}

void* plat_heap_alloc(size_t size) {
    return malloc(size);
}

void* plat_heap_realloc(void* block, size_t size) {
    // The host frees the block on a size of 0; here null always means failure.
    return realloc(block, size ? size : 1);
}

void plat_heap_free(void* block) {
    free(block);
}

void plat_heap_keep_freed() {
    // Up to 256 MiB free at the top of the heap stays mapped, and blocks up to the largest
    // threshold the allocator takes (32 MiB) come from the heap rather than from mappings of
    // their own that each free unmaps.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
}

size_t plat_heap_block_size(const void* block) {
    return block ? malloc_usable_size(const_cast<void*>(block)) : 0;
}

} // namespace kelvo
