// Signs: facing and slope of a placed sign, its physics from the sign model's collision (a
// dynamic sign knocked over in ODE, a collision model without primitives, a model index past the
// table), picking a place on a road, the overlays' models and looks, and what a placed sign
// draws: its model near the camera or only its lamps far away, its ground decal at night.
#include "../../tools/modelwrite.h"
#include "effects/decals/decal.h"
#include "effects/packets/rpp_packets.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/util/triangle_subheap.h"
#include "models/model_resource.h"
#include "physics/physics.h"
#include "physics/physics_frames.h"
#include "render/draw/r_proto.h"
#include "render/front/r_viewport.h"
#include "world/item_models_fixture.h"
#include "world/items/road_item.h"
#include "world/items/sign_item.h"
#include "world/map_file.h"
#include "world/world_ctrl_fixture.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace kelvo {
namespace {

vec3_t forward_of(const quat_t& q) {
    return quat_rotate_vec3({0, 0, -1}, q);
}
vec3_t up_of(const quat_t& q) {
    return quat_rotate_vec3({0, 1, 0}, q);
}

class sign_item_test : public world_ctrl_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_ctrl_fixture::SetUp());
        world->resource_server =
            static_cast<resource_server_u*>(units.create_unit(&resource_server_u::descriptor));
        ASSERT_NE(world->resource_server.get(), nullptr);
        ASSERT_TRUE(world->resource_server->sign_models.grow_by(2));
    }
    void TearDown() override {
        signs.clear();
        world.reset();
        world_ctrl_fixture::TearDown();
    }
    sign_item_u* new_sign(float side_offset, float t = 0.5f) {
        auto* sign = static_cast<sign_item_u*>(units.create_unit(&sign_item_u::descriptor));
        signs.prepend_move(signs.count(), owner_ptr_t<sign_item_u>(sign));
        sign->side_offset = side_offset;
        sign->position_coef = t;
        return sign;
    }
    // A straight curve of 100 m along +x rising by rise.
    void place(sign_item_u* sign, float rise = 0) {
        const vec3_t end = {100, rise, 0};
        const vec3_t tangent = {100.0f / 3, rise / 3, 0};
        sign_item_u::place(sign, {0, 0, 0}, tangent, end, tangent, nullptr, false, "Road 4");
    }
    model_coll_u* collision(const model_write::collision_t& c, const char* path = "/sign.kmc") {
        std::ofstream(host_path(path), std::ios::binary) << model_write::write_collision(c);
        return get_model_coll_resource(string(path));
    }

    array_dyn_t<owner_ptr_t<sign_item_u>> signs;
};

// Owning a sign marks the unit as owned and leaves the sign's own flag word (its arrows and
// directions) as it was; giving it up clears only the mark.
TEST_F(sign_item_test, ownership_marks_the_unit_not_the_sign_flag_word) {
    auto* sign = static_cast<sign_item_u*>(units.create_unit(&sign_item_u::descriptor));
    sign->flags = SIGN_FOLLOW_ROAD | 0x3;
    owner_ptr_t<sign_item_u> held(sign);
    EXPECT_EQ(sign->flags, SIGN_FOLLOW_ROAD | 0x3);
    EXPECT_NE(static_cast<unit_base_t*>(sign)->flags & UNIT_FLAG_OWNED, 0);
    sign_item_u* released = held.release();
    ASSERT_EQ(released, sign);
    EXPECT_EQ(static_cast<unit_base_t*>(sign)->flags & UNIT_FLAG_OWNED, 0);
    EXPECT_EQ(sign->flags, SIGN_FOLLOW_ROAD | 0x3);
    held = sign;
}

// A sign on the right faces along the road, one on the left against it; yaw turns either about
// its own vertical axis; on a 10 % slope it stands upright unless it follows the road.
TEST_F(sign_item_test, facing_and_slope) {
    const struct {
        float offset, yaw, rise;
        uint32_t flags;
        vec3_t forward, up;
    } cases[] = {
        {3, 0, 0, 0, {1, 0, 0}, {0, 1, 0}},
        {-3, 0, 0, 0, {-1, 0, 0}, {0, 1, 0}},
        {3, 90, 0, 0, {0, 0, -1}, {0, 1, 0}},
        {-3, 90, 0, 0, {0, 0, 1}, {0, 1, 0}},
        {3, 0, 10, 0, {1, 0, 0}, {0, 1, 0}},
        {3, 0, 10, SIGN_FOLLOW_ROAD, {0.995037f, 0.0995037f, 0}, {-0.0995037f, 0.995037f, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " " << c.yaw << " " << c.flags);
        sign_item_u* sign = new_sign(c.offset);
        sign->yaw = c.yaw;
        sign->flags = c.flags;
        sign->height = 0.5f;
        place(sign, c.rise);
        const vec3_t f = forward_of(sign->placement.orientation);
        const vec3_t u = up_of(sign->placement.orientation);
        EXPECT_NEAR(f.x, c.forward.x, 1e-4f);
        EXPECT_NEAR(f.y, c.forward.y, 1e-4f);
        EXPECT_NEAR(f.z, c.forward.z, 1e-4f);
        EXPECT_NEAR(u.x, c.up.x, 1e-4f);
        EXPECT_NEAR(u.y, c.up.y, 1e-4f);
        // Beside the curve's middle, to the right of +x being +z.
        EXPECT_NEAR(sign->placement.position.x, 50, 1e-3f);
        EXPECT_NEAR(sign->placement.position.y, c.rise / 2 + 0.5f, 1e-3f);
        EXPECT_NEAR(sign->placement.position.z, c.offset * std::cos(std::atan(c.rise / 100)),
                    1e-3f);
    }
    // Turning a placed sign by 90 degrees gives the placement a sign made with yaw 90 has.
    sign_item_u* turned = new_sign(3);
    place(turned);
    sign_item_u::rotate(turned, 90);
    EXPECT_EQ(turned->yaw, 90.0f);
    EXPECT_NEAR(forward_of(turned->placement.orientation).z, -1, 1e-4f);
}

// A dynamic sign sleeps where it was placed, falls over when a box hits it, loses its lamps, and
// stands again when its road's segment is switched off.
TEST_F(sign_item_test, dynamic_sign_knocked_over) {
    ASSERT_TRUE(world->init());
    physics_scene_t* scene = world->physics_scene.get();
    model_write::collision_t pole;
    model_write::primitive_t box;
    box.centre = {0, 1.5f, 0};
    box.sides = {0.2f, 3, 0.2f};
    pole.materials = {0};
    pole.primitives = {box};
    sign_model_t& entry = world->resource_server->sign_models[1];
    entry.collision = collision(pole);
    ASSERT_NE(entry.collision.get(), nullptr);
    entry.dynamic = true;

    // The ground.
    physics_shape_t* ground = scene->create_shape();
    const placement_t below = {{0, -0.5f, 0}, {1, 0, 0, 0}};
    ASSERT_TRUE(make_box_world(&below, ground, {400, 1, 400}, nullptr));

    sign_item_u* sign = new_sign(3);
    sign->model = 1;
    place(sign);
    ASSERT_NE(sign->actor.get(), nullptr);
    ASSERT_EQ(sign->shapes.count(), 1u);
    EXPECT_EQ(sign->shapes[0]->group, SIGN_COLLISION_GROUP);
    EXPECT_EQ(sign->shapes[0]->material, SIGN_MATERIAL);
    EXPECT_NEAR(sign->actor->mass_offset.y, 0.6f * 3, 1e-4f);
    EXPECT_TRUE(sign->actor->is_sleeping());
    world->physics_server->advance(1.0f);
    EXPECT_TRUE(sign->actor->is_sleeping());
    sign_item_u::render(sign);
    EXPECT_FALSE(sign->moved);

    // A heavy box thrown at the pole's top.
    physics_actor_dynamic_t* ram = scene->create_dynamic_actor();
    physics_shape_t* ram_shape = scene->create_shape();
    ASSERT_TRUE(make_box_world(nullptr, ram_shape, {1, 1, 1}, ram));
    ram->set_mass_box(500, {1, 1, 1});
    set_pose_world(ram, {{46, 2.5f, 3}, {1, 0, 0, 0}});
    set_linear_velocity_world(ram, {15, 0, 0});
    for (int i = 0; i < 90; ++i)
        world->physics_server->advance(1.0f / 30);
    sign_item_u::render(sign);
    EXPECT_TRUE(sign->moved);
    const vec3_t up = up_of(get_pose_world(sign->actor.get()).orientation);
    EXPECT_LT(up.y, 0.5f) << "the sign still stands";

    sign_item_u::reset_placement(sign);
    EXPECT_FALSE(sign->moved);
    EXPECT_TRUE(sign->actor->is_sleeping());
    EXPECT_NEAR(get_pose_world(sign->actor.get()).position.x, sign->placement.position.x, 1e-4f);
    EXPECT_NEAR(up_of(get_pose_world(sign->actor.get()).orientation).y, 1, 1e-4f);

    delete ram_shape;
    delete ram;
    delete ground;
}

// A collision model without primitives keeps the centre of mass where it is; a model index past
// the table names the road and leaves the sign without physics, its index kept.
TEST_F(sign_item_test, empty_collision_and_foreign_model) {
    ASSERT_TRUE(world->init());
    model_write::collision_t nothing;
    nothing.materials = {0};
    sign_model_t& entry = world->resource_server->sign_models[0];
    entry.collision = collision(nothing);
    ASSERT_NE(entry.collision.get(), nullptr);
    sign_item_u* sign = new_sign(3);
    place(sign);
    ASSERT_NE(sign->actor.get(), nullptr);
    EXPECT_EQ(sign->shapes.count(), 0u);
    EXPECT_EQ(sign->actor->mass_offset.y, 0.0f);
    EXPECT_EQ(sign->actor->mass_offset.z, 0.0f);

    // A first primitive without a height of its own (a plane) takes the default height.
    model_write::collision_t flat;
    flat.materials = {0};
    model_write::primitive_t plane;
    plane.kind = MODEL_PRIM_PLANE;
    flat.primitives = {plane};
    entry.collision = collision(flat, "/plane.kmc");
    sign_item_u* on_plane = new_sign(3);
    place(on_plane);
    ASSERT_NE(on_plane->actor.get(), nullptr);
    EXPECT_FLOAT_EQ(on_plane->actor->mass_offset.y, 0.6f * SIGN_DEFAULT_HEIGHT);

    sign_item_u* foreign = new_sign(3);
    foreign->model = 9;
    messages.lines.clear();
    place(foreign);
    EXPECT_EQ(foreign->actor.get(), nullptr);
    EXPECT_EQ(foreign->model_object.get(), nullptr);
    EXPECT_EQ(foreign->model, 9u);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("Road 4"), std::string::npos);
}

// Picking a point: the curve parameter by bisection and the signed distance from the road;
// points before the start or past the end change nothing.
TEST_F(sign_item_test, place_on_road) {
    node_item_u* a = add_node({0, 0, 0});
    node_item_u* b = add_node({100, 0, 0});
    auto* road = static_cast<road_item_u*>(create_new_item(KDOP_ITEM_ROAD));
    world->items.prepend_move(0, owner_ptr_t<kdop_item_u>(road));
    road->link_nodes(a, b);
    sign_item_u* sign = new_sign(7, 0.9f);
    const struct {
        vec3_t point;
        float t, offset;
    } cases[] = {
        {{30, 2, 4}, 0.3f, 4},       {{75, 0, -2.5f}, 0.75f, -2.5f}, {{120, 0, 0}, 0.75f, -2.5f},
        {{100, 0, 3}, 0.75f, -2.5f}, {{-5, 0, 1}, 0.75f, -2.5f},     {{0.005f, 0, 1}, 0.75f, -2.5f},
    };
    for (const auto& c : cases) {
        sign_item_u::place_on_road(road, c.point, sign);
        EXPECT_NEAR(sign->position_coef, c.t, 1e-3f) << c.point.x;
        EXPECT_NEAR(sign->side_offset, c.offset, 1e-2f) << c.point.x;
    }
}

// The overlay's model and look for each kind: board names without their first component, the
// compass and arrow looks, nothing for empty entries.
TEST_F(sign_item_test, overlay_models_and_looks) {
    owner_ptr_t<city_data_u> town(
        static_cast<city_data_u*>(units.create_unit(&city_data_u::descriptor)));
    ASSERT_TRUE(unit_set_name(true, "city.hill", town.get()));
    sign_item_u* sign = new_sign(1);
    sign->board_texts_2[1] = town.get();
    sign->flags = (2u << (SIGN_DIRECTION_SHIFT + 4)) | (3u << 4) | (5u << SIGN_DIRECTION_SHIFT);
    const struct {
        uint32_t type, board;
        const char* path; // null: nothing shown
        const char* look;
    } cases[] = {
        {SIGN_OVERLAY_TEXT_2, 1, "/model/sign/overlay/city.kmd", "hill"},
        {SIGN_OVERLAY_TEXT_1, 1, nullptr, ""},
        {SIGN_OVERLAY_ROAD, 0, nullptr, ""},
        {SIGN_OVERLAY_DIRECTION, 1, "/model/sign/overlay/dir.kmd", "east"},
        {SIGN_OVERLAY_DIRECTION, 2, nullptr, ""},
        {SIGN_OVERLAY_DIRECTION, 0, nullptr, ""},
        {SIGN_OVERLAY_ARROW, 2, "/model/sign/overlay/arrow.kmd", "straight"},
        {SIGN_OVERLAY_ARROW, 0, nullptr, ""},
        {5, 0, nullptr, ""},
        {SIGN_OVERLAY_TEXT_1, 3, nullptr, ""},
    };
    for (const auto& c : cases) {
        const char* path = nullptr;
        string_dyn_t<> look;
        const bool shown = sign_overlay_u::choose(sign, c.type, c.board, path, look);
        // Hooked up without the overlay models in the data, it shows nothing.
        owner_ptr_t<sign_overlay_u> overlay(
            static_cast<sign_overlay_u*>(units.create_unit(&sign_overlay_u::descriptor)));
        overlay->model_type = c.type;
        overlay->board_index = c.board;
        model_class_map_t classes;
        classes.insert(&sign_overlay_u::descriptor, sign);
        overlay->setup_hookup(nullptr, {{1, 2, 3}, {1, 0, 0, 0}}, classes);
        EXPECT_EQ(overlay->overlay.get(), nullptr);
        EXPECT_EQ(overlay->node.local().position.y, 2.0f);
        overlay->draw();
        EXPECT_EQ(shown, c.path != nullptr) << c.type << " " << c.board;
        if (shown && c.path) {
            EXPECT_STREQ(path, c.path);
            EXPECT_STREQ(look.c_str(), c.look);
        }
    }
}

// Signs of a model with one part over a ground quad, drawn through the render packets.
class sign_render_test : public item_models_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(item_models_fixture::SetUp());
        write_model("/model/sign", {"board"});
        write_file("/material/decal/pool.mat", "material : \"e0\" {\n}\n");
        // Sign 0 shows only its lamps far away, sign 1 is drawn at every distance.
        write_file("/def/world/sign.def",
                   "def signs {\n sign_count: 2\n"
                   " sign0: \"0|false|true|pool|4-4-4|-|/model/sign.kmd|nocollide\"\n"
                   " sign1: \"0|false|false|pool|4-4-4|-|/model/sign.kmd|nocollide\"\n}\n");
        write_file("/def/world/prefab.def", "def prefabs {\n prefab_count: 0\n}\n");
        world->load_resource_server();
        ASSERT_EQ(world->resource_server->sign_models.count(), 2u);
    }
    void TearDown() override {
        release_queued();
        signs.clear();
        item_models_fixture::TearDown();
    }
    // A sign of the model 3 m right of the middle of a straight 100 m curve along +x, its
    // ground decal projected onto ground.
    sign_item_u* placed(uint32_t model, triangle_heap_t* ground) {
        auto* sign = static_cast<sign_item_u*>(system.create_unit(&sign_item_u::descriptor));
        signs.push_back(owner_ptr_t<sign_item_u>(sign));
        sign->model = model;
        sign->side_offset = 3;
        sign->position_coef = 0.5f;
        const vec3_t tangent = {100.0f / 3, 0, 0};
        sign_item_u::place(sign, {0, 0, 0}, tangent, {100, 0, 0}, tangent, ground, false,
                           "Road 4");
        return sign;
    }
    // A flat quad of ground 20 m square centred on (x, 0, z).
    void ground_quad(triangle_heap_t& ground, float x, float z) {
        quad = {{x - 10, 0, z - 10}, {x - 10, 0, z + 10}, {x + 10, 0, z + 10},
                {x - 10, 0, z - 10}, {x + 10, 0, z + 10}, {x + 10, 0, z - 10}};
        ASSERT_TRUE(subheap_build(ground,
                                  array_adapter_t<vec3_t>(quad.data(), sizeof(vec3_t), 6),
                                  array_adapter_t<uint16_t>(quad_indices.data(), 2, 6)));
    }
    static std::vector<r_proto_t*> queued() {
        std::vector<r_proto_t*> out;
        for (uint32_t q = 0; q < gfx_queue_count(); ++q)
            for (r_proto_t* proto : gfx_get_queue(q)->protos)
                out.push_back(proto);
        return out;
    }
    static void release_queued() {
        for (uint32_t q = 0; q < gfx_queue_count(); ++q)
            gfx_release_protos(gfx_get_queue(q));
    }

    std::vector<vec3_t> quad;
    std::vector<uint16_t> quad_indices = {0, 1, 2, 3, 4, 5};
    std::vector<owner_ptr_t<sign_item_u>> signs;
};

// The ground decal takes the sign model's material and the default packet list; a projection
// that meets no ground leaves the sign without a decal, and a decal without a proto is left as
// it is.
TEST_F(sign_render_test, the_ground_decal_is_dressed_or_absent) {
    triangle_heap_t ground;
    ASSERT_NO_FATAL_FAILURE(ground_quad(ground, 50, 3));
    sign_item_u* sign = placed(0, &ground);
    ASSERT_NE(sign->ground_decal.get(), nullptr);
    r_proto_t* proto = sign->ground_decal->proto;
    ASSERT_NE(proto, nullptr);
    ASSERT_NE(proto->material.get(), nullptr);
    EXPECT_STREQ(proto->material->name(), "/material/decal/pool.mat");
    EXPECT_EQ(proto->packets, &rpp_list_default);

    triangle_heap_t elsewhere;
    ASSERT_NO_FATAL_FAILURE(ground_quad(elsewhere, 50, 60));
    EXPECT_EQ(placed(0, &elsewhere)->ground_decal.get(), nullptr);

    // A mesh the render core gave no proto.
    decal_mesh_t bare;
    r_proto_t* held = bare.proto;
    bare.proto = nullptr;
    dress_ground_decal(&bare, proto->material.get());
    EXPECT_EQ(bare.proto, nullptr);
    bare.proto = held;
}

// Seen from beyond 250 m a far-hookups sign draws only its lamps (none here) and no decal; at
// 250 m and nearer, or for a sign drawn at every distance, the model is drawn, and at night its
// decal with it, up to (not at) 300 m.
TEST_F(sign_render_test, far_hookups_signs_show_only_their_lamps_beyond_250_m) {
    triangle_heap_t ground;
    ASSERT_NO_FATAL_FAILURE(ground_quad(ground, 50, 3));
    gfx_view_push({.left = 0, .right = 800, .top = 600, .bottom = 0, .z_near = 1, .z_far = 400,
                   .fov_deg = 90});
    const struct {
        uint32_t model;
        float distance;
        bool night, model_drawn, decal_drawn;
    } cases[] = {
        {0, 100, true, true, true},   {0, 250, true, true, true},   {0, 251, true, false, false},
        {1, 260, true, true, true},   {1, 300, true, true, false},  {0, 100, false, true, false},
        {1, 100, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " at " << c.distance << " m"
                                        << (c.night ? " by night" : " by day"));
        sign_item_u* sign = placed(c.model, &ground);
        ASSERT_NE(sign->model_object.get(), nullptr);
        ASSERT_NE(sign->ground_decal.get(), nullptr);
        // South of the sign at its height, looking north at it.
        const vec3_t eye = sign->placement.position + vec3_t{0, 0, c.distance};
        world->eye = eye;
        rpp_set_camera(placement_t{eye, {1, 0, 0, 0}}, false);
        world->night_lights = c.night;
        sign_item_u::render(sign);
        const r_proto_t* decal = sign->ground_decal->proto;
        const std::vector<r_proto_t*> drawn = queued();
        const auto decals = std::count(drawn.begin(), drawn.end(), decal);
        EXPECT_EQ(decals, c.decal_drawn ? 1 : 0);
        EXPECT_EQ(drawn.size() > size_t(decals), c.model_drawn);
        release_queued();
    }
    gfx_view_pop();
}

} // namespace
} // namespace kelvo
