// ".rfx" texts through the resource manager and the effect description loader, then drawn: an
// effect of the class the input names holds it, as the effect manager makes one, and draws the
// demo texture on each path with the passes the input describes (frame_fuzz.h), their files
// taken from the demo data.
#include "frame_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::frame_engine();
    kelvo::c_item_t* item =
        kelvo_fuzz::get_item(kelvo_fuzz::serve_input("/effect/input/input.rfx", data, size),
                             kelvo::MM_GET_NAMED, &kelvo::rfx_u::descriptor);
    if (item && item->make_valid()) {
        kelvo::c_item_t* texture =
            kelvo_fuzz::get_item("/material/demo/checker.tobj", kelvo::MM_GET_LOADED);
        if (kelvo::owner_ptr_t<kelvo::effect_u> effect = kelvo_fuzz::effect_from(item);
            effect.get())
            kelvo_fuzz::draw_effect(effect.get(), texture);
        if (texture)
            texture->drop_reference();
    }
    kelvo_fuzz::end_item(item);
    return 0;
}
