/*
 * Keeps one named resource referenced and its data fixed, exposed as a font or material according
 * to the unit's type, until the next set or clear releases both.
 */
#include "kernel/resource/resource.h"
#include "ui/markup/kmt_local.h"

#include <strings.h>

#include <cstring>

namespace kelvo {

void kmt_copy_path(char (&dst)[KMT_PATH_MAX], const char* src) {
    std::strncpy(dst, src ? src : "", KMT_PATH_MAX - 1);
    // strncpy writes no terminator when src is longer than the space it is given.
    dst[KMT_PATH_MAX - 1] = 0;
}

void kmt_hold_t::set(const char* name) {
    clear();
    if (!name)
        return;
    kmt_copy_path(path, name);
    // Set before the lookup, so holds() also matches a name whose load failed.
    named = true;
    found = mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, string(path), nullptr, 0);
    if (!found)
        return;
    target = found->resolve();
    if (target)
        data = target->fix_data();
    if (data && target->unit.get()) {
        if (target->unit->is_kind_of(&font_u::descriptor))
            font_data = static_cast<font_t*>(data);
        else if (target->unit->is_kind_of(&material_u::descriptor))
            material_data = static_cast<material_t*>(data);
    }
}

void kmt_hold_t::clear() {
    // Unfixing comes first, while target is still set and found still holds its reference.
    if (data)
        target->unfix_data();
    data = nullptr;
    font_data = nullptr;
    material_data = nullptr;
    target = nullptr;
    if (found)
        found->drop_reference();
    found = nullptr;
    path[0] = 0;
    named = false;
}

bool kmt_hold_t::holds(const char* name) const {
    return named && name && strcasecmp(path, name) == 0;
}

} // namespace kelvo
