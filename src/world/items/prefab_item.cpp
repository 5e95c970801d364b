/*
 * Places a junction from its prefab descriptor, builds its geometry segment, runs its traffic
 * lights and leads vehicles along its curves. Map slots and descriptor nodes number the same
 * corners with a shift, the origin, and layout() gives the count and shift needed to convert
 * between them. The placement is derived from the node in slot 0, and building, lights and curves
 * then read it. Activation takes a pooled segment, builds it, creates the lights and joins the
 * traffic; deactivation undoes this. A vehicle moves from curve to successor curve until one
 * without successors hands it to a road.
 */
#include "world/items/prefab_item.h"

#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "kernel/util/bezier.h"
#include "kernel/util/random.h"
#include "render/lines/lines.h"
#include "kernel/util/triangle_subheap.h"
#include "units/unit_system.h"
#include "world/base_ctrl.h"
#include "world/defs/world_tables.h"
#include "world/items/record_fields.h"
#include "world/items/road_item.h"
#include "world/map_file.h"

#include <cmath>
#include <numbers>

namespace kelvo {
namespace {

// Borrowed, not owned: the builder must outlive its use here. It may be null and so may its hooks,
// so both are tested before a call.
const prefab_builder_t* g_builder = nullptr;

vec3_t add(const vec3_t& a, const vec3_t& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
vec3_t sub(const vec3_t& a, const vec3_t& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
vec3_t neg(const vec3_t& a) {
    return {-a.x, -a.y, -a.z};
}
vec3_t scale(const vec3_t& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}

bool live(const link_ptr_t<kdop_item_u>& link) {
    return link.get() != nullptr;
}

} // namespace

void prefab_set_builder(const prefab_builder_t* builder) {
    g_builder = builder;
}

const prefab_builder_t* prefab_get_builder() {
    return g_builder;
}


const unit_attribute_t prefab_item_u::attributes[] = {
    {&prefab_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t prefab_item_u::descriptor =
    unit_describe("prefab_item", "prefab_item_u", &unit_create<prefab_item_u>,
                  &kdop_item_u::descriptor, prefab_item_u::attributes);

void register_prefab_item_classes() {
    register_item_class(KDOP_ITEM_PREFAB, &prefab_item_u::descriptor);
}

prefab_item_u::prefab_item_u(unit_system_t* system) : kdop_item_u(system) {
    for (uint32_t d = 0; d < PREFAB_NODES_MAX; ++d) {
        node_vegetation[d] = -1;
        node_terrain_shader[d] = 0;
        node_profile_coef[d] = 1.0f;
        node_terrain[d] = 0;
    }
}

void prefab_item_u::destroy() {
    if (segment) {
        // The pool deactivates the owner of a segment it takes back, so this may already remove
        // the prefab from the traffic and drop its lights; the steps below cope with that.
        if (base_ctrl_u* world = base_ctrl_current())
            world->return_segment(segment);
        segment = nullptr;
    }
    for (link_ptr_t<node_item_u>& node : nodes)
        node.reset();
    release_traffic_lights();
    kdop_item_u::destroy();
}

unit_base_t* prefab_item_u::clone() const {
    unit_system_t* system = get_unit_system(system_index());
    return system ? system->create_unit(&descriptor) : nullptr;
}

prefab_desc_u* prefab_item_u::get_desc() const {
    base_ctrl_u* world = base_ctrl_current();
    resource_server_u* server = world ? world->resource_server.get() : nullptr;
    // The sign is tested before the cast, which would turn -1 into a huge index. A null descriptor
    // makes node_count() 0, which the rest of the class takes as nothing to lay out.
    if (!server || prefab < 0 || uint32_t(prefab) >= server->prefabs.count())
        return nullptr;
    return server->prefabs[uint32_t(prefab)].descriptor.get();
}

uint32_t prefab_item_u::node_count() const {
    prefab_desc_u* desc = get_desc();
    return desc ? desc->get_node_count() : 0;
}

// On false, o is not written, so callers must leave before reading it.
bool prefab_item_u::layout(prefab_desc_u*& desc, uint32_t& n, uint32_t& o) const {
    desc = get_desc();
    n = desc ? desc->get_node_count() : 0;
    if (n == 0)
        return false;
    // Brings the origin into 0..n-1 although the remainder keeps the sign of its left side: with n
    // = 4, a value of -1 gives (-1 + 4) % 4 = 3, and 5 gives 1.
    o = uint32_t((int32_t(origin) % int32_t(n) + int32_t(n)) % int32_t(n));
    return true;
}

uint32_t prefab_item_u::slot_of(uint32_t d) const {
    prefab_desc_u* desc;
    uint32_t n, o;
    if (!layout(desc, n, o))
        return 0;
    // The inverse of desc_node_of. With n = 4 and o = 1, descriptor node 0 lies in slot (0 + 4 -
    // 1) % 4 = 3; adding n first keeps the unsigned difference from wrapping below zero.
    return (d % n + n - o) % n;
}

uint32_t prefab_item_u::desc_node_of(uint32_t slot) const {
    prefab_desc_u* desc;
    uint32_t n, o;
    if (!layout(desc, n, o))
        return 0;
    return (slot + o) % n;
}

node_item_u* prefab_item_u::get_node(uint32_t slot) {
    return slot < PREFAB_NODES_MAX ? nodes[slot].get() : nullptr;
}

void prefab_item_u::set_node(uint32_t slot, node_item_u* node) {
    if (slot < PREFAB_NODES_MAX)
        nodes[slot] = node;
}

quat_t prefab_item_u::rotation() const {
    constexpr float to_radians = std::numbers::pi_v<float> / 180.0f;
    quat_t r = quat_from_axis_angle(float(y_rotation) * to_radians, {0.0f, 1.0f, 0.0f});
    // Quaternion products do not commute: with both angles set, swapping the y and z factors would
    // give another orientation.
    quat_mul_assign(r, quat_from_axis_angle(float(z_rotation) * to_radians, {0.0f, 0.0f, 1.0f}));
    return r;
}

void prefab_item_u::update_placement() {
    placement.orientation = rotation();
    prefab_desc_u* desc;
    uint32_t n, o;
    const node_item_u* first = nodes[0].get();
    if (!layout(desc, n, o) || !first) {
        placement.position = first ? first->position : vec3_t{0.0f, 0.0f, 0.0f};
        return;
    }
    // Solved so that the descriptor's origin node lands on the node in slot 0. Unrotated, a first
    // node at (100, 0, 50) and a descriptor node at (10, 0, 0) put the prefab's own zero at (90,
    // 0, 50).
    placement.position =
        sub(first->position, quat_rotate_vec3(*desc->get_node_position(o), placement.orientation));
}

// Uses the stored placement, so after a change of angles or nodes the result is right only once
// update_placement has run.
vec3_t prefab_item_u::to_world(const vec3_t& point) const {
    return add(placement.position, quat_rotate_vec3(point, placement.orientation));
}

vec3_t prefab_item_u::turn(const vec3_t& direction) const {
    return quat_rotate_vec3(direction, placement.orientation);
}

// Works from the current angles rather than the stored placement, so it holds before
// update_placement too. A node in none of the slots gets (-1, 0, 0).
vec3_t prefab_item_u::get_node_direction(const node_item_u* node) {
    prefab_desc_u* desc;
    uint32_t n, o;
    if (node && layout(desc, n, o))
        for (uint32_t i = 0; i < n; ++i)
            if (nodes[i].get() == node)
                return quat_rotate_vec3(*desc->get_node_direction((i + o) % n), rotation());
    return {-1.0f, 0.0f, 0.0f};
}

void prefab_item_u::link_nodes(node_item_u* first, node_item_u*) {
    if (!first)
        return;
    // Slot 0 is tied before the descriptor is looked up, so a prefab without one still hangs on
    // its first node.
    nodes[0] = first;
    first->node_flags |= NODE_LINKED;
    first->forward_item = this;
    prefab_desc_u* desc;
    uint32_t n, o;
    base_ctrl_u* world = base_ctrl_current();
    if (!layout(desc, n, o) || !world)
        return;
    const quat_t r = rotation();
    const vec3_t offset = sub(first->position, quat_rotate_vec3(*desc->get_node_position(o), r));
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t d = (i + o) % n;
        const vec3_t direction = *desc->get_node_direction(d);
        if (i == 0) {
            first->direction = direction;
            continue;
        }
        // A node already found at this point is shared rather than doubled, which is how the
        // prefab joins the roads around it.
        node_item_u* node = base_ctrl_u::find_or_add_node(
            world->nodes, add(quat_rotate_vec3(*desc->get_node_position(d), r), offset));
        nodes[i] = node;
        if (!node)
            continue;
        // A node whose forward place is taken gets the prefab as its backward item, and the
        // direction is reversed so that it keeps pointing into the item that leaves it: a
        // descriptor direction of (1, 0, 0) is stored as (-1, 0, 0).
        if (live(node->forward_item)) {
            node->backward_item = this;
            node->direction = neg(direction);
        } else {
            node->forward_item = this;
            node->direction = direction;
        }
    }
    // The loop above stored directions in the descriptor's frame; they are turned into the world
    // here, slot 0 included.
    for (uint32_t i = 0; i < n; ++i)
        if (node_item_u* node = nodes[i].get())
            node->direction = quat_rotate_vec3(node->direction, r);
}

// dx turns about y and dz about z, in whole degrees. Each call is rounded by itself, so 0.4 adds
// nothing and is not carried over. The stored placement is left alone; update_placement has to
// follow.
void prefab_item_u::rotate(float dx, float, float dz, node_item_u*) {
    y_rotation = int16_t(int32_t(y_rotation) + int32_t(std::lround(dx)));
    z_rotation = int16_t(int32_t(z_rotation) + int32_t(std::lround(dz)));
    prefab_desc_u* desc;
    uint32_t n, o;
    const node_item_u* first = nodes[0].get();
    if (!layout(desc, n, o) || !first)
        return;
    const quat_t r = rotation();
    const vec3_t offset = sub(first->position, quat_rotate_vec3(*desc->get_node_position(o), r));
    for (uint32_t i = 0; i < n; ++i) {
        node_item_u* node = nodes[i].get();
        if (!node)
            continue;
        const uint32_t d = (i + o) % n;
        // Slot 0 is the pivot: the offset was solved from its position, so it stays put and the
        // others swing round it.
        if (i != 0)
            node->position = add(quat_rotate_vec3(*desc->get_node_position(d), r), offset);
        const vec3_t direction = *desc->get_node_direction(d);
        // The same sign rule as in link_nodes: reversed where the prefab is not the node's forward
        // item.
        node->direction =
            quat_rotate_vec3(node->forward_item.get() == this ? direction : neg(direction), r);
    }
}

void prefab_item_u::cycle_variant(bool forward) {
    base_ctrl_u* world = base_ctrl_current();
    const int32_t size =
        world && world->resource_server.get() ? int32_t(world->resource_server->prefabs.count()) : 0;
    if (size == 0)
        return;
    // Computed in 64 bits: a stored index far outside the table still lands inside it.
    const int64_t next = int64_t(prefab) + (forward ? 1 : -1) + size;
    // Wraps at both ends of the table: with 5 entries, stepping back from 0 gives 4, and stepping
    // on from 4 gives 10 % 5 = 0.
    prefab = int32_t(((next % size) + size) % size);
    // The old origin counted nodes of the former descriptor and says nothing about the new one.
    origin = 0;
}

void prefab_item_u::copy_settings(kdop_item_u* other) {
    // The type is compared before the cast below, which checks nothing itself. Nodes, placement
    // and segment stay this item's own, and nothing is rebuilt here.
    if (!other || other->type_id() != type_id())
        return;
    auto* from = static_cast<prefab_item_u*>(other);
    prefab = from->prefab;
    look = from->look;
    for (uint32_t d = 0; d < PREFAB_NODES_MAX; ++d) {
        node_vegetation[d] = from->node_vegetation[d];
        node_terrain_shader[d] = from->node_terrain_shader[d];
        node_profile_coef[d] = from->node_profile_coef[d];
        node_terrain[d] = from->node_terrain[d];
    }
    light_models = from->light_models;
    origin = from->origin;
    y_rotation = from->y_rotation;
    z_rotation = from->z_rotation;
    map_flags = from->map_flags;
    view_distance = from->view_distance;
}

bool prefab_item_u::save(file_t* file) {
    // load begins at the base record, so whoever reads the map has to consume this id first to
    // pick the class.
    bool ok = write_record_field(file, uint32_t(type_id()));
    // Each call stands before "&& ok", so the later fields are still written after a failure and
    // the result still reports it.
    ok = kdop_item_u::save(file) && ok;
    ok = write_record_field(file, prefab) && ok;
    ok = write_record_field(file, look) && ok;
    // The descriptor was there when the record was read: a prefab without one has no record
    // that would read back.
    const uint32_t n = node_count();
    if (n == 0) {
        msg_error("[game] Prefab %u has no usable descriptor (prefab entry %d); it is not saved.",
                  map_index(), prefab);
        return false;
    }
    base_ctrl_u* world = base_ctrl_current();
    for (uint32_t i = 0; i < n; ++i) {
        // Without a world the index is -1, which record_node reads back as no node.
        const int32_t index = world ? world->node_index(nodes[i].get()) : -1;
        ok = write_record_field(file, uint32_t(index)) && ok;
    }
    ok = write_record_field(file, light_models) && ok;
    ok = write_record_field(file, origin) && ok;
    ok = write_record_field(file, y_rotation) && ok;
    ok = write_record_field(file, z_rotation) && ok;
    // Just the descriptor's n nodes are written, not PREFAB_NODES_MAX, so the record's length
    // varies with the descriptor.
    for (uint32_t d = 0; d < n; ++d) {
        ok = write_record_field(file, node_terrain[d]) && ok;
        ok = write_record_field(file, node_terrain_shader[d]) && ok;
        ok = write_record_field(file, node_profile_coef[d]) && ok;
        ok = write_record_field(file, node_vegetation[d]) && ok;
    }
    return ok;
}

bool prefab_item_u::load(file_t* file, uint32_t node_base) {
    bool ok = kdop_item_u::load(file, node_base);
    ok = read_record_value(file, prefab) && ok;
    ok = read_record_value(file, look) && ok;
    if (!ok)
        return false;
    // The record does not hold its own node count: it follows from the prefab index just read, so
    // the prefab table must be loaded before the map. A descriptor whose node count changed since
    // saving would shift each field after this point.
    const uint32_t n = node_count();
    if (n == 0) {
        msg_error("[game] Prefab %u refers to prefab entry %d, which has no usable descriptor; "
                  "the map cannot be read past it.",
                  map_index(), prefab);
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t index = 0;
        if (!read_record_value(file, index))
            return false;
        node_item_u* found = nullptr;
        if (!record_node(index, node_base, found))
            return false;
        // A negative index is no error and leaves the slot as it was.
        if (found)
            nodes[i] = found;
    }
    ok = read_record_value(file, light_models);
    ok = read_record_value(file, origin) && ok;
    ok = read_record_value(file, y_rotation) && ok;
    ok = read_record_value(file, z_rotation) && ok;
    for (uint32_t d = 0; d < n && ok; ++d) {
        ok = read_record_value(file, node_terrain[d]);
        ok = read_record_value(file, node_terrain_shader[d]) && ok;
        ok = read_record_value(file, node_profile_coef[d]) && ok;
        ok = read_record_value(file, node_vegetation[d]) && ok;
    }
    return ok;
}

// ---- life cycle ----

bool prefab_item_u::build_into(segment_t* target) {
    return target && g_builder && g_builder->build_prefab && g_builder->build_prefab(target, this);
}

bool prefab_item_u::take_and_build(base_ctrl_u* world) {
    // A refused prefab asks for no segment, so it does not take one from the pool and build in
    // vain at each activation. rebuild lifts the refusal.
    segment = state & ITEM_STATE_REFUSED ? nullptr : world->take_segment();
    if (!segment)
        return false;
    update_placement();
    if (build_into(segment)) {
        // A segment the pool takes back deactivates its owner.
        segment->item = this;
        return true;
    }
    // The builder refused the prefab's data (and said why): it is not tried again.
    if (g_builder)
        state |= ITEM_STATE_REFUSED;
    // The segment does not name this prefab as its item yet, so returning it does not deactivate
    // the prefab. Without a builder no refusal was noted above, as nothing was learned about the
    // data; a later call may try again.
    world->return_segment(segment);
    segment = nullptr;
    return false;
}

bool prefab_item_u::build_segment(segment_t* target) {
    return build_into(target);
}

void prefab_item_u::activate(bool over_budget) {
    request_frame_update(this);
    const bool cut = switch_by_cut_planes(this, segment);
    // Over budget or cut off, the prefab stays unbuilt and a later activation tries again; a
    // segment it already has is kept.
    if (!segment && !over_budget && !cut)
        build_new_segment();
}

bool prefab_item_u::build_new_segment() {
    base_ctrl_u* world = base_ctrl_current();
    if (!world || !take_and_build(world))
        return false;
    // The lights come after the build because they collect their ground from the segment and stand
    // on the placement set while building.
    segment->set_active(true);
    create_traffic_lights();
    world->traffic_add_prefab(this);
    return true;
}

void prefab_item_u::precache() {
    // A precached junction is switched on as an activated one: its lights and its place in
    // the traffic come with the segment.
    if (!segment && !build_new_segment())
        return;
    if (!(segment->flags & SEGMENT_SHAPES)) {
        // The model's shapes come first, and the others are tried only if they succeed. The flag
        // is set when both did, so a failure skips the stamp and leaves the next call to try
        // again.
        const bool model_shapes = g_builder && g_builder->create_prefab_model_shapes &&
                                  g_builder->create_prefab_model_shapes(segment, this);
        const bool shapes = model_shapes && g_builder->create_prefab_shapes &&
                            g_builder->create_prefab_shapes(segment, this);
        if (!shapes)
            return;
        segment->flags |= SEGMENT_SHAPES;
    }
    segment->stamp();
}

void prefab_item_u::rebuild() {
    // A refusal lasts until here, so that changed settings get another build.
    state &= ~ITEM_STATE_REFUSED;
    update_placement();
    base_ctrl_u* world = base_ctrl_current();
    if (segment && world) {
        // Taken before the old segment is given up: with the pool empty, the prefab keeps the
        // geometry it has.
        segment_t* fresh = world->take_segment();
        if (fresh) {
            // The old segment goes without deactivating the prefab.
            segment->item.reset();
            world->return_segment(segment);
            segment = fresh;
            if (build_into(segment)) {
                segment->item = this;
                create_traffic_lights();
                fit_bounds_to_segment(this, segment);
            }
        }
        return;
    }
    if (g_builder && g_builder->fit_bounds)
        g_builder->fit_bounds(this);
}

void prefab_item_u::deactivate() {
    if (base_ctrl_u* world = base_ctrl_current())
        world->traffic_remove_prefab(this);
    release_traffic_lights();
    // Forgotten rather than returned, because the pool calls this for the owner of a segment it is
    // already taking back.
    segment = nullptr;
}

void prefab_item_u::draw_editor_lines() {
    prefab_desc_u* desc = get_desc();
    if (!desc)
        return;
    const vec3_t up = {0.0f, PREFAB_LINE_RAISE, 0.0f};
    for (uint32_t i = 0; i < desc->get_curve_count(); ++i) {
        const prefab_desc_curve_t* c = desc->get_curve(i);
        // The curve is a cubic Bezier with its inner control points a third of the length along
        // the tangents, so a 12 m curve has them 4 m from its ends.
        const float third = c->length / 3.0f;
        const vec3_t c0 = to_world(c->start);
        const vec3_t c3 = to_world(c->end);
        const vec3_t st = turn(c->start_tangent), et = turn(c->end_tangent);
        const vec3_t c1 = add(c0, {st.x * third, st.y * third, st.z * third});
        const vec3_t c2 = sub(c3, {et.x * third, et.y * third, et.z * third});
        vec3_t from = add(bezier_point(c0, c1, c2, c3, 0.0f), up);
        uint32_t color = PREFAB_LINE_COLOR;
        for (uint32_t k = 1; k <= PREFAB_LINE_SEGMENTS; ++k) {
            const vec3_t to =
                add(bezier_point(c0, c1, c2, c3, float(k) / PREFAB_LINE_SEGMENTS), up);
            lines_add(from, to, color);
            from = to;
            // Each piece is drawn in a lower colour value than the one before, which shows the
            // direction from start to end.
            color -= PREFAB_LINE_COLOR_STEP;
        }
    }
}

void prefab_item_u::frame_update() {
    for (owner_ptr_t<tr_light_item_u>& light : traffic_lights)
        if (light.get())
            light->update();
}

void prefab_item_u::active_update() {
    base_ctrl_u* world = base_ctrl_current();
    if (!world || !world->camera.get())
        return;
    for (owner_ptr_t<tr_light_item_u>& light : traffic_lights)
        if (light.get())
            light->render();
}

void prefab_item_u::segment_switched(bool on) {
    if (on)
        return;
    // The lights stay in the list, so switching the segment on again does not create new ones.
    for (owner_ptr_t<tr_light_item_u>& light : traffic_lights)
        if (light.get())
            light->reset_placement();
}

// ---- traffic lights ----

void prefab_item_u::release_traffic_lights() {
    for (owner_ptr_t<tr_light_item_u>& light : traffic_lights)
        if (light.get())
            light->release();
    traffic_lights.clear();
}

void prefab_item_u::create_traffic_lights() {
    // Starting from an empty list keeps a second call, as from rebuild, from doubling the lights.
    release_traffic_lights();
    prefab_desc_u* desc;
    uint32_t n, o;
    if (!(map_flags & PREFAB_TRAFFIC_LIGHTS) || !layout(desc, n, o))
        return;
    unit_system_t* system = get_unit_system(system_index());
    if (!system)
        return;
    // The ground the lights' pools fall on: the prefab's own solid triangles and those of the
    // roads built on its far sides.
    triangle_heap_t ground;
    if (segment)
        segment_t::collect_solid_triangles(segment, ground);
    for (uint32_t i = 0; i < n; ++i) {
        node_item_u* node = nodes[i].get();
        if (!node)
            continue;
        // Counts just the roads that have a segment at this moment; one built later is not in the
        // ground until the lights are created again.
        kdop_item_u* other = far_side(node);
        if (other && other->type_id() == KDOP_ITEM_ROAD && other->get_segment())
            segment_t::collect_solid_triangles(other->get_segment(), ground);
    }
    const uint32_t count = desc->get_light_count();
    for (uint32_t i = 0; i < count; ++i) {
        const prefab_desc_light_t* record = desc->get_light(i);
        const uint32_t e = record->node;
        // Four bits per descriptor node choose the light's model: with light_models 0x0320 and e =
        // 1, (0x320 >> 4) & 15 is 2. The mask on e keeps the shift at 28 or less, so node 8 would
        // share the bits of node 0.
        const uint32_t m = (uint32_t(light_models) >> (4 * (e & 7))) & 15;
        placement_t at;
        at.position = to_world(record->position);
        at.orientation = placement.orientation;
        quat_mul_assign(at.orientation, record->rotation);
        uint32_t k = 0;
        const int32_t* entries = desc->get_entry_curves(e);
        // k is the number of lanes that enter at this node; with none, or more than three, the
        // record gets no light.
        for (uint32_t lane = 0; lane < PREFAB_NODE_LANES; ++lane)
            k += entries[lane] != PREFAB_NO_CURVE ? 1 : 0;
        if (k < 1 || k > 3)
            continue;
        owner_ptr_t<tr_light_item_u> light(
            static_cast<tr_light_item_u*>(system->create_unit(&tr_light_item_u::descriptor)));
        if (!light.get())
            continue;
        // The ground is a local of this function, so a light must not keep the pointer beyond the
        // call.
        light->init(m, at, e, n, k, &ground);
        traffic_lights.prepend_move(traffic_lights.count(), light);
    }
}

// ---- traffic ----

kdop_item_u* prefab_item_u::far_side(const node_item_u* node) const {
    // Gives the forward item for a node that does not have the prefab as forward item, so it is
    // meant for the prefab's own nodes.
    return node->forward_item.get() == this ? node->backward_item.get() : node->forward_item.get();
}

int32_t prefab_item_u::lane_curve(const node_item_u* node, int32_t lane) {
    prefab_desc_u* desc;
    uint32_t n, o;
    // Lanes count from 1 and the sign plays no part: 2 and -2 both read entry 1. Negating in 64
    // bits keeps the lowest int32_t value defined, and the range test then refuses it.
    const uint32_t magnitude = lane < 0 ? uint32_t(-int64_t(lane)) : uint32_t(lane);
    if (!node || !layout(desc, n, o) || magnitude < 1 || magnitude > PREFAB_NODE_LANES)
        return PREFAB_NO_CURVE;
    for (uint32_t i = 0; i < n; ++i)
        if (nodes[i].get() == node)
            return desc->get_entry_curves((i + o) % n)[magnitude - 1];
    return PREFAB_NO_CURVE;
}

bool prefab_item_u::exit_road(int32_t curve, road_item_u*& road, int32_t& lane) {
    prefab_desc_u* desc;
    uint32_t n, o;
    if (!layout(desc, n, o))
        return false;
    for (uint32_t d = 0; d < n; ++d) {
        const int32_t* exits = desc->get_exit_curves(d);
        for (uint32_t k = 1; k <= PREFAB_NODE_LANES; ++k) {
            if (exits[k - 1] != curve)
                continue;
            // Turns the descriptor node back into its slot, as slot_of does. The first node that
            // lists the curve decides: if no road can be entered there, the search ends.
            node_item_u* node = nodes[(d + n - o) % n].get();
            if (!node)
                return false;
            kdop_item_u* item = far_side(node);
            // A road without a segment takes no vehicles, so the exit counts as closed until it is
            // built.
            if (!item || item->type_id() != KDOP_ITEM_ROAD ||
                !item->is_kind_of(&road_item_u::descriptor) || !item->get_segment())
                return false;
            auto* other = static_cast<road_item_u*>(item);
            // The sign tells the direction of travel on the road: exit lane 2 becomes 2 where the
            // road starts at this node and -2 where it ends here. A one-way road refuses the
            // negative ones.
            const int32_t found = other->start_node.get() == node ? int32_t(k) : -int32_t(k);
            const road_look_t* look = road_item_u::get_road_look(other);
            if (found < 0 && look && look->one_way)
                return false;
            // The outputs are written on success alone.
            road = other;
            lane = found;
            return true;
        }
    }
    return false;
}

int32_t prefab_item_u::choose_next_curve(int32_t curve) {
    prefab_desc_u* desc;
    uint32_t n, o;
    const prefab_desc_curve_t* c = layout(desc, n, o) && curve >= 0 ? desc->get_curve(curve)
                                                                   : nullptr;
    if (!c || c->successor_count == 0)
        return PREFAB_NO_CURVE;
    // Scales a random number below 32768 to a successor index: with 3 successors, 16384 gives 1
    // and 32767 gives 2.
    uint32_t k = uint32_t(crt_rand()) * c->successor_count / 32768;
    for (uint32_t tries = 0; tries < PREFAB_CURVE_LINKS; ++tries) {
        const int32_t s = c->successors[k];
        const prefab_desc_curve_t* next = desc->get_curve(s);
        if (next && !(next->flags & PREFAB_CURVE_NOT_RANDOM)) {
            // Bit j + 1 of end_nodes stands for descriptor node j, so 0x0A names nodes 0 and 2.
            // One node without the closed mark is enough to take the curve, and an empty slot
            // counts as open.
            for (uint32_t j = 0; j < n; ++j) {
                if (!(next->end_nodes & (1u << (j + 1))))
                    continue;
                const node_item_u* end = nodes[(j + n - o) % n].get();
                if (!end || !(end->node_flags & NODE_CLOSED_EXIT))
                    return s;
            }
        }
        // The last successor is the one before an empty entry, or the fourth.
        ++k;
        if (k >= PREFAB_CURVE_LINKS || c->successors[k] == PREFAB_NO_CURVE)
            k = 0;
    }
    // When the tries found nothing suitable, the successor at hand is taken even so, so a curve
    // with successors still leads on instead of being mistaken for an exit.
    return c->successors[k];
}

void prefab_item_u::plan_route(traffic_vehicle_t* vehicle, int32_t curve) {
    const kdop_item_u* on = vehicle->item.get();
    plan_from(vehicle->reference_position, on && on->type_id() == KDOP_ITEM_PREFAB,
              vehicle->route, curve, 0);
}

void prefab_item_u::plan_from(const vec3_t& reference, bool on_prefab,
                              array_t<driveable_item_t>& route, int32_t curve, uint32_t depth) {
    prefab_desc_u* desc;
    uint32_t n, o;
    const prefab_desc_curve_t* c = layout(desc, n, o) && curve >= 0 ? desc->get_curve(curve)
                                                                   : nullptr;
    if (!c || depth >= PREFAB_ROUTE_DEPTH_MAX)
        return;
    // Compared as squares, which saves the root. A curve ending beyond the reach ends its branch
    // here.
    const vec3_t p = sub(to_world(c->end), reference);
    if (p.x * p.x + p.y * p.y + p.z * p.z > PREFAB_ROUTE_REACH_SQ)
        return;
    if (c->successor_count == 0) {
        road_item_u* road = nullptr;
        int32_t lane = 0;
        // The road beyond is added just for a vehicle already on a prefab; one still on a road
        // plans no further than the curves.
        if (on_prefab && exit_road(curve, road, lane)) {
            driveable_item_t step;
            step.item = road;
            step.lane = lane;
            route.prepend_copy(route.count(), step);
        }
        return;
    }
    // Follows each successor depth first rather than one, because choose_next_curve picks at
    // random when the vehicle gets there and the route has to cover whichever it takes.
    for (uint32_t k = 0; k < c->successor_count; ++k) {
        const int32_t s = c->successors[k];
        // A curve already in the route closes a circle: following it again adds nothing new.
        bool seen = false;
        for (const driveable_item_t& step : route)
            seen = seen || (step.item.get() == this && step.lane == s);
        if (seen)
            continue;
        // The callers up the recursion meet the same full route and stop as well. route_cut holds
        // back repeats of the message, not the cut itself.
        if (route.count() >= PREFAB_ROUTE_STEPS_MAX) {
            if (!route_cut)
                msg_error("[game] Prefab %u: a route through its curves passes %u steps; it is "
                          "cut there.",
                          map_index(), PREFAB_ROUTE_STEPS_MAX);
            route_cut = true;
            return;
        }
        driveable_item_t step;
        step.item = this;
        step.lane = s;
        if (!route.prepend_copy(route.count(), step))
            return;
        plan_from(reference, on_prefab, route, s, depth + 1);
    }
}

const prefab_desc_curve_t* prefab_item_u::get_curve(int32_t curve) const {
    prefab_desc_u* desc = get_desc();
    return desc && curve >= 0 ? desc->get_curve(uint32_t(curve)) : nullptr;
}

void prefab_item_u::ai_precache_vehicle(traffic_vehicle_t* vehicle) {
    // A lane that is no curve of this descriptor, a negative one included, stops the vehicle.
    const prefab_desc_curve_t* c = get_curve(vehicle->lane);
    if (!c) {
        vehicle->stopped = 1;
        return;
    }
    const float third = c->length / 3.0f;
    vehicle->curve_start = to_world(c->start);
    vehicle->curve_end = to_world(c->end);
    // Scaled to a third of the length, the tangents become offsets from the curve's ends to its
    // control points.
    vehicle->start_tangent = scale(turn(c->start_tangent), third);
    vehicle->end_tangent = scale(turn(c->end_tangent), third);
    vehicle->length = c->length;
    // Light and blinker state left from the previous curve must go before this curve's flags are
    // applied.
    vehicle->light_group = -1;
    vehicle->light_timer.reset();
    vehicle->blinking = 0;
    vehicle->blinker_left = 0;
    vehicle->blinker_right = 0;
    if (c->flags & PREFAB_CURVE_BLINK_LEFT) {
        vehicle->blinker_left = 1;
        vehicle->blinking = 1;
    }
    if (c->flags & PREFAB_CURVE_BLINK_RIGHT) {
        vehicle->blinker_right = 1;
        vehicle->blinking = 1;
    }
}

void prefab_item_u::ai_advance_vehicle(traffic_vehicle_t* vehicle, float dt) {
    vehicle->distance += vehicle->speed * dt;
    advance_past_end(vehicle, 0);
}

void prefab_item_u::advance_past_end(traffic_vehicle_t* vehicle, uint32_t depth) {
    float remaining = 0.0f;
    if (vehicle->follow_curve(remaining))
        return;
    // Bounds the recursion when one step crosses many short curves; roads receive the depth too,
    // so a chain of prefabs and roads shares the limit.
    if (depth >= TRAFFIC_ADVANCE_STEPS_MAX) {
        vehicle->stopped = 1;
        return;
    }
    const int32_t curve = vehicle->lane;
    const prefab_desc_curve_t* c = get_curve(curve);
    if (c && (c->flags & PREFAB_CURVE_HOLD))
        vehicle->hold_time = PREFAB_HOLD_SECONDS;
    const int32_t next = choose_next_curve(curve);
    traffic_queue_hooks_t* queue = traffic_get_queue_hooks();
    if (next == PREFAB_NO_CURVE) {
        road_item_u* road = nullptr;
        int32_t lane = 0;
        // Checked before leaving the queue, so a vehicle with no road to enter stops while still
        // queued on its curve.
        if (!exit_road(curve, road, lane)) {
            vehicle->stopped = 1;
            return;
        }
        queue->leave_item(vehicle);
        if (!queue->enter_road(road, vehicle, lane)) {
            vehicle->stopped = 1;
            return;
        }
        vehicle->start_on(road, lane, remaining);
        road->advance_past_end(vehicle, depth + 1);
        return;
    }
    // leave_item runs while the vehicle still carries its old lane. start_on then switches it,
    // which the call below relies on when it reads the lane again with the distance left over.
    queue->leave_item(vehicle);
    queue->enter_prefab(this, vehicle, next);
    vehicle->start_on(this, next, remaining);
    advance_past_end(vehicle, depth + 1);
}

void prefab_item_u::ai_update_next_curves(traffic_vehicle_t* vehicle) {
    vehicle->route.clear();
    vehicle->merging.clear();
    const int32_t curve = vehicle->lane;
    plan_route(vehicle, curve);
    const prefab_desc_curve_t* c = get_curve(curve);
    // Merging traffic is read from the first successor: if curves 2 and 5 both lead into 7, a
    // vehicle on 2 gets 5 in its merging list. At an exit curve the list stays empty.
    const prefab_desc_curve_t* first = c && c->successor_count ? get_curve(c->successors[0])
                                                               : nullptr;
    if (!first)
        return;
    for (uint32_t k = 0; k < first->predecessor_count; ++k) {
        const int32_t other = first->predecessors[k];
        if (other == curve)
            continue;
        driveable_item_t step;
        step.item = this;
        step.lane = other;
        if (!vehicle->merging.prepend_copy(vehicle->merging.count(), step))
            return;
    }
}

} // namespace kelvo
