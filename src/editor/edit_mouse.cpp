// The editor's mouse in the 3D view: picking, the cursor, the clicks of each mode, drags and
// the area selection.
//
// Pointer positions are the input cursor's: -1 left .. 1 right, -1 bottom .. 1 top, the same
// space the top camera's pick matrix projects into. The press handler reads the pointer from the
// input cursor, since the view's press event carries only the button and the modifiers.
#include "editor/edit_ctrl.h"

#include "input/input.h"
#include "kernel/math/math_kernel.h"
#include "kernel/util/bezier.h"
#include "management/ghud.h"
#include "screens/ui_map.h"
#include "units/unit_system.h"
#include "world/items/road_item.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace kelvo {
namespace {

// A node or sign is under the pointer when its projection lies this close (squared, in the
// pointer's -1..1 units), and only when it lies this deep in the view.
constexpr float PICK_DISTANCE_SQ = 0.001f;
constexpr float PICK_MIN_DEPTH = 0.1f;
// The ground height search starts from this squared distance.
constexpr float GROUND_SEARCH_SQ = 1e13f;

// The pointer where the input cursor is now.
void pointer_position(float& x, float& y) {
    inp_get_cursor(&x, &y);
}

// The camera's view-projection as the last drawn frame left it; null without a camera or for one
// that has none (the free camera). It is not brought up to date here: the camera builds it from
// the render stacks, which hold the camera of the last frame drawn, so a rebuild between a
// camera move (a pan, a zoom) and the next frame would take the old view and clear the dirty
// flag, and the drawing would then keep that stale matrix until the camera moved again.
const mat4_t* pick_matrix_of(edit_camera_u* view) {
    return view ? view->get_pick_matrix() : nullptr;
}

// The point's place on the screen through the view-projection m; false when it lies behind the
// eye (w not above 0), nearer than PICK_MIN_DEPTH, outside the screen, or is no number.
bool project_on_screen(const mat4_t& m, const vec3_t& point, vec3_t& out) {
    // Behind the eye the divide flips the point onto the screen with a depth above 1, which the
    // depth test alone would let through.
    const float w = m[12] * point.x + m[13] * point.y + m[14] * point.z + m[15];
    if (!(w > 0.0f))
        return false;
    math_kernel.mat4_transform_points_proj(m, &out, sizeof(vec3_t), &point, sizeof(vec3_t), 1);
    return out.z >= PICK_MIN_DEPTH && out.x >= -1.0f && out.x <= 1.0f && out.y >= -1.0f &&
           out.y <= 1.0f;
}

// True when point's projection is under the pointer (x, y).
bool under_pointer(const mat4_t& m, const vec3_t& point, float x, float y) {
    vec3_t screen;
    if (!project_on_screen(m, point, screen))
        return false;
    const float dx = screen.x - x, dy = screen.y - y;
    return dx * dx + dy * dy < PICK_DISTANCE_SQ;
}

// The sign's position from its road's curve now, as placing it on the road computes it: the
// curve point at its coefficient, its side offset to the right and its height above.
void refresh_sign_position(road_item_u* road, sign_item_u* sign) {
    vec3_t start, start_tangent, end, end_tangent;
    if (!road->curve(start, start_tangent, end, end_tangent))
        return;
    vec3_t point, tangent;
    bezier_eval(start, start_tangent, end, end_tangent, sign->position_coef, &point, &tangent);
    // To the right of the tangent: tangent x (0, 1, 0).
    sign->placement.position = {point.x - tangent.z * sign->side_offset, point.y + sign->height,
                                point.z + tangent.x * sign->side_offset};
}

float length_between(const vec3_t& a, const vec3_t& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

void edit_ctrl_u::on_mouse_move(vec3_t& point, float x, float y) {
    // Only the top view has a pointer; under the free camera the point given stays the cursor.
    edit_camera_u* view = current_camera();
    if (view != top_camera.get())
        view = nullptr;
    // 1. What is under the pointer; a held sign keeps the hover node.
    if (view) {
        if (!picked_sign.get())
            hover_node = pick_node(x, y, picked_node.get());
        if (hover_node.get()) {
            hover_sign.reset();
            hover_sign_owner.reset();
        } else {
            kdop_item_u* owner = nullptr;
            hover_sign = pick_sign(x, y, picked_sign.get(), owner);
            hover_sign_owner = owner;
        }
    }
    // 2. The cursor on the ground at its own height, snapped to the hover node.
    if (view)
        point = view->screen_to_ground(x, y, cursor.y);
    cursor = point;
    if (node_item_u* node = hover_node.get())
        cursor = node->position;
    // 3. The pan: the ground under the press point follows the pointer.
    if (view_drag) {
        if (view) {
            const vec3_t now = view->screen_to_ground(x, y, 0.0f);
            const vec3_t press = view->screen_to_ground(view_drag_x, view_drag_y, 0.0f);
            view->set_ground_position({view_drag_start.x + press.x - now.x, view_drag_start.y,
                                       view_drag_start.z + press.z - now.z});
        }
        return;
    }
    // 4. The mode's drag.
    switch (edit_mode()) {
    case EDIT_MODE_NEW_ITEM: {
        node_item_u* start = edge_start_node.get();
        const uint32_t type = item_type();
        if (start && tool_state == 1 && (type == KDOP_ITEM_ROAD || type == KDOP_ITEM_BUILDINGS)) {
            char text[64];
            std::snprintf(text, sizeof(text), "Length:%.2fm",
                          double(length_between(cursor, start->position)));
            show_status(text);
        }
        break;
    }
    case EDIT_MODE_MOVE_ITEM:
        if (picked_node.get()) {
            drag_selection();
        } else if (sign_item_u* sign = picked_sign.get()) {
            auto* road = live_as<road_item_u>(picked_sign_owner.get());
            const bool moved =
                cursor.x != drag_origin.x || cursor.y != drag_origin.y || cursor.z != drag_origin.z;
            if (road && moved) {
                // One undo step for the whole drag, taken before its first change.
                if (undo_armed) {
                    take_snapshot(EDIT_SNAPSHOT_MAP);
                    undo_armed = false;
                }
                sign_item_u::place_on_road(road, cursor, sign);
                drag_origin = cursor;
                road->rebuild();
                map_modified = true;
            }
        }
        break;
    case EDIT_MODE_BRUSH:
        pick_stamp_cell();
        break;
    case EDIT_MODE_HEIGHT:
        if (picked_node.get())
            lift_selection(y);
        break;
    case EDIT_MODE_ROTATE_X:
    case EDIT_MODE_ROTATE_Y:
    case EDIT_MODE_ROTATE_Z:
        rotate_selection(y);
        last_mouse_y = y;
        break;
    default:
        break;
    }
    // 5. The HUD's hover text and the area selection.
    update_hover_info();
    select_area();
}

void edit_ctrl_u::on_mouse_down(uint32_t button, uint32_t modifiers) {
    // The free camera has no pointer.
    edit_camera_u* view = current_camera();
    if (!view || view != top_camera.get())
        return;
    if (button == EDIT_BUTTON_PAN) {
        pointer_position(view_drag_x, view_drag_y);
        view_drag_start = view->position;
        view_drag = true;
        return;
    }
    if (button == EDIT_BUTTON_IGNORED)
        return;
    if (paste_armed) {
        paste_clipboard();
        return;
    }
    const bool add = (modifiers & EDIT_MODIFIER_ADD) != 0;
    const uint32_t mode = edit_mode();
    if (button == EDIT_BUTTON_TOOL) {
        picked_node = hover_node.get();
        picked_sign = hover_sign.get();
        picked_sign_owner = hover_sign_owner.get();
        node_item_u* node = picked_node.get();
        const bool picked = node || picked_sign.get();
        switch (mode) {
        case EDIT_MODE_NEW_ITEM:
            click_place();
            break;
        case EDIT_MODE_MOVE_ITEM:
            click_move(modifiers);
            break;
        case EDIT_MODE_DELETE:
            if (node) {
                if (node->node_flags & NODE_LINKED)
                    click_delete();
                return;
            }
            break;
        case EDIT_MODE_ITEM_PROPERTIES:
        case EDIT_MODE_NODE_PROPERTIES:
            if (picked) {
                click_properties(modifiers, mode == EDIT_MODE_NODE_PROPERTIES);
                return;
            }
            break;
        case EDIT_MODE_PLACE_START:
            take_snapshot(EDIT_SNAPSHOT_MAP);
            map_vector = cursor;
            build_start_marker();
            map_modified = true;
            break;
        case EDIT_MODE_IMPORT:
            import_map_at_cursor();
            map_modified = true;
            break;
        case EDIT_MODE_BRUSH:
            if (stamp_cell_shown) {
                toggle_stamp(add);
                map_modified = true;
            }
            break;
        case EDIT_MODE_HEIGHT:
            if (node_item_u* hover = hover_node.get()) {
                if (!add)
                    clear_selection();
                select_node(hover);
                float x;
                pointer_position(x, last_mouse_y);
            }
            break;
        case EDIT_MODE_ROTATE_X:
        case EDIT_MODE_ROTATE_Y:
        case EDIT_MODE_ROTATE_Z: {
            clear_selection();
            select_node(node);
            float x;
            pointer_position(x, last_mouse_y);
            break;
        }
        case EDIT_MODE_SIGN_ADD:
            add_sign();
            map_modified = true;
            break;
        case EDIT_MODE_BUS_LINE_ADD:
            edit_bus_line();
            break;
        default:
            break;
        }
    }
    // The area rectangle: started on empty ground, at the ground's height there.
    if (mode == EDIT_MODE_NEW_ITEM || mode == EDIT_MODE_DELETE || mode == EDIT_MODE_IMPORT) {
        area_rect = false;
    } else if (!hover_node.get() && !hover_sign.get() && !picked_node.get()) {
        if (!add)
            clear_selection();
        area_start = {cursor.x, ground_height_at(cursor.x, cursor.z), cursor.z};
        area_rect = true;
    }
}

void edit_ctrl_u::on_mouse_up(uint32_t button) {
    if (button == EDIT_BUTTON_PAN) {
        view_drag = false;
        return;
    }
    // The next drag takes its undo step again.
    undo_armed = true;
    switch (edit_mode()) {
    case EDIT_MODE_MOVE_ITEM:
        if (node_item_u* node = picked_node.get(); node && button == EDIT_BUTTON_TOOL) {
            drop_node(node);
            map_modified = true;
            build_item_trees();
        }
        break;
    case EDIT_MODE_HEIGHT:
    case EDIT_MODE_ROTATE_X:
    case EDIT_MODE_ROTATE_Y:
    case EDIT_MODE_ROTATE_Z:
        map_modified = true;
        build_item_trees();
        break;
    case EDIT_MODE_PLACE_START:
        if (button == EDIT_BUTTON_TOOL) {
            clear_selection();
            map_vector = cursor;
            build_start_marker();
            map_modified = true;
        }
        break;
    default:
        break;
    }
    picked_node.reset();
    picked_sign.reset();
    picked_sign_owner.reset();
    area_rect = false;
}

void edit_ctrl_u::click_move(uint32_t modifiers) {
    node_item_u* node = picked_node.get();
    if (!node)
        return;
    // The pointer jumps onto the cursor, which sits on the node, so that the drag starts there.
    if (const mat4_t* m = pick_matrix_of(current_camera())) {
        vec3_t screen;
        math_kernel.mat4_transform_points_proj(*m, &screen, sizeof(vec3_t), &cursor, sizeof(vec3_t),
                                               1);
        if (std::isfinite(screen.x) && std::isfinite(screen.y))
            inp_set_cursor(std::fmax(-1.0f, std::fmin(1.0f, screen.x)),
                           std::fmax(-1.0f, std::fmin(1.0f, screen.y)));
    }
    drag_origin = cursor;
    if (modifiers & EDIT_MODIFIER_ADD) {
        select_node(node);
    } else if (modifiers & EDIT_MODIFIER_SPLIT) {
        split_node(node);
        clear_selection();
        select_node(node);
    } else {
        clear_selection();
        select_node(node);
        float x;
        pointer_position(x, last_mouse_y);
    }
}

int32_t edit_ctrl_u::open_node_dialog(node_item_u* node) {
    return node->property_dialog();
}

void edit_ctrl_u::open_signs_dialog(kdop_item_u* owner, sign_item_u* sign) {
    sign_item_u::open_signs_dialog(owner, sign);
}

void edit_ctrl_u::click_properties(uint32_t modifiers, bool node_dialog) {
    if (node_item_u* node = picked_node.get()) {
        kdop_item_u* item = live_as<kdop_item_u>(node->forward_item.get());
        bool changed = false;
        // Each dialog changes what it edits itself: the undo step goes first, even though a
        // cancelled dialog leaves a step that restores the same map.
        if (node_dialog) {
            take_snapshot(EDIT_SNAPSHOT_MAP);
            changed = open_node_dialog(node) > 0;
        } else if (modifiers & EDIT_MODIFIER_ADD) {
            kdop_item_u* model = item ? get_template_item(uint32_t(item->type_id())) : nullptr;
            if (model && (node->node_flags & NODE_LINKED)) {
                take_snapshot(EDIT_SNAPSHOT_MAP);
                item->copy_settings(model);
                changed = true;
            }
        } else if (item) {
            take_snapshot(EDIT_SNAPSHOT_MAP);
            const int32_t result = item->property_dialog(false);
            changed = result > 0;
            // "Use as defaults": the item's settings become its type's template, whole (the
            // mask-mode bit off first) and without the item's own signs.
            if (result == 2) {
                if (kdop_item_u* model = get_template_item(uint32_t(item->type_id()))) {
                    model->state &= ~ITEM_STATE_COPY_SETTINGS;
                    model->copy_settings(item);
                    if (auto* road = live_as<road_item_u>(model))
                        road->signs.clear();
                }
            }
        }
        if (changed) {
            update_node_area(node);
            build_item_trees();
            map_modified = true;
            picked_node.reset();
            clear_selection();
        }
    }
    if (sign_item_u* sign = picked_sign.get()) {
        if (kdop_item_u* owner = picked_sign_owner.get()) {
            take_snapshot(EDIT_SNAPSHOT_MAP);
            open_signs_dialog(owner, sign);
            owner->rebuild();
        }
        picked_sign.reset();
        picked_sign_owner.reset();
        map_modified = true;
    }
    // Both map views rebuild from a centre far away.
    if (ghud_t* state = hud_state.get()) {
        const vec3_t far = {EDIT_MAP_VIEW_RESET, EDIT_MAP_VIEW_RESET, EDIT_MAP_VIEW_RESET};
        if (auto* map = ui::unit_as<ui_map_u>(state->map_view.get()))
            map->invalidate_roads();
        if (auto* overlay = ui::unit_as<ui_map_overlay_u>(state->map_overlay.get()))
            overlay->centre = far;
    }
}

void edit_ctrl_u::add_sign() {
    node_item_u* node = picked_node.get();
    auto* road = node ? live_as<road_item_u>(node->forward_item.get()) : nullptr;
    if (!road || road->is_terrain_edge())
        return;
    unit_system_t* system = get_unit_system(system_index());
    if (!system)
        return;
    take_snapshot(EDIT_SNAPSHOT_MAP);
    owner_ptr_t<sign_item_u> sign(
        static_cast<sign_item_u*>(system->create_unit(&sign_item_u::descriptor)));
    if (!sign.get())
        return;
    // The middle of the road.
    sign->position_coef = 0.5f;
    if (!road->signs.prepend_move(road->signs.count(), std::move(sign)))
        return;
    road->rebuild();
}

node_item_u* edit_ctrl_u::pick_node(float x, float y, node_item_u* skip) {
    const mat4_t* m = pick_matrix_of(current_camera());
    if (!m)
        return nullptr;
    for (owner_ptr_t<node_item_u>& held : nodes) {
        node_item_u* node = held.get();
        if (node && node != skip && under_pointer(*m, node->position, x, y))
            return node;
    }
    return nullptr;
}

sign_item_u* edit_ctrl_u::pick_sign(float x, float y, sign_item_u* skip, kdop_item_u*& owner) {
    owner = nullptr;
    const mat4_t* m = pick_matrix_of(current_camera());
    if (!m)
        return nullptr;
    for (owner_ptr_t<kdop_item_u>& held : items) {
        auto* road = live_as<road_item_u>(held.get());
        if (!road || !road->get_segment())
            continue;
        for (owner_ptr_t<sign_item_u>& listed : road->signs) {
            sign_item_u* sign = listed.get();
            if (!sign || sign == skip)
                continue;
            refresh_sign_position(road, sign);
            if (under_pointer(*m, sign->placement.position, x, y)) {
                owner = road;
                return sign;
            }
        }
    }
    return nullptr;
}

float edit_ctrl_u::ground_height_at(float x, float z) {
    float best = GROUND_SEARCH_SQ;
    float height = 0.0f;
    for (auto_ptr_t<segment_t>& held : segments) {
        const segment_t* segment = held.get();
        if (!segment || !segment->vertex_counts || !segment->vertex_data)
            continue;
        for (uint32_t part = 0; part < segment->part_count; ++part) {
            const pnct_vertex_t* vertices = segment->vertex_data[part];
            if (!vertices)
                continue;
            for (uint32_t i = 0; i < segment->vertex_counts[part]; ++i) {
                const float* p = vertices[i].position;
                const float dx = p[0] - x, dz = p[2] - z;
                const float d2 = dx * dx + dz * dz;
                if (d2 < best) {
                    best = d2;
                    height = p[1];
                }
            }
        }
    }
    return height;
}

} // namespace kelvo
