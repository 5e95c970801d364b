// Shared part of the undo target and its seeds: the editor's "/temp" on a host folder of the
// process's own, and a small map (a road chain, a model, an animated model and, when the prefab
// table has one, a prefab) whose items and nodes get fixed ids, so that the snapshots the seeds
// take over it name the items and nodes of the map the target builds.
#pragma once

#include "editor_fuzz.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kelvo_fuzz {

inline constexpr uint32_t UNDO_ITEM_ID_BASE = 7000;
inline constexpr uint32_t UNDO_NODE_ID_BASE = 9000;

// A new host folder mounted writable at "/temp" above the root; the folder is made into made.
// The caller unmounts and deletes the device. Null when either fails.
inline kelvo::fs_device_t* mount_undo_folder(std::filesystem::path& made) {
    std::error_code error;
    std::string pattern =
        (std::filesystem::temp_directory_path(error) / "kelvo_undo_XXXXXX").string();
    if (error || !mkdtemp(pattern.data()))
        return nullptr;
    made = pattern;
    return kelvo::ufs_mount(false, kelvo::string(pattern.c_str()), kelvo::FS_TYPE_HOST_DIR,
                            kelvo::string("/temp"), 1);
}

// Replaces the editor's map by the undo map, with an empty history.
inline void build_undo_map(kelvo::edit_ctrl_u* editor) {
    using namespace kelvo;
    editor->clear_selection();
    editor->clear_map();
    editor->reset_undo();
    auto node = [&](const vec3_t& at) { return base_ctrl_u::find_or_add_node(editor->nodes, at); };
    auto item = [&](int32_t type, node_item_u* start, node_item_u* end) {
        kdop_item_u* made = create_new_item(type);
        if (!made || !start)
            return;
        if (kdop_item_u* model = editor->get_template_item(uint32_t(type)))
            made->copy_settings(model);
        made->link_nodes(start, end);
        editor->items.prepend_move(editor->items.count(), owner_ptr_t<kdop_item_u>(made));
    };
    const vec3_t chain[4] = {
        {0.0f, 0.0f, 0.0f}, {20.0f, 0.5f, 0.0f}, {40.0f, 1.0f, 6.0f}, {60.0f, 0.0f, 0.0f}};
    for (uint32_t i = 0; i + 1 < 4; ++i)
        item(KDOP_ITEM_ROAD, node(chain[i]), node(chain[i + 1]));
    item(KDOP_ITEM_MODEL, node({30.0f, 0.0f, 30.0f}), nullptr);
    item(KDOP_ITEM_ANIMATED_MODEL, node({50.0f, 0.0f, 40.0f}), nullptr);
    if (editor->resource_server.get() && editor->resource_server->prefabs.count())
        item(KDOP_ITEM_PREFAB, node({120.0f, 0.0f, 0.0f}), nullptr);
    for (uint32_t i = 0; i < editor->items.count(); ++i)
        editor->items[i]->serial = UNDO_ITEM_ID_BASE + i;
    for (uint32_t i = 0; i < editor->nodes.count(); ++i)
        editor->nodes[i]->serial = UNDO_NODE_ID_BASE + i;
    editor->map_vector = {3.0f, 0.0f, -4.0f};
    editor->build_item_trees();
}

} // namespace kelvo_fuzz
