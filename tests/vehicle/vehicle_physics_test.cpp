// The vehicle and its four-wheel body on the world's real physics scene (ODE), stepped in fixed
// steps: build, settling on the ground, placing, the step's stopping and holding rules, the
// blinker hold times, the contact count, save and load, and the shape boxes.
#include "vehicle_fixture.h"

#include <algorithm>

namespace kelvo {
namespace {

// A road item that counts its precaches.
class precache_counter_u : public kdop_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&precache_counter_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit precache_counter_u(unit_system_t* system) : kdop_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    kdop_item_type_t type_id() const override { return KDOP_ITEM_ROAD; }
    const char* display_name() const override { return "Counter"; }
    uint32_t node_count() const override { return 0; }
    node_item_u* get_node(uint32_t) override { return nullptr; }
    void link_nodes(node_item_u*, node_item_u*) override {}
    int32_t tree_category() const override {
        return kdop_item_type_info(KDOP_ITEM_ROAD)->tree_category;
    }
    void precache() override { ++precaches; }
    uint32_t precaches = 0;
};
inline const unit_descriptor_t precache_counter_u::descriptor =
    unit_describe("precache_counter", "precache_counter_u", &unit_create<precache_counter_u>,
                  &kdop_item_u::descriptor, precache_counter_u::attributes);

class vehicle_physics_test : public demo_bus_fixture {
  protected:
    bool reference_drivetrain() const override { return true; }
    static float linear_speed(physics_actor_t* actor) {
        return vec3_length(actor->get_linear_velocity());
    }
};

TEST_F(vehicle_physics_test, build_makes_the_chassis_wheels_and_joints) {
    vehicle_4wheel_u* v = make_vehicle(bus);
    ASSERT_NE(v->chassis.get(), nullptr);
    EXPECT_NE(v->vehicle_data.get(), bus); // its own clone
    ASSERT_EQ(v->chassis_shapes.count(), 1u);
    EXPECT_EQ(v->chassis_shapes[0]->group, 1);
    EXPECT_EQ(v->chassis_shapes[0]->material, 1);
    EXPECT_FLOAT_EQ(v->chassis->get_mass(), 1200.0f);
    EXPECT_TRUE(vec3_near(v->chassis->mass_offset, {0.0f, 1.0f, 0.0f}));
    EXPECT_FALSE(v->chassis->get_auto_sleep());
    for (uint32_t i = 0; i < VEHICLE_WHEELS; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(v->wheel_shapes[i].get(), nullptr);
        EXPECT_EQ(v->wheel_shapes[i]->group, 2);
        EXPECT_EQ(v->wheel_shapes[i]->material, 0);
        EXPECT_EQ(v->wheel_shapes[i]->kind, PHYSICS_SHAPE_SPHERE);
        EXPECT_FLOAT_EQ(v->wheel_shapes[i]->params[0], 0.5f);
        EXPECT_FLOAT_EQ(v->wheel_bodies[i]->get_mass(), 60.0f);
        EXPECT_FALSE(v->wheel_bodies[i]->get_auto_sleep());
        ASSERT_NE(v->wheel_joints[i].get(), nullptr);
        EXPECT_EQ(v->wheel_joints[i]->kind, PHYSICS_JOINT_HINGE2);
        // The rear engine drives wheels 2 and 3.
        EXPECT_EQ(v->driven[i], i >= 2);
    }
    EXPECT_TRUE(
        vec3_near(get_step_pose_world(v->wheel_bodies[0].get()).position, {-1.1f, 0.5f, -4.0f}));
    EXPECT_TRUE(
        vec3_near(get_step_pose_world(v->wheel_bodies[3].get()).position, {1.1f, 0.5f, 3.5f}));
    EXPECT_EQ(errors(), std::vector<std::string>{});
    // Building again replaces the old bodies.
    ASSERT_TRUE(v->load(world->physics_scene.get(), bus));
    EXPECT_EQ(world->physics_scene->actors.count(), 5u);
    EXPECT_EQ(world->physics_scene->shapes.count(), 5u);
    EXPECT_EQ(world->physics_scene->joints.count(), 4u);
    EXPECT_EQ(v->chassis_shapes.count(), 1u);
}

TEST_F(vehicle_physics_test, dropped_bus_settles_upright_on_four_wheels) {
    add_ground(0.0f);
    vehicle_4wheel_u* v = make_vehicle(bus);
    v->set_pose({{5.0f, 0.3f, 7.0f}, quat_from_axis_angle(0.4f, {0.0f, 1.0f, 0.0f})});
    run(3.0f);
    const placement_t pose = v->get_pose();
    ASSERT_TRUE(finite(pose));
    EXPECT_TRUE(v->is_upright());
    EXPECT_TRUE(v->all_wheels_touched);
    EXPECT_LT(v->speed, 0.05f);
    EXPECT_LT(linear_speed(v->chassis.get()), 0.05f);
    // Resting on the wheels: the chassis origin a little below the road after the suspension
    // took the weight, never through it.
    EXPECT_NEAR(pose.position.y, 0.0f, 0.15f);
    EXPECT_NEAR(pose.position.x, 5.0f, 0.05f);
    EXPECT_NEAR(pose.position.z, 7.0f, 0.05f);
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

TEST_F(vehicle_physics_test, place_on_ground_reaches_20_metres_down) {
    add_ground(2.0f);
    vehicle_4wheel_u* v = make_vehicle(bus);
    const quat_t turn = quat_from_axis_angle(1.0f, {0.0f, 1.0f, 0.0f});
    v->set_pose({{3.0f, 21.5f, -4.0f}, turn});
    run(0.1f);
    v->chassis->set_linear_velocity({0.0f, -3.0f, 0.0f});
    v->wheel_bodies[2]->set_angular_velocity({4.0f, 0.0f, 0.0f});
    v->place_on_ground();
    EXPECT_FLOAT_EQ(vec3_length(v->wheel_bodies[2]->get_angular_velocity()), 0.0f);
    EXPECT_TRUE(
        vec3_near(get_step_pose_world(v->chassis.get()).position, {3.0f, 2.0f, -4.0f}, 0.1f));
    EXPECT_FLOAT_EQ(linear_speed(v->chassis.get()), 0.0f);
    // Each wheel keeps its offset turned by the chassis.
    const vec3_t wheel = get_step_pose_world(v->wheel_bodies[1].get()).position;
    const vec3_t want = get_step_pose_world(v->chassis.get()).position +
                        quat_rotate_vec3({1.1f, 0.5f, -4.0f}, v->chassis->step_pose.orientation);
    EXPECT_TRUE(vec3_near(wheel, want, 1e-3f));

    // More than 20 m above the ground: not moved.
    v->set_pose({{3.0f, 23.0f, -4.0f}, turn});
    v->place_on_ground();
    EXPECT_TRUE(vec3_near(get_step_pose_world(v->chassis.get()).position, {3.0f, 23.0f, -4.0f}));
}

// Placing the vehicle precaches the items within the ground ray's reach around it (20 m), far
// from the world's origin as near it.
TEST_F(vehicle_physics_test, place_on_ground_precaches_only_the_items_around_the_vehicle) {
    add_ground(0.0f, 500.0f, 500.0f);
    vehicle_4wheel_u* v = make_vehicle(bus);
    auto add = [&](const vec3_t& at) {
        auto* item = static_cast<precache_counter_u*>(
            units.create_unit(&precache_counter_u::descriptor));
        set_bounds_around(item, at, 1.0f);
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(item));
        return item;
    };
    precache_counter_u* near = add({300.0f, 0.0f, -312.0f});
    precache_counter_u* far = add({300.0f, 0.0f, -360.0f});
    world->build_item_trees();
    v->set_pose({{300.0f, 2.0f, -300.0f}, quat_identity()});
    v->place_on_ground();
    EXPECT_EQ(near->precaches, 1u);
    EXPECT_EQ(far->precaches, 0u);
}

TEST_F(vehicle_physics_test, pose_points_and_placing_ahead_follow_the_chassis_box) {
    vehicle_4wheel_u* v = make_vehicle(bus);
    // The collision box is 11.6 m long; the visual body 12 m.
    EXPECT_FLOAT_EQ(v->chassis_box.min.z, -5.8f);
    EXPECT_FLOAT_EQ(v->chassis_box.max.z, 5.8f);
    EXPECT_FLOAT_EQ(v->rear_point_offset.z, 5.8f);
    const quat_t half_turn = quat_from_axis_angle(3.14159265f, {0.0f, 1.0f, 0.0f});
    v->set_pose({{10.0f, 1.0f, 20.0f}, half_turn});
    run(0.0f);
    v->chassis->interpolate(1.0f);
    EXPECT_TRUE(vec3_near(v->get_front_point(), {10.0f, 1.0f, 25.8f}, 1e-3f));
    EXPECT_TRUE(vec3_near(v->get_rear_point(), {10.0f, 1.0f, 14.2f}, 1e-3f));
    EXPECT_TRUE(vec3_near(get_step_pose_world(v->wheel_bodies[0].get()).position,
                          {11.1f, 1.5f, 24.0f}, 1e-3f));

    // The front point lands the distance ahead of the placement.
    v->place_ahead_of({{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}}, 3.0f);
    v->chassis->interpolate(1.0f);
    EXPECT_TRUE(vec3_near(v->get_front_point(), {0.0f, 0.0f, -3.0f}, 1e-3f));

    // Upright within 70 degrees of the world's up axis.
    const struct {
        float degrees;
        bool upright;
    } tilts[] = {{0.0f, true}, {69.0f, true}, {71.0f, false}, {180.0f, false}};
    for (const auto& t : tilts) {
        v->set_pose({{0.0f, 0.0f, 0.0f},
                     quat_from_axis_angle(t.degrees * 0.01745329f, {0.0f, 0.0f, 1.0f})});
        EXPECT_EQ(v->is_upright(), t.upright) << t.degrees;
    }
}

TEST_F(vehicle_physics_test, brake_stops_or_holds_slow_vehicles) {
    vehicle_4wheel_u* v = make_vehicle(bus);
    v->set_pose({{0.0f, 50.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}});
    world->physics_scene->set_gravity({0.0f, 0.0f, 0.0f});
    struct case_t {
        float brake, throttle, speed;
        bool stopped, forces_cleared;
    };
    const case_t cases[] = {
        {0.6f, 0.0f, 0.9f, true, true},    // dead stop, then held
        {0.3f, 0.0f, 0.2f, true, true},    // held
        {0.3f, 0.5f, 0.2f, true, false},   // held, forces kept with the throttle open
        {0.05f, 0.0f, 0.2f, false, false}, // a light brake neither stops nor holds
        {0.6f, 0.0f, 1.5f, false, false},  // too fast to stop
        {0.3f, 0.0f, 0.3f, false, false},  // 1.08 km/h: too fast to hold
        {0.1f, 0.0f, 0.2f, false, false},  // the brake must pass 0.1
        {0.3f, 0.1f, 0.2f, true, false},   // forces are cleared below 0.1 only
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.brake);
        v->brake = c.brake;
        v->throttle = c.throttle;
        v->speed = c.speed;
        set_linear_velocity_world(v->chassis.get(), {0.0f, 0.0f, -c.speed});
        v->chassis->set_force({0.0f, 5.0f, 0.0f});
        v->chassis->set_angular_velocity({0.0f, 0.1f, 0.0f});
        v->wheel_bodies[1]->set_linear_velocity({0.0f, 0.0f, -c.speed});
        v->wheel_angular_velocity[2] = 30.0f;
        v->update();
        EXPECT_EQ(linear_speed(v->chassis.get()) == 0.0f, c.stopped);
        EXPECT_EQ(linear_speed(v->wheel_bodies[1].get()) == 0.0f, c.stopped);
        EXPECT_EQ(vec3_length(v->chassis->get_angular_velocity()) == 0.0f, c.stopped);
        EXPECT_EQ(v->chassis->get_force().y == 0.0f, c.forces_cleared);
        // Only the dead stop zeroes the simulated wheel spin.
        EXPECT_EQ(v->wheel_angular_velocity[2] == 0.0f, c.brake > 0.5f && c.speed < 1.0f);
    }
}

TEST_F(vehicle_physics_test, stationary_vehicle_has_no_drag_and_spins_wrap) {
    vehicle_4wheel_u* v = make_vehicle(bus);
    world->physics_scene->set_gravity({0.0f, 0.0f, 0.0f});
    set_linear_velocity_world(v->chassis.get(), {0.001f, 0.0f, 0.0f});
    // Driven wheels in neutral, in the air: the tyre step keeps their spin.
    v->set_gear(0);
    v->wheel_angular_velocity[2] = -100.0f;
    v->wheel_spin_angle[2] = 300.0f;
    v->wheel_angular_velocity[3] = 100.0f;
    v->update();
    // The near-zero velocity is its own direction.
    EXPECT_TRUE(vec3_near(v->velocity_direction, {0.001f, 0.0f, 0.0f}, 1e-6f));
    EXPECT_NEAR(v->chassis->get_force().x, 0.0f, 1e-3f);
    // 300 + 100 x (1/30) x 57.3 = 491 -> 131; -191 keeps the dividend's sign.
    EXPECT_NEAR(v->wheel_spin_angle[2], 300.0f + 100.0f / 30.0f * 57.29578f - 360.0f, 1e-3f);
    EXPECT_NEAR(v->wheel_spin_angle[3], -100.0f / 30.0f * 57.29578f, 1e-3f);
}

TEST_F(vehicle_physics_test, drag_and_rolling_resistance_oppose_the_motion) {
    vehicle_4wheel_u* v = make_vehicle(bus);
    world->physics_scene->set_gravity({0.0f, 0.0f, 0.0f});
    v->speed = 1.0f;
    set_linear_velocity_world(v->chassis.get(), {0.0f, 0.0f, -2.0f});
    v->update();
    // cdrag 2.5 x 2^2 + ccr 30 x 2, backwards.
    EXPECT_TRUE(vec3_near(v->chassis->get_force(), {0.0f, 0.0f, 70.0f}, 1e-3f));
    EXPECT_TRUE(vec3_near(v->velocity_direction, {0.0f, 0.0f, -1.0f}));
    EXPECT_FLOAT_EQ(v->speed, 2.0f);
    EXPECT_FLOAT_EQ(v->acceleration, 30.0f);
    // (7 (0, 0, 1) + ((0, 0, -2) - (0, 0, 1)) x 30) / 8
    EXPECT_TRUE(vec3_near(v->smoothed_acceleration, {0.0f, 0.0f, (7.0f - 90.0f) / 8.0f}));
    EXPECT_TRUE(vec3_near(v->previous_velocity, {0.0f, 0.0f, -2.0f}));
}

TEST_F(vehicle_physics_test, surface_grip_and_contact_count) {
    vehicle_4wheel_u* v = make_vehicle(bus);
    world->physics_scene->set_gravity({0.0f, 0.0f, 0.0f});
    physics_shape_t ground_shape;
    const struct {
        int32_t group;
        std::vector<uint32_t> wheels; // one contact report each
        float lateral, rear;
        bool all_four;
    } cases[] = {
        {10, {0, 1, 2, 3}, 0.8f, 0.7f, true},
        {11, {0, 1, 2, 2}, 0.8f, 0.8f, true},     // four reports from three wheels
        {12, {0, 1, 2, 3, 3}, 0.8f, 0.6f, false}, // five reports
        {13, {0, 1, 2}, 0.8f, 0.8f, false},
        {14, {}, 0.8f, 0.8f, false},
        {8, {3}, 1.0f, 1.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        ground_shape.group = c.group;
        for (uint32_t w : c.wheels) {
            physics_shape_t* wheel = v->wheel_shapes[w].get();
            wheel->listener->on_contact(wheel, &ground_shape, {0, 0, 0}, {0, 1, 0});
        }
        if (c.wheels.empty())
            v->ground_group = c.group;
        EXPECT_EQ(v->ground_group, c.group);
        v->update();
        EXPECT_EQ(v->all_wheels_touched, c.all_four);
        EXPECT_EQ(v->contact_count, 0u);
        EXPECT_FLOAT_EQ(v->lateral_grip, c.lateral);
        EXPECT_FLOAT_EQ(v->rear_lateral_grip, c.rear);
    }
}

TEST_F(vehicle_physics_test, blinker_hold_times) {
    vehicle_4wheel_u* v = make_vehicle(bus);
    world->physics_scene->set_gravity({0.0f, 0.0f, 0.0f});
    const float dt = world->physics_scene->step_length;
    v->left_blinker = true;
    v->update();
    EXPECT_FLOAT_EQ(v->left_blinker_hold, 2.0f);
    EXPECT_FLOAT_EQ(v->right_blinker_hold, 0.0f);
    v->left_blinker = false;
    v->update();
    EXPECT_FLOAT_EQ(v->left_blinker_hold, 2.0f - dt);
    // Hazard lights: both run down to 0 and stay there.
    v->left_blinker = v->right_blinker = true;
    for (int i = 0; i < 61; ++i)
        v->update();
    EXPECT_FLOAT_EQ(v->left_blinker_hold, 0.0f);
    EXPECT_FLOAT_EQ(v->right_blinker_hold, 0.0f);
    v->left_blinker = false;
    v->update();
    EXPECT_FLOAT_EQ(v->left_blinker_hold, 0.0f);
    EXPECT_FLOAT_EQ(v->right_blinker_hold, 2.0f);
    // Nothing happens while the chassis is disabled, nor on a vehicle without a body.
    v->right_blinker = false;
    v->chassis->set_sleeping(true);
    v->update();
    EXPECT_FLOAT_EQ(v->right_blinker_hold, 2.0f);
    owner_ptr_t<unit_base_t> plain(units.create_unit(&vehicle_u::descriptor));
    auto* bare = static_cast<vehicle_u*>(plain.get());
    ASSERT_TRUE(bare->load(world->physics_scene.get(), bus));
    bare->right_blinker = true;
    bare->update();
    EXPECT_FLOAT_EQ(bare->right_blinker_hold, 0.0f);
}

TEST_F(vehicle_physics_test, saved_vehicle_loads_at_its_pose_with_fresh_bodies) {
    vehicle_4wheel_u* v = make_vehicle(bus);
    const placement_t pose = {{4.0f, 6.0f, -8.0f}, quat_from_axis_angle(0.7f, {0.0f, 1.0f, 0.0f})};
    v->set_pose(pose);
    run(0.0f);
    v->chassis->interpolate(1.0f);
    v->wheel_spin_angle[2] = 45.0f;
    unit_base_t* roots[] = {v};
    ASSERT_TRUE(unit_save_file("/vehicle.sii", UTM_OWNED, roots, 1));

    // Destroying the vehicle takes its bodies out of the scene at once and ends what it owns.
    auto* instance = units.create_unit(&sound_data_u::descriptor);
    v->model_instance = instance;
    vehicles.clear();
    EXPECT_FALSE(v->is_alive());
    EXPECT_FALSE(instance->is_alive());
    EXPECT_EQ(world->physics_scene->actors.count(), 0u);
    EXPECT_EQ(world->physics_scene->shapes.count(), 0u);
    EXPECT_EQ(world->physics_scene->joints.count(), 0u);
    unit_flush_deferred_destroy();
    owner_ptr_t<unit_base_t> loaded = read_unit("/vehicle.sii", &vehicle_4wheel_u::descriptor);
    auto* back = static_cast<vehicle_4wheel_u*>(loaded.get());
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->chassis.get(), nullptr);
    EXPECT_TRUE(vec3_near(get_step_pose_world(back->chassis.get()).position, pose.position));
    EXPECT_TRUE(
        vec3_near(quat_rotate_vec3({1.0f, 0.0f, 0.0f}, back->chassis->step_pose.orientation),
                  quat_rotate_vec3({1.0f, 0.0f, 0.0f}, pose.orientation)));
    EXPECT_FLOAT_EQ(back->wheel_spin_angle[2], 0.0f);
    ASSERT_NE(back->wheel_joints[3].get(), nullptr);
    EXPECT_TRUE(vec3_near(get_step_pose_world(back->wheel_bodies[0].get()).position,
                          pose.position + quat_rotate_vec3({-1.1f, 0.5f, -4.0f}, pose.orientation),
                          1e-3f));
    auto* data = back->driveable_data();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->chasis_data.get(), bus->chasis_data.get());
    EXPECT_EQ(data->fwheel_positions.count(), 2u);
    EXPECT_EQ(data->total_capacity, 80u);

    // A clone builds its own bodies on the same scene.
    owner_ptr_t<unit_base_t> copy(back->clone());
    auto* twin = static_cast<vehicle_4wheel_u*>(copy.get());
    ASSERT_NE(twin, nullptr);
    ASSERT_NE(twin->chassis.get(), nullptr);
    EXPECT_NE(twin->chassis.get(), back->chassis.get());
    EXPECT_EQ(twin->chassis->scene, back->chassis->scene);
    copy.reset();
    loaded.reset();
}

// A saved vehicle whose own definition is refused at the load fails its load with the one
// error naming the field and leaves no body in the scene; a vehicle made after it drives on.
TEST_F(vehicle_physics_test, saved_vehicle_with_a_refused_definition_loads_nothing) {
    vehicle_4wheel_u* v = make_vehicle(bus);
    unit_base_t* roots[] = {v};
    ASSERT_TRUE(unit_save_file("/vehicle.sii", UTM_OWNED, roots, 1));
    vehicles.clear();
    unit_flush_deferred_destroy();
    std::string text = read_file("/vehicle.sii");
    const size_t field = text.find(" wheel_mass: ");
    ASSERT_NE(field, std::string::npos);
    text.replace(field, text.find('\n', field) - field, " wheel_mass: -5");
    write_file("/vehicle.sii", text);

    messages.lines.clear();
    owner_ptr_t<unit_base_t> loaded = read_unit("/vehicle.sii", &vehicle_4wheel_u::descriptor);
    EXPECT_EQ(loaded.get(), nullptr);
    const std::vector<std::string> e = errors();
    EXPECT_EQ(std::count_if(e.begin(), e.end(),
                            [](const std::string& m) {
                                return m.find("wheel_mass -5") != std::string::npos;
                            }),
              1)
        << testing::PrintToString(e);
    unit_flush_deferred_destroy();
    EXPECT_EQ(world->physics_scene->actors.count(), 0u);
    EXPECT_EQ(world->physics_scene->joints.count(), 0u);

    vehicle_4wheel_u* next = make_vehicle(bus);
    EXPECT_NE(next->chassis.get(), nullptr);
    EXPECT_EQ(world->physics_scene->joints.count(), uint32_t(VEHICLE_WHEELS));
}

TEST_F(vehicle_physics_test, chassis_contacts_reach_the_player_actor) {
    recording_parts_t parts;
    vehicle_set_parts(&parts);
    vehicle_4wheel_u* v = make_vehicle(bus);
    world->physics_scene->set_gravity({0.0f, 0.0f, 0.0f});

    // A chassis contact goes to the player actor's collision handling with the impact speed;
    // without a live actor nothing is reported.
    physics_shape_t other;
    physics_shape_t* shape = v->chassis_shapes[0];
    set_linear_velocity_world(v->chassis.get(), {3.0f, 0.0f, -4.0f});
    shape->listener->on_contact(shape, &other, {0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(parts.calls, std::vector<std::string>{});
    auto* actor = units.create_unit(&sound_data_u::descriptor);
    owner_ptr_t<unit_base_t> held(actor);
    static_cast<vehicle_ctrl_u*>(world.get())->actor = actor;
    shape->listener->on_contact(shape, &other, {0, 0, 0}, {0, 1, 0});
    EXPECT_EQ(parts.calls, std::vector<std::string>{"report_collision"});
    EXPECT_EQ(parts.reported_other, &other);
    EXPECT_FLOAT_EQ(parts.reported_speed, 5.0f);
    static_cast<vehicle_ctrl_u*>(world.get())->actor = nullptr;
}

TEST_F(vehicle_physics_test, deletion_without_destroy_and_short_definitions) {
    // A vehicle deleted without destroy leaves nothing in the scene.
    auto* lone = static_cast<vehicle_4wheel_u*>(units.create_unit(&vehicle_4wheel_u::descriptor));
    ASSERT_TRUE(lone->load(world->physics_scene.get(), bus));
    EXPECT_GT(world->physics_scene->shapes.count(), 4u);
    vehicle_4wheel_u::descriptor.destroy(lone, &units);
    EXPECT_EQ(world->physics_scene->actors.count(), 0u);
    EXPECT_EQ(world->physics_scene->shapes.count(), 0u);
    EXPECT_EQ(world->physics_scene->joints.count(), 0u);

    // Neither validated nor complete: one front position, no rear ones.
    write_file("/short.sii", "SiiNunit\n{\ndriveable_vehicle_data : short {\n wheel_radius: 0.4\n"
                             " fwheel_positions[]: (1, 2, 3)\n}\n}\n");
    base_vehicle_data_u* data = read_definition("/short.sii");
    ASSERT_NE(data, nullptr);
    vehicle_4wheel_u* v = make_vehicle(data);
    v->set_pose({{0.0f, 5.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}});
    EXPECT_TRUE(vec3_near(get_step_pose_world(v->wheel_bodies[0].get()).position, {1, 7, 3}));
    for (uint32_t i = 1; i < VEHICLE_WHEELS; ++i)
        EXPECT_TRUE(vec3_near(get_step_pose_world(v->wheel_bodies[i].get()).position, {0, 5, 0}));
    EXPECT_EQ(v->chassis_shapes.count(), 0u);

    // A dead definition loads nothing.
    data->destroy();
    owner_ptr_t<unit_base_t> other(units.create_unit(&vehicle_4wheel_u::descriptor));
    EXPECT_FALSE(static_cast<vehicle_u*>(other.get())->load(world->physics_scene.get(), data));
}

TEST_F(vehicle_physics_test, shape_boxes) {
    physics_scene_t* scene = world->physics_scene.get();
    std::vector<auto_ptr_t<physics_shape_t>> made;
    array_dyn_t<physics_shape_t*> shapes;
    const auto add = [&]() {
        made.emplace_back(scene->create_shape());
        EXPECT_TRUE(shapes.grow_by(1));
        shapes[shapes.count() - 1] = made.back().get();
        return made.back().get();
    };
    EXPECT_TRUE(add()->make_capsule(nullptr, 4.0f, 1.0f, nullptr));
    aabox_t box = compute_shape_box_origin(shapes[0]);
    // The caps are left out: half the length along z.
    EXPECT_TRUE(vec3_near(box.min, {-1.0f, -1.0f, -2.0f}));
    EXPECT_TRUE(vec3_near(box.max, {1.0f, 1.0f, 2.0f}));
    EXPECT_FLOAT_EQ(compute_shape_volume(shapes[0]), 16.0f);
    // A box turned a quarter about y and moved.
    const placement_t local = {{0.0f, 1.0f, 10.0f},
                               quat_from_axis_angle(1.5707963f, {0.0f, 1.0f, 0.0f})};
    EXPECT_TRUE(add()->make_box(nullptr, {2.0f, 2.0f, 6.0f}, &local));
    shapes[1]->local_pose = local;
    // Flat boxes still count, each widening the union along another axis.
    EXPECT_TRUE(add()->make_box(nullptr, {0.0f, 1.0f, 30.0f}, nullptr));
    EXPECT_TRUE(add()->make_box(nullptr, {10.0f, 0.0f, 1.0f}, nullptr));
    EXPECT_TRUE(add()->make_box(nullptr, {1.0f, 6.0f, 0.0f}, nullptr));
    messages.lines.clear();
    add(); // never made
    box = compute_shapes_box(shapes);
    EXPECT_TRUE(vec3_near(box.min, {-5.0f, -3.0f, -15.0f}, 1e-4f));
    EXPECT_TRUE(vec3_near(box.max, {5.0f, 3.0f, 15.0f}, 1e-4f));
    EXPECT_EQ(errors(),
              std::vector<std::string>{"compute_shapes_box(): Uninitialized physics shape found."});
    EXPECT_GT(compute_shapes_box(array_dyn_t<physics_shape_t*>{}).min.x, 1e38f);
}

} // namespace
} // namespace kelvo
