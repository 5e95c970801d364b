// The material collision groups: what each surface substance collides as, read from the
// substances' definition files when the game starts.
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "management/game_proc.h"
#include "render/formats/material/r_substance.h"
#include "units/def/def_unit.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace kelvo {
namespace {

constexpr uint32_t MATERIAL_DEF_PATH_SIZE = 256;

// "/def/material/<name>.def" into path; false, logged, when the name is not a plain file name
// (a separator would make it name a file of another folder) or the path does not fit.
bool material_def_path(const char* name, char (&path)[MATERIAL_DEF_PATH_SIZE]) {
    if (strpbrk(name, "/\\")) {
        msg_error("[game] Substance '%s' is not a file name; it has no collision group.", name);
        return false;
    }
    const int written = snprintf(path, sizeof path, "/def/material/%s.def", name);
    if (written < 0 || size_t(written) >= sizeof path) {
        msg_error("[game] Substance '%s' has too long a name; it has no collision group.", name);
        return false;
    }
    return true;
}

// The "col_group" of the definition's object "material"; false when the file does not load or
// has no such object.
bool read_collision_group(const char* path, int32_t& group) {
    c_item_t* item =
        mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string(path), &def_u::descriptor, 0);
    if (!item)
        return false;
    bool found = false;
    {
        c_item_guard_t access(item);
        const def_t* root = static_cast<const def_t*>(access.data);
        if (const def_object_t* material = root ? root->find("material") : nullptr) {
            group = material->get_int("col_group");
            found = true;
        }
    }
    item->drop_reference();
    return found;
}

} // namespace

void game_proc_t::load_material_groups() {
    release_material_groups();
    substance_set_file(SUBSTANCE_FILE);
    substance_load();
    holds_substances = true;

    const uint32_t substances = substance_count();
    collision_groups.reset(new (std::nothrow) int32_t[substances]());
    if (!collision_groups) {
        msg_error("[game] Failed to allocate the collision groups of %u substances.", substances);
        return;
    }
    for (uint32_t slot = 0; slot < SUBSTANCE_SLOTS && collision_group_count < substances; ++slot) {
        const char* name = substance_name(slot);
        char path[MATERIAL_DEF_PATH_SIZE];
        if (!*name || !material_def_path(name, path))
            continue;
        int32_t& entry = collision_groups[collision_group_count];
        if (!read_collision_group(path, entry))
            continue;
        substance_set_collision_group(slot, &entry);
        ++collision_group_count;
        msg_info("[game] Substance '%s' collides as group %d.", name, entry);
    }
    msg_info("[game] Material collision groups: %u of %u substances.", collision_group_count,
             substances);
}

void game_proc_t::release_material_groups() {
    if (holds_substances) {
        // The table may outlive the game's reference: nothing may point into the array below.
        for (uint32_t slot = 0; slot < SUBSTANCE_SLOTS; ++slot)
            substance_set_collision_group(slot, nullptr);
        substance_release();
        holds_substances = false;
    }
    collision_groups.reset();
    collision_group_count = 0;
}

} // namespace kelvo
