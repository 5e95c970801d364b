// Rain, thunder and snow: the drawn counts and their thresholds, thunder and the intensity
// variation drawn from the engine's 15-bit generator, the rain sound, the drops hidden inside a
// no-weather area, the mirror view, and which area the environment keeps.
#include "kernel/math/matrix.h"
#include "world/environment_fixture.h"
#include "world/items/area_items.h"

#include <cmath>

namespace kelvo {
namespace {

using weather_test = environment_fixture;

// The engine's generator from seed 1, drawn alongside the code under test.
struct crt_reference_t {
    uint32_t x = 1;
    float next() {
        x = x * 214013u + 2531011u;
        return float((x >> 16) & 0x7FFF) / 32767.0f;
    }
};

TEST_F(weather_test, rain_counts_sound_and_thresholds) {
    environment_u* env = create_environment();
    ASSERT_NE(env, nullptr);
    rain_u* rain = env->rain.get();
    ASSERT_NE(rain, nullptr);
    EXPECT_FALSE(rain->raining);
    EXPECT_EQ(rain->get_vertices().count, 0u);
    ASSERT_NE(rain->rain_sound.get(), nullptr);
    EXPECT_EQ(rain->thunder_sounds.size(), 2u);

    rain->set_intensity(0.5f);
    EXPECT_TRUE(rain->raining);
    EXPECT_FALSE(rain->thunder_on);
    EXPECT_EQ(rain->get_vertices().count, 1500u);
    EXPECT_FLOAT_EQ(rain->rain_sound->params.volume, 0.6f);
    EXPECT_NE(rain->rain_sound->flags & SND_REQUESTED, 0u);
    // A new shower falls nearly straight down.
    EXPECT_NEAR(std::hypot(rain->fall_direction.x, rain->fall_direction.y, rain->fall_direction.z),
                1.0f, 1e-5f);
    EXPECT_LT(rain->fall_direction.y, -0.98f);

    // Less than 0.01 of change is ignored.
    rain->set_intensity(0.509f);
    EXPECT_EQ(rain->get_vertices().count, 1500u);
    EXPECT_FLOAT_EQ(rain->rain_sound->params.volume, 0.6f);

    // Thunder needs more than 0.9.
    rain->set_intensity(0.9f);
    EXPECT_FALSE(rain->thunder_on);
    rain->set_intensity(1.0f);
    EXPECT_TRUE(rain->thunder_on);
    EXPECT_EQ(rain->get_vertices().count, 3000u);
    rain->set_intensity(0.0f);
    EXPECT_FALSE(rain->raining);
    EXPECT_EQ(rain->get_vertices().count, 0u);
    EXPECT_EQ(rain->rain_sound->flags & SND_REQUESTED, 0u);
}

TEST_F(weather_test, snow_visible_count) {
    environment_u* env = create_environment();
    ASSERT_NE(env, nullptr);
    snow_u* snow = env->snow.get();
    ASSERT_NE(snow, nullptr);
    const struct {
        float x;
        uint32_t visible;
        bool snowing;
    } steps[] = {
        {0.25f, 500, true},   {0.2505f, 500, true}, // below 0.001 of change: ignored
        {0.2515f, 503, true}, {1.0f, 2000, true},   {0.0005f, 1, false},
    };
    for (const auto& s : steps) {
        snow->set_intensity(s.x);
        EXPECT_EQ(snow->visible_count, s.visible) << s.x;
        EXPECT_EQ(snow->snowing, s.snowing) << s.x;
        EXPECT_EQ(snow->get_vertices().count, 6 * s.visible) << s.x;
    }
    EXPECT_EQ(snow->intensity, 0.0f);
    // The ten wobble steps form a closed loop.
    vec3_t sum = {0, 0, 0};
    for (const vec3_t& step : snow->wobble_steps)
        sum = {sum.x + step.x, sum.y + step.y, sum.z + step.z};
    EXPECT_NEAR(sum.x, 0.0f, 1e-6f);
    EXPECT_NEAR(sum.y, 0.0f, 1e-6f);
    EXPECT_NEAR(sum.z, 0.0f, 1e-6f);
    EXPECT_NEAR(snow->fall_direction.y, -1.0f, 1e-6f);
}

// A raining sky turns thunder on at once; the first clap comes when the 10 s timer runs out,
// with the next wait and the volume drawn from crt_rand, and the flash lasts 0.2 s. The
// variation every 20 to 40 s picks 0.3 to 1.0, and thunder runs only above 0.9.
TEST_F(weather_test, thunder_and_intensity_variation) {
    write_tables();
    environment_u* env = create_environment();
    ASSERT_NE(env, nullptr);
    ASSERT_TRUE(env->set_sky(1));
    rain_u* rain = env->rain.get();
    EXPECT_TRUE(rain->thunder_on);
    crt_reference_t reference;
    // Steps exact in binary: the 10 s run out on the 80th.
    services.step = 0.125f;
    for (int frame = 1; frame < 80; ++frame)
        env->update();
    EXPECT_FALSE(env->lightning_flash);
    env->update();
    EXPECT_TRUE(env->lightning_flash);
    EXPECT_FLOAT_EQ(rain->thunder_timer, 10.0f + 40.0f * reference.next());
    const float volume = std::fmin(1.0f, 0.5f + reference.next());
    uint32_t requested = 0;
    for (const owner_ptr_t<sound_u>& sound : rain->thunder_sounds)
        if (sound->flags & SND_REQUESTED) {
            ++requested;
            EXPECT_FLOAT_EQ(sound->params.volume, volume);
        }
    EXPECT_EQ(requested, 1u);
    env->update();
    EXPECT_FALSE(env->lightning_flash);

    services.step = 1.0f;
    // Over a long run: intervals of 20 to 40 s, intensities of 0.3 to 1.0, thunder only above
    // 0.9, and both kinds of value met.
    float last_interval = env->weather_interval;
    uint32_t changes = 0, high = 0, low = 0;
    for (int second = 0; second < 4000; ++second) {
        env->update();
        if (env->weather_interval != last_interval) {
            ++changes;
            last_interval = env->weather_interval;
            EXPECT_GE(env->weather_interval, 20.0f);
            EXPECT_LE(env->weather_interval, 40.0f);
            EXPECT_GE(env->rain_intensity, 0.3f);
            EXPECT_LE(env->rain_intensity, 1.0f);
            EXPECT_GE(env->snow_intensity, 0.3f);
            EXPECT_LE(env->snow_intensity, 1.0f);
            EXPECT_EQ(rain->thunder_on, rain->intensity > 0.9f);
            (env->rain_intensity > 0.9f ? high : low) += 1;
        }
    }
    EXPECT_GE(changes, 100u);
    EXPECT_GT(high, 0u);
    EXPECT_GT(low, 0u);
    EXPECT_TRUE(rain->raining);
}

// Each variation draws the next wait, then the rain's and the snow's new intensity, each
// 0.3 + 1.3 r capped at 1, from the engine's generator.
TEST_F(weather_test, variation_draws_interval_and_intensities_in_order) {
    write_tables();
    environment_u* env = create_environment();
    ASSERT_NE(env, nullptr);
    ASSERT_TRUE(env->set_sky(1));
    services.step = 0.0f; // no thunder is due: only the variation draws
    crt_srand(1);
    crt_reference_t reference;
    bool capped = false, below = false;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        env->weather_timer = env->weather_interval;
        env->update();
        EXPECT_FLOAT_EQ(env->weather_interval, 20.0f + 20.0f * reference.next());
        const float rain = std::fmin(1.0f, 0.3f + 1.3f * reference.next());
        const float snow = std::fmin(1.0f, 0.3f + 1.3f * reference.next());
        EXPECT_FLOAT_EQ(env->rain_intensity, rain);
        EXPECT_FLOAT_EQ(env->snow_intensity, snow);
        EXPECT_FLOAT_EQ(env->snow->intensity, snow);
        (rain == 1.0f ? capped : below) = true;
        (snow == 1.0f ? capped : below) = true;
    }
    EXPECT_TRUE(capped);
    EXPECT_TRUE(below);
}

// Flakes are eye-space quads around their place in the box, turned by their angle; a mirrored
// view turns the quad's u the other way and places the box at its own eye.
TEST_F(weather_test, snow_draws_turned_quads_in_eye_space) {
    environment_u* env = create_environment();
    ASSERT_NE(env, nullptr);
    snow_u* snow = env->snow.get();
    snow->set_intensity(1.0f);
    snow->centre = {10, 0, 0};
    snow->flakes[0].position = {0.5f, 0.25f, -1.0f};
    snow->flakes[0].angle = 90.0f;
    snow->flakes[0].size = 0.04f;
    snow->flakes[1].position = {0, 0, 0};
    snow->flakes[1].angle = 0.0f;
    snow->flakes[1].size = 0.5f;
    mstack_t::entry_t& top = gfx_camera_stack().top_entry();
    top.matrix = placement_matrix(placement_t{{1, 2, 3}, {1, 0, 0, 0}});
    top.inverse = placement_matrix(placement_t{{-1, -2, -3}, {1, 0, 0, 0}});
    auto positions = [&](uint32_t flake) {
        std::vector<float> out;
        for (uint32_t k = 0; k < 6; ++k)
            for (float c : {snow->vertices[6 * flake + k].position.x,
                            snow->vertices[6 * flake + k].position.y,
                            snow->vertices[6 * flake + k].position.z})
                out.push_back(std::round(c * 1000.0f) / 1000.0f);
        return out;
    };
    snow->vertices[6 * 1999].position = {7, 7, 7};
    snow->set_intensity(0.5f); // the first 1000 flakes
    snow->render(false, false);
    EXPECT_TRUE(snow->has_camera);
    EXPECT_EQ(snow->vertices[6 * 1999].position.x, 7.0f); // not visible, not written
    // Flake 0 at (11.5, 2.25, 2) with u = (0, 0.04) and v = (-0.04, 0): P - u + v,
    // P + u + v, P + u - v, P - u + v, P + u - v, P - u - v.
    EXPECT_EQ(positions(0),
              (std::vector<float>{11.46f, 2.21f, 2, 11.46f, 2.29f, 2, 11.54f, 2.29f, 2, 11.46f,
                                  2.21f, 2, 11.54f, 2.29f, 2, 11.54f, 2.21f, 2}));
    // Flake 1 at (11, 2, 3) with u = (0.5, 0) and v = (0, 0.5).
    EXPECT_EQ(positions(1), (std::vector<float>{10.5f, 2.5f, 3, 11.5f, 2.5f, 3, 11.5f, 1.5f, 3,
                                                10.5f, 2.5f, 3, 11.5f, 1.5f, 3, 10.5f, 1.5f, 3}));
    EXPECT_EQ(snow->get_vertices().count, 6u * 1000u);

    // Mirrored: the box one unit ahead of the eye (-1, -2, -3) plus the half size along the view.
    snow->render(true, false);
    const float z = -3.0f - 1.0f - 7.5f + 3.0f;
    EXPECT_EQ(positions(1), (std::vector<float>{0.5f, 0.5f, z, -0.5f, 0.5f, z, -0.5f, -0.5f, z,
                                                0.5f, 0.5f, z, -0.5f, -0.5f, z, 0.5f, -0.5f, z}));
}

// Each frame a visible flake moves by its group's offset (the box's move, the fall and its
// wobble step) and turns by its group's spin.
TEST_F(weather_test, flakes_move_and_turn_with_their_group) {
    environment_u* env = create_environment();
    ASSERT_NE(env, nullptr);
    snow_u* snow = env->snow.get();
    snow->set_intensity(1.0f);
    services.step = 0.5f;
    for (uint32_t i = 0; i < 20; ++i) {
        snow->flakes[i].position = {0.1f * float(i), 0.0f, 0.0f};
        snow->flakes[i].angle = 0.0f;
    }
    const vec3_t delta = {0.25f, 0.0f, -0.5f};
    snow->move_flakes(delta);
    for (uint32_t i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const uint32_t step = snow->ring[i % snow_u::GROUPS];
        const vec3_t& w = snow->wobble_steps[step];
        const vec3_t& f = snow->fall_direction;
        const flake_t& flake = snow->flakes[i];
        EXPECT_NEAR(flake.position.x, 0.1f * float(i) + delta.x + f.x * 1.9f * 0.5f + w.x * 0.5f,
                    1e-5f);
        EXPECT_NEAR(flake.position.y, delta.y + f.y * 1.9f * 0.5f + w.y * 0.5f, 1e-5f);
        EXPECT_NEAR(flake.position.z, delta.z + f.z * 1.9f * 0.5f + w.z * 0.5f, 1e-5f);
        EXPECT_FLOAT_EQ(flake.angle, snow->spin_rates[step] * 0.5f);
    }
}

TEST_F(weather_test, variation_never_starts_weather) {
    write_tables();
    environment_u* env = create_environment();
    ASSERT_NE(env, nullptr);
    services.step = 1.0f;
    for (int second = 0; second < 200; ++second)
        env->update();
    EXPECT_EQ(env->rain_intensity, 0.0f);
    EXPECT_EQ(env->snow_intensity, 0.0f);
    EXPECT_FALSE(env->rain->raining);
    EXPECT_FALSE(env->snow->snowing);
    EXPECT_FALSE(env->lightning_flash);
}

// Inside a no-weather area every drop hides 10000 below its place and the rain falls silent;
// outside it the drops come back. A mirror view moves no drop and centres the box
// on its eye.
TEST_F(weather_test, drops_hide_in_a_no_weather_area_and_mirror_views_move_none) {
    environment_u* env = create_environment();
    ASSERT_NE(env, nullptr);
    rain_u* rain = env->rain.get();
    rain->set_intensity(1.0f);
    owner_ptr_t<no_weather_item_u> area(
        static_cast<no_weather_item_u*>(system.create_unit(&no_weather_item_u::descriptor)));
    area->width = area->depth = 1000.0f;
    area->link_nodes(base_ctrl_u::find_or_add_node(world->nodes, {0, 0, 0}), nullptr);
    // A first move without an area wraps the drops laid out beyond the box.
    rain->move_drops({0, 0, 0});
    const std::vector<rain_vertex_t> before = rain->vertices;
    env->set_no_weather_area(area.get(), false);
    EXPECT_EQ(env->no_weather_area.get(), area.get());

    rain->move_drops({0, 0, 0});
    EXPECT_TRUE(rain->muted);
    EXPECT_EQ(rain->rain_sound->flags & SND_REQUESTED, 0u);
    for (uint32_t i = 0; i < rain_u::DROP_COUNT; ++i) {
        ASSERT_TRUE(rain->hidden[i]) << i;
        EXPECT_FLOAT_EQ(rain->vertices[3 * i].position.y,
                        before[3 * i].position.y - WEATHER_HIDDEN_DROP)
            << i;
    }

    // Out of the area (its centre moved away) the drops come back and the sound plays.
    area->node->position = {5000, 0, 0};
    rain->move_drops({0, 0, 0});
    EXPECT_FALSE(rain->muted);
    EXPECT_NE(rain->rain_sound->flags & SND_REQUESTED, 0u);
    for (uint32_t i = 0; i < rain_u::DROP_COUNT; ++i) {
        ASSERT_FALSE(rain->hidden[i]) << i;
        // Back from 10000 below, to float precision at that height.
        EXPECT_NEAR(rain->vertices[3 * i].position.y, before[3 * i].position.y, 2e-3f) << i;
    }

    services.step = 0.5f;
    gfx_camera_stack().top_entry().inverse = placement_matrix(placement_t{{3, 4, 5}, {1, 0, 0, 0}});
    gfx_camera_changed();
    const std::vector<rain_vertex_t> still = rain->vertices;
    rain->render(true, false);
    EXPECT_FLOAT_EQ(rain->box_position.x, 3.0f);
    EXPECT_FLOAT_EQ(rain->box_position.z, 5.0f);
    for (uint32_t i = 0; i < still.size(); ++i)
        ASSERT_EQ(rain->vertices[i].position.y, still[i].position.y) << i;
    // The main view moves the box to one unit ahead plus the half size along the view.
    rain->render(false, false);
    EXPECT_FLOAT_EQ(rain->box_position.z, 5.0f - 1.0f - 20.0f);
    EXPECT_NE(rain->vertices[0].position.y, still[0].position.y);
    area.reset();
}

// The environment keeps the nearest area the camera stands in: a farther one does not replace
// it, a nearer one does, and leaving clears the link only for the linked area.
TEST_F(weather_test, nearest_no_weather_area_is_kept) {
    environment_u* env = create_environment();
    ASSERT_NE(env, nullptr);
    auto make_area = [&](const vec3_t& at) {
        auto* area =
            static_cast<no_weather_item_u*>(system.create_unit(&no_weather_item_u::descriptor));
        area->link_nodes(base_ctrl_u::find_or_add_node(world->nodes, at), nullptr);
        return owner_ptr_t<no_weather_item_u>(area);
    };
    owner_ptr_t<no_weather_item_u> mid = make_area({0, 0, 50});
    owner_ptr_t<no_weather_item_u> far = make_area({0, 0, 80});
    owner_ptr_t<no_weather_item_u> near = make_area({0, 0, 10});
    env->set_no_weather_area(mid.get(), false);
    env->set_no_weather_area(far.get(), false);
    EXPECT_EQ(env->no_weather_area.get(), mid.get());
    env->set_no_weather_area(near.get(), false);
    EXPECT_EQ(env->no_weather_area.get(), near.get());
    env->set_no_weather_area(mid.get(), true);
    EXPECT_EQ(env->no_weather_area.get(), near.get());
    // Deactivating the linked area releases it.
    near->deactivate();
    EXPECT_EQ(env->no_weather_area.get(), nullptr);
    far->activate(false);
    EXPECT_EQ(env->no_weather_area.get(), far.get());

    // With a camera the distances run from the camera, not from the world's focus (the
    // vehicle, here at the origin): seen from z 75 the far area is the nearer.
    env->set_no_weather_area(mid.get(), true);
    env->set_no_weather_area(far.get(), true);
    env->set_no_weather_area(mid.get(), false);
    gfx_camera_stack().top_entry().inverse =
        placement_matrix(placement_t{{0, 0, 75}, {1, 0, 0, 0}});
    env->set_no_weather_area(far.get(), false); // no camera unit: from the zero point
    EXPECT_EQ(env->no_weather_area.get(), mid.get());
    world->camera = near.get(); // any unit stands for the camera
    env->set_no_weather_area(far.get(), false);
    EXPECT_EQ(env->no_weather_area.get(), far.get());
    world->camera.reset();
}

} // namespace
} // namespace kelvo
