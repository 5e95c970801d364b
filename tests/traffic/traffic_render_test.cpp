// Drawing the traffic: the look and the wheels by distance class and pass, and the shadow and
// headlight decals in their client-memory blocks.
#include "traffic/traffic_models_fixture.h"

#include "effects/packets/rpp_packets.h"
#include "kernel/math/quaternion.h"
#include "render/draw/r_proto.h"
#include "render/draw/r_vertex_format.h"
#include "render/front/r_viewport.h"
#include "world/items/road_item.h"

#include <cmath>

namespace kelvo {
namespace {

// An item whose baked shadow darkens everything on it to 0.4.
class shaded_item_u : public test_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&shaded_item_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit shaded_item_u(unit_system_t* system) : test_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    float light_factor(const vec3_t&) override { return 0.4f; }
};
inline const unit_descriptor_t shaded_item_u::descriptor =
    unit_describe("shaded_item", "shaded_item_u", &unit_create<shaded_item_u>,
                  &test_item_u::descriptor, shaded_item_u::attributes);

class traffic_render_test : public traffic_models_fixture {
  protected:
    void TearDown() override {
        item.reset();
        traffic_models_fixture::TearDown();
    }
    // One car model with four wheels and a low-detail look, the car handed out with its
    // instances on an item whose segment is active.
    traffic_car_t* drawn_car() {
        write_file("/def/car_colors.def", "def colors {\n color_count: 1\n color0: 1\n}\n");
        write_wheel("wf", 0.35f);
        write_car("/vehicle/ai/sedan", {"wheel_f_0", "wheel_f_1", "wheel_r_0", "wheel_r_1"},
                  " speed: 12\n wheel_f: \"wf\"\n wheel_r: \"wf\"\n");
        write_model("/vehicle/low/low", {"body"});
        traffic->init();
        EXPECT_EQ(traffic->models.count(), 1u);
        if (traffic->models.count() != 1)
            return nullptr;
        traffic->models[0]->low_model_desc = get_model_desc_resource(string("/vehicle/low/low.kmd"));
        const int32_t n = traffic->alloc_vehicle();
        EXPECT_GE(n, 0);
        traffic_car_t* c = traffic->car(n);
        item = static_cast<test_item_u*>(system.create_unit(&test_item_u::descriptor));
        c->item = item.get();
        traffic->create_vehicle_instances(c);
        EXPECT_NE(c->low_instance.get(), nullptr);
        c->draw_position = {0, 0, -10};
        return c;
    }
    static bool placed_at(model_object_u* object, const vec3_t& at) {
        const vec3_t p = object->node.world().position;
        return std::fabs(p.x - at.x) < 1e-3f && std::fabs(p.y - at.y) < 1e-3f &&
               std::fabs(p.z - at.z) < 1e-3f;
    }
    void push_view() {
        gfx_view_push({.left = 0, .right = 800, .top = 600, .bottom = 0, .z_near = 1,
                       .z_far = 30, .fov_deg = 90});
    }

    owner_ptr_t<test_item_u> item;
};

// Distance classes 3 and 2 show the body with its wheels, 1 the low look alone, 0 nothing; the
// reflection pass shows only class 3, with the low look. Shown cars leave a shadow quad.
TEST_F(traffic_render_test, look_by_distance_class) {
    traffic_car_t* c = drawn_car();
    ASSERT_NE(c, nullptr);
    push_view();
    const vec3_t away = {0, 0, 500};
    const vec3_t wheel0 = c->draw_position + c->wheel_locators[0];
    enum { NONE, BODY, LOW };
    struct {
        uint32_t detail;
        bool reflection;
        int shown;
        bool wheels;
    } table[] = {
        {3, false, BODY, true}, {2, false, BODY, true}, {1, false, LOW, false},
        {0, false, NONE, false}, {2, true, NONE, false}, {3, true, LOW, true},
    };
    for (const auto& row : table) {
        for (model_object_u* o : {c->body_instance.get(), c->low_instance.get(),
                                  c->wheel_instances[0].get(), c->wheel_instances[3].get()})
            o->node.set_local({away, {1, 0, 0, 0}}), o->node.update_world();
        for (model_object_u* o : {c->body_instance.get(), c->low_instance.get()})
            o->protos[0]->flags &= ~R_PROTO_QUEUED;
        c->detail = row.detail;
        traffic->render(row.reflection);
        SCOPED_TRACE(testing::Message() << row.detail << " " << row.reflection);
        EXPECT_EQ(placed_at(c->body_instance.get(), c->draw_position), row.shown == BODY);
        EXPECT_EQ(placed_at(c->low_instance.get(), c->draw_position), row.shown == LOW);
        EXPECT_EQ((c->body_instance->protos[0]->flags & R_PROTO_QUEUED) != 0, row.shown == BODY);
        EXPECT_EQ((c->low_instance->protos[0]->flags & R_PROTO_QUEUED) != 0, row.shown == LOW);
        EXPECT_EQ(placed_at(c->wheel_instances[0].get(), wheel0), row.wheels);
        EXPECT_EQ(traffic->shadow_decals.index_count, row.shown == NONE ? 0u : 6u);
        if (row.shown != NONE) {
            EXPECT_EQ(c->visible, 1);
        }
    }
    // A car out of view is not visible and keeps its wheels where they were.
    c->detail = 3;
    c->draw_position = {0, 0, 20};
    traffic->render(false);
    EXPECT_EQ(c->visible, 0);
    EXPECT_FALSE(placed_at(c->wheel_instances[0].get(), c->draw_position + c->wheel_locators[0]));
    // A driving car whose item's segment is not active is skipped; a crashed one is drawn.
    owner_ptr_t<road_item_u> road(static_cast<road_item_u*>(system.create_unit(&road_item_u::descriptor)));
    c->item = road.get();
    c->draw_position = {0, 0, -10};
    traffic->render(false);
    EXPECT_EQ(c->visible, 0);
    EXPECT_EQ(traffic->shadow_decals.index_count, 0u);
    c->state = 1;
    traffic->render(false);
    EXPECT_EQ(traffic->shadow_decals.index_count, 6u);
    gfx_view_pop();
}

// The scene light of a car of distance class 1 or more switches over to the tunnel light in a
// tunnel and back to the sun outside; a car of class 0 keeps its light as it is.
TEST_F(traffic_render_test, scene_light_in_tunnels) {
    traffic_car_t* c = drawn_car();
    ASSERT_NE(c, nullptr);
    pp_scene_light_u* light = c->light_packet.get();
    ASSERT_NE(light, nullptr);
    ASSERT_NE(rpp_tunnel_light.get(), nullptr);
    ASSERT_EQ(light->master_light(), rpp_sun_light.get());
    owner_ptr_t<road_item_u> tunnel(
        static_cast<road_item_u*>(system.create_unit(&road_item_u::descriptor)));
    tunnel->left.railing = ROAD_TUNNEL_RAILING;
    c->item = tunnel.get();
    auto drive = [&](float seconds) {
        for (float clock = 0.0f; clock < seconds; clock += 0.01f)
            traffic->update(0.01f);
    };
    c->position = c->reference_position = {0, 0, 300}; // class 0
    drive(1.0f);
    EXPECT_EQ(c->detail, 0u);
    EXPECT_EQ(light->master_light(), rpp_sun_light.get());
    EXPECT_FALSE(light->switching);
    c->position = c->reference_position = {0, 0, 200}; // class 1
    drive(1.0f);
    EXPECT_EQ(c->detail, 1u);
    EXPECT_EQ(light->master_light(), rpp_tunnel_light.get());
    EXPECT_FALSE(light->switching);
    owner_ptr_t<road_item_u> open_road(
        static_cast<road_item_u*>(system.create_unit(&road_item_u::descriptor)));
    c->item = open_road.get();
    drive(1.0f);
    EXPECT_EQ(light->master_light(), rpp_sun_light.get());
}

// Under the sun a car whose route is known takes the item's baked shadow at its place as its
// light's intensity (plus the light's 0.2), one whose route is not yet known full light.
TEST_F(traffic_render_test, scene_light_takes_the_shadow) {
    traffic_car_t* c = drawn_car();
    ASSERT_NE(c, nullptr);
    pp_scene_light_u* light = c->light_packet.get();
    ASSERT_NE(light, nullptr);
    ASSERT_EQ(light->master_light(), rpp_sun_light.get());
    owner_ptr_t<shaded_item_u> shaded(
        static_cast<shaded_item_u*>(system.create_unit(&shaded_item_u::descriptor)));
    c->item = shaded.get();
    for (const uint8_t known : {1, 0, 1}) {
        c->route_known = known;
        traffic->update_scene_light(c, 0.01f);
        EXPECT_FALSE(light->switching);
        EXPECT_FLOAT_EQ(light->intensity, known ? 0.6f : 1.2f) << int(known);
    }
    c->item.reset();
}

// The decal quads: a shadow of 1.1 x the box under every upright car, a 8 x 20 m light patch
// ahead of cars with headlights, nothing under a crashed car on its side and no light when a
// crashed car has left its drawn height. The blocks' callbacks hand out the frame's counts.
TEST_F(traffic_render_test, decal_quads) {
    EXPECT_EQ(traffic->index_buffer[6], 4u);
    EXPECT_EQ(traffic->index_buffer[9], 6u);
    EXPECT_EQ(traffic->index_buffer[11], 7u);
    EXPECT_FLOAT_EQ(traffic->shadow_vertices[5].v, 1.0f); // (0, 1) second
    EXPECT_FLOAT_EQ(traffic->light_vertices[5].u, 1.0f);  // (1, 0) second
    EXPECT_EQ(traffic->light_vertices[7].color, 0xFFFFFFFFu);

    traffic_car_t car;
    car.box_size = {2, 1.5f, 4};
    const quat_t upright = {1, 0, 0, 0};
    const quat_t on_side = quat_from_axis_angle(1.5707964f, {0, 0, 1});
    struct {
        uint32_t state, lights;
        quat_t rotation;
        float body_y; // the pose's height; the car is drawn at 0
        uint32_t shadows, lights_drawn;
    } table[] = {
        {0, 0, upright, 0, 1, 0},   {0, 1, upright, 0, 1, 1}, {1, 1, upright, 0.2f, 1, 1},
        {1, 1, upright, 0.3f, 1, 0}, {1, 1, on_side, 0, 0, 0},
    };
    for (const auto& row : table) {
        traffic->shadow_decals.vertex_count = traffic->shadow_decals.index_count = 0;
        traffic->light_decals.vertex_count = traffic->light_decals.index_count = 0;
        car.state = row.state;
        car.lights = row.lights;
        traffic->add_decals(&car, {{0, row.body_y, 0}, row.rotation});
        EXPECT_EQ(traffic->shadow_decals.index_count, 6 * row.shadows);
        EXPECT_EQ(traffic->light_decals.index_count, 6 * row.lights_drawn);
        EXPECT_EQ(traffic->shadow_decals.vertex_count, 4 * row.shadows);
    }
    traffic->shadow_decals.vertex_count = traffic->shadow_decals.index_count = 0;
    traffic->light_decals.vertex_count = traffic->light_decals.index_count = 0;
    car.state = 0;
    traffic->add_decals(&car, {{0, 0, 0}, upright});
    const vec3_t shadow[4] = {{-1.1f, 0.05f, -2.2f}, {1.1f, 0.05f, -2.2f}, {-1.1f, 0.05f, 2.2f},
                              {1.1f, 0.05f, 2.2f}};
    const vec3_t light[4] = {{-4, 0.15f, -22.4f}, {4, 0.15f, -22.4f}, {-4, 0.15f, -2.4f},
                             {4, 0.15f, -2.4f}};
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(vec3_distance_sq(traffic->shadow_vertices[k].position, shadow[k]), 0, 1e-8f);
        EXPECT_NEAR(vec3_distance_sq(traffic->light_vertices[k].position, light[k]), 0, 1e-8f);
    }
    buffer_ref_t ref;
    ref.data = &traffic->light_decals;
    const r_data_span_t vertices = traffic_u::decal_vertices(ref);
    const r_data_span_t indices = traffic_u::decal_indices(ref);
    EXPECT_EQ(vertices.start, reinterpret_cast<uintptr_t>(traffic->light_vertices));
    EXPECT_EQ(vertices.count, 4u);
    EXPECT_EQ(indices.start, reinterpret_cast<uintptr_t>(traffic->index_buffer));
    EXPECT_EQ(indices.count, 6u);

    // The blocks hold every car: one quad each, never past their ends.
    traffic->shadow_decals.vertex_count = traffic->shadow_decals.index_count = 0;
    for (uint32_t i = 0; i < TRAFFIC_SHADOW_QUADS + 3; ++i)
        traffic->add_decals(&car, {{0, 0, 0}, upright});
    EXPECT_EQ(traffic->shadow_decals.vertex_count, 4 * TRAFFIC_SHADOW_QUADS);
}

} // namespace
} // namespace kelvo
