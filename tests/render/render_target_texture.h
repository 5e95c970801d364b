// A texture for a drawable to render into, made at run time, for the tests that draw into one.
#pragma once

#include "render/formats/texobj/r_texobj.h"

#include <cstdint>

namespace kelvo {

// An anonymous flat texture of width x height made at run time, one level, for a drawable to
// render into; one reference for the caller, null when it cannot be had.
inline c_item_t* render_target_texture(uint32_t width, uint32_t height) {
    tobj_t from;
    from.header.magic = TOBJ_MAGIC;
    from.header.map_type = TOBJ_MAP_2D;
    from.header.mip_filter = TOBJ_MIP_NONE;
    from.width = width;
    from.height = height;
    from.depth = 1;
    return tobj_create("", from);
}

} // namespace kelvo
