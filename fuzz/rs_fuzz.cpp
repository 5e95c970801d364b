// ".rs" texts through the resource manager and the render state loader.
#include "render/formats/state/r_state.h"
#include "render_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_render();
    kelvo::c_item_t* item =
        kelvo_fuzz::get_item(kelvo_fuzz::serve_input("/effect/input.rs", data, size),
                             kelvo::MM_GET_NAMED, &kelvo::r_state_u::descriptor);
    if (item)
        kelvo::r_state_of(item);
    kelvo_fuzz::end_item(item);
    return 0;
}
