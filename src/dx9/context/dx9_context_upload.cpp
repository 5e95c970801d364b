// The Direct3D 9 context's upload buffers: geometry kept in client or system memory is copied
// into them for each draw, appended with no-overwrite locks and discarded only when full.
#include "dx9/context/dx9_context.h"

#include "dx9/buffer/dx9_buffer.h"
#include "kernel/msg.h"
#include "render/front/gfx_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kelvo::dx9 {
namespace {

constexpr uint32_t VERTEX_FLAGS = GFX_BUFFER_DYNAMIC | GFX_BUFFER_VERTEX;
constexpr uint32_t INDEX_FLAGS = GFX_BUFFER_DYNAMIC | GFX_BUFFER_INDEX;

// The upload buffer made anew with at least n bytes (a power of two); false when the record
// cannot be had.
bool remake(r_streaming_buffer_t& upload, uint64_t n, uint32_t flags) {
    // The old record goes first, so after a failure the upload has no usable buffer and
    // get_dynamic_buffer tries again on a later call. Sizes round up, for instance 5,000,000 bytes
    // to 8,388,608; n must not exceed 2^31, the largest power of two that 32 bits hold.
    gfx_buffer_destroy(upload.record);
    upload.record = gfx_buffer_create(std::bit_ceil(uint32_t(n)), flags);
    upload.write_offset = 0;
    return upload.record && upload.record->storage;
}

} // namespace

// Results are not checked here: a record that is null or has no storage is remade by
// get_dynamic_buffer when a draw first needs it.
void context_t::create_upload_buffers() {
    for (r_streaming_buffer_t& upload : upload_vertex)
        upload = {gfx_buffer_create(UPLOAD_BUFFER_BYTES, VERTEX_FLAGS), 0};
    upload_vertex_current = 0;
    upload_index = {gfx_buffer_create(UPLOAD_BUFFER_BYTES, INDEX_FLAGS), 0};
}

void context_t::destroy_upload_buffers() {
    // The records' storage goes through the current device's buffer_destroy.
    for (r_streaming_buffer_t& upload : upload_vertex)
        gfx_buffer_destroy(upload.record);
    gfx_buffer_destroy(upload_index.record);
    // Clears the destroyed records' pointers and offsets, so that later use finds an empty upload
    // and not a dangling record.
    for (r_streaming_buffer_t& upload : upload_vertex)
        upload = {};
    upload_index = {};
}

// Returns a buffer with room for n bytes at its write_offset, or null after logging. The caller
// must advance write_offset itself, as place does, or the next request gets the same bytes.
r_streaming_buffer_t* context_t::get_dynamic_buffer(uint64_t n, bool vertex) {
    if (n > UPLOAD_BUFFER_MAX_BYTES) {
        msg_error("[dx9] Draw data of %llu bytes does not fit an upload buffer.",
                  static_cast<unsigned long long>(n));
        return nullptr;
    }
    r_streaming_buffer_t* upload = vertex ? &upload_vertex[upload_vertex_current] : &upload_index;
    if (upload->record && upload->record->storage &&
        upload->write_offset + n <= upload->record->size)
        return upload;
    if (vertex) {
        // Vertex data alternates between two buffers: when one is full, writing restarts in the
        // other, so data just placed in the full one stays intact for the draw being set up. Index
        // data has a single buffer, which restarts in place.
        upload_vertex_current ^= 1;
        upload = &upload_vertex[upload_vertex_current];
    }
    // A full buffer that is large enough is reused from its start; only a missing or too small one
    // is remade, at no less than UPLOAD_BUFFER_BYTES.
    const bool fits = upload->record && upload->record->storage && n <= upload->record->size;
    if (!fits && !remake(*upload, std::max<uint64_t>(n, UPLOAD_BUFFER_BYTES),
                         vertex ? VERTEX_FLAGS : INDEX_FLAGS)) {
        msg_error("[dx9] No upload buffer of %llu bytes could be made.",
                  static_cast<unsigned long long>(n));
        return nullptr;
    }
    // Earlier draws may still be reading the bytes at the start, so going back to offset 0 must go
    // together with the discard flag.
    upload->record->flags |= GFX_BUFFER_DISCARD;
    upload->write_offset = 0;
    return upload;
}

bool context_t::is_uploaded(const gfx_buffer_t* record) {
    // Client memory is the case where all bits of the GFX_BUFFER_USER_MEMORY mask are set. Testing
    // for any one bit would also match index buffers, whose flag lies within the mask.
    return !record || (record->flags & GFX_BUFFER_USER_MEMORY) == GFX_BUFFER_USER_MEMORY ||
           (record->flags & GFX_BUFFER_SYSTEM_MEMORY);
}

// Start is an address for client memory and a byte offset for the other kinds. Device buffers are
// handed back as they are; client and system memory is copied, and offset then tells where the
// copy begins.
bool context_t::place(gfx_buffer_t* record, uintptr_t start, uint64_t n, bool vertex,
                      buffer_t*& placed, uint32_t& offset) {
    const uint32_t kind = record ? record->flags & GFX_BUFFER_USER_MEMORY : GFX_BUFFER_USER_MEMORY;
    const bool client = kind == GFX_BUFFER_USER_MEMORY;
    const bool system = !client && (record->flags & GFX_BUFFER_SYSTEM_MEMORY);
    if (!client && !system) {
        // A device buffer of the other kind, or one without storage, cannot be bound here.
        if (!record->storage || (kind == GFX_BUFFER_INDEX) != !vertex || start > UINT32_MAX) {
            msg_error("[dx9] Draw data is in no buffer of its kind.");
            return false;
        }
        placed = static_cast<buffer_t*>(record->storage);
        offset = uint32_t(start);
        return true;
    }

    const uint8_t* source = reinterpret_cast<const uint8_t*>(start);
    if (system) {
        const auto* storage = static_cast<const r_sysmem_buffer_t*>(record->storage);
        // Subtracting avoids a sum that could wrap: with size 100, start 90 and n 20, 20 is more
        // than the 10 bytes left and the draw is refused.
        if (!storage || !storage->block || start > record->size || n > record->size - start) {
            msg_error("[dx9] Draw data runs past its buffer.");
            return false;
        }
        source = static_cast<const uint8_t*>(storage->block) + start;
    }
    r_streaming_buffer_t* upload = get_dynamic_buffer(n, vertex);
    if (!upload)
        return false;
    auto* target = static_cast<buffer_t*>(upload->record->storage);
    offset = upload->write_offset;
    upload->write_offset += uint32_t(n);
    // With nothing to copy the lock is skipped, since Direct3D 9 takes a lock size of 0 to mean
    // the whole buffer. The request still succeeds with a valid buffer and offset.
    if (n != 0) {
        void* locked = target->lock(offset, uint32_t(n));
        if (!locked)
            return false;
        memcpy(locked, source, size_t(n));
        target->close();
    }
    placed = target;
    return true;
}

} // namespace kelvo::dx9
