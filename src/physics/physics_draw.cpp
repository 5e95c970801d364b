/*
 * Draws shapes, actors and ball joints as coloured lines through a table of functions, so nothing
 * is drawn until a table is set. The scene walks its shapes, actors and joints and hands its own
 * draw mode to each as the force, which each then weighs against its own mode. Shapes and actors
 * push a model transform, add lines around their own origin and pop it again, while joints add
 * their lines at the anchor's world position.
 */
#include "physics/physics_draw.h"

#include "kernel/math/maths.h"
#include "physics/physics.h"
#include "physics/physics_frames.h"
#include "render/front/r_matrix.h"
#include "render/lines/lines.h"

#include <cmath>

namespace kelvo {
namespace {

const physics_draw_table_t* draw_table = nullptr;

constexpr uint32_t COLOUR_WHITE = 0xffffffff;
// Red sits in the lowest colour byte and blue in the third, so the masks in draw_sphere pick
// single channels.
constexpr uint32_t COLOUR_SLEEPING = 0xff606060;
constexpr uint32_t COLOUR_RED = 0xff0000ff;
constexpr uint32_t COLOUR_GREEN = 0xff00ff00;
constexpr uint32_t COLOUR_BLUE = 0xffff0000;
constexpr uint32_t COLOUR_BOX_SLEEPING = 0xff006000;

// Points on the unit circle: SPHERE_POINTS for the spheres' great circles (each drawn as two
// halves), CAPSULE_POINTS for the capsules' rings and caps.
constexpr uint32_t SPHERE_POINTS = 20;
constexpr uint32_t CAPSULE_POINTS = 16;

vec2_t circle_point(uint32_t k, uint32_t n) {
    // Passing k = n closes the circle: a full turn gives the same point as k = 0 up to rounding.
    // With n = 20, k = 5 gives about (0, 1).
    const float angle = 2.0f * MATH_PI * float(k) / float(n);
    return {std::cos(angle), std::sin(angle)};
}

// The great circle of radius r in the plane spanned by the unit axes u and v, in two halves.
void draw_circle(const physics_draw_table_t* draw, float r, const vec3_t& u, const vec3_t& v,
                 uint32_t colour_first, uint32_t colour_second) {
    for (uint32_t k = 0; k < SPHERE_POINTS; ++k) {
        const vec2_t a = circle_point(k, SPHERE_POINTS);
        const vec2_t b = circle_point(k + 1, SPHERE_POINTS);
        draw->line_add(u * (a.x * r) + v * (a.y * r), u * (b.x * r) + v * (b.y * r),
                       k < SPHERE_POINTS / 2 ? colour_first : colour_second);
    }
}

void draw_sphere(const physics_draw_table_t* draw, float r, uint32_t base) {
    const vec3_t x = {1.0f, 0.0f, 0.0f}, y = {0.0f, 1.0f, 0.0f}, z = {0.0f, 0.0f, 1.0f};
    // The masks tell the halves apart and also dim sleeping spheres. White gives 0xffff0000 and
    // 0xff500000; the sleeping grey gives 0xff600000 and 0xff400000, as 0x60 & 0x50 is 0x40.
    draw_circle(draw, r, x, y, base & 0xffff0000, base & 0xff500000);
    // The same circle a quarter turn about y, then about x.
    draw_circle(draw, r, -z, y, base & 0xff0000ff, base & 0xff000050);
    draw_circle(draw, r, x, z, base & 0xff00ff00, base & 0xff005000);
}

void draw_box(const physics_draw_table_t* draw, const vec3_t& sizes, uint32_t colour) {
    const vec3_t h = sizes * 0.5f;
    // Bits 0, 1 and 2 of the index choose the positive side in x, y and z, so corner 5 is (h.x,
    // -h.y, h.z). Drawing just from the corner whose bit is clear gives each of the 12 edges once.
    vec3_t corner[8];
    for (uint32_t i = 0; i < 8; ++i)
        corner[i] = {i & 1 ? h.x : -h.x, i & 2 ? h.y : -h.y, i & 4 ? h.z : -h.z};
    // Corners differing in exactly one bit share an edge.
    for (uint32_t i = 0; i < 8; ++i)
        for (uint32_t bit = 1; bit < 8; bit <<= 1)
            if (!(i & bit))
                draw->line_add(corner[i], corner[i | bit], colour);
}

// A cylinder along z of the given half length with hemispherical caps.
void draw_capsule(const physics_draw_table_t* draw, float r, float half, uint32_t colour) {
    for (uint32_t k = 0; k < CAPSULE_POINTS; ++k) {
        const vec2_t a = circle_point(k, CAPSULE_POINTS);
        const vec2_t b = circle_point(k + 1, CAPSULE_POINTS);
        for (float end : {-half, half})
            draw->line_add({a.x * r, a.y * r, end}, {b.x * r, b.y * r, end}, colour);
        if (k % (CAPSULE_POINTS / 4) == 0)
            draw->line_add({a.x * r, a.y * r, -half}, {a.x * r, a.y * r, half}, colour);
        // Caps: half circles in the xz and yz planes beyond each end.
        if (k < CAPSULE_POINTS / 2) {
            for (float side : {-1.0f, 1.0f}) {
                // a.y is not negative in this half of the circle, so side alone decides the
                // direction. At k = 4, a is about (0, 1) and the arc reaches its pole at half + r.
                const float za = side * (half + a.y * r), zb = side * (half + b.y * r);
                draw->line_add({a.x * r, 0.0f, za}, {b.x * r, 0.0f, zb}, colour);
                draw->line_add({0.0f, a.x * r, za}, {0.0f, b.x * r, zb}, colour);
            }
        }
    }
}

} // namespace

const physics_draw_table_t* physics_render_draw_table() {
    // The entries are positional and must follow the order of the struct's fields. The table is
    // static, so its address stays valid after the return.
    static const physics_draw_table_t table = {
        &gfx_model_push_identity, &gfx_model_push,   &gfx_model_pop,
        &gfx_model_translate,     &gfx_model_rotate, &lines_add,
    };
    return &table;
}

void physics_set_draw_table(const physics_draw_table_t* table) {
    // Only the pointer is kept, so the table must outlive its use here; null turns the drawing
    // off.
    draw_table = table;
}

const physics_draw_table_t* physics_get_draw_table() {
    return draw_table;
}

bool physics_draw_wanted(int32_t force, int32_t own_mode) {
    // PHYSICS_DRAW_NEVER beats a force. Otherwise one nonzero mode is enough, so force 1 with own
    // mode 0 draws.
    return own_mode != PHYSICS_DRAW_NEVER && !(force == 0 && own_mode == 0);
}

void physics_draw_mesh(const physics_draw_table_t* draw, const float* vertices,
                       uint32_t vertex_count, const uint32_t* indices, uint32_t index_count,
                       float scale) {
    // One or two leftover indices are ignored: a count of 7 gives the triangles at 0 and 3.
    for (uint32_t t = 0; t + 3 <= index_count; t += 3) {
        vec3_t v[3];
        bool inside = true;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t i = indices[t + k];
            // Once an index is out of range, inside stays false, so no vertex is read past the end
            // and the whole triangle is dropped.
            inside = inside && i < vertex_count;
            if (inside)
                v[k] = vec3_t{vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]} * scale;
        }
        if (!inside)
            continue;
        for (uint32_t k = 0; k < 3; ++k)
            draw->line_add(v[k], v[(k + 1) % 3], COLOUR_GREEN);
        const vec3_t edge = v[1] - v[0];
        vec3_t normal = vec3_cross(v[2] - v[0], edge); // edge x (v2 - v0)
        // A triangle without area has no normal. Its edges are already drawn and it goes without
        // an arrow.
        if (!vec3_normalize_safe(normal))
            continue;
        const vec3_t centre = (v[0] + v[1] + v[2]) * (1.0f / 3.0f);
        // The arrow keeps its length of 1.5 whatever the scale, which applies to the vertices
        // alone.
        const vec3_t tip = centre + normal * 1.5f;
        draw->line_add(centre, tip, COLOUR_RED);
        // Arrow head: the normal turned 150 degrees about the first edge, and that stroke
        // turned 120 and 240 degrees about the normal.
        const vec3_t stroke =
            quat_rotate_vec3(normal, quat_from_axis_angle(150.0f * MATH_DEG_TO_RAD, edge)) * 0.3f;
        draw->line_add(tip, tip + stroke, COLOUR_RED);
        for (float degrees : {120.0f, 240.0f}) {
            const quat_t turn = quat_from_axis_angle(degrees * MATH_DEG_TO_RAD, normal);
            draw->line_add(tip, tip + quat_rotate_vec3(stroke, turn), COLOUR_RED);
        }
    }
}

void physics_scene_t::debug_draw() {
    if (draw_mode == PHYSICS_DRAW_NONE)
        return;
    for (auto* l = shapes.first(); l != shapes.end(); l = l->next)
        shapes.value(l)->debug_draw(draw_mode);
    for (auto* l = actors.first(); l != actors.end(); l = l->next)
        actors.value(l)->debug_draw(draw_mode);
    for (auto* l = joints.first(); l != joints.end(); l = l->next)
        joints.value(l)->debug_draw(draw_mode);
}

void physics_scene_t::debug_draw_near(const vec3_t& point, float radius) {
    if (draw_mode == PHYSICS_DRAW_NONE)
        return;
    const float radius_sq = radius * radius;
    for (auto* l = shapes.first(); l != shapes.end(); l = l->next) {
        physics_shape_t* shape = shapes.value(l);
        // Squares are compared to spare the root. The distance runs to the shape's position, so a
        // large shape that reaches into the radius from a position outside it is skipped.
        if (vec3_distance_sq(shape->world_position(), point) < radius_sq)
            shape->debug_draw(draw_mode);
    }
    for (auto* l = actors.first(); l != actors.end(); l = l->next) {
        physics_actor_t* actor = actors.value(l);
        if (vec3_distance_sq(get_pose_world(actor).position, point) < radius_sq)
            actor->debug_draw(draw_mode);
    }
    // Joints are drawn at any distance from the point.
    for (auto* l = joints.first(); l != joints.end(); l = l->next)
        joints.value(l)->debug_draw(draw_mode);
}

void physics_actor_t::debug_draw(int32_t force) {
    const physics_draw_table_t* draw = draw_table;
    if (!draw || !scene || !physics_draw_wanted(force, draw_mode))
        return;
    const placement_t& at = get_pose_world(this);
    draw->model_push();
    draw->model_translate(at.position);
    draw->model_rotate(at.orientation);
    const vec3_t zero = {0.0f, 0.0f, 0.0f};
    draw->line_add(zero, {0.5f, 0.0f, 0.0f}, COLOUR_RED);
    draw->line_add(zero, {0.0f, 0.5f, 0.0f}, COLOUR_GREEN);
    draw->line_add(zero, {0.0f, 0.0f, 0.5f}, COLOUR_BLUE);
    draw->model_pop();
}

void physics_shape_t::debug_draw(int32_t force) {
    const physics_draw_table_t* draw = draw_table;
    if (!draw || !scene || !physics_draw_wanted(force, draw_mode))
        return;
    // Leaving before model_push keeps pushes and pops paired; the cases below break rather than
    // return for the same reason.
    if (kind == PHYSICS_SHAPE_NONE || kind == PHYSICS_SHAPE_PLANE)
        return;
    const bool sleeping = actor && actor->is_sleeping();
    const uint32_t base = sleeping ? COLOUR_SLEEPING : COLOUR_WHITE;
    const float s = scene->scale;
    const vec3_t position = world_position();
    const quat_t rotation = world_rotation();
    draw->model_push();
    draw->model_translate(position);
    draw->model_rotate(rotation);
    switch (kind) {
    case PHYSICS_SHAPE_SPHERE:
        draw_sphere(draw, params[0] * s, base);
        break;
    case PHYSICS_SHAPE_BOX:
        draw_box(draw, vec3_t{params[0], params[1], params[2]} * s,
                 sleeping ? COLOUR_BOX_SLEEPING : COLOUR_GREEN);
        break;
    case PHYSICS_SHAPE_CAPSULE:
        // params[1] is the length between the caps, halved for draw_capsule: radius 1 and length 4
        // at scale 1 put the poles at -3 and 3.
        draw_capsule(draw, params[0] * s, params[1] * s * 0.5f, base & 0xff00ff00);
        break;
    case PHYSICS_SHAPE_TRIMESH:
        debug_draw_mesh();
        break;
    default:
        break;
    }
    draw->model_pop();
}

void physics_joint_t::debug_draw(int32_t force) {
    const physics_draw_table_t* draw = draw_table;
    if (!draw || !scene || kind != PHYSICS_JOINT_BALL || !physics_draw_wanted(force, draw_mode))
        return;
    const vec3_t anchor = physics_position_to_world(scene, get_anchor());
    draw->model_push();
    const vec3_t axes[3] = {{2.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f}, {0.0f, 0.0f, 2.0f}};
    // The strokes start on the negative side and end at the anchor: for (5, 0, 0) the first runs
    // from (3, 0, 0) to (5, 0, 0).
    for (const vec3_t& axis : axes)
        draw->line_add(anchor - axis, anchor, COLOUR_WHITE);
    draw->model_pop();
}

} // namespace kelvo
