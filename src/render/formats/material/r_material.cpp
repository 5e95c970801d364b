/*
 * Loads a material file into its item's data and gives other code checked access to that data. The
 * unit's load reads the text, constructs a material_t in the item's memory and lets material_parse
 * fill it; unload undoes this in reverse and also serves as the clean-up after a failed parse.
 * material_peek and material_lock_t go through one class test, so an item of another class yields
 * null instead of being read as a material_t. create_material builds the same object with no file
 * behind it.
 */
#include "render/formats/material/r_material.h"

#include "k3core/collections/pointers/pointers_auto.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "render/formats/r_text_format.h"
#include "render/formats/texobj/r_texobj.h"
#include "ufs/ufs.h"

#include <new>

namespace kelvo {

const unit_attribute_t material_u::attributes[] = {
    {&material_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t material_u::descriptor =
    unit_describe("material", "material_u", &unit_create<material_u>, &resource_unit_u::descriptor,
                  material_u::attributes);

namespace {


} // namespace

// Both failing paths return before width and height are written, so a caller that uses them
// regardless has to set them beforehand, as font_page_size does.
bool material_t::get_size(uint32_t& width, uint32_t& height) const {
    c_item_t* tex = texture[0].get();
    if (!tex) {
        msg_error("[material] get_size() failed, NULL texture item.");
        return false;
    }
    c_item_guard_t locked(tex);
    auto* tobj = static_cast<tobj_t*>(locked.data);
    if (!tobj)
        return false;
    uint32_t depth;
    tobj->get_size(width, height, depth);
    return true;
}

void material_t::release_textures() {
    for (c_item_ptr_t& t : texture)
        t.reset();
    for (c_item_ptr_t& t : normal_map)
        t.reset();
    specular_map.reset();
}

const unit_descriptor_t* material_u::get_descriptor() const {
    return &descriptor;
}

bool material_u::load() {
    static const text_file_messages_t messages = {
        .cannot_open = "[material] Can not open '%s'",
        .too_big = "[material] Can not open '%s' - file size %llu is too large.",
        .no_memory = "[material] Can not allocate temporary buffer for '%s'.",
        .cannot_read = "[material] Can not load '%s'.",
    };
    if (!item)
        return false;
    const char* path = item->name();
    file_t* opened = text_file_open(path, messages);
    if (!opened) {
        // From here path names the not-found material, so later messages and relative texture
        // names refer to the file really read.
        path = MATERIAL_NOT_FOUND;
        opened = fs_open(string(path));
        if (!opened) {
            msg_error("[material] Can not load even '/system/notfound/notfound.mat'");
            return false;
        }
    }
    auto_ptr_t<file_t> file(opened);
    text_file_t text;
    if (!text_file_read(file.get(), path, messages, text))
        return false;
    // The block is allocated only after the text has been read, so the failures above leave no
    // item data to free.
    void* block = item->alloc_data(sizeof(material_t));
    if (!block) {
        msg_error("[material] Can not allocate memory '%s'.", path);
        return false;
    }
    // The data stays fixed while the parse gets textures and effects, which may allocate.
    auto* m = new (block) material_t;
    if (!material_parse(*m, text.text.get(), text.length, path)) {
        msg_error("[material] Error parsing material file '%s'.", path);
        // The fix is given back before unload frees the block. unload then releases whatever
        // textures the parse had already set.
        item->unfix_data();
        unload();
        return false;
    }
    item->unfix_data();
    return true;
}

void material_u::unload() {
    // The object is taken down before the base class frees its memory. With no data there is
    // nothing to destroy, but the base unload still runs.
    if (material_t* m = data()) {
        m->release_textures();
        m->~material_t();
    }
    resource_unit_u::unload();
}

namespace {

c_item_t* material_item_or_null(c_item_t* item) {
    if (!item)
        return nullptr;
    const resource_unit_u* owned = item->unit.get();
    if (!owned)
        return nullptr;
    // Most materials are of the class itself: no walk up the class tree for them.
    return owned->get_descriptor() == &material_u::descriptor ||
                   owned->is_kind_of(&material_u::descriptor)
               ? item
               : nullptr;
}

} // namespace

// The class test comes before the cast, since the data pointer alone does not tell what type it
// points to.
material_t* material_peek(c_item_t* item) {
    item = material_item_or_null(item);
    return item && item->holds_data() ? static_cast<material_t*>(item->data) : nullptr;
}

// An item that fails the class test reaches the guard as null, so a foreign item is not fixed.
material_lock_t::material_lock_t(c_item_t* item) : guard(material_item_or_null(item)) {}

c_item_t* create_material() {
    c_item_t* item = mm_get_resource(MM_GET_ANONYMOUS | MM_GET_KEEP_REF, string(""),
                                     &material_u::descriptor, C_ITEM_NO_LRU);
    if (!item) {
        msg_error("[material] Failed to allocate resource in create_material().");
        return nullptr;
    }
    void* block = item->alloc_data(sizeof(material_t));
    if (!block) {
        msg_error("[material] Failed to allocate material_t in create_material().");
        // MM_GET_KEEP_REF left a reference with this function. On success it passes to the caller;
        // here it must be dropped or the item would leak.
        item->drop_reference();
        return nullptr;
    }
    new (block) material_t;
    item->unfix_data();
    return item;
}

} // namespace kelvo
