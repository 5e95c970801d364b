// GL program files with their "#var" blocks through the resource manager and the GL module's
// loaders, then drawn. The first byte of the input chooses the file kind (".vp", ".fp", ".vgl"
// or ".fgl"), the rest is the file: the program of an effect's pass (frame_fuzz.h), the demo
// effect's programs in the other slots, which binds its parameters and samplers as it draws the
// demo texture on the program's path. Loading reads the file and parses its parameter block
// (vgl programs resolve their named bindings too); the upload needs a GL context and is not
// reached.
#include "frame_fuzz.h"
#include "gl/module/gl_module.h"
#include "kernel/module/app_modules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        kelvo_fuzz::frame_engine();
        return kelvo::gl_get_dl_ops()->load(0, nullptr);
    }();
    if (!started || size == 0)
        return 0;
    using files_t = kelvo_fuzz::frame_pass_files_t;
    struct kind_t {
        const char* path;
        const char* files_t::*slot;
        const char* effect;
    };
    static const kind_t kinds[] = {
        {"/effect/input.vp", &files_t::arb_vertex, "/effect/fuzz/vp.rfx"},
        {"/effect/input.fp", &files_t::arb_fragment, "/effect/fuzz/fp.rfx"},
        {"/effect/input.vgl", &files_t::glsl_vertex, "/effect/fuzz/vgl.rfx"},
        {"/effect/input.fgl", &files_t::glsl_fragment, "/effect/fuzz/fgl.rfx"}};
    const kind_t& kind = kinds[data[0] % 4];
    files_t files;
    files.*kind.slot = kelvo_fuzz::serve_input(kind.path, data + 1, size - 1);
    kelvo_fuzz::draw_effect_files(kind.effect, files);
    return 0;
}
