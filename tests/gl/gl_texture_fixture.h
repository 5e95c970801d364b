// Texture objects made in memory for the GL driver's tests: image items of a given size, level
// count and format (level i filled with the byte i + 1) and texture objects over them, on the
// resource manager of resource_fixture.
#pragma once

#include "kernel/image/image.h"
#include "kernel/image/image_units.h"
#include "kernel/resource_test_fixture.h"
#include "kernel/startup/render_steps.h"
#include "render/formats/texobj/r_texobj.h"

#include <cstring>
#include <functional>
#include <initializer_list>

namespace kelvo::gl_test {

// An anonymous image item holding levels levels of width x height pixels in format.
inline c_item_ptr_t make_image(uint32_t width, uint32_t height, uint32_t levels,
                               uint32_t format) {
    uint64_t bytes = 0;
    for (uint32_t l = 0; l < levels; ++l)
        bytes += img_level_size(format, std::max(width >> l, 1u), std::max(height >> l, 1u));
    c_item_t* item = mm_get_resource(MM_GET_ANONYMOUS | MM_GET_KEEP_REF, string(""),
                                     &targa_u::descriptor, C_ITEM_NO_LRU);
    c_item_ptr_t held = item;
    item->drop_reference();
    auto* header = static_cast<hbmp_t*>(item->alloc_data(uint32_t(IMG_HEADER_SIZE + bytes)));
    header->width = uint16_t(width);
    header->height = uint16_t(height);
    header->depth = 1;
    header->levels = uint16_t(levels);
    header->format = format;
    header->mip0 = reinterpret_cast<uint8_t*>(header) + IMG_HEADER_SIZE;
    for (uint32_t l = 0; l < levels; ++l)
        memset(header->mip_address(l), int(l + 1), header->mip_size(l));
    item->unfix_data();
    return held;
}

// A texture object of map type type over maps (one, or six for a cube map); edit adjusts the
// header (filters default to linear with mipmaps).
inline c_item_ptr_t make_texture(uint8_t type, std::initializer_list<c_item_ptr_t> maps,
                                 const std::function<void(tobj_header_t&)>& edit = {}) {
    tobj_t from;
    from.header.magic = TOBJ_MAGIC;
    from.header.map_type = type;
    from.header.min_filter = TOBJ_FILTER_LINEAR;
    from.header.mag_filter = TOBJ_FILTER_LINEAR;
    from.header.mip_filter = TOBJ_FILTER_LINEAR;
    if (edit)
        edit(from.header);
    uint32_t i = 0;
    for (const c_item_ptr_t& map : maps)
        from.maps[i++] = map.get();
    c_item_t* item = tobj_create("", from);
    c_item_ptr_t held = item;
    item->drop_reference();
    return held;
}

} // namespace kelvo::gl_test
