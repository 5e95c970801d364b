// Traffic lights: the lamp parts the phase timers switch, the group cell a light shows, the
// lights a prefab makes, a light knocked over in the physics scene, the light models that are
// missing or have no collision, the ground colour, and the stamp record.
#include "physics/physics.h"
#include "physics/physics_frames.h"
#include "render/draw/r_proto.h"
#include "render/front/r_viewport.h"
#include "effects/decals/decal.h"
#include "effects/packets/rpp_packets.h"
#include "kernel/util/triangle_subheap.h"
#include "world/item_models_fixture.h"
#include "world/items/prefab_item.h"
#include "world/items/traffic_light.h"
#include "world/prefab_fixture.h"

#include <cmath>

namespace kelvo {
namespace {

class traffic_light_test : public item_models_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(item_models_fixture::SetUp());
        write_models();
    }
    void TearDown() override {
        lights.clear();
        item_models_fixture::TearDown();
    }

    // "/model/light": 19 parts, the collision a 1 x 4 x 1 box standing on the origin;
    // "/model/bare" the same model without a collision file.
    void write_models() {
        std::vector<std::string> parts;
        for (uint32_t p = 0; p < 19; ++p)
            parts.push_back("part" + std::to_string(p));
        write_model("/model/light", parts);
        write_model("/model/bare", parts);
        write_box_collision("/model/light", {1, 4, 1}, {0, 2, 0});
        write_file("/def/world/tr_light.def",
                   "def tr_lights {\n tr_light_count: 3\n"
                   " tr_light0: \"fixed|false|/model/light.kmd-/model/light.kmd-/model/light.kmd\"\n"
                   " tr_light1: \"falls|true|/model/light.kmd-/model/light.kmd-/model/light.kmd\"\n"
                   " tr_light2: \"bare|true|/model/bare.kmd-/model/bare.kmd-/model/bare.kmd\"\n"
                   "}\n");
    }
    void load_prefabs(const std::vector<model_write::prefab_t>& prefabs) {
        std::string def = "def prefabs {\n prefab_count: " + std::to_string(prefabs.size()) + "\n";
        for (size_t k = 0; k < prefabs.size(); ++k) {
            write_file("/prefab/p" + std::to_string(k) + ".kdd",
                       model_write::write_prefab(prefabs[k]));
            def += " prefab" + std::to_string(k) + ": \"/prefab/p" + std::to_string(k) + ".kmd\"\n";
        }
        write_file("/def/world/prefab.def", def + "}\n");
        world->load_resource_server();
    }
    tr_light_item_u* light(uint32_t m, uint32_t e, uint32_t n, uint32_t k,
                           const vec3_t& at = {0, 0, 0}, triangle_heap_t* ground = nullptr) {
        auto* made = static_cast<tr_light_item_u*>(system.create_unit(&tr_light_item_u::descriptor));
        lights.push_back(owner_ptr_t<tr_light_item_u>(made));
        placement_t p;
        p.position = at;
        made->init(m, p, e, n, k, ground);
        return made;
    }
    // The models show every part at first: the states never shown start unlit here.
    static void all_unlit(tr_light_item_u* l) {
        for (uint32_t s = 0; s < 3; ++s)
            l->show_state(int32_t(s), false);
    }
    static bool visible(tr_light_item_u* l, uint32_t part) {
        return l->model.get() && l->model->part_visible(part);
    }
    // The lit parts of each state of lamp set 0 that show, as a string: "s" stop, "g" go, "c"
    // change, and "-" for a state whose unlit part shows.
    static std::string lamps(tr_light_item_u* l, uint32_t set = 0) {
        std::string out;
        for (uint32_t state : {0u, 1u, 2u}) {
            const bool lit = visible(l, TR_LIGHT_LIT_PARTS[state][set]);
            const bool unlit = visible(l, TR_LIGHT_UNLIT_PARTS[state][set]);
            out += lit && !unlit ? "sgc"[state] : !lit && unlit ? '-' : '?';
        }
        return out;
    }
    // A ground quad from x = 0 to 30 around z = 0 at height 0 (the heap reads the fixture's
    // arrays).
    void ground_quad(triangle_heap_t& ground) {
        ASSERT_TRUE(subheap_build(ground,
                                  array_adapter_t<vec3_t>(quad.data(), sizeof(vec3_t), 6),
                                  array_adapter_t<uint16_t>(quad_indices.data(), 2, 6)));
    }
    std::vector<vec3_t> quad = {{0, 0, -20}, {0, 0, 20},  {30, 0, 20},
                                {0, 0, -20}, {30, 0, 20}, {30, 0, -20}};
    std::vector<uint16_t> quad_indices = {0, 1, 2, 3, 4, 5};
    std::vector<owner_ptr_t<tr_light_item_u>> lights;
};

TEST_F(traffic_light_test, the_four_node_timer_drives_the_lamp_parts) {
    write_file("/def/world/prefab.def", "def prefabs {\n prefab_count: 0\n}\n");
    world->load_resource_server();
    tr_light_item_u* lights_of[4];
    for (uint32_t e = 0; e < 4; ++e)
        lights_of[e] = light(0, e, 4, e == 3 ? 3 : 1);
    for (tr_light_item_u* l : lights_of) {
        ASSERT_NE(l->model.get(), nullptr);
        // Every state starts unlit here (the parts are visible by default: set them unlit).
        all_unlit(l);
    }
    // Opposite nodes of a crossing share a group cell.
    EXPECT_EQ(lights_of[0]->state_cell, lights_of[2]->state_cell);
    EXPECT_EQ(lights_of[1]->state_cell, lights_of[3]->state_cell);
    EXPECT_NE(lights_of[0]->state_cell, lights_of[1]->state_cell);
    EXPECT_EQ(lights_of[3]->lamp_sets, 3u);

    // Seconds since the start, and the lamps of nodes 0 and 1 then.
    const struct {
        float at;
        const char* node0;
        const char* node1;
    } phases[] = {{0, "-g-", "s--"}, {9.5f, "--c", "s--"}, {11.5f, "s--", "-g-"},
                  {20.5f, "s--", "--c"}, {22.5f, "-g-", "s--"}};
    float now = 0;
    for (const auto& p : phases) {
        SCOPED_TRACE(p.at);
        world->light_timer_4->update(p.at - now);
        now = p.at;
        for (tr_light_item_u* l : lights_of)
            l->update();
        EXPECT_EQ(lamps(lights_of[0]), p.node0);
        EXPECT_EQ(lamps(lights_of[2]), p.node0);
        EXPECT_EQ(lamps(lights_of[1]), p.node1);
        // A one-lane light leaves the other lamp sets alone (the model shows them all).
        EXPECT_EQ(lamps(lights_of[0], 1), "???");
        // A light over three lanes switches all three lamp sets.
        for (uint32_t set = 0; set < 3; ++set)
            EXPECT_EQ(lamps(lights_of[3], set), p.node1) << set;
    }
}

TEST_F(traffic_light_test, a_t_junction_gives_each_node_its_own_group) {
    write_file("/def/world/prefab.def", "def prefabs {\n prefab_count: 0\n}\n");
    world->load_resource_server();
    tr_light_item_u* l0 = light(0, 0, 3, 1);
    tr_light_item_u* l1 = light(0, 1, 3, 2);
    tr_light_item_u* l2 = light(0, 2, 3, 1);
    EXPECT_EQ(l0->state_cell, &world->light_timer_6->group_states[0]);
    EXPECT_EQ(l1->state_cell, &world->light_timer_6->group_states[1]);
    EXPECT_EQ(l2->state_cell, &world->light_timer_6->group_states[2]);
    EXPECT_EQ(l1->lamp_sets, 1u);
}

TEST_F(traffic_light_test, a_prefab_makes_lights_only_for_nodes_with_one_to_three_lanes) {
    model_write::prefab_t p = t_junction();
    // Node 0 takes four lanes, node 2 none; node 1 keeps its two.
    for (uint32_t lane = 2; lane < 4; ++lane)
        p.nodes[0].entry_curves[lane] = 0;
    for (int32_t& c : p.nodes[2].entry_curves)
        c = -1;
    load_prefabs({p});
    auto* prefab = static_cast<prefab_item_u*>(system.create_unit(&prefab_item_u::descriptor));
    world->items.prepend_move(0, owner_ptr_t<kdop_item_u>(prefab));
    prefab->y_rotation = 90;
    prefab->light_models = 0x0010; // node 1: model 1
    prefab->link_nodes(base_ctrl_u::find_or_add_node(world->nodes, {100, 0, 0}), nullptr);
    prefab->update_placement();
    prefab->create_traffic_lights();
    EXPECT_EQ(prefab->traffic_lights.count(), 0u); // without the flag
    prefab->map_flags |= PREFAB_TRAFFIC_LIGHTS;
    prefab->create_traffic_lights();
    ASSERT_EQ(prefab->traffic_lights.count(), 1u) << messages.lines.size();
    tr_light_item_u* made = prefab->traffic_lights[0].get();
    EXPECT_TRUE(made->dynamic);
    EXPECT_EQ(made->state_cell, &world->light_timer_6->group_states[1]);
    // Light 1 stands at (10, 3, 0) of the prefab: turned by 90 degrees about y from node 0 at
    // (100, 0, 0), which is (-10, 0, 0) of the prefab: (100, 3, -20).
    EXPECT_NEAR(made->placement.position.x, 100.0f, 1e-4f);
    EXPECT_NEAR(made->placement.position.y, 3.0f, 1e-4f);
    EXPECT_NEAR(made->placement.position.z, -20.0f, 1e-4f);
    // The segment switched off puts a fallen light back upright.
    made->knocked_over = true;
    prefab->segment_switched(true);
    EXPECT_TRUE(made->knocked_over);
    prefab->segment_switched(false);
    EXPECT_FALSE(made->knocked_over);
    prefab->deactivate();
    EXPECT_EQ(prefab->traffic_lights.count(), 0u);
}

// A six-node prefab: a light at each node, each over its node's one entry lane, in the group
// of the node's parity; the ground walk reads no slot past the sixth.
TEST_F(traffic_light_test, a_six_node_prefab_lights_every_node) {
    model_write::prefab_t p;
    vec3_t at[6];
    for (uint32_t d = 0; d < 6; ++d) {
        const float a = float(d) * 3.14159265f / 3;
        at[d] = {20 * std::cos(a), 0, 20 * std::sin(a)};
        model_write::prefab_node_t node;
        node.position = at[d];
        node.direction = {-std::cos(a), 0, -std::sin(a)};
        p.nodes.push_back(node);
    }
    for (uint32_t d = 0; d < 6; ++d) {
        const uint32_t e = (d + 3) % 6;
        model_write::prefab_curve_t curve = model_write::straight_curve(at[d], at[e]);
        curve.end_nodes = 1u << (e + 1);
        p.curves.push_back(curve);
        p.nodes[d].entry_curves[0] = int32_t(d);
        p.nodes[e].exit_curves[0] = int32_t(d);
        p.lights.push_back({{at[d].x, 3, at[d].z}, {1, 0, 0, 0}, d});
    }
    load_prefabs({p});
    auto* prefab = static_cast<prefab_item_u*>(system.create_unit(&prefab_item_u::descriptor));
    world->items.prepend_move(0, owner_ptr_t<kdop_item_u>(prefab));
    prefab->map_flags |= PREFAB_TRAFFIC_LIGHTS;
    prefab->link_nodes(base_ctrl_u::find_or_add_node(world->nodes, {0, 0, 0}), nullptr);
    prefab->update_placement();
    prefab->create_traffic_lights();
    ASSERT_EQ(prefab->traffic_lights.count(), 6u);
    for (uint32_t d = 0; d < 6; ++d) {
        tr_light_item_u* made = prefab->traffic_lights[d].get();
        EXPECT_EQ(made->state_cell, &world->light_timer_4->group_states[d & 1]) << d;
        EXPECT_EQ(made->lamp_sets, 1u) << d;
        EXPECT_NEAR(made->placement.position.y, 3.0f, 1e-4f) << d;
    }
    prefab->deactivate();
}

TEST_F(traffic_light_test, a_light_knocked_over_in_the_physics_scene_goes_dark) {
    write_file("/def/world/prefab.def", "def prefabs {\n prefab_count: 0\n}\n");
    world->load_resource_server();
    tr_light_item_u* l = light(1, 0, 4, 1, {0, 0, 0});
    ASSERT_NE(l->actor, nullptr);
    ASSERT_EQ(l->shapes.count(), 1u);
    EXPECT_EQ(l->shapes[0]->group, TR_LIGHT_GROUP);
    EXPECT_EQ(l->shapes[0]->material, TR_LIGHT_MATERIAL);
    EXPECT_TRUE(l->actor->is_sleeping());
    all_unlit(l);
    l->update();
    EXPECT_EQ(lamps(l), "-g-");

    // A heavy box thrown at the light's top.
    physics_scene_t* scene = world->physics_scene.get();
    physics_actor_dynamic_t* body = scene->create_dynamic_actor();
    ASSERT_NE(body, nullptr);
    body->set_mass_box(2000.0f, {1, 1, 1});
    physics_shape_t* shape = scene->create_shape();
    ASSERT_TRUE(shape->make_box(body, {1, 1, 1}, nullptr));
    set_position_world(body, {-3, 3.5f, 0});
    body->set_sleeping(false);
    body->set_linear_velocity({20, 0, 0});
    for (int step = 0; step < 30 && l->actor->is_sleeping(); ++step)
        world->physics_server->advance(1.0f / 30.0f);
    EXPECT_FALSE(l->actor->is_sleeping());

    gfx_view_push({.left = 0, .right = 800, .top = 600, .bottom = 0, .z_near = 1, .z_far = 300,
                   .fov_deg = 90});
    l->render();
    gfx_view_pop();
    EXPECT_TRUE(l->knocked_over);
    EXPECT_EQ(lamps(l), "---");
    // The fallen light stays dark while the timer runs on.
    l->update();
    EXPECT_EQ(lamps(l), "---");
    world->light_timer_4->update(9.5f);
    l->update();
    EXPECT_EQ(lamps(l), "---");
    world->light_timer_4->update(13.0f); // 22.5 s: group 0 goes again, as when it fell
    l->update();
    EXPECT_EQ(lamps(l), "---");
    // Switched back (the segment went off): upright, asleep, and lit at the next update even
    // though the state it showed before it fell has not changed.
    const vec3_t moved = get_pose_world(l->actor).position;
    EXPECT_GT(std::fabs(moved.x) + std::fabs(moved.z) + std::fabs(moved.y), 0.01f);
    l->reset_placement();
    EXPECT_FALSE(l->knocked_over);
    const vec3_t back = get_pose_world(l->actor).position;
    EXPECT_NEAR(back.x, 0.0f, 1e-4f);
    EXPECT_NEAR(back.y, 0.0f, 1e-4f);
    EXPECT_NEAR(back.z, 0.0f, 1e-4f);
    EXPECT_TRUE(l->actor->is_sleeping());
    l->update();
    EXPECT_EQ(lamps(l), "-g-");
    delete shape;
    delete body;
}

TEST_F(traffic_light_test, light_models_missing_or_without_collision) {
    write_file("/def/world/prefab.def", "def prefabs {\n prefab_count: 0\n}\n");
    world->load_resource_server();
    // A dynamic light whose collision model has no shape: default height, nothing read past the
    // shapes.
    tr_light_item_u* bare = light(2, 0, 4, 2);
    EXPECT_NE(bare->actor, nullptr);
    EXPECT_EQ(bare->shapes.count(), 0u);
    EXPECT_NE(bare->model.get(), nullptr);
    // A model index outside the table: one error, no model, no physics.
    messages.lines.clear();
    tr_light_item_u* far = light(7, 0, 4, 1);
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "[game] A traffic light refers to the traffic-light model table entry "
                            "7, but the table holds 3 entries; it stays inert."});
    EXPECT_EQ(far->model.get(), nullptr);
    EXPECT_EQ(far->actor, nullptr);
    // Lights over no lane or more than three make nothing.
    for (uint32_t k : {0u, 4u}) {
        tr_light_item_u* odd = light(0, 0, 4, k);
        EXPECT_EQ(odd->model.get(), nullptr) << k;
        EXPECT_EQ(odd->actor, nullptr) << k;
    }
    // A light made again holds only its new shapes.
    tr_light_item_u* twice = light(0, 1, 4, 1);
    placement_t at;
    twice->init(0, at, 1, 4, 1, nullptr);
    EXPECT_EQ(twice->shapes.count(), 1u);
    far->update();
    far->render(); // no model: nothing is drawn
}

TEST_F(traffic_light_test, the_ground_light_falls_on_the_ground_beside_the_light) {
    write_file("/def/world/prefab.def", "def prefabs {\n prefab_count: 0\n}\n");
    world->load_resource_server();
    triangle_heap_t ground;
    ASSERT_NO_FATAL_FAILURE(ground_quad(ground));
    // The pool of a one-lane light lies 7.5 m along its x axis: on the quad from (0, 0, 0), off
    // it when the light stands at x = -50.
    tr_light_item_u* near = light(0, 0, 4, 1, {0, 0, 0}, &ground);
    ASSERT_NE(near->ground_decal.get(), nullptr);
    EXPECT_GT(near->ground_decal->indices.count(), 0u);
    for (const decal_vertex_t& v : near->ground_decal->vertices) {
        EXPECT_GE(v.position.x, -2.5f - 1e-3f);
        EXPECT_LE(v.position.x, 17.5f + 1e-3f);
    }
    EXPECT_EQ(light(0, 0, 4, 1, {-50, 0, 0}, &ground)->ground_decal.get(), nullptr);
    const c_item_t* pool = near->ground_decal->proto->material.get();
    ASSERT_NE(pool, nullptr);
    EXPECT_STREQ(pool->name(), "/material/decal/trlight1.mat");
    // Released, the light holds nothing.
    near->release();
    EXPECT_EQ(near->ground_decal.get(), nullptr);
    EXPECT_EQ(near->model.get(), nullptr);
    EXPECT_EQ(near->actor, nullptr);
}

// The light's pool on the ground is drawn with the night lights only.
TEST_F(traffic_light_test, the_ground_light_shows_at_night_only) {
    write_file("/def/world/prefab.def", "def prefabs {\n prefab_count: 0\n}\n");
    world->load_resource_server();
    write_file("/material/decal/trlight1.mat", "material : \"e0\" {\n}\n");
    triangle_heap_t ground;
    ASSERT_NO_FATAL_FAILURE(ground_quad(ground));
    tr_light_item_u* l = light(0, 0, 4, 1, {0, 0, 0}, &ground);
    ASSERT_NE(l->ground_decal.get(), nullptr);
    r_proto_t* pool = l->ground_decal->proto;
    ASSERT_NE(pool, nullptr);
    gfx_view_push({.left = 0, .right = 800, .top = 600, .bottom = 0, .z_near = 1, .z_far = 300,
                   .fov_deg = 90});
    // 20 m south of the light, looking north at it.
    rpp_set_camera(placement_t{{0, 2, 20}, {1, 0, 0, 0}}, false);
    for (const bool night : {false, true}) {
        SCOPED_TRACE(night ? "night" : "day");
        world->night_lights = night;
        l->render();
        EXPECT_EQ((pool->flags & R_PROTO_QUEUED) != 0, night);
        for (uint32_t q = 0; q < gfx_queue_count(); ++q)
            gfx_release_protos(gfx_get_queue(q));
    }
    gfx_view_pop();
}

TEST(traffic_light_ground, colour_by_state_and_distance) {
    EXPECT_EQ(tr_light_ground_color(0, 100.0f), 0xFF00008Fu);
    EXPECT_EQ(tr_light_ground_color(1, 10000.0f), 0xFF008F00u);
    EXPECT_EQ(tr_light_ground_color(2, 9999.0f), 0xFF008F8Fu);
    // Beyond 100 m the colour fades: c = (40000 - d2) / 30000 x 143.
    EXPECT_EQ(tr_light_ground_color(0, 25000.0f), 0xFF000047u);
    EXPECT_EQ(tr_light_ground_color(2, 39999.0f), 0xFF000000u);
}

TEST_F(traffic_light_test, stamp_record_keeps_its_four_fields) {
    auto* stamp = static_cast<stamp_item_u*>(system.create_unit(&stamp_item_u::descriptor));
    owner_ptr_t<stamp_item_u> held(stamp);
    EXPECT_EQ(stamp->template_index, -1);
    EXPECT_EQ(stamp->material, -1);
    stamp->set_record({3, 1, 12, -2});
    kelvo::file_t* out = fs_create("/stamp.bin");
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(stamp->save(out));
    delete out;
    EXPECT_EQ(read_file("/stamp.bin").size(), sizeof(stamp_record_t));
    auto* copy = static_cast<stamp_item_u*>(system.create_unit(&stamp_item_u::descriptor));
    owner_ptr_t<stamp_item_u> held_copy(copy);
    kelvo::file_t* in = fs_open("/stamp.bin");
    EXPECT_TRUE(copy->load(in));
    EXPECT_FALSE(copy->load(in)); // nothing left: the stamp stays as it is
    delete in;
    EXPECT_EQ(copy->material, 3);
    EXPECT_EQ(copy->template_index, 1);
    EXPECT_EQ(copy->cell_along, 12);
    EXPECT_EQ(copy->cell_across, -2);
    // A template outside the (empty) table is reported once.
    write_file("/def/world/prefab.def", "def prefabs {\n prefab_count: 0\n}\n");
    world->load_resource_server();
    messages.lines.clear();
    EXPECT_FALSE(copy->template_usable());
    EXPECT_FALSE(copy->template_usable());
    EXPECT_EQ(errors().size(), 1u);
}

} // namespace
} // namespace kelvo
