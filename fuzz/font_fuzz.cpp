// ".font" texts through the resource manager and the font loader, with the demo data's pages;
// a loaded font then lays out every character, kerned, wrapped, aligned and on a second page,
// as the UI would, and the layout is measured and drawn into a queue.
#include "render/draw/r_proto.h"
#include "render/formats/font/r_font.h"
#include "render/front/gfx_front.h"
#include "render_fuzz.h"
#include "ui/markup/kmt.h"

#include <string>

namespace {

void lay_out_and_draw() {
    using namespace kelvo;
    static const std::string every_character = [] {
        std::string text;
        for (int c = 1; c < 256; ++c)
            text += char(c);
        return text;
    }();
    const kmt_rect_t rect{0, 200, 100, 0};
    kmt_set_viewport(false, rect, 1024, 768);
    kmt_emit("<font face=/font/input.font>");
    kmt_emit_raw(every_character.c_str());
    kmt_emit("<br><align hstyle=center vstyle=bottom>AB AV <font type=1 xscale=1.5 spacing=-2>"
             "WiWj</font></align><font p2p=true yscale=0.5>AV AB</font>");
    kmt_buffer_t laid_out;
    const bool kept = laid_out.assign_global();
    kmt_global_buffer().empty();
    kmt_reset_state();
    if (kept) {
        r_queue_t queue;
        kmt_draw(laid_out, &queue, 0.5f, -0.5f);
        gfx_release_protos(&queue);
    }
    kmt_rect_t box;
    kmt_set_viewport(true, rect, 1024, 768);
    kmt_measure(box, "<font face=/font/input.font>AVAB<br>jj");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_render();
    // The front end's proto pool for the draw, and the markup module.
    static const bool markup = [] {
        kelvo::gfx_init();
        return kelvo::kmt_init();
    }();
    kelvo::c_item_t* item = kelvo_fuzz::get_item(
        kelvo_fuzz::serve_input("/font/input.font", data, size), kelvo::MM_GET_LOADED);
    if (item && item->unit.get()) {
        const kelvo::font_t* font = static_cast<kelvo::font_u*>(item->unit.get())->data();
        if (font && (font->page_count > kelvo::FONT_PAGES_MAX ||
                     font->kern_count > kelvo::FONT_KERNING_MAX))
            __builtin_trap();
        if (font && markup)
            lay_out_and_draw();
    }
    kelvo_fuzz::end_item(item);
    return 0;
}
