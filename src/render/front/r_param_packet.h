// Parameter packets: small reflected units carrying the values effect passes feed to their
// programs (camera matrices, a model matrix, fog data). A proto carries a list of packet links
// indexed by slot; a pass binds each program parameter once to a slot and a member offset and
// reads the value at draw time from whatever packet the proto has in that slot, so one camera
// packet shared by every proto of a view changes every draw at once. The game adds packet
// classes of its own for slots 3 to 6.
#pragma once

#include "k3core/collections/arrays.h"
#include "kernel/math/math_types.h"
#include "units/unit_base.h"
#include "units/unit_ptr.h"

#include <cstdint>

namespace kelvo {

struct r_context_t;
struct reg_phase_t;

// "parameter_packet": the base, concrete, without attributes.
class parameter_packet_u : public unit_base_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit parameter_packet_u(unit_system_t* system) : unit_base_t(system) {}
    const unit_descriptor_t* get_descriptor() const override;
};

// "pp_camera" (abstract): the view matrix (world to camera) "matrix", its inverse (the
// camera's placement) "matrix_inv" and the projection the programs use "projection"; all
// three start as identity.
class pp_camera_u : public parameter_packet_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit pp_camera_u(unit_system_t* system);
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    // The class's own projection.
    virtual void compute_projection(mat4_t& out) const = 0;
    // compute_projection, times the context's correction for this class when it has one (the
    // correction acts after the projection); stored in "projection" and returned.
    virtual const mat4_t& get_projection(r_context_t* context);

    // matrix := inverse of the placement's matrix; matrix_inv := the placement's matrix.
    void set_placement(const placement_t& placement);

    mat4_t matrix;
    mat4_t matrix_inv;
    mat4_t projection;
    uint8_t flag = 1; // written by the game's viewport set-up
    uint32_t reserved = 0;

  protected:
    const mat4_t& store_projection(const mat4_t* correction);
};

// "pp_ortho_camera": x in 0..width and y in 0..height map to -1..1. No defaults: owners set
// the four values before use (they start at 0).
class pp_ortho_camera_u : public pp_camera_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit pp_ortho_camera_u(unit_system_t* system) : pp_camera_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;
    void compute_projection(mat4_t& out) const override;
    // Corrected by the context's orthographic correction.
    const mat4_t& get_projection(r_context_t* context) override;

    float width = 0.0f;
    float height = 0.0f;
    float z_near = 0.0f;
    float z_far = 0.0f;
};

// "pp_frustum_camera": a perspective camera. Aspect 0 means width / height.
class pp_frustum_camera_u : public pp_camera_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit pp_frustum_camera_u(unit_system_t* system) : pp_camera_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;
    void compute_projection(mat4_t& out) const override;

    float width = 4.0f;
    float height = 3.0f;
    float z_near = 0.1f;
    float z_far = 500.0f;
    float fov_deg = 60.0f;
    float aspect = 0.0f;
};

// "pp_model" (abstract).
class pp_model_u : public parameter_packet_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit pp_model_u(unit_system_t* system) : parameter_packet_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;

    virtual void set_placement(const placement_t& placement) = 0;
    virtual const mat4_t& get_matrix() const = 0;
};

// "pp_model_identity": always the identity; set_placement is a fatal assertion.
class pp_model_identity_u : public pp_model_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit pp_model_identity_u(unit_system_t* system) : pp_model_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;
    void set_placement(const placement_t& placement) override;
    const mat4_t& get_matrix() const override;
};

// "pp_fog": "fog_data", four floats.
class pp_fog_u : public parameter_packet_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit pp_fog_u(unit_system_t* system) : parameter_packet_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    vec4_t fog_data = {0.8f, 0.2f, 0.2f, 0.0f};
};

// "parameter_packet_holder": owns a set of packets ("packets").
class parameter_packet_holder_u : public unit_base_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit parameter_packet_holder_u(unit_system_t* system) : unit_base_t(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    array_dyn_t<owner_ptr_t<unit_base_t>> packets;
};

// Registers (phase 0) or unregisters (phase 1) the packet classes above.
bool r_packet_classes_apply(reg_phase_t& reg);

// The slots of a proto's packet list.
enum r_packet_slot_t : int32_t {
    R_PACKET_NONE = -1,
    R_PACKET_CAMERA = 0,
    R_PACKET_MODEL = 1,
    R_PACKET_FOG = 2,
    R_PACKET_SCENE_LIGHT = 3,
    R_PACKET_VEHICLE_LIGHT = 4,
    R_PACKET_PAINT = 5,
    R_PACKET_TEXCOORDS = 6,
};

// A proto's packets. A list may be shorter than seven slots; a slot past its end, an empty
// slot and a packet no longer alive all read as null.
using r_packet_list_t = array_dyn_t<link_ptr_t<parameter_packet_u>>;
// Inline: every draw looks up its camera and model packets.
inline parameter_packet_u* r_packet_in_slot(const r_packet_list_t& list, uint32_t slot) {
    return slot < list.count() ? list[slot].get() : nullptr;
}

// Where an effect parameter's value comes from: with a slot, the member at byte offset inside
// the packet in that slot of the proto's list. With a packet class, offset is a member of that
// class, and a packet that is missing or of another class gives no value. Without one, offset
// is itself the address of a constant or of a variable of the effect, read when there is no
// slot (-1) or the slot holds no live packet.
struct effect_param_t {
    int32_t location = -1; // in the program
    uint32_t type = 0;     // shader::param_type_t
    int32_t slot = R_PACKET_NONE;
    uintptr_t offset = 0;
    const unit_descriptor_t* packet_class = nullptr;
};

// The address of the parameter's value for a proto with these packets; null when the
// parameter must not be set (its packet is missing or not of its class).
const void* effect_param_value(const effect_param_t& param, const r_packet_list_t* packets);

} // namespace kelvo
