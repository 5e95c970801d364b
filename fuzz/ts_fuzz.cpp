// ".ts" texts through the resource manager and the texture state loader; every binding is then
// resolved against a demo material, as a pass does when it draws.
#include "render/formats/material/r_material.h"
#include "render/formats/tstate/r_tstate.h"
#include "render_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_render();
    static kelvo::c_item_t* material = kelvo_fuzz::get_item(
        "/material/demo/checker.mat", kelvo::MM_GET_LOADED, &kelvo::material_u::descriptor);
    const char* path = kelvo_fuzz::serve_input("/effect/input.ts", data, size);
    kelvo::c_item_t* item =
        kelvo_fuzz::get_item(path, kelvo::MM_GET_NAMED, &kelvo::t_state_u::descriptor);
    if (item && item->make_valid())
        if (const kelvo::t_state_t* state = kelvo::t_state_of(item))
            for (uint32_t b = 0; b < state->bindings.size(); ++b)
                state->get_texture(b, material, path);
    kelvo_fuzz::end_item(item);
    return 0;
}
