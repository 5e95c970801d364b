// The traffic over the demo city of the staged data, run by the game controller as a drive runs
// it: the map, its road and prefab definitions and the AI car models of "/vehicle/ai" load, the
// game starts its drive (the traffic with the game's host, the world hooks that give it the
// chains of the built roads and junctions), and every frame the camera moves round the town's
// loop like a bus while the controller updates, draws (headless) and steps its physics. The
// mission soak starts the demo mission on the shipped data instead, with the game's bus at
// stop 1, and holds the jams near it to a bound.
#include "../../tools/demo_missions.h"
#include "traffic/traffic_checks.h"
#include "traffic/traffic_demo_drive.h"
#include "traffic/traffic_local.h"

#include "effects/environment/environment.h"
#include "input/input.h"
#include "kernel/util/bezier.h"
#include "management/ctrl/game_hosts.h"
#include "management/ctrl/mission_manager.h"
#include "mission/mission.h"
#include "mission/mission_ctrl.h"
#include "vehicle/actor/game_actor.h"
#include "vehicle/camera/camera.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicle_storage.h"
#include "effects/rpp_fixture.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "render/front/r_matrix.h"
#include "segment/segment.h"
#include "sound/sound.h"
#include "units/tie/unit_resource_tie.h"
#include "world/items/sign_item.h"
#include "world/world_ctrl_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// The camera's round of the town: the loop's corners (x east, z south), at a driver's height.
constexpr vec3_t SOAK_ROUND[] = {
    {-222.0f, 2.5f, 147.0f}, {222.0f, 2.5f, 147.0f}, {222.0f, 2.5f, -147.0f},
    {-222.0f, 2.5f, -147.0f}};
constexpr float SOAK_SPEED = 12.0f; // m/s
constexpr float SOAK_FRAME = 1.0f / 60.0f;
constexpr float SOAK_SECONDS = 600.0f;

// The camera's place on the round after distance metres, looking along it.
placement_t soak_camera_at(float distance) {
    const uint32_t n = sizeof SOAK_ROUND / sizeof SOAK_ROUND[0];
    for (;;)
        for (uint32_t i = 0; i < n; ++i) {
            const vec3_t& a = SOAK_ROUND[i];
            const vec3_t& b = SOAK_ROUND[(i + 1) % n];
            const float length = std::sqrt(vec3_distance_sq(a, b));
            if (distance <= length) {
                const vec3_t d = (b - a) * (1.0f / length);
                return {a + d * distance, quat_from_euler_deg(vec3_to_euler_deg(d))};
            }
            distance -= length;
        }
}

// The segments' clock (microseconds) runs with the simulated frames, so physics shapes age
// alike in every run.
uint64_t soak_clock_us = 0;
uint64_t soak_clock() {
    return soak_clock_us;
}

// The player as the soak needs it: no bus, a camera that the test moves. It answers to the
// game's actor class name, so the drive makes it.
class soak_viewer_u : public game_actor_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&soak_viewer_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit soak_viewer_u(unit_system_t* system) : game_actor_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    bool init(unit_base_t*) override { return true; }
    void update() override {}
    vec3_t get_position() override { return camera.position; }
    void update_fly_camera() override {}
    vehicle_u* get_vehicle() override { return nullptr; }
    void hud_update(float) override {}
    void hud_message(const char*, float, int32_t) override {}
    ui::window_u* hud_window() override { return nullptr; }
    void hud_begin_drive() override {}

    placement_t camera;
};
inline const unit_descriptor_t soak_viewer_u::descriptor =
    unit_describe("game_actor", "soak_viewer_u", &unit_create<soak_viewer_u>,
                  &game_actor_u::descriptor, soak_viewer_u::attributes);

// The world's services of the soaks: the test's fixed frame; with game_data also the game's
// driveable vehicles and missions, else stand-ins of the missions the map names.
class soak_services_t : public test_world_services_t {
  public:
    unit_base_t* create_vehicle_storage(const char* directory) override {
        return game_data ? vehicle_storage_create(directory) : nullptr;
    }
    void load_missions(owner_units_t& out, const char* directory) override {
        if (game_data) {
            mission_load_directory(out, directory);
            return;
        }
        for (owner_ptr_t<unit_base_t>& held : demo_mission_stand_ins(get_default_unit_system()))
            out.prepend_move(out.count(), std::move(held));
    }
    bool game_data = false;
};

class traffic_demo_soak_test : public rpp_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(rpp_fixture::SetUp());
        ASSERT_TRUE(traffic_demo_data_copy(KELVO_DATA_BASE, folder, two_lanes));
        ASSERT_NE(effect_from(effect_text("dry", 0, "arb2", 1)), nullptr);
        resource_unit_tie_t::install();
        ASSERT_TRUE(traffic_demo_classes_apply(0));
        world_register_game_data_types(&bank);
        sign_register_types(&bank);
        traffic_register_types(&bank);
        register_player();
        snd_init();
        start_player();
        soak_clock_us = 0;
        segment_clock_set_source(&soak_clock);
        world_set_services(&services);
        services.step = SOAK_FRAME;
        gfx_view_push(traffic_demo_viewport());

        drive = static_cast<game_ctrl_u*>(system.create_unit(&game_ctrl_u::descriptor));
        ASSERT_NE(drive.get(), nullptr);
        traffic_demo_start(drive.get(), mission);
        ASSERT_NE(drive->traffic.get(), nullptr);
        ASSERT_NE(drive->player.get(), nullptr);
        viewer = dynamic_cast<soak_viewer_u*>(drive->player.get());
        drive->end_loading();
    }
    void TearDown() override {
        drive.reset();
        unit_flush_deferred_destroy();
        while (gfx_view_depth() > 0)
            gfx_view_pop();
        world_set_services(nullptr);
        segment_clock_set_source(nullptr);
        stop_player();
        snd_shutdown();
        traffic_demo_classes_apply(1);
        rpp_fixture::TearDown();
        unit_resource_tie_delete();
    }
    // The player's classes, and what it needs of the game once sound runs (undone by
    // stop_player before sound stops): here the camera the test moves.
    virtual void register_player() { bank.register_type(&soak_viewer_u::descriptor); }
    virtual void start_player() {}
    virtual void stop_player() {}

    // One frame of the game: the camera at its place, the controller's steps and its drawing.
    void frame(const placement_t& camera) {
        soak_clock_us += uint64_t(SOAK_FRAME * 1e6f);
        if (viewer)
            viewer->camera = camera;
        rpp_set_camera(camera, false);
        drive->always_step();
        drive->update();
        drive->render();
        gfx_flush_queues(&context);
        log.calls.clear();
    }

    bool two_lanes = true;
    const char* mission = "";
    soak_services_t services;
    owner_ptr_t<game_ctrl_u> drive;
    soak_viewer_u* viewer = nullptr;
    captured_messages_t messages;
};

TEST_F(traffic_demo_soak_test, ten_minutes_round_the_town) {
    traffic_u* traffic = drive->traffic.get();
    EXPECT_EQ(traffic->models.count(), 3u) << "the AI car models";
    EXPECT_EQ(traffic->pool.count(), size_t(TRAFFIC_VEHICLES));
    messages.lines.clear();

    uint32_t most = 0;
    const int frames = int(SOAK_SECONDS / SOAK_FRAME);
    for (int n = 0; n < frames; ++n) {
        frame(soak_camera_at(SOAK_SPEED * SOAK_FRAME * float(n)));
        most = std::max(most, traffic->active_count);
        ASSERT_EQ(traffic_first_unfinite_car(traffic), -1) << "frame " << n;
        if (n % 600 == 0) {
            ASSERT_NO_FATAL_FAILURE(traffic_expect_consistent(traffic, {}, n));
        }
    }
    ASSERT_NO_FATAL_FAILURE(traffic_expect_consistent(traffic, {}, -1));
    RecordProperty("most_cars", int(most));
    EXPECT_GE(most, uint32_t(TRAFFIC_VEHICLES));
    // Only the drawing with the plain effect complains (the game's own effects are not here).
    for (const std::string& line : messages.texts(MSG_ERROR))
        if (line.rfind("[gfx]", 0) != 0 && line.rfind("[r_effect_man]", 0) != 0 &&
            line.rfind("Can not create the effect", 0) != 0)
            ADD_FAILURE() << line;
}

// ---- the mission's start ----
//
// The shipped demo data (one lane each way) and the demo mission's own start: the bus stands
// at stop 1, in its lane, and the player leaves it there. Every frame the soak counts crashes,
// recoveries, crashed cars cleared away and cars standing still, and checks that no driving car
// is outside its road's lanes or in no queue and that no jam near the bus is older than the
// bound. Cars queued behind the standing bus wait for the player: they are no jam.

// Seconds a car may stand (crashed, or slower than STILL_SPEED) within JAM_NEAR of the bus.
constexpr float JAM_BOUND = 90.0f;
constexpr float JAM_NEAR = 150.0f;
constexpr float STILL_SPEED = 0.5f;
// A standing car waits for the one ahead of it in its queue, or for the nearest standing car
// this close ahead of it (the tail of the queue it drives into); a queue whose first standing
// car is this close to the bus waits for the bus.
constexpr float WAIT_AHEAD = 15.0f;
constexpr float BUS_HOLDS = 20.0f;
// Simulated minutes of the suite's run, twice the bound: a jam that forms in the first half
// outlives the bound before the end. KELVO_SOAK_MINUTES sets others (60 for the hour).
constexpr float MISSION_MINUTES = 2.0f * JAM_BOUND / 60.0f;
constexpr vec3_t STOP_1 = {60.0f, 0.0f, -147.75f};

float xz_distance(const vec3_t& a, const vec3_t& b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

// The player of the mission soak: the running mission, no HUD.
class soak_actor_services_t : public actor_services_t {
  public:
    bool world_is_game() override { return true; }
    actor_mission_t* mission() override { return game_actor_mission(); }
};

// Where a car is: its body's step pose when crashed, else its step position.
vec3_t soak_car_position(traffic_u* traffic, traffic_car_t* c) {
    return c->state == 1 ? traffic->body_position(c) : c->position;
}

// A driving car on a road outside the lanes of its side: a lane beyond the road's lanes, or its
// place off the band of lanes right of the road's centre line (0.75 m of slack).
bool outside_lanes(traffic_car_t* c) {
    road_item_u* road = traffic_as_road(c->item.get());
    if (!road || c->state != 0 || c->changing_lane)
        return false;
    const int32_t lanes = traffic_road_lanes(road);
    if (c->lane == 0 || std::abs(c->lane) > lanes)
        return true;
    const road_look_t* look = road_item_u::get_road_look(road);
    vec3_t start, start_tangent, end, end_tangent;
    if (!look || look->one_way || !road->curve(start, start_tangent, end, end_tangent))
        return false;
    // The signed distance right of the car's heading from the nearest point of the centre
    // line, drawn as 64 chords.
    float best = 3.4e38f, side = 0.0f;
    vec3_t a = start;
    for (uint32_t i = 1; i <= 64; ++i) {
        vec3_t b, tangent;
        bezier_eval(start, start_tangent, end, end_tangent, float(i) / 64.0f, &b, &tangent);
        const vec3_t ab = b - a;
        const float ab2 = ab.x * ab.x + ab.z * ab.z;
        const float along = (c->position.x - a.x) * ab.x + (c->position.z - a.z) * ab.z;
        const vec3_t q = a + ab * (ab2 > 0.0f ? std::clamp(along / ab2, 0.0f, 1.0f) : 0.0f);
        const float d = xz_distance(c->position, q);
        if (d < best) {
            best = d;
            side = (c->position.x - q.x) * -c->tangent.z + (c->position.z - q.z) * c->tangent.x;
        }
        a = b;
    }
    const float outer = look->centre_half_width + float(lanes) * ROAD_LANE_WIDTH;
    return !(side > 0.0f && side <= outer + 0.75f);
}

struct soak_counts_t {
    uint32_t crashes = 0;
    uint32_t recoveries = 0;
    uint32_t cleared = 0;       // crashed cars freed while crashed
    uint32_t most_standing = 0; // cars standing still at once
    uint32_t outside = 0;       // car-frames outside their lanes
    uint32_t no_queue = 0;      // car-frames in no queue
    float worst_jam = 0.0f;     // longest a car not held by the bus stood near it (s)
    vec3_t worst_at = {0.0f, 0.0f, 0.0f};
};

// Follows every record from frame to frame.
struct soak_watch_t {
    bool active[TRAFFIC_VEHICLES] = {};
    uint32_t state[TRAFFIC_VEHICLES] = {};
    float standing[TRAFFIC_VEHICLES] = {};
    soak_counts_t counts;

    static bool stands(const traffic_car_t* c) { return c->state == 1 || c->speed < STILL_SPEED; }

    // The standing driving car c waits for: the one ahead in its queue, else the nearest
    // standing driving car ahead within WAIT_AHEAD; null when it waits for none.
    static traffic_car_t* waits_for(traffic_u* traffic, traffic_car_t* c) {
        if (c->ahead >= 0) {
            traffic_car_t* ahead = traffic->car(c->ahead);
            return ahead->state == 0 && stands(ahead) ? ahead : nullptr;
        }
        traffic_car_t* best = nullptr;
        float nearest = WAIT_AHEAD;
        for (uint32_t i = 0; i < traffic->active_count; ++i) {
            traffic_car_t* o = traffic->car(int32_t(traffic->active_slots[i]));
            const vec3_t d = o->position - c->position;
            const float distance = xz_distance(o->position, c->position);
            if (o != c && o->state == 0 && stands(o) && distance < nearest &&
                d.x * c->tangent.x + d.z * c->tangent.z > 0.0f) {
                nearest = distance;
                best = o;
            }
        }
        return best;
    }

    // A standing driving car whose line of standing cars starts at the bus.
    static bool held_by_bus(traffic_u* traffic, traffic_car_t* c, const vec3_t& bus) {
        if (c->state != 0)
            return false;
        for (uint32_t i = 0; i < TRAFFIC_VEHICLES; ++i) {
            if (xz_distance(c->position, bus) < BUS_HOLDS)
                return true;
            c = waits_for(traffic, c);
            if (!c)
                return false;
        }
        return false;
    }

    void frame(traffic_u* traffic, const vec3_t& bus, float dt) {
        uint32_t still = 0;
        for (uint32_t n = 0; n < TRAFFIC_VEHICLES; ++n) {
            if (!traffic->is_active(n)) {
                counts.cleared += active[n] && state[n] == 1;
                active[n] = false;
                standing[n] = 0.0f;
                continue;
            }
            traffic_car_t* c = traffic->car(int32_t(n));
            counts.crashes += c->state == 1 && !(active[n] && state[n] == 1);
            counts.recoveries += active[n] && state[n] == 1 && c->state == 0;
            active[n] = true;
            state[n] = c->state;
            standing[n] = stands(c) ? standing[n] + dt : 0.0f;
            still += stands(c);
            const vec3_t at = soak_car_position(traffic, c);
            if (standing[n] > counts.worst_jam && xz_distance(at, bus) < JAM_NEAR &&
                !held_by_bus(traffic, c, bus)) {
                counts.worst_jam = standing[n];
                counts.worst_at = at;
            }
            if (!c->stopped && c->item.get() && !c->queue_owner)
                ++counts.no_queue;
            counts.outside += outside_lanes(c);
        }
        counts.most_standing = std::max(counts.most_standing, still);
    }
};

// The demo mission's own start on the shipped data, with the game's bus and player.
class traffic_mission_soak_test : public traffic_demo_soak_test {
  protected:
    traffic_mission_soak_test() {
        two_lanes = false;
        mission = "mission.demo";
        services.game_data = true;
    }
    void register_player() override {
        vehicle_register_types(&bank);
        camera_register_types(&bank);
        bank.register_type(&game_actor_u::descriptor);
        bank.register_type(&mission_manager_u::descriptor);
        mission_register_types(&bank);
        mission_ctrl_register_types(&bank);
    }
    void start_player() override {
        inp_init();
        actor_set_services(&actor_services);
        mission_set_host(game_mission_host());
        vehicle_set_parts(actor_collision_parts());
    }
    void stop_player() override {
        actor_set_services(nullptr);
        static_cast<game_mission_host_t*>(game_mission_host())->release();
        mission_set_host(nullptr);
        vehicle_set_parts(nullptr);
        inp_shutdown();
    }
    // One frame of the game, seen from the player's camera.
    void player_frame() {
        unit_base_t* camera = drive->camera.get();
        ASSERT_TRUE(camera && camera->is_kind_of(&base_camera_u::descriptor));
        frame(static_cast<base_camera_u*>(camera)->placement());
    }

    soak_actor_services_t actor_services;
};

TEST_F(traffic_mission_soak_test, jams_near_the_bus_clear) {
    traffic_u* traffic = drive->traffic.get();
    vehicle_u* bus = drive->player->get_vehicle();
    ASSERT_NE(bus, nullptr);
    EXPECT_LT(xz_distance(bus->get_pose().position, STOP_1), 1.0f) << "the bus at stop 1";
    const char* minutes_text = std::getenv("KELVO_SOAK_MINUTES");
    const float minutes = minutes_text ? std::strtof(minutes_text, nullptr) : MISSION_MINUTES;
    const int frames = int(std::lround(minutes * 60.0f / SOAK_FRAME));
    soak_watch_t watch;
    const soak_counts_t& counts = watch.counts;
    for (int n = 1; n <= frames; ++n) {
        ASSERT_NO_FATAL_FAILURE(player_frame());
        watch.frame(traffic, bus->get_pose().position, SOAK_FRAME);
        ASSERT_EQ(traffic_first_unfinite_car(traffic), -1) << "frame " << n;
        if (n % 3600 == 0) {
            ASSERT_NO_FATAL_FAILURE(traffic_expect_consistent(traffic, {}, n));
            std::printf("[soak] minute %d: crashes %u recoveries %u cleared %u standing %u "
                        "worst jam %.0f s at %.0f %.0f\n",
                        n / 3600, counts.crashes, counts.recoveries, counts.cleared,
                        counts.most_standing, counts.worst_jam, counts.worst_at.x,
                        counts.worst_at.z);
        }
    }
    RecordProperty("crashes", int(counts.crashes));
    RecordProperty("recoveries", int(counts.recoveries));
    RecordProperty("cleared", int(counts.cleared));
    RecordProperty("most_standing", int(counts.most_standing));
    RecordProperty("worst_jam_s", int(counts.worst_jam));
    EXPECT_EQ(counts.outside, 0u) << "car-frames outside their lanes";
    EXPECT_EQ(counts.no_queue, 0u) << "car-frames in no queue";
    EXPECT_LE(counts.worst_jam, JAM_BOUND)
        << "a jam near the bus at " << counts.worst_at.x << " " << counts.worst_at.z;
    EXPECT_LT(xz_distance(bus->get_pose().position, STOP_1), 1.0f) << "the bus stayed at stop 1";
}

} // namespace
} // namespace kelvo
