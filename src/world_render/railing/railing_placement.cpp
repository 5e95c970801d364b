/*
 * Bends railing model pieces along a road, one per step on each side that has a model, and writes
 * them into the segment's visual and collision parts. The caller feeds railing_frame_t the road's
 * sections in order from 0 to steps; each call after the first places the pieces between the
 * section before and the new one. Running vertex and index totals in the frame tell place_piece
 * where to append, so the part buffers must already be allocated for the full counts.
 */
#include "world_render/railing/railing.h"

#include "kernel/math/math_kernel.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "models/model_inst.h"
#include "segment/segment.h"
#include "world/defs/resource_server.h"
#include "world/items/road_item.h"

namespace kelvo {

namespace {

void put(float* to, const vec3_t& v) {
    to[0] = v.x;
    to[1] = v.y;
    to[2] = v.z;
}

// Rows start at elements 0, 4 and 8; elements 3, 7 and 11 are left out, so a translation in the
// matrix has no effect on the direction.
vec3_t rotate(const mat4_t& m, const vec3_t& v) {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
            m[8] * v.x + m[9] * v.y + m[10] * v.z};
}

// The piece's indices plus base; swap exchanges the second and third index of every triangle.
void copy_indices(uint16_t* to, const uint16_t* in, uint32_t count, uint32_t base, bool swap) {
    uint32_t k = 0;
    // Written as k + 2 < count because count - 2 would wrap for counts below two. The sums are cut
    // to 16 bits, so base plus index must not pass 65535.
    for (; k + 2 < count; k += 3) {
        to[k] = uint16_t(in[k] + base);
        to[k + 1] = uint16_t(in[swap ? k + 2 : k + 1] + base);
        to[k + 2] = uint16_t(in[swap ? k + 1 : k + 2] + base);
    }
    for (; k < count; ++k)
        to[k] = uint16_t(in[k] + base);
}

} // namespace

railing_frame_t::railing_frame_t(segment_t* segment, const railing_build_t& build,
                                 const road_item_u* road, uint32_t steps)
    : segment(segment), build(build), steps(steps) {
    for (uint32_t s = 0; s < RAILING_SIDES; ++s)
        any = any || build.sides[s].model != nullptr;
    // Offsets are centimetres, positive outwards on either side.
    offset[0] = float(road->right.railing_offset) * 0.01f;
    // With both offsets at 25 and centre 4.5, place_section gets 0.25 + 4.5 = 4.75 on the right
    // and -0.25 - 4.5 = -4.75 on the left.
    offset[1] = -(float(road->left.railing_offset) * 0.01f);
    // The two bits work in opposite senses: right-hand pieces are mirrored while their bit is
    // clear, left-hand ones when theirs is set.
    mirrored[0] = (road->map_flags & ROAD_INVERT_RIGHT_RAILING) == 0;
    mirrored[1] = (road->map_flags & ROAD_INVERT_LEFT_RAILING) != 0;
}

void railing_frame_t::place_section(uint32_t i, const vec3_t& at, const vec3_t& tangent,
                                    const vec3_t& right, float centre, float right_height,
                                    float left_height) {
    side = right;
    if (i > 0) {
        // The model turned so that its z runs along the road and its x across it, and the
        // reflection across the vertical plane along the road for mirrored pieces.
        math_kernel.mat4_rotation_euler_deg(rotation, vec3_to_euler_deg(-tangent));
        math_kernel.mat4_reflection(mirror, plane_t{side, 0.0f});
    }
    const float heights[RAILING_SIDES] = {right_height, left_height};
    for (uint32_t s = 0; s < RAILING_SIDES; ++s) {
        lateral[s] = s == 0 ? offset[s] + centre : offset[s] - centre;
        point[s] = {at.x, at.y + heights[s], at.z};
        if (i > 0 && build.sides[s].model)
            place_piece(i, s);
        // Kept for section 0 and for sides without a model too, since the next call bends from
        // these values.
        previous_point[s] = point[s];
        previous_lateral[s] = lateral[s];
    }
    // Stored only after both sides are done, because place_piece still reads the old vector.
    previous_side = side;
}

void railing_frame_t::place_piece(uint32_t i, uint32_t s) {
    const railing_side_build_t& b = build.sides[s];
    const railing_model_t& railing = *b.model;
    const auto* instance = static_cast<const model_inst_u*>(railing.instance.get());
    uint32_t piece = RAILING_CENTRE;
    // On a road of one step, section 1 is also the last, and the start piece wins.
    if (i == 1 && b.start_wish)
        piece = RAILING_START;
    else if (i == steps && b.end_wish)
        piece = RAILING_END;
    const bool mirror_piece = mirrored[s];
    // Model vertex m with factor w between the previous section (w = 0) and this one (w = 1).
    auto bend = [&](const vec3_t& m, float w) {
        const float x = mirror_piece ? m.x : -m.x;
        // Model height is added straight up, not along the road's normal; w = 0.25 takes three
        // quarters of a and one quarter of c.
        vec3_t a = previous_point[s] + previous_side * (previous_lateral[s] + x);
        vec3_t c = point[s] + side * (lateral[s] + x);
        a.y += m.y;
        c.y += m.y;
        return a * (1.0f - w) + c * w;
    };

    // Visual piece.
    const uint32_t vp = uint32_t(b.visual[piece]);
    const uint32_t visual_count = instance->vertex_counts[vp];
    const float* factors = railing.factors[vp];
    pnct_vertex_t* out = segment->vertex_data[RAILING_PART_VISUAL + s] + visual_vertices[s];
    for (uint32_t v = 0; v < visual_count; ++v) {
        const vec3_t position = bend(instance->positions[vp][v], factors[v]);
        // Normals take the turn of this section alone, while positions are blended between two
        // sections.
        vec3_t normal = rotate(rotation, instance->normals[vp][v]);
        if (mirror_piece)
            normal = rotate(mirror, normal);
        put(out[v].position, position);
        put(out[v].normal, normal);
        out[v].color = segment_t::light_grey_opaque(segment, position);
        out[v].tex_coord[0] = instance->texcoords[vp][v].x;
        out[v].tex_coord[1] = instance->texcoords[vp][v].y;
    }
    copy_indices(segment->index_data[RAILING_PART_VISUAL + s] + visual_indices[s],
                 instance->indices[vp], instance->index_counts[vp], visual_vertices[s],
                 mirror_piece);
    visual_vertices[s] += visual_count;
    visual_indices[s] += instance->index_counts[vp];

    // Collision piece: positions only, with the opposite winding.
    const uint32_t cp = uint32_t(b.collision[piece]);
    const uint32_t collision_count = instance->vertex_counts[cp];
    factors = railing.factors[cp];
    out = segment->vertex_data[RAILING_PART_COLLISION + s] + collision_vertices[s];
    for (uint32_t v = 0; v < collision_count; ++v) {
        out[v] = {};
        put(out[v].position, bend(instance->positions[cp][v], factors[v]));
    }
    copy_indices(segment->index_data[RAILING_PART_COLLISION + s] + collision_indices[s],
                 instance->indices[cp], instance->index_counts[cp], collision_vertices[s],
                 !mirror_piece);
    collision_vertices[s] += collision_count;
    collision_indices[s] += instance->index_counts[cp];
}

} // namespace kelvo
