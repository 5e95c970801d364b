/*
 * Sets up the memory pool at startup, hands out raw pool memory, and takes everything down again.
 * The constructor creates the unit bank and unit system, picks a pool size, obtains the memory
 * with smaller and smaller requests, and gives it to the manager. While the server is stopping,
 * each tick destroys unused items, up to a fixed number of ticks. The destructor empties the
 * manager before it returns the pool, then deletes the unit system and bank. The free functions at
 * the end reach all this through the global server pointer.
 */
#include "kernel/mm/m_server.h"

#include "kernel/assert.h"
#include "kernel/mm/m_image_loaders.h"
#include "kernel/mm/m_server_local.h"
#include "kernel/msg.h"
#include "kernel/startup/cmdline.h"
#include "platform/plat_memory.h"
#include "units/unit_system.h"

#include <cstdlib>
#include <new>

namespace kelvo {

memory_server_t* memory_server = nullptr;

namespace {

unit_bank_t* mm_unit_bank = nullptr;
unit_system_t* mm_unit_system = nullptr;
// Calls of system() made while stopping; the constructor resets it, so a new server starts from
// zero.
uint32_t stopping_ticks = 0;

unsigned long long kib(uint64_t bytes) {
    return static_cast<unsigned long long>(bytes / 1024);
}

[[noreturn]] void pool_allocation_failed() {
    msg_error("[mem] Memory allocation failed.");
    exit(-1);
}

} // namespace

// Takes the default or the command line's number of MiB, then applies the limits. The
// half-of-physical-memory limit comes after the minimum and may push the result below it, which
// the constructor treats as a failed allocation.
uint32_t mm_pool_size_choose(const sys_memory_status_t& status) {
    uint64_t size = MM_POOL_SIZE_DEFAULT;
    if (cmdline_find("-mm_pool_size") >= 0 && cmdline_param_count() == 2) {
        // Base 0 accepts hexadecimal as well, so "0x40" means 64 MiB; text that is no number gives
        // 0, which is raised to the minimum.
        const unsigned long long mib = strtoull(cmdline_param(1), nullptr, 0);
        // Saturates rather than wraps, so a huge request is cut down by the limits below and does
        // not turn into a small one.
        size = mib > UINT64_MAX / MM_MIB ? UINT64_MAX : mib * MM_MIB;
    }
    if (size < MM_POOL_SIZE_MIN)
        size = MM_POOL_SIZE_MIN;
    else if (size > status.total_physical / 2)
        size = status.total_physical / 2;
    if (size > MM_POOL_SIZE_MAX) {
        msg_warning("[mem] Memory pool of %lluK does not fit a pool's 32-bit size, using %lluK.",
                    kib(size), kib(MM_POOL_SIZE_MAX));
        size = MM_POOL_SIZE_MAX;
    }
    return uint32_t(size);
}

memory_server_t::memory_server_t() : vprocess_t(0) {
    memory_server = this;
    stopping_ticks = 0;
    mm_unit_bank = new (std::nothrow) unit_bank_t;
    if (mm_unit_bank)
        mm_unit_system = new (std::nothrow) unit_system_t(mm_unit_bank);
    set_name("mm");

    sys_memory_status_t status;
    mm_host().memory_status(&status);
    msg_info("[mem] physical memory detected (%lluK/%lluK)", kib(status.total_physical),
             kib(status.available_physical));
    msg_info("[mem] virtual memory detected (%lluK/%lluK)", kib(status.total_virtual),
             kib(status.available_virtual));

    uint32_t size = mm_pool_size_choose(status);
    if (size < MM_POOL_SIZE_MIN)
        pool_allocation_failed();
    for (;;) {
        msg_info("[mem] Trying to allocate memory pool (%uK)", size / 1024);
        int32_t error = 0;
        pool_base = mm_host().vm_alloc(size, &error);
        // Set anew on every attempt, because the destructor must free the pool the same way it was
        // obtained.
        pool_from_heap = false;
        if (!pool_base) {
            msg_error("[mem] Virtual memory allocation failed... error code %d", int(error));
            msg_info("Using malloc fallback.");
            pool_base = mm_host().heap_alloc(size);
            pool_from_heap = true;
        }
        if (pool_base)
            break;
        // Stops before a step would take the size below the minimum, which also keeps the unsigned
        // subtraction from wrapping.
        if (size < MM_POOL_SIZE_MIN + MM_POOL_RETRY_STEP)
            pool_allocation_failed();
        size -= MM_POOL_RETRY_STEP;
    }
    // The size that was actually obtained, possibly less than the chosen one; removing and freeing
    // the pool need this value.
    pool_size = size;
    manager.add_pool(pool_base, pool_size);
    // What a frame allocates outside the pool (the GL implementation's draw data among it) is
    // kept from frame to frame.
    plat_heap_keep_freed();

    mm_image_loaders_register();
    mm_commands_register();
}

memory_server_t::~memory_server_t() {
    mm_commands_unregister();
    mm_image_loaders_unregister();
    // Comes first because destroy_empty passes over items that still have a hardware copy.
    manager.hw_release(nullptr);
    // Destroying an item can drop the last reference to one the walk has already passed; the
    // second pass picks that one up.
    for (int pass = 0; pass < 2; ++pass) {
        manager.unload_all(nullptr);
        manager.destroy_empty(nullptr);
    }
    // Has to precede the freeing, since the block headers it examines lie inside the pool itself.
    manager.remove_pool(pool_base, pool_size);
    if (pool_from_heap)
        mm_host().heap_free(pool_base);
    else
        mm_host().vm_free(pool_base, pool_size);
    pool_base = nullptr;

    // The units of destroyed items wait in the deferred-destroy list, which goes with the last
    // unit system.
    unit_flush_deferred_destroy();
    // The system was built on the bank, so it goes first.
    delete mm_unit_system;
    mm_unit_system = nullptr;
    delete mm_unit_bank;
    mm_unit_bank = nullptr;
    memory_server = nullptr;
}

void memory_server_t::system() {
    if (stop_state != VPROCESS_STOPPING)
        return;
    mm_image_loaders_flush_unused(manager);
    // Repeated each tick, as items destroyed in one round may leave others unreferenced for the
    // next.
    manager.flush_unused(nullptr);
    if (++stopping_ticks >= MM_STOPPING_TICKS_MAX) {
        manager.dump(MM_DUMP_ITEMS);
        K_FATAL("[mem] Number of safe iterations exceeded, aborting...");
    }
}

void memory_server_start() {
    vprocess_register(new memory_server_t, nullptr);
}

void* mm_alloc(uint32_t size) {
    K_ASSERT(memory_server, "Pool memory requested while the memory server does not exist.");
    // With a null owner the block is never moved by the defragmentation, so the address stays
    // valid until mm_free.
    return memory_server->manager.alloc_mem(size, nullptr);
}

void mm_free(void* block) {
    K_ASSERT(memory_server, "Pool memory freed while the memory server does not exist.");
    memory_server->manager.free_mem(block);
}

unit_bank_t* mm_get_unit_bank() {
    return mm_unit_bank;
}

unit_system_t* mm_get_unit_system() {
    return mm_unit_system;
}

// Gives null when there is no server, where mm_alloc and mm_free assert.
memory_manager_t* mm_get_manager() { return memory_server ? &memory_server->manager : nullptr; }

} // namespace kelvo
