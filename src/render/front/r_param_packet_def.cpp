/*
 * Defines the reflection tables and the behaviour of the parameter packet classes, and resolves an
 * effect parameter to the address of its value. A camera packet gets its view matrices from
 * set_placement, while its projection is rebuilt by get_projection from the current members and
 * the context's correction. effect_param_value only returns an address and computes nothing, so a
 * projection read through it is the one stored by the last get_projection call.
 * r_packet_classes_apply passes the descriptors to the registry.
 */
#include "kernel/assert.h"
#include "kernel/math/math_kernel.h"
#include "kernel/math/matrix.h"
#include "kernel/math/projection.h"
#include "render/front/r_context.h"
#include "render/front/r_param_packet.h"
#include "units/reg_phase.h"

namespace kelvo {
namespace {

// The holder's array is declared with unit_base_t pointers; this domain is what names
// parameter_packet_u as the class of its packets.
constexpr unit_ptr_domain_t packet_domain = {&parameter_packet_u::descriptor, false};

mat4_t identity_matrix() {
    mat4_t m;
    m.set_diagonal(1.0f);
    return m;
}

} // namespace

// Closing row of an attribute table. unit_describe is given no row count, so a table must not lose
// this row, even when it has no other.
#define PP_END(cls)                                                                                \
    { &cls::descriptor, 0, UAT_END, nullptr, "" }
// The attribute name is separate from the member name: z_near appears as "near" and fov_deg as
// "fov". The type has to match the member, because only its offset is recorded.
#define PP_ATTR(cls, member, type, name)                                                           \
    { &cls::descriptor, UNIT_ATTRIBUTE_OFFSET(cls, member), type, nullptr, name }

const unit_attribute_t parameter_packet_u::attributes[] = {PP_END(parameter_packet_u)};
const unit_descriptor_t parameter_packet_u::descriptor =
    unit_describe("parameter_packet", "parameter_packet_u", &unit_create<parameter_packet_u>,
                  &unit_base_t::descriptor, parameter_packet_u::attributes);

const unit_attribute_t pp_camera_u::attributes[] = {
    PP_ATTR(pp_camera_u, matrix, UAT_FLOAT4X4, "matrix"),
    PP_ATTR(pp_camera_u, matrix_inv, UAT_FLOAT4X4, "matrix_inv"),
    PP_ATTR(pp_camera_u, projection, UAT_FLOAT4X4, "projection"),
    PP_END(pp_camera_u),
};
// No create function, since compute_projection is pure virtual and the class cannot be
// instantiated.
const unit_descriptor_t pp_camera_u::descriptor = unit_describe(
    "pp_camera", "pp_camera_u", nullptr, &parameter_packet_u::descriptor, pp_camera_u::attributes);

// Lists only what this class adds; the matrices are described by the parent, pp_camera_u.
const unit_attribute_t pp_ortho_camera_u::attributes[] = {
    PP_ATTR(pp_ortho_camera_u, width, UAT_FLOAT, "width"),
    PP_ATTR(pp_ortho_camera_u, height, UAT_FLOAT, "height"),
    PP_ATTR(pp_ortho_camera_u, z_near, UAT_FLOAT, "near"),
    PP_ATTR(pp_ortho_camera_u, z_far, UAT_FLOAT, "far"),
    PP_END(pp_ortho_camera_u),
};
const unit_descriptor_t pp_ortho_camera_u::descriptor =
    unit_describe("pp_ortho_camera", "pp_ortho_camera_u", &unit_create<pp_ortho_camera_u>,
                  &pp_camera_u::descriptor, pp_ortho_camera_u::attributes);

const unit_attribute_t pp_frustum_camera_u::attributes[] = {
    PP_ATTR(pp_frustum_camera_u, width, UAT_FLOAT, "width"),
    PP_ATTR(pp_frustum_camera_u, height, UAT_FLOAT, "height"),
    PP_ATTR(pp_frustum_camera_u, z_near, UAT_FLOAT, "near"),
    PP_ATTR(pp_frustum_camera_u, z_far, UAT_FLOAT, "far"),
    PP_ATTR(pp_frustum_camera_u, fov_deg, UAT_FLOAT, "fov"),
    PP_ATTR(pp_frustum_camera_u, aspect, UAT_FLOAT, "aspect"),
    PP_END(pp_frustum_camera_u),
};
const unit_descriptor_t pp_frustum_camera_u::descriptor =
    unit_describe("pp_frustum_camera", "pp_frustum_camera_u", &unit_create<pp_frustum_camera_u>,
                  &pp_camera_u::descriptor, pp_frustum_camera_u::attributes);

const unit_attribute_t pp_model_u::attributes[] = {PP_END(pp_model_u)};
const unit_descriptor_t pp_model_u::descriptor = unit_describe(
    "pp_model", "pp_model_u", nullptr, &parameter_packet_u::descriptor, pp_model_u::attributes);

const unit_attribute_t pp_model_identity_u::attributes[] = {PP_END(pp_model_identity_u)};
const unit_descriptor_t pp_model_identity_u::descriptor =
    unit_describe("pp_model_identity", "pp_model_identity_u", &unit_create<pp_model_identity_u>,
                  &pp_model_u::descriptor, pp_model_identity_u::attributes);

const unit_attribute_t pp_fog_u::attributes[] = {
    PP_ATTR(pp_fog_u, fog_data, UAT_FLOAT4, "fog_data"),
    PP_END(pp_fog_u),
};
const unit_descriptor_t pp_fog_u::descriptor =
    unit_describe("pp_fog", "pp_fog_u", &unit_create<pp_fog_u>, &parameter_packet_u::descriptor,
                  pp_fog_u::attributes);

const unit_attribute_t parameter_packet_holder_u::attributes[] = {
    {&parameter_packet_holder_u::descriptor,
     UNIT_ATTRIBUTE_OFFSET(parameter_packet_holder_u, packets), UAT_OWNER_PTR_ARRAY, &packet_domain,
     "packets"},
    PP_END(parameter_packet_holder_u),
};
const unit_descriptor_t parameter_packet_holder_u::descriptor = unit_describe(
    "parameter_packet_holder", "parameter_packet_holder_u", &unit_create<parameter_packet_holder_u>,
    &unit_base_t::descriptor, parameter_packet_holder_u::attributes);

#undef PP_ATTR
#undef PP_END

const unit_descriptor_t* parameter_packet_u::get_descriptor() const {
    return &descriptor;
}

pp_camera_u::pp_camera_u(unit_system_t* system)
    : parameter_packet_u(system), matrix(identity_matrix()), matrix_inv(identity_matrix()),
      projection(identity_matrix()) {}

void pp_camera_u::destroy() {
    // Names this class's own descriptor on purpose: get_descriptor is virtual and would give the
    // most derived class at each level of the destroy chain. Derived attributes go first, then the
    // base's.
    destroy_attributes(&descriptor);
    parameter_packet_u::destroy();
}

const unit_descriptor_t* pp_camera_u::get_descriptor() const {
    return &descriptor;
}

const mat4_t& pp_camera_u::get_projection(r_context_t* context) {
    // Without a context the projection is stored uncorrected.
    return store_projection(context ? context->get_projection_correction() : nullptr);
}

const mat4_t& pp_camera_u::store_projection(const mat4_t* correction) {
    // Starts from a newly computed matrix on each call, so the correction does not build up over
    // repeated calls. The reference returned is to the member, and the next call overwrites what
    // it shows.
    mat4_t p;
    compute_projection(p);
    if (correction)
        math_kernel.mat4_mul_into(p, p, *correction); // C x P
    projection = p;
    return projection;
}

void pp_camera_u::set_placement(const placement_t& placement) {
    // Both matrices come from the same placement and must stay inverses of each other. An
    // unrotated camera at x = 10 gets a translation of -10 in matrix and +10 in matrix_inv. The
    // projection is left alone.
    matrix = placement_inverse_matrix(placement);
    matrix_inv = placement_matrix(placement);
}

void pp_ortho_camera_u::destroy() {
    destroy_attributes(&descriptor);
    pp_camera_u::destroy();
}

const unit_descriptor_t* pp_ortho_camera_u::get_descriptor() const {
    return &descriptor;
}

void pp_ortho_camera_u::compute_projection(mat4_t& out) const {
    // mat4_ortho is given half sizes: a 640 x 480 camera passes 320 and 240. Width and height must
    // be set first, as they start at 0.
    out = mat4_ortho(z_near, z_far, width * 0.5f, height * 0.5f);
}

const mat4_t& pp_ortho_camera_u::get_projection(r_context_t* context) {
    // Differs from the base only in the correction it asks the context for.
    return store_projection(context ? context->get_ortho_correction() : nullptr);
}

void pp_frustum_camera_u::destroy() {
    destroy_attributes(&descriptor);
    pp_camera_u::destroy();
}

const unit_descriptor_t* pp_frustum_camera_u::get_descriptor() const {
    return &descriptor;
}

void pp_frustum_camera_u::compute_projection(mat4_t& out) const {
    // An aspect that is set wins over the size, which then has no effect. With the defaults,
    // aspect 0 and size 4 x 3, the result is 1.333; height must not be 0 in that case.
    const float a = aspect != 0.0f ? aspect : width / height;
    out = mat4_perspective_fov(z_near, z_far, fov_deg, a);
}

const unit_descriptor_t* pp_model_u::get_descriptor() const {
    return &descriptor;
}

const unit_descriptor_t* pp_model_identity_u::get_descriptor() const {
    return &descriptor;
}

void pp_model_identity_u::set_placement(const placement_t&) {
    K_FATAL("Not implemented, this parameter packet always returns identity as its matrix!");
}

const mat4_t& pp_model_identity_u::get_matrix() const {
    // Built on the first call and shared by all packets of this class, so the returned reference
    // stays valid after a packet is destroyed.
    static const mat4_t identity = identity_matrix();
    return identity;
}

void pp_fog_u::destroy() {
    destroy_attributes(&descriptor);
    parameter_packet_u::destroy();
}

const unit_descriptor_t* pp_fog_u::get_descriptor() const {
    return &descriptor;
}

void parameter_packet_holder_u::destroy() {
    destroy_attributes(&descriptor);
    unit_base_t::destroy();
}

const unit_descriptor_t* parameter_packet_holder_u::get_descriptor() const {
    return &descriptor;
}

bool r_packet_classes_apply(reg_phase_t& reg) {
    // Base classes stand before the classes derived from them; keep that order when adding one.
    static const unit_descriptor_t* const classes[] = {
        &parameter_packet_u::descriptor, &pp_camera_u::descriptor,
        &pp_ortho_camera_u::descriptor,  &pp_frustum_camera_u::descriptor,
        &pp_model_u::descriptor,         &pp_model_identity_u::descriptor,
        &pp_fog_u::descriptor,           &parameter_packet_holder_u::descriptor,
    };
    // The call stands left of && so that a failure does not skip the rest: if the second class
    // fails, the remaining six are still applied and the answer is false.
    bool ok = true;
    for (const unit_descriptor_t* d : classes)
        ok = reg.apply_unit_type(d) && ok;
    return ok;
}

const void* effect_param_value(const effect_param_t& param, const r_packet_list_t* packets) {
    parameter_packet_u* packet =
        param.slot >= 0 && packets ? r_packet_in_slot(*packets, uint32_t(param.slot)) : nullptr;
    // This case must be settled first. With a class, offset is a small member offset such as 64;
    // falling through without a packet would return it as if it were a memory address.
    if (param.packet_class) {
        if (!packet || !packet->is_kind_of(param.packet_class))
            return nullptr;
        // Counted in bytes from the packet's start, so the address is good only while the packet
        // lives.
        return reinterpret_cast<const uint8_t*>(packet) + param.offset;
    }
    // No class means no type check: the offset has to suit whatever packet the slot holds.
    if (packet)
        return reinterpret_cast<const uint8_t*>(packet) + param.offset;
    // Here offset is a full address, and whoever bound the parameter must keep the value behind it
    // alive.
    return reinterpret_cast<const void*>(param.offset);
}

} // namespace kelvo
