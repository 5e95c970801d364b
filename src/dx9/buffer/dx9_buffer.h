// The storage of engine buffer records on the Direct3D 9 device: a vertex buffer, or an index
// buffer of 16-bit indices for records with the index flag. Dynamic records live in the default
// pool with dynamic, write-only usage; the others in the device's static pool, write-only.
//
// Locks: a static record locks with no system lock; a dynamic one discards when its record
// carries the discard flag (set by open, cleared by every successful lock) and otherwise
// promises not to overwrite data in use. A failed lock is logged and answers null.
#pragma once

#include "dx9/dx9_com.h"
#include "render/front/gfx_buffer.h"

#include <d3d9.h>

#include <cstdint>

namespace kelvo::dx9 {

struct device_t;

struct buffer_t : r_buffer_base_t {
    buffer_t(gfx_buffer_t* owner, device_t* owner_device);
    // Sets the record's discard flag and locks the whole buffer.
    void* open() override;
    // Unlocks; nothing when not locked.
    void close() override;
    // Writes the record's size of bytes through open and close; nothing when the lock fails.
    void fill(const void* data) override;
    void refill() override { call_refill(); }
    // Locks length bytes from offset with the record's lock flags and keeps the pointer; null
    // when Direct3D refuses.
    void* lock(uint32_t offset, uint32_t length);
    // The Lock flags the record asks for now.
    DWORD lock_flags() const;

    device_t* device;
    void* locked = nullptr;
    uint32_t size;

  protected:
    virtual HRESULT lock_range(uint32_t offset, uint32_t length, void** data, DWORD flags) = 0;
    virtual HRESULT unlock_range() = 0;
    virtual const char* lock_failure() const = 0;
    DWORD usage() const;
    D3DPOOL pool(D3DPOOL static_pool, D3DPOOL dynamic_pool) const;
};

struct vertex_buffer_t : buffer_t {
    // Creates the vertex buffer; a refusal is logged with the size and pool and is fatal.
    vertex_buffer_t(gfx_buffer_t* owner, device_t* owner_device);
    ~vertex_buffer_t() override;

    com_pointer_t<IDirect3DVertexBuffer9> buffer;

  protected:
    HRESULT lock_range(uint32_t offset, uint32_t length, void** data, DWORD flags) override;
    HRESULT unlock_range() override;
    const char* lock_failure() const override { return "Failed to lock vertex buffer."; }
};

struct index_buffer_t : buffer_t {
    // Creates the index buffer; a refusal is logged with the size and pool and is fatal.
    index_buffer_t(gfx_buffer_t* owner, device_t* owner_device);
    ~index_buffer_t() override;

    com_pointer_t<IDirect3DIndexBuffer9> buffer;

  protected:
    HRESULT lock_range(uint32_t offset, uint32_t length, void** data, DWORD flags) override;
    HRESULT unlock_range() override;
    const char* lock_failure() const override { return "Failed to lock index buffer."; }
};

} // namespace kelvo::dx9
