// The demo bus on the real GL system library (needs a display; the reference is Mesa under
// Xvfb): its body and four wheels drawn from its behind camera land where the camera puts them,
// on the GL1X and ARB2 paths, and its low-beam projector lights the ground ahead.
//
// The bus stands on its physics scene without gravity. The behind camera's rig lags a turn of
// the bus, so that it sees one side of it; two frames, after a left and after a right turn, show
// all four wheels. Each wheel is checked at its centre, below the body, where nothing else is
// drawn.
#include "effects/family/omb_effect.h"
#include "effects/packets/rpp_packets.h"
#include "effects/particles/flare_hookups.h"
#include "effects/particles/particles.h"
#include "kernel/math/bounds.h"
#include "kernel/math/matrix.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "models/model_inst.h"
#include "models/model_object.h"
#include "render/draw/r_proto.h"
#include "render/front/r_matrix.h"
#include "support/gl_window_fixture.h"
#include "units/sii/unit_load.h"
#include "units/tie/unit_resource_tie.h"
#include "vehicle/camera/camera.h"
#include "vehicle/vehicle.h"
#include "world/game_data.h"
#include "world/unit_directory.h"
#include "world/world_ctrl_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvo {
namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new gl_device_environment_t);

constexpr uint32_t SIZE = 256;
constexpr float FOV = 60.0f;

// A flat ground of the world: its segment holds one quad part.
class ground_item_u : public kdop_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&ground_item_u::descriptor, 0, UAT_END, nullptr, ""}};
    explicit ground_item_u(unit_system_t* system) : kdop_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    const char* display_name() const override { return "Ground"; }
    kdop_item_type_t type_id() const override { return KDOP_ITEM_MODEL; }
    int32_t tree_category() const override { return ITEM_TREE_GEOMETRY; }
    uint32_t node_count() const override { return 0; }
    node_item_u* get_node(uint32_t) override { return nullptr; }
    void link_nodes(node_item_u*, node_item_u*) override {}
    segment_t* get_segment() override { return segment; }
    segment_t* segment = nullptr;
};
inline const unit_descriptor_t ground_item_u::descriptor =
    unit_describe("ground_item", "ground_item_u", &unit_create<ground_item_u>,
                  &kdop_item_u::descriptor, ground_item_u::attributes);

// m applied to (p, 1).
vec4_t transform(const mat4_t& m, const vec3_t& p) {
    vec4_t out;
    float* o = &out.x;
    for (int r = 0; r < 4; ++r)
        o[r] = m[r * 4] * p.x + m[r * 4 + 1] * p.y + m[r * 4 + 2] * p.z + m[r * 4 + 3];
    return out;
}

class VehicleDrawGlTest : public gl_window_fixture, public testing::WithParamInterface<gfx_path_t> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open_render());
        copy_data_folders(KELVO_DATA_BASE,
                          {"effect", "material", "model", "system", "def", "unit", "vehicle"});
        register_generic_effects();
        ASSERT_TRUE(omb_effects_register());
        ASSERT_TRUE(gfx_create_queues());
        gfx_stacks_reset();
        ASSERT_TRUE(rpp_create());
        resource_unit_tie_t::install();
        model_classes_apply(0);
        model_object_classes_apply(0);
        fx_hookup_classes_apply(0);
        world_register_game_data_types(&bank);
        vehicle_register_types(&bank);
        camera_register_types(&bank);
        // The hookups hold a particle set with its generator ("chopper.particles").
        bank.register_type(&particle_gen_u::descriptor);
        ASSERT_NO_FATAL_FAILURE(open_window(SIZE, GetParam()));

        world = static_cast<test_ctrl_u*>(system.create_unit(&test_ctrl_u::descriptor));
        ASSERT_NE(world.get(), nullptr);
        ASSERT_TRUE(world->init());
        world->physics_scene->set_gravity({0.0f, 0.0f, 0.0f});
        world->load_definition_units();
        ASSERT_TRUE(load_unit_directory(hookups, nullptr, "/unit/hookup"));
        file_t* file = fs_open("/vehicle/driveable/bus.sii");
        ASSERT_NE(file, nullptr);
        {
            unit_load_t reader(file, &system);
            definition = load_unit_checked(reader, &driveable_vehicle_data_u::descriptor);
        }
        delete file;
        auto* bus = static_cast<driveable_vehicle_data_u*>(definition.get());
        ASSERT_NE(bus, nullptr);
        bus->validate_models();
        ASSERT_TRUE(bus->has_models());
        vehicle = static_cast<vehicle_4wheel_u*>(system.create_unit(&vehicle_4wheel_u::descriptor));
        ASSERT_TRUE(vehicle->load(world->physics_scene.get(), bus));
        ASSERT_NE(vehicle->body(), nullptr);
        camera = static_cast<actor_behind_camera_u*>(bus->camera_behind.get());
        ASSERT_NE(camera, nullptr);
        camera->target = vehicle.get();
    }

    void TearDown() override {
        if (!device)
            return;
        vehicle.reset();
        definition.reset();
        world.reset();
        hookups.clear();
        unit_flush_deferred_destroy();
        deactivate_window();
        rpp_destroy();
        gfx_free_queues();
        r_effect_man_free();
        fx_hookup_classes_apply(1);
        model_object_classes_apply(1);
        model_classes_apply(1);
        omb_effects_unregister();
        close_window();
        mm_flush_unused(nullptr);
        unit_flush_deferred_destroy();
        close_render();
        unit_resource_tie_delete();
    }

    // A 40 x 80 m dark ground at height 0 around (0, 0, -20), as a world item with a segment.
    void make_ground() {
        ASSERT_TRUE(world->reserve_segments(2));
        auto* item = static_cast<ground_item_u*>(system.create_unit(&ground_item_u::descriptor));
        // The world owns the item and the segment.
        world->items.prepend_move(0, owner_ptr_t<kdop_item_u>(item));
        item->bounds = kdop_box({0.0f, 0.0f, -20.0f}, {20.0f, 1.0f, 40.0f});
        ground_segment = world->take_segment();
        ASSERT_NE(ground_segment, nullptr);
        segment_t* s = ground_segment;
        s->kind = SEGMENT_MODEL;
        const uint32_t vertices = 4, indices = 6;
        ASSERT_TRUE(s->alloc_parts(1, &vertices, &indices, 0));
        const float corners[4][2] = {{-20, 20}, {20, 20}, {20, -60}, {-20, -60}};
        for (uint32_t i = 0; i < 4; ++i) {
            pnct_vertex_t& v = s->vertex_data[0][i];
            v = {{corners[i][0], 0.0f, corners[i][1]}, {0, 1, 0}, 0xFF303030u, {0, 0}};
        }
        const uint16_t order[6] = {0, 2, 1, 0, 3, 2};
        for (uint32_t k = 0; k < indices; ++k)
            s->index_data[0][k] = order[k];
        c_item_t* material = mm_get_resource(MM_GET_NAMED, string("/material/demo/checker.mat"),
                                             &material_u::descriptor, 0);
        s->protos[0] = s->create_part_proto(0, material, SEGMENT_PACKETS_DEFAULT);
        ASSERT_NE(s->protos[0], nullptr);
        s->protos[0]->packets = &rpp_list_default;
        s->item = item;
        item->segment = s;
        world->build_item_trees();
    }

    // One frame from the camera's placement: the ground (when made) and the bus, then the
    // beam projector when the lights are on.
    void draw_frame() {
        clear_black();
        const viewport_t view = window_viewport(FOV);
        rpp_set_viewport(view, context);
        rpp_set_camera(camera->placement(), false);
        gfx_view_push(view);
        if (ground_segment)
            gfx_queue_proto(ground_segment->protos[0]);
        vehicle->update_visuals(context);
        gfx_flush_queues(context);
        vehicle->update_beam_projector(context);
        gfx_view_pop();
    }

    // The window pixel where the camera sees p; false when p is off screen or behind.
    bool screen_of(const vec3_t& p, uint32_t& x, uint32_t& y) const {
        mat4_t projection;
        window_viewport(FOV).get_projection(projection);
        const vec4_t eye =
            transform(placement_inverse_matrix(camera->placement()), {p.x, p.y, p.z});
        const vec4_t clip = transform(projection, {eye.x, eye.y, eye.z});
        if (clip.w <= 0.0f)
            return false;
        const float sx = (clip.x / clip.w * 0.5f + 0.5f) * float(SIZE);
        const float sy = (clip.y / clip.w * 0.5f + 0.5f) * float(SIZE);
        if (sx < 0.0f || sy < 0.0f || sx >= float(SIZE) || sy >= float(SIZE))
            return false;
        x = uint32_t(sx);
        y = uint32_t(sy);
        return true;
    }
    // Whether the pixel where the camera sees p is lit (not the black of the clear).
    bool lit(const vec3_t& p) {
        uint32_t x = 0, y = 0;
        EXPECT_TRUE(screen_of(p, x, y)) << p.x << " " << p.y << " " << p.z;
        const rgb_t c = pixel(x, y);
        return c[0] + c[1] + c[2] > 30;
    }
    int brightness(const vec3_t& p) {
        uint32_t x = 0, y = 0;
        EXPECT_TRUE(screen_of(p, x, y));
        const rgb_t c = pixel(x, y);
        return c[0] + c[1] + c[2];
    }

    // The bus turned by heading degrees after the camera was aligned with it at heading 0: the
    // rig lags, and the camera sees the bus's side.
    void turn_bus(float heading) {
        vehicle->set_pose({{0.0f, 0.0f, 0.0f}, quat_identity()});
        camera->activate();
        vehicle->set_pose({{0.0f, 0.0f, 0.0f}, quat_from_euler_deg({heading, 0.0f, 0.0f})});
        camera->update(0.1f);
    }
    void set_wheels_shown(bool shown) {
        for (auto* list : {&vehicle->fwheel_model_instance, &vehicle->rwheel_model_instance})
            for (owner_ptr_t<unit_base_t>& unit : *list) {
                auto* wheel = static_cast<model_object_u*>(unit.get());
                for (uint32_t& flags : wheel->part_flags)
                    flags = shown ? flags | MODEL_PART_VISIBLE : flags & ~MODEL_PART_VISIBLE;
            }
    }
    // Wheel i's centre pushed out of the wheel's side by out metres, in the world.
    vec3_t wheel_point(uint32_t i, float out) {
        const vec3_t offset = vehicle->wheel_offset(i);
        const placement_t pose = vehicle->get_pose();
        const float side = offset.x < 0.0f ? -1.0f : 1.0f;
        return pose.position +
               quat_rotate_vec3({offset.x + side * out, offset.y, offset.z}, pose.orientation);
    }

    owner_ptr_t<test_ctrl_u> world;
    owner_units_t hookups;
    owner_ptr_t<unit_base_t> definition;
    owner_ptr_t<vehicle_4wheel_u> vehicle;
    actor_behind_camera_u* camera = nullptr;
    segment_t* ground_segment = nullptr;
};

TEST_P(VehicleDrawGlTest, BodyAndFourWheelsFromTheBehindCamera) {
    for (float heading : {35.0f, -35.0f}) {
        SCOPED_TRACE(heading);
        turn_bus(heading);
        // The camera sees the side the bus turned away from it: the left one after a left
        // turn.
        const bool left = heading > 0.0f;
        const std::vector<vec3_t> wheels =
            left ? std::vector<vec3_t>{wheel_point(0, 0.1f), wheel_point(2, 0.1f)}
                 : std::vector<vec3_t>{wheel_point(1, 0.1f), wheel_point(3, 0.1f)};
        const placement_t pose = vehicle->get_pose();
        auto local = [&](const vec3_t& v) {
            return pose.position + quat_rotate_vec3(v, pose.orientation);
        };
        // Beside the body between the axles, below it: no wheel there.
        const vec3_t between = local({left ? -1.2f : 1.2f, 0.4f, 0.0f});
        draw_frame();
        EXPECT_TRUE(lit(local({left ? -1.0f : 1.0f, 2.0f, 0.0f}))); // the body's side
        EXPECT_TRUE(lit(local({0.0f, 1.8f, 6.0f})));                // and its rear
        std::vector<int> with;
        for (const vec3_t& w : wheels) {
            EXPECT_TRUE(lit(w));
            with.push_back(brightness(w));
        }
        const int between_with = brightness(between);

        // The same frame without the wheels: they made the difference where the camera puts
        // them, and nowhere between them.
        set_wheels_shown(false);
        draw_frame();
        set_wheels_shown(true);
        for (size_t k = 0; k < wheels.size(); ++k)
            EXPECT_GT(std::abs(brightness(wheels[k]) - with[k]), 30) << k;
        EXPECT_EQ(brightness(between), between_with);
    }
}

// The beam on GL1X, ARB1 and ARB2: GL1X lays the projection without its attenuation, the others
// attenuate it over the box's height, whose middle lies on the ground.
class VehicleBeamGlTest : public VehicleDrawGlTest {};

TEST_P(VehicleBeamGlTest, LowBeamLightsTheGroundAhead) {
    ASSERT_NO_FATAL_FAILURE(make_ground());
    vehicle->set_pose({{0.0f, 0.0f, 0.0f}, quat_identity()});
    camera->activate();
    camera->update(0.0f);
    // Points of the ground inside the beam's box that the bus does not hide, near and far, to
    // both sides: the projection lands where the box is, not where the camera happens to be.
    const vec3_t ahead[] = {{6.0f, 0.0f, -20.0f}, {-6.0f, 0.0f, -8.0f}, {-15.0f, 0.0f, -30.0f},
                            {15.0f, 0.0f, -45.0f}, {12.0f, 0.0f, -56.0f}};
    draw_frame();
    std::vector<int> dark;
    for (const vec3_t& p : ahead) {
        dark.push_back(brightness(p));
        EXPECT_GT(dark.back(), 0); // the ground is drawn
    }
    vehicle->switch_lights(VEHICLE_SWITCH_HEADLIGHTS);
    ASSERT_TRUE(vehicle->lights_on);
    draw_frame();
    EXPECT_EQ(vehicle->low_beam_projector->target_count(), 1u);
    for (size_t i = 0; i < std::size(ahead); ++i)
        EXPECT_GT(brightness(ahead[i]), dark[i] + 30) << ahead[i].x << " " << ahead[i].z;

    // Lights off again: the beam goes.
    vehicle->switch_lights(VEHICLE_SWITCH_HEADLIGHTS);
    vehicle->switch_lights(VEHICLE_SWITCH_HEADLIGHTS);
    ASSERT_FALSE(vehicle->lights_on);
    draw_frame();
    for (size_t i = 0; i < std::size(ahead); ++i)
        EXPECT_EQ(brightness(ahead[i]), dark[i]) << ahead[i].x << " " << ahead[i].z;
}

INSTANTIATE_TEST_SUITE_P(Paths, VehicleDrawGlTest, testing::Values(GFX_PATH_GL1X, GFX_PATH_ARB2));
INSTANTIATE_TEST_SUITE_P(Paths, VehicleBeamGlTest,
                         testing::Values(GFX_PATH_GL1X, GFX_PATH_ARB1, GFX_PATH_ARB2));

} // namespace
} // namespace kelvo
