// The global render parameter packets that all 3D drawing shares, the seven standard packet
// lists built from them, and the helpers with which objects build packet lists of their own.
// Every full list has seven slots (r_packet_slot_t): camera, model, fog, scene light, vehicle
// light, paint, texture coordinates; the map list has two, camera and model. The game creates
// everything once at start-up (rpp_create) and releases it at exit (rpp_destroy); the globals
// are null outside that span.
#pragma once

#include "effects/family/omb_effect.h"
#include "effects/packets/scene_light.h"
#include "render/front/r_param_packet.h"
#include "units/unit_ptr.h"

namespace kelvo {

class model_object_u;
struct r_context_t;
struct viewport_t;

inline constexpr uint32_t RPP_LIST_SLOTS = 7;
inline constexpr uint32_t RPP_MAP_LIST_SLOTS = 2;

// The eighteen global packets, in creation order.
extern owner_ptr_t<pp_frustum_camera_u> rpp_camera;
extern owner_ptr_t<ombpp_model_u> rpp_model;
extern owner_ptr_t<pp_fog_u> rpp_fog;
extern owner_ptr_t<pp_scene_light_u> rpp_sun_light;
extern owner_ptr_t<pp_truck_light_u> rpp_truck_light;
extern owner_ptr_t<ombpp_paint_u> rpp_paint;
extern owner_ptr_t<ombpp_texcoordinate_u> rpp_texcoordinate;
extern owner_ptr_t<pp_frustum_camera_u> rpp_sky_camera;
// Its view is never placed: geometry drawn with rpp_list_eye is given in eye space.
extern owner_ptr_t<pp_frustum_camera_u> rpp_eye_camera;
extern owner_ptr_t<pp_frustum_camera_u> rpp_map_camera;
extern owner_ptr_t<pp_fog_u> rpp_marker_fog;
extern owner_ptr_t<pp_scene_light_u> rpp_marker_light;
extern owner_ptr_t<pp_truck_light_u> rpp_marker_truck_light;
extern owner_ptr_t<pp_scene_light_u> rpp_tunnel_light;
extern owner_ptr_t<pp_truck_light_u> rpp_no_truck_light;
extern owner_ptr_t<pp_scene_light_u> rpp_full_ambient_light;
extern owner_ptr_t<ombpp_paint_u> rpp_animated_paint;
extern owner_ptr_t<ombpp_texcoordinate_u> rpp_animated_texcoordinate;

// The standard lists (empty outside rpp_create .. rpp_destroy).
extern r_packet_list_t rpp_list_default;
extern r_packet_list_t rpp_list_no_truck_light;
extern r_packet_list_t rpp_list_tunnel;
extern r_packet_list_t rpp_list_eye;
extern r_packet_list_t rpp_list_marker;
extern r_packet_list_t rpp_list_map;
extern r_packet_list_t rpp_list_animated;

// Starts the line renderer, registers the two light classes, creates the packets and the lists
// and gives the line renderer rpp_camera. Always true.
bool rpp_create();
// Releases the lists, then every packet, then stops the line renderer.
void rpp_destroy();

// Writes the viewport into the four camera packets and sets it on the context.
void rpp_set_viewport(const viewport_t& viewport, r_context_t* context);
// Places rpp_camera and rpp_sky_camera (the sky camera at the origin), mirrors their eye-space
// x when mirrored, re-derives every light, and writes the unmirrored placement into the top of
// the camera matrix stack.
void rpp_set_camera(const placement_t& placement, bool mirrored);

// list becomes the seven default packets (one new reference each); returns list.
r_packet_list_t* init_default_model_packets(r_packet_list_t* list);
// Slot setters: the new packet is counted before the old one is dropped; null empties the slot.
// A list shorter than the slot is a fatal assertion.
void pp_list_set_camera(r_packet_list_t* list, parameter_packet_u* packet);
void pp_list_set_model(r_packet_list_t* list, parameter_packet_u* packet);
void pp_list_set_scene_light(r_packet_list_t* list, parameter_packet_u* packet);
void pp_list_set_truck_light(r_packet_list_t* list, parameter_packet_u* packet);
void pp_list_set_paint(r_packet_list_t* list, parameter_packet_u* packet);
void pp_list_set_texcoordinate(r_packet_list_t* list, parameter_packet_u* packet);
// Slot 2 of rpp_list_marker.
void rpp_set_marker_fog(parameter_packet_u* packet);

// A new unit of the class in the default unit system, owned by the caller; null when it cannot
// be made or is not alive.
ombpp_model_u* rpp_create_model_packet();
pp_scene_light_u* rpp_create_scene_light();
ombpp_paint_u* rpp_create_paint_packet();
// A new packet stored in slot 1, 3 (a slave of rpp_sun_light, following it at once) or 5 of
// list and handed to the caller, who owns it; null with the list unchanged on failure.
ombpp_model_u* rpp_new_model_packet(r_packet_list_t* list);
pp_scene_light_u* rpp_new_scene_light(r_packet_list_t* list);
ombpp_paint_u* rpp_new_paint_packet(r_packet_list_t* list);
// Gives object a new default list with a new model packet in slot 1; the object owns both from
// then on. False (the object unchanged) when the packet cannot be made.
bool rpp_attach_model_packets(model_object_u* object);

} // namespace kelvo
