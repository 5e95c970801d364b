// Drawing the traffic: each car's body at the level of detail of its distance class, its wheels
// turned by their spin, and the shadow and headlight decals of all cars batched into two protos
// drawn from client memory.
#include "effects/packets/rpp_packets.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/resource/resource.h"
#include "physics/physics_frames.h"
#include "render/draw/r_proto.h"
#include "render/draw/r_vertex_format.h"
#include "render/formats/material/r_material.h"
#include "traffic/traffic.h"

#include <cmath>

namespace kelvo {
namespace {

constexpr const char* SHADOW_MATERIAL = "/material/decal/traffic_shadow.mat";
constexpr const char* LIGHT_MATERIAL = "/material/decal/ai_light.mat";
constexpr uint32_t WHITE = 0xFFFFFFFF;
// Added along world up, not along the car's own up axis, so the lift stays vertical on a tilted
// car.
constexpr float SHADOW_LIFT = 0.05f;
// Used as a half extent, so the shadow spans 1.1 times the box: a 4 m long car gets a 4.4 m quad.
constexpr float SHADOW_SCALE = 0.55f;
// The light patch: 20 m long, 8 m wide, starting 0.6 car lengths ahead of the centre.
constexpr float LIGHT_AHEAD = 0.6f;
constexpr float LIGHT_HALF_LENGTH = 10.0f;
constexpr float LIGHT_HALF_WIDTH = 4.0f;
constexpr float LIGHT_LIFT = 0.15f;
constexpr float LIGHT_HEIGHT_SLACK = 0.2f;
// A crashed car whose up axis leans further than this has no decals.
constexpr float UPRIGHT_MIN = 0.7f;
constexpr float DEG_TO_RAD = 0.017453292f;
constexpr float PI = 3.14159265f;

// The last member resolves a buffer reference when called, so it yields the block's counts of that
// moment, not a size fixed at creation.
const r_vertex_format_t traffic_vertex_format = {sizeof(decal_vertex_t), DECAL_VERTEX_ELEMENTS,
                                                 decal_vertex_elements, &traffic_u::decal_vertices};
const r_vertex_format_t traffic_index_format = {sizeof(uint16_t), 1, decal_index_elements,
                                                &traffic_u::decal_indices};

// The four texture coordinates of a quad, in corner order.
void fill_block(decal_vertex_t* vertices, uint32_t quads, const float (&uv)[4][2]) {
    // Positions are placeholders that add_quad overwrites; colour and texture coordinates are
    // written here once and add_quad leaves them alone.
    for (uint32_t q = 0; q < quads; ++q) {
        for (uint32_t k = 0; k < 4; ++k) {
            decal_vertex_t& v = vertices[4 * q + k];
            v.position = {0.0f, 0.0f, 0.0f};
            v.color = WHITE;
            v.u = uv[k][0];
            v.v = uv[k][1];
        }
    }
}

// Returns null when the proto or one of its buffer references cannot be made, and render tests for
// that. The block's address is stored in both references, so the block must stay in place as long
// as the proto is drawn.
r_proto_t* make_decal_proto(traffic_decal_block_t* block, const char* material,
                            r_packet_list_t* packets) {
    r_proto_t* proto = gfx_proto_create();
    if (!proto)
        return nullptr;
    c_item_ptr_t held = mm_get_resource(MM_GET_NAMED, string(material), &material_u::descriptor, 0);
    proto->set_material(held.get());
    proto->packets = packets;
    proto->primitive = PRIM_TRIANGLES;
    const buffer_ref_t vertex_ref(&traffic_vertex_format, nullptr, block, 0xFFFFFFFF);
    const buffer_ref_t index_ref(&traffic_index_format, nullptr, block, 0xFFFFFFFF);
    if (!proto->add_buffer_ref(vertex_ref) ||
        !proto->indices.prepend_copy(proto->indices.count(), index_ref)) {
        // A half-built proto is given back here, so the caller sees either a complete proto or
        // null.
        gfx_proto_release(proto);
        return nullptr;
    }
    return proto;
}

// Corners c + f - s, c + f + s, c - f - s, c - f + s into the next quad of the block.
void add_quad(traffic_decal_block_t& block, const vec3_t& c, const vec3_t& f, const vec3_t& s) {
    // A full block drops the quad silently. With room for 2 quads the limit is 8 vertices: the
    // third call sees 8 + 4 > 8 and returns before writing past the array.
    if (block.vertex_count + 4 > 4 * block.quads)
        return;
    decal_vertex_t* v = block.vertices + block.vertex_count;
    v[0].position = c + f - s;
    v[1].position = c + f + s;
    v[2].position = c - f - s;
    v[3].position = c - f + s;
    block.vertex_count += 4;
    // The indices were written in advance by build_decals, so extending the count is enough. Both
    // counts must grow together, 4 vertices to 6 indices, or triangles would use stale corners.
    block.index_count += 6;
}

void place_instance(model_object_u* instance, const placement_t& pose) {
    instance->node.set_local(pose);
    instance->node.update_world();
}

} // namespace

r_data_span_t traffic_u::decal_vertices(const buffer_ref_t& ref) {
    const auto* block = static_cast<const traffic_decal_block_t*>(ref.data);
    if (!block)
        return {0, 0};
    return {reinterpret_cast<uintptr_t>(block->vertices), block->vertex_count};
}

r_data_span_t traffic_u::decal_indices(const buffer_ref_t& ref) {
    const auto* block = static_cast<const traffic_decal_block_t*>(ref.data);
    if (!block)
        return {0, 0};
    return {reinterpret_cast<uintptr_t>(block->indices), block->index_count};
}

// Prepares what stays constant between frames: texture coordinates, colours, indices and protos.
// After this, render has just positions and counts to write.
void traffic_u::build_decals() {
    // With add_quad's corner order (front left, front right, rear left, rear right), the shadow's
    // u runs from front to rear and v across. The light table swaps them: u across, v from the far
    // end back to the car.
    static const float shadow_uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    static const float light_uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    fill_block(shadow_vertices, TRAFFIC_SHADOW_QUADS, shadow_uv);
    fill_block(light_vertices, TRAFFIC_LIGHT_QUADS, light_uv);
    // Both triangles wind the same way. Quad 2 gets the indices 8, 9, 10 and 10, 9, 11.
    static const uint16_t corners[6] = {0, 1, 2, 2, 1, 3};
    for (uint32_t q = 0; q < TRAFFIC_SHADOW_QUADS; ++q)
        for (uint32_t k = 0; k < 6; ++k)
            index_buffer[6 * q + k] = uint16_t(4 * q + corners[k]);
    shadow_decals.vertices = shadow_vertices;
    shadow_decals.indices = index_buffer;
    shadow_decals.quads = TRAFFIC_SHADOW_QUADS;
    light_decals.vertices = light_vertices;
    // Both blocks share one index buffer, since the pattern depends on the quad number alone. It
    // is filled for TRAFFIC_SHADOW_QUADS, so the light quads must not outnumber those.
    light_decals.indices = index_buffer;
    light_decals.quads = TRAFFIC_LIGHT_QUADS;
    // The vertices are world positions: the protos draw with an identity model packet.
    init_default_model_packets(&decal_packets);
    decal_model_packet = rpp_new_model_packet(&decal_packets);
    shadow_decals.proto = make_decal_proto(&shadow_decals, SHADOW_MATERIAL, &decal_packets);
    light_decals.proto = make_decal_proto(&light_decals, LIGHT_MATERIAL, &decal_packets);
}

void traffic_u::add_decals(traffic_car_t* c, const placement_t& pose) {
    const vec3_t& p = pose.position;
    const quat_t& q = pose.orientation;
    const bool crashed = c->state == 1;
    // The absolute value counts a car lying on its roof as level, so it keeps its shadow; a car on
    // its side has a y near 0 and gets none. The limit of 0.7 is a lean of about 45 degrees.
    if (crashed && std::fabs(quat_rotate_vec3({0.0f, 1.0f, 0.0f}, q).y) < UPRIGHT_MIN)
        return;
    add_quad(shadow_decals, p + vec3_t{0.0f, SHADOW_LIFT, 0.0f},
             quat_rotate_vec3({0.0f, 0.0f, -SHADOW_SCALE * c->box_size.z}, q),
             quat_rotate_vec3({SHADOW_SCALE * c->box_size.x, 0.0f, 0.0f}, q));
    if (!(c->lights & 1))
        return;
    // update() does not move draw_position for a crashed car, so this compares the physics height
    // with the stored one and drops the light patch once they differ by more than 0.2 m.
    if (crashed && std::fabs(p.y - c->draw_position.y) > LIGHT_HEIGHT_SLACK)
        return;
    // Forward is -z. For a 5 m car the centre lies 0.6 * 5 + 10 = 13 m ahead, so the patch covers
    // 3 m to 23 m in front of the car's centre.
    vec3_t centre =
        p + quat_rotate_vec3({0.0f, 0.0f, -LIGHT_AHEAD * c->box_size.z - LIGHT_HALF_LENGTH}, q);
    centre.y += LIGHT_LIFT;
    add_quad(light_decals, centre, quat_rotate_vec3({0.0f, 0.0f, -LIGHT_HALF_LENGTH}, q),
             quat_rotate_vec3({LIGHT_HALF_WIDTH, 0.0f, 0.0f}, q));
}

void traffic_u::render(bool reflection_pass) {
    // Both batches start empty on each call, so the reflection pass and the main pass collect
    // their own quads.
    shadow_decals.vertex_count = shadow_decals.index_count = 0;
    light_decals.vertex_count = light_decals.index_count = 0;
    for (uint32_t i = 0; i < active_count; ++i) {
        traffic_car_t* c = car(int32_t(active_slots[i]));
        model_object_u* body = c->body_instance.get();
        if (!body)
            continue;
        const bool crashed = c->state == 1;
        kdop_item_u* item = c->item.get();
        // A driving car needs an item with an active segment to be drawn. A crashed one is exempt,
        // as its place comes from physics rather than from the item.
        if (!crashed && (!item || !item->is_segment_active())) {
            c->visible = 0;
            continue;
        }
        if (c->detail == 0 || (reflection_pass && c->detail != 3))
            continue;
        model_object_u* low = c->low_instance.get();
        // The low model serves class 1 and the reflection pass; a car without one falls back to
        // its full body.
        model_object_u* shown = (reflection_pass || c->detail == 1) && low ? low : body;

        physics_actor_dynamic_t* physics_body = c->body.get();
        const placement_t pose = crashed && physics_body && physics_body->scene
                                     ? get_pose_world(physics_body)
                                     : placement_t{c->draw_position, c->draw_rotation};
        // Added ahead of the view test, because the shadow or the 20 m light patch can be on
        // screen while the body is not.
        add_decals(c, pose);
        place_instance(shown, pose);
        // Tested after place_instance, so the answer belongs to this frame's pose. The wheels
        // below reuse it instead of being tested one by one.
        c->visible = shown->is_in_view() ? 1 : 0;
        if (c->visible)
            shown->draw();

        const bool wheels = reflection_pass ? c->detail == 3 : c->detail >= 2;
        if (!wheels || !c->visible)
            continue;
        for (uint32_t w = 0; w < c->wheel_count && w < TRAFFIC_WHEELS; ++w) {
            model_object_u* wheel = c->wheel_instances[w].get();
            if (!wheel)
                continue;
            placement_t at = {pose.position + quat_rotate_vec3(c->wheel_locators[w], pose.orientation),
                              pose.orientation};
            if (crashed) {
                // Wheels past the fourth borrow a body from an earlier axle. With six wheels, w =
                // 4 gives 4 - 6 + 4 = 2 and w = 5 gives 3.
                const uint32_t j = w <= 3 ? w : w - c->wheel_count + 4;
                physics_actor_dynamic_t* wheel_body =
                    j < TRAFFIC_CRASH_WHEELS ? c->wheel_bodies[j].get() : nullptr;
                if (wheel_body && wheel_body->scene) {
                    at = get_pose_world(wheel_body);
                    if (w > 3) {
                        // The borrowed body sits at the earlier axle, so the wheel is moved along
                        // the body's z by the distance between the two axles' locators. Locators
                        // at z 2.0 and 3.3 give a shift of 1.3.
                        const float back = c->wheel_locators[4].z - c->wheel_locators[2].z;
                        at.position = at.position +
                                      quat_rotate_vec3({0.0f, 0.0f, back}, at.orientation);
                    }
                }
            }
            // The angle is negated because rolling towards -z is a negative turn about x. The spin
            // has to be multiplied in before the half turn below; the other way round, the turned
            // wheels would roll backwards.
            quat_mul_assign(at.orientation,
                            quat_from_axis_angle(-c->wheel_angle * DEG_TO_RAD, {1.0f, 0.0f, 0.0f}));
            if (w % 2 == 0)
                quat_mul_assign(at.orientation, quat_from_axis_angle(PI, {0.0f, 1.0f, 0.0f}));
            place_instance(wheel, at);
            wheel->draw();
        }
    }
    // An empty batch is not queued, and a proto that build_decals failed to make is skipped.
    if (shadow_decals.index_count && shadow_decals.proto)
        gfx_queue_proto(shadow_decals.proto);
    if (light_decals.index_count && light_decals.proto)
        gfx_queue_proto(light_decals.proto);
}

} // namespace kelvo
