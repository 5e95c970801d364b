// The memory server's process and the seams its tests use.
#pragma once

#include "kernel/mm/m_manager.h"
#include "kernel/process/process.h"
#include "kernel/sys/sys.h"

#include <cstddef>
#include <cstdint>

namespace kelvo {

inline constexpr uint64_t MM_MIB = uint64_t(1) << 20;
inline constexpr uint32_t MM_POOL_SIZE_DEFAULT = uint32_t(400 * MM_MIB);
inline constexpr uint32_t MM_POOL_SIZE_MIN = uint32_t(128 * MM_MIB);
// The pool size is a 32-bit count of bytes: larger requests are capped here.
inline constexpr uint32_t MM_POOL_SIZE_MAX = uint32_t(4095 * MM_MIB);
// Each failed allocation of the pool retries with this much less.
inline constexpr uint32_t MM_POOL_RETRY_STEP = uint32_t(16 * MM_MIB);
// The stopping tick on which the server gives up.
inline constexpr uint32_t MM_STOPPING_TICKS_MAX = 102;

class memory_server_t : public vprocess_t {
  public:
    // Sizes, obtains and registers the pool; exits with -1 when no pool can be had.
    memory_server_t();
    ~memory_server_t() override;

    void system() override;

    void* pool_base = nullptr;
    uint32_t pool_size = 0;
    bool pool_from_heap = false; // else virtual memory
    memory_manager_t manager;
};

// The one server; null while there is none.
extern memory_server_t* memory_server;

// The pool size from "-mm_pool_size" (MiB, when it has exactly one value; 400 MiB otherwise)
// and the machine: at least MM_POOL_SIZE_MIN, else no more than half the physical memory, and
// never above MM_POOL_SIZE_MAX. Computed in 64 bits. A result below MM_POOL_SIZE_MIN means the
// machine is too small.
uint32_t mm_pool_size_choose(const sys_memory_status_t& status);

// The host calls behind the pool and the counted heap; tests install their own (the table must
// outlive its installation), null restores the host's.
struct mm_server_host_t {
    void (*memory_status)(sys_memory_status_t* status);
    void* (*vm_alloc)(uint64_t size, int32_t* error);
    void (*vm_free)(void* base, uint64_t size);
    void* (*heap_alloc)(size_t size);
    void* (*heap_realloc)(void* block, size_t size);
    void (*heap_free)(void* block);
    size_t (*heap_block_size)(const void* block);
};
void mm_server_set_host(const mm_server_host_t* host);
const mm_server_host_t& mm_host();

// The console commands, from one table.
void mm_commands_register();
void mm_commands_unregister();

} // namespace kelvo
