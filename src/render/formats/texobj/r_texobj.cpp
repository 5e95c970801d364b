#include "render/formats/texobj/r_texobj.h"

#include "kernel/image/image.h"
#include "kernel/image/image_units.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "render/formats/texobj/r_texobj_local.h"
#include "render/front/gfx_front.h"

#include <new>

namespace kelvo {

const unit_attribute_t r_texobj_u::attributes[] = {
    {&r_texobj_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t r_texobj_u::descriptor =
    unit_describe("r_texobj", "r_texobj_u", &unit_create<r_texobj_u>, &resource_unit_u::descriptor,
                  r_texobj_u::attributes);

namespace {

// The image item of a map name, referenced, loaded; null when the name is empty, names a
// resource that is not an image (which would be read as one, or load this texture object
// again) or the image cannot be had.
c_item_t* tobj_get_map(const char* tobj_name, const string_heap_t& name) {
    if (name.length() == 0)
        return nullptr;
    c_item_t* map = mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, name, nullptr, 0);
    if (!map)
        return nullptr;
    if (!map->unit.get() || !map->unit->is_kind_of(&loader_texture_u::descriptor)) {
        msg_error("[tobj] The map '%s' of '%s' is not an image.", name.c_str(), tobj_name);
        map->drop_reference();
        return nullptr;
    }
    if (!map->make_valid()) {
        map->drop_reference();
        return nullptr;
    }
    return map;
}

// The maps of a file read, each referenced by its slot (unused slots stay null).
void tobj_get_maps(const char* tobj_name, const tobj_file_t& file,
                   c_item_ptr_t (&maps)[TOBJ_MAPS_MAX]) {
    for (uint32_t i = 0; i < file.map_count; ++i) {
        c_item_t* map = tobj_get_map(tobj_name, file.names[i]);
        maps[i] = map;
        if (map)
            map->drop_reference(); // the slot holds its own
    }
}

// The item's tobj_t, made zeroed when the item holds no data.
tobj_t* tobj_alloc(c_item_t* item) {
    if (item->holds_data())
        return static_cast<tobj_t*>(item->data);
    void* block = item->alloc_data(sizeof(tobj_t));
    if (!block) {
        msg_error("[tobj] Unable to allocate tobj structure.");
        return nullptr;
    }
    auto* tobj = new (block) tobj_t;
    item->unfix_data();
    return tobj;
}

// The first map's image header; null when the map has no image data.
const hbmp_t* tobj_first_image(c_item_t* map) {
    return map->make_valid() ? static_cast<const hbmp_t*>(map->data) : nullptr;
}

} // namespace

void tobj_t::get_size(uint32_t& width_out, uint32_t& height_out, uint32_t& depth_out) {
    if (width == 0 && maps[0].get()) {
        const hbmp_t* image = tobj_first_image(maps[0].get());
        if (!image) {
            msg_error("[tobj] NULL texture data (%s)", maps[0]->name());
        } else {
            switch (header.map_type) {
            case TOBJ_MAP_1D:
                width = image->width;
                height = depth = 1;
                break;
            case TOBJ_MAP_2D:
            case TOBJ_MAP_RECT:
            case TOBJ_MAP_CUBE:
                width = image->width;
                height = image->height;
                depth = 1;
                break;
            case TOBJ_MAP_3D:
                width = image->width;
                height = image->height;
                depth = image->depth;
                break;
            default:
                break;
            }
        }
    }
    width_out = width;
    height_out = height;
    depth_out = depth;
}

uint32_t tobj_t::get_format() {
    if (format == 0) {
        const hbmp_t* image = maps[0].get() ? tobj_first_image(maps[0].get()) : nullptr;
        if (!image) {
            msg_error("[tobj] NULL texture data while determining format!");
            return 0;
        }
        format = image->format;
    }
    return format;
}

void tobj_t::release_maps() {
    for (uint32_t i = TOBJ_MAPS_MAX; i-- > 0;)
        maps[i].reset();
}

const unit_descriptor_t* r_texobj_u::get_descriptor() const {
    return &descriptor;
}

bool r_texobj_u::load() {
    if (!item)
        return false;
    tobj_file_t file;
    if (!tobj_read_file(item->name(), file) && !tobj_read_file(TOBJ_NOT_FOUND, file))
        return false;
    c_item_ptr_t maps[TOBJ_MAPS_MAX];
    tobj_get_maps(item->name(), file, maps);
    tobj_t* tobj = tobj_alloc(item);
    if (!tobj)
        return false;
    tobj->header = file.header;
    for (uint32_t i = 0; i < TOBJ_MAPS_MAX; ++i)
        tobj->maps[i] = maps[i];
    return true;
}

void r_texobj_u::unload() {
    if (tobj_t* tobj = data()) {
        tobj->release_maps();
        tobj->~tobj_t();
    }
    resource_unit_u::unload();
}

void r_texobj_u::hw_load() {
    if (item)
        gfx_hw_load(item);
}

void r_texobj_u::hw_free() {
    if (!item)
        return;
    gfx_hw_free(item);
    resource_unit_u::hw_free();
}

uint32_t r_texobj_u::reload() {
    tobj_t* tobj = data();
    if (!tobj) {
        if (item && (item->flags & C_ITEM_HW_VALID))
            hw_free();
        return RESOURCE_RELOAD_DONE;
    }
    tobj_file_t file;
    if (!tobj_read_file(item->name(), file))
        return RESOURCE_RELOAD_NOT_IN_PLACE;
    // The map reloads and loads allocate: the data is fixed meanwhile, so that it is neither
    // evicted nor moved.
    // No reference is taken: reload may run on an unreferenced item, which dropping it would
    // destroy.
    item->fix_data();
    struct unfix_t {
        c_item_t* item;
        ~unfix_t() { item->unfix_data(); }
    } unfix{item};
    for (uint32_t i = 0; i < file.map_count; ++i) {
        const uint32_t code = mm_reload(file.names[i]);
        if (code != RESOURCE_RELOAD_DONE)
            return code;
    }
    c_item_ptr_t maps[TOBJ_MAPS_MAX];
    tobj_get_maps(item->name(), file, maps);
    tobj->header = file.header;
    // The images may have changed: the first map's size and format are read again when asked.
    tobj->width = tobj->height = tobj->depth = tobj->format = 0;
    for (uint32_t i = 0; i < TOBJ_MAPS_MAX; ++i)
        tobj->maps[i] = maps[i];
    if (item->flags & C_ITEM_HW_VALID)
        hw_free();
    return RESOURCE_RELOAD_DONE;
}

c_item_t* tobj_create(const char* name, const tobj_t& from) {
    const bool anonymous = !name || !*name;
    c_item_t* item = anonymous ? mm_get_resource(MM_GET_ANONYMOUS | MM_GET_KEEP_REF, string(""),
                                                 &r_texobj_u::descriptor, C_ITEM_NO_LRU)
                               : mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, string(name),
                                                 &r_texobj_u::descriptor,
                                                 C_ITEM_NO_LRU | C_ITEM_DESTROY_AT_ONCE);
    if (!item)
        return nullptr;
    tobj_t* tobj = tobj_alloc(item);
    if (!tobj) {
        item->drop_reference();
        return nullptr;
    }
    tobj->header = from.header;
    tobj->width = from.width;
    tobj->height = from.height;
    tobj->depth = from.depth;
    tobj->format = from.format;
    for (uint32_t i = 0; i < TOBJ_MAPS_MAX; ++i)
        tobj->maps[i] = from.maps[i];
    return item;
}

} // namespace kelvo
