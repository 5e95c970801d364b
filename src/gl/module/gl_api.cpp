/*
 * Fills a table of GL entry points by name from an opened library, and holds one process-wide
 * filler function for others to fetch.
 */
#include "gl/module/gl_api.h"

#include "kernel/module/dl_library.h"

namespace kelvo {
namespace {

gl_api_filler_t api_filler = nullptr;

} // namespace

void gl_set_api_filler(gl_api_filler_t filler) {
    api_filler = filler;
}

gl_api_filler_t gl_api_filler() {
    return api_filler;
}

bool gl_load_entry_points(gl_api_t& api, plat_library_t* library) {
// The member's name also serves as the symbol to look up.
#define GL_API_LOAD(name, ...)                                                                     \
    api.name = reinterpret_cast<decltype(api.name)>(dl_get_proc(library, #name));
    GL_API_WGL(GL_API_LOAD)
    GL_API_GL11(GL_API_LOAD)
    GL_API_GL_EXPORTS(GL_API_LOAD)
#undef GL_API_LOAD
    return true;
}

} // namespace kelvo
