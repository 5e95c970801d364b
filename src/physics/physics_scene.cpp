/*
 * Runs one physics scene: it creates and lists the scene's objects, turns frame time into fixed
 * steps and unlinks objects as they are deleted. A create function asks a factory for the object,
 * lists it and then gives it its scene. Objects belong to their callers, and their destructors
 * come back here to leave the list. Frame time gathers in an accumulator that is spent in whole
 * steps, and what remains sets how far the actors are interpolated.
 */
#include "physics/physics.h"

#include "kernel/assert.h"
#include "kernel/msg.h"

#include <cmath>
#include <cstring>

namespace kelvo {
namespace {

// Unlinks value from list; false when the list does not hold it.
template <class T>
bool list_unlink(list_dyn_t<T*>& list, const T* value) {
    // Returns straight after the erase, because the loop must not go on from a node that is gone.
    for (auto* l = list.first(); l != list.end(); l = l->next) {
        if (list.value(l) == value) {
            list.erase(l);
            return true;
        }
    }
    return false;
}

// Lists a new object; a failed factory (null) or a full list frees it and logs failure.
template <class L, class T>
bool list_adopt(list_dyn_t<L*>& list, T* object, const char* failure) {
    // The object may be of a type derived from the list's, as a dynamic actor in the actor list
    // is. Its scene is set by the caller only after this succeeds, so an object freed here has not
    // yet been tied to the scene.
    if (object && list.push_back(object))
        return true;
    delete object;
    msg_error("%s", failure);
    return false;
}

} // namespace

physics_scene_t::physics_scene_t() {
    // Fills the whole table with bytes of 1, so each entry starts out non-zero.
    memset(collide, 1, sizeof(collide));
}

// Objects left behind stay allocated for their owners, but lose their link to this scene, so
// that deleting them later does not reach into a freed scene.
physics_scene_t::~physics_scene_t() {
    if (shapes.count() != 0)
        msg_error("[phys] There are %u unremoved shapes!", shapes.count());
    if (actors.count() != 0)
        msg_error("[phys] There are %u unremoved actors!", actors.count());
    if (joints.count() != 0)
        msg_error("[phys] There are %u unremoved joints!", joints.count());
    for (auto* l = shapes.first(); l != shapes.end(); l = l->next)
        shapes.value(l)->scene = nullptr;
    for (auto* l = actors.first(); l != actors.end(); l = l->next)
        actors.value(l)->scene = nullptr;
    for (auto* l = joints.first(); l != joints.end(); l = l->next)
        joints.value(l)->scene = nullptr;
    if (controller)
        controller->scene = nullptr;
    // The server clears this pointer when it goes first, so the scene only reports back to a
    // server that still exists.
    if (server)
        server->remove_scene(this);
}

void physics_scene_t::init(physics_server_t* owner, float frame_scale) {
    scale = frame_scale;
    // Kept so that conversions multiply instead of dividing; a frame_scale of 4 gives 0.25. The
    // scale must not be 0.
    inv_scale = 1.0f / frame_scale;
    server = owner;
}

// A step must take time: ODE stops the program on a step of 0 seconds.
void physics_scene_t::set_step_rate(uint32_t hz) {
    if (hz == 0) {
        msg_error("[phys] Refused step rate 0.");
        return;
    }
    step_rate = hz;
    step_length = 1.0f / float(hz);
}

void physics_scene_t::set_step_length(float seconds) {
    if (!physics_check_positive(seconds, "step length"))
        return;
    step_length = seconds;
}

void physics_scene_t::set_material(uint32_t index, const vec3_t& params) {
    // The index goes straight into the array below, so it must be under PHYSICS_MATERIALS.
    K_ASSERT(index < PHYSICS_MATERIALS, "Bad argument: physics material index out of range.");
    materials[index].bounce = params.x;
    materials[index].friction = params.y;
}

// The base has no triangles to offer: it answers 0 and leaves out as it was.
uint32_t physics_scene_t::collect_triangles(physics_shape_t*, array_t<physics_triangle_t>& out) {
    return 0;
}

// The base simulates nothing, but advance still spends the time and runs the calls that follow a
// step.
void physics_scene_t::step(float) {}

physics_actor_dynamic_t* physics_scene_t::create_dynamic_actor() {
    physics_actor_dynamic_t* actor = new_dynamic_actor();
    if (!list_adopt(actors, actor, "[phys] Unable to create dynamic actor!"))
        return nullptr;
    actor->attach(this);
    return actor;
}

physics_actor_t* physics_scene_t::create_static_actor() {
    // The nothrow form gives null when memory runs out, which list_adopt reports like any failed
    // factory.
    physics_actor_t* actor = new (std::nothrow) physics_actor_t;
    if (!list_adopt(actors, actor, "[phys] Unable to create static actor!"))
        return nullptr;
    actor->attach(this);
    return actor;
}

physics_shape_t* physics_scene_t::create_shape() {
    physics_shape_t* shape = new_shape();
    if (!list_adopt(shapes, shape, "[phys] Unable to create shape!"))
        return nullptr;
    shape->scene = this;
    return shape;
}

// Controllers are not listed: the scene keeps a single pointer, and advance updates the controller
// made last.
physics_controller_t* physics_scene_t::create_controller() {
    physics_controller_t* made = new_controller();
    if (!made) {
        msg_error("[phys] Unable to create character controller!");
        return nullptr;
    }
    made->scene = this;
    controller = made;
    return made;
}

physics_joint_t* physics_scene_t::create_joint() {
    physics_joint_t* joint = new_joint();
    if (!list_adopt(joints, joint, "[phys] Unable to create joint!"))
        return nullptr;
    joint->set_scene(this);
    return joint;
}

void physics_scene_t::remove_actor(physics_actor_t* actor) {
    if (!list_unlink(actors, actor))
        msg_error("[phys] Deleting actor that is not in actor list!");
}

void physics_scene_t::remove_shape(physics_shape_t* shape) {
    if (!list_unlink(shapes, shape))
        msg_error("[phys] Deleting shape that is not in shape list!");
}

void physics_scene_t::remove_joint(physics_joint_t* joint) {
    if (!list_unlink(joints, joint))
        msg_error("[phys] Deleting joint that is not in joint list!");
}

// A null actor counts the fixed shapes, those that belong to no actor.
uint32_t physics_scene_t::count_shapes_of(const physics_actor_t* actor) {
    uint32_t n = 0;
    for (auto* l = shapes.first(); l != shapes.end(); l = l->next)
        n += shapes.value(l)->actor == actor;
    return n;
}

// A time that is not finite would stay in the accumulator for good (NaN) or never run out
// (infinity): it is ignored.
void physics_scene_t::advance(float dt) {
    if (pause_count > 0)
        return;
    if (!std::isfinite(dt)) {
        msg_error("[phys] Ignored a time step that is not finite.");
        return;
    }
    // With steps of 0.02 s and 0.05 s gathered, two steps run and 0.01 s stays for the next call;
    // alpha is then 0.5.
    accumulator += dt;
    // Strictly more than one step: time equal to a step waits for the next call.
    while (step_length < accumulator) {
        accumulator -= step_length;
        step(step_length);
        if (controller)
            controller->update();
        for (auto* l = actors.first(); l != actors.end(); l = l->next) {
            physics_actor_t* actor = actors.value(l);
            // The order matters: the new state is taken over first, then the swept test runs, then
            // the listener sees the result, and damping comes last. The actor is still used after
            // on_step, so a listener must not delete it there.
            actor->post_step();
            if (actor->swept)
                actor->swept_test();
            if (actor->listener)
                actor->listener->on_step(actor);
            if (actor->damped)
                actor->apply_damping();
        }
    }
    // The loop leaves at most one step in the accumulator, so alpha does not exceed 1; it is 1
    // when exactly one step is waiting. Interpolation also runs when no step was due, which keeps
    // motion smooth between steps.
    const float alpha = accumulator / step_length;
    for (auto* l = actors.first(); l != actors.end(); l = l->next)
        actors.value(l)->interpolate(alpha);
}

void physics_scene_t::print_info() {
    uint32_t dynamic = 0, awake = 0, enabled = 0;
    for (auto* l = actors.first(); l != actors.end(); l = l->next) {
        physics_actor_t* actor = actors.value(l);
        dynamic += !actor->is_static();
        awake += !actor->is_sleeping();
    }
    for (auto* l = shapes.first(); l != shapes.end(); l = l->next)
        enabled += shapes.value(l)->is_enabled();
    msg_info("Physics scene info:");
    msg_info("Actors count %u.", actors.count());
    msg_info("Actors dynamic count %u.", dynamic);
    msg_info("Actors not sleeping count %u.", awake);
    msg_info("Shapes count %u.", shapes.count());
    msg_info("Shapes enabled count %u.", enabled);
}

} // namespace kelvo
