// GL program files with their "#var" blocks through the resource manager and the GL module's
// loaders. The first byte of the input chooses the file kind (".vp", ".fp", ".vgl" or ".fgl"),
// the rest is the file. Loading reads the file and parses its parameter block (vgl programs
// resolve their named bindings too); the upload needs a GL context and is not reached.
#include "gl/module/gl_module.h"
#include "kernel/module/app_modules.h"
#include "render/front/gfx_front.h"
#include "render_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        kelvo_fuzz::start_render();
        kelvo::gfx_init();
        return kelvo::gl_get_dl_ops()->load(0, nullptr);
    }();
    if (!started || size == 0)
        return 0;
    static const char* const paths[] = {"/effect/input.vp", "/effect/input.fp", "/effect/input.vgl",
                                        "/effect/input.fgl"};
    const char* path = paths[data[0] % 4];
    kelvo::c_item_t* item = kelvo_fuzz::get_item(kelvo_fuzz::serve_input(path, data + 1, size - 1),
                                                 kelvo::MM_GET_LOADED);
    kelvo_fuzz::end_item(item);
    return 0;
}
