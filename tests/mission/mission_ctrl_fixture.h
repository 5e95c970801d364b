// A mission controller on a recording host: the player's actor, its HUD and the world around
// the mission are fakes that record what the controller asks of them.
#pragma once

#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/sys_messages.h"
#include "mission/bus_lane_mission_ctrl.h"
#include "mission/mission.h"
#include "mission/mission_host.h"
#include "units/unit_system.h"
#include "world/game_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelvo {

// One recorded add_message call. The text is copied into a std::string, so a test can compare it
// after the caller's buffer has gone.
struct hud_message_t {
    std::string text;
    float points;
    int32_t priority;
};

// Messages pile up in call order until a test clears them, while the setters keep just their
// latest value. Progress and the rolling counter start at -1 and the gauge at 99, so a call that
// passes 0 can be told from no call at all.
struct fake_hud_t : mission_hud_t {
    void add_message(const char* text, float points, int32_t priority) override {
        messages.push_back({text, points, priority});
    }
    void set_score_target(int32_t score) override { score_target = score; }
    void set_progress(uint32_t count, float t) override {
        progress_count = count;
        progress = t;
    }
    void set_counter(float fraction, uint32_t count) override {
        counter_fraction = fraction;
        counter = count;
    }
    void set_timer(float seconds) override { timer = seconds; }
    // The text goes straight into a std::string, so it must not be null. The inverse flag is not
    // recorded.
    void set_stop_time(const char* text, bool inverse) override { stop_time = text; }
    void set_rating_levels(float a, float b, float c) override {}
    void set_rolling_counter(float metres) override { rolling = metres; }
    void update_passenger_gauge(uint32_t waiting, uint32_t direction) override {
        gauge_waiting = waiting;
        gauge_direction = direction;
    }

    std::vector<hud_message_t> messages;
    int32_t score_target = 0;
    uint32_t progress_count = 0;
    float progress = -1.0f;
    float counter_fraction = 0.0f;
    uint32_t counter = 0;
    float timer = 0.0f;
    std::string stop_time;
    float rolling = -1.0f;
    uint32_t gauge_waiting = 99, gauge_direction = 99;
};

struct fake_actor_t : mission_actor_t {
    mission_hud_t* hud() override { return has_hud ? &display : nullptr; }
    uint32_t door_state() override { return doors; }
    float speed() override { return velocity; }
    void set_passenger_mood(float m) override { mood = m; }
    float passengers() override { return on_board; }
    // Boarding stops at the capacity: with 39 on board and 40 places, adding 3 leaves 40.
    void add_passengers(float n) override { on_board = std::min(on_board + n, capacity); }
    void remove_passengers(float n) override { on_board = std::max(0.0f, on_board - n); }
    float total_capacity() override { return capacity; }
    // Seats fill first and the rest stand: 25 on board with 20 seats makes 20 seated and 5
    // standing.
    float seated_passengers() override { return std::min(on_board, seats); }
    float standing_passengers() override { return std::max(0.0f, on_board - seats); }
    float seat_occupancy() override { return seats > 0.0f ? seated_passengers() / seats : 0.0f; }
    void play_sound(const char* name) override { sounds.push_back(name); }
    bool boarding_sound_playing() override { return boarding_sound; }
    void set_boarding_sound(bool on) override { boarding_sound = on; }
    uint32_t ratio_count() override { return uint32_t(ratios.size()); }
    // The index is not checked here, so it must be below ratio_count.
    float ratio(uint32_t index) override { return ratios[index]; }
    int32_t gear() override { return current_gear; }
    void set_gear(int32_t g) override { current_gear = g; }
    float revolutions() override { return revs; }
    void set_revolutions(float r) override { revs = r; }
    void clear_blinkers() override { blinkers = false; }
    placement_t placement() override { return place; }
    void set_placement(const placement_t& p) override { place = p; }
    // The bus's placement is its front point here.
    vec3_t front_point() override { return place.position; }
    // Puts the front point the given distance ahead of p, along p's own -z, and takes over p's
    // orientation. With no rotation, a p at x 100 and a distance of 6.5 give (100, 0, -6.5).
    void place_front_at(const placement_t& p, float distance) override {
        place.orientation = p.orientation;
        place.position = p.position + quat_rotate_vec3({0.0f, 0.0f, -distance}, p.orientation);
    }
    // Takes off a fixed 5 m instead of looking for ground, so each call shows in the height: a bus
    // at y 5 ends at y 0, and a second call would bring it to -5.
    void place_on_ground() override { place.position.y -= 5.0f; }
    void activate_door_camera() override { ++door_camera; }
    void apply_sun_lights() override { ++sun_lights; }

    size_t count_sound(const char* name) const {
        return size_t(std::count(sounds.begin(), sounds.end(), std::string(name)));
    }

    fake_hud_t display;
    bool has_hud = true;
    uint32_t doors = MISSION_DOOR_CLOSED;
    float velocity = 0.0f;
    float mood = -1.0f;
    float on_board = 0.0f;
    float capacity = 40.0f;
    float seats = 20.0f;
    std::vector<std::string> sounds;
    bool boarding_sound = false;
    std::vector<float> ratios;
    int32_t current_gear = 0;
    float revs = 0.0f;
    // Starts on, so that a call to clear_blinkers leaves a visible change.
    bool blinkers = true;
    placement_t place;
    int door_camera = 0;
    int sun_lights = 0;
};

// Queries are answered from plain fields that a test sets beforehand, and what the controller
// orders is kept in maps by node or view id, in lists or in counters. The player's actor is a
// member, so it lives exactly as long as the host.
struct fake_host_t : mission_host_t {
    mission_actor_t* actor() override { return has_actor ? &player : nullptr; }
    uint32_t node_count() override { return nodes; }
    // Nodes in a row along x, 100 m apart, each looking down -z unless directions says other.
    vec3_t node_position(uint32_t index) override { return {100.0f * float(index), 0.0f, 0.0f}; }
    vec3_t node_direction(uint32_t index) override {
        const auto found = directions.find(index);
        return found != directions.end() ? found->second : vec3_t{0.0f, 0.0f, -1.0f};
    }
    void set_stop_look(uint32_t node, bool active) override { looks[node] = active ? 1 : 0; }
    void set_stop_current(uint32_t node, bool current) override { currents[node] = current; }
    void set_waiting_passengers(uint32_t node, uint32_t count) override { waiting[node] = count; }
    void set_passenger_model(uint32_t node, const char* path) override {
        models.push_back(std::to_string(node) + ":" + path);
    }
    void stop_name(uint32_t node, char* out, uint32_t size) override {
        std::snprintf(out, size, "Stop%u", node);
    }
    // A node past the end or listed in no_stop has no plate: the call returns false and leaves
    // radius as it was.
    bool stop_plate_radius(uint32_t node, float& radius) override {
        if (node >= nodes || no_stop.count(node))
            return false;
        radius = plate_radius;
        return true;
    }
    vec3_t focus_position() override { return focus; }
    // The start point is recorded before the outcome is decided, so misses are in probes too.
    // Ground exactly at length is still a hit, and a miss leaves distance untouched.
    bool ground_probe(const vec3_t& from, float length, float& distance) override {
        probes.push_back(from);
        if (ground_distance < 0.0f || ground_distance > length)
            return false;
        distance = ground_distance;
        return true;
    }
    void clear_key_events() override { ++key_clears; }
    // Reading a press uses it up, so a test sets horn again for each press. horn_held, in
    // contrast, reports its flag for as long as it is set.
    bool horn_fired() override { return std::exchange(horn, false); }
    bool horn_held() override { return horn_down; }
    void door_key_name(char* out, uint32_t size) override { std::snprintf(out, size, "E"); }
    bool make_scene_light() override { return light_ok; }
    void release_scene_light() override {}
    parameter_packet_u* scene_light_packet() override { return nullptr; }
    void apply_environment_rows(int32_t sun, int32_t sky) override {
        environment.push_back({sun, sky});
    }
    bool open_clock_overlay() override { return overlay = true; }
    void close_clock_overlay() override { overlay = false; }
    bool clock_overlay_open() override { return overlay; }
    // A null text changes just the visibility and keeps the last text in views.
    void set_overlay_view(uint32_t id, const char* text, bool visible) override {
        if (text)
            views[id] = text;
        shown[id] = visible;
    }
    void set_sound_group(int32_t group) override { sound_group = group; }
    // Playing adds one and releasing takes one off, so 1 means the sound is still held and 0 that
    // plays and releases balance.
    void play_clock_sound() override { ++clock_sounds; }
    void release_clock_sound() override { --clock_sounds; }
    // Any stored row counts as a table, so after a finish that filled in rows the next one finds a
    // table already there.
    bool has_debriefing_table() override { return !rows.empty(); }
    void set_debriefing_table(const mission_debriefing_row_t* r, uint32_t count) override {
        rows.assign(r, r + count);
    }
    void end_mission() override { ++ended; }

    fake_actor_t player;
    bool has_actor = true;
    uint32_t nodes = 16;
    std::map<uint32_t, vec3_t> directions;
    std::map<uint32_t, int> looks;
    std::map<uint32_t, bool> currents;
    std::map<uint32_t, uint32_t> waiting;
    std::vector<std::string> models;
    // Every node but those of no_stop carries a stop of this plate radius.
    float plate_radius = 8.0f;
    std::set<uint32_t> no_stop;
    vec3_t focus = {0.0f, 0.0f, 0.0f};
    // The ground below a probe; negative: nothing is hit.
    float ground_distance = -1.0f;
    std::vector<vec3_t> probes;
    int key_clears = 0;
    bool horn = false, horn_down = false;
    bool light_ok = true;
    std::vector<std::pair<int32_t, int32_t>> environment;
    bool overlay = false;
    std::map<uint32_t, std::string> views;
    std::map<uint32_t, bool> shown;
    int32_t sound_group = 0;
    int clock_sounds = 0;
    std::vector<mission_debriefing_row_t> rows;
    int ended = 0;
};

// A scripted 15-bit generator: the values in turn, then the last one again.
struct scripted_rand_t {
    // Function-local statics, because rand15 is given the address of a static function that has no
    // object to read from. The state therefore outlives a test, and SetUp resets it.
    static std::vector<int>& values() {
        static std::vector<int> v;
        return v;
    }
    // Goes on counting after the values have run out, so it also tells a test how many draws were
    // made since the last set.
    static size_t& next() {
        static size_t n = 0;
        return n;
    }
    static void set(std::vector<int> v) {
        values() = std::move(v);
        next() = 0;
    }
    // Needs at least one value, since size() - 1 wraps around on an empty list. With {5, 9} three
    // draws give 5, 9, 9 and leave next at 3.
    static int draw() {
        const std::vector<int>& v = values();
        const size_t i = std::min(next()++, v.size() - 1);
        return v[i];
    }
};

class mission_ctrl_fixture : public ::testing::Test {
  protected:
    // The types must be in the bank before the definition is created from its descriptor. One sun
    // row and one sky row are added because init refuses a definition without them.
    void SetUp() override {
        set_default_unit_system(&system);
        world_register_game_data_types(&bank);
        mission_register_types(&bank);
        mission_ctrl_register_types(&bank);
        mission_set_host(&host);
        def = static_cast<mission_u*>(system.create_unit(&mission_u::descriptor));
        owned_def = def;
        append(def->sun_idx, {0u});
        append(def->sky_idx, {0u});
        // Full time score up to 600 s, then a bonus window of 300 s that ends at 900 s.
        def->time_limit = 600.0f;
        def->bonus_time_limit = 300.0f;
        scripted_rand_t::set({32767});
    }
    // The controller goes first, since it may still close its overlay through the host. Deferred
    // destruction is flushed while the host and the unit system are still set.
    void TearDown() override {
        ctrl.reset();
        owned_def.reset();
        unit_flush_deferred_destroy();
        mission_set_host(nullptr);
        set_default_unit_system(nullptr);
    }

    // A failed ASSERT leaves this helper, not the test that called it.
    template <typename T>
    static void append(array_dyn_t<T>& array, std::initializer_list<T> values) {
        for (const T& v : values) {
            ASSERT_TRUE(array.grow_by(1));
            array[array.count() - 1] = v;
        }
    }
    // A time table whose stop i stands at node i.
    void make_stops(uint32_t count) {
        auto* table = static_cast<bus_line_data_table_u*>(
            system.create_unit(&bus_line_data_table_u::descriptor));
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_TRUE(table->add_stop(i));
        def->time_table = table;
    }
    // Creates a controller without calling init, so a test can set its fields directly. The
    // fixture holds one controller at a time: a second call replaces the first, and the pointer
    // returned earlier must no longer be used.
    template <typename C = base_mission_ctrl_u>
    C* make_ctrl() {
        ctrl = static_cast<base_mission_ctrl_u*>(system.create_unit(&C::descriptor));
        ctrl->mission = def;
        ctrl->rand15 = &scripted_rand_t::draw;
        return static_cast<C*>(ctrl.get());
    }
    // EXPECT is used because ASSERT needs a function returning void. A failed init is reported,
    // but the controller is still returned.
    template <typename C = base_mission_ctrl_u>
    C* start() {
        C* c = make_ctrl<C>();
        EXPECT_TRUE(c->init());
        return c;
    }

    fake_hud_t& hud() { return host.player.display; }
    fake_actor_t& actor() { return host.player; }

    unit_bank_t bank;
    // Takes the address of bank, so bank has to be declared before it. Members are destroyed in
    // reverse order, which puts the two owners below ahead of the system and the bank.
    unit_system_t system{&bank};
    captured_messages_t messages;
    fake_host_t host;
    mission_u* def = nullptr;
    owner_ptr_t<unit_base_t> owned_def;
    owner_ptr_t<base_mission_ctrl_u> ctrl;
};

} // namespace kelvo
