/*
 * Runs the map editor as a world controller: start-up and teardown, the frame, the two cameras,
 * the tool mode and the node selection. init fills the state in a fixed order (protos, templates,
 * cameras, HUD, map, settings) and destroy undoes it, guarded by the active flag. Each frame
 * update moves the camera and environment, then render sets the viewport and camera, queues
 * geometry and lines and flushes them last. Most methods branch on whether the top camera is
 * current; where it is not, culling falls back to base_ctrl_u. The mode setters pass their new
 * value on to the HUD handler when the HUD window has one.
 */
#include "editor/edit_ctrl.h"

#include "editor/edit_commands.h"
#include "editor/editor_hud.h"
#include "effects/environment/weather.h"
#include "effects/packets/rpp_packets.h"
#include "input/input_bind.h"
#include "kernel/cmd/cmd.h"
#include "kernel/cvar/cvar.h"
#include "kernel/math/quaternion.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "kernel/window/oswindow.h"
#include "management/ctrl/menu_ctrl.h"
#include "management/game_bindings.h"
#include "management/game_proc.h"
#include "management/ghud.h"
#include "render/draw/r_vertex_format.h"
#include "render/formats/material/r_material.h"
#include "render/front/r_context.h"
#include "render/front/r_viewport.h"
#include "render/lines/lines.h"
#include "segment/segment.h"
#include "sound/sound.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "units/unit_system.h"
#include "world/items/area_items.h"
#include "world/map_file.h"
#include "world_render/queues/world_queues.h"

#include <cmath>

namespace kelvo {
namespace {

// The segment pool of the editor, as large as the drive's.
constexpr uint32_t EDITOR_SEGMENTS = 1022;
// The pointer windows: 1 the editor's arrow.
constexpr int32_t POINTER_EDITOR = 1;
constexpr int32_t POINTER_NONE = -1;
// The sound group of the editor (the game's).
constexpr int32_t EDITOR_SOUND_GROUP = 10;
// The templates, in the order of template_items.
constexpr uint32_t TEMPLATE_TYPES[5] = {KDOP_ITEM_BUILDINGS, KDOP_ITEM_MODEL,
                                        KDOP_ITEM_MISSION_MODEL, KDOP_ITEM_PREFAB, KDOP_ITEM_ROAD};
// The background map's extent: 1280 m by 1050 m cells around the origin, 15 m down.
constexpr float BACKGROUND_CELL_X = 1280.0f;
constexpr float BACKGROUND_CELL_Z = 1050.0f;
constexpr float BACKGROUND_HEIGHT = -15.0f;
// Node markers: arms of 0.1 m, 0.15 m above the node, and the direction three times long.
constexpr float MARKER_ARM = 0.1f;
constexpr float MARKER_RAISE = 0.15f;
constexpr float MARKER_DIRECTION = 3.0f;
// The edge being drawn is shown 2.15 m above its ends.
constexpr float EDGE_LINE_RAISE = 2.15f;
constexpr float STAMP_CELL_RAISE = 0.2f;
constexpr uint32_t WHITE = 0xffffffff;
// Node bit 0: an edge begins at the node.
constexpr uint32_t NODE_EDGE_BEGINS = 0x1;

// The vertex of the start marker and the background map: position, colour, texture coordinates.
struct editor_vertex_t {
    // The order and sizes of these fields must agree with the byte offsets in
    // editor_vertex_elements: position takes bytes 0 to 11, color 12 to 15, and u, v begin at 16.
    // Moving or adding a field means changing that table too.
    vec3_t position;
    uint32_t color;
    float u, v;
};

const r_vertex_element_t editor_vertex_elements[3] = {
    {r_element_word(0, R_ELEM_FLOAT3), R_ATTR_POSITION},
    {r_element_word(12, R_ELEM_UBYTE4, true), R_ATTR_COLOR},
    {r_element_word(16, R_ELEM_FLOAT2), R_ATTR_TEXCOORD0},
};
const r_vertex_element_t editor_index_elements[1] = {
    {r_element_word(0, R_ELEM_SHORT1), R_ATTR_POSITION},
};
const r_vertex_format_t editor_vertex_format = {sizeof(editor_vertex_t), 3, editor_vertex_elements,
                                                &r_draw_pair_accessor};
const r_vertex_format_t editor_index_format = {sizeof(uint16_t), 1, editor_index_elements,
                                               &r_draw_pair_accessor};

// The start marker's twelve triangles over its corners (0-3 the bottom, 4-7 the top, each
// going round from x - 1, z + 1 through x + 1, z + 1): each face a, b, c, d as (a, b, c) and
// (a, c, d).
constexpr uint16_t START_MARKER_INDICES[EDITOR_START_INDICES] = {
    3, 0, 1, 3, 1, 2, 7, 6, 5, 7, 5, 4, 3, 2, 6, 3, 6, 7,
    2, 1, 5, 2, 5, 6, 1, 0, 4, 1, 4, 5, 0, 3, 7, 0, 7, 4};
// Texture coordinates of the corners, by corner index within a face.
constexpr float START_MARKER_UV[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};

// A proto of the editor's own geometry: the vertex and index pairs are read at each draw.
r_proto_t* make_editor_proto(const char* material_path, r_draw_pair_t* vertices,
                             r_draw_pair_t* indices) {
    r_proto_t* proto = gfx_proto_create();
    if (!proto)
        return nullptr;
    c_item_t* material =
        mm_get_resource(MM_GET_NAMED, string(material_path), &material_u::descriptor, 0);
    proto->set_material(material);
    proto->primitive = PRIM_TRIANGLES;
    proto->packets = &rpp_list_default;
    // The buffer references store the addresses of the pairs, not the vertices themselves, so the
    // pairs and the arrays they name must stay in place for as long as the proto lives. If either
    // reference can't be added the proto is released here, so a caller gets a complete proto or
    // null.
    if (!proto->add_buffer_ref(buffer_ref_t(&editor_vertex_format, nullptr, vertices, 0xFFFFFFFF)) ||
        !proto->indices.prepend_copy(proto->indices.count(),
                                     buffer_ref_t(&editor_index_format, nullptr, indices,
                                                  0xFFFFFFFF))) {
        gfx_proto_release(proto);
        return nullptr;
    }
    return proto;
}

game_proc_t* game() {
    return game_proc_get();
}

ui::window_u* window_of(const owner_ptr_t<unit_base_t>& held) {
    return ui::unit_as<ui::window_u>(held.get());
}

void show_view(ui::window_u* window, uint32_t id, bool on) {
    if (ui::view_u* view = window ? window->find_view(id, false) : nullptr)
        view->set_visible(on);
}

// Tells the item that begins at node whether the node is selected.
void tell_forward_item(node_item_u* node, bool selected) {
    // Only the item on the forward side is told, so an item is marked through the node it begins
    // at and not through its end node. A null node or an item that is gone is passed over.
    if (kdop_item_u* item = node ? live_as<kdop_item_u>(node->forward_item.get()) : nullptr)
        item->set_selected(selected, node);
}

vec3_t raised(const vec3_t& p, float dy) {
    return {p.x, p.y + dy, p.z};
}

} // namespace

// The geometry the editor's protos read: kept beside the controller's arrays.
struct edit_ctrl_geometry_t {
    // Six faces of four corners make 24 vertices. Corners aren't shared between faces, because one
    // box corner needs different texture coordinates on each face it belongs to.
    editor_vertex_t start_vertices[24];
    uint16_t start_indices[EDITOR_START_INDICES];
    editor_vertex_t background[EDITOR_BACKGROUND_VERTICES];
    r_draw_pair_t start_vertex_pair, start_index_pair, background_vertex_pair,
        background_index_pair;
};

const unit_attribute_t edit_ctrl_u::attributes[] = {
    {&edit_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t edit_ctrl_u::descriptor =
    unit_describe("edit_ctrl", "edit_ctrl_u", &unit_create<edit_ctrl_u>, &base_ctrl_u::descriptor,
                  edit_ctrl_u::attributes);

edit_ctrl_u* edit_ctrl_current() {
    return live_as<edit_ctrl_u>(controller_current());
}

edit_ctrl_u::edit_ctrl_u(unit_system_t* system) : base_ctrl_u(system) {
    tool = EDIT_MODE_NONE;
    pick_kind = KDOP_ITEM_ROAD;
    reserve_segments(EDITOR_SEGMENTS);
    min_view_depth = 20.0f;
    for (vec3_t& corner : start_corners)
        corner = {0.0f, 0.0f, 0.0f};
    for (vec3_t& corner : stamp_cell)
        corner = {0.0f, 0.0f, 0.0f};
}

// The camera host is withdrawn only while it is still this controller, so a host set by someone
// else in the meantime is left alone. destroy makes the same check.
edit_ctrl_u::~edit_ctrl_u() {
    if (edit_camera_get_host() == this)
        edit_camera_set_host(nullptr);
}

// The clone is a fresh unit of the same descriptor; no selection, mode or map state is carried
// over. Without a unit system it is null.
unit_base_t* edit_ctrl_u::clone() const {
    unit_system_t* system = get_unit_system(system_index());
    return system ? system->create_unit(&descriptor) : nullptr;
}

// The order matters: the cameras must exist before select_camera and set_grid, and the HUD must be
// loaded before the mode, item type and grid are set, since those setters reach the HUD only
// through its handler. A failed base start-up doesn't stop the later steps.
bool edit_ctrl_u::init() {
    // 1. The world's start-up, the game's sound group, the definitions.
    const bool ok = base_ctrl_u::init();
    snd_set_active_group(EDITOR_SOUND_GROUP);
    load_definition_units();
    load_driveable_vehicles();
    load_missions();
    load_ai_vehicles();
    load_resource_server();
    // Set this early, because destroy tears down the editor's own state only while it is true; an
    // editor whose later steps came to nothing is still taken down.
    active = true;
    edit_camera_set_host(this);
    // 2. The start marker's and the background map's protos.
    build_background_map();
    // 3. The editor's own temporary folder.
    if (game_proc_t* g = game())
        g->ufs_mount_temp();
    reset_undo();
    // 4. The templates on their node, and the overlay arenas.
    unit_system_t* system = get_unit_system(system_index());
    if (system)
        template_node = static_cast<node_item_u*>(system->create_unit(&node_item_u::descriptor));
    // template_items[i] has to hold the type TEMPLATE_TYPES[i], since get_template_item finds the
    // template by the position of its type in that table.
    for (uint32_t i = 0; i < 5; ++i)
        template_items[i] = create_new_item(int32_t(TEMPLATE_TYPES[i]));
    icon_buffer.create(EDITOR_ICON_ARENA_SIZE);
    label_buffer.create(EDITOR_LABEL_ARENA_SIZE);
    // 5. The editor's pointer.
    ui::manager_set_pointer(POINTER_EDITOR);
    // 6. The environment and the two cameras.
    environment = environment_u::create();
    if (system) {
        top_camera = static_cast<top_camera_u*>(system->create_unit(&top_camera_u::descriptor));
        free_camera = static_cast<free_camera_u*>(system->create_unit(&free_camera_u::descriptor));
    }
    if (top_camera_u* top_view = top_camera.get())
        top_view->reset_view();
    if (free_camera_u* free_view = free_camera.get())
        free_view->reset_view();
    // 7. The HUD, the top camera, mode 0, roads, a grid of 0.1 m.
    load_hud();
    select_camera(EDIT_CAMERA_TOP);
    set_mode(EDIT_MODE_NONE);
    tool_state = 0;
    set_item_type(KDOP_ITEM_ROAD);
    // The step goes to the top camera together with its inverse, here 0.1 and 10, so the camera
    // has to have been created by now.
    set_grid(0.1f);
    // 8. The map "edit" named.
    if (game_proc_t* g = game(); g && g->map_path.length())
        open_map(g->map_path.c_str());
    // 9. The start marker, the HUD state and the settings (which show or hide its map panel).
    build_start_marker();
    hud_state.reset(new ghud_t);
    hud_state->init();
    load_settings();
    // 10. The templates on their node.
    if (node_item_u* node = template_node.get())
        for (owner_ptr_t<kdop_item_u>& item : template_items)
            if (item.get())
                item->set_node(0, node);
    // 11. The sun and sky rows (an empty table keeps the default light and fog).
    if (environment_u* env = environment.get()) {
        if (!env->sun_table.empty())
            env->set_sun(sun_row);
        if (!env->sky_table.empty())
            env->set_sky(sky_row);
    }
    // 12. The editor's commands.
    edit_commands_apply(true);
    // 13. The music fades; a loading screen shows its prompt.
    if (game_proc_t* g = game()) {
        g->fade_out_music();
        if (g->loading_window.get())
            g->loading_ended();
    }
    // 14. The top camera once more.
    select_camera(EDIT_CAMERA_TOP);
    // The result is that of base_ctrl_u::init alone. A template, camera or HUD window that could
    // not be made isn't reported here; the methods that use them test for null instead.
    return ok;
}

// The editor's part runs once, since active is cleared first and a second call goes straight to
// the base. The base teardown comes last, so that the editor's steps still find the world as it
// was.
void edit_ctrl_u::destroy() {
    if (active) {
        active = false;
        hover_road.reset();
        edge_start_node.reset();
        hover_node.reset();
        picked_node.reset();
        hover_sign.reset();
        hover_sign_owner.reset();
        picked_sign.reset();
        picked_sign_owner.reset();
        if (ghud_t* state = hud_state.get())
            state->release();
        hud_state.reset();
        segments.clear();
        temporary_segment.reset();
        release_protos();
        // The links to the current camera go before the cameras' owners are reset, so that none of
        // camera_link, camera and active_camera is left pointing at a released camera.
        camera_link.reset();
        camera.reset();
        active_camera = nullptr;
        top_camera.reset();
        free_camera.reset();
        environment.reset();
        release_menu_window(hud_window);
        save_settings();
        icon_buffer.release();
        label_buffer.release();
        edit_commands_apply(false);
        // Clearing the selection calls set_selected on the items that begin at the selected nodes,
        // so it has to come before base_ctrl_u::destroy.
        clear_selection();
        for (owner_ptr_t<kdop_item_u>& item : template_items)
            item.reset();
        template_node.reset();
        subset_items.clear();
        subset_nodes.clear();
        reset_undo();
        if (game_proc_t* g = game())
            g->ufs_unmount_temp();
        if (edit_camera_get_host() == this)
            edit_camera_set_host(nullptr);
    }
    base_ctrl_u::destroy();
}

// The camera steps after the base update, so render uses the placement of this frame. The HUD
// state takes its time step from the camera class and not from a clock of its own.
void edit_ctrl_u::update() {
    base_ctrl_u::update();
    if (edit_camera_u* view = current_camera())
        view->step();
    if (ghud_t* state = hud_state.get())
        state->update(edit_camera_u::frame_dt());
    if (environment_u* env = environment.get())
        env->update();
}

// The steps before the flush mostly queue protos and collect lines; the context sees them at the
// end. A missing context skips clearing, sky and flushing, and a missing camera skips the camera
// steps, but the rest still runs.
void edit_ctrl_u::render() {
    game_proc_t* g = game();
    r_context_base_t* context = g ? g->context : nullptr;
    edit_camera_u* view = current_camera();
    // 1-3. A black clear, the camera and the sky, the projection.
    if (context) {
        context->clear_color({0.0f, 0.0f, 0.0f, 1.0f});
        context->clear(true, true, true);
        rpp_set_viewport(g->main_viewport, context);
    }
    if (view)
        rpp_set_camera(view->placement(), false);
    if (context)
        if (environment_u* env = environment.get())
            env->render_sky(context);
    // No vehicle lights in the editor: the vehicle light's three colours are dark.
    if (pp_truck_light_u* light = rpp_truck_light.get()) {
        light->ambient = {0.0f, 0.0f, 0.0f, 0.0f};
        light->diffuse = {0.0f, 0.0f, 0.0f, 0.0f};
        light->specular = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    // The pick matrix is refreshed after the viewport and camera have been set for this frame, and
    // before the drawing that follows.
    if (view)
        view->update_pick_matrix();
    const float zoom = current_zoom();
    const bool top_view = view && view == top_camera.get();
    // 4. The world pass.
    if (background_visible && background_proto)
        gfx_queue_proto(background_proto);
    update_world_visibility();
    const cvar_t* colbox = cvar_find("g_colbox");
    // The setting has to be exactly "1": a value such as "10" or "true" leaves the debug lines
    // off. The second character is read only when the first is '1', so the test can't run past the
    // end of the string.
    const bool debug_lines = colbox && colbox->get_string()[0] == '1' && colbox->get_string()[1] == 0;
    for (auto_ptr_t<segment_t>& held : segments) {
        segment_t* segment = held.get();
        if (!segment || !(segment->flags & SEGMENT_ACTIVE))
            continue;
        kdop_item_u* owner = live_as<kdop_item_u>(segment->item.get());
        // Editor lines and node markers of the segment owners appear only in the top view and only
        // close up; with the free camera this loop draws just the debug lines, if they are on.
        if (top_view && zoom < EDITOR_DETAIL_ZOOM && owner) {
            owner->draw_editor_lines();
            draw_node_markers(owner);
        }
        if (debug_lines)
            segment_t::draw_debug_lines(segment, segment->item.get());
    }
    // 5. The overlays' buffers for the HUD.
    draw(zoom);
    // 6. The stamp cell and the stamp target road's stamps.
    if (stamp_cell_shown)
        for (uint32_t i = 0; i < 4; ++i)
            lines_add(raised(stamp_cell[i], STAMP_CELL_RAISE),
                      raised(stamp_cell[(i + 1) % 4], STAMP_CELL_RAISE), WHITE);
    draw_stamp_outlines();
    // 7. The placement preview, or the edge being drawn.
    if (edit_mode() == EDIT_MODE_NEW_ITEM) {
        // State 0 shows the template at the cursor. init put all the templates on template_node,
        // so moving that one node moves whichever template is drawn. State 1 has a start node
        // already and draws a line from it to the cursor instead.
        if (tool_state == 0) {
            if (node_item_u* node = template_node.get())
                node->position = cursor;
            if (kdop_item_u* item = get_template_item(item_type()))
                item->draw_preview();
        } else if (tool_state == 1) {
            if (node_item_u* start = edge_start_node.get())
                lines_add(raised(cursor, EDGE_LINE_RAISE), raised(start->position, EDGE_LINE_RAISE),
                          EDITOR_HOVER_COLOR);
        }
    }
    // 8. The start marker and the bus line.
    if (zoom < EDITOR_START_MARKER_ZOOM)
        draw_start_marker_and_bus_line();
    // 9. The area rectangle.
    if (area_rect) {
        // The rectangle is aligned with the axes and lies level at the start point's height,
        // whatever the cursor's height is. A start at x 0, z 0 and a cursor at x 10, z 5 give the
        // corners (0, 0), (10, 0), (10, 5) and (0, 5), and the modulo below closes the loop.
        const vec3_t corners[4] = {area_start,
                                   {cursor.x, area_start.y, area_start.z},
                                   {cursor.x, area_start.y, cursor.z},
                                   {area_start.x, area_start.y, cursor.z}};
        for (uint32_t i = 0; i < 4; ++i)
            lines_add(corners[i], corners[(i + 1) % 4], WHITE);
    }
    // 10. The overlays of the listed items.
    if (edit_mode() != EDIT_MODE_BUS_LINE_ADD) {
        for (link_ptr_t<kdop_item_u>& listed : update_list)
            if (kdop_item_u* item = live_as<kdop_item_u>(listed.get()))
                item->draw_editor_lines();
        for (link_ptr_t<testable_item_u>& listed : testables)
            if (kdop_item_u* item = live_as<kdop_item_u>(listed.get()))
                item->draw_editor_lines();
    }
    // 11. Vegetation and flares close up; the weather.
    if (zoom < EDITOR_DETAIL_ZOOM) {
        world_render_sprites(this);
        world_render_leaves(this);
        world_render_flares(this, false);
    }
    if (environment_u* env = environment.get()) {
        if (env->rain.get())
            env->rain->render(false, false);
        if (env->snow.get())
            env->snow->render(false, false);
    }
    // 12. Everything queued, then the lines.
    if (context) {
        // The queues are flushed before the lines are drawn, so markers and outlines come after
        // the world geometry. Anything queued or added below this point would miss the frame.
        gfx_flush_queues(context);
        lines_draw(context);
    }
}

// index_mode decides what the number means: the index stored in the item, its place in
// subset_items, or its place in the whole items array. An item third in the subset and fortieth in
// the world gives 2 in the subset mode and 39 in the search mode. Null, an item not found and an
// unknown mode give -1; the stored mode doesn't check that the item is in the map.
int32_t edit_ctrl_u::item_index(kdop_item_u* item) {
    if (!item)
        return -1;
    switch (index_mode) {
    case EDIT_INDEX_STORED:
        return int32_t(item->map_index());
    case EDIT_INDEX_SUBSET:
        for (uint32_t i = 0; i < subset_items.count(); ++i)
            if (subset_items[i] == item)
                return int32_t(i);
        return -1;
    case EDIT_INDEX_SEARCH:
        // The search walks the array from the front for each call, so numbering a whole map this
        // way costs time that grows with the square of its item count. The stored mode answers at
        // once.
        for (uint32_t i = 0; i < items.count(); ++i)
            if (items[i].get() == item)
                return int32_t(i);
        return -1;
    default:
        return -1;
    }
}

// Nodes follow the same index_mode as items, so one switch changes the numbering of both and
// references between them stay in the same scheme.
int32_t edit_ctrl_u::node_index(node_item_u* node) {
    if (!node)
        return -1;
    switch (index_mode) {
    case EDIT_INDEX_STORED:
        return int32_t(node->map_index());
    case EDIT_INDEX_SUBSET:
        for (uint32_t i = 0; i < subset_nodes.count(); ++i)
            if (subset_nodes[i] == node)
                return int32_t(i);
        return -1;
    case EDIT_INDEX_SEARCH:
        for (uint32_t i = 0; i < nodes.count(); ++i)
            if (nodes[i].get() == node)
                return int32_t(i);
        return -1;
    default:
        return -1;
    }
}

// The selection entry goes first, while the node still has its forward item; that item must be
// told it is no longer selected before the base takes the node away.
void edit_ctrl_u::remove_node(node_item_u* node) {
    remove_node_from_selection(node);
    base_ctrl_u::remove_node(node);
}

// Nothing is cut away in the top view. The first test matters when there is no camera at all: two
// null pointers would compare equal and pass for the top view.
bool edit_ctrl_u::cut_away_test(kdop_item_u* item) {
    if (current_camera() && current_camera() == top_camera.get())
        return false;
    return base_ctrl_u::cut_away_test(item);
}

// The top view reports a fixed, unturned rotation although its camera has an orientation of its
// own; only the other camera's orientation is passed on.
quat_t edit_ctrl_u::focus_rotation() {
    edit_camera_u* view = current_camera();
    if (!view || view == top_camera.get())
        return {1.0f, 0.0f, 0.0f, 0.0f};
    return view->orientation;
}

vec3_t edit_ctrl_u::view_position() {
    edit_camera_u* view = current_camera();
    return view ? view->position : vec3_t{0.0f, 0.0f, 0.0f};
}

placement_t edit_ctrl_u::focus_placement() {
    edit_camera_u* view = current_camera();
    return view ? view->placement() : placement_t{};
}

// The depth grows in proportion to the camera's height but never falls below the minimum, so a
// camera close to the ground still has a usable view volume.
float edit_ctrl_u::top_view_depth(float height) {
    const float depth = EDITOR_TOP_DEPTH_FACTOR * height;
    return depth < EDITOR_TOP_DEPTH_MIN ? EDITOR_TOP_DEPTH_MIN : depth;
}

// For the top camera the view volume is one box around the eye and the four far corners of the
// view. A box is wider than the view pyramid it encloses, so items near the edges may be kept
// though unseen, but those inside the pyramid up to that depth aren't lost.
void edit_ctrl_u::compute_view_kdops() {
    edit_camera_u* view = current_camera();
    if (!view || view != top_camera.get()) {
        base_ctrl_u::compute_view_kdops();
        return;
    }
    float fov = EDITOR_TOP_FOV;
    float width = 4.0f, height = 3.0f;
    // The size and angle come from the viewport in use; when none has been pushed the 4 by 3 shape
    // and the editor's own angle stand in.
    if (gfx_view_depth() > 0) {
        const viewport_t& port = gfx_view_get();
        fov = port.fov_deg;
        width = port.right - port.left;
        height = port.top - port.bottom;
    }
    const vec3_t eye = view->position;
    const float depth = top_view_depth(eye.y);
    // The angle is taken as the full horizontal one, so half of it gives the half width. At 90
    // degrees and a depth of 100 that is 100, and a 4 by 3 viewport then makes the half height 75.
    // A zero width falls back to a square instead of dividing by zero.
    const float half_width = depth * std::tan(fov * 0.5f * 3.14159265358979f / 180.0f);
    const float half_height = width > 0.0f ? half_width * height / width : half_width;
    kdop_t box = kdop_empty();
    kdop_grow(box, eye);
    const vec3_t corners[4] = {{half_width, half_height, -depth},
                               {-half_width, half_height, -depth},
                               {-half_width, -half_height, -depth},
                               {half_width, -half_height, -depth}};
    for (const vec3_t& corner : corners) {
        // The corners are laid out in camera space, looking along negative z, so each has to be
        // turned by the orientation first and moved to the eye afterwards.
        const vec3_t turned = quat_rotate_vec3(corner, view->orientation);
        kdop_grow(box, {eye.x + turned.x, eye.y + turned.y, eye.z + turned.z});
    }
    // The diagonals are derived from the finished box, so this must follow the last kdop_grow. All
    // three view classes then share the same volume, both for viewing and for keeping.
    kdop_derive_diagonals(box);
    for (uint32_t c = 0; c < 3; ++c) {
        view_volumes[c] = box;
        keep_volumes[c] = box;
    }
}

bool edit_ctrl_u::is_outside_view(const kdop_t& bounds, int32_t view_class) {
    edit_camera_u* view = current_camera();
    if (!view || view != top_camera.get())
        return base_ctrl_u::is_outside_view(bounds, view_class);
    // A class outside 0 to 2 counts as outside the view, which also keeps it from indexing past
    // view_volumes. The volumes are those of the last compute_view_kdops call.
    if (view_class < 0 || view_class >= 3)
        return true;
    return !kdop_overlap(bounds, view_volumes[view_class]);
}

void edit_ctrl_u::load_hud() {
    load_menu_window(hud_window, EDITOR_HUD_SCRIPT, "hud", "editorui_hud", EDITOR_HUD_FLAGS);
    if (ui::window_u* window = window_of(hud_window))
        if (ui::process_t* manager = ui::manager())
            manager->show_window(window, 0);
}

// Switching a camera also switches fog, pointer, key bindings, viewport and the HUD's top view
// panel. A value that names neither camera changes none of these and only refreshes the copies of
// the current link.
void edit_ctrl_u::select_camera(uint32_t which) {
    game_proc_t* g = game();
    ui::window_u* hud = window_of(hud_window);
    if (which == EDIT_CAMERA_TOP) {
        // The top camera works with the fog data zeroed; selecting the free camera has the
        // environment apply its own fog again.
        if (pp_fog_u* fog = rpp_fog.get())
            fog->fog_data = {0.0f, 0.0f, 0.0f, 0.0f};
        camera_link = top_camera.get();
        ui::manager_set_pointer(POINTER_EDITOR);
        inp_apply_bindings(game_binding_set(GAME_BINDINGS_EDITOR_TOP), nullptr, nullptr);
        if (g) {
            oswindow_capture_cursor(g->render_window);
            g->setup_full_viewport(g->main_viewport);
            // The near, far and angle values are written after setup_full_viewport, so that they
            // are the ones left standing in the viewport.
            g->main_viewport.z_near = EDITOR_TOP_NEAR;
            g->main_viewport.z_far = EDITOR_TOP_FAR;
            g->main_viewport.fov_deg = EDITOR_TOP_FOV;
        }
        show_view(hud, EDITOR_HUD_TOP_VIEW, true);
    } else if (which == EDIT_CAMERA_FREE) {
        if (environment_u* env = environment.get())
            env->apply_fog();
        camera_link = free_camera.get();
        reset_view_area();
        ui::manager_set_pointer(POINTER_NONE);
        inp_apply_bindings(game_binding_set(GAME_BINDINGS_EDITOR_FREE), nullptr, nullptr);
        if (g) {
            oswindow_capture_cursor(g->render_window);
            g->setup_game_viewport(g->main_viewport);
        }
        show_view(hud, EDITOR_HUD_TOP_VIEW, false);
    }
    // camera_link, active_camera and camera must all name the same camera. current_camera reads
    // only camera_link, so setting one of the others alone would leave the editor and its base
    // with different views.
    active_camera = camera_link.get();
    camera = camera_link.get();
    if (edit_camera_u* view = current_camera())
        view->pick_dirty = true;
}

// Every change of mode abandons the step in progress: the begun edge, tool_state, the stamp cell
// and the picked node and sign. Calling it with the mode already set does the same.
void edit_ctrl_u::set_mode(uint32_t mode) {
    tool = int32_t(mode);
    if (editor_hud_hdl_u* hud = hud_handler())
        hud->set_mode(mode);
    if (mode == EDIT_MODE_BRUSH)
        select_stamp();
    if (node_item_u* start = edge_start_node.get()) {
        // A start node with no item on either side belongs only to the abandoned edge and would
        // stay in the map as a stray, so it is removed. One that an item already uses is kept, and
        // only the reference to it is dropped.
        if (!start->forward_item.get() && !start->backward_item.get())
            remove_node(start);
    }
    edge_start_node.reset();
    tool_state = 0;
    stamp_cell_shown = false;
    // mission_definition remembers that bus line mode was entered: the definition is loaded on
    // entry and saved by the first change to another mode. Changes between other modes find the
    // flag false and save nothing.
    if (mode == EDIT_MODE_BUS_LINE_ADD) {
        bus_line.clear();
        mission_definition = true;
        load_mission_definition();
    } else if (mission_definition) {
        save_mission_definition();
        mission_definition = false;
    }
    picked_node.reset();
    picked_sign.reset();
    picked_sign_owner.reset();
}

void edit_ctrl_u::set_item_type(uint32_t type) {
    pick_kind = int32_t(type);
    tool_state = 0;
    if (editor_hud_hdl_u* hud = hud_handler())
        hud->set_item_type(type);
}

void edit_ctrl_u::set_grid(float step) {
    // Written as a negated comparison so that NaN is refused along with zero and negative steps;
    // infinity fails the second test. The division below therefore never sees zero, and a step of
    // 0.25 is stored with the inverse 4.
    if (!(step > 0.0f) || !std::isfinite(step))
        return;
    if (top_camera_u* top_view = top_camera.get()) {
        top_view->grid_step = step;
        top_view->grid_inverse = 1.0f / step;
    }
    if (editor_hud_hdl_u* hud = hud_handler())
        hud->set_grid(step);
}

// Types without a template, such as KDOP_ITEM_CITY, give null, and so does a template that could
// not be created; callers have to test the result.
kdop_item_u* edit_ctrl_u::get_template_item(uint32_t type) {
    for (uint32_t i = 0; i < 5; ++i)
        if (TEMPLATE_TYPES[i] == type)
            return template_items[i].get();
    return nullptr;
}

void edit_ctrl_u::edit_template_item(bool selective) {
    kdop_item_u* item = get_template_item(item_type());
    if (!item)
        return;
    // The flag is cleared on each call, so that one set by an earlier selective edit doesn't carry
    // over into an ordinary one.
    item->state &= ~ITEM_STATE_COPY_SETTINGS;
    if (selective && item->type_id() == KDOP_ITEM_ROAD)
        item->state = ITEM_STATE_COPY_SETTINGS;
    item->property_dialog(true);
}

// The items are reached through the segments, so those without a segment at the moment aren't
// rebuilt. The map is marked as modified even when nothing was rebuilt.
void edit_ctrl_u::rebuild_segment_owner_items() {
    for (auto_ptr_t<segment_t>& held : segments)
        if (segment_t* segment = held.get())
            if (kdop_item_u* owner = live_as<kdop_item_u>(segment->item.get()))
                owner->rebuild();
    map_modified = true;
}

void edit_ctrl_u::move_camera_to_item(uint32_t index) {
    if (index >= items.count())
        return;
    kdop_item_u* item = items[index].get();
    if (node_item_u* node = item ? item->get_node(0) : nullptr)
        move_camera_to(node->position);
}

// The loop doesn't stop at the first match, so when several items belong to the city the camera
// ends at the last one that has a first node.
void edit_ctrl_u::move_camera_to_city(uint32_t city) {
    for (owner_ptr_t<kdop_item_u>& held : items) {
        kdop_item_u* item = held.get();
        if (!item || item->type_id() != KDOP_ITEM_CITY || city_number(item) != int32_t(city))
            continue;
        if (node_item_u* node = item->get_node(0))
            move_camera_to(node->position);
    }
}

// The number is the city's position in the resource server's list, found by comparing pointers. An
// item without a city is turned away first, as its null would otherwise match an empty entry in
// that list.
int32_t edit_ctrl_u::city_number(kdop_item_u* item) {
    auto* city_item = live_as<city_item_u>(item);
    resource_server_u* server = resource_server.get();
    if (!city_item || !server || !city_item->city.get())
        return -1;
    for (uint32_t i = 0; i < server->cities.count(); ++i)
        if (server->cities[i].get() == city_item->city.get())
            return int32_t(i);
    return -1;
}

void edit_ctrl_u::move_camera_to(const vec3_t& position) {
    if (edit_camera_u* view = current_camera())
        view->set_ground_position(position);
}

// Inserting at count() appends, so the selection keeps the order in which nodes were chosen. Null
// and already selected nodes are ignored. The item is told only after the entry is stored; a
// failed insertion leaves it unmarked and in step with the list.
void edit_ctrl_u::select_node(node_item_u* node) {
    if (!node || is_selected(node))
        return;
    selection_item_t entry;
    entry.node = node;
    entry.work = 1;
    if (!selection.prepend_move(selection.count(), entry))
        return;
    tell_forward_item(node, true);
}

void edit_ctrl_u::clear_selection() {
    // The items are told before the list is emptied, because the entries are what leads to the
    // nodes.
    for (selection_item_t& entry : selection)
        tell_forward_item(entry.node.get(), false);
    selection.clear();
}

void edit_ctrl_u::remove_node_from_selection(node_item_u* node) {
    for (uint32_t i = 0; i < selection.count(); ++i)
        if (selection[i].node.get() == node) {
            tell_forward_item(node, false);
            selection.remove(i);
            // select_node refuses duplicates, so there is at most one entry to remove. Leaving at
            // once also means the loop never goes on over a list whose indices have shifted.
            return;
        }
}

bool edit_ctrl_u::is_selected(const node_item_u* node) const {
    for (const selection_item_t& entry : selection)
        if (entry.node.get() == node)
            return true;
    return false;
}

edit_camera_u* edit_ctrl_u::current_camera() const {
    return camera_link.get();
}

float edit_ctrl_u::current_zoom() const {
    edit_camera_u* view = current_camera();
    // Without a camera the zoom is 0, which render compares with its limits like any other value.
    return view ? view->get_zoom() : 0.0f;
}

// Null when there is no HUD window or its handler is of another type. The setters then still
// change the editor's own state and just skip the HUD.
editor_hud_hdl_u* edit_ctrl_u::hud_handler() const {
    ui::window_u* window = window_of(hud_window);
    return window ? ui::unit_as<editor_hud_hdl_u>(window->handler()) : nullptr;
}

// Only a positive direction steps forward; zero counts as backward.
void edit_ctrl_u::step_pick_handler(int32_t direction) {
    if (kdop_item_u* item = get_template_item(item_type()))
        item->cycle_variant(direction > 0);
}

// The distance holds until the viewport is set up anew, for example by select_camera, which writes
// its own far value for the top camera.
void edit_ctrl_u::set_far_distance(float distance) {
    if (game_proc_t* g = game())
        g->main_viewport.z_far = distance;
}

void edit_ctrl_u::reset_view_area() {
    if (game_proc_t* g = game())
        g->setup_game_viewport(g->main_viewport);
}

// Whatever an earlier call built is released first, so this may be called again. The new geometry
// starts without start marker vertices; build_start_marker has to follow before that marker is
// drawn.
void edit_ctrl_u::build_background_map() {
    release_protos();
    geometry.reset(new edit_ctrl_geometry_t);
    edit_ctrl_geometry_t& g = *geometry;
    const uint32_t side = EDITOR_BACKGROUND_SIDE;
    for (uint32_t j = 0; j < side; ++j)
        for (uint32_t i = 0; i < side; ++i) {
            edit_map_vertex_t& v = background_vertices[j * side + i];
            // The offsets are four cells, so the grid is centred on the origin: i = 0 gives x =
            // -5120, i = 4 gives 0 and i = 8 gives 5120. The texture coordinates run from 0 to 1
            // over those same eight cells.
            v.position = {BACKGROUND_CELL_X * float(i) - 5120.0f, BACKGROUND_HEIGHT,
                          BACKGROUND_CELL_Z * float(j) - 4200.0f};
            v.u = float(i) / 8.0f;
            v.v = float(j) / 8.0f;
            g.background[j * side + i] = {v.position, WHITE, v.u, v.v};
        }
    uint32_t n = 0;
    for (uint32_t j = 0; j + 1 < side; ++j)
        for (uint32_t i = 0; i + 1 < side; ++i) {
            // In each cell a is the corner, b its neighbour along x, c the one in the next row and
            // d the one opposite a. The triangles a, c, b and b, c, d turn the same way, so both
            // face up. The indices are 16 bits wide, which limits how many vertices the grid may
            // have.
            const uint16_t a = uint16_t(j * side + i), b = uint16_t(a + 1),
                           c = uint16_t(a + side), d = uint16_t(c + 1);
            for (uint16_t index : {a, c, b, b, c, d})
                background_indices[n++] = index;
        }
    g.background_vertex_pair = {g.background, EDITOR_BACKGROUND_VERTICES};
    // The indices are in the controller's own array while the vertices are in geometry; the proto
    // reads both, so neither may move or be freed before it is released.
    g.background_index_pair = {background_indices, EDITOR_BACKGROUND_INDICES};
    background_proto = make_editor_proto(EDITOR_BACKGROUND_MATERIAL, &g.background_vertex_pair,
                                         &g.background_index_pair);
    // The start marker: four corners per face so that each face has its own texture corners.
    g.start_vertex_pair = {g.start_vertices, 24};
    g.start_index_pair = {g.start_indices, EDITOR_START_INDICES};
    start_proto = make_editor_proto(EDITOR_START_MATERIAL, &g.start_vertex_pair,
                                    &g.start_index_pair);
}

// The marker is a box two metres along each axis, standing on map_vector. Corner 0 lies at x - 1,
// z + 1 on the bottom and corner 6 at x + 1, y + 2, z - 1. The corners are worked out once here,
// so a changed map_vector shows only after another call.
void edit_ctrl_u::build_start_marker() {
    const vec3_t at = map_vector;
    for (uint32_t k = 0; k < EDITOR_START_CORNERS; ++k) {
        const bool top_face = k >= 4;
        const uint32_t c = k % 4;
        const float dx = (c == 1 || c == 2) ? 1.0f : -1.0f;
        const float dz = (c >= 2) ? -1.0f : 1.0f;
        start_corners[k] = {at.x + dx, at.y + (top_face ? 2.0f : 0.0f), at.z + dz};
    }
    if (!geometry)
        return;
    // Each of the six faces takes four corners of the index list's quads, with the texture's
    // four corners in turn.
    edit_ctrl_geometry_t& g = *geometry;
    for (uint32_t face = 0; face < 6; ++face) {
        // The first triangle of a face names three of its corners in turn, the second the
        // fourth last.
        const uint16_t* tri = START_MARKER_INDICES + face * 6;
        // For the first face the table has 3, 0, 1, 3, 1, 2: the first three give 3, 0, 1 and the
        // last gives the missing corner 2, so the quad is 3, 0, 1, 2 in order around the face.
        const uint16_t quad[4] = {tri[0], tri[1], tri[2], tri[5] != tri[2] ? tri[5] : tri[4]};
        for (uint32_t k = 0; k < 4; ++k)
            g.start_vertices[face * 4 + k] = {start_corners[quad[k]], WHITE, START_MARKER_UV[k][0],
                                              START_MARKER_UV[k][1]};
        // The table's corner numbers are replaced by numbers into the 24 separate vertices: face 2
        // starts at 8 and gets 8, 9, 10, 8, 10, 11. The direction of turning stays that of the
        // table.
        const uint16_t base = uint16_t(face * 4);
        const uint16_t local[6] = {0, 1, 2, 0, 2, 3};
        for (uint32_t k = 0; k < 6; ++k)
            g.start_indices[face * 6 + k] = uint16_t(base + local[k]);
    }
}

// The protos go before the geometry, because their buffer references point into it. The pointers
// are set to null, so a second call does nothing more.
void edit_ctrl_u::release_protos() {
    if (start_proto)
        gfx_proto_release(start_proto);
    if (background_proto)
        gfx_proto_release(background_proto);
    start_proto = nullptr;
    background_proto = nullptr;
    geometry.reset();
}

void edit_ctrl_u::draw_node_markers(kdop_item_u* item) {
    for (uint32_t slot = 0; slot < item->node_count(); ++slot) {
        node_item_u* node = item->get_node(slot);
        if (!node)
            continue;
        // The hover colour wins over the edge colour, so a hovered node where an edge begins still
        // shows as hovered.
        const uint32_t color = node == hover_node.get()           ? EDITOR_HOVER_COLOR
                               : (node->node_flags & NODE_EDGE_BEGINS) ? EDITOR_EDGE_NODE_COLOR
                                                                       : EDITOR_NODE_COLOR;
        const vec3_t c = raised(node->position, MARKER_RAISE);
        lines_add({c.x - MARKER_ARM, c.y, c.z}, {c.x + MARKER_ARM, c.y, c.z}, color);
        lines_add({c.x, c.y, c.z - MARKER_ARM}, {c.x, c.y, c.z + MARKER_ARM}, color);
        const vec3_t& d = node->direction;
        // The line starts at the raised centre and is three times the direction vector: a
        // direction of (0, 0, 1) ends 3 m further along z. A zero direction leaves just the flat
        // cross.
        lines_add(c,
                  {c.x + MARKER_DIRECTION * d.x, c.y + MARKER_DIRECTION * d.y,
                   c.z + MARKER_DIRECTION * d.z},
                  color);
    }
}

} // namespace kelvo
