// Projected textures: a texture laid over the world's geometry from a projector (a vehicle's
// soft shadow, its head-light beam on the road).
//
// The projector's owner creates a `projected_texture_u` ("projected_texture") through its unit
// system, sets the material, size and offset, and destroys it with itself. Each frame it calls
// `update_targets`, lets the world controller hand every item segment inside the projector
// volume to `add_target`, and then `queue`s the projection. The controllers call
// `remove_target` when a segment goes away.
//
// Targets are the map items the projection falls on, held by counted links that read null once
// the item dies. Every selected part of a target's segment gets a projected part: a pool proto
// that shares the part's vertex and index buffer references (new references, no copies) and
// draws them with the projection material and the projected texture's packet list. A target
// not confirmed for more than 2 s, or whose item died or lost its segment, is dropped.
// Projected parts read the target segment's geometry when drawn, so a segment that goes away
// must be removed first (`remove_target`).
#pragma once

#include "effects/family/omb_effect.h"
#include "k3core/collections/arrays.h"
#include "k3core/strings/strings_dyn.h"
#include "kernel/math/math_types.h"
#include "render/front/r_param_packet.h"
#include "segment/segment.h"
#include "units/unit_base.h"
#include "units/unit_ptr.h"

#include <cstdint>

namespace kelvo {

class c_item_t;
struct r_proto_t;

// Seconds a target stays without being confirmed; exactly this long is still kept.
inline constexpr float PROJECTED_TARGET_KEEP_S = 2.0f;

// One part of a target drawn with the projection. Owns one reference of its proto.
struct projected_part_t {
    projected_part_t() = default;
    projected_part_t(const projected_part_t&) = delete;
    projected_part_t& operator=(const projected_part_t&) = delete;
    ~projected_part_t();

    r_proto_t* proto = nullptr;
    link_ptr_t<segment_item_u> item;
};

class projected_texture_u : public unit_base_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    // Makes the projection packet and the packet list: rpp_camera, rpp_model, rpp_fog, then
    // the projection packet in place of a scene light (only the projection pass reads slot 3).
    explicit projected_texture_u(unit_system_t* system);
    // Releases the packet list, the projection packet, the projected parts and the targets.
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;
    // No attribute is reflected: a clone gets its own packet list and projection packet and
    // starts without material, targets or parts.

    // The receiver of the world controller's item-segment collection. An item that is already
    // a target is confirmed (age 0). Otherwise the parts of its segment the projection can lie
    // on get projected parts and the item becomes a target; a buildings segment, a segment of
    // another kind or one without a live item adds nothing.
    void add_target(segment_t* segment);
    // Ages every target by dt seconds and drops those past PROJECTED_TARGET_KEEP_S and those
    // whose item died or has no segment, with their projected parts.
    void update_targets(float dt);
    // Writes the texture-generation matrix and the eye-space projection direction into the
    // projection packet and queues every projected part once.
    void queue(const mat4_t& matrix, const vec3_t& direction);
    // Drops the projected parts, the target and the age of the segment's item, which is found
    // also when it has died (the segment's link still names it); nothing when it is no target.
    void remove_target(segment_t* segment);

    uint32_t target_count() const { return targets.count(); }
    float target_age(uint32_t i) const { return target_ages[i]; }
    segment_item_u* target(uint32_t i) const { return targets[i].get(); }
    const array_dyn_t<auto_ptr_t<projected_part_t>>& parts() const { return projected_parts; }
    ombpp_texprojection_u* projection() const { return projection_packet.get(); }
    const r_packet_list_t& packet_list() const { return packets; }

    vec3_t size = {1.0f, 1.0f, 1.0f};   // projector box, read by the owner
    vec3_t offset = {0.0f, 0.0f, 0.0f}; // projector offset from the owner, read by the owner
    string_heap_t material;             // path of the projection material

  private:
    void add_part(const r_proto_t* source, segment_item_u* item, c_item_t* material_item);
    // Removes the target at i, its age and every projected part of its item.
    void remove_target_at(uint32_t i);

    r_packet_list_t packets;
    owner_ptr_t<ombpp_texprojection_u> projection_packet;
    array_dyn_t<auto_ptr_t<projected_part_t>> projected_parts;
    array_dyn_t<link_ptr_t<segment_item_u>> targets;
    array_dyn_t<float> target_ages;
};

} // namespace kelvo
