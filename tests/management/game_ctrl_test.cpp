#include "effects/family/omb_effect.h"
#include "effects/packets/rpp_packets.h"
#include "kernel/math/quaternion.h"
#include "management/ctrl/game_ctrl.h"
#include "management/ctrl/game_hosts.h"
#include "management/game_proc.h"
#include "world/items/road_item.h"
#include "world/map_file.h"
#include "world/world_fixture.h"

#include <cmath>

namespace kelvo {
namespace {

// A player that is only its bus's wrong-way flag.
class lane_fake_actor_u : public game_actor_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&lane_fake_actor_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit lane_fake_actor_u(unit_system_t* system) : game_actor_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    bool init(unit_base_t*) override { return true; }
    void update() override {}
    vec3_t get_position() override { return {0.0f, 0.0f, 0.0f}; }
    void update_fly_camera() override {}
    vehicle_u* get_vehicle() override { return nullptr; }
    void hud_update(float) override {}
    void hud_message(const char*, float, int32_t) override {}
    ui::window_u* hud_window() override { return nullptr; }
    void hud_begin_drive() override { ++drives_begun; }
    uint32_t drives_begun = 0;
};
inline const unit_descriptor_t lane_fake_actor_u::descriptor =
    unit_describe("lane_fake_actor", "lane_fake_actor_u", &unit_create<lane_fake_actor_u>,
                  &game_actor_u::descriptor, lane_fake_actor_u::attributes);

class game_ctrl_test : public world_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_fixture::SetUp());
        drive = static_cast<game_ctrl_u*>(units.create_unit(&game_ctrl_u::descriptor));
        ASSERT_NE(drive.get(), nullptr);
        drive->resource_server =
            static_cast<resource_server_u*>(units.create_unit(&resource_server_u::descriptor));
        // 0: two-way, centre 1.5, one lane each way; 1: one-way with 3 lanes, centre 2;
        // 2: two-way with centre 3.5; 3: one-way with one lane, centre 2.
        const struct {
            float centre;
            int32_t lanes, opposite;
            bool one_way;
        } looks[] = {{1.5f, 1, 1, false}, {2.0f, 3, 0, true}, {3.5f, 1, 1, false},
                     {2.0f, 1, 0, true}};
        for (const auto& l : looks) {
            auto& table = drive->resource_server->road_looks;
            ASSERT_TRUE(table.grow_by(1));
            table[table.count() - 1].centre_half_width = l.centre;
            table[table.count() - 1].lanes = l.lanes;
            table[table.count() - 1].param_i4 = l.opposite;
            table[table.count() - 1].one_way = l.one_way;
        }
        drive->player = static_cast<game_actor_u*>(units.create_unit(&lane_fake_actor_u::descriptor));
        drive->police = static_cast<police_ctrl_u*>(units.create_unit(&police_ctrl_u::descriptor));
    }
    void TearDown() override {
        drive.reset();
        world_fixture::TearDown();
    }
    // A straight road of 100 m along +x from x0.
    road_item_u* straight(float x0, int32_t look) {
        node_item_u* a = base_ctrl_u::find_or_add_node(drive->nodes, {x0, 0, 0});
        node_item_u* b = base_ctrl_u::find_or_add_node(drive->nodes, {x0 + 100, 0, 0});
        auto* road = static_cast<road_item_u*>(create_new_item(KDOP_ITEM_ROAD));
        drive->items.prepend_move(drive->items.count(), owner_ptr_t<kdop_item_u>(road));
        road->look = look;
        road->length = 100.0f;
        road->link_nodes(a, b);
        return road;
    }
    // The bus at (50, 0, z) heading along +x (or against it).
    static placement_t bus_at(float z, bool along = true) {
        placement_t p;
        p.position = {50.0f, 0.0f, z};
        p.orientation = quat_from_direction({along ? 1.0f : -1.0f, 0.0f, 0.0f});
        return p;
    }

    owner_ptr_t<game_ctrl_u> drive;
};

TEST_F(game_ctrl_test, lane_position_on_two_way_one_way_and_joined_roads) {
    road_item_u* two_way = straight(0.0f, 0);
    const struct {
        float z;
        int32_t look;
        float lane;
    } cases[] = {
        {0.0f, 0, 0.0f},                            // on the axis, inside the central strip
        {1.4f, 0, 0.0f},                            // still inside it
        {6.0f, 0, 1.5f},                            // (6 - 1.5) / 4.5 + 0.5
        {-6.0f, 0, -1.5f},                          // the positive side counts negative
        {6.0f, 1, (4.0f / 4.5f + 0.5f) + 2.0f},     // one-way, 3 lanes: shifted by 2
        {-6.0f, 1, -(4.0f / 4.5f + 0.5f) + 2.0f},   // still above 0
        {-12.0f, 1, -(10.0f / 4.5f + 0.5f) + 3.0f}, // at or below 0: one more
    };
    for (const auto& c : cases) {
        two_way->look = c.look;
        EXPECT_NEAR(drive->bus_lane_position(bus_at(c.z), two_way), c.lane, 1e-3f)
            << c.z << " look " << c.look;
    }
    // Not a road: 0.
    EXPECT_EQ(drive->bus_lane_position(bus_at(6.0f), nullptr), 0.0f);

    // A road joined at the end node blends its centre in by the closest point's parameter:
    // halfway, c = 1.5 + 0.5 x (3.5 - 1.5).
    two_way->look = 0;
    straight(100.0f, 2);
    EXPECT_NEAR(drive->bus_lane_position(bus_at(6.0f), two_way), (6.0f - 2.5f) / 4.5f + 0.5f,
                1e-3f);
}

TEST_F(game_ctrl_test, lane_position_drives_the_wrong_way_monitor) {
    road_item_u* road = straight(0.0f, 0);
    police_ctrl_u* police = drive->police.get();
    game_actor_u* player = drive->player.get();
    // Along the lane: the monitor's timer goes back to 0, no wrong way.
    police->timer = 0.25f;
    player->wrong_way = true;
    drive->bus_lane_position(bus_at(6.0f), road);
    EXPECT_EQ(police->timer, 0.0f);
    EXPECT_FALSE(player->wrong_way);
    // Against it in the opposite lane: the monitor is fed, the flag set.
    police->timer = 0.25f;
    drive->bus_lane_position(bus_at(6.0f, false), road);
    EXPECT_TRUE(player->wrong_way);
    EXPECT_NE(police->timer, 0.0f);
    // A one-lane one-way road: against it is wrong, unless the road carries no traffic.
    road->look = 3;
    police->timer = 0.25f;
    drive->bus_lane_position(bus_at(-3.0f, false), road);
    EXPECT_TRUE(player->wrong_way);
    road->map_flags = ROAD_NO_TRAFFIC;
    drive->bus_lane_position(bus_at(-3.0f, false), road);
    EXPECT_FALSE(player->wrong_way);
    road->map_flags = 0;
    road->look = 0;
    // Against it beyond the opposite lanes: neither.
    police->timer = 0.25f;
    drive->bus_lane_position(bus_at(15.0f, false), road);
    EXPECT_FALSE(player->wrong_way);
    EXPECT_EQ(police->timer, 0.25f);
}

TEST_F(game_ctrl_test, end_loading_starts_the_drive_once) {
    auto* actor = static_cast<lane_fake_actor_u*>(drive->player.get());
    EXPECT_TRUE(drive->loading);
    drive->end_loading();
    EXPECT_FALSE(drive->loading);
    EXPECT_TRUE(drive->help_hint_pending);
    EXPECT_EQ(drive->help_hint_countdown, GAME_HELP_HINT_SECONDS);
    EXPECT_EQ(actor->drives_begun, 1u);
}

TEST_F(game_ctrl_test, a_missing_map_leaves_the_drive) {
    cmd_queue_t queue;
    ASSERT_TRUE(cmd_queue_register(&queue, GAME_QUEUE_ID));
    messages.lines.clear();
    drive->start_game("/map/none.mbd", "");
    EXPECT_TRUE(messages.has("Map /map/none.mbd doesn't exist !", MSG_ERROR));
    ASSERT_EQ(queue.lines.count(), 1u);
    EXPECT_STREQ(list_dyn_t<string_heap_t>::value(queue.lines.first()).c_str(), "exit");
    // The start stopped: nothing of the drive was made.
    EXPECT_EQ(drive->environment.get(), nullptr);
    EXPECT_EQ(drive->mission_manager.get(), nullptr);

    // A file that is no map: read, refused, and left the same way.
    queue.lines.clear();
    write_file("/map/broken.mbd", "not a map");
    messages.lines.clear();
    drive->start_game("/map/broken.mbd", "");
    EXPECT_TRUE(messages.has("Error loading map /map/broken.mbd", MSG_ERROR));
    EXPECT_EQ(queue.lines.count(), 1u);
    cmd_queue_unregister(&queue);
}

TEST_F(game_ctrl_test, texture_scroll_clocks_run_modulo_their_periods) {
    world_services_t* services = game_world_services();
    rpp_texcoordinate =
        static_cast<ombpp_texcoordinate_u*>(units.create_unit(&ombpp_texcoordinate_u::descriptor));
    ombpp_texcoordinate_u* packet = rpp_texcoordinate.get();
    ASSERT_NE(packet, nullptr);
    const struct {
        float dt;
        float clock_1;
    } steps[] = {{1.0f, 1.0f / 3.0f}, {2.5f, 0.5f / 3.0f}, {-1.0f, 2.5f / 3.0f}};
    for (const auto& s : steps) {
        services->scroll_uv(s.dt);
        EXPECT_NEAR(packet->matrix_0[7], s.clock_1, 1e-5f) << s.dt;
        // The clocks without a period stand at 0.
        EXPECT_EQ(packet->matrix_0[3], 0.0f);
        EXPECT_EQ(packet->matrix_1[3], 0.0f);
        EXPECT_EQ(packet->matrix_1[7], 0.0f);
    }
    rpp_texcoordinate.reset();
    services->scroll_uv(1.0f); // no packet: nothing to write
}

TEST_F(game_ctrl_test, the_game_process_registers_the_world_services) {
    EXPECT_NE(world_get_services(), game_world_services());
    {
        game_proc_t game;
        EXPECT_EQ(world_get_services(), game_world_services());
        EXPECT_EQ(world_get_services()->game_units(), &game.world_units);
        game.pause[GAME_PAUSE_PAGING] = 2;
        EXPECT_EQ(world_get_services()->freeze_count(), 2);
    }
    EXPECT_NE(world_get_services(), game_world_services());
}

} // namespace
} // namespace kelvo

namespace kelvo {
namespace {

// The traffic's host hands on the lane routine's result with the road's direction as a unit
// vector (zero off roads), and the wrong-way flag the routine left on the player.
TEST_F(game_ctrl_test, traffic_host_answers_lane_direction_and_wrong_way) {
    road_item_u* road = straight(0.0f, 0);
    game_traffic_host_t host(drive.get());
    vec3_t direction = {9.0f, 9.0f, 9.0f};
    EXPECT_EQ(host.bus_lane_position(bus_at(6.0f), road, direction),
              drive->bus_lane_position(bus_at(6.0f), road));
    EXPECT_NEAR(std::fabs(direction.x), 1.0f, 1e-5f);
    EXPECT_NEAR(direction.y, 0.0f, 1e-5f);
    EXPECT_NEAR(direction.z, 0.0f, 1e-5f);
    EXPECT_FALSE(host.bus_wrong_way());
    host.bus_lane_position(bus_at(6.0f, false), road, direction);
    EXPECT_TRUE(host.bus_wrong_way());

    EXPECT_EQ(host.bus_lane_position(bus_at(6.0f), nullptr, direction), 0.0f);
    EXPECT_EQ(direction.x, 0.0f);
    EXPECT_EQ(direction.z, 0.0f);
}

} // namespace
} // namespace kelvo
