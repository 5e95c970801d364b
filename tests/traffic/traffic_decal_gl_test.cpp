// The traffic's decal protos drawn on the real GL system library (needs a display; the
// reference is Mesa under Xvfb) with the demo decal materials: seen from above, a car's shadow
// darkens the ground under it and its headlights brighten the road ahead.
#include "effects/family/omb_effect.h"
#include "effects/packets/rpp_packets.h"
#include "kernel/math/quaternion.h"
#include "models/model_desc.h"
#include "models/model_object.h"
#include "models/model_resource.h"
#include "render/draw/r_proto.h"
#include "render/front/r_matrix.h"
#include "render/r_draw_fixture.h"
#include "sound/sound.h"
#include "support/gl_window_fixture.h"
#include "support/lit_vertex.h"
#include "traffic/traffic.h"
#include "units/tie/unit_resource_tie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new gl_device_environment_t);

constexpr uint32_t SIZE = 64;

// The camera 10 m above the origin looking straight down (screen up is world -z), 60 degrees.
class TrafficDecalGlTest : public gl_window_fixture {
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
        traffic_register_types(&bank);

        ASSERT_NO_FATAL_FAILURE(open_window(SIZE, GFX_PATH_ARB2));
        gfx_stacks_reset();
        ASSERT_TRUE(rpp_create());
        rpp_set_viewport(window_viewport(60.0f), context);
        rpp_set_camera(
            placement_t{{0, 10, 0}, quat_from_axis_angle(-1.5707964f, {1, 0, 0})}, false);
        clear_black();
    }

    void TearDown() override {
        if (!device)
            return;
        traffic.reset();
        if (ground_proto)
            gfx_proto_release(ground_proto);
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

    // Mid-grey ground over the whole view at y = 0.
    void draw_ground() {
        write_file("/material/m/ground.mat", "material : \"omb.untextured\" {}\n");
        material = mm_get_resource(MM_GET_LOADED, string("/material/m/ground.mat"),
                                   &material_u::descriptor, 0);
        ASSERT_NE(material.get(), nullptr);
        // Clockwise as seen from above: the front face.
        ground = {
            {{-100, 0, 100}, {0, 1, 0}, 0xFF808080, {0, 1}},
            {{-100, 0, -100}, {0, 1, 0}, 0xFF808080, {0, 0}},
            {{100, 0, -100}, {0, 1, 0}, 0xFF808080, {1, 0}},
            {{100, 0, 100}, {0, 1, 0}, 0xFF808080, {1, 1}},
        };
        ground_proto = gfx_proto_create();
        ASSERT_NE(ground_proto, nullptr);
        ground_proto->add_buffer_ref(buffer_ref_t(&test_lit_vertex_format, nullptr, ground.data(), 4));
        ground_proto->set_material(material.get());
        ground_proto->packets = &rpp_list_default;
        ground_proto->primitive = PRIM_QUADS;
        gfx_queue_proto(ground_proto);
    }
    static int brightness(const rgb_t& p) { return p[0] + p[1] + p[2]; }

    owner_ptr_t<traffic_u> traffic;
    c_item_ptr_t material;
    r_proto_t* ground_proto = nullptr;
    std::vector<test_lit_vertex_t> ground;
};

// One car at the origin heading -z with its headlights on, drawn by the traffic's render pass:
// beside the car body the shadow is darker than the open ground, ahead of it the light patch
// is brighter; the two protos draw from the traffic's blocks without an error.
TEST_F(TrafficDecalGlTest, ShadowAndHeadlightsOnTheGround) {
    traffic = static_cast<traffic_u*>(system.create_unit(&traffic_u::descriptor));
    ASSERT_NE(traffic.get(), nullptr);
    ASSERT_NE(traffic->shadow_decals.proto, nullptr);
    ASSERT_NE(traffic->light_decals.proto, nullptr);
    resource_tie_t<model_desc_u> cube = get_model_desc_resource(string("/model/demo/cube.kmd"));
    ASSERT_NE(cube.get(), nullptr);
    owner_ptr_t<unit_base_t> made(cube->create_object(0, 0, nullptr, false));
    ASSERT_NE(made.get(), nullptr);
    ASSERT_TRUE(made->is_kind_of(&model_object_u::descriptor));

    // A crashed car is drawn at its own pose whatever its item; it stands upright here.
    traffic_car_t* c = traffic->car(0);
    c->body_instance = static_cast<model_object_u*>(made.release());
    auto* packets = new r_packet_list_t;
    init_default_model_packets(packets);
    c->body_instance->set_parameter_packets(packets, rpp_new_model_packet(packets));
    c->state = 1;
    c->detail = 3;
    c->lights = 1;
    c->box_size = {2, 1.5f, 4};
    traffic->active_slots[0] = 0;
    traffic->active_count = 1;

    ASSERT_NO_FATAL_FAILURE(draw_ground());
    gfx_view_push(window_viewport(60.0f));
    traffic->render(false);
    gfx_view_pop();
    EXPECT_EQ(traffic->shadow_decals.index_count, 6u);
    EXPECT_EQ(traffic->light_decals.index_count, 6u);
    gfx_flush_queues(context);
    EXPECT_EQ(traffic->shadow_decals.proto->flags & R_PROTO_FAILED, 0u);
    EXPECT_EQ(traffic->light_decals.proto->flags & R_PROTO_FAILED, 0u);

    // About 5.5 pixels a metre: the shadow reaches 1.1 m to the side, the light patch starts
    // 2.4 m ahead (screen up), the open ground lies 3.6 m to the side.
    const rgb_t shadow = pixel(SIZE / 2 + 5, SIZE / 2 - 6);
    const rgb_t light = pixel(SIZE / 2, SIZE - 6);
    const rgb_t open = pixel(SIZE / 2 + 20, SIZE / 2);
    EXPECT_LT(brightness(shadow) + 60, brightness(open));
    EXPECT_GT(brightness(light), brightness(open) + 30);
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
    c->reset();
    traffic->active_count = 0;
}

} // namespace
} // namespace kelvo
