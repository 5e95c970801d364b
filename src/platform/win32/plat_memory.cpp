#include "platform/plat_memory.h"

#include <windows.h>

#include <cstdlib>
#include <malloc.h>

namespace kelvo {

void* plat_vm_alloc(uint64_t size, int32_t* error) {
    if (size == 0 || size > SIZE_MAX) {
        *error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    // Fresh committed pages are zero-filled by the system.
    void* base = VirtualAlloc(nullptr, size_t(size), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!base)
        *error = int32_t(GetLastError());
    return base;
}

void plat_vm_free(void* base, uint64_t) {
    if (base)
        VirtualFree(base, 0, MEM_RELEASE);
}

void* plat_heap_alloc(size_t size) {
    return malloc(size);
}

void* plat_heap_realloc(void* block, size_t size) {
    // The C library frees the block on a size of 0; here null always means failure.
    return realloc(block, size ? size : 1);
}

void plat_heap_free(void* block) {
    free(block);
}

// The process heap keeps freed blocks for later allocations on its own.
void plat_heap_keep_freed() {
}

size_t plat_heap_block_size(const void* block) {
    return block ? _msize(const_cast<void*>(block)) : 0;
}

} // namespace kelvo
