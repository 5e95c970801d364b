// ".mat" texts through the resource manager and the material loader, their effects, textures
// and substances taken from the demo data.
#include "render/formats/material/r_material.h"
#include "render_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_render();
    kelvo::c_item_t* item =
        kelvo_fuzz::get_item(kelvo_fuzz::serve_input("/material/demo/input.mat", data, size),
                             kelvo::MM_GET_NAMED, &kelvo::material_u::descriptor);
    if (item && item->make_valid()) {
        kelvo::c_item_guard_t locked(item);
        const auto* material = static_cast<const kelvo::material_t*>(locked.data);
        uint32_t w, h;
        if (material)
            material->get_size(w, h);
    }
    kelvo_fuzz::end_item(item);
    return 0;
}
