/*
 * Draws the geometry of chosen segments a second time with a projected material. add_target copies
 * the buffer references of a segment's suitable parts into protos owned here, all sharing one
 * packet list, and queue writes the projection into that list's packet before queueing them.
 * Targets and their ages are parallel arrays, so they grow and shrink together. A target lasts
 * only while add_target keeps being called for it, as update_targets drops those that grew too old
 * or lost their item or segment.
 */
#include "effects/projected/projected_texture.h"

#include "effects/packets/rpp_packets.h"
#include "kernel/resource/resource.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "units/unit_system.h"

namespace kelvo {

namespace {

// A part whose effect draws in the second queue of a queue pair takes no projection.
bool part_takes_projection(const segment_t* s, uint32_t part) {
    // The effect flags are asked for only once the part is known to have a proto.
    return s->part_has_proto(part) && !(s->part_effect_flags(part) & OMB_SECOND_QUEUE);
}

} // namespace

const unit_attribute_t projected_texture_u::attributes[] = {
    {&projected_texture_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t projected_texture_u::descriptor =
    unit_describe("projected_texture", "projected_texture_u", &unit_create<projected_texture_u>,
                  &unit_base_t::descriptor, projected_texture_u::attributes);

// Also cleans up after add_part: a part abandoned halfway gives its proto back here.
projected_part_t::~projected_part_t() {
    if (proto)
        gfx_proto_release(proto);
}

projected_texture_u::projected_texture_u(unit_system_t* system) : unit_base_t(system) {
    projection_packet = static_cast<ombpp_texprojection_u*>(
        system->create_unit(&ombpp_texprojection_u::descriptor));
    // Inserting at count() appends, so the list runs camera, model, fog, projection. The last is
    // this unit's own packet, which queue fills.
    for (parameter_packet_u* packet : {static_cast<parameter_packet_u*>(rpp_camera.get()),
                                       static_cast<parameter_packet_u*>(rpp_model.get()),
                                       static_cast<parameter_packet_u*>(rpp_fog.get()),
                                       static_cast<parameter_packet_u*>(projection_packet.get())})
        packets.prepend_copy(packets.count(), packet);
}

void projected_texture_u::destroy() {
    // The parts first: their protos point at the packet list.
    projected_parts.clear();
    targets.clear();
    target_ages.clear();
    packets.clear();
    projection_packet = nullptr;
    unit_base_t::destroy();
}

const unit_descriptor_t* projected_texture_u::get_descriptor() const {
    return &descriptor;
}

// Shares the source's streams, indices and primitive but takes its own material and packets. The
// packet pointer leads into this unit, so no part may outlive it. If anything fails, no part is
// added and the source is unchanged.
void projected_texture_u::add_part(const r_proto_t* source, segment_item_u* item,
                                   c_item_t* material_item) {
    auto part = auto_ptr_t<projected_part_t>(new (std::nothrow) projected_part_t);
    if (!part)
        return;
    part->proto = gfx_proto_create();
    if (!part->proto || !part->proto->append_buffer_refs(source->streams))
        return;
    part->proto->indices = source->indices;
    part->proto->primitive = source->primitive;
    part->proto->set_material(material_item);
    part->proto->packets = &packets;
    part->item = item;
    projected_parts.prepend_move(projected_parts.count(), std::move(part));
}

void projected_texture_u::add_target(segment_t* segment) {
    segment_item_u* item = segment ? segment->item.get() : nullptr;
    if (!item)
        return;
    for (uint32_t i = 0; i < targets.count(); ++i)
        if (targets[i].get() == item) {
            // A known target only has its age reset; its parts are not built again.
            target_ages[i] = 0.0f;
            return;
        }

    const segment_t* s = segment;
    if (s->kind != SEGMENT_ROAD && s->kind != SEGMENT_ROAD_TERRAIN && s->kind != SEGMENT_PREFAB &&
        s->kind != SEGMENT_MODEL)
        return;
    // Room for both first, so that the target and its age are appended together.
    if (!targets.ensure_room(1) || !target_ages.ensure_room(1))
        return;
    targets.prepend_copy(targets.count(), link_ptr_t<segment_item_u>(item));
    target_ages.prepend_copy(target_ages.count(), 0.0f);

    // A segment without protos still becomes a target, just with no parts, and later calls refresh
    // it like the others.
    const bool has_parts = s->protos && s->part_count != 0;
    // Terrain and stamp parts only with triangles: a road's part after them is always empty.
    auto add_terrain = [&](c_item_t* m, uint32_t end) {
        for (uint32_t part = SEGMENT_ROAD_TERRAIN_FIRST; part < end; ++part)
            if (s->part_drawable(part))
                add_part(s->protos[part], item, m);
    };
    // An empty material name gives a null material, and the parts are made all the same.
    c_item_t* m = material.length() != 0
                      ? mm_get_resource(MM_GET_NAMED, material, &material_u::descriptor, 0)
                      : nullptr;
    switch (s->kind) {
    case SEGMENT_ROAD:
        if (!has_parts)
            break;
        for (uint32_t part = 0; part < SEGMENT_ROAD_SURFACE_PARTS; ++part)
            if (s->part_has_proto(part))
                add_part(s->protos[part], item, m);
        for (uint32_t part = SEGMENT_ROAD_STRIP_FIRST; part < SEGMENT_ROAD_STRIP_END; ++part)
            if (part_takes_projection(s, part))
                add_part(s->protos[part], item, m);
        if (s->extra_proto)
            add_part(s->extra_proto, item, m);
        // With cracks flagged on the item the last part is left out: of 12 parts, the loop then
        // ends after part 10.
        add_terrain(m,
                    (item->item_flags() & SEGMENT_ITEM_CRACKS) ? s->part_count - 1 : s->part_count);
        break;
    case SEGMENT_ROAD_TERRAIN:
        if (has_parts)
            add_terrain(m, s->part_count);
        break;
    case SEGMENT_PREFAB:
    case SEGMENT_MODEL:
        if (!has_parts || (s->flags & SEGMENT_NO_PROJECTORS))
            break;
        for (uint32_t part = 0; part < s->part_count; ++part)
            if (part_takes_projection(s, part))
                add_part(s->protos[part], item, m);
        break;
    }
}

void projected_texture_u::remove_target_at(uint32_t i) {
    // Compares stored pointers, because get() may no longer give a dying item while its parts
    // still have to be found.
    segment_item_u* item = targets[i].stored();
    // Runs from the end so that a removal cannot move an entry not yet looked at.
    for (uint32_t k = projected_parts.count(); k-- > 0;)
        if (projected_parts[k]->item.stored() == item)
            projected_parts.remove(k);
    targets.remove(i);
    target_ages.remove(i);
}

void projected_texture_u::update_targets(float dt) {
    // Also backwards, since remove_target_at shortens both arrays at i during the loop.
    for (uint32_t i = targets.count(); i-- > 0;) {
        target_ages[i] += dt;
        segment_item_u* item = targets[i].get();
        // The age test comes after adding dt, so a target not added again goes in the first update
        // that takes it past the limit. Its parts go with it, before queue can use them.
        if (target_ages[i] > PROJECTED_TARGET_KEEP_S || !item || !item->get_segment())
            remove_target_at(i);
    }
}

void projected_texture_u::queue(const mat4_t& matrix, const vec3_t& direction) {
    // One packet serves all the parts, so the projection is written once per call, not per part.
    if (ombpp_texprojection_u* p = projection_packet.get()) {
        p->gen_matrix = matrix;
        p->projection_direction = direction;
    }
    for (const auto& part : projected_parts)
        gfx_queue_proto(part->proto);
}

void projected_texture_u::remove_target(segment_t* segment) {
    if (!segment)
        return;
    // The stored pointer: a dying item's segment still names it.
    segment_item_u* item = segment->item.stored();
    for (uint32_t i = 0; i < targets.count(); ++i)
        if (targets[i].stored() == item) {
            // add_target keeps each item in the list at most once, so the search can stop at the
            // first match. A segment that is no target changes nothing.
            remove_target_at(i);
            return;
        }
}

} // namespace kelvo
