/*
 * Resolves sampler names to texture items in two steps: find_binding turns a name into a binding
 * index, and get_texture turns that index into an item for the material being drawn. Parsing fills
 * two lists, the bindings and the state's own textures, and an own binding refers to its texture
 * by position, so entries may only be appended while bindings exist. Loading replaces both lists
 * together, which makes earlier binding indices stale.
 */
#include "render/formats/tstate/r_tstate.h"

#include "kernel/assert.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "render/formats/material/r_material.h"
#include "render/formats/texobj/r_texobj.h"
#include "render/formats/tstate/r_tstate_parse_local.h"

#include <cstring>

namespace kelvo {

// Holds just the end marker: the class adds no attributes of its own.
const unit_attribute_t t_state_u::attributes[] = {
    {&t_state_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t t_state_u::descriptor =
    unit_describe("t_state", "t_state_u", &unit_create<t_state_u>, &resource_unit_u::descriptor,
                  t_state_u::attributes);

void t_state_bind_texture(t_state_t& state, const char* name, const char* path) {
    // Only a texture object may fill the place: an item of another class is refused (null).
    c_item_t* item =
        mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string(path), &r_texobj_u::descriptor, 0);
    // Appended even when null, so that the binding below still has a valid position: after two
    // earlier textures it gets index 2, and get_texture answers null for it.
    state.textures.emplace_back(item);
    if (item)
        item->drop_reference(); // the list holds its own
    state.bindings.push_back({name, TSTATE_OWN_TEXTURE, uint32_t(state.textures.size() - 1)});
}

int32_t t_state_t::find_binding(const char* name) {
    for (size_t i = 0; i < bindings.size(); ++i)
        if (bindings[i].name == name)
            return int32_t(i);
    // Reached only when no binding has the name, so a file's own "normcube" line wins over the
    // built-in one.
    const char* special = strcmp(name, "normcube") == 0       ? TSTATE_NORMCUBE
                          : strcmp(name, "exponent_map") == 0 ? TSTATE_EXPONENT_MAP
                                                              : nullptr;
    if (!special)
        return -1;
    c_item_t* item = mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, string(special),
                                     &r_texobj_u::descriptor, 0);
    // Nothing is appended on failure, so the next call for this name tries again.
    if (!item)
        return -1;
    textures.emplace_back(item);
    item->drop_reference();
    bindings.push_back({name, TSTATE_OWN_TEXTURE, uint32_t(textures.size() - 1)});
    return int32_t(bindings.size() - 1);
}

c_item_t* t_state_t::get_texture(uint32_t binding, c_item_t* material,
                                 const char* state_name) const {
    K_ASSERT(binding < bindings.size(), "Index outside array boundaries.");
    const binding_t& b = bindings[binding];
    switch (b.kind) {
    case TSTATE_MATERIAL_TEXTURE:
    case TSTATE_MATERIAL_NORMALMAP: {
        const uint32_t count =
            b.kind == TSTATE_MATERIAL_TEXTURE ? MATERIAL_TEXTURES : MATERIAL_NORMAL_MAPS;
        // An index beyond the material's arrays, or an item that is no material, has no
        // texture to give.
        if (b.index >= count || !material || !material->unit.get() ||
            !material->unit->is_kind_of(&material_u::descriptor))
            return nullptr;
        // The lock covers only the read of the slot; the item returned carries no new reference,
        // so a caller that keeps it must take one.
        c_item_guard_t locked(material);
        const auto* m = static_cast<const material_t*>(locked.data);
        if (!m)
            return nullptr;
        return (b.kind == TSTATE_MATERIAL_TEXTURE ? m->texture[b.index] : m->normal_map[b.index])
            .get();
    }
    case TSTATE_OWN_TEXTURE:
        K_ASSERT(b.index < textures.size(), "Index outside array boundaries.");
        return textures[b.index].get();
    default:
        msg_error("error: unknown texture state binding (%s)", state_name);
        return nullptr;
    }
}

const unit_descriptor_t* t_state_u::get_descriptor() const {
    return &descriptor;
}

void t_state_u::detach_item() {
    state = t_state_t{};
    render_resource_u::detach_item();
}

bool t_state_u::load() {
    static const text_file_messages_t messages = {
        .cannot_open = "can't open texturestate file: %s",
        .too_big = "The texture state file '%s' is bigger than we can handle: size %llu.",
        .cannot_read = "can't read texturestate file: %s",
        .cannot_parse = "t_state_parse: error parsing: %s",
    };
    if (!item)
        return false;
    // The bindings of an earlier load go; those parsed before an error stay.
    if (!text_file_parse(item->name(), messages, [this](const char* text, uint32_t length) {
            // Parsing appends, so without this reset a second load would put the new bindings
            // behind the old ones, and find_binding would keep answering with the old.
            state = t_state_t{};
            return t_state_parse(text, length, state);
        }))
        return false;
    item->flags |= C_ITEM_DATA_VALID;
    return true;
}

t_state_t* t_state_of(c_item_t* item) {
    t_state_u* unit = render_unit_of<t_state_u>(item);
    // The address lies inside the unit, so it is good only as long as the unit lives.
    return unit ? &unit->state : nullptr;
}

} // namespace kelvo
