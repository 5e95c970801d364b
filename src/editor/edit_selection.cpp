// The selection and what moves it (keys, drags, rotation), and the clipboard.
#include "editor/edit_ctrl.h"
#include "editor/edit_map_io.h"

#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "ufs/ufs.h"
#include "ui/core/ui_manager.h"
#include "units/unit_system.h"
#include "world/items/record_fields.h"
#include "world/map_file.h"

#include <cmath>

namespace kelvo {
namespace {

// The UI pointer window of the editor's arrow (window 2 is the armed paste's).
constexpr int32_t POINTER_NORMAL = 1;
// Subset nodes closer than this (squared, metres) to a source node stand for it.
constexpr float SUBSET_NODE_SNAP_SQ = 0.001f;
// The mode 9 drag: metres of height per unit of normalised pointer y.
constexpr float LIFT_PER_POINTER_Y = 10.0f;
constexpr float DEGREES_PER_POINTER_Y = 360.0f;

bool is_side_node(const node_item_u* node) {
    return (node->node_flags & NODE_KEEP_DIRECTION) && !(node->node_flags & NODE_LINKED);
}

bool is_edge_or_prefab(const kdop_item_u* item) {
    const int32_t type = item->type_id();
    return type == KDOP_ITEM_BUILDINGS || type == KDOP_ITEM_ROAD || type == KDOP_ITEM_PREFAB;
}

// Bounds moved by (dx, 0, dz): the two diagonal axes are the half-sum and half-difference of
// x and z.
void shift_bounds(kdop_t& bounds, float dx, float dz) {
    const float shift[5] = {dx, 0.0f, dz, (dx + dz) / 2, (dx - dz) / 2};
    for (uint32_t i = 0; i < 5; ++i) {
        bounds.min[i] += shift[i];
        bounds.max[i] += shift[i];
    }
}

} // namespace

void edit_ctrl_u::select_area() {
    if (!area_rect)
        return;
    const float min_x = std::fmin(area_start.x, cursor.x), max_x = std::fmax(area_start.x, cursor.x);
    const float min_z = std::fmin(area_start.z, cursor.z), max_z = std::fmax(area_start.z, cursor.z);
    for (uint32_t i = 0; i < nodes.count(); ++i) {
        node_item_u* node = nodes[i].get();
        if (!node)
            continue;
        const vec3_t& p = node->position;
        if (p.x < min_x || p.x > max_x || p.z < min_z || p.z > max_z)
            continue;
        // A buildings row's side node moves with its row.
        if (is_side_node(node) && node->backward_item.get())
            continue;
        select_node(node);
    }
}

void edit_ctrl_u::move_selected_nodes(const vec3_t& offset, bool follow_height) {
    for (selection_item_t& entry : selection)
        entry.work = 1;
    // Indexed: the passes below may take nodes out of the selection.
    for (uint32_t i = 0; i < selection.count(); ++i) {
        if (!selection[i].work)
            continue;
        selection[i].work = 0;
        node_item_u* node = selection[i].node.get();
        if (!node)
            continue;
        mark_node_group(node);
        move_marked_nodes(offset);
        update_node_area(node);
        // A buildings row moves once: its node opposite this one is not moved again.
        for (kdop_item_u* row : {node->backward_item.get(), node->forward_item.get()}) {
            if (!row || row->type_id() != KDOP_ITEM_BUILDINGS)
                continue;
            for (uint32_t slot = 0; slot < 4; ++slot) {
                if (row->get_node(slot) != node)
                    continue;
                node_item_u* opposite = row->get_node((slot + 2) % 4);
                for (selection_item_t& other : selection)
                    if (opposite && other.node.get() == opposite)
                        other.work = 0;
            }
        }
        if (follow_height)
            new_node_height = node->position.y;
    }
}

void edit_ctrl_u::move_selection(int32_t dx, int32_t dz) {
    if (selection.count() == 0 || (dx == 0 && dz == 0))
        return;
    const float step = get_grid_step();
    take_snapshot(EDIT_SNAPSHOT_NODES_MOVED);
    move_selected_nodes({float(dx) * step, 0.0f, float(dz) * step}, false);
    map_modified = true;
}

void edit_ctrl_u::raise_selection(bool up) {
    if (selection.count() == 0)
        return;
    const float step = get_grid_step();
    take_snapshot(EDIT_SNAPSHOT_NODES_MOVED);
    move_selected_nodes({0.0f, up ? step : -step, 0.0f}, true);
    map_modified = true;
}

void edit_ctrl_u::drag_selection() {
    vec3_t offset = {cursor.x - drag_origin.x, cursor.y - drag_origin.y,
                     cursor.z - drag_origin.z};
    if (selection.count() > 1)
        offset.y = 0.0f;
    if (selection.count() == 0 || (offset.x == 0.0f && offset.y == 0.0f && offset.z == 0.0f))
        return;
    if (undo_armed) {
        undo_armed = false;
        take_snapshot(EDIT_SNAPSHOT_NODES_MOVED);
    }
    move_selected_nodes(offset, false);
    drag_origin = cursor;
    map_modified = true;
}

void edit_ctrl_u::lift_selection(float y) {
    const float rise = LIFT_PER_POINTER_Y * (y - last_mouse_y);
    last_mouse_y = y;
    if (selection.count() == 0 || rise == 0.0f)
        return;
    if (undo_armed) {
        undo_armed = false;
        take_snapshot(EDIT_SNAPSHOT_NODES_MOVED);
    }
    move_selected_nodes({0.0f, rise, 0.0f}, true);
    cursor.y = new_node_height;
    map_modified = true;
}

void edit_ctrl_u::rotate_selection(float y) {
    const float angle = std::round((y - last_mouse_y) * DEGREES_PER_POINTER_Y);
    last_mouse_y = y;
    if (!std::isfinite(angle) || angle == 0.0f)
        return;
    vec3_t turn = {0.0f, 0.0f, 0.0f};
    switch (edit_mode()) {
    case EDIT_MODE_ROTATE_X:
        turn.y = angle;
        break;
    case EDIT_MODE_ROTATE_Y:
        turn.x = angle;
        break;
    case EDIT_MODE_ROTATE_Z:
        turn.z = angle;
        break;
    default:
        return;
    }
    node_item_u* node = picked_node.get();
    if (kdop_item_u* item = node ? node->forward_item.get() : nullptr) {
        if (undo_armed) {
            undo_armed = false;
            take_snapshot(EDIT_SNAPSHOT_ROTATED);
        }
        item->rotate(turn.x, turn.y, turn.z, node);
        update_node_area(node);
        map_modified = true;
    }
    // A sign turns about its own vertical axis by the first component only.
    if (sign_item_u* sign = picked_sign.get(); sign && turn.x != 0.0f) {
        if (undo_armed) {
            undo_armed = false;
            take_snapshot(EDIT_SNAPSHOT_MAP);
        }
        sign_item_u::rotate(sign, turn.x);
        map_modified = true;
    }
}

float edit_ctrl_u::get_grid_step() {
    top_camera_u* top_view = top_camera.get();
    return top_view ? top_view->grid_step : 1.0f;
}

void edit_ctrl_u::copy_selection() {
    if (selection.count() == 0)
        return;
    // Through a replacement file: a copy that fails keeps the previous clipboard.
    const string path(EDITOR_CLIPBOARD_PATH);
    file_t* file = fs_create_replacement(path);
    if (!file)
        return;
    const bool written = export_selection(file);
    if (!fs_commit_replacement(file, path, written) && written)
        msg_error("IO error during map save - map is NOT saved.");
}

bool edit_ctrl_u::export_selection(file_t* file) {
    // The box of the nodes where a copied item begins; only its x and z midpoints are used.
    vec3_t low = {10000000.0f, 100000000.0f, 10000000.0f};
    vec3_t high = {-low.x, -low.y, -low.z};
    for (const selection_item_t& entry : selection) {
        const node_item_u* node = entry.node.get();
        if (!node || !(node->node_flags & NODE_LINKED) || !node->forward_item.get())
            continue;
        low = {std::fmin(low.x, node->position.x), std::fmin(low.y, node->position.y),
               std::fmin(low.z, node->position.z)};
        high = {std::fmax(high.x, node->position.x), std::fmax(high.y, node->position.y),
                std::fmax(high.z, node->position.z)};
    }
    const float cx = (low.x + high.x) / 2, cz = (low.z + high.z) / 2;

    // The copies and their nodes are owned here; the subset lists only name them.
    array_dyn_t<owner_ptr_t<kdop_item_u>> copies;
    array_dyn_t<owner_ptr_t<node_item_u>> copy_nodes;
    subset_items.clear();
    subset_nodes.clear();
    unit_system_t* units = get_unit_system(system_index());
    for (const selection_item_t& entry : selection) {
        node_item_u* start = entry.node.get();
        kdop_item_u* source = start ? start->forward_item.get() : nullptr;
        if (!source || !(start->node_flags & NODE_LINKED))
            continue;
        owner_ptr_t<kdop_item_u> held(create_new_item(source->type_id()));
        kdop_item_u* copy = held.get();
        if (!copy || !copies.prepend_move(copies.count(), held))
            continue;
        copy->copy_settings(source);
        copy->bounds = source->bounds;
        copy->state = source->state;
        const bool joins = is_edge_or_prefab(source);
        for (uint32_t slot = 0; slot < source->node_count(); ++slot) {
            node_item_u* node = source->get_node(slot);
            if (!node)
                continue;
            node_item_u* target = nullptr;
            for (uint32_t k = 0; joins && !target && k < subset_nodes.count(); ++k) {
                node_item_u* candidate = subset_nodes[k];
                kdop_item_u* ahead = candidate->forward_item.get();
                // Two nodes standing at one place are joined only where the copy's link is
                // free: a taken link would be overwritten and its item left unlinked.
                const bool link_free =
                    !(node->backward_item.get() == source && candidate->backward_item.get()) &&
                    !(node->forward_item.get() == source && ahead);
                if (vec3_distance_sq(candidate->position, node->position) < SUBSET_NODE_SNAP_SQ &&
                    (!ahead || is_edge_or_prefab(ahead)) && link_free &&
                    !(is_side_node(candidate) && !candidate->backward_item.get()))
                    target = candidate;
            }
            if (!target) {
                owner_ptr_t<node_item_u> made(
                    units ? static_cast<node_item_u*>(units->create_unit(&node_item_u::descriptor))
                          : nullptr);
                target = made.get();
                if (!target || !copy_nodes.prepend_move(copy_nodes.count(), made) ||
                    !subset_nodes.prepend_copy(subset_nodes.count(), target)) {
                    target = nullptr;
                    continue;
                }
                target->copy_settings(node);
            }
            copy->set_node(slot, target);
            if (node->backward_item.get() == source)
                target->backward_item = copy;
            if (node->forward_item.get() == source)
                target->forward_item = copy;
        }
        subset_items.prepend_copy(subset_items.count(), copy);
    }

    // Items and nodes name each other by their positions in the subset lists.
    index_mode = EDIT_INDEX_SUBSET;
    bool ok = write_record_field(file, MAP_VERSION);
    ok = write_record_field(file, subset_nodes.count()) && ok;
    ok = write_record_field(file, subset_items.count()) && ok;
    for (kdop_item_u* copy : subset_items) {
        shift_bounds(copy->bounds, -cx, -cz);
        ok = copy->save(file) && ok;
    }
    for (node_item_u* node : subset_nodes) {
        node->position.x -= cx;
        node->position.z -= cz;
        // Nothing that began here was copied.
        if (!node->forward_item.get())
            node->node_flags &= ~(NODE_LINKED | NODE_KEEP_DIRECTION);
        ok = node->save(file) && ok;
    }
    ok = write_record_field(file, map_vector) && ok;
    if (ok)
        msg_info("Map successfuly exported ....");
    else
        msg_error("IO error during map save - map is NOT saved.");
    index_mode = EDIT_INDEX_SEARCH;
    subset_items.clear();
    subset_nodes.clear();
    copies.clear();
    copy_nodes.clear();
    return ok;
}

void edit_ctrl_u::paste_clipboard() {
    paste_armed = false;
    ui::manager_set_pointer(POINTER_NORMAL);
    auto_ptr_t<file_t> file(fs_open(string(EDITOR_CLIPBOARD_PATH)));
    if (!file)
        return;
    take_snapshot(EDIT_SNAPSHOT_MAP);
    // The clipboard's start position is the copy's, in the copy's frame: the map keeps its own.
    // A clipboard that fails part-way pastes nothing.
    if (!editor_read_map_into(this, file.get(), {cursor.x, 0.0f, cursor.z}))
        return;
    map_modified = true;
}

} // namespace kelvo
