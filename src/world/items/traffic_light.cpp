/*
 * Places, updates and draws the traffic lights of junctions, and keeps the records of stamps on
 * road terrain. A light's init points it at one cell of a world timer; update carries that cell's
 * state to the lamp parts, and render tints the ground light from the same cell. A dynamic body
 * that is awake marks its light as knocked over, and reset_placement sets it upright and asleep
 * again. A stamp is saved, loaded and cloned through its record, and its cell is looked up in the
 * road's built terrain vertices.
 */
#include "world/items/traffic_light.h"

#include "effects/decals/decal.h"
#include "effects/packets/rpp_packets.h"
#include "effects/particles/flare_hookups.h"
#include "kernel/math/matrix.h"
#include "kernel/math/quaternion.h"
#include "kernel/mm/c_item.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "models/model_coll_shapes.h"
#include "models/model_desc.h"
#include "models/model_object.h"
#include "physics/physics.h"
#include "physics/physics_frames.h"
#include "render/draw/r_proto.h"
#include "render/lines/lines.h"
#include "segment/segment.h"
#include "units/unit_system.h"
#include "world/base_ctrl.h"
#include "world/defs/world_tables.h"
#include "world/items/record_fields.h"
#include "world/items/road_item.h"
#include "world/items/sign_item.h"

namespace kelvo {

const unit_attribute_t tr_light_item_u::attributes[] = {
    {&tr_light_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t tr_light_item_u::descriptor =
    unit_describe("tr_light_item", "tr_light_item_u", &unit_create<tr_light_item_u>,
                  &unit_base_t::descriptor, tr_light_item_u::attributes);

const unit_attribute_t stamp_item_u::attributes[] = {
    {&stamp_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t stamp_item_u::descriptor =
    unit_describe("stamp_item", "stamp_item_u", &unit_create<stamp_item_u>,
                  &unit_base_t::descriptor, stamp_item_u::attributes);

namespace {

// Red lands in the lowest byte. The components are not masked, so each must fit 0 to 255:
// rgba(143, 143, 0) gives 0xFF008F8F.
uint32_t rgba(uint32_t r, uint32_t g, uint32_t b) {
    return r | g << 8 | b << 16 | 0xFFu << 24;
}

// Counts the primitives of a collision model.
struct primitive_counter_t : collision_visitor_t {
    bool box(const uint32_t*, uint32_t, float, const vec3_t*, const quat_t*,
             const vec3_t*) override {
        return ++count != 0;
    }
    bool capsule(const uint32_t*, uint32_t, float, const vec3_t*, const quat_t*, float,
                 float) override {
        return ++count != 0;
    }
    bool sphere(const uint32_t*, uint32_t, float, const vec3_t*, float) override {
        return ++count != 0;
    }
    bool plane(const uint32_t*, uint32_t, float, const vec4_t*) override {
        return ++count != 0;
    }
    bool mesh(uint32_t, float, uint32_t, uint32_t, const vec3_t*, const uint16_t*) override {
        return ++count != 0;
    }
    uint32_t count = 0;
};

// The hookups' class map: traffic flares show the cell.
model_class_map_t flare_map(const int32_t* cell) {
    model_class_map_t map;
    // The map holds the address of the cell, not its value. A null cell is what render passes to
    // make the flares of a fallen light go dark.
    void* value = const_cast<int32_t*>(cell);
    map.set(&flare_traffic_u::descriptor, std::move(value));
    return map;
}

} // namespace

// Strength is 143 up to the near distance, then fades linearly in the squared distance: at 25000
// it is 15000 / 30000 * 143 = 71.5, cut to 71. Beyond 40000 the result would turn negative and
// wrap in the unsigned cast, so callers must stay below that.
uint32_t tr_light_ground_color(int32_t state, float distance_sq) {
    uint32_t c = 143;
    if (distance_sq > TR_LIGHT_NEAR_DISTANCE_SQ)
        c = uint32_t(int32_t((TR_LIGHT_GROUND_DISTANCE_SQ - distance_sq) / 30000.0f * 143.0f));
    switch (state) {
    case 0:
        return rgba(c, 0, 0);
    case 1:
        return rgba(0, c, 0);
    default:
        return rgba(c, c, 0);
    }
}

// ---- traffic lights ----

tr_light_item_u::tr_light_item_u(unit_system_t* system) : unit_base_t(system) {}

tr_light_item_u::~tr_light_item_u() {
    release();
}

void tr_light_item_u::destroy() {
    release();
    unit_base_t::destroy();
}

unit_base_t* tr_light_item_u::clone() const {
    unit_system_t* system = get_unit_system(system_index());
    return system ? system->create_unit(&descriptor) : nullptr;
}

// Called by the destructor, destroy and init, so it must leave an empty light on which a second
// call finds nothing to delete. The shapes and the actor are owned raw pointers; the cell belongs
// to the timer and is merely forgotten.
void tr_light_item_u::release() {
    for (physics_shape_t* shape : shapes)
        delete shape;
    shapes.clear();
    delete actor;
    actor = nullptr;
    model.reset();
    ground_decal.reset();
    state_cell = nullptr;
}

void tr_light_item_u::init(uint32_t m, const placement_t& at, uint32_t e, uint32_t n, uint32_t k,
                           triangle_heap_t* ground) {
    // Dropping the old parts first lets init run again on a placed light, and means an early
    // return below leaves no model, actor or cell behind.
    release();
    placement = at;
    knocked_over = false;
    shown_state = -1;
    lamp_sets = k == 3 ? 3 : 1;
    base_ctrl_u* world = base_ctrl_current();
    resource_server_u* server = world ? world->resource_server.get() : nullptr;
    // k is checked before k - 1 indexes the model, collision and ground tables. A non-null server
    // also proves that world is non-null, which the code below relies on.
    if (!server || k < 1 || k > 3 ||
        !world_index_valid(m, server->tr_light_models.count(), "A traffic light",
                           "the traffic-light model table"))
        return;
    const tr_light_model_t& entry = server->tr_light_models[m];
    dynamic = entry.dynamic;

    // The timer cell: T junctions have a group per node, other prefabs two groups (opposite
    // nodes of a crossing share one).
    traffic_light_timer_u* timer = n == 3 ? world->light_timer_6.get() : world->light_timer_4.get();
    // On a four-node crossing, nodes 0 and 2 get group 0 and nodes 1 and 3 get group 1.
    const uint32_t group = n == 3 ? e : e & 1;
    // The cell lies inside the timer's array, which the timer's init and destroy free, so the
    // light needs a new cell after either.
    if (timer && group < timer->state_count)
        state_cell = &timer->group_states[group];

    if (model_desc_u* desc = entry.models[k - 1].get()) {
        unit_base_t* object = desc->create_object(0, 0, nullptr, false);
        // The static_cast below is valid only for a model object, so an object of another kind
        // goes to a temporary owner and the light stays without a model.
        if (object && !object->is_kind_of(&model_object_u::descriptor)) {
            owner_ptr_t<unit_base_t> refused(object);
            object = nullptr;
        }
        model = static_cast<model_object_u*>(object);
        if (model.get()) {
            model->create_hookups(flare_map(state_cell));
            rpp_attach_model_packets(model.get());
        }
    }

    physics_scene_t* scene = world->physics_scene.get();
    if (scene) {
        // If no dynamic actor can be made, the light falls back to a static one; body is then null
        // and the mass steps are skipped.
        physics_actor_dynamic_t* body = dynamic ? scene->create_dynamic_actor() : nullptr;
        actor = body ? body : scene->create_static_actor();
        if (actor) {
            model_coll_u* collision = entry.collisions[k - 1].get();
            // The centre of mass moves before the shapes are made, and only when there will be
            // shapes: a collision model without primitives leaves it where it is.
            primitive_counter_t counter;
            if (collision)
                collision->visit_primitives(counter);
            if (body && counter.count)
                body->set_mass_offset(TR_LIGHT_MASS_OFFSET);
            if (collision)
                physics_shapes_from_collision(scene, actor, shapes, collision);
            for (physics_shape_t* shape : shapes) {
                shape->group = TR_LIGHT_GROUP;
                shape->set_material(TR_LIGHT_MATERIAL);
            }
            if (body) {
                // The mass box stands as high as the first shape; without shapes it has a
                // default height.
                const float s = scene->scale;
                const float h = shapes.count() ? shapes[0]->params[1] : TR_LIGHT_DEFAULT_HEIGHT;
                // With a scale of 2 and a height of 4 the box is {10, 8, 10}.
                body->set_mass_box(TR_LIGHT_MASS, {5.0f * s, s * h, 5.0f * s});
            }
        }
    }
    reset_placement();

    if (ground) {
        const tr_light_ground_t& pool = TR_LIGHT_GROUND[k - 1];
        decal_box_t box;
        // The offset is in light space, so it is rotated before the position is added. Unrotated
        // at {100, 5, 40}, an offset of {12, 0, 0} puts the centre at {112, 5, 40}.
        box.centre = quat_rotate_vec3(pool.offset, placement.orientation);
        box.centre = {box.centre.x + placement.position.x, box.centre.y + placement.position.y,
                      box.centre.z + placement.position.z};
        box.half_extents = {pool.sizes.x / 2, pool.sizes.y / 2, pool.sizes.z / 2};
        box.orientation = placement.orientation;
        projected_decal_builder_t builder;
        builder.set_projection(box);
        auto mesh = std::make_unique<decal_mesh_t>();
        // Keeping only a mesh that has a proto lets render queue it without testing the proto
        // again.
        if (builder.build(*ground, *mesh) && mesh->proto) {
            dress_ground_decal(mesh.get(),
                               mm_get_resource(MM_GET_NAMED, string(pool.material), nullptr, 0));
            ground_decal = std::move(mesh);
        }
    }
}

void tr_light_item_u::reset_placement() {
    if (actor) {
        set_pose_world(actor, placement);
        // render takes an awake dynamic actor for a light that was hit, so a light put back in
        // place has to sleep.
        if (!actor->is_static())
            static_cast<physics_actor_dynamic_t*>(actor)->set_sleeping(true);
    }
    if (model.get())
        model->node.set_local(placement);
    // The flares were given a null cell when the light fell and get the real one back here. The
    // flag is cleared after this test because the test reads it.
    if (knocked_over && model.get())
        model->update_hookups(flare_map(state_cell));
    knocked_over = false;
}

void tr_light_item_u::set_part(uint32_t part, bool visible) {
    model_object_u* object = model.get();
    if (!object || part >= object->part_flags.count())
        return;
    if (visible)
        object->part_flags[part] |= MODEL_PART_VISIBLE;
    else
        object->part_flags[part] &= ~MODEL_PART_VISIBLE;
}

// Lit and unlit parts are switched as opposites: state 1 switched on with three lamp sets shows
// parts 3, 9 and 12 and hides 6, 15 and 18. The -1 of a light that shows nothing is ignored.
void tr_light_item_u::show_state(int32_t state, bool on) {
    if (state < 0 || state >= int32_t(TR_LIGHT_STATES))
        return;
    for (uint32_t j = 0; j < lamp_sets && j < TR_LIGHT_LAMP_SETS; ++j) {
        set_part(TR_LIGHT_LIT_PARTS[state][j], on);
        set_part(TR_LIGHT_UNLIT_PARTS[state][j], !on);
    }
}

void tr_light_item_u::update() {
    // The handler runs for a fallen light too; the return below stops only the lamp switching.
    if (model.get())
        model->handler();
    if (knocked_over || !state_cell || *state_cell == shown_state)
        return;
    // Only the old and the new state are touched, so shown_state must match what the model
    // displays.
    show_state(shown_state, false);
    show_state(*state_cell, true);
    shown_state = *state_cell;
}

void tr_light_item_u::render() {
    // The inner block runs once per fall, while the pose is copied on each call until the body
    // sleeps; after that the model keeps its last pose.
    if (actor && !actor->is_static() && !actor->is_sleeping()) {
        if (!knocked_over) {
            knocked_over = true;
            if (model.get())
                model->update_hookups(flare_map(nullptr));
            // This needs the old shown_state, so it comes before the reset to -1.
            show_state(shown_state, false);
            // No state is shown now: put back upright, the light lights its state at once.
            shown_state = -1;
        }
        if (model.get())
            model->node.set_local(get_pose_world(actor));
    }
    model_object_u* object = model.get();
    if (!object)
        return;
    // The distance is taken from the placement, even for a fallen light. Without a camera the eye
    // is the origin.
    const vec3_t eye =
        rpp_camera.get() ? mat4_translation_div_w(rpp_camera->matrix_inv) : vec3_t{0, 0, 0};
    const vec3_t d = {placement.position.x - eye.x, placement.position.y - eye.y,
                      placement.position.z - eye.z};
    const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
    bool drawn = false;
    if (object->is_in_view()) {
        // Beyond 250 units only the hookups are drawn; drawn stays false, which rules out the
        // ground light as well.
        if (d2 > TR_LIGHT_MODEL_DISTANCE_SQ) {
            object->draw_hookups(nullptr);
        } else {
            object->draw();
            drawn = true;
        }
    }
    base_ctrl_u* world = base_ctrl_current();
    // Besides limiting the drawing, the distance test keeps the fade in tr_light_ground_color from
    // going negative.
    if (knocked_over || !drawn || !ground_decal || !world || !world->night_lights ||
        d2 >= TR_LIGHT_GROUND_DISTANCE_SQ)
        return;
    if (state_cell)
        ground_decal->set_color(tr_light_ground_color(*state_cell, d2));
    gfx_queue_proto(ground_decal->proto);
}

// ---- stamps ----

unit_base_t* stamp_item_u::clone() const {
    unit_system_t* system = get_unit_system(system_index());
    auto* copy = system ? static_cast<stamp_item_u*>(system->create_unit(&descriptor)) : nullptr;
    // The copy gets the four recorded fields; part and template_reported keep their defaults.
    if (copy)
        copy->copy_settings(this);
    return copy;
}

stamp_record_t stamp_item_u::record() const {
    // An unset index of -1 is stored as 0xFFFFFFFF, and set_record turns it back into -1.
    return {uint32_t(material), uint32_t(template_index), cell_along, cell_across};
}

void stamp_item_u::set_record(const stamp_record_t& r) {
    material = int32_t(r.material);
    template_index = int32_t(r.template_index);
    cell_along = r.cell_along;
    cell_across = r.cell_across;
}

bool stamp_item_u::save(file_t* file) {
    return write_record_field(file, record());
}

bool stamp_item_u::load(file_t* file) {
    stamp_record_t r;
    if (!read_record_field(file, r))
        return false;
    set_record(r);
    // The loaded index may be a different one, so template_usable may report an error once more.
    template_reported = false;
    return true;
}

void stamp_item_u::copy_settings(const stamp_item_u* other) {
    if (other)
        set_record(other->record());
}

bool stamp_item_u::template_usable() {
    base_ctrl_u* world = base_ctrl_current();
    // Without a world or resource server the count is 0 and no index is usable.
    const uint32_t count =
        world && world->resource_server.get() ? world->resource_server->stamps.count() : 0;
    if (template_index >= 0 && uint32_t(template_index) < count)
        return true;
    if (!template_reported)
        world_index_valid(uint32_t(template_index), count, "A stamp", "the stamp template table");
    template_reported = true;
    return false;
}

bool stamp_item_u::cell_corners(const road_item_u* road, const segment_t* segment,
                                int32_t along, int32_t across, vec3_t corners[4]) {
    // part_count has to exceed the terrain part's index before the vertex arrays are read at that
    // index.
    if (!road || !segment || along < 0 || across == 0 || !segment->vertex_counts ||
        !segment->vertex_data || segment->part_count <= SEGMENT_ROAD_TERRAIN_FIRST)
        return false;
    const bool terrain = road->is_terrain_edge();
    const uint32_t side = across > 0 ? 0 : 1;
    // A terrain edge's grid has the right strip only.
    if (terrain && side == 1)
        return false;
    const uint64_t steps = terrain ? road->terrain_step_count() : road->step_count();
    const uint64_t cells = road->side_cells(side);
    const uint64_t j = uint64_t(along);
    // Columns count outwards from 1 on both sides, so 3 and -3 both give k = 2. Widening before
    // the negation keeps the lowest int32_t from overflowing.
    const uint64_t k = uint64_t(across > 0 ? int64_t(across) : -int64_t(across)) - 1;
    if (j >= steps || k >= cells)
        return false;
    // The right strip first, (right cells + 1) x (steps + 1) vertices when it has cells, then
    // the left one; vertex (j, k) of a strip at j (cells + 1) + k.
    const uint64_t right = road->side_cells(0);
    const uint64_t start = side == 1 && right ? (right + 1) * (steps + 1) : 0;
    // With 4 cells on each side and 10 steps, the left strip starts at 5 * 11 = 55. Cell (2, -3)
    // has j = 2 and k = 2, giving vertices 67, 72, 73 and 68.
    const uint64_t at[4] = {start + j * (cells + 1) + k, start + (j + 1) * (cells + 1) + k,
                            start + (j + 1) * (cells + 1) + k + 1, start + j * (cells + 1) + k + 1};
    // at[2], the corner (j + 1, k + 1), is the largest of the four indices, so testing it covers
    // the others.
    const pnct_vertex_t* grid = segment->vertex_data[SEGMENT_ROAD_TERRAIN_FIRST];
    // The counts come from the road's data: a grid the segment does not hold has no cell.
    if (!grid || at[2] >= segment->vertex_counts[SEGMENT_ROAD_TERRAIN_FIRST])
        return false;
    for (uint32_t i = 0; i < 4; ++i) {
        const float* p = grid[at[i]].position;
        corners[i] = {p[0], p[1], p[2]};
    }
    return true;
}

void stamp_item_u::draw_outline(road_item_u* road) const {
    vec3_t corners[4];
    if (!road || !cell_corners(road, road->segment, cell_along, cell_across, corners))
        return;
    // The corners are copies, so raising them leaves the segment's vertices alone.
    for (vec3_t& corner : corners)
        corner.y += STAMP_OUTLINE_RAISE;
    // The modulo joins the last corner to the first and closes the outline.
    for (uint32_t i = 0; i < 4; ++i)
        lines_add(corners[i], corners[(i + 1) % 4], STAMP_OUTLINE_COLOR);
}

} // namespace kelvo
