// The memory server: the process "mm" that owns the resource memory of the program.
//
// `memory_server_start` reserves one large pool (sized from "-mm_pool_size" and the machine's
// physical memory), hands it to the memory manager, creates the unit registry and the unit
// system that resource units live in, registers the image loaders and the console commands
// "mm_dump", "mm_flush", "mm_check", "mm_defrag" and "mm_sys". When no pool of the smallest size
// can be had the program ends with exit code -1.
//
// While stopping, the server flushes unused resources every tick until nothing holds "mm" any
// more (image units hold it while attached to an item); after 101 stopping ticks that did not
// end the stop it dumps the items and stops the program with a fatal assertion.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvo {

class memory_manager_t;
class unit_bank_t;
class unit_system_t;

// Creates the process "mm" and registers it without a parent.
void memory_server_start();
// The manager of the server's pool; null while there is no server.
memory_manager_t* mm_get_manager();

// Raw pool blocks, placed at the high end of the pool. Never null: a request that cannot be
// met stops the program. The server must exist.
void* mm_alloc(uint32_t size);
void mm_free(void* block);

// The system heap, counted: the usage total follows the real (allocator-reported) sizes of the
// live blocks. Null on failure; a failed realloc leaves the block and the total as they were.
void* mm_sys_alloc(uint32_t size);
// The first size bytes cleared.
void* mm_sys_alloc_zeroed(uint32_t size);
// Null block: as mm_sys_alloc. Size 0 frees the block and returns null.
void* mm_sys_realloc(void* block, uint32_t size);
// Null is ignored.
void mm_sys_free(void* block);
// Bytes held by the live counted heap blocks.
size_t mm_sys_usage();

// The registry and the unit system of resource and engine units; null while the server does
// not exist or when their allocation failed.
unit_bank_t* mm_get_unit_bank();
unit_system_t* mm_get_unit_system();

} // namespace kelvo
