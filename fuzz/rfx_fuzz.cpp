// ".rfx" texts through the resource manager and the effect description loader.
#include "render/formats/rfx/r_rfx.h"
#include "render_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_render();
    kelvo::c_item_t* item =
        kelvo_fuzz::get_item(kelvo_fuzz::serve_input("/effect/input/input.rfx", data, size),
                             kelvo::MM_GET_NAMED, &kelvo::rfx_u::descriptor);
    if (item && item->make_valid())
        kelvo::rfx_info_of(item);
    kelvo_fuzz::end_item(item);
    return 0;
}
