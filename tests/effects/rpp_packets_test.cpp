// The global render parameter packets and the scene and vehicle lights: the standard lists and
// their slots, the viewport and camera set-up (mirroring on the packets only), the slot setters
// and the per-object creators; masters and slaves, the cross-fade, the one-time refusal of a
// slave's direction and the eye-space derivation.
#include "effects/rpp_fixture.h"
#include "kernel/math/matrix.h"
#include "kernel/math/quaternion.h"
#include "kernel/sys_messages.h"
#include "models/model_inst.h"
#include "models/model_object.h"
#include "render/front/r_matrix.h"
#include "render/front/r_viewport.h"
#include "render/lines/lines.h"
#include "render/r_draw_fixture.h"
#include "segment/segment.h"
#include "units/tie/unit_resource_tie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kelvo {
namespace {

void expect_vec4(const vec4_t& got, const vec4_t& want, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
    EXPECT_NEAR(got.w, want.w, tolerance);
}

void expect_matrix(const mat4_t& got, const mat4_t& want) {
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-5f) << "element " << i;
}

vec4_t scaled(const vec4_t& v, float s) {
    return {v.x * s, v.y * s, v.z * s, v.w * s};
}

class RppPacketsTest : public rpp_fixture {
  protected:
    void TearDown() override {
        own.clear();
        own_lists.clear();
        rpp_fixture::TearDown();
    }

    // The sun lit from straight above with distinct colours.
    void light_the_sun() {
        pp_scene_light_u* sun = rpp_sun_light.get();
        sun->ambient = {0.1f, 0.2f, 0.3f, 1.0f};
        sun->diffuse = {0.4f, 0.5f, 0.6f, 1.0f};
        sun->specular = {0.7f, 0.8f, 0.9f, 1.0f};
        sun->environment = {0.5f, 0.5f, 0.5f, 1.0f};
        sun->set_direction({0.0f, -1.0f, 0.0f});
    }

    // A slave of the sun in a list of its own, owned by the test.
    pp_scene_light_u* new_slave() {
        own_lists.emplace_back();
        init_default_model_packets(&own_lists.back());
        pp_scene_light_u* light = rpp_new_scene_light(&own_lists.back());
        own.emplace_back(light);
        return light;
    }

    std::vector<owner_ptr_t<parameter_packet_u>> own;
    std::vector<r_packet_list_t> own_lists;
    captured_messages_t messages;
};

TEST_F(RppPacketsTest, StandardListsHoldTheirPacketsSlotBySlot) {
    parameter_packet_u* const camera = rpp_camera.get();
    parameter_packet_u* const model = rpp_model.get();
    parameter_packet_u* const fog = rpp_fog.get();
    parameter_packet_u* const sun = rpp_sun_light.get();
    parameter_packet_u* const truck = rpp_truck_light.get();
    parameter_packet_u* const paint = rpp_paint.get();
    parameter_packet_u* const tex = rpp_texcoordinate.get();
    parameter_packet_u* const no_truck = rpp_no_truck_light.get();
    const struct {
        const char* name;
        const r_packet_list_t* list;
        std::vector<parameter_packet_u*> slots;
    } cases[] = {
        {"default", &rpp_list_default, {camera, model, fog, sun, truck, paint, tex}},
        {"no truck light",
         &rpp_list_no_truck_light,
         {camera, model, fog, sun, no_truck, paint, tex}},
        {"tunnel",
         &rpp_list_tunnel,
         {camera, model, fog, rpp_tunnel_light.get(), truck, paint, tex}},
        {"eye", &rpp_list_eye, {rpp_eye_camera.get(), model, fog, sun, no_truck, paint, tex}},
        {"marker",
         &rpp_list_marker,
         {camera, model, rpp_marker_fog.get(), rpp_marker_light.get(), rpp_marker_truck_light.get(),
          paint, tex}},
        {"map", &rpp_list_map, {rpp_map_camera.get(), model}},
        {"animated",
         &rpp_list_animated,
         {camera, model, fog, rpp_full_ambient_light.get(), no_truck, rpp_animated_paint.get(),
          rpp_animated_texcoordinate.get()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.list->count(), c.slots.size());
        for (uint32_t i = 0; i < c.list->count(); ++i) {
            EXPECT_NE(c.slots[i], nullptr);
            EXPECT_EQ((*c.list)[i].get(), c.slots[i]) << "slot " << i;
        }
    }

    // The initial values, the two masters and the line renderer's camera.
    pp_scene_light_u* tunnel = rpp_tunnel_light.get();
    expect_vec4(tunnel->ambient, {0.9f, 0.62f, 0.11f, 1.0f});
    expect_vec4(tunnel->diffuse, {0, 0, 0, 0});
    expect_vec4(tunnel->environment, {1, 1, 1, 1});
    EXPECT_TRUE(tunnel->is_master());
    EXPECT_TRUE(rpp_sun_light->is_master());
    EXPECT_FALSE(rpp_marker_light->is_master());
    expect_vec4(rpp_no_truck_light->diffuse, {0, 0, 0, 0});
    expect_vec4(rpp_full_ambient_light->ambient, {1, 1, 1, 1});
    expect_vec4(rpp_full_ambient_light->environment, {0, 0, 0, 0});
    EXPECT_EQ(r_packet_in_slot(*lines_proto()->packets, R_PACKET_CAMERA), camera);

    rpp_destroy();
    EXPECT_EQ(rpp_camera.get(), nullptr);
    EXPECT_EQ(rpp_full_ambient_light.get(), nullptr);
    EXPECT_EQ(rpp_list_default.count(), 0u);
    EXPECT_EQ(rpp_list_map.count(), 0u);
    EXPECT_EQ(pp_scene_light_u::first(), nullptr);
    EXPECT_EQ(pp_truck_light_u::first(), nullptr);
    ASSERT_TRUE(rpp_create()); // for the tear-down
}

// Segment parts of every packet-list kind draw with the default list, which holds the scene
// light, the vehicle light, the paint and the texture-coordinate packets; the lists leave with
// the packets.
TEST_F(RppPacketsTest, SegmentPacketListsAreTheDefaultListWhileThePacketsLive) {
    for (int32_t kind = 0; kind < SEGMENT_PACKET_KINDS; ++kind)
        EXPECT_EQ(segment_packet_list(kind), &rpp_list_default) << kind;
    rpp_destroy();
    for (int32_t kind = 0; kind < SEGMENT_PACKET_KINDS; ++kind)
        EXPECT_EQ(segment_packet_list(kind), nullptr) << kind;
    ASSERT_TRUE(rpp_create()); // for the tear-down
}

TEST_F(RppPacketsTest, ViewportReachesAllFourCamerasAndTheContext) {
    viewport_t viewport;
    viewport.left = 10;
    viewport.right = 410;
    viewport.top = 330;
    viewport.bottom = 30;
    viewport.z_near = 0.5f;
    viewport.z_far = 900.0f;
    viewport.fov_deg = 70.0f;
    viewport.aspect = 1.5f;
    for (auto* camera :
         {rpp_camera.get(), rpp_sky_camera.get(), rpp_map_camera.get(), rpp_eye_camera.get()})
        camera->flag = 0;
    log.clear();
    rpp_set_viewport(viewport, &context);
    for (const pp_frustum_camera_u* camera :
         {rpp_camera.get(), rpp_sky_camera.get(), rpp_map_camera.get(), rpp_eye_camera.get()}) {
        EXPECT_EQ(camera->flag, 1);
        EXPECT_EQ(camera->width, 400.0f);
        EXPECT_EQ(camera->height, 300.0f);
        EXPECT_EQ(camera->z_near, 0.5f);
        EXPECT_EQ(camera->z_far, 900.0f);
        EXPECT_EQ(camera->fov_deg, 70.0f);
        EXPECT_EQ(camera->aspect, 1.5f);
    }
    EXPECT_EQ(log.named("set_viewport"), std::vector<std::string>{"set_viewport 10 410 330 30"});
}

// A mirrored camera flips eye-space x on both camera packets and on the light directions
// derived from them, while the camera stack gets the unmirrored placement; the eye camera is
// never placed.
TEST_F(RppPacketsTest, MirroredCameraFlipsThePacketsButNotTheCameraStack) {
    light_the_sun();
    rpp_sun_light->set_direction({1.0f, -1.0f, 0.0f});
    pp_truck_light_u* truck = rpp_truck_light.get();
    truck->set_position_direction({3.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f});

    placement_t placement;
    placement.position = {1.0f, 2.0f, 3.0f};
    placement.orientation = quat_from_axis_angle(0.5f, vec3_t{0.0f, 1.0f, 0.0f});

    rpp_set_camera(placement, false);
    const mat4_t plain = rpp_camera->matrix;
    const mat4_t plain_inverse = rpp_camera->matrix_inv;
    const mat4_t plain_sky = rpp_sky_camera->matrix;
    const vec4_t plain_sun = rpp_sun_light->es_direction;
    const vec4_t plain_truck = truck->position;
    expect_matrix(plain, placement_inverse_matrix(placement));

    rpp_set_camera(placement, true);
    for (unsigned i = 0; i < 16; ++i) {
        const bool row_0 = i < 4;
        const bool column_0 = i % 4 == 0;
        EXPECT_FLOAT_EQ(rpp_camera->matrix[i], row_0 ? -plain[i] : plain[i]) << i;
        EXPECT_FLOAT_EQ(rpp_sky_camera->matrix[i], row_0 ? -plain_sky[i] : plain_sky[i]) << i;
        EXPECT_FLOAT_EQ(rpp_camera->matrix_inv[i], column_0 ? -plain_inverse[i] : plain_inverse[i])
            << i;
    }
    // The sky camera sits at the origin with the camera's orientation.
    EXPECT_NEAR(plain_sky[3], 0.0f, 1e-6f);
    EXPECT_NEAR(plain_sky[7], 0.0f, 1e-6f);
    EXPECT_NEAR(plain_sky[11], 0.0f, 1e-6f);

    expect_vec4(rpp_sun_light->es_direction, {-plain_sun.x, plain_sun.y, plain_sun.z, plain_sun.w});
    expect_vec4(truck->position, {-plain_truck.x, plain_truck.y, plain_truck.z, 1.0f});

    const mstack_t::entry_t& top = gfx_camera_stack().top_entry();
    expect_matrix(top.matrix, placement_inverse_matrix(placement));
    expect_matrix(top.inverse, placement_matrix(placement));

    mat4_t identity;
    identity.set_diagonal(1.0f);
    expect_matrix(rpp_eye_camera->matrix, identity);
}

TEST_F(RppPacketsTest, MapListHasTwoSlotsAndAnIndexBeyondThemIsFatal) {
    ASSERT_EQ(rpp_list_map.count(), RPP_MAP_LIST_SLOTS);
    pp_list_set_model(&rpp_list_map, rpp_model.get());
    EXPECT_DEATH(pp_list_set_scene_light(&rpp_list_map, rpp_sun_light.get()),
                 "Index outside array boundaries\\.");
    EXPECT_DEATH(pp_list_set_paint(&rpp_list_map, nullptr), "Index outside array boundaries\\.");
}

// The slot takes its new reference before dropping the old one, so storing the packet a slot
// already holds never lets the count touch zero.
TEST_F(RppPacketsTest, StoringTheHeldPacketKeepsItAlive) {
    r_packet_list_t list;
    init_default_model_packets(&list);
    ASSERT_EQ(list.count(), RPP_LIST_SLOTS);
    auto* paint = static_cast<ombpp_paint_u*>(create_unit_default(&ombpp_paint_u::descriptor));
    pp_list_set_paint(&list, paint);
    ASSERT_EQ(paint->ref_count, 1);
    pp_list_set_paint(&list, paint);
    EXPECT_EQ(paint->ref_count, 1);
    EXPECT_EQ(paint->flags & UNIT_FLAG_QUEUED, 0);
    EXPECT_EQ(list[R_PACKET_PAINT].get(), paint);
    pp_list_set_paint(&list, nullptr);
    EXPECT_EQ(list[R_PACKET_PAINT].stored(), nullptr);
    paint->destroy();

    // The marker list's fog is set the same way.
    owner_ptr_t<pp_fog_u> fog(static_cast<pp_fog_u*>(create_unit_default(&pp_fog_u::descriptor)));
    rpp_set_marker_fog(fog.get());
    EXPECT_EQ(rpp_list_marker[R_PACKET_FOG].get(), fog.get());
    rpp_set_marker_fog(rpp_marker_fog.get());
}

TEST_F(RppPacketsTest, PerObjectCreatorsFillTheirSlots) {
    light_the_sun();
    r_packet_list_t list;
    init_default_model_packets(&list);
    owner_ptr_t<ombpp_model_u> model(rpp_new_model_packet(&list));
    owner_ptr_t<ombpp_paint_u> paint(rpp_new_paint_packet(&list));
    owner_ptr_t<pp_scene_light_u> light(rpp_new_scene_light(&list));
    ASSERT_NE(model.get(), nullptr);
    ASSERT_NE(paint.get(), nullptr);
    ASSERT_NE(light.get(), nullptr);
    EXPECT_EQ(list[R_PACKET_MODEL].get(), model.get());
    EXPECT_EQ(list[R_PACKET_PAINT].get(), paint.get());
    EXPECT_EQ(list[R_PACKET_SCENE_LIGHT].get(), light.get());
    EXPECT_EQ(list[R_PACKET_CAMERA].get(), rpp_camera.get());
    EXPECT_EQ(list[R_PACKET_VEHICLE_LIGHT].get(), rpp_truck_light.get());
    // The new light is a slave of the sun and took its values at once.
    EXPECT_EQ(light->master_light(), rpp_sun_light.get());
    expect_vec4(light->diffuse, rpp_sun_light->diffuse);
    expect_vec4(light->es_direction, rpp_sun_light->es_direction);
}

// A model object takes a default list of its own with its own model packet in slot 1.
TEST_F(RppPacketsTest, AttachedModelPacketsBelongToTheObject) {
    resource_unit_tie_t::install();
    ASSERT_TRUE(model_classes_apply(0));
    ASSERT_TRUE(model_object_classes_apply(0));
    owner_ptr_t<model_object_u> held(
        static_cast<model_object_u*>(create_unit_default(&model_object_u::descriptor)));
    model_object_u* object = held.get();
    ASSERT_NE(object, nullptr);
    EXPECT_FALSE(rpp_attach_model_packets(nullptr));
    ASSERT_TRUE(rpp_attach_model_packets(object));
    r_packet_list_t* list = object->packets;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), RPP_LIST_SLOTS);
    pp_model_u* own_model = object->main_packet.get();
    ASSERT_NE(own_model, nullptr);
    EXPECT_NE(own_model, static_cast<pp_model_u*>(rpp_model.get()));
    EXPECT_EQ((*list)[R_PACKET_MODEL].get(), own_model);
    EXPECT_EQ((*list)[R_PACKET_CAMERA].get(), rpp_camera.get());
    EXPECT_EQ((*list)[R_PACKET_SCENE_LIGHT].get(), rpp_sun_light.get());
    held.reset();
    model_object_classes_apply(1);
    model_classes_apply(1);
    unit_resource_tie_delete();
}

// A switch-over whose last step overshoots 0.8 s lands exactly on the target intensity times
// the new master's colours; halfway it mixes both masters by the elapsed time.
TEST_F(RppPacketsTest, CrossFadeLandsExactlyOnTheTargetColours) {
    light_the_sun();
    pp_scene_light_u* tunnel = rpp_tunnel_light.get();
    tunnel->set_direction({0.0f, 0.0f, -1.0f});
    pp_scene_light_u* light = new_slave();
    light->set_intensity(0.3f); // intensity 0.5
    ASSERT_FLOAT_EQ(light->intensity, 0.5f);
    const vec4_t sun_ambient = rpp_sun_light->ambient;

    light->switch_master(tunnel, 0.75f);
    light->update_master_blend(0.4f);
    const float a = 0.4f * 1.25f;
    const float b = 1.0f - a;
    expect_vec4(light->ambient,
                {a * 0.75f * 0.9f + b * 0.5f * sun_ambient.x,
                 a * 0.75f * 0.62f + b * 0.5f * sun_ambient.y,
                 a * 0.75f * 0.11f + b * 0.5f * sun_ambient.z, a * 0.75f + b * 0.5f});
    EXPECT_TRUE(light->switching);
    // While switching the light stores a new intensity but does not follow.
    const vec4_t mixed = light->ambient;
    light->set_intensity(0.1f);
    EXPECT_FLOAT_EQ(light->intensity, 0.3f);
    expect_vec4(light->ambient, mixed, 0.0f);

    light->update_master_blend(0.55f);
    EXPECT_FALSE(light->switching);
    EXPECT_EQ(light->master_light(), tunnel);
    EXPECT_EQ(light->new_master.stored(), nullptr);
    EXPECT_EQ(light->intensity, 0.75f);
    EXPECT_EQ(light->ambient.x, 0.75f * tunnel->ambient.x);
    EXPECT_EQ(light->ambient.y, 0.75f * tunnel->ambient.y);
    EXPECT_EQ(light->ambient.z, 0.75f * tunnel->ambient.z);
    EXPECT_EQ(light->diffuse.x, 0.0f);
    EXPECT_EQ(light->environment.x, 0.75f * tunnel->environment.x);
    expect_vec4(light->es_direction, tunnel->es_direction, 0.0f);
}

TEST_F(RppPacketsTest, IntensityIsTheValuePlusAFifthAndIgnoresSmallSteps) {
    light_the_sun();
    pp_scene_light_u* light = new_slave();
    light->set_intensity(0.8f);
    EXPECT_FLOAT_EQ(light->intensity, 1.0f);
    light->set_intensity(0.3f);
    EXPECT_FLOAT_EQ(light->intensity, 0.5f);
    expect_vec4(light->diffuse, scaled(rpp_sun_light->diffuse, 0.5f));
    light->set_intensity(0.305f); // within 0.01 of the stored intensity
    EXPECT_FLOAT_EQ(light->intensity, 0.5f);
    light->set_intensity(0.315f);
    EXPECT_FLOAT_EQ(light->intensity, 0.515f);
    // A step of exactly 0.01 is taken (the numbers are exact in float at this size).
    const float value = -0.18f;
    const float wanted = value + 0.2f;
    light->intensity = wanted - 0.01f;
    ASSERT_EQ(wanted - light->intensity, 0.01f);
    light->set_intensity(value);
    EXPECT_EQ(light->intensity, wanted);
}

// A switch-over ends when its time reaches 0.8 s exactly.
TEST_F(RppPacketsTest, CrossFadeEndsAtExactlyItsBlendTime) {
    light_the_sun();
    pp_scene_light_u* tunnel = rpp_tunnel_light.get();
    pp_scene_light_u* light = new_slave();
    light->switch_master(tunnel, 1.0f);
    light->update_master_blend(0.4f);
    EXPECT_TRUE(light->switching);
    light->update_master_blend(0.4f);
    EXPECT_FALSE(light->switching);
    EXPECT_EQ(light->master_light(), tunnel);
}

// A slave refuses a direction with one error in the program's life; the master's direction
// reaches its slaves.
TEST_F(RppPacketsTest, SlaveRefusesADirectionWithOneTimeError) {
    light_the_sun();
    pp_scene_light_u* light = new_slave();
    light->set_direction({1.0f, 0.0f, 0.0f});
    light->set_direction({0.0f, 0.0f, 1.0f});
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{
                  "Someone tried to update direction of slave light... Ignoring the request."});
    expect_vec4(light->es_direction, {0.0f, -1.0f, 0.0f, 0.0f});

    rpp_sun_light->set_direction({0.0f, 0.0f, 2.0f});
    expect_vec4(light->es_direction, {0.0f, 0.0f, 1.0f, 0.0f});
    EXPECT_EQ(light->world_direction.z, 2.0f);
}

// Eye-space values follow the camera only when the lights are updated; the vehicle light's
// position and spot direction go into eye space.
TEST_F(RppPacketsTest, EyeSpaceFollowsTheCameraOnUpdate) {
    light_the_sun();
    placement_t turned; // a quarter turn about y: world -x is eye z
    turned.orientation = quat_from_axis_angle(std::numbers::pi_v<float> / 2, vec3_t{0, 1, 0});
    rpp_sun_light->set_direction({-1.0f, 0.0f, 0.0f});
    const vec4_t before = rpp_sun_light->es_direction;
    rpp_camera->set_placement(turned);
    expect_vec4(rpp_sun_light->es_direction, before, 0.0f);
    pp_scene_light_u::update_lights(nullptr);
    const mat4_t& view = rpp_camera->matrix;
    expect_vec4(rpp_sun_light->es_direction, {-view[0], -view[4], -view[8], 0.0f});
    EXPECT_NEAR(std::fabs(rpp_sun_light->es_direction.z), 1.0f, 1e-5f);

    placement_t moved;
    moved.position = {0.0f, 0.0f, 5.0f};
    rpp_set_camera(moved, false);
    pp_truck_light_u* truck = rpp_truck_light.get();
    truck->set_position_direction({1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, -4.0f});
    expect_vec4(truck->position, {1.0f, 2.0f, -2.0f, 1.0f});
    EXPECT_FLOAT_EQ(truck->spot_direction.z, -1.0f);
}

TEST_F(RppPacketsTest, CloneCopiesTheBaseAttributesAndJoinsTheList) {
    light_the_sun();
    pp_scene_light_u* light = new_slave();
    owner_ptr_t<unit_base_t> copy(light->clone());
    auto* clone = static_cast<pp_scene_light_u*>(copy.get());
    ASSERT_NE(clone, nullptr);
    expect_vec4(clone->diffuse, light->diffuse, 0.0f);
    EXPECT_EQ(clone->master_light(), nullptr);
    EXPECT_EQ(clone->intensity, 1.0f);
    pp_scene_light_u* last = pp_scene_light_u::first();
    while (last->next_light())
        last = last->next_light();
    EXPECT_EQ(last, clone);
    copy.reset();
    for (pp_scene_light_u* l = pp_scene_light_u::first(); l; l = l->next_light())
        EXPECT_NE(l, clone);
}

// Without the world's camera eye space is world space.
TEST_F(RppPacketsTest, WithoutTheCameraEyeSpaceIsWorldSpace) {
    owner_ptr_t<pp_frustum_camera_u> camera_packet(std::move(rpp_camera));
    ASSERT_EQ(rpp_camera.get(), nullptr);
    rpp_sun_light->set_direction({0.0f, 0.0f, -2.0f});
    expect_vec4(rpp_sun_light->es_direction, {0.0f, 0.0f, -1.0f, 0.0f});
    rpp_truck_light->set_position_direction({1.0f, 2.0f, 3.0f}, {0.0f, 3.0f, 0.0f});
    expect_vec4(rpp_truck_light->position, {1.0f, 2.0f, 3.0f, 1.0f});
    EXPECT_FLOAT_EQ(rpp_truck_light->spot_direction.y, 1.0f);
    rpp_camera = std::move(camera_packet);
}

TEST(Vec4LerpTest, MixesComponentwise) {
    vec4_t out;
    vec4_lerp({1, 2, 3, 4}, {5, 6, 7, 8}, out, 0.25f);
    expect_vec4(out, {4, 5, 6, 7});
}

} // namespace
} // namespace kelvo
