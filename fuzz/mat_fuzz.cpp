// ".mat" texts through the resource manager and the material loader, their effects, textures
// and substances taken from the demo data, then drawn in a frame (frame_fuzz.h): the material's
// effect draws it with its textures, each read as the upload reads it.
#include "frame_fuzz.h"
#include "render/formats/material/r_material.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::frame_engine();
    kelvo::c_item_t* item =
        kelvo_fuzz::get_item(kelvo_fuzz::serve_input("/material/demo/input.mat", data, size),
                             kelvo::MM_GET_NAMED, &kelvo::material_u::descriptor);
    if (item && item->make_valid()) {
        {
            kelvo::c_item_guard_t locked(item);
            const auto* material = static_cast<const kelvo::material_t*>(locked.data);
            uint32_t w, h;
            if (material)
                material->get_size(w, h);
        }
        kelvo_fuzz::draw_material(item);
    }
    kelvo_fuzz::end_item(item);
    return 0;
}
