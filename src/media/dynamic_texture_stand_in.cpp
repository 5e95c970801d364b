/*
 * Keeps the registered textures as plain pointers, without owning them, and updates them in order
 * of registration. A texture must be removed before it is destroyed.
 */
#include "media/dynamic_texture_stand_in.h"

#include <algorithm>
#include <vector>

namespace kelvo {
namespace {

std::vector<dynamic_texture_t*>& registered() {
    static std::vector<dynamic_texture_t*> list;
    return list;
}

} // namespace

void dynamic_texture_add(dynamic_texture_t* texture) {
    registered().push_back(texture);
}

void dynamic_texture_remove(dynamic_texture_t* texture) {
    std::vector<dynamic_texture_t*>& list = registered();
    // Drops every entry of this texture; an unregistered one changes nothing.
    list.erase(std::remove(list.begin(), list.end(), texture), list.end());
}

void dynamic_textures_update(float time_step) {
    for (dynamic_texture_t* texture : registered())
        texture->update(time_step);
}

} // namespace kelvo
