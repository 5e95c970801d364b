/*
 * Keeps the directions of scene lights and vehicle lights in world space and derives eye-space
 * values from them. Units join a list shared by their class in the constructor and leave it in
 * destroy or the destructor, whichever runs first. A new direction passes from set_direction
 * through set_world_direction and reaches the slaves through follow_master, which copies finished
 * values, so a master has to be current before its slaves. During a switch-over follow_master
 * stands aside and update_master_blend writes the same fields. Nothing here notices a changed
 * camera matrix: both update_lights functions have to be called after it.
 */
#include "effects/packets/scene_light.h"

#include "effects/packets/rpp_packets.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"

#include <cmath>

namespace kelvo {
namespace {

pp_scene_light_u* scene_first = nullptr;
pp_scene_light_u* scene_last = nullptr;
pp_truck_light_u* truck_first = nullptr;
pp_truck_light_u* truck_last = nullptr;
bool slave_direction_reported = false;

// The view matrix eye space is derived from.
const mat4_t& eye_matrix() {
    static const mat4_t identity = [] {
        mat4_t m;
        m.set_diagonal(1.0f);
        return m;
    }();
    const pp_frustum_camera_u* camera = rpp_camera.get();
    return camera ? camera->matrix : identity;
}

// Rows lie one after another in m, so elements 3, 7 and 11 hold the translation. It is left out
// here, which is what directions need; transform_point adds it for positions.
vec3_t rotate(const mat4_t& m, const vec3_t& v) {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
            m[8] * v.x + m[9] * v.y + m[10] * v.z};
}

vec3_t transform_point(const mat4_t& m, const vec3_t& v) {
    const vec3_t r = rotate(m, v);
    return {r.x + m[3], r.y + m[7], r.z + m[11]};
}

// v normalised; a zero vector stays zero.
vec3_t normalised(vec3_t v) {
    vec3_normalize_safe(v);
    return v;
}

vec4_t scaled(const vec4_t& v, float s) {
    return {v.x * s, v.y * s, v.z * s, v.w * s};
}

vec4_t blend(float a, const vec4_t& n, float b, const vec4_t& m) {
    return {a * n.x + b * m.x, a * n.y + b * m.y, a * n.z + b * m.z, a * n.w + b * m.w};
}

template <typename T>
void list_append(T* unit, T*& first, T*& last) {
    unit->previous = last;
    unit->next = nullptr;
    if (last)
        last->next = unit;
    else
        first = unit;
    last = unit;
}

// The unit must be in the list. For a unit with both links null that is not in it, the two else
// branches would set first and last to null and lose the whole list, which is why the unlink
// methods test linked.
template <typename T>
void list_remove(T* unit, T*& first, T*& last) {
    if (unit->previous)
        unit->previous->next = unit->next;
    else
        first = unit->next;
    if (unit->next)
        unit->next->previous = unit->previous;
    else
        last = unit->previous;
    unit->next = unit->previous = nullptr;
}

} // namespace

// The weight x belongs to a, so x = 1 gives a and x = 0 gives b. With a = 8, b = 4 and x = 0.25 a
// component becomes 2 + 3 = 5.
void vec4_lerp(const vec4_t& a, const vec4_t& b, vec4_t& out, float x) {
    out = blend(x, a, 1.0f - x, b);
}

// Only the base classes' attributes are reflected: a clone starts with its own fields' start
// values.
const unit_attribute_t pp_scene_light_u::attributes[] = {
    {&pp_scene_light_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t pp_scene_light_u::descriptor =
    unit_describe("pp_scene_light", "pp_scene_light_u", &unit_create<pp_scene_light_u>,
                  &ombpp_scene_light_u::descriptor, pp_scene_light_u::attributes);

const unit_attribute_t pp_truck_light_u::attributes[] = {
    {&pp_truck_light_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t pp_truck_light_u::descriptor =
    unit_describe("pp_truck_light", "pp_truck_light_u", &unit_create<pp_truck_light_u>,
                  &ombpp_truck_light_u::descriptor, pp_truck_light_u::attributes);

pp_scene_light_u::pp_scene_light_u(unit_system_t* system) : ombpp_scene_light_u(system) {
    list_append(this, scene_first, scene_last);
    linked = true;
}

pp_scene_light_u::~pp_scene_light_u() {
    unlink();
}

void pp_scene_light_u::unlink() {
    if (linked)
        list_remove(this, scene_first, scene_last);
    // Cleared so that the destructor's call after destroy does nothing.
    linked = false;
}

void pp_scene_light_u::destroy() {
    unlink();
    master.reset();
    new_master.reset();
    ombpp_scene_light_u::destroy();
}

const unit_descriptor_t* pp_scene_light_u::get_descriptor() const {
    return &descriptor;
}

// Linking a light to itself makes it a master and copies nothing. Clearing the link leaves the
// last colours and directions in place.
void pp_scene_light_u::set_master(pp_scene_light_u* light) {
    master = light;
    if (light && light != this)
        follow_master();
}

void pp_scene_light_u::set_direction(const vec3_t& direction) {
    const pp_scene_light_u* m = master.get();
    if (m && m != this) {
        if (!slave_direction_reported)
            msg_error("Someone tried to update direction of slave light... Ignoring the request.");
        slave_direction_reported = true;
        return;
    }
    set_world_direction(direction);
    // The own eye-space direction is set by now, so the slaves copy the new value. A slave in a
    // switch-over skips this and takes it up in its next blend step.
    for (pp_scene_light_u* light = scene_first; light; light = light->next)
        if (light != this && light->master.get() == this)
            light->follow_master();
}

void pp_scene_light_u::set_world_direction(const vec3_t& d) {
    world_direction = d;
    // Only the eye-space copy is normalised; world_direction keeps the length it was given. The w
    // of 0 marks a direction, which a translation does not move.
    const vec3_t eye = normalised(rotate(eye_matrix(), d));
    es_direction = {eye.x, eye.y, eye.z, 0.0f};
}

void pp_scene_light_u::follow_master() {
    if (switching)
        return;
    const pp_scene_light_u* m = master.get();
    if (!m || m == this) {
        set_world_direction(world_direction);
        return;
    }
    es_direction = m->es_direction;
    world_direction = m->world_direction;
    // Scaling starts from the master's colours each time, so repeated calls do not accumulate the
    // intensity.
    ambient = scaled(m->ambient, intensity);
    diffuse = scaled(m->diffuse, intensity);
    specular = scaled(m->specular, intensity);
    environment = scaled(m->environment, intensity);
}

// A value of 0.5 is stored as 0.7. Repeating it gives a difference of 0, below 0.01, and returns
// before any copying. For a master the new intensity leaves its own colours as they are, since
// follow_master then only re-derives the direction.
void pp_scene_light_u::set_intensity(float value) {
    const float wanted = value + 0.2f;
    if (std::fabs(wanted - intensity) < 0.01f)
        return;
    intensity = wanted;
    follow_master();
}

void pp_scene_light_u::switch_master(pp_scene_light_u* light, float target) {
    switching = true;
    new_master = light;
    // Used as given at the end of the fade, without the 0.2 that set_intensity adds.
    target_intensity = target;
    blend_time = 0.0f;
}

void pp_scene_light_u::update_master_blend(float dt) {
    if (!switching)
        return;
    blend_time += dt;
    pp_scene_light_u* n = new_master.get();
    if (blend_time >= BLEND_TIME || !n) {
        // A new master that is gone ends the switch-over at once, keeping the current master.
        switching = false;
        if (n)
            master = n;
        // switching has to be false before this point, or follow_master would return without
        // copying.
        const pp_scene_light_u* m = master.get();
        if (m && m != this)
            follow_master();
        // follow_master multiplies by intensity, so the target must be stored before the last
        // copy.
        intensity = target_intensity;
        m = master.get();
        if (m && m != this)
            follow_master();
        new_master.reset();
        return;
    }
    // Without a current master the fade runs from the new master alone.
    const pp_scene_light_u* m = master.get();
    // Both sides then use the same colours and only the intensity fades: from 1.0 to 0.5 at a =
    // 0.25 the factor is 0.125 + 0.75 = 0.875.
    if (!m)
        m = n;
    // 1.25 is 1 / BLEND_TIME and must change with it. After 0.2 s a is 0.25, and it stays below 1
    // because the branch above takes over at 0.8 s.
    const float a = blend_time * 1.25f;
    const float b = 1.0f - a;
    es_direction = blend(a, n->es_direction, b, m->es_direction);
    world_direction = n->world_direction * a + m->world_direction * b;
    ambient = blend(a, scaled(n->ambient, target_intensity), b, scaled(m->ambient, intensity));
    diffuse = blend(a, scaled(n->diffuse, target_intensity), b, scaled(m->diffuse, intensity));
    specular = blend(a, scaled(n->specular, target_intensity), b, scaled(m->specular, intensity));
    environment =
        blend(a, scaled(n->environment, target_intensity), b, scaled(m->environment, intensity));
}

void pp_scene_light_u::update_lights(pp_scene_light_u* light) {
    if (light) {
        light->follow_master();
        for (pp_scene_light_u* l = scene_first; l; l = l->next)
            if (l != light && l->master.get() == light)
                l->follow_master();
        return;
    }
    // Two passes, because list order is creation order and a slave may stand before its master. In
    // a single pass it would copy the eye-space direction of the previous camera.
    for (pp_scene_light_u* l = scene_first; l; l = l->next)
        if (l->is_master())
            l->set_world_direction(l->world_direction);
    for (pp_scene_light_u* l = scene_first; l; l = l->next)
        if (!l->is_master())
            l->follow_master();
}

pp_scene_light_u* pp_scene_light_u::first() {
    return scene_first;
}

pp_truck_light_u::pp_truck_light_u(unit_system_t* system) : ombpp_truck_light_u(system) {
    list_append(this, truck_first, truck_last);
    linked = true;
}

pp_truck_light_u::~pp_truck_light_u() {
    unlink();
}

void pp_truck_light_u::unlink() {
    if (linked)
        list_remove(this, truck_first, truck_last);
    linked = false;
}

void pp_truck_light_u::destroy() {
    unlink();
    ombpp_truck_light_u::destroy();
}

const unit_descriptor_t* pp_truck_light_u::get_descriptor() const {
    return &descriptor;
}

void pp_truck_light_u::set_position_direction(const vec3_t& p, const vec3_t& d) {
    world_position = {p.x, p.y, p.z, 1.0f};
    world_spot_direction = d;
    update_eye_space();
}

// The direction is only rotated while the position is also translated. With an unrotated matrix
// whose element 3 is 5, the point (1, 2, 3) becomes (6, 2, 3) and the spot direction keeps its
// heading.
void pp_truck_light_u::update_eye_space() {
    const mat4_t& m = eye_matrix();
    spot_direction = normalised(rotate(m, world_spot_direction));
    const vec3_t p =
        transform_point(m, vec3_t{world_position.x, world_position.y, world_position.z});
    position = {p.x, p.y, p.z, 1.0f};
}

void pp_truck_light_u::update_lights() {
    for (pp_truck_light_u* l = truck_first; l; l = l->next)
        l->update_eye_space();
}

pp_truck_light_u* pp_truck_light_u::first() {
    return truck_first;
}

} // namespace kelvo
