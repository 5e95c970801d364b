// The resource loaders a draw through the GL driver needs: render states and the GL program files
// of every language. Tests and benchmarks that draw hold one set and register it once the
// resource manager is up.
#pragma once

#include "gl/program/gl_program.h"
#include "kernel/resource/resource.h"
#include "render/formats/state/r_state.h"

#include <array>

namespace kelvo {

struct gl_program_loaders_t {
    resource_loader_t state{".rs", &r_state_u::descriptor};
    resource_loader_t vgl{".vgl", &vgl_u::descriptor};
    resource_loader_t fgl{".fgl", &ffix_u::descriptor};
    resource_loader_t vp{".vp", &vp_u::descriptor};
    resource_loader_t fp{".fp", &fp_u::descriptor};
    resource_loader_t atifs{".atifs", &atifs_u::descriptor};

    std::array<resource_loader_t*, 6> all() { return {&state, &vgl, &fgl, &vp, &fp, &atifs}; }
    void register_all() {
        for (resource_loader_t* loader : all())
            mm_register_loader(loader);
    }
    void unregister_all() {
        for (resource_loader_t* loader : all())
            mm_unregister_loader(loader);
    }
};

} // namespace kelvo
