// The vehicle's visual model: the body instance with its parts, hookups and packets, the wheel
// instances, and their placement every rendered frame.
#include "effects/packets/rpp_packets.h"
#include "effects/particles/flare_hookups.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "kernel/util/random.h"
#include "models/model_object.h"
#include "physics/physics_frames.h"
#include "render/formats/material/r_material.h"
#include "render/formats/texobj/r_texobj.h"
#include "units/unit_token.h"
#include "vehicle/vehicle.h"

#include <cmath>
#include <cstdio>
#include <new>

namespace kelvo {
namespace {

constexpr float RADIANS_PER_DEGREE = 0.017453292f;
// The visual steering angle at full steering factor, at every speed (degrees).
constexpr float VISUAL_STEER_DEG = 30.0f;
// The lean of a wholly damaged front wheel (degrees).
constexpr float DAMAGE_LEAN_DEG = 15.0f;
// The part names tried are sign0, sign1 and sign2. A larger count must still fit the
// eight-character name buffer in load_visual_model, which has room for three digits.
constexpr uint32_t SIGN_PARTS = 3;

// Callers pass unit axes and angles in degrees; the conversion to radians happens here and nowhere
// else in the wheel placement.
quat_t about(const vec3_t& axis, float degrees) {
    return quat_from_axis_angle(degrees * RADIANS_PER_DEGREE, axis);
}

// The model object made from desc with the look and variant names; null (the unit released)
// when it cannot be made or is no model object.
model_object_u* make_object(model_desc_u* desc, const string& look, const string& variant) {
    if (!desc || !desc->is_alive())
        return nullptr;
    unit_base_t* made = desc->create_object_names(look, variant, nullptr, false);
    if (made && !made->is_kind_of(&model_object_u::descriptor)) {
        // The temporary owner takes the refused unit over and releases it at the return, so a
        // definition of the wrong kind leaks nothing.
        owner_ptr_t<unit_base_t> refused(made);
        return nullptr;
    }
    return static_cast<model_object_u*>(made);
}

// A new packet list for a wheel: the defaults, its own model packet, the vehicle's paint and
// scene light, and the neutral vehicle light when the vehicle uses none.
void give_wheel_packets(model_object_u* wheel, ombpp_paint_u* paint, pp_scene_light_u* light,
                        bool use_truck_light) {
    auto* list = new (std::nothrow) r_packet_list_t;
    if (!list)
        return;
    // The defaults go in first because the calls below replace single slots of a list that is
    // already complete.
    init_default_model_packets(list);
    pp_list_set_paint(list, paint);
    pp_list_set_scene_light(list, light);
    // Without this replacement the wheel would keep the default vehicle light, although the body
    // of the same vehicle gets the neutral one.
    if (!use_truck_light)
        pp_list_set_truck_light(list, rpp_no_truck_light.get());
    wheel->set_parameter_packets(list, rpp_new_model_packet(list));
}

// Binds paint and light into slots 5 and 3 of the object's list.
void rebind_packets(unit_base_t* unit, ombpp_paint_u* paint, pp_scene_light_u* light) {
    if (!unit || !unit->is_kind_of(&model_object_u::descriptor))
        return;
    auto* object = static_cast<model_object_u*>(unit);
    // The two setters write fixed slots, so a list shorter than RPP_LIST_SLOTS is left as it is.
    if (!object->packets || object->packets->count() < RPP_LIST_SLOTS)
        return;
    pp_list_set_paint(object->packets, paint);
    pp_list_set_scene_light(object->packets, light);
}

} // namespace

// Looks the part up by name in the geometry but changes the flag on the object, so the geometry
// itself stays unchanged. An object without geometry, or a name it does not have, is ignored
// silently; callers can therefore name parts that only some models carry.
void vehicle_set_part_shown(model_object_u* object, const char* name, bool shown) {
    model_geom_u* geom = object->model_geom.get();
    const int32_t part = geom ? geom->find_part(name) : -1;
    // The index comes from the geometry and the flags from the object, so the range is checked
    // against the array that is about to be written.
    if (part < 0 || uint32_t(part) >= object->part_flags.count())
        return;
    if (shown)
        object->part_flags[uint32_t(part)] |= MODEL_PART_VISIBLE;
    else
        object->part_flags[uint32_t(part)] &= ~MODEL_PART_VISIBLE;
}

// Builds the rotation as a product, so the order of the steps matters. Wheels 0 and 1 are the
// steered front pair, and even wheels get a half turn, which lets one wheel model serve both
// sides.
quat_t vehicle_wheel_visual_rotation(const quat_t& body, uint32_t i, float spin_deg,
                                     float steering_factor, float damage) {
    quat_t rotation = body;
    // The 20 degrees per wheel keep equally turned wheels from looking identical: wheel 3 with a
    // spin of 10 degrees is turned by 70. The spin must enter before the half turn below; a half
    // turn about y reverses the x axis, so swapping them would make even wheels roll backwards.
    quat_mul_assign(rotation, about({1.0f, 0.0f, 0.0f}, 20.0f * float(i) + spin_deg));
    if (i % 2 == 0)
        quat_mul_assign(rotation, about({0.0f, 1.0f, 0.0f}, 180.0f));
    if (i < 2) {
        // Steering goes on the opposite side of the product from the spin and the half turn, so
        // its axis does not roll with the wheel or flip between the two sides.
        quat_t steered = about({0.0f, 1.0f, 0.0f}, steering_factor * VISUAL_STEER_DEG);
        quat_mul_assign(steered, rotation);
        rotation = steered;
        // Damage up to one half shows nothing; above it the lean grows linearly. Damage 0.75 gives
        // 0.25 x 2 x 15 = 7.5 degrees, and damage 1 gives the full 15.
        if (damage > 0.5f)
            quat_mul_assign(rotation,
                            about({0.0f, 0.0f, -1.0f}, (damage - 0.5f) * 2.0f * DAMAGE_LEAN_DEG));
    }
    return rotation;
}

model_object_u* vehicle_u::body() const {
    unit_base_t* unit = model_instance.get();
    return unit && unit->is_kind_of(&model_object_u::descriptor)
               ? static_cast<model_object_u*>(unit)
               : nullptr;
}

// The map hands out the addresses of this vehicle's own flag words, so hookups follow later
// changes to the flags without another call. For the same reason hookups bound to one vehicle must
// be bound again when they pass to another.
void vehicle_u::bind_hookups(model_object_u* object, bool create) {
    model_class_map_t classes;
    classes.insert(&flare_vehicle_u::descriptor, &light_flags);
    classes.insert(&vehicle_particle_u::descriptor, &effect_flags);
    if (create)
        object->create_hookups(classes);
    else
        object->update_hookups(classes);
}

void vehicle_u::load_visual_model() {
    // A second call does nothing, so the wheel arrays are filled once and the signs are drawn once
    // per vehicle.
    if (model_instance.get())
        return;
    auto* data = vehicle_unit_as<base_vehicle_data_u>(vehicle_data);
    if (!data)
        return;
    model_object_u* object = make_object(data->model.get(), data->look_name, data->variant_name);
    if (!object) {
        msg_error("Unable to load vehicle visual model with look: %s, variant: %s ...!",
                  data->look_name.c_str(), data->variant_name.c_str());
        msg_error("load_visual_model(): Wrong vehicle model!");
        return;
    }
    model_instance = object;
    vehicle_set_part_shown(object, "traffic", false);
    vehicle_set_part_shown(object, "number", true);
    bind_hookups(object, true);

    // This block must come before the wheels are added: the paint and scene light made here are
    // kept in members and then shared with each wheel's list, so one change to the paint reaches
    // the body and its wheels.
    if (auto* list = new (std::nothrow) r_packet_list_t) {
        init_default_model_packets(list);
        paint = rpp_new_paint_packet(list);
        scene_light = rpp_new_scene_light(list);
        if (pp_scene_light_u* light = scene_light.get())
            light->intensity = 1.0f;
        if (!use_truck_light)
            pp_list_set_truck_light(list, rpp_no_truck_light.get());
        object->set_parameter_packets(list, rpp_new_model_packet(list));
    }

    // One entry per wheel position, null where the wheel model cannot be had.
    auto add_wheels = [&](model_desc_u* desc, uint32_t count,
                          array_dyn_t<owner_ptr_t<unit_base_t>>& out) {
        for (uint32_t i = 0; i < count; ++i) {
            model_object_u* wheel = make_object(desc, data->look_name, data->variant_name);
            if (wheel)
                give_wheel_packets(wheel, paint.get(), scene_light.get(), use_truck_light);
            // If the array cannot grow, the wheel just made is released and the remaining
            // positions are given up; the entries already stored stay usable.
            if (!out.grow_by(1)) {
                owner_ptr_t<unit_base_t> dropped(wheel);
                return;
            }
            // A null wheel is stored as well, because update_visuals takes the entry's index as
            // the index of its position.
            out[out.count() - 1] = wheel;
        }
    };
    if (driveable_vehicle_data_u* driveable = driveable_data())
        add_wheels(driveable->fwheel_model.get(), driveable->fwheel_positions.count(),
                   fwheel_model_instance);
    add_wheels(data->rwheel_model.get(), data->rwheel_positions.count(), rwheel_model_instance);

    // At most one destination sign, none when every draw is at most one half.
    bool shown = false;
    for (uint32_t i = 0; i < SIGN_PARTS; ++i) {
        char name[8];
        snprintf(name, sizeof name, "sign%u", i);
        model_geom_u* geom = object->model_geom.get();
        if (!geom || geom->find_part(name) < 0)
            continue;
        const float r = float(crt_rand()) / 32767.0f;
        // The first draw above one half wins. Draws of 0.3, 0.7 and 0.9 hide sign0, show sign1 and
        // hide sign2, since one is already shown by then.
        const bool show = r > 0.5f && !shown;
        shown = shown || show;
        vehicle_set_part_shown(object, name, show);
    }
    vehicle_set_part_shown(object, "number", true);
}

void vehicle_u::set_paint_colour(uint32_t colour) {
    ombpp_paint_u* packet = paint.get();
    if (!packet)
        return;
    // The lowest byte becomes the first component and the highest the fourth, each mapped from
    // 0..255 to 0..1: 0xFF0000FF gives 1, 0, 0, 1.
    packet->color = {float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                     float((colour >> 16) & 0xFF) / 255.0f, float(colour >> 24) / 255.0f};
    token_t default_look;
    model_object_u* object = body();
    // The colour is stored for any look but switched on only for the look named default; a vehicle
    // without a body leaves it off.
    packet->use_color =
        object && token_from_string("default", default_look) && object->look == default_look;
}

// Undoes set_number_plate. The material gets its first texture back before the members holding the
// two textures are reset, and the state is cleared even when the part can no longer be found.
void vehicle_u::reset_number_plate() {
    if (!number_plate_set)
        return;
    model_object_u* object = body();
    model_geom_u* geom = object ? object->model_geom.get() : nullptr;
    const int32_t part = geom ? geom->find_part("number") : -1;
    if (part >= 0) {
        uint32_t first = 0, count = 0;
        geom->get_part_pieces(uint32_t(part), &count, &first);
        // For a part without pieces the first index means nothing, so the count is tested before
        // the index is used.
        if (count != 0 && first < object->protos.count()) {
            material_lock_t locked(object->protos[first]->material.get());
            if (material_t* m = locked.data())
                m->texture[0] = number_plate_original.get();
        }
    }
    number_plate.reset();
    number_plate_original.reset();
    number_plate_set = false;
}

// Swaps the texture of the plate part's first piece for the one named by text; null or empty text
// restores the original. Models without a plate part are left alone.
void vehicle_u::set_number_plate(const char* text) {
    model_object_u* object = body();
    model_geom_u* geom = object ? object->model_geom.get() : nullptr;
    const int32_t part = geom ? geom->find_part("number") : -1;
    if (part < 0)
        return;
    if (!text || !*text) {
        reset_number_plate();
        return;
    }
    uint32_t first = 0, count = 0;
    geom->get_part_pieces(uint32_t(part), &count, &first);
    if (count == 0 || first >= object->protos.count())
        return;
    char path[256];
    const int written =
        snprintf(path, sizeof path, "%s%s.tobj", "/vehicle/driveable/share/number/", text);
    // snprintf returns the length it needed, so a result of 256 or more means the path was cut and
    // would name another file. Prefix and extension take 37 characters, which leaves 218 for the
    // text.
    if (written < 0 || size_t(written) >= sizeof path) {
        msg_error("[vehicle] Number plate text '%s' is too long.", text);
        return;
    }
    c_item_t* texture = mm_get_resource(MM_GET_NAMED, string(path), &r_texobj_u::descriptor, 0);
    material_lock_t locked(object->protos[first]->material.get());
    material_t* m = locked.data();
    if (!m)
        return;
    // The original is saved only at the first change. Saving it again at a second plate would
    // record the first plate as the original, and reset_number_plate would restore the wrong
    // texture.
    if (!number_plate_set) {
        number_plate_original = m->texture[0].get();
        number_plate_set = true;
    }
    number_plate = texture;
    m->texture[0] = texture;
}

// A wheel with its own physics body takes the position and orientation of that body; otherwise it
// falls back to the chassis pose. Wheels past the front pair get no steering, and an index beyond
// the simulated wheels gets no spin.
placement_t vehicle_u::wheel_visual_pose(uint32_t i) {
    placement_t pose = get_pose();
    if (i < VEHICLE_WHEELS && wheel_bodies[i])
        pose = get_pose_world(wheel_bodies[i].get());
    const float factor = i < 2 ? steering_factor[i] : 0.0f;
    const float spin = i < VEHICLE_WHEELS ? wheel_spin_angle[i] : 0.0f;
    pose.orientation = vehicle_wheel_visual_rotation(pose.orientation, i, spin, factor, damage);
    return pose;
}

void vehicle_u::update_visuals(r_context_t* context) {
    const placement_t pose = get_pose();
    if (model_object_u* object = body()) {
        object->node.set_local(pose);
        object->handler();
        object->draw();
    }

    auto draw_wheel = [](unit_base_t* unit, const placement_t& at) {
        if (!unit || !unit->is_kind_of(&model_object_u::descriptor))
            return;
        auto* wheel = static_cast<model_object_u*>(unit);
        wheel->node.set_local(at);
        wheel->draw();
    };
    auto* data = vehicle_unit_as<base_vehicle_data_u>(vehicle_data);
    const quat_t turn = pose.orientation;
    // Axles beyond the physics pair are the pair's wheels moved along the chassis's z.
    const uint32_t n = data ? data->rwheel_positions.count() : 0;
    for (uint32_t j = 0; j < rwheel_model_instance.count(); ++j) {
        // Only two rear wheels are simulated, so model j borrows the pose of wheel 2 or 3 by its
        // parity.
        placement_t at = wheel_visual_pose(2 + (j % 2));
        // The simulated rear pair stands for the last two positions. With n = 4, models 0 and 1
        // are shifted by z[0] - z[2] and z[1] - z[3], while 2 and 3 stay put. The test also keeps
        // n - 2 from wrapping below zero.
        if (j + 2 < n) {
            const float dz =
                data->rwheel_positions[j].z - data->rwheel_positions[n - 2 + (j % 2)].z;
            // The offset is turned by the chassis orientation; the wheel's own would swing it
            // round with the spin.
            at.position = at.position + quat_rotate_vec3({0.0f, 0.0f, dz}, turn);
        }
        draw_wheel(rwheel_model_instance[j].get(), at);
    }
    driveable_vehicle_data_u* driveable = driveable_data();
    const uint32_t m = driveable ? driveable->fwheel_positions.count() : 0;
    for (uint32_t j = 0; j < fwheel_model_instance.count(); ++j) {
        placement_t at = wheel_visual_pose(j % 2);
        // At the front the simulated pair is the first two positions, the reverse of the rear, so
        // models from index 2 on are the ones shifted: model 2 by z[2] - z[0].
        if (j >= 2 && j < m) {
            const float dz =
                driveable->fwheel_positions[j].z - driveable->fwheel_positions[j % 2].z;
            at.position = at.position + quat_rotate_vec3({0.0f, 0.0f, dz}, turn);
        }
        draw_wheel(fwheel_model_instance[j].get(), at);
    }
}

// Gives the copy its own paint and scene light, so recolouring one vehicle leaves the other alone.
// The copy must already have its body and wheel instances, because the new packets are bound into
// their lists here.
void vehicle_u::clone_visual_packets(vehicle_u* copy) const {
    if (pp_scene_light_u* light = scene_light.get()) {
        auto* cloned = static_cast<pp_scene_light_u*>(light->clone());
        copy->scene_light = cloned;
        if (cloned)
            cloned->set_master(rpp_sun_light.get());
    }
    if (ombpp_paint_u* source = paint.get())
        copy->paint = static_cast<ombpp_paint_u*>(source->clone());
    // Rebinding waits until both packets are stored in the copy; without it the lists would not
    // refer to the packets that set_paint_colour changes on the copy.
    rebind_packets(copy->model_instance.get(), copy->paint.get(), copy->scene_light.get());
    for (owner_ptr_t<unit_base_t>& wheel : copy->fwheel_model_instance)
        rebind_packets(wheel.get(), copy->paint.get(), copy->scene_light.get());
    for (owner_ptr_t<unit_base_t>& wheel : copy->rwheel_model_instance)
        rebind_packets(wheel.get(), copy->paint.get(), copy->scene_light.get());
    // A cloned body comes without hookups; any it has must read the copy's flag words, not the
    // source's.
    if (model_object_u* object = copy->body())
        copy->bind_hookups(object, object->hookups.count() == 0);
}

} // namespace kelvo
