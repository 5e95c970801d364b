// 500 boxes settling on a triangle-mesh ground, stepped through the engine's physics scene and,
// as the baseline, the same scene written directly with ODE's C API: the same world settings,
// spaces, contact rule and mesh, with the body poses read back after each step as a game
// would. Each iteration builds the scene (not timed), drops the boxes and times STEPS steps of
// 1/30 s. Items processed = steps.
//
// The engine's benchmark runs first and installs its allocation hooks; both then allocate
// through the same counted heap.
#include "physics/ode/ode_server.h"
#include "physics/physics_frames.h"

#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <vector>

namespace kelvo {
namespace {

// Drops the same boxes on the same ground in two implementations and times only the stepping;
// building and teardown run with the timer paused. The ground mesh is made once and shared, and
// box_start gives both scenes the same starting positions. In the plain version each step collides
// the spaces, which makes plain_near add contact joints to the scene's group, then advances the
// world, empties the group and reads the poses.
constexpr int BOXES_X = 10, BOXES_Z = 10, LAYERS = 5; // 500 boxes
constexpr int STEPS = 90;
constexpr int GROUND_CELLS = 20; // per side, two triangles a cell
constexpr float GROUND_HALF = 40.0f;
constexpr float STEP = 1.0f / 30.0f;

struct ground_t {
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
};

// A gently waved ground, so that the boxes do not all land flat.
const ground_t& ground() {
    static const ground_t g = [] {
        ground_t made;
        const float cell = 2.0f * GROUND_HALF / GROUND_CELLS;
        for (int z = 0; z <= GROUND_CELLS; ++z)
            for (int x = 0; x <= GROUND_CELLS; ++x) {
                made.vertices.push_back(-GROUND_HALF + x * cell);
                // Heights cycle through 0, 0.05, 0.1, 0.15 and 0.2: x = 1, z = 0 gives 7 % 5 = 2
                // and so 0.1.
                made.vertices.push_back(0.2f * float((x * 7 + z * 3) % 5) / 4.0f);
                made.vertices.push_back(-GROUND_HALF + z * cell);
            }
        for (int z = 0; z < GROUND_CELLS; ++z)
            for (int x = 0; x < GROUND_CELLS; ++x) {
                // A row holds 21 vertices, so the first cell has a = 0, b = 1, c = 21, d = 22 and
                // gives the triangles 0, 21, 1 and 1, 21, 22. This winding makes both normals
                // point up.
                const uint32_t a = z * (GROUND_CELLS + 1) + x, b = a + 1;
                const uint32_t c = a + GROUND_CELLS + 1, d = c + 1;
                for (uint32_t i : {a, c, b, b, c, d})
                    made.indices.push_back(i);
            }
        return made;
    }();
    return g;
}

vec3_t box_start(int i) {
    // The index runs along x, then z, then up the layers: box 123 has x = 3, z = 2, layer 1 and
    // starts at (-2.4, 3.1, -4). Each layer is shifted 0.1 along x, so the stacks lean slightly.
    const int x = i % BOXES_X, z = (i / BOXES_X) % BOXES_Z, layer = i / (BOXES_X * BOXES_Z);
    return {-7.0f + 1.5f * x + 0.1f * layer, 1.5f + 1.6f * layer, -7.0f + 1.5f * z};
}

void BM_physics_engine_scene(benchmark::State& state) {
    physics_server_t* server = ode_create_server();
    const ground_t& g = ground();
    for (auto _ : state) {
        state.PauseTiming();
        physics_scene_t* scene = server->create_scene(1.0f);
        scene->set_gravity({0.0f, -9.81f, 0.0f});
        scene->set_material(1, {0.0f, 80.0f, 0.0f});
        scene->set_material(2, {0.0f, 30.0f, 0.0f});
        physics_shape_t* floor = scene->create_shape();
        floor->set_material(2);
        floor->init_trimesh(nullptr, g.vertices.data(), uint32_t(g.vertices.size() / 3),
                            g.indices.data(), uint32_t(g.indices.size()));
        std::vector<physics_actor_dynamic_t*> bodies;
        std::vector<physics_shape_t*> boxes;
        for (int i = 0; i < BOXES_X * BOXES_Z * LAYERS; ++i) {
            physics_actor_dynamic_t* body = scene->create_dynamic_actor();
            set_position_world(body, box_start(i));
            physics_shape_t* shape = scene->create_shape();
            shape->set_material(1);
            shape->make_box(body, {1.0f, 1.0f, 1.0f}, nullptr);
            body->set_mass_box(1.0f, {1.0f, 1.0f, 1.0f});
            body->set_sleeping(false);
            bodies.push_back(body);
            boxes.push_back(shape);
        }
        state.ResumeTiming();
        // The extra microsecond asks for a little more than one step; over 90 calls it adds up to
        // 0.09 ms, far less than another step.
        for (int s = 0; s < STEPS; ++s)
            server->advance(STEP + 1e-6f);
        benchmark::DoNotOptimize(get_step_pose_world(bodies.back()).position);
        state.PauseTiming();
        // The caller owns what the scene creates: shapes go before the bodies they were made on,
        // and both before the scene.
        for (physics_shape_t* shape : boxes)
            delete shape;
        for (physics_actor_dynamic_t* body : bodies)
            delete body;
        delete floor;
        delete scene;
        state.ResumeTiming();
    }
    delete server;
    state.SetItemsProcessed(int64_t(state.iterations()) * STEPS);
}

// The baseline: the same scene on ODE alone.
struct plain_scene_t {
    dWorldID world;
    dSpaceID actor_space, static_space;
    dJointGroupID contacts;
};

void plain_near(void* data, dGeomID g1, dGeomID g2) {
    plain_scene_t* scene = static_cast<plain_scene_t*>(data);
    dBodyID b1 = dGeomGetBody(g1), b2 = dGeomGetBody(g2);
    if (!b1 && !b2)
        return;
    if (b1 && b2 && dAreConnectedExcluding(b1, b2, dJointTypeContact))
        return;
    // Each geom must have its friction factor set as data, as it is read here without a null
    // check. Box on ground gives 80 * 30 = 2400, box on box 6400.
    const float* f1 = static_cast<const float*>(dGeomGetData(g1));
    const float* f2 = static_cast<const float*>(dGeomGetData(g2));
    dContact contact[10];
    // The stride of a whole dContact lets dCollide fill the geom member of each array element, and
    // the limit of 10 must match the array's size.
    const int n = dCollide(g1, g2, 10, &contact[0].geom, sizeof(dContact));
    for (int i = 0; i < n; ++i) {
        // dCollide fills only the geom part, so the surface of the uninitialised array is cleared
        // before mu is set.
        contact[i].surface = {};
        contact[i].surface.mu = *f1 * *f2;
        dJointAttach(dJointCreateContact(scene->world, scene->contacts, &contact[i]), b1, b2);
    }
}

void BM_physics_plain_ode(benchmark::State& state) {
    dInitODE2(0);
    dAllocateODEDataForThread(dAllocateMaskAll);
    const ground_t& g = ground();
    // Static because the geoms keep pointers to these values.
    static const float rubber = 80.0f, road = 30.0f;
    for (auto _ : state) {
        state.PauseTiming();
        plain_scene_t scene;
        scene.world = dWorldCreate();
        dWorldSetERP(scene.world, 0.2);
        dWorldSetCFM(scene.world, 0.00001);
        dWorldSetQuickStepNumIterations(scene.world, 20);
        // A body that stays under both thresholds for 5 steps is disabled and drops out of the
        // solver, so later steps get cheaper as boxes settle. A time of 0 leaves the step count as
        // the only condition.
        dWorldSetAutoDisableFlag(scene.world, 1);
        dWorldSetAutoDisableLinearThreshold(scene.world, 0.1);
        dWorldSetAutoDisableAngularThreshold(scene.world, 0.1);
        dWorldSetAutoDisableSteps(scene.world, 5);
        dWorldSetAutoDisableTime(scene.world, 0);
        dWorldSetGravity(scene.world, 0, -9.81, 0);
        scene.actor_space = dHashSpaceCreate(nullptr);
        scene.static_space = dHashSpaceCreate(nullptr);
        scene.contacts = dJointGroupCreate(0);
        dTriMeshDataID mesh = dGeomTriMeshDataCreate();
        // ODE keeps pointers to these arrays instead of copying them, so they must outlive the
        // mesh; the static ground does. Both strides are 12 bytes: three floats a vertex, three
        // indices a triangle.
        dGeomTriMeshDataBuildSingle(mesh, g.vertices.data(), 12, int(g.vertices.size() / 3),
                                    g.indices.data(), int(g.indices.size()), 12);
        dGeomID floor = dCreateTriMesh(scene.static_space, mesh, nullptr, nullptr, nullptr);
        dGeomSetData(floor, const_cast<float*>(&road));
        std::vector<dBodyID> bodies;
        for (int i = 0; i < BOXES_X * BOXES_Z * LAYERS; ++i) {
            dBodyID body = dBodyCreate(scene.world);
            const vec3_t p = box_start(i);
            dBodySetPosition(body, p.x, p.y, p.z);
            dBodySetAutoDisableDefaults(body);
            dGeomID box = dCreateBox(scene.actor_space, 1, 1, 1);
            dGeomSetData(box, const_cast<float*>(&rubber));
            dGeomSetBody(box, body);
            dMass mass;
            dMassSetZero(&mass);
            dMassSetBoxTotal(&mass, 1, 1, 1, 1);
            dBodySetMass(body, &mass);
            bodies.push_back(body);
        }
        state.ResumeTiming();
        float checksum = 0.0f;
        for (int s = 0; s < STEPS; ++s) {
            dSpaceCollide(scene.actor_space, &scene, plain_near);
            dSpaceCollide2(reinterpret_cast<dGeomID>(scene.static_space),
                           reinterpret_cast<dGeomID>(scene.actor_space), &scene, plain_near);
            dWorldQuickStep(scene.world, STEP);
            // Contacts hold for one step only; left in the group, they would pile up and keep
            // acting on boxes that have moved apart.
            dJointGroupEmpty(scene.contacts);
            for (dBodyID body : bodies)
                checksum += float(dBodyGetPosition(body)[1]) + float(dBodyGetQuaternion(body)[0]);
        }
        benchmark::DoNotOptimize(checksum);
        state.PauseTiming();
        dJointGroupDestroy(scene.contacts);
        dSpaceDestroy(scene.static_space); // destroys the geoms in it
        dSpaceDestroy(scene.actor_space);
        // Freed only after the static space has destroyed the floor geom that uses it.
        dGeomTriMeshDataDestroy(mesh);
        // Takes the bodies with it, which is why they are not destroyed one by one.
        dWorldDestroy(scene.world);
        state.ResumeTiming();
    }
    dCloseODE();
    state.SetItemsProcessed(int64_t(state.iterations()) * STEPS);
}

// Benchmarks run in the order they are registered, so this line must stay ahead of the plain one
// for the allocation hooks to be in place.
BENCHMARK(BM_physics_engine_scene)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_physics_plain_ode)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kelvo
