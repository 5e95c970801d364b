/*
 * Turns one road node and one bus-stop table entry into a visible, solid stop. activate() and
 * rebuild() run build(), which makes the stop model, its static shapes and the marker, and then
 * place(), which poses them from the node's position and direction; active_update() draws them.
 * The flags active and current are kept apart from the models that show them, so they can be
 * switched before anything is built and take effect once it is. Only the base record, the model
 * index, the uid and the node index are saved; the rest is made again from the table.
 */
#include "world/items/bus_stop_item.h"

#include "effects/packets/rpp_packets.h"
#include "kernel/math/matrix.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "models/model_coll_shapes.h"
#include "models/model_desc.h"
#include "models/model_object.h"
#include "models/model_resource.h"
#include "physics/physics.h"
#include "physics/physics_frames.h"
#include "units/unit_system.h"
#include "world/base_ctrl.h"
#include "world/defs/world_tables.h"
#include "world/items/record_fields.h"
#include "world/map_file.h"

#include <cstdio>

namespace kelvo {
namespace {

bool (*g_in_editor)() = nullptr;

// A new model object of desc, or null.
model_object_u* new_object(model_desc_u* desc) {
    unit_base_t* object = desc ? desc->create_object(0, 0, nullptr, false) : nullptr;
    // The desc answers a general unit, so its kind is checked before the cast. An object of
    // another kind goes to a local owning pointer, which disposes of it on return, and the caller
    // sees null as for a missing desc.
    if (object && !object->is_kind_of(&model_object_u::descriptor)) {
        owner_ptr_t<unit_base_t> refused(object);
        return nullptr;
    }
    return static_cast<model_object_u*>(object);
}

void draw_if_in_view(model_object_u* object) {
    if (object && object->is_in_view())
        object->draw();
}

} // namespace

// The class doubles as the number of figure groups shown, so its top value matches
// BUS_STOP_FIGURE_GROUPS.
int32_t bus_stop_figure_class(uint32_t waiting) {
    return waiting == 0 ? 0 : waiting <= 3 ? 1 : waiting <= 7 ? 2 : 3;
}

void bus_stop_set_editor_query(bool (*in_editor)()) {
    g_in_editor = in_editor;
}

const unit_attribute_t bus_stop_item_u::attributes[] = {
    {&bus_stop_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t bus_stop_item_u::descriptor =
    unit_describe("bus_stop_item", "bus_stop_item_u", &unit_create<bus_stop_item_u>,
                  &kdop_item_u::descriptor, bus_stop_item_u::attributes);

void register_bus_stop_item_classes() {
    register_item_class(KDOP_ITEM_BUS_STOP, &bus_stop_item_u::descriptor);
}

bus_stop_item_u::~bus_stop_item_u() {
    release_physics();
}

void bus_stop_item_u::destroy() {
    node.reset();
    stop_model.reset();
    passenger_model.reset();
    marker_model.reset();
    release_physics();
    kdop_item_u::destroy();
}

unit_base_t* bus_stop_item_u::clone() const {
    unit_system_t* system = get_unit_system(system_index());
    return system ? system->create_unit(&descriptor) : nullptr;
}

// Can run repeatedly: the list is emptied and the pointer nulled, so the destructor after
// destroy(), or a second build, deletes nothing twice.
void bus_stop_item_u::release_physics() {
    for (physics_shape_t* shape : shapes)
        delete shape;
    shapes.clear();
    delete actor;
    actor = nullptr;
}

// Each write stands before "&& ok", so later fields are still written after a failure and only the
// result turns false. Without a world the node index is saved as -1, which load() takes as no
// node.
bool bus_stop_item_u::save(file_t* file) {
    bool ok = write_record_field(file, uint32_t(type_id()));
    ok = kdop_item_u::save(file) && ok;
    ok = write_record_field(file, model_index) && ok;
    ok = write_record_field(file, uid) && ok;
    base_ctrl_u* world = base_ctrl_current();
    const int32_t index = world ? world->node_index(node.get()) : -1;
    return write_record_field(file, uint32_t(index)) && ok;
}

bool bus_stop_item_u::load(file_t* file, uint32_t node_base) {
    bool ok = kdop_item_u::load(file, node_base);
    ok = read_record_value(file, model_index) && ok;
    ok = read_record_value(file, uid) && ok;
    uint32_t index = 0;
    if (!read_record_value(file, index) || !ok)
        return false;
    if (int32_t(index) < 0)
        return true;
    node_item_u* found = nullptr;
    const bool resolved = record_node(index, node_base, found);
    node = found;
    return resolved;
}

void bus_stop_item_u::link_nodes(node_item_u* first, node_item_u*) {
    node = first;
    if (first) {
        first->node_flags |= NODE_LINKED;
        first->forward_item = this;
    }
}

// Only the flags are taken over; node, table entry and uid stay this stop's own.
void bus_stop_item_u::copy_settings(kdop_item_u* other) {
    if (other && other->type_id() == type_id())
        map_flags = other->map_flags;
}

const bus_stop_data_t* bus_stop_item_u::entry() {
    base_ctrl_u* world = base_ctrl_current();
    resource_server_u* server = world ? world->resource_server.get() : nullptr;
    const uint32_t count = server ? server->bus_stops.count() : 0;
    if (model_index < count)
        return &server->bus_stops[model_index];
    // A bad index is reported at the first lookup only, since entry() runs again on every look,
    // marker and radius request.
    if (!entry_reported)
        world_index_valid(model_index, count, "A bus stop", "the bus-stop table");
    entry_reported = true;
    return nullptr;
}

void bus_stop_item_u::build() {
    if (!node.get()) {
        if (!node_reported)
            msg_error("[game] Bus stop %u stands on no node; it is not built.", map_index());
        node_reported = true;
        return;
    }
    const bus_stop_data_t* data = entry();
    if (!data)
        return;
    model_offset = data->offset;
    if (model_object_u* made = new_object(data->model.get())) {
        stop_model = made;
        rpp_attach_model_packets(made);
        base_ctrl_u* world = base_ctrl_current();
        physics_scene_t* scene = world ? world->physics_scene.get() : nullptr;
        if (data->collision.get() && scene) {
            // The previous actor and shapes go first, because create_static_actor() overwrites the
            // pointer and the new shapes are added to the same list.
            release_physics();
            actor = scene->create_static_actor();
            if (actor)
                physics_shapes_from_collision(scene, actor, shapes, data->collision.get());
            for (physics_shape_t* shape : shapes) {
                shape->group = BUS_STOP_GROUP;
                shape->set_material(BUS_STOP_MATERIAL);
            }
        }
    }
    // The look and the marker again with their present values.
    const bool was_active = active;
    // set_active() and set_current() return early when the value does not change. Flipping the
    // flag first forces them through, so the new model gets its look and the marker is made again:
    // with active true, it becomes false and set_active(true) then applies "active".
    active = !was_active;
    set_active(was_active);
    const bool was_current = current;
    current = !was_current;
    set_current(was_current);
}

void bus_stop_item_u::place() {
    const node_item_u* at = node.get();
    if (!at)
        return;
    const vec3_t angles = vec3_to_euler_deg(at->direction);
    placement_t stop;
    // The stop faces against the node's heading and stays upright, as pitch is dropped: a node at
    // heading 30 and pitch 5 gives the stop heading 210 and pitch 0.
    stop.orientation = quat_from_euler_deg({angles.x + 180.0f, 0.0f, 0.0f});
    // The offset is turned by the stop's own orientation, so the stop moves away from the node
    // along its own Z axis, whatever the node's heading.
    const vec3_t back = quat_rotate_vec3({0.0f, 0.0f, -model_offset}, stop.orientation);
    stop.position = {at->position.x + back.x, at->position.y + back.y, at->position.z + back.z};
    if (stop_model.get())
        stop_model->node.set_local(stop);
    if (passenger_model.get())
        passenger_model->node.set_local(stop);
    if (actor)
        set_pose_world(actor, stop);
    if (marker_model.get()) {
        placement_t marker;
        marker.position = at->position;
        // Unlike the stop, the marker stands on the node itself without the offset, and it keeps
        // the node's pitch. Heading 30 gives the marker -60.
        marker.orientation = quat_from_euler_deg({angles.x - 90.0f, angles.y, 0.0f});
        marker_model->node.set_local(marker);
    }
}

// Changes only the node's direction; the models and the actor follow at the next place() or
// rebuild().
void bus_stop_item_u::rotate(float dx, float dy, float, node_item_u*) {
    node_item_u* at = node.get();
    if (!at)
        return;
    const vec3_t angles = vec3_to_euler_deg(at->direction);
    at->direction = euler_deg_forward({angles.x + dx, angles.y + dy, 0.0f});
}

void bus_stop_item_u::rebuild() {
    const node_item_u* at = node.get();
    if (!at) {
        build(); // reports the missing node
        return;
    }
    set_bounds_around(this, at->position, BUS_STOP_BOUNDS);
    if (!stop_model.get())
        build();
    place();
}

void bus_stop_item_u::activate(bool) {
    if (state & ITEM_STATE_STOP_BUILT)
        return;
    build();
    place();
    state |= ITEM_STATE_STOP_BUILT;
}

// Dropping the stop model is what makes a later rebuild() build again. The flags active and
// current survive, so that build restores the same look and marker.
void bus_stop_item_u::deactivate() {
    state &= ~ITEM_STATE_STOP_BUILT;
    release_physics();
    marker_model.reset();
    stop_model.reset();
}

void bus_stop_item_u::active_update() {
    draw_if_in_view(stop_model.get());
    draw_if_in_view(passenger_model.get());
    // The test of current keeps the marker from being made anew on every frame.
    if (g_in_editor && g_in_editor() && !current)
        set_current(true);
    draw_if_in_view(marker_model.get());
}

void bus_stop_item_u::set_active(bool on) {
    if (on == active)
        return;
    // Stored before the checks below, so a switch made while no stop model exists is kept for
    // build() to apply.
    active = on;
    const bus_stop_data_t* data = entry();
    model_object_u* model = stop_model.get();
    if (!data || !model || !data->model.get())
        return;
    model_desc_u* desc = data->model.get();
    const int32_t look = desc->find_look(string(on ? "active" : "inactive"));
    // A model without the named look falls back to look 0.
    model->apply_look(look < 0 ? 0 : uint32_t(look), string(desc->folder.c_str()));
}

void bus_stop_item_u::set_current(bool on) {
    if (on == current)
        return;
    current = on;
    const bus_stop_data_t* data = entry();
    if (!data)
        return;
    // Both states have a marker model, so switching off replaces the marker instead of removing
    // it.
    model_object_u* made = new_object(on ? data->current_marker.get() : data->other_marker.get());
    marker_model = made;
    if (made) {
        auto* list = new r_packet_list_t;
        init_default_model_packets(list);
        pp_list_set_texcoordinate(list, rpp_animated_texcoordinate.get());
        ombpp_model_u* packet = rpp_new_model_packet(list);
        made->set_parameter_packets(list, packet);
    }
    place();
}

void bus_stop_item_u::set_passenger_model(const char* path) {
    passenger_model.reset();
    model_desc_u* desc = path && *path ? get_model_desc_resource(string(path)) : nullptr;
    model_object_u* made = new_object(desc);
    if (!made)
        return;
    passenger_model = made;
    rpp_attach_model_packets(made);
    // -1 matches no class, so the call below cannot return early and hides all groups of the new
    // model.
    figure_class = -1;
    set_waiting_passengers(0);
    place();
}

void bus_stop_item_u::set_waiting_passengers(uint32_t waiting) {
    model_object_u* model = passenger_model.get();
    if (!model || !model->model_geom.get())
        return;
    const int32_t figures = bus_stop_figure_class(waiting);
    if (figures == figure_class)
        return;
    figure_class = figures;
    for (uint32_t i = 0; i < BUS_STOP_FIGURE_GROUPS; ++i) {
        char name[16];
        snprintf(name, sizeof name, "pass%u", i);
        const int32_t part = model->model_geom->find_part(string(name));
        if (part < 0 || uint32_t(part) >= model->part_flags.count())
            continue;
        // The groups add up: 5 waiting passengers are class 2, so pass0 and pass1 are shown and
        // pass2 is hidden. A model lacking one of these parts just skips it.
        if (int32_t(i) < figures)
            model->part_flags[uint32_t(part)] |= MODEL_PART_VISIBLE;
        else
            model->part_flags[uint32_t(part)] &= ~MODEL_PART_VISIBLE;
    }
}

float bus_stop_item_u::get_plate_radius() {
    const bus_stop_data_t* data = entry();
    if (!data)
        return 1.0f;
    if (data->plate_radius == 0.0f) {
        msg_error("get_plate_radius(): Attempt to query radius of non-checkpoint plate.");
        return 1.0f;
    }
    return data->plate_radius;
}

} // namespace kelvo
