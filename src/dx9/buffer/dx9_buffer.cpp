/*
 * Creates Direct3D 9 vertex and index buffers for engine buffer records and maps them for writing.
 * The shared base turns the record's flags into usage, pool and lock flags, while the two derived
 * types supply the actual create, Lock and Unlock calls. Data goes in through fill, or through
 * open or lock, a write to the returned pointer, and then close. The discard flag on the record
 * carries state from open to the next successful lock.
 */
#include "dx9/buffer/dx9_buffer.h"

#include "dx9/device/dx9_device.h"
#include "dx9/dx9_error.h"
#include "kernel/assert.h"

#include <cstdio>
#include <cstring>

namespace kelvo::dx9 {
namespace {

// Logs the refused creation with its size and pool; the caller then stops the program.
void log_creation_failure(const char* kind, uint32_t size, D3DPOOL pool, HRESULT result) {
    char message[160];
    snprintf(message, sizeof message, "Failed to allocate %s buffer of %u bytes (pool: %s).", kind,
             size, pool == D3DPOOL_MANAGED ? "managed" : "default");
    log_error(message, result);
}

} // namespace

buffer_t::buffer_t(gfx_buffer_t* owner, device_t* owner_device)
    : r_buffer_base_t(owner), device(owner_device), size(owner->size) {}

DWORD buffer_t::usage() const {
    return (record->flags & GFX_BUFFER_DYNAMIC) ? D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY
                                                : D3DUSAGE_WRITEONLY;
}

D3DPOOL buffer_t::pool(D3DPOOL static_pool, D3DPOOL dynamic_pool) const {
    return (record->flags & GFX_BUFFER_DYNAMIC) ? dynamic_pool : static_pool;
}

DWORD buffer_t::lock_flags() const {
    // Direct3D accepts the discard and no-overwrite flags only for buffers made with dynamic
    // usage, so a static record ignores its discard flag here.
    if (!(record->flags & GFX_BUFFER_DYNAMIC))
        return D3DLOCK_NOSYSLOCK;
    if (record->flags & GFX_BUFFER_DISCARD)
        return D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
    return D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
}

void* buffer_t::open() {
    record->flags |= GFX_BUFFER_DISCARD;
    return lock(0, size);
}

void buffer_t::close() {
    if (!locked)
        return;
    unlock_range();
    locked = nullptr;
}

void buffer_t::fill(const void* data) {
    void* target = open();
    if (!target)
        return;
    // The source must hold at least size bytes, the amount taken from the record at construction.
    memcpy(target, data, size);
    close();
}

void* buffer_t::lock(uint32_t offset, uint32_t length) {
    void* data = nullptr;
    const HRESULT result = lock_range(offset, length, &data, lock_flags());
    if (FAILED(result) || !data) {
        log_error(lock_failure(), result);
        locked = nullptr;
        return nullptr;
    }
    // Clearing only after success leaves a failed discard pending for the next attempt. On a
    // dynamic record, open locks with discard, and a following lock(64, 32) then uses no-overwrite
    // and keeps the earlier bytes.
    record->flags &= ~uint32_t(GFX_BUFFER_DISCARD);
    locked = data;
    return data;
}

vertex_buffer_t::vertex_buffer_t(gfx_buffer_t* owner, device_t* owner_device)
    : buffer_t(owner, owner_device) {
    const D3DPOOL where = pool(device->static_vertex_pool, device_t::dynamic_vertex_pool);
    const HRESULT result =
        device->device->CreateVertexBuffer(size, usage(), 0, where, buffer.receive(), nullptr);
    if (FAILED(result)) {
        log_creation_failure("vertex", size, where, result);
        K_FATAL("Failed to allocate vertex buffer");
    }
}

vertex_buffer_t::~vertex_buffer_t() {
    // The unlock has to happen here, because in the base destructor the override of unlock_range
    // and the buffer pointer would already be gone.
    close();
}

HRESULT vertex_buffer_t::lock_range(uint32_t offset, uint32_t length, void** data, DWORD flags) {
    return buffer->Lock(offset, length, data, flags);
}

HRESULT vertex_buffer_t::unlock_range() {
    return buffer->Unlock();
}

index_buffer_t::index_buffer_t(gfx_buffer_t* owner, device_t* owner_device)
    : buffer_t(owner, owner_device) {
    const D3DPOOL where = pool(device->static_index_pool, device_t::dynamic_index_pool);
    const HRESULT result = device->device->CreateIndexBuffer(size, usage(), D3DFMT_INDEX16, where,
                                                             buffer.receive(), nullptr);
    if (FAILED(result)) {
        log_creation_failure("index", size, where, result);
        K_FATAL("Failed to allocate index buffer");
    }
}

index_buffer_t::~index_buffer_t() {
    close();
}

HRESULT index_buffer_t::lock_range(uint32_t offset, uint32_t length, void** data, DWORD flags) {
    return buffer->Lock(offset, length, data, flags);
}

HRESULT index_buffer_t::unlock_range() {
    return buffer->Unlock();
}

} // namespace kelvo::dx9
