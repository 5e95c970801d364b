/*
 * Answers size queries for a generic item: the class is checked before the data is cast, and the
 * lock lasts until the size is read.
 */
#include "render/formats/texobj/r_texture.h"

#include "kernel/mm/c_item.h"
#include "render/formats/texobj/r_texobj.h"

namespace kelvo {

bool gfx_texture_size(c_item_t* texture, uint32_t& width, uint32_t& height) {
    if (!texture || !texture->unit.get() || !texture->unit->is_kind_of(&r_texobj_u::descriptor))
        return false;
    c_item_guard_t locked(texture);
    if (!locked.data)
        return false;
    uint32_t depth = 0;
    static_cast<tobj_t*>(locked.data)->get_size(width, height, depth);
    return true;
}

} // namespace kelvo
