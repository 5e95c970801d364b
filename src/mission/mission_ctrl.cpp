/*
 * Runs the part of a mission that its controllers share: scoring, passenger mood, stop geometry,
 * the change of sun and sky at a stop, and the end of the mission. The definition supplies the
 * stops and limits, while the player, HUD and map are reached through the registered host, which
 * is looked up anew on use and may be null. Events pass through score_event, which turns a rule
 * row into message, totals, mood drops and mile flags; update later pays a mile bonus from the
 * flags still set. init must succeed first, as it sets the sun and sky rows that the clock overlay
 * compares with. set_route_progress rearms the per-stop state, and finish hands over to the
 * debriefing.
 */
#include "mission/mission_ctrl.h"

#include "kernel/assert.h"
#include "kernel/math/maths.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "kernel/util/random.h"
#include "mission/bus_lane_mission_ctrl.h"
#include "mission/debriefing.h"
#include "mission/mission.h"
#include "mission/mission_host.h"
#include "mission/prison_mission_ctrl.h"
#include "units/unit_system.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace kelvo {
namespace {

// Both registrations are plain pointers that are not owned here; whoever registers an object must
// unregister it before it goes away.
debriefing_ops_t* registered_debriefing = nullptr;
mission_host_t* registered_host = nullptr;

constexpr float PI = 3.14159265358979f;

// Mile flag indexes.
enum : uint8_t { ANY = 0, UNHAPPY = 1, OFFENCE = 2, CRASH = 3, NONE = 0xFF };

// score_event reads one row per event. Adding a kind means adding a row at the same index, because
// the kind itself is the index.
struct score_rule_t {
    const char* key;         // null: the caller's text
    float penalty_per_value; // P := penalty_per_value x value + penalty
    float penalty;
    bool penalty_is_value; // P := value
    float bonus;           // fixed bonus
    bool bonus_is_value;   // B := value
    int32_t priority;
    // Mood drops on the 0 to 1 scale; 0 leaves that mood alone and draws no random numbers.
    float seated, standing;
    // Indexes into mile_flags; NONE fills the unused places and is skipped.
    uint8_t flags[4];
};

// One row per kind: the message, P and B, the message priority, the mood drops and the mile
// flags cleared (in that order).
const score_rule_t SCORE_RULES[MISSION_SCORE_KINDS] = {
    {"@@ui_passengers_leave_penalty@@",
     -100,
     0,
     false,
     0,
     false,
     1,
     0,
     0,
     {UNHAPPY, ANY, NONE, NONE}},
    {"@@ui_passengers_enter_penalty@@",
     -90,
     0,
     false,
     0,
     false,
     1,
     0,
     0,
     {UNHAPPY, ANY, NONE, NONE}},
    {"@@ui_follow_time_table@@", -80, 0, false, 0, false, 2, 0, 0, {ANY, NONE, NONE, NONE}},
    {"@@ui_driving_offence@@",
     0,
     -40,
     false,
     0,
     false,
     2,
     0.1f,
     0.1f,
     {OFFENCE, UNHAPPY, ANY, NONE}},
    {"@@ui_great_next_stop@@", 0, 0, false, 100, false, 0, 0, 0, {NONE, NONE, NONE, NONE}},
    {"@@ui_great_next_stop_name@@", 0, 0, false, 100, false, 0, 0, 0, {NONE, NONE, NONE, NONE}},
    {"@@ui_great_next_checkpoint@@", 0, 0, false, 100, false, 0, 0, 0, {NONE, NONE, NONE, NONE}},
    {"@@ui_use_blinkers@@", 0, -10, false, 0, false, 0, 0, 0, {ANY, NONE, NONE, NONE}},
    {"@@ui_great_blinkers@@", 0, 0, false, 20, false, 0, 0, 0, {NONE, NONE, NONE, NONE}},
    {"@@ui_great_blinkers_road@@", 0, 0, false, 10, false, 0, 0, 0, {NONE, NONE, NONE, NONE}},
    {"@@ui_follow_chopper@@", 0, -10, false, 0, false, 0, 0, 0, {ANY, NONE, NONE, NONE}},
    {"@@ui_open_door_penalty@@", 0, -5, false, 0, false, 0, 0, 0, {ANY, NONE, NONE, NONE}},
    {"@@ui_intensive_braking@@",
     0,
     -100,
     false,
     0,
     false,
     1,
     0.2f,
     0.4f,
     {UNHAPPY, ANY, NONE, NONE}},
    {nullptr, 0, 0, true, 0, false, 1, 0.3f, 0.5f, {CRASH, UNHAPPY, ANY, NONE}},
    {"@@ui_red_light_offence@@",
     0,
     -200,
     false,
     0,
     false,
     2,
     0.1f,
     0.05f,
     {OFFENCE, UNHAPPY, ANY, NONE}},
    {"@@ui_green_light_bonus@@", 0, 0, false, 30, false, 1, 0, 0, {NONE, NONE, NONE, NONE}},
    {nullptr, 0, 0, true, 0, false, 2, 0.4f, 0.8f, {CRASH, OFFENCE, UNHAPPY, ANY}},
    {"@@ui_mile_without_crash@@", 0, 0, false, 15, false, 0, 0, 0, {CRASH, NONE, NONE, NONE}},
    {"@@ui_mile_without_offence@@", 0, 0, false, 40, false, 0, 0, 0, {OFFENCE, NONE, NONE, NONE}},
    {"@@ui_mile_without_unhappy@@", 0, 0, false, 90, false, 0, 0, 0, {UNHAPPY, NONE, NONE, NONE}},
    {"@@ui_mile_without_any@@", 0, 0, false, 170, false, 1, 0, 0, {ANY, NONE, NONE, NONE}},
    {"@@ui_perfect_stop_bonus@@", 0, 0, false, 0, true, 0, 0, 0, {NONE, NONE, NONE, NONE}},
    {nullptr, 0, 0, false, 0, false, 0, 0, 0, {NONE, NONE, NONE, NONE}},
};

// 20 at lo or below, falling to 0 at hi.
float ramp(float x, float lo, float hi) {
    // hi must be greater than lo, or the division fails. For x = 0.3 between 0.25 and 0.5, a fifth
    // of the way is used up, which gives 20 x 0.8 = 16.
    const float c = clamp_ref(x, lo, hi);
    return 20.0f * (1.0f - (c - lo) / (hi - lo));
}

// A radius of 6 squared, compared with a squared distance so that no root is needed.
constexpr float STOP_ZONE_SQ = 36.0f;
constexpr float STOP_POINT_BEHIND = 6.5f;

} // namespace

const unit_attribute_t base_mission_ctrl_u::attributes[] = {
    {&base_mission_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t base_mission_ctrl_u::descriptor =
    unit_describe("base_mission_ctrl", "base_mission_ctrl_u", &unit_create<base_mission_ctrl_u>,
                  &unit_t::descriptor, base_mission_ctrl_u::attributes);

// The host is asked to release just what this controller obtained or finds open, before the base
// class is torn down. Without a host both steps are skipped.
void base_mission_ctrl_u::destroy() {
    mission_host_t* host = mission_get_host();
    if (scene_light && host)
        host->release_scene_light();
    // Cleared so that a second destroy does not release the light again.
    scene_light = false;
    if (host && host->clock_overlay_open())
        host->close_clock_overlay();
    mission.reset();
    target_points.clear();
    mission_file.assign("");
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

// The link holds a generic unit, so one of another class counts as no definition.
mission_u* base_mission_ctrl_u::definition() const {
    unit_base_t* unit = mission.get();
    return unit && unit->is_kind_of(&mission_u::descriptor) ? static_cast<mission_u*>(unit)
                                                            : nullptr;
}

mission_actor_t* base_mission_ctrl_u::actor() const {
    mission_host_t* host = mission_get_host();
    return host ? host->actor() : nullptr;
}

mission_hud_t* base_mission_ctrl_u::hud() const {
    mission_actor_t* player = actor();
    return player ? player->hud() : nullptr;
}

// False means the mission must not start. A missing host or scene light does not stop it; the
// light's absence is just logged.
bool base_mission_ctrl_u::init() {
    mission_u* def = definition();
    K_ASSERT(def, "[mission] Missing mission data.");
    // Entry 0 of both arrays is read below, so either one being empty ends the start here.
    if (def->sun_idx.count() == 0 || def->sky_idx.count() == 0) {
        msg_error("[mission] %s: the mission has no sun_idx or sky_idx row; it does not start.",
                  def->file_name.c_str());
        return false;
    }
    mission_host_t* host = mission_get_host();
    if (host)
        host->clear_key_events();
    sun_row = int32_t(def->sun_idx[0]);
    sky_row = int32_t(def->sky_idx[0]);
    scene_light = host && host->make_scene_light();
    if (!scene_light)
        msg_error("Unable to create model light");
    const uint32_t stops = def->stop_count();
    for (uint32_t i = 0; i < stops && i < def->passengers.count(); ++i) {
        // A stop that is not on the map has no item to dress.
        if (def->passengers[i].length() == 0 || !host || stop_node(i) >= host->node_count())
            continue;
        host->set_passenger_model(stop_node(i), def->passengers[i].c_str());
    }
    return true;
}

void base_mission_ctrl_u::update(float dt) {
    mission_time += dt;
    // Counts down without a floor; score_event accepts a blinker penalty again once it is below 0.
    blinker_lock -= dt;
    // Moods recover by 0.002 a second, so a drop of 0.1 takes 50 seconds to heal.
    seated_mood = clamp_ref(seated_mood + 0.002f * dt, 0.0f, 1.0f);
    standing_mood = clamp_ref(standing_mood + 0.002f * dt, 0.0f, 1.0f);
    mission_actor_t* player = actor();
    if (player)
        player->set_passenger_mood((seated_mood + standing_mood) / 2.0f);
    // Speed times frame time adds up to the distance driven; without a player the distance stands
    // still.
    mile_distance += (player ? player->speed() : 0.0f) * dt;
    if (mile_distance > MISSION_MILE) {
        // The first flag still set wins, so a mile pays at most one bonus. ANY is index 0 and is
        // tried before the narrower flags.
        for (uint32_t i = 0; i < 4; ++i) {
            if (mile_flags[i]) {
                score_event(mile_kinds[i], "", 0.0f);
                break;
            }
        }
        mile_distance = 0.0f;
        // Rearming comes after the bonus, because the bonus event itself clears a flag through its
        // rule row.
        for (bool& flag : mile_flags)
            flag = true;
    }
}

// Without a player or HUD the event is dropped whole: no totals, no mood drop and no cleared mile
// flag. A kind outside the rule table adds nothing, but still refreshes the shown score.
void base_mission_ctrl_u::score_event(mission_score_t kind, const char* text, float value) {
    mission_actor_t* player = actor();
    mission_hud_t* display = player ? player->hud() : nullptr;
    if (!display)
        return;
    float p = 0.0f, b = 0.0f;
    if (kind < MISSION_SCORE_KINDS) {
        if (kind == driving_offence && offence_level <= 0)
            return;
        if (kind == use_blinkers) {
            // The lock holds at exactly 0 as well. A penalty sets it to 5 seconds, so repeated
            // events within that time cost nothing.
            if (blinker_lock >= 0.0f)
                return;
            blinker_lock = 5.0f;
        }
        const score_rule_t& rule = SCORE_RULES[kind];
        // Two passengers left behind at -100 each give -100 x 2 + 0 = -200; a rule with
        // penalty_is_value takes the caller's value as it is, sign included.
        p = rule.penalty_is_value ? value : rule.penalty_per_value * value + rule.penalty;
        b = rule.bonus_is_value ? value : rule.bonus;
        std::string shown;
        if (kind == great_next_stop_name)
            shown = std::string(rule.key) + " " + (text ? text : "");
        else
            shown = rule.key ? rule.key : (text ? text : "");
        // The message carries one amount: the penalty when there is one, otherwise the bonus.
        display->add_message(shown.c_str(), p < 0.0f ? p : b, rule.priority);
        if (rule.seated > 0.0f)
            lower_seated_mood(rule.seated);
        if (rule.standing > 0.0f)
            lower_standing_mood(rule.standing);
        for (uint8_t flag : rule.flags)
            if (flag != NONE)
                mile_flags[flag] = false;
    }
    // The running totals stay unclamped. The limits below apply to the displayed sum alone, so
    // points beyond them still count against later penalties.
    penalty_total += p;
    if (p != 0.0f)
        ++penalty_count;
    bonus_total += b;
    if (b != 0.0f)
        ++bonus_count;
    const float score = clamp_ref(penalty_total + bonus_total, -9999.0f, 99999.0f);
    display->set_score_target(int32_t(score));
    if (p < 0.0f)
        player->play_sound("minus_bonus");
    else if (b > 0.0f)
        player->play_sound("plus_bonus");
}

// Callers must have found a player already, since it is used here unchecked. mood refers to
// seated_mood or standing_mood, so the average sent to the player includes the new value.
void base_mission_ctrl_u::lower_mood(float& mood, float amount, uint32_t on_board) {
    if (on_board == 0)
        return;
    mission_actor_t* player = actor();
    mood = clamp_ref(mood - amount, 0.0f, 1.0f);
    player->set_passenger_mood((seated_mood + standing_mood) / 2.0f);
    int (*draw)() = rand15 ? rand15 : &crt_rand;
    // A 15-bit draw becomes a threshold from 0 to 0.66. A mood above 0.66 therefore makes nobody
    // ask to leave, and the lower the mood, the likelier it is.
    const float r = float(draw()) / 32767.0f * 0.66f;
    if (mood >= r)
        return;
    // Maps a second 15-bit draw to 0 ... 4 without a division: 16384 x 5 = 81920, shifted right by
    // 15 gives 2.
    const uint32_t leaving = (uint32_t(draw()) * 5u) >> 15;
    const uint32_t n = leaving + uint32_t(std::floor(exit_requests + 0.5f));
    const uint32_t aboard = uint32_t(std::floor(player->passengers() + 0.5f));
    // New requests add to those already waiting, but cannot exceed the passengers aboard.
    set_exit_requests(n < aboard ? n : aboard);
}

// The passenger count is a float and is rounded to the nearest whole, so 0.4 seated passengers
// count as none and the mood stays.
void base_mission_ctrl_u::lower_seated_mood(float amount) {
    mission_actor_t* player = actor();
    if (player)
        lower_mood(seated_mood, amount, uint32_t(std::floor(player->seated_passengers() + 0.5f)));
}

void base_mission_ctrl_u::lower_standing_mood(float amount) {
    mission_actor_t* player = actor();
    if (player)
        lower_mood(standing_mood, amount,
                   uint32_t(std::floor(player->standing_passengers() + 0.5f)));
}

void base_mission_ctrl_u::stop_step(float dt) {
    // The rate sinks by 0.4 a second to a floor of 2, so a rate of 4 is back at 2 after 5 seconds.
    boarding_rate = std::max(2.0f, boarding_rate - 0.4f * dt);
    mission_host_t* host = mission_get_host();
    if (host && host->horn_fired()) {
        // From a rate of 2, one horn signal gives 3 and an immediate second one gives 4, as 4.5 is
        // capped. The price is 0.2 of the boarding mood; holding the horn costs 0.1 a second and
        // speeds up nothing.
        boarding_rate = std::min(4.0f, 1.5f * boarding_rate);
        boarding_mood = std::max(0.0f, boarding_mood - 0.2f);
    } else if (host && host->horn_held()) {
        boarding_mood = std::max(0.0f, boarding_mood - 0.1f * dt);
    }
    // The timer doubles as the running flag: a negative value means that no overlay is in
    // progress.
    if (clock_timer >= 0.0f)
        clock_overlay_step(dt);
}

void base_mission_ctrl_u::start_clock_overlay() {
    mission_u* def = definition();
    if (!def)
        return;
    const int32_t sun = int32_t(def->sun_row_at(current_stop, uint32_t(sun_row)));
    const int32_t sky = int32_t(def->sky_row_at(current_stop, uint32_t(sky_row)));
    // With the same rows there is nothing to hide behind a fade, so the change counts as applied
    // at once.
    if (sun == sun_row && sky == sky_row) {
        environment_applied = true;
        return;
    }
    // An overlay in progress is left to run; restarting it would throw the timer back to 6.
    if (clock_timer >= 0.0f)
        return;
    // The six seconds run down as a fade-in from 6 to 5, the clock from 5 to 1 and a fade-out from
    // 1 to 0. The timer is set even without a host.
    clock_timer = 6.0f;
    if (mission_host_t* host = mission_get_host()) {
        host->open_clock_overlay();
        // set_fade does nothing unless the overlay is open, so it has to follow the opening.
        set_fade(0.0f);
        host->set_sound_group(20);
    }
}

void base_mission_ctrl_u::set_fade(float f) {
    mission_host_t* host = mission_get_host();
    if (!host || !host->clock_overlay_open())
        return;
    f = clamp_ref(f, 0.0f, 1.0f);
    char text[128];
    // The fade goes in front of the colour as hexadecimal: 0.5 gives 127, written as 7f000000.
    std::snprintf(text, sizeof(text),
                  "<img src=/material/ui/white.mat xscale=stretch yscale=stretch color=%x000000>",
                  unsigned(f * 255.0f));
    host->set_overlay_view(10, text, true);
    // Hides the clock picture on each fade change, so clock_overlay_step must call set_fade before
    // it shows a frame.
    host->set_overlay_view(100, nullptr, false);
}

void base_mission_ctrl_u::clock_overlay_step(float dt) {
    mission_host_t* host = mission_get_host();
    // The value before this frame is kept so that crossing a phase boundary can be told from being
    // inside the phase.
    const float p = clock_timer;
    const float t = clock_timer - dt;
    clock_timer = t;
    // The timer stays negative, which stops further steps from stop_step.
    if (t < 0.0f) {
        if (host)
            host->close_clock_overlay();
        return;
    }
    if (t < 1.0f) {
        // True in the first frame below 1, so the sound is released once and not on each frame of
        // the fade-out.
        if (p >= 1.0f && host)
            host->release_clock_sound();
        set_fade(t);
        if (host)
            host->set_sound_group(10);
        return;
    }
    if (t < 5.0f) {
        if (p >= 5.0f && host)
            host->play_clock_sound();
        set_fade(1.0f);
        // Two pictures a second: at t = 3.2, (5 - 3.2) x 2 = 3.6 gives frame 3. At t = 1 the
        // result 8 wraps to 0, keeping the number within 0 ... 7.
        clock_frame = uint32_t(std::floor((5.0f - t) * 2.0f)) & 7u;
        if (host && host->clock_overlay_open()) {
            char text[160];
            std::snprintf(text, sizeof(text),
                          "<align hstyle=center vstyle=center><img "
                          "src=/material/ui/hud/timer%02u.mat></align>",
                          clock_frame);
            host->set_overlay_view(100, text, true);
        }
        // Sun and sky change once, while the screen is fully covered, so the switch is not seen.
        // The flag is rearmed by set_route_progress.
        if (!environment_applied) {
            if (mission_u* def = definition()) {
                sun_row = int32_t(def->sun_row_at(current_stop, uint32_t(sun_row)));
                sky_row = int32_t(def->sky_row_at(current_stop, uint32_t(sky_row)));
            }
            apply_environment_rows(sun_row, sky_row);
            if (mission_actor_t* player = actor())
                player->apply_sun_lights();
            environment_applied = true;
        }
        return;
    }
    // Fade-in: at t = 5.7 the cover is at 0.3.
    set_fade((t - 6.0f) * -1.0f);
}

void base_mission_ctrl_u::apply_environment_rows(int32_t sun, int32_t sky) {
    if (mission_host_t* host = mission_get_host())
        host->apply_environment_rows(sun, sky);
}

void base_mission_ctrl_u::stop_reached() {
    if (mission_actor_t* player = actor()) {
        // Gear 1 needs an entry at index 1 of the ratios, so a shorter list leaves gear and
        // revolutions alone.
        if (player->ratio_count() > 1) {
            const int32_t g = player->gear();
            if (g != 0) {
                // A reverse gear uses the ratio at index 0; neutral has no ratio to convert from
                // and is handled below.
                const uint32_t index = g < 0 ? 0u : uint32_t(g);
                const float from = index < player->ratio_count() ? player->ratio(index) : 0.0f;
                // Revolutions are rescaled to suit first gear: 2000 at ratio 2 become 4000 at
                // ratio 4. A zero or missing ratio gives 0 instead of a division by zero.
                player->set_revolutions(
                    from != 0.0f ? player->revolutions() / from * player->ratio(1) : 0.0f);
            } else {
                player->set_revolutions(0.0f);
            }
            player->set_gear(1);
        }
        player->clear_blinkers();
        player->play_sound("current_stop");
    }
    // Boarding is counted in fractions, so the sum is rounded once per stop, then cleared to keep
    // it from being counted twice.
    passengers_transported += uint32_t(std::floor(boarded_at_stop + 0.5f));
    boarded_at_stop = 0.0f;
}

void base_mission_ctrl_u::restart_from_stop() {
    // The index must be set first, because place_at_stop reads current_stop.
    current_stop = restart_stop;
    place_at_stop();
}

// The index must lie within the time table, but the result may still mark a stop that is not on
// the map. The node getters below assert on such a value, so stops_on_map is the check to make
// beforehand.
uint32_t base_mission_ctrl_u::stop_node(uint32_t index) const {
    mission_u* def = definition();
    K_ASSERT(def && index < def->stop_count(), "[mission] Stop index outside the time table.");
    return def->stop_node(index);
}

vec3_t base_mission_ctrl_u::get_node_position(uint32_t node) const {
    mission_host_t* host = mission_get_host();
    K_ASSERT(host && node < host->node_count(), "[mission] Node index outside the node array.");
    return host->node_position(node);
}

quat_t base_mission_ctrl_u::get_node_orientation(uint32_t node) const {
    mission_host_t* host = mission_get_host();
    K_ASSERT(host && node < host->node_count(), "[mission] Node index outside the node array.");
    return quat_from_euler_deg(vec3_to_euler_deg(host->node_direction(node)));
}

// The node's own direction is turned by a quarter about the vertical axis to give the direction of
// a bus standing at the stop.
quat_t base_mission_ctrl_u::get_stop_orientation(uint32_t node) const {
    quat_t q = get_node_orientation(node);
    quat_mul_assign(q, quat_from_axis_angle(-PI / 2.0f, {0.0f, 1.0f, 0.0f}));
    return q;
}

// The point lies 6.5 from the node along the stop's local -z, the axis place_at_stop takes as
// forward. It is compared with the front of the bus, not its origin.
vec3_t base_mission_ctrl_u::stop_point(uint32_t index) const {
    const uint32_t k = stop_node(index);
    return get_node_position(k) +
           quat_rotate_vec3({0.0f, 0.0f, -STOP_POINT_BEHIND}, get_stop_orientation(k));
}

bool base_mission_ctrl_u::near_stop_point(uint32_t index) const {
    mission_actor_t* player = actor();
    return player && vec3_distance_sq(stop_point(index), player->front_point()) <= STOP_ZONE_SQ;
}

bool base_mission_ctrl_u::set_bus_at_first_stop() {
    mission_actor_t* player = actor();
    // stop_node asserts on an empty time table, so the count is tested first.
    if (!player || stop_count == 0)
        return false;
    const uint32_t k = stop_node(0);
    placement_t start;
    start.position = get_node_position(k);
    start.orientation = get_stop_orientation(k);
    player->set_placement(start);
    return true;
}

// Counts the unbroken run of usable stops from the start. With 20 nodes, stops at 4, 9, off the
// map and 7 give 2; the last is not counted. message is a format string that receives this number,
// which is also the index of the first bad stop. Without a host no stop is usable.
uint32_t base_mission_ctrl_u::stops_on_map(const char* message) const {
    mission_u* def = definition();
    if (!def)
        return 0;
    mission_host_t* host = mission_get_host();
    const uint32_t nodes = host ? host->node_count() : 0;
    uint32_t n = 0;
    while (n < def->stop_count() && def->stop_node(n) < nodes)
        ++n;
    if (n < def->stop_count())
        msg_error(message, n);
    return n;
}

placement_t base_mission_ctrl_u::get_stop_camera() const {
    mission_u* def = definition();
    K_ASSERT(def && current_stop < def->bus_stop_cameras.count(),
             "[mission] Current stop outside the stop cameras.");
    return def->bus_stop_cameras[current_stop];
}

void base_mission_ctrl_u::set_route_progress(uint32_t total, uint32_t remaining) {
    if (mission_hud_t* display = hud()) {
        // With 2 of 8 remaining the fraction is 0.75. A total of 0 counts as complete, and more
        // remaining than total is clamped to 0.
        const float fraction = total ? 1.0f - float(remaining) / float(total) : 1.0f;
        display->set_progress(remaining, clamp_ref(fraction, 0.0f, 1.0f));
    }
    // The per-stop state is reset even without a HUD; a cleared environment_applied lets the clock
    // overlay change sun and sky again.
    boarding_mood = 1.0f;
    environment_applied = false;
}

// Moves the bus to its exact place and, from how far it had to move, judges how well the player
// had parked.
void base_mission_ctrl_u::place_at_stop() {
    mission_actor_t* player = actor();
    if (!player)
        return;
    const uint32_t k = stop_node(current_stop);
    const quat_t q = get_stop_orientation(k);
    // Must be read before the move, as the comparison below needs the player's own position.
    const placement_t before = player->placement();
    placement_t target;
    // Starts 5 above the node so that place_on_ground can bring the bus down onto the surface.
    target.position = get_node_position(k) + vec3_t{0.0f, 5.0f, 0.0f};
    target.orientation = q;
    player->place_front_at(target, STOP_POINT_BEHIND);
    player->place_on_ground();
    const placement_t after = player->placement();

    // Expressed in the axes of the placed bus: x is the sideways error and z the error along it.
    const vec3_t d = quat_rotate_vec3_inverse(before.position - after.position, after.orientation);
    const vec3_t forward = {0.0f, 0.0f, -1.0f};
    const float cos_angle = vec3_dot(quat_rotate_vec3(forward, before.orientation),
                                     quat_rotate_vec3(forward, after.orientation));
    // Rounding can push the cosine slightly past 1, where acos gives NaN, hence the clamp.
    const float angle = std::acos(clamp_ref(cos_angle, -1.0f, 1.0f)) * 180.0f / PI;
    const float lateral = ramp(float_abs(d.x), 0.25f, 0.5f);
    const float along = ramp(float_abs(d.z), 1.0f, 2.5f);
    const float turn = ramp(angle, 11.0f, 23.0f);
    // One part at its limit forfeits the whole bonus. Errors of 0.3 sideways, 1 along and 17
    // degrees give 16 + 20 + 10 = 46; the best is 60.
    if (lateral == 0.0f || along == 0.0f || turn == 0.0f)
        return;
    score_event(perfect_stop_bonus, "", lateral + along + turn);
}

void base_mission_ctrl_u::door_reminder(float dt) {
    door_reminder_timer -= dt;
    mission_actor_t* player = actor();
    if (door_reminder_timer > 0.0f || !player)
        return;
    // The speed is compared with 5 km/h converted to metres per second, about 1.39. The timer is
    // not restarted here, so the reminder comes as soon as the conditions hold.
    if (player->door_state() != MISSION_DOOR_CLOSED || player->speed() > 5.0f / 3.6f ||
        !in_stop_zone())
        return;
    door_reminder_timer = door_reminder_period;
    // Without a host the key name is empty and the reminder appears without it.
    char key[64] = "";
    if (mission_host_t* host = mission_get_host())
        host->door_key_name(key, sizeof(key));
    // Guarantees an end to the string even if the host fills the whole buffer.
    key[sizeof(key) - 1] = '\0';
    const std::string text =
        std::string("@@ui_open_door_prefix@@") + key + "@@ui_open_door_suffix@@";
    score_event(plain_message, text.c_str(), 0.0f);
}

// A score of 0 to 100: full up to time_limit, then falling to 0 over bonus_time_limit. Either
// limit at 0 or below is logged and gives 0, which also keeps the division valid.
uint32_t base_mission_ctrl_u::time_score() const {
    mission_u* def = definition();
    const float tl = def ? def->time_limit : 0.0f;
    const float bl = def ? def->bonus_time_limit : 0.0f;
    if (tl <= 0.0f || bl <= 0.0f) {
        msg_error("Do not forget to fill in the route's time_limit and bonus_time_limit.");
        return 0;
    }
    if (mission_time > tl + bl)
        return 0;
    const float r = std::max(0.0f, (mission_time - tl) / bl);
    // With limits of 600 and 200, a time of 650 gives r = 0.25 and 100 x 0.75^1.5 = 64.95, rounded
    // to 65. r cannot exceed 1 here, so pow gets no negative base.
    return uint32_t(std::floor(100.0f * std::pow(1.0f - r, 1.5f) + 0.5f));
}

void base_mission_ctrl_u::finish(bool completed) {
    // One stop in total and none remaining shows the route as complete.
    set_route_progress(1, 0);
    mission_host_t* host = mission_get_host();
    if (!host)
        return;
    // A table that the host already has is kept; these rows fill in when there is none, and must
    // be in place before end_mission.
    if (!host->has_debriefing_table()) {
        const mission_debriefing_row_t rows[4] = {
            {"base_mission_ctrl_u", 2, 567, '#'},
            {"base_mission_ctrl_u", 20, 567, '#'},
            {"base_mission_ctrl_u", 200, 567, '#'},
            {"base_mission_ctrl_u", 2000, 567, '#'},
        };
        host->set_debriefing_table(rows, 4);
    }
    host->end_mission();
}

void mission_ctrl_register_types(unit_bank_t* bank) {
    bank->register_type(&base_mission_ctrl_u::descriptor);
    bank->register_type(&bus_lane_mission_ctrl_u::descriptor);
    bank->register_type(&prison_mission_ctrl_u::descriptor);
    debriefing_register_types(bank);
}

void mission_set_host(mission_host_t* host) {
    registered_host = host;
}

mission_host_t* mission_get_host() {
    return registered_host;
}

void debriefing_set_ops(debriefing_ops_t* ops) {
    registered_debriefing = ops;
}

debriefing_ops_t* debriefing_get_ops() {
    return registered_debriefing;
}

} // namespace kelvo
