// The map build: every item's geometry written as a sector file into the map's folder
// "/map/<base name>/", in the base folder mounted read-write while the build runs.
#include "editor/dialog/editor_progress.h"
#include "editor/edit_ctrl.h"
#include "k3core/strings/strings_local.h"
#include "kernel/msg.h"
#include "ufs/ufs.h"

#include <cstdio>
#include <cstring>

namespace kelvo {
namespace {

// Every item lies inside this on all five k-DOP axes.
constexpr float BUILD_REGION_HALF = 100000.0f;

// The build clears every file of the sector folder first: a name that is not one folder below
// "/map" (empty, "." or "..", which would clear "/map" itself or a folder above it, or one the
// sector files cannot take) is refused before anything is touched.
bool sector_folder_name_usable(const char* name) {
    return *name && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
           !std::strpbrk(name, "/\\:");
}

// Deletes every entry of folder on device that is not a folder.
void delete_folder_files(fs_device_t* device, const char* folder) {
    auto_ptr_t<fs_list_t> entries(device->list(string(folder), false));
    if (!entries)
        return;
    string_local_t<FS_PATH_MAX> path;
    for (auto* link = entries->first(); link != entries->end(); link = link->next) {
        const fs_entry_t& entry = entries->value(link);
        if (entry.kind != FS_KIND_FOLDER && path.format("%s/%s", folder, entry.name.c_str()))
            device->remove(path);
    }
}

void show_edge_progress(const char* verb, uint32_t i, uint32_t n) {
    char text[96];
    std::snprintf(text, sizeof text, "%s edge %u of %u (%u%%)", verb, i, n,
                  uint32_t(uint64_t(i) * 100 / n));
    editor_progress_update(text);
}

} // namespace

void edit_ctrl_u::build_map() {
    string_dyn_t<> base_name;
    map_base_name(map_name.c_str(), base_name);
    string_local_t<FS_PATH_MAX> folder;
    if (!sector_folder_name_usable(base_name.c_str()) ||
        !folder.format("/map/%s", base_name.c_str())) {
        msg_error("[editor] The map '%s' names no folder for its sectors; the map is not built.",
                  map_name.c_str());
        return;
    }

    editor_progress_open("Build progress");
    const uint32_t n = items.count();
    array_dyn_t<auto_ptr_t<segment_t>> built;
    fs_device_t* base = built.resize(n) ? ufs_mount(false, string(EDITOR_BASE_FOLDER),
                                                    FS_TYPE_HOST_DIR, string(""),
                                                    EDITOR_BASE_PRIORITY)
                                        : nullptr;
    if (!base) {
        editor_progress_close();
        return;
    }

    // Nothing of the world's own segments survives: the items build afresh below, and the
    // per-frame upkeep rebuilds what the view needs afterwards. The listed items leave the
    // active list, so the activation below lists them again.
    segments.clear();
    using link_t = list_dyn_t<link_ptr_t<kdop_item_u>>::link_t;
    for (link_t* link = active_items.first(); link != active_items.end(); link = link->next)
        if (kdop_item_u* item = active_items.value(link).get())
            item->state &= ~(ITEM_STATE_ACTIVE | ITEM_STATE_DEACTIVATE);
    active_items.clear();
    if (environment_u* env = environment.get())
        env->no_weather_area.reset();

    kdop_t region;
    for (uint32_t axis = 0; axis < 5; ++axis) {
        region.min[axis] = -BUILD_REGION_HALF;
        region.max[axis] = BUILD_REGION_HALF;
    }
    for (kdop_t& volume : view_volumes)
        volume = region;
    if (item_trees[ITEM_TREE_ACTIVE].root)
        activate_items_in_region(item_trees[ITEM_TREE_ACTIVE].root);

    base->make_folder(folder);
    editor_progress_update("Clearing target directory ...");
    delete_folder_files(base, folder.c_str());

    for (uint32_t i = 0; i < n; ++i) {
        show_edge_progress("Building", i, n);
        built[i].reset(new segment_t(true));
        if (kdop_item_u* item = i < items.count() ? items[i].get() : nullptr)
            item->build_segment(built[i].get());
    }
    for (uint32_t i = 0; i < n; ++i) {
        show_edge_progress("Saving", i, n);
        segment_t::save_sbd(i, base_name.c_str(), built[i].get());
    }

    // unmount reports "Error unmounting device: device not found!" itself.
    if (uberfs_device_t* ufs = ufs_get_device())
        ufs->unmount(base);
    else
        msg_error("Error unmounting device: device not found!");
    delete base;

    editor_progress_update("Cleaning temporary structures ...");
    // The items keep the segments they hold elsewhere: a built segment leaves its item
    // before it goes, or its end would make the item forget its own segment.
    for (auto_ptr_t<segment_t>& segment : built)
        if (segment)
            segment->item.reset();
    built.clear();
    editor_progress_close();
}

} // namespace kelvo
