// The environment drawn on the real GL system library (needs a display; the reference is Mesa
// under Xvfb), with the demo data: the skybox of the demo sky table fills the frame with sky,
// and a surface far away in the sky row's fog takes the fog colour.
#include "effects/environment/environment.h"
#include "effects/family/omb_effect.h"
#include "gl/program/gl_program.h"
#include "models/model_object.h"
#include "render/front/r_matrix.h"
#include "render/front/r_viewport.h"
#include "render/r_draw_fixture.h"
#include "sound/sound.h"
#include "support/gl_window_fixture.h"
#include "support/lit_vertex.h"
#include "units/tie/unit_resource_tie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new gl_device_environment_t);

constexpr uint32_t SIZE = 64;

// The camera stands at the origin looking down -z with a 60 degree view, on each render path.
class EnvironmentGlTest : public gl_window_fixture, public testing::WithParamInterface<gfx_path_t> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open_render());
        copy_data_folders(KELVO_DATA_BASE, {"def", "effect", "material", "model", "system"});
        register_generic_effects();
        ASSERT_TRUE(omb_effects_register());
        ASSERT_TRUE(gfx_create_queues());
        resource_unit_tie_t::install();
        model_classes_apply(0);
        model_object_classes_apply(0);
        snd_init();

        ASSERT_NO_FATAL_FAILURE(open_window(SIZE, GetParam()));
        gfx_stacks_reset();
        ASSERT_TRUE(rpp_create());
        rpp_set_viewport(window_viewport(60.0f), context);
        rpp_set_camera(placement_t{{0, 0, 0}, {1, 0, 0, 0}}, false);
        clear_black();
    }

    void TearDown() override {
        if (!device)
            return;
        environment_unit.reset();
        for (r_proto_t* proto : protos)
            gfx_proto_release(proto);
        protos.clear();
        material.reset();
        unit_flush_deferred_destroy();
        deactivate_window();
        rpp_destroy();
        gfx_stacks_reset();
        snd_shutdown();
        gfx_free_queues();
        close_window();
        model_object_classes_apply(1);
        model_classes_apply(1);
        r_effect_man_free();
        mm_flush_unused(nullptr);
        unit_flush_deferred_destroy();
        omb_effects_unregister();
        close_render();
        unit_resource_tie_delete();
    }

    owner_ptr_t<environment_u> environment_unit;
    c_item_ptr_t material;
    std::vector<r_proto_t*> protos;
};

TEST_P(EnvironmentGlTest, SkyboxAndFogAreDrawn) {
    environment_unit = environment_u::create();
    environment_u* env = environment_unit.get();
    ASSERT_NE(env, nullptr);
    ASSERT_NE(env->skybox.get(), nullptr);
    ASSERT_GE(env->skybox->protos.count(), 2u);
    ASSERT_EQ(env->sky_table.size(), 2u);
    EXPECT_EQ(env->sky_table[0].name, "day");
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
    // The first two pieces take the row's texture in slot 1 and its top in slot 0.
    for (uint32_t i = 0; i < 2; ++i) {
        material_lock_t locked(env->skybox->protos[i]->material.get());
        ASSERT_NE(locked.data(), nullptr);
        EXPECT_EQ(locked.data()->texture[1].get(), env->sky_table[0].texture.get()) << i;
        EXPECT_EQ(locked.data()->texture[0].get(), env->sky_table[0].top.get()) << i;
    }
    ASSERT_NE(env->sky_table[0].texture.get(), env->sky_table[0].top.get());
    // The skybox draws through the sky camera.
    ASSERT_NE(env->skybox->packets, nullptr);
    EXPECT_EQ(r_packet_in_slot(*env->skybox->packets, R_PACKET_CAMERA), rpp_sky_camera.get());

    // A lightning flash lights the skybox at 1.5; without one it takes the sun row's colour.
    env->lightning_flash = true;
    env->render_sky(context);
    const vec4_t flash = env->skybox_light->ambient;
    EXPECT_EQ((std::vector<float>{flash.x, flash.y, flash.z, flash.w}),
              (std::vector<float>{1.5f, 1.5f, 1.5f, 1.0f}));
    env->lightning_flash = false;
    clear_black();

    // The sky covers the whole frame: no pixel keeps the black clear colour.
    env->render_sky(context);
    const vec4_t lit = env->skybox_light->ambient;
    EXPECT_EQ(
        (std::vector<float>{lit.x, lit.y, lit.z, lit.w}),
        (std::vector<float>{env->skybox_color.x, env->skybox_color.y, env->skybox_color.z, 1.0f}));
    for (uint32_t y : {2u, SIZE / 2, SIZE - 3})
        for (uint32_t x : {2u, SIZE / 2, SIZE - 3}) {
            const rgb_t p = pixel(x, y);
            EXPECT_GT(p[0] + p[1] + p[2], 60) << x << " " << y;
        }

    // A dense red fog: a white wall 400 m ahead over the lower half of the view shows the fog
    // colour, the sky above it stays.
    env->set_fog_color(0, 0x0000FF);
    env->set_fog_density(0, 0.5f);
    write_file("/material/m/wall.mat", "material : \"omb.untextured\" {}\n");
    material =
        mm_get_resource(MM_GET_LOADED, string("/material/m/wall.mat"), &material_u::descriptor, 0);
    ASSERT_NE(material.get(), nullptr);
    std::vector<test_lit_vertex_t> wall = {
        {{-1000, -1000, -400}, {0, 0, 1}, 0xFFFFFFFF, {0, 0}},
        {{-1000, -10, -400}, {0, 0, 1}, 0xFFFFFFFF, {0, 1}},
        {{1000, -10, -400}, {0, 0, 1}, 0xFFFFFFFF, {1, 1}},
        {{1000, -1000, -400}, {0, 0, 1}, 0xFFFFFFFF, {1, 0}},
    };
    r_proto_t* proto = gfx_proto_create();
    ASSERT_NE(proto, nullptr);
    protos.push_back(proto);
    proto->add_buffer_ref(buffer_ref_t(&test_lit_vertex_format, nullptr, wall.data(), 4));
    proto->set_material(material.get());
    proto->packets = &rpp_list_default;
    proto->primitive = PRIM_QUADS;
    env->render_sky(context);
    gfx_queue_proto(proto);
    gfx_flush_queues(context);
    EXPECT_EQ(proto->flags & R_PROTO_FAILED, 0u);
    EXPECT_PRED2(rgb_near, pixel(SIZE / 2, 4), (rgb_t{255, 0, 0}));
    const rgb_t sky = pixel(SIZE / 2, SIZE - 4);
    EXPECT_FALSE(rgb_near(sky, rgb_t{255, 0, 0}));
    EXPECT_GT(sky[2], 60);
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});

    // Destroying the environment releases the skybox's light at once.
    link_ptr_t<pp_scene_light_u> light(env->skybox_light.get());
    environment_unit.reset();
    EXPECT_EQ(light.get(), nullptr);
}

// The paths Mesa offers for which both the generic and the game effects have a technique.
INSTANTIATE_TEST_SUITE_P(Paths, EnvironmentGlTest,
                         testing::Values(GFX_PATH_GL1X, GFX_PATH_ARB1, GFX_PATH_ARB2),
                         [](const testing::TestParamInfo<gfx_path_t>& info) {
                             return std::string(gfx_path_name(info.param));
                         });

} // namespace
} // namespace kelvo
