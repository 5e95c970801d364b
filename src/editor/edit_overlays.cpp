// The editor's overlays: pins over nodes and items, the city labels, the selection and hover
// icons, the start marker and the bus line, and the hover information in the status line.
//
// Icons are image items in the 1024 x 768 UI space, kept in the fixed icon arena: an item that
// starts a batch names its material, the following ones reuse it. The arena never grows; a pin
// generator that finds it full drops the rest of its segment or item with a message.
#include "editor/edit_ctrl.h"

#include "kernel/math/math_kernel.h"
#include "kernel/msg.h"
#include "management/game_proc.h"
#include "models/model_object.h"
#include "render/front/r_context.h"
#include "render/front/r_matrix.h"
#include "render/front/r_viewport.h"
#include "render/lines/lines.h"
#include "ui/markup/kmt.h"
#include "world/items/area_items.h"
#include "world/items/buildings_item.h"
#include "world/items/road_item.h"

#include <cstdio>
#include <cstring>

namespace kelvo {
namespace {

// The icons and their materials, in the order of icon_kind_t.
enum icon_kind_t : int32_t {
    ICON_CURRENT = 0,
    ICON_EDGE_START,
    ICON_EDGE_START_NO_TRAFFIC,
    ICON_OTHER_NODE,
    ICON_MISSION_POINT,
    ICON_BUS_STOP,
    ICON_ITEM,
    ICON_SIGN,
    ICON_CUT_PLANE,
    ICON_SELECTED,
};
constexpr const char* ICON_MATERIALS[] = {
    "/material/editor/ico_node_sel.mat",     "/material/editor/ico_node_in.mat",
    "/material/editor/ico_node_in_nt.mat",   "/material/editor/ico_node_all.mat",
    "/material/editor/ico_node_mission.mat", "/material/editor/ico_node_start.mat",
    "/material/editor/ico_node_item.mat",    "/material/editor/ico_node_sign.mat",
    "/material/editor/ico_node_cut.mat",     "/material/editor/ico_height_sel.mat",
};

// The virtual screen of the overlays and the layout's clip over it.
constexpr float OVERLAY_WIDTH = 1024.0f;
constexpr float OVERLAY_HEIGHT = 768.0f;
constexpr kmt_rect_t OVERLAY_CLIP = {0.0f, 2048.0f, 768.0f, 0.0f};
// Icons are 12 units square around the projected point.
constexpr float ICON_HALF = 6.0f;
// A point is in view when a sphere of this radius around it is.
constexpr float PIN_RADIUS = 0.001f;
// In the edge tool's second step a node this close to the cursor (squared) shows as current.
constexpr float CURSOR_NEAR_SQ = 0.1f;
// A city label starts half its width left of the centre (six units a character) and this far
// above it.
constexpr float LABEL_CHAR_WIDTH = 6.0f;
constexpr float LABEL_RAISE = 50.0f;
constexpr const char* CITY_LABEL_PREFIX =
    "<offset hshift=%g vshift=%g><color value=FFFFFFFF><font @@__fnt_big@@>";
constexpr const char* CITY_LABEL_SUFFIX = "</font><ret>";
// The bus line: its first stretch green, the others white.
constexpr uint32_t BUS_LINE_FIRST_COLOR = 0xff00ff00;
constexpr uint32_t BUS_LINE_COLOR = 0xffffffff;
// A generator's memory of its previous icon before it has added one.
constexpr int32_t NO_ICON = -1;
// Node bit 0: an edge begins at the node.
constexpr uint32_t NODE_EDGE_BEGINS = 0x1;

// The point through the view-projection, divided by w: x and y in -1 .. 1, z the depth.
vec3_t project(const mat4_t& view_projection, const vec3_t& point) {
    vec3_t out;
    math_kernel.mat4_transform_points_proj(view_projection, &out, sizeof(vec3_t), &point,
                                           sizeof(vec3_t), 1);
    return out;
}

bool in_view(const vec3_t& point) {
    return gfx_view_sphere_visible(sphere_t{point, PIN_RADIUS}, nullptr);
}

// The icon's rectangle around the point's place on a width x height screen (y upwards).
kmt_rect_t icon_rect(const mat4_t& view_projection, const vec3_t& point, float width,
                     float height) {
    const vec3_t p = project(view_projection, point);
    const float x = (p.x + 1.0f) * 0.5f * width;
    const float y = (p.y + 1.0f) * 0.5f * height;
    return {x - ICON_HALF, x + ICON_HALF, y + ICON_HALF, y - ICON_HALF};
}

// Appends an icon of kind at rect: to the current batch when key is the previous icon's key,
// else as the first item of a batch of its own material. previous takes key only when the item
// was added, so a batch never continues under a material it did not start. False when the
// arena is full.
bool add_icon(kmt_buffer_t& buffer, int32_t& previous, int32_t key, icon_kind_t kind,
              const kmt_rect_t& rect) {
    kmt_item_t* item =
        key == previous ? buffer.new_item(0) : buffer.add_name_item(ICON_MATERIALS[kind]);
    if (!item)
        return false;
    item->page = KMT_PAGE_IMAGE;
    item->quad = rect;
    item->cell = {rect.left, OVERLAY_CLIP.right, rect.top, OVERLAY_CLIP.bottom};
    previous = key;
    return true;
}

// An icon of kind at every node of item in view; false, the remaining nodes left out, when the
// arena is full.
bool add_node_icons(kmt_buffer_t& buffer, int32_t& previous, int32_t key, icon_kind_t kind,
                    kdop_item_u* item, const mat4_t& view_projection, float width, float height) {
    for (uint32_t slot = 0; slot < item->node_count(); ++slot) {
        node_item_u* node = item->get_node(slot);
        if (node && in_view(node->position) &&
            !add_icon(buffer, previous, key, kind,
                      icon_rect(view_projection, node->position, width, height)))
            return false;
    }
    return true;
}

// Where the sign stands: its model's world position, the origin without a model.
vec3_t sign_position(sign_item_u* sign) {
    model_object_u* object = sign ? sign->model_object.get() : nullptr;
    if (!object)
        return {0.0f, 0.0f, 0.0f};
    object->node.update_world();
    return object->node.world().position;
}

kdop_item_u* segment_owner(const auto_ptr_t<segment_t>& held) {
    const segment_t* segment = held.get();
    return segment ? live_as<kdop_item_u>(segment->item.get()) : nullptr;
}

// A generator found the icon arena full: the message goes out in the first frame of a run of
// frames that overflow, once for every segment or item that had an icon to add.
void report_overflow(edit_ctrl_u& editor, const char* generator) {
    editor.pins_overflow = true;
    if (!editor.pins_overflow_reported)
        msg_warning("ui_pins buffer overflow for function %s", generator);
}

} // namespace

void edit_ctrl_u::draw(float zoom) {
    // 1. This frame's buffers.
    icon_buffer.empty();
    label_buffer.empty();
    game_proc_t* g = game_proc_get();
    if (!g)
        return;
    // 2. The whole drawable, its view-projection, and the layout over the virtual screen.
    viewport_t full = g->main_viewport;
    g->setup_full_viewport(full);
    // The depth range and field of view the view is drawn with: the top camera's far plane
    // follows its height, so that labels project while the camera stands far above them.
    const viewport_t& drawn = g->main_viewport;
    if (drawn.z_near > 0.0f && drawn.z_far > drawn.z_near && drawn.fov_deg > 0.0f) {
        full.z_near = drawn.z_near;
        full.z_far = drawn.z_far;
        full.fov_deg = drawn.fov_deg;
    }
    if (!(full.right > full.left && full.top > full.bottom))
        return;
    gfx_view_push(full);
    mat4_t projection;
    gfx_view_matrix(projection);
    mat4_t view_projection;
    math_kernel.mat4_mul(view_projection, gfx_camera_stack().top_entry().matrix, projection);
    kmt_set_viewport(false, OVERLAY_CLIP, OVERLAY_WIDTH, OVERLAY_HEIGHT);
    pins_overflow = false;

    // 3. The pins when zoomed in, the city labels at any zoom, all in the top view only.
    edit_camera_u* view = current_camera();
    if (view && view == top_camera.get()) {
        if (zoom < EDITOR_DETAIL_ZOOM) {
            if (edit_mode() == EDIT_MODE_BUS_LINE_ADD) {
                generate_item_pins(KDOP_ITEM_BUS_STOP, view_projection, OVERLAY_WIDTH,
                                   OVERLAY_HEIGHT);
            } else {
                generate_geometry_pins(view_projection, OVERLAY_WIDTH, OVERLAY_HEIGHT);
                generate_item_pins(-1, view_projection, OVERLAY_WIDTH, OVERLAY_HEIGHT);
                generate_sign_pins(view_projection, OVERLAY_WIDTH, OVERLAY_HEIGHT);
                generate_cut_plane_pins(view_projection, OVERLAY_WIDTH, OVERLAY_HEIGHT);
            }
        }
        generate_city_labels(view_projection, OVERLAY_WIDTH, OVERLAY_HEIGHT);
    }
    // A frame without an overflow lets the next overflow be reported again.
    pins_overflow_reported = pins_overflow;

    // 4. The selected nodes in front of the far plane.
    int32_t previous = NO_ICON;
    for (selection_item_t& entry : selection) {
        node_item_u* node = entry.node.get();
        if (!node || !(project(view_projection, node->position).z <= 1.0f))
            continue;
        add_icon(icon_buffer, previous, ICON_SELECTED, ICON_SELECTED,
                 icon_rect(view_projection, node->position, OVERLAY_WIDTH, OVERLAY_HEIGHT));
    }
    // 5. The node under the cursor and the picked sign.
    if (node_item_u* node = hover_node.get())
        add_icon(icon_buffer, previous, ICON_CURRENT, ICON_CURRENT,
                 icon_rect(view_projection, node->position, OVERLAY_WIDTH, OVERLAY_HEIGHT));
    if (sign_item_u* sign = picked_sign.get())
        add_icon(icon_buffer, previous, ICON_CURRENT, ICON_CURRENT,
                 icon_rect(view_projection, sign_position(sign), OVERLAY_WIDTH, OVERLAY_HEIGHT));
    // 6. The viewport back.
    gfx_view_pop();
}

void edit_ctrl_u::generate_geometry_pins(const mat4_t& view_projection, float width, float height) {
    node_item_u* current = picked_node.get();
    int32_t previous = NO_ICON;
    for (auto_ptr_t<segment_t>& held : segments) {
        kdop_item_u* item = segment_owner(held);
        if (!item)
            continue;
        const bool no_traffic =
            item->type_id() == KDOP_ITEM_ROAD && (item->map_flags & ROAD_NO_TRAFFIC) != 0;
        for (uint32_t slot = 0; slot < item->node_count(); ++slot) {
            node_item_u* node = item->get_node(slot);
            if (!node || !in_view(node->position))
                continue;
            // A node between two live items is drawn with the item that leaves it.
            kdop_item_u* forward = node->forward_item.get();
            if (forward && node->backward_item.get() && forward != item)
                continue;
            const vec3_t d = {node->position.x - cursor.x, node->position.y - cursor.y,
                              node->position.z - cursor.z};
            const bool near_cursor =
                tool_state == 1 && d.x * d.x + d.y * d.y + d.z * d.z < CURSOR_NEAR_SQ;
            icon_kind_t kind = ICON_OTHER_NODE;
            if (node == current || near_cursor)
                kind = ICON_CURRENT;
            else if (node->node_flags & NODE_EDGE_BEGINS)
                kind = no_traffic ? ICON_EDGE_START_NO_TRAFFIC : ICON_EDGE_START;
            if (!add_icon(icon_buffer, previous, kind, kind,
                          icon_rect(view_projection, node->position, width, height))) {
                report_overflow(*this, "generate_geometry_pins");
                break;
            }
        }
    }
}

void edit_ctrl_u::generate_item_pins(int32_t type, const mat4_t& view_projection, float width,
                                     float height) {
    using link_t = list_dyn_t<link_ptr_t<kdop_item_u>>::link_t;
    int32_t previous = NO_ICON;
    for (link_t* link = active_items.first(); link != active_items.end(); link = link->next) {
        kdop_item_u* item = active_items.value(link).get();
        if (!item)
            continue;
        const int32_t item_type = item->type_id();
        if (type != -1 && item_type != type)
            continue;
        const icon_kind_t kind = item_type == KDOP_ITEM_MISSION_POINT ? ICON_MISSION_POINT
                                 : item_type == KDOP_ITEM_BUS_STOP    ? ICON_BUS_STOP
                                                                      : ICON_ITEM;
        if (!add_node_icons(icon_buffer, previous, item_type, kind, item, view_projection, width,
                            height))
            report_overflow(*this, "generate_item_pins");
    }
}

void edit_ctrl_u::generate_sign_pins(const mat4_t& view_projection, float width, float height) {
    int32_t previous = NO_ICON;
    for (auto_ptr_t<segment_t>& held : segments) {
        auto* road = live_as<road_item_u>(segment_owner(held));
        if (!road)
            continue;
        for (owner_ptr_t<sign_item_u>& listed : road->signs) {
            sign_item_u* sign = listed.get();
            if (!sign)
                continue;
            if (!add_icon(icon_buffer, previous, ICON_SIGN, ICON_SIGN,
                          icon_rect(view_projection, sign_position(sign), width, height))) {
                report_overflow(*this, "generate_sign_pins");
                break;
            }
        }
    }
}

void edit_ctrl_u::generate_cut_plane_pins(const mat4_t& view_projection, float width,
                                          float height) {
    using link_t = list_dyn_t<link_ptr_t<kdop_item_u>>::link_t;
    int32_t previous = NO_ICON;
    for (link_t* link = cut_plane_list.first(); link != cut_plane_list.end(); link = link->next) {
        kdop_item_u* plane = cut_plane_list.value(link).get();
        if (!plane)
            continue;
        if (!add_node_icons(icon_buffer, previous, ICON_CUT_PLANE, ICON_CUT_PLANE, plane,
                            view_projection, width, height))
            report_overflow(*this, "generate_cut_plane_pins");
    }
}

void edit_ctrl_u::generate_city_labels(const mat4_t& view_projection, float width, float height) {
    using link_t = list_dyn_t<link_ptr_t<kdop_item_u>>::link_t;
    kmt_buffer_t& laid = kmt_global_buffer();
    for (link_t* link = active_items.first(); link != active_items.end(); link = link->next) {
        auto* city = live_as<city_item_u>(active_items.value(link).get());
        city_data_u* data = city ? city->city.get() : nullptr;
        node_item_u* node = city ? city->get_node(0) : nullptr;
        if (!data || !node || !in_view(node->position))
            continue;
        const vec3_t p = project(view_projection, node->position);
        const float x = (p.x + 1.0f) * 0.5f * width;
        const float y = (1.0f - p.y) * 0.5f * height; // downwards for text
        const char* name = data->city_name.c_str();
        const float length = float(std::strlen(name));
        char prefix[160];
        std::snprintf(prefix, sizeof prefix, CITY_LABEL_PREFIX,
                      double(x - length * 0.5f * LABEL_CHAR_WIDTH), double(y - LABEL_RAISE));
        // The name is the definitions' text, laid out as plain characters: markup in it shows
        // as written. Each label starts from the layout's origin.
        laid.empty();
        kmt_reset_state();
        kmt_emit(prefix);
        kmt_emit_raw(name);
        kmt_emit(CITY_LABEL_SUFFIX);
        // The label arena does not grow either: a label that does not fit is left out.
        if (label_buffer.capacity - label_buffer.used() >= laid.used())
            label_buffer.append(laid);
        laid.empty();
    }
    kmt_reset_state();
}

void edit_ctrl_u::draw_overlay_buffers() {
    game_proc_t* g = game_proc_get();
    r_context_base_t* context = g ? g->context : nullptr;
    if (!context)
        return;
    kmt_draw(icon_buffer, &overlay_items, 0.0f, 0.0f);
    kmt_reset_state();
    edit_camera_u* view = current_camera();
    if (view && view == top_camera.get()) {
        kmt_draw(label_buffer, &overlay_items, 0.0f, 0.0f);
        kmt_reset_state();
    }
    context->draw_render_items(&overlay_items);
    gfx_release_protos(&overlay_items);
}

void edit_ctrl_u::draw_start_marker_and_bus_line() {
    if (start_proto)
        gfx_queue_proto(start_proto);
    if (edit_mode() != EDIT_MODE_BUS_LINE_ADD || bus_line.count() < 2)
        return;
    for (uint32_t i = 0; i + 1 < bus_line.count(); ++i) {
        const uint32_t a = bus_line[i], b = bus_line[i + 1];
        node_item_u* from = a < nodes.count() ? nodes[a].get() : nullptr;
        node_item_u* to = b < nodes.count() ? nodes[b].get() : nullptr;
        if (from && to)
            lines_add(from->position, to->position, i == 0 ? BUS_LINE_FIRST_COLOR : BUS_LINE_COLOR);
    }
}

void edit_ctrl_u::update_hover_info() {
    node_item_u* node = hover_node.get();
    if (hover_info) {
        if (!node) {
            show_status(" ");
            hover_info = false;
        }
        return;
    }
    kdop_item_u* item = node ? node->forward_item.get() : nullptr;
    if (!item)
        return;
    char text[160];
    const int32_t index = item_index(item);
    if (auto* row = live_as<buildings_item_u>(item))
        std::snprintf(text, sizeof text, "Buildings:%d, len:%.2fm", index, double(row->length));
    else if (auto* road = live_as<road_item_u>(item))
        std::snprintf(text, sizeof text, "Road:%d, len:%.2fm", index, double(road->length));
    else
        std::snprintf(text, sizeof text, "%s:%d", item->display_name(), index);
    show_status(text);
    hover_info = true;
}

} // namespace kelvo
