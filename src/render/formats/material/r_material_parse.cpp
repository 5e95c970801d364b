/*
 * Turns the names found in a material file into what the material stores: texture items, an effect
 * and a substance index. The parser state supplies the file's path, which serves both for messages
 * and for resolving relative texture names. An unknown effect or substance is replaced by a
 * default, while a texture that cannot be had leaves its slot empty.
 */
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "render/formats/material/r_material_parse_local.h"
#include "render/formats/material/r_substance.h"
#include "render/formats/rfx/r_effect_man.h"
#include "render/formats/texobj/r_texobj.h"

#include <string>

namespace kelvo {

void material_set_texture(const material_parser_t& p, c_item_ptr_t& slot, const char* name) {
    std::string path = name;
    if (name[0] != '/') {
        const std::string material = p.path;
        const size_t slash = material.rfind('/');
        // The folder keeps its slash: "/a/b/wall.mat" with "brick" gives "/a/b/brick". A material
        // path without a slash leaves the name as it is.
        path = (slash == std::string::npos ? std::string() : material.substr(0, slash + 1)) + name;
        if (path.size() > MATERIAL_STRING_MAX)
            path.resize(MATERIAL_STRING_MAX);
    }
    // Only a texture object may fill the slot: an item of another class is refused (null).
    c_item_t* item = mm_get_resource(MM_GET_CACHED | MM_GET_KEEP_REF, string(path.c_str()),
                                     &r_texobj_u::descriptor, 0);
    // The slot takes its reference before the one from the lookup is dropped; in the other order
    // the item could lose its last reference in between.
    slot = item;
    if (item)
        item->drop_reference(); // the slot holds its own
}

void material_set_effect(const material_parser_t& p, const char* name) {
    effect_u* effect = r_effect_man_get_effect(name);
    if (!effect) {
        msg_error("[material] Can not create effect '%s' - requested in material '%s'.", name,
                  p.path);
        effect = r_effect_man_get_effect(MATERIAL_FALLBACK_EFFECT);
        if (!effect)
            msg_error("[material] Failed to obtain fallback effect 'dry.void.fx' too, expect a "
                      "crash.");
    }
    p.m->effect = effect;
}

int32_t material_substance(const material_parser_t& p, const char* name) {
    // When nothing else holds the table, this pair reads the file for one lookup and clears it
    // again. Holding a reference across several materials avoids the rereading.
    substance_load();
    int32_t index = substance_find(name);
    substance_release();
    if (index < 0) {
        msg_error("[material] Unknown substance '%s' used in material '%s'.", name, p.path);
        index = 0;
    }
    return index;
}

} // namespace kelvo
