/*
 * Keeps a single static list of plain pointers, created on first use, that add and remove edit and
 * update walks, so a texture must be removed before it is destroyed.
 */
#include "render/draw/r_dyntex.h"

#include "k3core/collections/arrays.h"
#include "kernel/assert.h"

namespace kelvo {
namespace {

array_dyn_t<dynamic_texture_t*>& texture_list() {
    static array_dyn_t<dynamic_texture_t*> list;
    return list;
}

} // namespace

void dynamic_texture_add(dynamic_texture_t* texture) {
    array_dyn_t<dynamic_texture_t*>& list = texture_list();
    // The index passed is that of the last entry: 3 entries give 2, an empty list gives
    // 0xFFFFFFFF.
    if (!list.append_copy(list.count() ? list.count() - 1 : 0xFFFFFFFF, texture))
        K_FATAL("Failed to append dynamic texture.");
}

void dynamic_texture_remove(dynamic_texture_t* texture) {
    array_dyn_t<dynamic_texture_t*>& list = texture_list();
    for (uint32_t i = 0; i < list.count(); ++i) {
        // Stops at the first match; a texture added twice stays listed once.
        if (list[i] == texture) {
            list.remove(i);
            return;
        }
    }
}

void dynamic_textures_update(float dt) {
    array_dyn_t<dynamic_texture_t*>& list = texture_list();
    for (uint32_t i = 0; i < list.count(); ++i)
        list[i]->update(dt);
}

} // namespace kelvo
