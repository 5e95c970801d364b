#include "kernel/math/vector.h"
#include "physics/ode/ode_local.h"

#include "kernel/assert.h"
#include "kernel/msg.h"

#include <new>

namespace kelvo {
namespace {

// The solver settings of every scene. They are set explicitly: ODE's default constraint force
// mixing differs between its single and double precision builds.
constexpr dReal SCENE_ERP = 0.2;
constexpr dReal SCENE_CFM = 0.00001;
constexpr int SCENE_ITERATIONS = 20;
constexpr dReal SLEEP_LINEAR_THRESHOLD = 0.1;
constexpr dReal SLEEP_ANGULAR_THRESHOLD = 0.1;
constexpr int SLEEP_STEPS = 5;
// Restitution counts only above this. Materials are single precision, and so is the
// comparison: 0.01 x 0.01 lands exactly on the threshold and does not bounce.
constexpr float BOUNCE_THRESHOLD = 0.0001f;

physics_shape_t* geom_shape(dGeomID geom) {
    return static_cast<physics_shape_t*>(dGeomGetData(geom));
}

void near_callback(void* data, dGeomID g1, dGeomID g2) {
    if (dGeomIsSpace(g1) || dGeomIsSpace(g2)) {
        dSpaceCollide2(g1, g2, data, near_callback);
        return;
    }
    ode_scene_t* scene = static_cast<ode_scene_t*>(data);
    dBodyID b1 = dGeomGetBody(g1);
    dBodyID b2 = dGeomGetBody(g2);
    if (!b1 && !b2)
        return;
    if (b1 && b2 && dAreConnectedExcluding(b1, b2, dJointTypeContact))
        return;
    physics_shape_t* s1 = geom_shape(g1);
    physics_shape_t* s2 = geom_shape(g2);
    ode_check_group(s1->group);
    ode_check_group(s2->group);
    ode_check_material(s1->material);
    ode_check_material(s2->material);
    if (!scene->collide[s1->group][s2->group] || !s1->is_enabled() || !s2->is_enabled())
        return;

    const dSurfaceParameters surface = ode_contact_surface(*scene, *s1, *s2);
    const bool respond = scene->no_response[s1->group][s2->group] == 0;

    dContact contacts[ODE_MAX_CONTACTS];
    const int n = dCollide(g1, g2, ODE_MAX_CONTACTS, &contacts[0].geom, sizeof(dContact));
    for (int i = 0; i < n; ++i) {
        dContact& contact = contacts[i];
        contact.surface = surface;
        if (respond) {
            dJointID joint = dJointCreateContact(scene->world, scene->contact_group, &contact);
            dJointAttach(joint, b1, b2);
        }
        const vec3_t position = ode_to_vec3(contact.geom.pos);
        const vec3_t normal = ode_to_vec3(contact.geom.normal);
        if (s1->listener)
            s1->listener->on_contact(s1, s2, position, normal);
        if (s2->listener)
            s2->listener->on_contact(s2, s1, position, -normal);
    }
}

} // namespace

dSurfaceParameters ode_contact_surface(const physics_scene_t& scene, const physics_shape_t& s1,
                                       const physics_shape_t& s2) {
    const physics_material_t& m1 = scene.materials[s1.material];
    const physics_material_t& m2 = scene.materials[s2.material];
    const float bounce = m2.bounce * m1.bounce;
    dSurfaceParameters surface = {};
    surface.mu = dReal(m2.friction * m1.friction);
    surface.bounce = dReal(bounce);
    surface.mode = bounce > BOUNCE_THRESHOLD ? dContactBounce : 0;
    return surface;
}

ode_scene_t::ode_scene_t() {
    ode_library_hold();
    world = dWorldCreate();
    dWorldSetERP(world, SCENE_ERP);
    dWorldSetCFM(world, SCENE_CFM);
    dWorldSetQuickStepNumIterations(world, SCENE_ITERATIONS);
    dWorldSetAutoDisableFlag(world, 1);
    dWorldSetAutoDisableLinearThreshold(world, SLEEP_LINEAR_THRESHOLD);
    dWorldSetAutoDisableAngularThreshold(world, SLEEP_ANGULAR_THRESHOLD);
    dWorldSetAutoDisableSteps(world, SLEEP_STEPS);
    dWorldSetAutoDisableTime(world, 0);
    actor_space = dHashSpaceCreate(nullptr);
    static_space = dHashSpaceCreate(nullptr);
    // Shapes destroy their own geoms; a space must never do it behind their back.
    dSpaceSetCleanup(actor_space, 0);
    dSpaceSetCleanup(static_space, 0);
    contact_group = dJointGroupCreate(0);
    ray = dCreateRay(nullptr, 1);
}

ode_scene_t::~ode_scene_t() {
    release_leftovers();
    dGeomDestroy(ray);
    dJointGroupDestroy(contact_group);
    dSpaceDestroy(static_space);
    dSpaceDestroy(actor_space);
    dWorldDestroy(world);
    ode_library_release();
}

// Objects still listed when the scene goes would keep ODE handles into a destroyed world: their
// ODE parts go with the scene, the objects themselves stay with their owners (the base
// destructor reports them).
void ode_scene_t::release_leftovers() {
    for (auto* l = shapes.first(); l != shapes.end(); l = l->next)
        static_cast<ode_shape_t*>(shapes.value(l))->release_geoms();
    for (auto* l = joints.first(); l != joints.end(); l = l->next)
        static_cast<ode_joint_t*>(joints.value(l))->release_joint();
    for (auto* l = actors.first(); l != actors.end(); l = l->next)
        if (auto* body = dynamic_cast<ode_actor_t*>(actors.value(l)))
            body->release_body();
}

void ode_scene_t::set_gravity(const vec3_t& gravity) {
    dWorldSetGravity(world, gravity.x, gravity.y, gravity.z);
}

vec3_t ode_scene_t::get_gravity() {
    dVector3 gravity;
    dWorldGetGravity(world, gravity);
    return ode_to_vec3(gravity);
}

physics_actor_dynamic_t* ode_scene_t::new_dynamic_actor() {
    return new (std::nothrow) ode_actor_t;
}

physics_shape_t* ode_scene_t::new_shape() {
    return new (std::nothrow) ode_shape_t;
}

physics_joint_t* ode_scene_t::new_joint() {
    return new (std::nothrow) ode_joint_t;
}

physics_controller_t* ode_scene_t::new_controller() {
    return new (std::nothrow) ode_controller_t;
}

// The hash space traps, ending the program, on a shape whose bounds lie beyond 32-bit cell
// indices (or are no numbers). Shapes are placed within PHYSICS_POSITION_LIMIT, but the
// simulation may carry a body beyond it: such a shape is left out of the collisions, and its
// body stopped, with one error. Planes are unbounded and never indexed by position.
void ode_scene_t::leave_out_runaways() {
    const dReal reach = dReal(PHYSICS_POSITION_LIMIT) + dReal(PHYSICS_SIZE_LIMIT);
    const int count = dSpaceGetNumGeoms(actor_space);
    for (int i = 0; i < count; ++i) {
        dGeomID geom = dSpaceGetGeom(actor_space, i);
        if (!dGeomIsEnabled(geom) || dGeomGetClass(geom) == dPlaneClass)
            continue;
        dReal bounds[6];
        dGeomGetAABB(geom, bounds);
        bool inside = true;
        for (dReal bound : bounds)
            inside = inside && bound >= -reach && bound <= reach;
        if (inside)
            continue;
        dGeomDisable(geom);
        if (dBodyID body = dGeomGetBody(geom))
            dBodyDisable(body);
        msg_error("[Ode] A shape at (%g, %g, %g) lies beyond the reach of the physics; it is "
                  "left out of the collisions.",
                  double(bounds[0]), double(bounds[2]), double(bounds[4]));
    }
}

// Shapes without actor never meet each other: the static space is only collided against the
// actor space.
void ode_scene_t::step(float dt) {
    leave_out_runaways();
    dSpaceCollide(actor_space, this, near_callback);
    dSpaceCollide2(reinterpret_cast<dGeomID>(static_space), reinterpret_cast<dGeomID>(actor_space),
                   this, near_callback);
    dWorldQuickStep(world, dt);
    dJointGroupEmpty(contact_group);
}

} // namespace kelvo
