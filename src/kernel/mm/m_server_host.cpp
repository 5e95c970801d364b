/*
 * Holds the table of host calls behind the pool and the counted heap, and lets it be swapped as a
 * whole through one pointer.
 */
#include "kernel/mm/m_server_local.h"
#include "platform/plat_memory.h"

namespace kelvo {
namespace {

// Filled by position, so the order must match the members of mm_server_host_t.
const mm_server_host_t host_calls = {sys_get_memory_status, plat_vm_alloc,     plat_vm_free,
                                     plat_heap_alloc,       plat_heap_realloc, plat_heap_free,
                                     plat_heap_block_size};
const mm_server_host_t* host = &host_calls;

} // namespace

void mm_server_set_host(const mm_server_host_t* replacement) {
    host = replacement ? replacement : &host_calls;
}

const mm_server_host_t& mm_host() {
    return *host;
}

} // namespace kelvo
