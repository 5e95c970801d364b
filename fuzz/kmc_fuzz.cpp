// ".kmc" collision files through the resource manager, walked with a visitor that reads every
// value handed to it, then built into physics shapes - fixed in the world at a turned and
// scaled placement, and attached to a falling body - and stepped as the world steps them.
#include "model_fuzz.h"
#include "models/model_coll_shapes.h"
#include "physics/ode/ode_server.h"
#include "physics/physics_frames.h"

namespace {

struct reading_visitor_t : kelvo::collision_visitor_t {
    using vec3_t = kelvo::vec3_t;
    using quat_t = kelvo::quat_t;
    bool box(const uint32_t* e, uint32_t m, float s, const vec3_t* c, const quat_t* o,
             const vec3_t* d) override {
        sum += float(e[1] + m) + s + c->z + o->z + d->z;
        return true;
    }
    bool capsule(const uint32_t* e, uint32_t m, float s, const vec3_t* c, const quat_t* o, float r,
                 float l) override {
        sum += float(e[1] + m) + s + c->z + o->z + r + l;
        return true;
    }
    bool sphere(const uint32_t* e, uint32_t m, float s, const vec3_t* c, float r) override {
        sum += float(e[1] + m) + s + c->z + r;
        return true;
    }
    bool plane(const uint32_t* e, uint32_t m, float s, const kelvo::vec4_t* p) override {
        sum += float(e[1] + m) + s + p->w;
        return false;
    }
    bool mesh(uint32_t m, float s, uint32_t vertex_count, uint32_t index_count, const vec3_t* v,
              const uint16_t* i) override {
        for (uint32_t k = 0; k < index_count; ++k)
            sum += v[i[k]].x;
        if (vertex_count)
            sum += v[vertex_count - 1].z;
        sum += float(m) + s;
        return true;
    }
    float sum = 0;
};

// The physics server and its one scene, made on first use and kept for the whole run.
kelvo::physics_scene_t* shape_scene() {
    static kelvo::physics_scene_t* scene = [] {
        kelvo::physics_server_t* server = kelvo::ode_create_server();
        kelvo::physics_scene_t* made = server ? server->create_scene(1.0f) : nullptr;
        if (!made)
            abort(); // the scene is ours: failing to make it is a fault of the target
        made->set_step_rate(30);
        made->set_gravity({0.0f, -9.81f, 0.0f});
        for (uint32_t i = 0; i < 5; ++i)
            made->set_material(i, {0.0f, 10.0f, 0.0f});
        return made;
    }();
    return scene;
}

// Shapes of coll in the world and on a body, stepped for half a second, then deleted.
void build_shapes(kelvo::model_coll_u& coll) {
    kelvo::physics_scene_t* scene = shape_scene();
    kelvo::array_dyn_t<kelvo::physics_shape_t*> shapes;
    kelvo::collision_shape_builder_t placed;
    placed.scene = scene;
    placed.output = &shapes;
    placed.position = {5.0f, 0.0f, -3.0f};
    placed.scale = 2.0f;
    placed.rotation = {0.8f, 0.0f, 0.6f, 0.0f};
    coll.visit_primitives(placed);
    kelvo::physics_actor_dynamic_t* body = scene->create_dynamic_actor();
    if (body) {
        body->set_mass_box(10.0f, {1.0f, 1.0f, 1.0f});
        kelvo::set_position_world(body, {5.0f, 3.0f, -3.0f});
        body->set_sleeping(false);
        kelvo::physics_shapes_from_collision(scene, body, shapes, &coll);
    }
    for (int step = 0; step < 15; ++step)
        scene->server->advance(1.0f / 30.0f);
    for (kelvo::physics_shape_t* shape : shapes)
        delete shape;
    delete body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_models();
    if (kelvo::model_coll_u* coll = kelvo::get_model_coll_resource(
            kelvo_fuzz::serve_input("/model/input.kmc", data, size))) {
        reading_visitor_t visitor;
        coll->visit_primitives(visitor);
        build_shapes(*coll);
        volatile float sum = visitor.sum + float(coll->get_material(0));
        (void)sum;
    }
    kelvo_fuzz::flush_resources();
    return 0;
}
