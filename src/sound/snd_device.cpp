/*
 * Keeps a device's buffers in a linked list and hands out channels on them. Unstreamed sounds of
 * the same path share one buffer, whose reference count follows its channels; the last release
 * frees it. An update ticks each buffer, which refills its ring and then ticks its channels.
 */
#include "k3core/strings/strings.h"
#include "sound/sound_device.h"

namespace kelvo::sound {

device_t::device_t(const char* device_name) {
    kind = HW_DEVICE_KIND_SOUND;
    name = device_name;
}

device_t::~device_t() {
    while (buffers) {
        buffer_t* buffer = buffers;
        buffers = buffer->next;
        delete buffer;
    }
}

void device_t::update() {
    update_buffers();
}

bool device_t::restart() {
    shutdown();
    return init();
}

void device_t::update_buffers() {
    for (buffer_t* buffer = buffers; buffer;) {
        buffer_t* next = buffer->next;
        buffer->tick(listener);
        buffer = next;
    }
}

void device_t::free_buffer(buffer_t* buffer) {
    for (buffer_t** link = &buffers; *link; link = &(*link)->next) {
        if (*link == buffer) {
            *link = buffer->next;
            delete buffer;
            return;
        }
    }
}

buffer_t* device_t::create_buffer(const char* file_path, uint32_t sound_flags) {
    buffer_t* buffer = new_buffer();
    if (!buffer)
        return nullptr;
    if (!buffer->load(file_path, sound_flags)) {
        delete buffer;
        return nullptr;
    }
    // Linked only after a successful load, so the list holds no half-loaded buffer.
    buffer->next = buffers;
    buffers = buffer;
    return buffer;
}

channel_t* device_t::acquire_channel(const char* file_path, uint32_t sound_flags) {
    buffer_t* buffer = nullptr;
    // A streamed buffer's ring follows its one channel, so it is never shared either way.
    if (!(sound_flags & SND_STREAMED)) {
        for (buffer_t* b = buffers; b && !buffer; b = b->next)
            if (!(b->flags & SND_STREAMED) && b->path.string_equal(file_path))
                buffer = b;
    }
    if (!buffer)
        buffer = create_buffer(file_path, sound_flags);
    if (!buffer)
        return nullptr;
    // Counted before the channel is made: if that fails, a new buffer falls from 1 to 0 and is
    // freed, while a shared one survives.
    ++buffer->ref_count;
    channel_t* channel = buffer->create_channel(sound_flags);
    if (!channel && --buffer->ref_count == 0)
        free_buffer(buffer);
    return channel;
}

void device_t::release_channel(channel_t* channel) {
    // Read first, because remove_channel deletes the channel.
    buffer_t* buffer = channel->buffer;
    buffer->remove_channel(channel);
    if (--buffer->ref_count == 0)
        free_buffer(buffer);
}

} // namespace kelvo::sound
