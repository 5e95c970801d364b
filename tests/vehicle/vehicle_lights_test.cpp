// The vehicle's lights: the switches and the headlight cycle with the global vehicle light
// packet, the light flags word and its blink, the projectors from the chassis box, and the
// ground item probe with the scene light under a tunnel.
#include "effects/packets/rpp_packets.h"
#include "effects/projected/projected_texture.h"
#include "render/front/r_viewport.h"
#include "vehicle_fixture.h"
#include "world/items/road_item.h"

namespace kelvo {
namespace {

// A road item whose light dims the vehicles on it to a half.
class dim_road_u : public test_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&dim_road_u::descriptor, 0, UAT_END, nullptr, ""}};
    explicit dim_road_u(unit_system_t* system) : test_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    float light_factor(const vec3_t&) override { return 0.5f; }
};
inline const unit_descriptor_t dim_road_u::descriptor =
    unit_describe("dim_road", "dim_road_u", &unit_create<dim_road_u>, &test_item_u::descriptor,
                  dim_road_u::attributes);

class vehicle_lights_test : public demo_bus_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(demo_bus_fixture::SetUp());
        // The global packets the lights write.
        rpp_truck_light =
            static_cast<pp_truck_light_u*>(units.create_unit(&pp_truck_light_u::descriptor));
        rpp_sun_light =
            static_cast<pp_scene_light_u*>(units.create_unit(&pp_scene_light_u::descriptor));
        rpp_tunnel_light =
            static_cast<pp_scene_light_u*>(units.create_unit(&pp_scene_light_u::descriptor));
        rpp_sun_light->set_master(rpp_sun_light.get());
        rpp_tunnel_light->set_master(rpp_tunnel_light.get());
        world->physics_scene->set_gravity({0.0f, 0.0f, 0.0f});
    }
    void TearDown() override {
        vehicles.clear();
        roads.clear();
        shapes_vertices.clear();
        rpp_camera.reset();
        rpp_truck_light.reset();
        rpp_sun_light.reset();
        rpp_tunnel_light.reset();
        demo_bus_fixture::TearDown();
    }

    // A road item whose pooled segment holds a 20 x 20 m ground at x around centre_x, in
    // collision group group; a tunnel road when tunnel.
    kdop_item_u* road_at(float centre_x, int32_t group, bool tunnel, bool dim = false) {
        kdop_item_u* road;
        if (dim) {
            auto* lit = static_cast<dim_road_u*>(units.create_unit(&dim_road_u::descriptor));
            lit->type = KDOP_ITEM_MODEL;
            road = lit;
        } else {
            auto* plain = static_cast<road_item_u*>(units.create_unit(&road_item_u::descriptor));
            if (tunnel)
                plain->left.railing = ROAD_TUNNEL_RAILING;
            road = plain;
        }
        roads.emplace_back(road);
        segment_t* segment = world->take_segment();
        EXPECT_NE(segment, nullptr);
        if (!segment)
            return road;
        segment->item = road;
        static const uint32_t indices[] = {0, 1, 2, 0, 2, 3};
        const float x0 = centre_x - 10.0f, x1 = centre_x + 10.0f;
        auto& v = shapes_vertices.emplace_back(
            std::vector<float>{x0, 0, -10, x0, 0, 10, x1, 0, 10, x1, 0, -10});
        physics_shape_t* shape = world->physics_scene->create_shape();
        EXPECT_TRUE(shape->init_trimesh(nullptr, v.data(), 4, indices, 6));
        shape->group = group;
        segment->shapes.prepend_move(segment->shapes.count(), auto_ptr_t<physics_shape_t>(shape));
        return road;
    }

    std::vector<owner_ptr_t<kdop_item_u>> roads;
    std::vector<std::vector<float>> shapes_vertices;
};

TEST(vehicle_light_flags, blink_brake_and_reverse) {
    struct case_t {
        float phase, dt;
        bool left, right;
        float brake;
        int32_t gear;
        uint32_t flags;
        float phase_after;
    };
    const case_t cases[] = {
        // A blinker switched on (phase 0) is lit for 0.5 s, then dark for 0.5 s.
        {0.0f, 0.1f, true, false, 0.0f, 1, VEHICLE_LIGHT_LEFT_BLINKER, 0.1f},
        {0.4f, 0.1f, true, false, 0.0f, 1, VEHICLE_LIGHT_LEFT_BLINKER, 0.5f},
        {0.5f, 0.1f, false, true, 0.0f, 1, 0, 0.6f},
        {0.9f, 0.2f, false, true, 0.0f, 1, VEHICLE_LIGHT_RIGHT_BLINKER, 0.1f},
        {0.2f, 0.1f, true, true, 0.0f, 1, VEHICLE_LIGHT_LEFT_BLINKER | VEHICLE_LIGHT_RIGHT_BLINKER,
         0.3f},
        // Reversing with the brake pressed sets both bits.
        {0.0f, 0.1f, false, false, 0.5f, -1, VEHICLE_LIGHT_BRAKE | VEHICLE_LIGHT_REVERSE, 0.1f},
        {0.0f, 0.1f, false, false, 0.1f, 0, 0, 0.1f},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase << " brake " << c.brake);
        float phase = c.phase;
        EXPECT_EQ(vehicle_step_light_flags(phase, c.dt, c.left, c.right, c.brake, c.gear), c.flags);
        EXPECT_NEAR(phase, c.phase_after, 1e-5f);
    }
}

TEST_F(vehicle_lights_test, headlight_cycle_writes_the_vehicle_light) {
    vehicle_4wheel_u* v = make_vehicle(bus);
    pp_truck_light_u* packet = rpp_truck_light.get();
    // Built with the lights off: the packet is dark.
    EXPECT_FLOAT_EQ(packet->diffuse.x, 0.0f);
    struct step_t {
        bool on, low;
        float diffuse, linear;
    };
    const step_t steps[] = {
        {true, true, 4.0f, 7.0f / 600.0f},
        {true, false, 6.0f, 1.0f / 150.0f},
        {false, true, 0.0f, 1.0f / 150.0f}, // off keeps the attenuation of the last beam
        {true, true, 4.0f, 7.0f / 600.0f},
    };
    for (const step_t& s : steps) {
        v->switch_lights(VEHICLE_SWITCH_HEADLIGHTS);
        EXPECT_EQ(v->lights_on, s.on);
        EXPECT_EQ(v->low_beam, s.low);
        EXPECT_FLOAT_EQ(packet->diffuse.x, s.diffuse);
        EXPECT_FLOAT_EQ(packet->attenuation.y, s.linear);
    }
    EXPECT_FLOAT_EQ(packet->spot_exponent, 12.0f);
    EXPECT_FLOAT_EQ(packet->spot_cutoff, 80.0f);

    // With the lights on, each step places the light above and ahead of the bus.
    v->set_pose({{0.0f, 0.0f, 0.0f}, quat_from_euler_deg({90.0f, 0.0f, 0.0f})});
    v->update();
    EXPECT_TRUE(
        vec3_near({packet->world_position.x, packet->world_position.y, packet->world_position.z},
                  {-2.0f, 2.5f, 0.0f}, 1e-3f));
    EXPECT_NE(v->light_flags & VEHICLE_LIGHT_ON, 0u);
}

TEST_F(vehicle_lights_test, blinker_and_hazard_switches) {
    vehicle_4wheel_u* v = make_vehicle(bus);
    v->switch_lights(VEHICLE_SWITCH_LEFT_BLINKER);
    EXPECT_TRUE(v->left_blinker);
    v->blink_phase = 0.7f;
    v->switch_lights(VEHICLE_SWITCH_RIGHT_BLINKER);
    EXPECT_FALSE(v->left_blinker);
    EXPECT_TRUE(v->right_blinker);
    EXPECT_FLOAT_EQ(v->blink_phase, 0.0f); // lit at once
    v->switch_lights(VEHICLE_SWITCH_RIGHT_BLINKER);
    EXPECT_FALSE(v->right_blinker);
    // Hazard lights from the left blinker alone: both on; again: both off.
    v->switch_lights(VEHICLE_SWITCH_LEFT_BLINKER);
    v->switch_lights(VEHICLE_SWITCH_HAZARD);
    EXPECT_TRUE(v->left_blinker && v->right_blinker);
    v->switch_lights(VEHICLE_SWITCH_HAZARD);
    EXPECT_FALSE(v->left_blinker || v->right_blinker);
    EXPECT_FALSE(v->lights_on);
}

TEST_F(vehicle_lights_test, projectors_from_the_chassis_box) {
    vehicle_4wheel_u* v = make_vehicle(bus);
    // The demo chassis box: (-1.2, 0.6, -5.8) .. (1.2, 3, 5.8).
    ASSERT_NE(v->shadow_projector.get(), nullptr);
    EXPECT_STREQ(v->shadow_projector->material.c_str(), "/material/decal/proj_shadow.mat");
    EXPECT_TRUE(vec3_near(v->shadow_projector->size, {1.32f, 1.32f, 6.38f}));
    EXPECT_TRUE(vec3_near(v->shadow_projector->offset, {0.0f, -1.8f, 0.0f}));
    ASSERT_NE(v->low_beam_projector.get(), nullptr);
    EXPECT_STREQ(v->low_beam_projector->material.c_str(), "/material/decal/beam_lo.mat");
    EXPECT_TRUE(vec3_near(v->low_beam_projector->size, {25.0f, 7.0f, 30.0f}));
    EXPECT_TRUE(vec3_near(v->low_beam_projector->offset, {0.0f, 0.0f, -35.8f}));
    ASSERT_NE(v->high_beam_projector.get(), nullptr);
    EXPECT_STREQ(v->high_beam_projector->material.c_str(), "/material/decal/beam_hi.mat");
    EXPECT_TRUE(vec3_near(v->high_beam_projector->size, {60.0f, 7.0f, 70.0f}));
    EXPECT_TRUE(vec3_near(v->high_beam_projector->offset, {0.0f, 0.0f, -75.8f}));

    // Without the world camera nothing is projected.
    const vec3_t unset = v->low_beam_projector->projection()->projection_direction;
    v->update_shadow_projector(nullptr);
    EXPECT_TRUE(vec3_near(v->shadow_projector->projection()->projection_direction, unset, 0.0f));
    // The shadow is projected always, the beam only while the lights are on.
    rpp_camera =
        static_cast<pp_frustum_camera_u*>(units.create_unit(&pp_frustum_camera_u::descriptor));
    v->update_shadow_projector(nullptr);
    v->update_beam_projector(nullptr);
    EXPECT_FALSE(vec3_near(v->shadow_projector->projection()->projection_direction, unset, 1e-6f));
    EXPECT_TRUE(vec3_near(v->low_beam_projector->projection()->projection_direction, unset, 0.0f));
    v->switch_lights(VEHICLE_SWITCH_HEADLIGHTS);
    v->update_beam_projector(nullptr);
    EXPECT_FALSE(
        vec3_near(v->low_beam_projector->projection()->projection_direction, unset, 1e-6f));
    EXPECT_TRUE(vec3_near(v->high_beam_projector->projection()->projection_direction, unset, 0.0f));
    EXPECT_EQ(gfx_view_depth(), 0u);
}

// A target the world no longer confirms (a road far from the projector volumes) goes once
// it is older than 2 s: the shadow and the beam each age their targets by the physics step
// at every projection.
TEST_F(vehicle_lights_test, projector_targets_left_unconfirmed_age_out) {
    ASSERT_TRUE(world->reserve_segments(1));
    auto* road = static_cast<road_item_u*>(road_at(500.0f, 8, false));
    for (auto_ptr_t<segment_t>& held : world->segments)
        if (held && held->item.get() == road)
            road->segment = held.get();
    ASSERT_NE(road->segment, nullptr);
    road->segment->kind = SEGMENT_ROAD;
    vehicle_4wheel_u* v = make_vehicle(bus);
    v->switch_lights(VEHICLE_SWITCH_HEADLIGHTS);
    rpp_camera =
        static_cast<pp_frustum_camera_u*>(units.create_unit(&pp_frustum_camera_u::descriptor));
    projected_texture_u* const textures[] = {v->shadow_projector.get(),
                                             v->low_beam_projector.get()};
    for (projected_texture_u* texture : textures) {
        ASSERT_NE(texture, nullptr);
        texture->add_target(road->segment);
        ASSERT_EQ(texture->target_count(), 1u);
    }
    const auto project = [&](uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i) {
            v->update_shadow_projector(nullptr);
            v->update_beam_projector(nullptr);
        }
    };
    const float dt = world->physics_scene->step_length;
    ASSERT_GT(dt, 0.0f);
    const uint32_t frames = uint32_t(PROJECTED_TARGET_KEEP_S / dt);
    project(frames - 2);
    for (projected_texture_u* texture : textures)
        EXPECT_EQ(texture->target_count(), 1u);
    project(4);
    for (projected_texture_u* texture : textures)
        EXPECT_EQ(texture->target_count(), 0u);
    road->segment = nullptr;
}

TEST_F(vehicle_lights_test, ground_probe_and_tunnel_light) {
    ASSERT_TRUE(world->reserve_segments(4));
    // Road surfaces are the groups 8 to 14.
    kdop_item_u* tunnel = road_at(0.0f, 14, true);
    road_at(50.0f, 3, false);
    kdop_item_u* open = road_at(100.0f, 8, false);
    kdop_item_u* dim = road_at(150.0f, 9, false, true);
    vehicle_4wheel_u* v = make_vehicle(bus);
    pp_scene_light_u* light = v->scene_light.get();
    ASSERT_NE(light, nullptr);
    ASSERT_EQ(light->master_light(), rpp_sun_light.get());
    const float dt = world->physics_scene->step_length;

    v->set_pose({{0.0f, 0.5f, 0.0f}, quat_identity()});
    v->update();
    EXPECT_EQ(v->ground_item.get(), tunnel);
    // Under the tunnel the light switches to the tunnel light within the blend time.
    EXPECT_TRUE(light->switching);
    for (float t = 0.0f; t < 1.0f; t += dt)
        v->update();
    EXPECT_FALSE(light->switching);
    EXPECT_EQ(light->master_light(), rpp_tunnel_light.get());

    // A surface outside the road groups keeps the tunnel road as the item under the bus.
    v->set_pose({{50.0f, 0.5f, 0.0f}, quat_identity()});
    v->update();
    EXPECT_EQ(v->ground_item.get(), tunnel);
    EXPECT_EQ(light->master_light(), rpp_tunnel_light.get());

    v->set_pose({{100.0f, 0.5f, 0.0f}, quat_identity()});
    v->update();
    EXPECT_EQ(v->ground_item.get(), open);
    EXPECT_TRUE(light->switching);
    for (float t = 0.0f; t < 1.0f; t += dt)
        v->update();
    EXPECT_EQ(light->master_light(), rpp_sun_light.get());

    // Under the sun the light takes the road's light factor.
    const float full = light->intensity;
    v->set_pose({{150.0f, 0.5f, 0.0f}, quat_identity()});
    v->update();
    EXPECT_EQ(v->ground_item.get(), dim);
    EXPECT_FALSE(light->switching);
    EXPECT_NE(light->intensity, full);
}

} // namespace
} // namespace kelvo
