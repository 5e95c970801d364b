/*
 * Keeps an engine buffer's bytes in a GL buffer object or in client memory and moves writes into
 * it. The constructor picks the storage and only then runs the refill, which needs somewhere to
 * write. For a buffer object, open hands out a block of the scratch table shared by all buffers,
 * and close sends that block to GL and gives it back; fill uploads straight from the caller's
 * memory. Both uploads go through specify, which leaves the target unbound.
 */
#include "gl/resources/gl_buffer.h"

#include "gl/context/gl_context.h"
#include "gl/module/gl_device.h"
#include "gl/module/gl_error.h"
#include "kernel/msg.h"

#include <cstdlib>
#include <cstring>

namespace kelvo {
namespace {

// Bounds the loop in refill, so that a callback asking again on each call cannot hold it forever.
constexpr uint32_t REFILL_CALLS = 3;

struct scratch_block_t {
    uint32_t size = 0;
    void* memory = nullptr;
    // Set by a take and cleared by a return; the memory stays with the block for the next taker.
    bool in_use = false;
};

scratch_block_t scratch[GL_SCRATCH_BLOCKS];

} // namespace

void* gl_scratch_take(uint32_t size) {
    for (scratch_block_t& block : scratch) {
        if (block.in_use)
            continue;
        if (block.size < size) {
            // Rounds up to whole grains: 40000 bytes give (40000 + 32767) / 32768 = 2 grains, so
            // 65536 bytes.
            const uint64_t rounded =
                (uint64_t(size) + GL_SCRATCH_GRAIN - 1) / GL_SCRATCH_GRAIN * GL_SCRATCH_GRAIN;
            void* memory = malloc(size_t(rounded));
            if (!memory)
                return nullptr;
            // The old memory goes only once the new is there, so a failed malloc leaves the block
            // as it was.
            free(block.memory);
            block.memory = memory;
            block.size = uint32_t(rounded);
        }
        block.in_use = true;
        return block.memory;
    }
    return nullptr;
}

void gl_scratch_return(void* memory) {
    for (scratch_block_t& block : scratch)
        if (memory && block.memory == memory)
            block.in_use = false;
}

uint32_t gl_scratch_size(const void* memory) {
    for (const scratch_block_t& block : scratch)
        if (memory && block.memory == memory)
            return block.size;
    return 0;
}

gl_buffer_t::gl_buffer_t(gfx_buffer_t* owner, gl_device_t* gl_device)
    : r_buffer_base_t(owner), device(gl_device) {
    if (user_memory())
        return;
    if (!device->has(GLCAP_VERTEX_BUFFER_OBJECT) || !make_buffer_object())
        client = calloc(1, record->size ? record->size : 1);
    refill();
}

gl_buffer_t::~gl_buffer_t() {
    // Closing may still upload into the GL object and return a scratch block, so it has to come
    // before the deletion.
    if (opened) {
        msg_error("[gl] Attempt to destroy open rendering buffer!");
        close();
    }
    if (name && !user_memory() && !client) {
        device->api.glDeleteBuffers(1, &name);
        // GL unbinds a deleted buffer: the context must not keep it as bound, or a new
        // buffer given the same name would never be bound.
        if (auto* context = static_cast<gl_context_t*>(device->current_context))
            context->forget_buffer(name);
    }
    name = 0;
    free(client);
    client = nullptr;
}

bool gl_buffer_t::user_memory() const {
    return (record->flags & GFX_BUFFER_USER_MEMORY) == GFX_BUFFER_USER_MEMORY;
}

GLenum gl_buffer_t::target() const {
    return (record->flags & GFX_BUFFER_INDEX) ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
}

GLenum gl_buffer_t::usage() const {
    return (record->flags & GFX_BUFFER_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
}

void gl_buffer_t::bind(GLuint buffer) const {
    auto* context = static_cast<gl_context_t*>(device->current_context);
    if (!context) {
        device->api.glBindBuffer(target(), buffer);
        return;
    }
    if (target() == GL_ELEMENT_ARRAY_BUFFER)
        context->bind_element_buffer(buffer);
    else
        context->bind_array_buffer(buffer);
}

void gl_buffer_t::specify(const void* data) const {
    bind(name);
    device->api.glBufferData(target(), GLsizeiptr(record->size), data, usage());
    // While a buffer stays bound, GL reads vertex or index pointers as offsets into it, which
    // would break draws from client memory.
    bind(0);
}

bool gl_buffer_t::make_buffer_object() {
    const gl_api_t& gl = device->api;
    if (!gl.glGenBuffers || !gl.glBindBuffer || !gl.glBufferData)
        return false;
    gl.glGenBuffers(1, &name);
    if (!name)
        return false;
    bind(name);
    // Takes up errors left by earlier calls, so that the check after glBufferData answers for that
    // call alone.
    gl_check_error(gl, "pre-BufferData", "gl_buffer", __LINE__);
    gl.glBufferData(target(), GLsizeiptr(record->size), nullptr, usage());
    const bool out_of_memory = gl_check_error(gl, "post-BufferData", "gl_buffer", __LINE__);
    bind(0);
    if (out_of_memory) {
        gl.glDeleteBuffers(1, &name);
        name = 0;
        return false;
    }
    return true;
}

void* gl_buffer_t::open() {
    if (user_memory()) {
        msg_error("[gl] Never try to open the default render buffer!");
        return nullptr;
    }
    // A scratch block holds whatever its last user wrote, and close sends record->size bytes of
    // it, so the caller has to write the whole buffer.
    opened = client ? client : gl_scratch_take(record->size);
    return opened;
}

void gl_buffer_t::close() {
    if (user_memory()) {
        msg_error("[gl] Never try to close the default render buffer!");
        return;
    }
    // Client memory was written in place, so it needs no copy here.
    if (!client && opened) {
        specify(opened);
        gl_scratch_return(opened);
    }
    opened = nullptr;
}

void gl_buffer_t::fill(const void* data) {
    if (user_memory()) {
        msg_error("[gl] Never try to fill the default render buffer!");
        return;
    }
    if (client)
        memcpy(client, data, record->size);
    else
        specify(data);
}

void gl_buffer_t::refill() {
    for (uint32_t call = 0; call < REFILL_CALLS; ++call) {
        // Cleared before the callback runs: a flag found set afterwards can then only be a new
        // request.
        record->flags &= ~GFX_BUFFER_REFILL;
        call_refill();
        if (!(record->flags & GFX_BUFFER_REFILL))
            return;
    }
    msg_error("[gl] Buffer refill still asked for after %u calls; the buffer stays marked for "
              "refill.",
              REFILL_CALLS);
}

} // namespace kelvo
