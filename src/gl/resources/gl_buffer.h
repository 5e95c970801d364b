// GL buffers: the storage of an engine buffer record on the GL device - a GL vertex buffer
// object when the device has them (written through a scratch block between open and close),
// else client memory. The user-memory record gets a GL buffer without storage: its stream
// entries carry client addresses.
#pragma once

#include "gl/module/gl_api.h"
#include "render/front/gfx_buffer.h"

#include <cstddef>
#include <cstdint>

namespace kelvo {

struct gl_device_t;

inline constexpr uint32_t GL_SCRATCH_BLOCKS = 8;
inline constexpr uint32_t GL_SCRATCH_GRAIN = 32768;

// Takes the first scratch block not in use, grown to size rounded up to 32768 bytes when it
// is smaller; null when all 8 are in use (or the memory cannot be had).
void* gl_scratch_take(uint32_t size);
// Returns a block taken; other pointers are ignored.
void gl_scratch_return(void* memory);
// The size of the block holding memory; 0 for other pointers.
uint32_t gl_scratch_size(const void* memory);

struct gl_buffer_t : r_buffer_base_t {
    // Becomes the record's storage and makes it: nothing more for the user-memory record;
    // else a GL buffer object (vertex buffer objects) or client memory, then a refill.
    gl_buffer_t(gfx_buffer_t* owner, gl_device_t* gl_device);
    // An open buffer is closed first (logged). Deletes the GL buffer object, frees the client
    // memory.
    ~gl_buffer_t() override;
    void* open() override;
    void close() override;
    void fill(const void* data) override;
    // Calls the record's refill callback while it asks again (sets the refill flag), at most
    // 3 times; a record still asking after that is logged and keeps its flag.
    void refill() override;

    bool user_memory() const;

    gl_device_t* device;
    void* client = nullptr;
    void* opened = nullptr;
    GLuint name = 0;

  private:
    // Generates, binds and sizes the GL buffer object; false (no object) when GL is out of
    // memory.
    bool make_buffer_object();
    GLenum target() const;
    GLenum usage() const;
    // Binds name (0 unbinds) on the buffer's target, through the current context's cache.
    void bind(GLuint buffer) const;
    void specify(const void* data) const;
};

} // namespace kelvo
