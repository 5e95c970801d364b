// Engine buffer records: vertex and index data that survive a switch of the render device.
//
// A `gfx_buffer_t` is the engine's handle; its storage is a separate object that points back
// to it. System-memory records (flag 2) keep one zero-filled block of their size for the whole
// life of the record; every other record gets its storage from the current device
// (`buffer_create`), loses it when the device is switched away and gets new storage from the
// next device (gfx_set_device, gfx_front.h), whose driver then asks the record's owner to fill
// it again through the refill callback. Records are made and destroyed by the front
// (gfx_buffer_create / gfx_buffer_destroy), which keeps all of them in one list.
#pragma once

#include <cstdint>

namespace kelvo {

struct r_buffer_base_t;

enum gfx_buffer_flags_t : uint32_t {
    GFX_BUFFER_DYNAMIC = 0x1, // rewritten often
    GFX_BUFFER_SYSTEM_MEMORY = 0x2,
    GFX_BUFFER_VERTEX = 0x4,
    GFX_BUFFER_INDEX = 0x8,
    GFX_BUFFER_USER_MEMORY = 0xC, // vertex and index: client memory, no storage of its own
    GFX_BUFFER_DISCARD = 0x10,    // the next lock may discard the contents (set by open)
    GFX_BUFFER_REFILL = 0x40,     // the data must be filled again (the drivers' flag)
};

struct gfx_buffer_t {
    gfx_buffer_t* next = nullptr;
    gfx_buffer_t* prev = nullptr;
    r_buffer_base_t* storage = nullptr;
    // Called with the record when device storage must be filled again; the callback finds its
    // own argument in the record.
    void (*refill_callback)(gfx_buffer_t* buffer) = nullptr;
    void* refill_arg = nullptr;
    uint32_t size = 0; // bytes
    uint32_t flags = 0;
    int32_t references = 0;
};

// The base of every storage: constructing it with a record makes it that record's storage,
// destroying it leaves the record without storage.
struct r_buffer_base_t {
    explicit r_buffer_base_t(gfx_buffer_t* owner);
    r_buffer_base_t(const r_buffer_base_t&) = delete;
    r_buffer_base_t& operator=(const r_buffer_base_t&) = delete;

    // The operations in slot order: destroy, open, close, fill, refill.
    virtual ~r_buffer_base_t();
    // The memory the caller writes the contents into, or null.
    virtual void* open() = 0;
    // Hands the written contents over.
    virtual void close() = 0;
    // Copies the record's size of bytes from data.
    virtual void fill(const void* data) = 0;
    // Asks the record to fill itself again.
    virtual void refill() = 0;

    // One call of the record's refill callback; nothing without one.
    void call_refill();

    gfx_buffer_t* record;
};

// The storage of system-memory records: open gives the block, close and refill do nothing,
// fill copies with the processor-specific copy.
struct r_sysmem_buffer_t : r_buffer_base_t {
    // The block is zero-filled; none (open gives null) when it cannot be allocated.
    explicit r_sysmem_buffer_t(gfx_buffer_t* owner);
    ~r_sysmem_buffer_t() override;
    void* open() override { return block; }
    void close() override {}
    void fill(const void* data) override;
    void refill() override {}

    void* block;
};

// A new record of size bytes with zero references, linked at the end of the list. Flag 2 gives
// it system-memory storage; otherwise the current device, when there is one, creates its
// storage. Null when the record cannot be allocated.
gfx_buffer_t* gfx_buffer_create(uint32_t size, uint32_t flags);
// Destroys the storage (system memory itself, device storage through the current device),
// unlinks and frees the record. Null is ignored.
void gfx_buffer_destroy(gfx_buffer_t* buffer);
// The user-memory record (flags 12, one reference): a buffer reference to it addresses client
// memory directly.
gfx_buffer_t* gfx_get_user_buffer();

} // namespace kelvo
