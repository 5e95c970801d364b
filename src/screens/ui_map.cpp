/*
 * Draws a ground map as seen by a camera high above a centre point, in two layers: one view for
 * roads and prefabs, another for mission markers and the bus arrow. Both turn world positions into
 * coloured quads, collect them in batches and draw those through the same camera helper. The road
 * quads are kept between frames and rebuilt from the world's items after the centre has moved far
 * enough, while the overlay rebuilds its quads at each update. Rendering just queues what the last
 * update left, so the centre and orientation have to be set before it.
 */
#include "screens/ui_map.h"

#include "effects/packets/rpp_packets.h"
#include "kernel/math/bounds.h"
#include "kernel/math/matrix.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "render/front/r_context.h"
#include "render/front/r_matrix.h"
#include "screens/screen_draw.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_widget_util.h"
#include "world/base_ctrl.h"
#include "world/defs/resource_server.h"
#include "world/items/node_item.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace kelvo {
namespace {

constexpr const char* ROAD_MATERIAL = "/material/ui/map/white.mat";
constexpr const char* POINT_MATERIAL = "/material/ui/map/point_3d.mat";
constexpr const char* ARROW_MATERIAL = "/material/ui/map/arrow_gps.mat";
// The roads are rebuilt once the centre has moved this far (squared metres).
constexpr float REBUILD_DISTANCE_SQ = 40000.0f;
// The camera stands range metres above the centre and the far plane lies this much beyond range.
// With a range of 1000 the planes are at 200 and 1200, and ground straight below, at depth 1000,
// falls between them.
constexpr float MAP_Z_NEAR = 200.0f;
constexpr float MAP_FOV = 70.0f;
// Sidewalk widths of the two sidewalk bits of a city road, in metres.
constexpr float SIDEWALK_WIDTH[4] = {8.0f, 12.0f, 2.0f, 0.0f};
// Half size of a marker square and of the bus arrow, metres.
constexpr float MARKER_HALF = 100.0f;
constexpr float ARROW_LENGTH = 100.0f;
// Half the arrow's width as a share of its half length: 100 m ahead goes with 80 m to each side.
constexpr float ARROW_SIDE = 0.8f;
// The border of the overlay: |x| up to this times c, |z| up to c.
constexpr float BORDER_X = 1.23f;

constexpr float UV_QUAD[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
// All four corners share one point of the picture, so the quad gets a single even tone.
constexpr float UV_CENTRE[4][2] = {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}};
constexpr float UV_KIND_0[4][2] = {{0, 0.51f}, {0.5f, 0.51f}, {0, 1}, {0.5f, 1}};
constexpr float UV_KIND_2[4][2] = {{0, 0}, {0.5f, 0}, {0, 0.49f}, {0.5f, 0.49f}};
constexpr float UV_KIND_3[4][2] = {{0.5f, 0}, {1, 0}, {0.5f, 0.49f}, {1, 0.49f}};

map_markers_fn mission_markers = nullptr;

vec3_t flat(const vec3_t& v) {
    return {v.x, 0.0f, v.z};
}

// d x (0, 1, 0).
vec3_t side_of(const vec3_t& d) {
    // For a direction along -z this is +x, the right-hand side. Callers therefore add it times the
    // right width and subtract it times the left width.
    return {-d.z, 0.0f, d.x};
}

vec3_t add_scaled(const vec3_t& p, const vec3_t& v, float s) {
    return {p.x + v.x * s, p.y + v.y * s, p.z + v.z * s};
}

bool is_live(const unit_base_t* unit) {
    return unit && unit->is_alive() && !(unit->flags & UNIT_FLAG_PROXY);
}

road_item_u* live_road(kdop_item_u* item) {
    // The liveness test comes first because it also rejects null, and type_id is called through
    // the pointer.
    return is_live(item) && item->type_id() == KDOP_ITEM_ROAD ? static_cast<road_item_u*>(item)
                                                              : nullptr;
}

// The item on the node's side away from item.
kdop_item_u* other_side(node_item_u* node, const kdop_item_u* item) {
    if (!node)
        return nullptr;
    kdop_item_u* forward = node->forward_item.get();
    // With nothing forward this can be the given item itself. For a prefab that does no harm,
    // because live_road then rejects it as not being a road.
    return forward && forward != item ? forward : node->backward_item.get();
}

// The prefab's map kind: 2 and 3 join other node pairs than (0, 1). The world's prefab items
// keep no kind, so every prefab is joined as the plain kind.
int32_t prefab_kind(const prefab_item_u*) {
    return 0;
}

// Places the view's 3D camera range metres above centre, turned by the conjugate of
// orientation, for the map lists.
void place_map_camera(const vec3_t& centre, float range, const quat_t& orientation) {
    placement_t placement;
    placement.position = {centre.x, centre.y + range, centre.z};
    placement.orientation = quat_conjugate(orientation);
    if (pp_frustum_camera_u* camera = rpp_map_camera.get())
        camera->set_placement(placement);
    // The top entry is overwritten in place, not pushed. Its matrix and inverse must come from the
    // same placement, and the change is announced after both are written.
    mstack_t::entry_t& top = gfx_camera_stack().top_entry();
    top.matrix = placement_inverse_matrix(placement);
    top.inverse = placement_matrix(placement);
    gfx_camera_changed();
}

void draw_queue(r_context_t* context, r_queue_t& queue) {
    // The items must be drawn before the queue's items are released, so a queue serves one
    // drawing.
    context->draw_render_items(&queue);
    gfx_release_protos(&queue);
}

// While the view is effectively visible: its 3D view of the ground from range metres above
// centre inside its pixel rectangle, in which draw runs (context, viewport).
template <typename F>
void draw_map_view(ui::view_u* view, r_context_t* target, const vec3_t& centre, float range,
                   const quat_t& orientation, F&& draw) {
    if (!view->is_visible())
        return;
    // Without a target the UI manager's own context is used; with neither, nothing is drawn.
    r_context_t* context = target ? target : ui::manager_render_context();
    if (!context)
        return;
    const kmt_rect_t pixels = view->to_pixel_rect(view->view_rect(), float(ui::screen_width()),
                                                  float(ui::screen_height()));
    screen_view_scope_t scope(context, pixels, false, MAP_Z_NEAR, range + MAP_Z_NEAR, MAP_FOV);
    place_map_camera(centre, range, orientation);
    draw(context, scope.viewport());
}

} // namespace

void ui_map_set_markers(map_markers_fn markers) {
    // One function serves all overlays. It is asked at each overlay update, and null means no
    // mission markers.
    mission_markers = markers;
}

// Batches.

ui_map_segment_t::ui_map_segment_t() {
    // The pairs point into this object's own arrays, so a batch must stay at its address. The
    // batch list holds it by pointer, which lets the list grow without moving it.
    vertex_pair = {vertices, 0};
    index_pair = {indices, 0};
}

ui_map_segment_t::~ui_map_segment_t() {
    screen_release_proto(proto);
}

// Completes a quad whose four positions the caller has already written at vertex_count. It checks
// no capacity; the caller must have made sure that four vertices and six indices fit.
void ui_map_segment_t::add_quad(uint32_t colour, const float uv[4][2]) {
    const uint32_t v = vertex_count;
    for (uint32_t i = 0; i < 4; ++i) {
        vertices[v + i].color = colour;
        vertices[v + i].u = uv[i][0];
        vertices[v + i].v = uv[i][1];
    }
    // Two triangles sharing the edge between corners 1 and 2, which needs the corners in the order
    // near pair, far pair. The second quad of a batch (v = 4) gets 4, 5, 6 and 6, 5, 7.
    const uint16_t quad[6] = {uint16_t(v),     uint16_t(v + 1), uint16_t(v + 2),
                              uint16_t(v + 2), uint16_t(v + 1), uint16_t(v + 3)};
    std::copy(quad, quad + 6, indices + index_count);
    vertex_count += 4;
    index_count += 6;
    // The render item works from the pairs, so their counts have to follow each added quad.
    vertex_pair.count = vertex_count;
    index_pair.count = index_count;
}

bool ui_map_batches_t::add_quad(const vec3_t corners[4], uint32_t colour, const float uv[4][2]) {
    ui_map_segment_t* segment = segments.count() ? segments[segments.count() - 1].get() : nullptr;
    // Only the last batch is filled. With a limit of 8 it takes two quads and the third opens a
    // new batch. The limit must not exceed the batch's arrays, as nothing further down checks it.
    if (!segment || segment->vertex_count + 4 > limit) {
        segment = new (std::nothrow) ui_map_segment_t;
        if (!segment)
            return false;
        // Inserting at the index equal to the count appends, which keeps the batch being filled
        // last.
        if (!segments.prepend_move(segments.count(), auto_ptr_t<ui_map_segment_t>(segment)))
            return false; // the array's failed move has deleted the batch
    }
    for (uint32_t i = 0; i < 4; ++i) {
        ui::pct_vertex_t& v = segment->vertices[segment->vertex_count + i];
        v.x = corners[i].x;
        v.y = corners[i].y;
        v.z = corners[i].z;
    }
    segment->add_quad(colour, uv);
    return true;
}

void ui_map_batches_t::queue(r_queue_t& queue, c_item_t* material) {
    for (auto_ptr_t<ui_map_segment_t>& s : segments) {
        ui_map_segment_t* segment = s.get();
        // The render item is made at the first drawing and reused afterwards. The material counts
        // only at that moment; another one passed later does not reach an existing item.
        if (!segment->proto)
            segment->proto = screen_make_proto(&segment->vertex_pair, &segment->index_pair,
                                               material, &rpp_list_map);
        if (segment->proto)
            gfx_queue_proto_in(segment->proto, &queue);
    }
}

uint32_t ui_map_batches_t::quad_count() const {
    uint32_t n = 0;
    for (const auto_ptr_t<ui_map_segment_t>& s : segments)
        n += s.get()->vertex_count / 4;
    return n;
}

// The mini-map.

const unit_attribute_t ui_map_u::attributes[] = {UI_WIDGET_END(ui_map_u)};
const unit_descriptor_t ui_map_u::descriptor = unit_describe(
    "ui_map", "ui_map_u", &unit_create<ui_map_u>, &ui::view_u::descriptor, ui_map_u::attributes);

void ui_map_u::destroy() {
    material.reset();
    segments.clear();
    destroy_attributes(&descriptor);
    ui::view_u::destroy();
}

const unit_descriptor_t* ui_map_u::get_descriptor() const {
    return &descriptor;
}

bool ui_map_u::init_layout() {
    material = screen_load_material(ROAD_MATERIAL);
    return ui::view_u::init_layout();
}

// Meant to be called as the view moves. The quads hold world positions, so between rebuilds only
// the camera changes. A shift of (150, 0, 100) gives 32500 and keeps them; (150, 0, 150) gives
// 45000 and rebuilds.
void ui_map_u::set_view(const vec3_t& new_centre, const quat_t& new_orientation) {
    centre = new_centre;
    orientation = new_orientation;
    const float dx = centre.x - built_centre.x, dy = centre.y - built_centre.y,
                dz = centre.z - built_centre.z;
    if (dx * dx + dy * dy + dz * dz > REBUILD_DISTANCE_SQ) {
        rebuild(base_ctrl_current());
        built_centre = centre;
    }
}

void ui_map_u::invalidate_roads() {
    // A built centre this far away makes the distance test of the next set_view succeed. Until
    // then the old quads stay and are still drawn.
    built_centre = {MAP_FAR_CENTRE, MAP_FAR_CENTRE, MAP_FAR_CENTRE};
}

void ui_map_u::rebuild(base_ctrl_u* world) {
    // Cleared before the world is tested, so that without a world no roads of an earlier one
    // remain.
    segments.clear();
    if (!world)
        return;
    const kdop_t box = kdop_box(centre, {range, range, range});
    world->visit_items_in(ITEM_TREE_GEOMETRY, box, [this](kdop_item_u* item) {
        if (item->type_id() == KDOP_ITEM_ROAD)
            add_road(static_cast<road_item_u*>(item));
        else if (item->type_id() == KDOP_ITEM_PREFAB)
            add_prefab(static_cast<prefab_item_u*>(item));
    });
}

// Distances from the road's line to its left and right edges. A city road with side width 7, left
// bits 1 and right bits 2 gets 7 + 12 = 19 and 7 + 2 = 9. The shifts must match the flag masks,
// since the result indexes a table of four.
map_half_widths_t ui_map_u::half_widths(const road_item_u* road) {
    const road_look_t* look = road_item_u::get_road_look(road);
    const float w = look ? look->side_width : 0.0f;
    map_half_widths_t out{w, w};
    if (road->map_flags & ROAD_CITY) {
        out.left += SIDEWALK_WIDTH[(road->map_flags & ROAD_SIDEWALK_LEFT) >> 8];
        out.right += SIDEWALK_WIDTH[(road->map_flags & ROAD_SIDEWALK_RIGHT) >> 10];
    }
    return out;
}

void ui_map_u::add_road(road_item_u* road) {
    const uint32_t flags = road->map_flags;
    // A hidden road is left out only if it also carries no traffic; with traffic it is drawn dim.
    if ((flags & ROAD_TERRAIN_EDGE) ||
        ((flags & ROAD_HIDDEN_IN_UI_MAP) && (flags & ROAD_NO_TRAFFIC)))
        return;
    node_item_u* start = road->get_node(0);
    node_item_u* end = road->get_node(1);
    if (!start || !end)
        return;
    const map_half_widths_t own = half_widths(road);
    road_item_u* beyond = live_road(end->forward_item.get());
    // The strip ends with the widths of the road that follows, which begins with those same
    // widths, so the edges of two roads meet without a step. Before a prefab or nothing live it
    // keeps its own.
    const map_half_widths_t at_end = beyond ? half_widths(beyond) : own;
    // A road is also dim when either end has no live item beyond it, which marks where the loaded
    // or built network stops.
    const bool dim = (flags & ROAD_HIDDEN_IN_UI_MAP) || !is_live(start->backward_item.get()) ||
                     !is_live(end->forward_item.get());
    const uint32_t colour = dim ? MAP_DIM_ROAD_COLOUR : MAP_ROAD_COLOUR;

    const auto strip = [&](const vec3_t& p0, const vec3_t& d0, const map_half_widths_t& w0,
                           const vec3_t& p1, const vec3_t& d1, const map_half_widths_t& w1) {
        // Heights are dropped, so every strip lies in the plane y = 0. The corners run start
        // right, start left, end right, end left, the order the quad's indices expect.
        const vec3_t a = flat(p0), b = flat(p1), n0 = side_of(d0), n1 = side_of(d1);
        const vec3_t corners[4] = {add_scaled(a, n0, w0.right), add_scaled(a, n0, -w0.left),
                                   add_scaled(b, n1, w1.right), add_scaled(b, n1, -w1.left)};
        segments.add_quad(corners, colour, UV_QUAD);
    };
    // Such a road is drawn as two straight strips through its middle point, which follows a bend
    // better than one. The middle has the road's own widths on both sides of the joint; any change
    // to the next road's widths falls in the second strip.
    if (flags & ROAD_HALF_STEP) {
        vec3_t middle, direction;
        road->get_mid_point(middle, direction);
        strip(start->position, start->direction, own, middle, direction, own);
        strip(middle, direction, own, end->position, end->direction, at_end);
    } else {
        strip(start->position, start->direction, own, end->position, end->direction, at_end);
    }
}

// Joins the roads at two of the prefab's nodes with a quad, each end as wide as the road that
// meets it there. For the plain kind these are nodes 0 and 1.
void ui_map_u::add_prefab(prefab_item_u* prefab) {
    if (prefab->map_flags & PREFAB_HIDDEN_IN_UI_MAP)
        return;
    static const uint32_t pairs_2[][2] = {{0, 2}};
    static const uint32_t pairs_3[][2] = {{0, 2}, {1, 2}, {1, 0}};
    static const uint32_t pairs_other[][2] = {{0, 1}};
    const int32_t kind = prefab_kind(prefab);
    const uint32_t(*pairs)[2] = kind == 2 ? pairs_2 : kind == 3 ? pairs_3 : pairs_other;
    const uint32_t pair_count = kind == 3 ? 3 : 1;
    const uint32_t nodes = prefab->node_count();
    for (uint32_t p = 0; p < pair_count; ++p) {
        vec3_t corners[4];
        for (uint32_t end = 0; end < 2; ++end) {
            const uint32_t slot = pairs[p][end];
            node_item_u* node = slot < nodes ? prefab->get_node(slot) : nullptr;
            road_item_u* road = node ? live_road(other_side(node, prefab)) : nullptr;
            // Both ends need a live road, as the widths come from it. A missing node, or a
            // neighbour that is not a live road, ends the work before this quad is added.
            if (!road)
                return;
            const map_half_widths_t w = half_widths(road);
            const vec3_t at = flat(node->position), n = side_of(node->direction);
            // End 0 fills corners 0 and 1, end 1 fills corners 2 and 3, right edge first in each.
            corners[2 * end] = add_scaled(at, n, w.right);
            corners[2 * end + 1] = add_scaled(at, n, -w.left);
        }
        segments.add_quad(corners, MAP_ROAD_COLOUR, UV_CENTRE);
    }
}

void ui_map_u::render(r_context_t* target) {
    draw_map_view(this, target, centre, range, orientation,
                  [this](r_context_t* context, const viewport_t&) {
                      r_queue_t queue;
                      segments.queue(queue, material.get());
                      draw_queue(context, queue);
                  });
}

// The overlay.

const unit_attribute_t ui_map_overlay_u::attributes[] = {UI_WIDGET_END(ui_map_overlay_u)};
const unit_descriptor_t ui_map_overlay_u::descriptor =
    unit_describe("ui_map_overlay", "ui_map_overlay_u", &unit_create<ui_map_overlay_u>,
                  &ui::view_u::descriptor, ui_map_overlay_u::attributes);

void ui_map_overlay_u::destroy() {
    point_material.reset();
    arrow_material.reset();
    markers.clear();
    arrows.clear();
    routes.clear();
    destroy_attributes(&descriptor);
    ui::view_u::destroy();
}

const unit_descriptor_t* ui_map_overlay_u::get_descriptor() const {
    return &descriptor;
}

bool ui_map_overlay_u::init_layout() {
    point_material = screen_load_material(POINT_MATERIAL);
    arrow_material = screen_load_material(ARROW_MATERIAL);
    return ui::view_u::init_layout();
}

// The centre and the player's orientation are stored first because add_marker measures from the
// one and turns by the other. All three batch lists are cleared before they are refilled, so
// calling this again does not pile up quads.
void ui_map_overlay_u::update(const vec3_t& position, const quat_t& player, float scale) {
    centre = flat(position);
    player_orientation = player;
    const float c = marker_size();

    markers.clear();
    routes.clear();
    if (mission_markers) {
        map_marker_t found[MAP_MARKERS_MAX];
        // The function's answer is capped at the array's size, so a larger count cannot lead the
        // loop past its end.
        const uint32_t n = std::min(mission_markers(found, MAP_MARKERS_MAX), MAP_MARKERS_MAX);
        for (uint32_t i = 0; i < n; ++i)
            add_marker(found[i].kind, found[i].colour, found[i].point);
    }

    // The bus heads up the view. The camera takes the conjugate, which must first tilt the view
    // down and then turn it about the vertical: the tilt goes on the left of the heading's turn
    // (with the tilt on the right the camera only looks down while the bus heads along -z).
    vec3_t h = flat(quat_rotate_vec3({0.0f, 0.0f, -1.0f}, player));
    vec3_normalize_safe(h);
    // Mirroring x reverses the sign of the heading, to suit the conjugate that the camera applies.
    const float heading = vec3_to_euler_deg({-h.x, 0.0f, h.z}).x;
    orientation = quat_from_axis_angle(1.5707964f, {1.0f, 0.0f, 0.0f});
    quat_mul_assign(orientation, quat_from_euler_deg({heading, 0.0f, 0.0f}));

    arrows.clear();
    const float dy = position.y - centre.y;
    // The centre was flattened to height 0, so this compares the bus's own height with c: the
    // arrow shows while the height is less than c above or below 0.
    if (dy * dy < c * c) {
        const vec3_t s = side_of(h);
        const float k = ARROW_LENGTH * scale;
        const vec3_t front = {h.x - s.x * ARROW_SIDE, 0.0f, h.z - s.z * ARROW_SIDE};
        const vec3_t front2 = {h.x + s.x * ARROW_SIDE, 0.0f, h.z + s.z * ARROW_SIDE};
        // The corners are front left, front right, back left and back right, so the top of the
        // picture faces the heading. With scale 1 the arrow reaches 100 m ahead and behind and 80
        // m to each side; scale 2 doubles both.
        vec3_t corners[4] = {add_scaled(position, front, k), add_scaled(position, front2, k),
                             add_scaled(position, front2, -k), add_scaled(position, front, -k)};
        for (vec3_t& p : corners)
            p.y = 1.0f;
        arrows.add_quad(corners, MAP_ARROW_COLOUR, UV_QUAD);
    }
}

void ui_map_overlay_u::add_marker(int32_t kind, uint32_t colour, const vec3_t& point) {
    const float c = marker_size();
    // Markers in the stop colour go to their own batches, which are drawn in the later pass
    // together with the bus arrow.
    ui_map_batches_t& batches = colour == MAP_STOP_COLOUR ? routes : markers;
    vec3_t offset = flat({point.x - centre.x, 0.0f, point.z - centre.z});
    const float distance_sq = offset.x * offset.x + offset.z * offset.z;
    vec3_t at = point;
    quat_t turn = {1.0f, 0.0f, 0.0f, 0.0f};
    const float(*uv)[2] = kind == 2 ? UV_KIND_2 : UV_KIND_0;
    // The test is a circle of radius c but the border is a rectangle 1.23 c by c. With c = 1000, a
    // point 1100 to the side turns into a direction arrow yet stays where it is, since it is still
    // within 1230.
    if (distance_sq >= c * c) {
        // Pulled in to the map's border along its direction, drawn as an arrow pointing there.
        vec3_t local = quat_rotate_vec3_inverse(offset, player_orientation);
        float f = 1.0f;
        if (std::fabs(local.x) > BORDER_X * c)
            f = std::min(f, BORDER_X * c / std::fabs(local.x));
        if (std::fabs(local.z) > c)
            f = std::min(f, c / std::fabs(local.z));
        // One factor for all axes keeps the direction. With c = 1000, a local offset of (2460, 0,
        // 500) gets f = 0.5 and lands at (1230, 0, 250). The limits apply in the player's frame
        // because the map turns with the bus, hence the rotation there and back.
        local = {local.x * f, local.y * f, local.z * f};
        const vec3_t back = quat_rotate_vec3(local, player_orientation);
        at = {centre.x + back.x, centre.y + back.y, centre.z + back.z};
        vec3_t direction = offset;
        vec3_normalize_safe(direction);
        turn = quat_from_direction(direction);
        uv = UV_KIND_3;
    } else if (kind == 2) {
        // Turning this kind with the player keeps its picture upright on a map that is turned by
        // the heading. Other markers inside the circle stay aligned with the world axes.
        turn = player_orientation;
    }
    // The first two corners lie toward -z, the forward direction, and take the top edge of the
    // texture rectangle. Scaled by MARKER_HALF they form a square of 200 m a side, which is then
    // turned about its middle.
    const float square[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    vec3_t corners[4];
    for (uint32_t i = 0; i < 4; ++i) {
        const vec3_t local = {square[i][0] * MARKER_HALF, 0.0f, square[i][1] * MARKER_HALF};
        const vec3_t turned = quat_rotate_vec3(local, turn);
        corners[i] = {at.x + turned.x, at.y + turned.y, at.z + turned.z};
    }
    batches.add_quad(corners, colour, uv);
}

void ui_map_overlay_u::render(r_context_t* target) {
    draw_map_view(this, target, centre, range, orientation,
                  [this](r_context_t* context, const viewport_t& view) {
                      // Two passes, each with its own queue: the markers first, then the arrow and
                      // the stop markers after them.
                      r_queue_t first;
                      markers.queue(first, point_material.get());
                      draw_queue(context, first);
                      // The viewport is set again so that the second pass starts from the same
                      // one, whatever the first drawing left behind.
                      context->set_viewport(view);
                      r_queue_t second;
                      arrows.queue(second, arrow_material.get());
                      routes.queue(second, point_material.get());
                      draw_queue(context, second);
                  });
}

} // namespace kelvo
