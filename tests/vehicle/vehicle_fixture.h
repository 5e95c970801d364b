// The vehicle tests: a world container (the current controller) with the vehicle classes
// registered, files written into its temporary root, model files made from the model writer's
// text descriptions, and the demo bus installed from the source data.
#pragma once

#include "../../tools/modelwrite.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/startup/render_steps.h"
#include "models/model_inst.h"
#include "models/model_object.h"
#include "physics/physics_frames.h"
#include "render/r_effect_fixture.h"
#include "units/sii/sii.h"
#include "units/tie/unit_resource_tie.h"
#include "vehicle/camera/camera.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicle_storage.h"
#include "world/world_ctrl_fixture.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kelvo {

// A world whose player actor the test sets.
class vehicle_ctrl_u : public test_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&vehicle_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit vehicle_ctrl_u(unit_system_t* system) : test_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    unit_base_t* get_actor() override { return actor; }

    unit_base_t* actor = nullptr;
};
inline const unit_descriptor_t vehicle_ctrl_u::descriptor =
    unit_describe("vehicle_ctrl", "vehicle_ctrl_u", &unit_create<vehicle_ctrl_u>,
                  &test_ctrl_u::descriptor, vehicle_ctrl_u::attributes);

// The player actor's collision handling, recording its calls.
class recording_parts_t : public vehicle_parts_t {
  public:
    void report_collision(unit_base_t* actor, vehicle_u* vehicle, physics_shape_t* other,
                          const vec3_t&, const vec3_t&, float impact_speed) override {
        calls.push_back("report_collision");
        reported_other = other;
        reported_speed = impact_speed;
    }

    std::vector<std::string> calls;
    physics_shape_t* reported_other = nullptr;
    float reported_speed = -1.0f;
};

class vehicle_fixture : public world_ctrl_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_ctrl_fixture::SetUp());
        // The world of these tests names its player actor; the old one goes first, so that
        // its destructor does not clear the new current controller.
        world.reset();
        unit_flush_deferred_destroy();
        world = static_cast<test_ctrl_u*>(units.create_unit(&vehicle_ctrl_u::descriptor));
        ASSERT_NE(world.get(), nullptr);
        vehicle_register_types(&bank);
        camera_register_types(&bank);
        // Definitions name their models as the game reads them; vehicles instantiate them.
        resource_unit_tie_t::install();
        model_classes_apply(0);
        model_object_classes_apply(0);
        // Model objects take their protos from the graphics front's pool and their materials'
        // effects from the effect manager: the demo material names a plain test effect.
        gfx_init();
        bank.register_type(&test_effect_u::descriptor);
        bank.register_type(&effect_pass_u::descriptor);
        render_module_start();
        write_file("/s.rs", "blend { src : one }");
        write_file("/vfx/e0.rfx", test_rfx());
        r_effect_man_add_folder("/vfx");
        ASSERT_TRUE(world->init());
    }
    void TearDown() override {
        vehicle_set_parts(nullptr);
        vehicles.clear();
        ground.reset();
        storage.reset();
        definition.reset();
        unit_flush_deferred_destroy();
        model_object_classes_apply(1);
        model_classes_apply(1);
        r_effect_man_free();
        unit_flush_deferred_destroy();
        gfx_done();
        world_ctrl_fixture::TearDown();
        unit_resource_tie_delete();
    }

    // Writes the model file path (".kmg", ".kmd" or ".kmc") from its text description.
    void write_model(const std::string& path, const std::string& text) {
        std::string error, bytes;
        const std::string ext = path.substr(path.size() - 4);
        if (ext == ".kmg") {
            model_write::geometry_t g;
            ASSERT_TRUE(model_write::parse_geometry(text, g, error)) << error;
            bytes = model_write::write_geometry(g);
        } else if (ext == ".kmd") {
            model_write::descriptor_t d;
            ASSERT_TRUE(model_write::parse_descriptor(text, d, error)) << error;
            bytes = model_write::write_descriptor(d);
        } else {
            model_write::collision_t c;
            ASSERT_TRUE(model_write::parse_collision(text, c, error)) << error;
            bytes = model_write::write_collision(c);
        }
        write_file(path, bytes);
    }

    static std::string source_text(const std::string& path) {
        std::ifstream in(std::string(KELVO_DATA_SOURCE) + path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The demo bus's models, component definitions and vehicle definition from the source data.
    void install_demo_bus() {
        for (const char* model : {"body.kmg", "body.kmd", "body.kmc", "wheel.kmg", "wheel.kmd"}) {
            const std::string path = std::string("/model/vehicle/bus/") + model;
            ASSERT_NO_FATAL_FAILURE(write_model(path, source_text(path + ".desc")));
        }
        for (const char* def : {"/def/vehicle/engine/bus.sii", "/def/vehicle/brakes/bus.sii",
                                "/def/vehicle/transmission/bus.sii", "/def/vehicle/chasis/bus.sii",
                                "/def/vehicle/wheel/bus.sii", "/def/vehicle/sound/bus_int.sii",
                                "/def/vehicle/sound/bus_ext.sii", "/def/camera/bus.sii",
                                "/vehicle/driveable/bus.sii"})
            write_file(def, source_text(def));
        // The models' materials, with a plain effect (nothing is drawn here).
        for (const char* material :
             {"/material/demo/bus.mat", "/material/demo/bus_end.mat", "/material/demo/bus_roof.mat",
              "/material/demo/checker.mat", "/material/vehicle/number.mat"})
            write_file(material, "material : \"e0\" {\n}\n");
    }

    // The component definitions of the world, loaded.
    void load_components() {
        world->load_definition_units();
        ASSERT_EQ(world->definitions[WORLD_DEF_CHASIS].count(), 1u);
        ASSERT_EQ(world->definitions[WORLD_DEF_CAMERA].count(), 2u); // behind and driver
    }

    // The one root unit of a file, of class expected (or derived); null when it does not load.
    owner_ptr_t<unit_base_t> read_unit(const std::string& path, const unit_descriptor_t* expected) {
        owner_ptr_t<unit_base_t> unit;
        file_t* file = fs_open(path.c_str());
        EXPECT_NE(file, nullptr) << path;
        if (!file)
            return unit;
        {
            unit_load_t reader(file, &units);
            unit = load_unit_checked(reader, expected);
        }
        delete file;
        return unit;
    }
    // The definition of a file, held by the fixture (the one held before goes).
    base_vehicle_data_u* read_definition(const std::string& path) {
        definition = read_unit(path, &base_vehicle_data_u::descriptor);
        return static_cast<base_vehicle_data_u*>(definition.get());
    }

    // The drivetrain numbers the mechanics tests are worked out with, written over the demo
    // bus's tuned ones: peak torque 250 N m, ratios -4.2 / 4.5 / 2.6 / 1.6 / 1.0, cdrag 2.5,
    // ccr 30.
    void install_reference_drivetrain() {
        write_file("/def/vehicle/engine/bus.sii",
                   "SiiNunit\n{\nengine_data : engine.bus {\n torque: 250\n}\n}\n");
        write_file("/def/vehicle/transmission/bus.sii",
                   "SiiNunit\n{\ntransmission_data : transmission.bus {\n"
                   " differential_ratio: 4.1\n rpm_limit: 3600\n ratios[]: -4.2\n"
                   " ratios[]: 4.5\n ratios[]: 2.6\n ratios[]: 1.6\n ratios[]: 1.0\n}\n}\n");
        write_file("/def/vehicle/chasis/bus.sii",
                   "SiiNunit\n{\nchasis_data : chasis.bus {\n cdrag: 2.5\n ccr: 30\n"
                   " frontal_area: 7.5\n cfm: 0.0001\n erp: 0.2\n}\n}\n");
    }
    // Whether demo_bus installs the reference drivetrain over the demo data's.
    virtual bool reference_drivetrain() const { return false; }

    // The demo bus definition, validated.
    driveable_vehicle_data_u* demo_bus() {
        install_demo_bus();
        if (reference_drivetrain())
            install_reference_drivetrain();
        load_components();
        messages.lines.clear();
        auto* bus =
            static_cast<driveable_vehicle_data_u*>(read_definition("/vehicle/driveable/bus.sii"));
        if (bus)
            bus->validate_models();
        return bus;
    }

    // A four-wheel vehicle built on the world's scene from definition.
    vehicle_4wheel_u* make_vehicle(base_vehicle_data_u* from) {
        auto* v = static_cast<vehicle_4wheel_u*>(units.create_unit(&vehicle_4wheel_u::descriptor));
        vehicles.emplace_back(v);
        EXPECT_TRUE(v->load(world->physics_scene.get(), from));
        return v;
    }

    // A fixed ground of two triangles at height y at the origin, reaching half_x and half_z
    // metres from it (200 m across by default), in collision group 8 with the road material.
    // A grade (rise over run) climbs towards -z, the way the vehicles face.
    void add_ground(float y, float half_x = 100.0f, float half_z = 100.0f, float grade = 0.0f) {
        static const uint32_t indices[] = {0, 1, 2, 0, 2, 3};
        const float near_y = y - grade * half_z, far_y = y + grade * half_z;
        ground_vertices = {-half_x, far_y,  -half_z, -half_x, near_y, half_z,
                           half_x,  near_y, half_z,  half_x,  far_y,  -half_z};
        physics_shape_t* shape = world->physics_scene->create_shape();
        ASSERT_NE(shape, nullptr);
        ground.reset(shape);
        ASSERT_TRUE(shape->init_trimesh(nullptr, ground_vertices.data(), 4, indices, 6));
        shape->group = 8;
        shape->set_material(2);
    }

    // Runs the world's scene for seconds in fixed steps.
    void run(float seconds) {
        physics_scene_t* scene = world->physics_scene.get();
        const int steps = int(std::lround(seconds / scene->step_length));
        for (int i = 0; i < steps; ++i)
            scene->advance(scene->step_length * 1.001f);
    }

    owner_ptr_t<unit_base_t> definition;
    owner_ptr_t<vehicle_storage_u> storage;
    std::vector<owner_ptr_t<vehicle_4wheel_u>> vehicles;
    std::vector<float> ground_vertices;
    auto_ptr_t<physics_shape_t> ground;
};

// The fixture with the validated demo bus definition.
class demo_bus_fixture : public vehicle_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(vehicle_fixture::SetUp());
        bus = demo_bus();
        ASSERT_NE(bus, nullptr);
        ASSERT_TRUE(bus->has_models());
    }

    static bool finite(const placement_t& p) {
        return std::isfinite(p.position.x) && std::isfinite(p.position.y) &&
               std::isfinite(p.position.z) && std::isfinite(p.orientation.w) &&
               std::isfinite(p.orientation.x) && std::isfinite(p.orientation.y) &&
               std::isfinite(p.orientation.z);
    }

    driveable_vehicle_data_u* bus = nullptr;
};

inline bool vec3_near(const vec3_t& a, const vec3_t& b, float eps = 1e-4f) {
    return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps &&
           std::fabs(a.z - b.z) <= eps;
}

} // namespace kelvo
