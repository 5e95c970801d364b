// ".tobj" files through the resource manager and the texture object loader, their maps and the
// not-found texture object taken from the demo data.
#include "render/formats/texobj/r_texobj.h"
#include "render_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_render();
    kelvo::c_item_t* item = kelvo_fuzz::get_item(
        kelvo_fuzz::serve_input("/material/input.tobj", data, size), kelvo::MM_GET_LOADED);
    if (item) {
        kelvo::c_item_guard_t locked(item);
        if (auto* tobj = static_cast<kelvo::tobj_t*>(locked.data)) {
            uint32_t w, h, d;
            tobj->get_size(w, h, d);
            tobj->get_format();
        }
    }
    kelvo_fuzz::end_item(item);
    return 0;
}
