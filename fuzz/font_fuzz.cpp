// ".font" texts through the resource manager and the font loader, with the demo data's pages.
#include "render/formats/font/r_font.h"
#include "render_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_render();
    kelvo::c_item_t* item = kelvo_fuzz::get_item(
        kelvo_fuzz::serve_input("/font/input.font", data, size), kelvo::MM_GET_LOADED);
    if (item && item->unit.get()) {
        const kelvo::font_t* font = static_cast<kelvo::font_u*>(item->unit.get())->data();
        if (font && (font->page_count > kelvo::FONT_PAGES_MAX ||
                     font->kern_count > kelvo::FONT_KERNING_MAX))
            __builtin_trap();
    }
    kelvo_fuzz::end_item(item);
    return 0;
}
