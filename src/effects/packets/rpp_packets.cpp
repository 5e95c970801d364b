/*
 * Sets up the shared state that 3D drawing reads and keeps its cameras current. rpp_create makes
 * the packets, then lists that point at them; the lists share packets, so writing one viewport or
 * placement into a camera packet reaches every list that holds it, with no list rebuilt. Special
 * lists start as copies of the default list and swap single slots, and objects do the same for
 * lists of their own through the slot setters. Packets must exist before the lists are filled, and
 * at shutdown the lists let go before the packets are released.
 */
#include "effects/packets/rpp_packets.h"

#include "kernel/math/matrix.h"
#include "models/model_object.h"
#include "render/front/r_context.h"
#include "render/front/r_matrix.h"
#include "render/front/r_viewport.h"
#include "render/lines/lines.h"
#include "segment/segment.h"
#include "units/unit_system.h"

#include <memory>

namespace kelvo {

// These pointers own the packets, while the lists below hold counted links to them. Replacing a
// packet here would not change a list that already links to the old one.
owner_ptr_t<pp_frustum_camera_u> rpp_camera;
owner_ptr_t<ombpp_model_u> rpp_model;
owner_ptr_t<pp_fog_u> rpp_fog;
owner_ptr_t<pp_scene_light_u> rpp_sun_light;
owner_ptr_t<pp_truck_light_u> rpp_truck_light;
owner_ptr_t<ombpp_paint_u> rpp_paint;
owner_ptr_t<ombpp_texcoordinate_u> rpp_texcoordinate;
owner_ptr_t<pp_frustum_camera_u> rpp_sky_camera;
owner_ptr_t<pp_frustum_camera_u> rpp_eye_camera;
owner_ptr_t<pp_frustum_camera_u> rpp_map_camera;
owner_ptr_t<pp_fog_u> rpp_marker_fog;
owner_ptr_t<pp_scene_light_u> rpp_marker_light;
owner_ptr_t<pp_truck_light_u> rpp_marker_truck_light;
owner_ptr_t<pp_scene_light_u> rpp_tunnel_light;
owner_ptr_t<pp_truck_light_u> rpp_no_truck_light;
owner_ptr_t<pp_scene_light_u> rpp_full_ambient_light;
owner_ptr_t<ombpp_paint_u> rpp_animated_paint;
owner_ptr_t<ombpp_texcoordinate_u> rpp_animated_texcoordinate;

// A packet's position in a list is its meaning: the slot setters index by r_packet_slot_t, so the
// filling order has to match that enumeration.
r_packet_list_t rpp_list_default;
r_packet_list_t rpp_list_no_truck_light;
r_packet_list_t rpp_list_tunnel;
r_packet_list_t rpp_list_eye;
r_packet_list_t rpp_list_marker;
r_packet_list_t rpp_list_map;
r_packet_list_t rpp_list_animated;

namespace {

// A new unit of T in the default unit system; null when it cannot be made or is not alive (a
// unit made dead is destroyed and let go).
template <typename T>
T* create_packet() {
    unit_base_t* unit = create_unit_default(&T::descriptor);
    if (!unit)
        return nullptr;
    if (!unit->is_alive()) {
        // The temporary owner destroys the dead unit when it goes out of scope, before the null
        // reaches the caller.
        owner_ptr_t<unit_base_t> dead(unit);
        return nullptr;
    }
    return static_cast<T*>(unit);
}

// Stores packet into slot of list: counted before the old packet is dropped.
void set_slot(r_packet_list_t* list, uint32_t slot, parameter_packet_u* packet) {
    (*list)[slot] = packet;
}

void copy_list(r_packet_list_t& to, const r_packet_list_t& from) {
    // The target is emptied first, so to and from must be different lists; copying a list onto
    // itself would lose its contents.
    to.clear();
    // Inserting at index count() adds at the end, which keeps each packet in the slot it had in
    // the source.
    for (const link_ptr_t<parameter_packet_u>& link : from)
        to.prepend_copy(to.count(), link.stored());
}

void write_viewport(pp_frustum_camera_u* camera, const viewport_t& viewport) {
    if (!camera)
        return;
    camera->flag = 1;
    // The packet stores a size and no origin: a viewport from left 100 to right 740 gives width
    // 640. Height is top minus bottom because y grows upwards.
    camera->width = viewport.right - viewport.left;
    camera->height = viewport.top - viewport.bottom;
    camera->z_near = viewport.z_near;
    camera->z_far = viewport.z_far;
    camera->fov_deg = viewport.fov_deg;
    camera->aspect = viewport.aspect;
}

// matrix = M x matrix and inverse = inverse x M with M the identity whose first element is -1:
// the eye-space x axis is mirrored.
void mirror_camera(pp_camera_u* camera) {
    if (!camera)
        return;
    // Negates the first row of matrix and the first column of matrix_inv, so the two stay inverse
    // to each other. An eye-space point (2, 1, -5) becomes (-2, 1, -5); a second call would turn
    // it back.
    for (uint32_t i = 0; i < 4; ++i) {
        camera->matrix[i] = -camera->matrix[i];
        camera->matrix_inv[i * 4] = -camera->matrix_inv[i * 4];
    }
}

} // namespace

bool rpp_create() {
    lines_init();
    if (unit_system_t* system = get_default_unit_system()) {
        // Both light classes are registered before create_packet asks the default unit system for
        // units of them.
        system->bank->register_type(&pp_scene_light_u::descriptor);
        system->bank->register_type(&pp_truck_light_u::descriptor);
    }

    // A packet that cannot be made leaves its pointer null and creation goes on, which is why the
    // code below tests the lights before writing to them.
    rpp_camera = create_packet<pp_frustum_camera_u>();
    rpp_model = create_packet<ombpp_model_u>();
    rpp_fog = create_packet<pp_fog_u>();
    rpp_sun_light = create_packet<pp_scene_light_u>();
    rpp_truck_light = create_packet<pp_truck_light_u>();
    rpp_paint = create_packet<ombpp_paint_u>();
    rpp_texcoordinate = create_packet<ombpp_texcoordinate_u>();
    rpp_sky_camera = create_packet<pp_frustum_camera_u>();
    rpp_eye_camera = create_packet<pp_frustum_camera_u>();
    rpp_map_camera = create_packet<pp_frustum_camera_u>();
    rpp_marker_fog = create_packet<pp_fog_u>();
    rpp_marker_light = create_packet<pp_scene_light_u>();
    rpp_marker_truck_light = create_packet<pp_truck_light_u>();
    rpp_tunnel_light = create_packet<pp_scene_light_u>();
    if (pp_scene_light_u* tunnel = rpp_tunnel_light.get()) {
        tunnel->ambient = {0.9f, 0.62f, 0.11f, 1.0f};
        // With diffuse and specular at zero the colour comes from ambient, strong in red and weak
        // in blue, and from the full environment term.
        tunnel->diffuse = tunnel->specular = {0.0f, 0.0f, 0.0f, 0.0f};
        tunnel->environment = {1.0f, 1.0f, 1.0f, 1.0f};
        tunnel->set_direction({0.0f, -1.0f, 0.0f});
    }
    rpp_no_truck_light = create_packet<pp_truck_light_u>();
    // A black light fills the vehicle light slot of lists that want no such light, so the slot
    // need not be emptied.
    if (pp_truck_light_u* none = rpp_no_truck_light.get())
        none->ambient = none->diffuse = none->specular = {0.0f, 0.0f, 0.0f, 0.0f};
    rpp_full_ambient_light = create_packet<pp_scene_light_u>();
    if (pp_scene_light_u* full = rpp_full_ambient_light.get()) {
        full->ambient = {1.0f, 1.0f, 1.0f, 1.0f};
        full->diffuse = full->specular = full->environment = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    rpp_animated_paint = create_packet<ombpp_paint_u>();
    rpp_animated_texcoordinate = create_packet<ombpp_texcoordinate_u>();

    // Has to follow the creation above, since it links whatever the globals hold now. The copies
    // below then start from this list and change only the slots that differ.
    init_default_model_packets(&rpp_list_default);
    copy_list(rpp_list_no_truck_light, rpp_list_default);
    pp_list_set_truck_light(&rpp_list_no_truck_light, rpp_no_truck_light.get());
    // Still a plain copy of the default list; its scene light slot is replaced further down, once
    // the tunnel light has its master.
    copy_list(rpp_list_tunnel, rpp_list_default);
    copy_list(rpp_list_eye, rpp_list_default);
    pp_list_set_camera(&rpp_list_eye, rpp_eye_camera.get());
    pp_list_set_truck_light(&rpp_list_eye, rpp_no_truck_light.get());
    copy_list(rpp_list_marker, rpp_list_default);
    set_slot(&rpp_list_marker, R_PACKET_FOG, rpp_marker_fog.get());
    pp_list_set_scene_light(&rpp_list_marker, rpp_marker_light.get());
    pp_list_set_truck_light(&rpp_list_marker, rpp_marker_truck_light.get());
    // Built by hand as camera then model. With two slots it can take pp_list_set_camera and
    // pp_list_set_model, but not the setters of later slots.
    rpp_list_map.clear();
    rpp_list_map.prepend_copy(rpp_list_map.count(), rpp_map_camera.get());
    rpp_list_map.prepend_copy(rpp_list_map.count(), rpp_model.get());
    copy_list(rpp_list_animated, rpp_list_default);
    pp_list_set_paint(&rpp_list_animated, rpp_animated_paint.get());
    pp_list_set_texcoordinate(&rpp_list_animated, rpp_animated_texcoordinate.get());
    // The animated list gets its own paint and texture coordinates, so changing them leaves
    // objects drawn with the default list alone. Full ambient and no diffuse make its scene
    // lighting independent of direction.
    pp_list_set_scene_light(&rpp_list_animated, rpp_full_ambient_light.get());
    pp_list_set_truck_light(&rpp_list_animated, rpp_no_truck_light.get());

    // A light that is its own master follows no other light. The sun is also the master that
    // rpp_new_scene_light gives to new lights.
    if (pp_scene_light_u* sun = rpp_sun_light.get())
        sun->set_master(sun);
    if (pp_scene_light_u* tunnel = rpp_tunnel_light.get())
        tunnel->set_master(tunnel);
    pp_list_set_scene_light(&rpp_list_tunnel, rpp_tunnel_light.get());
    // The default list already holds the scene light, the vehicle light, the paint and the
    // texture coordinates: segment parts of every kind draw with it.
    for (int32_t kind = 0; kind < SEGMENT_PACKET_KINDS; ++kind)
        segment_set_packet_list(kind, &rpp_list_default);

    lines_set_camera(rpp_camera.get());
    return true;
}

void rpp_destroy() {
    // The segment code was handed the address of rpp_list_default, so it is detached before that
    // list is emptied.
    for (int32_t kind = 0; kind < SEGMENT_PACKET_KINDS; ++kind)
        segment_set_packet_list(kind, nullptr);
    // Clearing the lists drops their links first, while the packets they point at are still owned
    // by the globals.
    for (r_packet_list_t* list :
         {&rpp_list_default, &rpp_list_no_truck_light, &rpp_list_tunnel, &rpp_list_animated,
          &rpp_list_eye, &rpp_list_marker, &rpp_list_map})
        list->clear();
    // A master light links to itself: the link goes with the light's destroy.
    rpp_camera.reset();
    rpp_model.reset();
    rpp_fog.reset();
    rpp_sun_light.reset();
    rpp_truck_light.reset();
    rpp_paint.reset();
    rpp_texcoordinate.reset();
    rpp_sky_camera.reset();
    rpp_map_camera.reset();
    rpp_eye_camera.reset();
    rpp_marker_fog.reset();
    rpp_marker_light.reset();
    rpp_marker_truck_light.reset();
    rpp_no_truck_light.reset();
    rpp_tunnel_light.reset();
    rpp_animated_paint.reset();
    rpp_animated_texcoordinate.reset();
    rpp_full_ambient_light.reset();
    lines_done();
}

void rpp_set_viewport(const viewport_t& viewport, r_context_t* context) {
    write_viewport(rpp_camera.get(), viewport);
    write_viewport(rpp_sky_camera.get(), viewport);
    write_viewport(rpp_map_camera.get(), viewport);
    write_viewport(rpp_eye_camera.get(), viewport);
    // The context is optional: with null the camera packets still take the new viewport.
    if (context)
        context->set_viewport(viewport);
}

void rpp_set_camera(const placement_t& placement, bool mirrored) {
    if (pp_frustum_camera_u* camera = rpp_camera.get())
        camera->set_placement(placement);
    if (pp_frustum_camera_u* sky = rpp_sky_camera.get()) {
        // Only the orientation is copied, so the sky turns with the view but does not shift as the
        // camera travels.
        placement_t at_origin;
        at_origin.orientation = placement.orientation;
        sky->set_placement(at_origin);
    }
    // Mirroring negates what the matrices hold, so it must come after the new placement is set.
    // The eye and map cameras are not touched by this function.
    if (mirrored) {
        mirror_camera(rpp_camera.get());
        mirror_camera(rpp_sky_camera.get());
    }
    // Runs after placement and mirroring, so that a light derived from the camera packets sees
    // their final matrices.
    pp_scene_light_u::update_lights(nullptr);
    pp_truck_light_u::update_lights();

    // Overwrites the top entry in place instead of pushing one. matrix takes world to eye and
    // inverse takes eye to world; since the entry is written directly, gfx_camera_changed must
    // follow to announce it.
    mstack_t::entry_t& top = gfx_camera_stack().top_entry();
    top.matrix = placement_inverse_matrix(placement);
    top.inverse = placement_matrix(placement);
    gfx_camera_changed();
}

r_packet_list_t* init_default_model_packets(r_packet_list_t* list) {
    list->clear();
    list->request_capacity(RPP_LIST_SLOTS);
    // The order here is the slot order: camera lands in slot 0 and paint, the sixth, in slot 5.
    // The casts give the braced list one common element type.
    for (parameter_packet_u* packet : {static_cast<parameter_packet_u*>(rpp_camera.get()),
                                       static_cast<parameter_packet_u*>(rpp_model.get()),
                                       static_cast<parameter_packet_u*>(rpp_fog.get()),
                                       static_cast<parameter_packet_u*>(rpp_sun_light.get()),
                                       static_cast<parameter_packet_u*>(rpp_truck_light.get()),
                                       static_cast<parameter_packet_u*>(rpp_paint.get()),
                                       static_cast<parameter_packet_u*>(rpp_texcoordinate.get())})
        list->prepend_copy(list->count(), packet);
    return list;
}

// The setters replace a slot that already exists and do not grow the list, so fill it first, for
// example with init_default_model_packets.
void pp_list_set_camera(r_packet_list_t* list, parameter_packet_u* packet) {
    set_slot(list, R_PACKET_CAMERA, packet);
}

void pp_list_set_model(r_packet_list_t* list, parameter_packet_u* packet) {
    set_slot(list, R_PACKET_MODEL, packet);
}

void pp_list_set_scene_light(r_packet_list_t* list, parameter_packet_u* packet) {
    set_slot(list, R_PACKET_SCENE_LIGHT, packet);
}

void pp_list_set_truck_light(r_packet_list_t* list, parameter_packet_u* packet) {
    set_slot(list, R_PACKET_VEHICLE_LIGHT, packet);
}

void pp_list_set_paint(r_packet_list_t* list, parameter_packet_u* packet) {
    set_slot(list, R_PACKET_PAINT, packet);
}

void pp_list_set_texcoordinate(r_packet_list_t* list, parameter_packet_u* packet) {
    set_slot(list, R_PACKET_TEXCOORDS, packet);
}

// rpp_marker_fog itself stays alive when another packet takes its place, so passing
// rpp_marker_fog.get() restores the original fog.
void rpp_set_marker_fog(parameter_packet_u* packet) {
    set_slot(&rpp_list_marker, R_PACKET_FOG, packet);
}

ombpp_model_u* rpp_create_model_packet() {
    return create_packet<ombpp_model_u>();
}

pp_scene_light_u* rpp_create_scene_light() {
    return create_packet<pp_scene_light_u>();
}

ombpp_paint_u* rpp_create_paint_packet() {
    return create_packet<ombpp_paint_u>();
}

ombpp_model_u* rpp_new_model_packet(r_packet_list_t* list) {
    ombpp_model_u* packet = rpp_create_model_packet();
    // The list is touched only after creation succeeded, so a failure keeps the previous model
    // packet in its slot.
    if (packet)
        pp_list_set_model(list, packet);
    return packet;
}

pp_scene_light_u* rpp_new_scene_light(r_packet_list_t* list) {
    pp_scene_light_u* light = rpp_create_scene_light();
    if (!light)
        return nullptr;
    // The master is set before follow_master, which needs it, and the light follows once before it
    // enters the list, so its first use does not wait for the next rpp_set_camera.
    light->set_master(rpp_sun_light.get());
    light->follow_master();
    pp_list_set_scene_light(list, light);
    return light;
}

bool rpp_attach_model_packets(model_object_u* object) {
    if (!object)
        return false;
    // The unique_ptr frees the list if the model packet cannot be made; object has not been
    // changed by then.
    auto list = std::make_unique<r_packet_list_t>();
    init_default_model_packets(list.get());
    ombpp_model_u* packet = rpp_new_model_packet(list.get());
    if (!packet)
        return false;
    // release() hands the list over, so it is not freed at the end of this function.
    object->set_parameter_packets(list.release(), packet);
    return true;
}

// Gives one list a paint of its own while its other slots go on sharing their packets, so a colour
// written to the result stays with users of that list.
ombpp_paint_u* rpp_new_paint_packet(r_packet_list_t* list) {
    ombpp_paint_u* packet = rpp_create_paint_packet();
    if (packet)
        pp_list_set_paint(list, packet);
    return packet;
}

} // namespace kelvo
