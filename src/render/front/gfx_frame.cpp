/*
 * Runs the per-frame calls: scenes open and close on the device, queued one-shot captures are
 * served from a single read-back, and presenting ends with any hardware reload that a settings
 * change asked for. The capture queue and the reload flag both live in the shared gfx_front
 * record.
 */
#include "kernel/image/image.h"
#include "kernel/mm/m_server.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "render/front/r_context.h"
#include "render/front/r_device.h"
#include "render/front/render_local.h"

namespace kelvo {

void gfx_begin_scene(r_device_t* device) {
    device->begin_scene();
}

void gfx_end_scene(r_device_t* device) {
    device->end_scene();
}

void gfx_present(r_context_base_t* context) {
    context->device->present(context);
    gfx_front_t& front = gfx_front();
    // Several setting changes between two presents collapse into one reload, made only after the
    // device has presented.
    if (front.hw_reload) {
        // Made again with the new settings when next used.
        mm_hw_reload(nullptr);
        front.hw_reload = false;
    }
}

bool gfx_request_capture(gfx_capture_fn_t callback) {
    gfx_front_t& front = gfx_front();
    if (front.capture_count == GFX_CAPTURES_MAX) {
        msg_error("[gfx] Capture request refused: %u captures are pending already.",
                  GFX_CAPTURES_MAX);
        return false;
    }
    front.captures[front.capture_count++] = callback;
    return true;
}

uint32_t gfx_pending_captures() {
    return gfx_front().capture_count;
}

void gfx_process_captures(r_context_base_t* context) {
    gfx_front_t& front = gfx_front();
    if (front.capture_count == 0)
        return;
    uint32_t width = 0;
    uint32_t height = 0;
    context->get_output_size(width, height);
    // The image header keeps 16-bit sizes; a frame without pixels has nothing to serve yet.
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF)
        return;
    // Counted in 64 bits because 65535 x 65535 x 3 is about 12.9 billion, more than the 32-bit
    // size of the allocator holds; 1920 x 1080 needs 6,220,800 bytes.
    const uint64_t bytes = uint64_t(width) * height * 3;
    auto* pixels =
        bytes <= UINT32_MAX ? static_cast<uint8_t*>(mm_sys_alloc(uint32_t(bytes))) : nullptr;
    if (!pixels) {
        // The queue is not touched, so the same requests are tried again at the next call.
        msg_error("[gfx] No memory for a %ux%u capture.", width, height);
        return;
    }
    context->device->read_pixels(pixels, {0, int(width), int(height), 0});
    hbmp_t image = {};
    image.width = uint16_t(width);
    image.height = uint16_t(height);
    image.format = HBMP_RGB;
    image.mip0 = pixels;
    // Only the captures pending now are served: one that a callback asks for is for the next
    // frame.
    gfx_capture_fn_t pending[GFX_CAPTURES_MAX];
    const uint32_t count = front.capture_count;
    for (uint32_t i = 0; i < count; ++i) {
        pending[i] = front.captures[i];
        front.captures[i] = nullptr;
    }
    // Emptied before the first callback runs, so new requests start at slot 0 again and cannot
    // disturb the local copy.
    front.capture_count = 0;
    for (uint32_t i = count; i-- > 0;)
        pending[i](image);
    mm_sys_free(pixels);
}

} // namespace kelvo
