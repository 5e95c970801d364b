/*
 * Keeps buffer records in one circular list and pairs each with storage from system memory or the
 * current device. gfx_buffers_init must run first, since linking writes through the sentinel's
 * pointers. A device switch walks the list, so a record must stay linked as long as it exists.
 * Storage objects register and unregister themselves in their record, which therefore has to
 * outlive them.
 */
#include "kernel/cpu/mem_copy.h"
#include "kernel/mm/m_server.h"
#include "render/front/r_device.h"
#include "render/front/render_local.h"

#include <new>

namespace kelvo {
namespace {

void link_at_end(gfx_buffer_t* buffer) {
    // The sentinel is both ends of the circle: in an empty list sentinel.prev is the sentinel
    // itself, so the same four writes serve without a null test.
    gfx_buffer_t& sentinel = gfx_front().buffers;
    buffer->next = &sentinel;
    buffer->prev = sentinel.prev;
    sentinel.prev->next = buffer;
    sentinel.prev = buffer;
}

void unlink(gfx_buffer_t* buffer) {
    buffer->prev->next = buffer->next;
    buffer->next->prev = buffer->prev;
    buffer->next = buffer->prev = nullptr;
}

} // namespace

r_buffer_base_t::r_buffer_base_t(gfx_buffer_t* owner) : record(owner) {
    record->storage = this;
}

r_buffer_base_t::~r_buffer_base_t() {
    record->storage = nullptr;
}

void r_buffer_base_t::call_refill() {
    if (record->refill_callback)
        record->refill_callback(record);
}

r_sysmem_buffer_t::r_sysmem_buffer_t(gfx_buffer_t* owner)
    : r_buffer_base_t(owner), block(mm_sys_alloc_zeroed(owner->size)) {}

r_sysmem_buffer_t::~r_sysmem_buffer_t() {
    mm_sys_free(block);
}

void r_sysmem_buffer_t::fill(const void* data) {
    if (block)
        mem_copy(block, data, record->size);
}

void gfx_buffers_init() {
    gfx_front_t& front = gfx_front();
    front.buffers.next = front.buffers.prev = &front.buffers;
    front.user_buffer = new (std::nothrow) gfx_buffer_t;
    if (front.user_buffer) {
        front.user_buffer->flags = GFX_BUFFER_USER_MEMORY;
        front.user_buffer->references = 1;
        link_at_end(front.user_buffer);
    }
}

void gfx_buffers_done() {
    gfx_front_t& front = gfx_front();
    if (front.user_buffer) {
        unlink(front.user_buffer);
        delete front.user_buffer;
        front.user_buffer = nullptr;
    }
    front.buffers.next = front.buffers.prev = &front.buffers;
}

gfx_buffer_t* gfx_buffer_create(uint32_t size, uint32_t flags) {
    auto* buffer = new (std::nothrow) gfx_buffer_t;
    if (!buffer)
        return nullptr;
    buffer->size = size;
    buffer->flags = flags;
    link_at_end(buffer);
    // Without a device the record is still returned, with no storage; the next gfx_set_device asks
    // its device to create it.
    if (flags & GFX_BUFFER_SYSTEM_MEMORY)
        new (std::nothrow) r_sysmem_buffer_t(buffer); // sets the record's storage
    else if (r_device_t* device = gfx_front().device)
        device->buffer_create(buffer);
    return buffer;
}

void gfx_buffer_destroy(gfx_buffer_t* buffer) {
    if (!buffer)
        return;
    // The storage goes first because its destructor clears the storage field of the record freed
    // below.
    if (buffer->flags & GFX_BUFFER_SYSTEM_MEMORY)
        delete buffer->storage;
    else if (buffer->storage && gfx_front().device)
        gfx_front().device->buffer_destroy(buffer);
    unlink(buffer);
    delete buffer;
}

gfx_buffer_t* gfx_get_user_buffer() {
    return gfx_front().user_buffer;
}

r_device_t* gfx_set_device(r_device_t* device) {
    gfx_front_t& front = gfx_front();
    r_device_t* previous = front.device;
    gfx_buffer_t* const end = &front.buffers;
    // The old device gives up its storage while it is still the current one. The next link is read
    // after the call, so buffer_destroy must leave the record linked.
    if (previous)
        for (gfx_buffer_t* b = end->next; b != end; b = b->next)
            if (!(b->flags & GFX_BUFFER_SYSTEM_MEMORY))
                previous->buffer_destroy(b);
    front.device = device;
    if (device)
        for (gfx_buffer_t* b = end->next; b != end; b = b->next)
            if (!(b->flags & GFX_BUFFER_SYSTEM_MEMORY))
                device->buffer_create(b);
    return previous;
}

} // namespace kelvo
