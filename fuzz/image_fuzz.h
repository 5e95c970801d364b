// The image targets: the input served as an image file and loaded through the resource
// manager, with the memory server and its image loaders running as in the program, then drawn
// as the game draws an image: the only map of a texture object made in memory, the first
// texture of a material of the demo's textured effect, read as the upload reads it
// (frame_fuzz.h). The same bytes are also decoded by the format's loader into an exactly-sized
// heap block: inside the resource pool a write past an image's block stays in the pool, where
// the sanitizer cannot see it.
#pragma once

#include "frame_fuzz.h"
#include "gl/gl_texture_fixture.h"
#include "kernel/image/image_decode.h"

namespace kelvo_fuzz {

// Decodes the bytes of a file into the sink; the loader's answer.
using image_decode_t = bool (*)(const std::string& bytes, image_test::heap_sink_t& sink);

inline int load_image(const char* path, const uint8_t* data, size_t size, image_decode_t decode) {
    frame_engine();
    c_item_t* image = get_item(serve_input(path, data, size), MM_GET_LOADED);
    if (image) {
        const c_item_ptr_t texture = gl_test::make_texture(TOBJ_MAP_2D, {c_item_ptr_t(image)});
        if (effect_u* effect = r_effect_man_get_effect("dry.vcol.tex"))
            draw_with(effect, texture.get());
    }
    end_item(image);

    image_test::heap_sink_t sink;
    decode(std::string(reinterpret_cast<const char*>(data), size), sink);
    return 0;
}

} // namespace kelvo_fuzz
