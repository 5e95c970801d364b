// ".tobj" files through the resource manager and the texture object loader, their maps and the
// not-found texture object taken from the demo data, then drawn: the first texture of a
// material of the demo's textured effect, read as the upload reads it (frame_fuzz.h).
#include "frame_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::frame_engine();
    kelvo::c_item_t* item = kelvo_fuzz::get_item(
        kelvo_fuzz::serve_input("/material/input.tobj", data, size), kelvo::MM_GET_LOADED);
    if (item) {
        {
            kelvo::c_item_guard_t locked(item);
            if (auto* tobj = static_cast<kelvo::tobj_t*>(locked.data)) {
                uint32_t w, h, d;
                tobj->get_size(w, h, d);
                tobj->get_format();
            }
        }
        if (kelvo::effect_u* effect = kelvo::r_effect_man_get_effect("dry.vcol.tex"))
            kelvo_fuzz::draw_with(effect, item);
    }
    kelvo_fuzz::end_item(item);
    return 0;
}
