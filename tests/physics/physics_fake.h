// A fake physics backend: bodies move by their velocity in each step, rays answer a scripted
// hit list, and every factory can be made to fail. It stands in for a real backend in the
// tests of the interface's own bookkeeping.
#pragma once

#include "physics/physics.h"

#include "kernel/math/maths.h"

#include <vector>

namespace kelvo {

// Holds the arguments of one ray query exactly as they reached the scene, so a test can tell what
// the caller had converted beforehand.
struct fake_ray_call_t {
    int32_t group;
    vec3_t origin;
    vec3_t direction;
    float length;
};

// Keeps the last value given to the setters a test reads back. The overrides with empty bodies
// drop their arguments, so nothing can be checked through them.
class fake_actor_t : public physics_actor_dynamic_t {
  public:
    bool is_sleeping() override { return sleeping; }
    void set_sleeping(bool on) override { sleeping = on; }
    void set_gravity_mode(bool) override {}
    void set_mass(float m) override { mass = m; }
    void set_mass_offset(const vec3_t& offset) override { mass_offset = offset; }
    void set_auto_sleep(bool) override {}
    bool get_auto_sleep() override { return false; }
    // Records the call only and leaves the mass field as it was. The last number tags which
    // overload ran: 2 for a box, 1 for a sphere, 4 for a capsule.
    void set_mass_box(float m, const vec3_t& sizes) override {
        mass_call = {m, sizes.x, sizes.y, sizes.z, 2};
    }
    void set_mass_sphere(float m, float r) override { mass_call = {m, r, 0, 0, 1}; }
    void set_mass_capsule(float m, float length, float r) override {
        mass_call = {m, length, r, 0, 4};
    }
    void set_linear_velocity(const vec3_t& v) override { velocity = v; }
    void set_angular_velocity(const vec3_t&) override {}
    vec3_t get_linear_velocity() override { return velocity; }
    void add_force(const vec3_t& f) override { force = force + f; }
    // Adds to the same sum as add_force() without turning f by the body's orientation, so a test
    // sees the vector exactly as it was passed.
    void add_rel_force(const vec3_t& f) override { force = force + f; }
    void add_force_at_pos(const vec3_t&, const vec3_t&) override {}
    void add_force_at_rel_pos(const vec3_t&, const vec3_t&) override {}
    void add_rel_force_at_pos(const vec3_t&, const vec3_t&) override {}
    void add_rel_force_at_rel_pos(const vec3_t&, const vec3_t&) override {}
    void set_force(const vec3_t& f) override { force = f; }
    vec3_t get_force() override { return force; }
    void add_torque(const vec3_t&) override {}
    void add_rel_torque(const vec3_t&) override {}
    void set_torque(const vec3_t&) override {}
    vec3_t get_torque() override { return {}; }
    void apply_damping() override { ++damping_calls; }
    // The body sits at the mass centre, so the offset is turned by the orientation and added to p.
    // With offset (0, 1, 0), no rotation and p (2, 0, 0), body_position becomes (2, 1, 0).
    void set_position(const vec3_t& p) override {
        copy_position(p);
        body_position = p + quat_rotate_vec3(mass_offset, step_pose.orientation);
    }
    void set_rotation(const quat_t& q) override {
        copy_rotation(q);
        // Read from the stored pose instead of q, so copy_rotation() has to run first.
        body_rotation = pose.orientation;
    }
    void set_pose(const placement_t& p) override {
        copy_pose(p);
        body_position = p.position + quat_rotate_vec3(mass_offset, pose.orientation);
        body_rotation = pose.orientation;
    }

    struct mass_call_t {
        float mass, a, b, c;
        int32_t type;
    };

    // Bodies start asleep, which lets a test see whether a call woke them.
    bool sleeping = true;
    float mass = 0.0f;
    // Type 0 means that no shaped mass call has arrived since the last reset.
    mass_call_t mass_call = {};
    vec3_t velocity = {};
    vec3_t force = {};
    vec3_t body_position = {};
    quat_t body_rotation = {1, 0, 0, 0};
    uint32_t damping_calls = 0;

  protected:
    void get_body_pose(vec3_t& p, quat_t& q) override {
        p = body_position;
        q = body_rotation;
    }
    // Writes the position raw: no mass offset is added and the stored poses stay untouched.
    void put_body_position(const vec3_t& p) override { body_position = p; }
};

class fake_joint_t : public physics_joint_t {
  public:
    void* get_backend_joint() override { return nullptr; }
    void set_suspension_erp(float) override {}
    void set_suspension_cfm(float) override {}
    void set_limits(int32_t, float, float) override {}
    void set_motor_velocities(const vec3_t&) override {}
    // The anchor is stored before the base call, so it can be read even when the base answers
    // false.
    bool make_ball(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& at) override {
        anchor = at;
        return physics_joint_t::make_ball(a1, a2, at);
    }
    bool make_hinge2(physics_actor_t* a1, physics_actor_t* a2, const vec3_t& at,
                     const vec3_t& axis1, const vec3_t& axis2) override {
        anchor = at;
        axes[0] = axis1;
        axes[1] = axis2;
        return physics_joint_t::make_hinge2(a1, a2, at, axis1, axis2);
    }
    vec3_t get_anchor() override { return anchor; }

    vec3_t anchor = {};
    vec3_t axes[2] = {};
};

class fake_scene_t : public physics_scene_t {
  public:
    void* get_backend_world() override { return nullptr; }
    void* get_static_space() override { return nullptr; }
    void* get_actor_space() override { return nullptr; }
    // Starts from an empty record at PHYSICS_RAY_FAR and keeps the nearest hit. The comparison is
    // strict, so the first of two equal distances wins. The length is only recorded and does not
    // cut off farther hits.
    bool ray_closest(int32_t group, const vec3_t& origin, const vec3_t& direction, float length,
                     physics_ray_collision_t& out) override {
        rays.push_back({group, origin, direction, length});
        out = {{0, 0, 0}, {0, 0, 0}, PHYSICS_RAY_FAR, nullptr};
        for (const physics_ray_collision_t& hit : hits)
            if (hit.distance < out.distance)
                out = hit;
        return out.shape != nullptr;
    }
    // Hands over the hits in scripted order, neither sorted nor limited by length, so any ordering
    // is up to the caller.
    void ray_all(int32_t group, const vec3_t& origin, const vec3_t& direction, float length,
                 array_t<physics_ray_collision_t>& out) override {
        rays.push_back({group, origin, direction, length});
        for (const physics_ray_collision_t& hit : hits)
            out.append_copy(out.count() - 1, hit);
    }
    void set_gravity(const vec3_t& g) override { gravity = g; }
    vec3_t get_gravity() override { return gravity; }
    // The flag is read on every call, so a test can switch failure on after the scene exists.
    physics_actor_dynamic_t* new_dynamic_actor() override {
        return fail_factories ? nullptr : new fake_actor_t;
    }
    physics_shape_t* new_shape() override { return fail_factories ? nullptr : new physics_shape_t; }
    physics_joint_t* new_joint() override { return fail_factories ? nullptr : new fake_joint_t; }
    physics_controller_t* new_controller() override { return nullptr; }
    // Moves every body by its velocity.
    void step(float dt) override {
        ++steps;
        for (auto* l = actors.first(); l != actors.end(); l = l->next) {
            // Actors of another type fail the cast and stay put. Sleep and force are ignored, and
            // only the body moves, not the stored poses: velocity (2, 0, 0) with dt 0.5 adds 1 to
            // x.
            if (auto* body = dynamic_cast<fake_actor_t*>(actors.value(l)))
                body->body_position = body->body_position + body->velocity * dt;
        }
    }

    uint32_t steps = 0;
    bool fail_factories = false;
    vec3_t gravity = {};
    std::vector<physics_ray_collision_t> hits; // what the rays answer, in this order
    // Both kinds of query append here and nothing in the scene clears it, so index 0 is the first
    // ray since the scene was made.
    std::vector<fake_ray_call_t> rays;
};

class fake_server_t : public physics_server_t {
  public:
    physics_scene_t* new_scene() override { return fail_scene ? nullptr : new fake_scene_t; }

    // The cast holds because new_scene() makes nothing but fake_scene_t; a null result stays null.
    fake_scene_t* create_fake_scene(float scale) {
        return static_cast<fake_scene_t*>(create_scene(scale));
    }

    bool fail_scene = false;
};

} // namespace kelvo
