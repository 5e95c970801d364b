// Rain and snow: boxes of falling particles that travel with the camera. Rain is 1000 thin
// streaks with a looped sound, thunder and lightning while its intensity is above 0.9; snow is
// 2000 spinning, wobbling flakes drawn as eye-space quads. Both hide their particles inside the
// environment's no-weather area. The environment owns one of each and steps them every frame.
//
// Per-frame randomness comes from the small generator lcg_random_t (seed 42); thunder draws from
// the engine's crt_rand.
#pragma once

#include "kernel/math/math_types.h"
#include "kernel/mm/c_item.h"
#include "kernel/util/random.h"
#include "render/draw/r_vertex_format.h"
#include "render/front/r_param_packet.h"
#include "sound/sound.h"
#include "units/unit_ptr.h"

#include <cstdint>
#include <vector>

namespace kelvo {

class environment_u;
class ombpp_model_u;
struct r_proto_t;

inline constexpr const char* RAIN_MATERIAL = "/material/environment/rain.mat";
inline constexpr const char* RAIN_SOUND = "/sound/environment/rain.ogg";
inline constexpr const char* THUNDER_SOUND_FORMAT = "/sound/environment/thunder%d.ogg";
inline constexpr const char* SNOW_MATERIAL = "/material/environment/snow.mat";
inline constexpr int32_t WEATHER_SOUND_GROUP = 10;
// A hidden particle sits this far below its place.
inline constexpr float WEATHER_HIDDEN_DROP = 10000.0f;

// The game time step the weather advances by (0 without world services).
float weather_step();

struct rain_vertex_t {
    vec3_t position;
    uint8_t color[4];
    float tex_coord[2];
};
static_assert(sizeof(rain_vertex_t) == 24);

// "rain".
class rain_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    static constexpr uint32_t DROP_COUNT = 1000;
    static constexpr uint32_t THUNDER_COUNT = 2;
    // The drawn vertex count never exceeds this (1000 drops give at most 3000).
    static constexpr uint32_t DRAWN_VERTICES_MAX = 8001;
    static constexpr float FALL_SPEED = 120.0f;

    explicit rain_u(unit_system_t* system);
    ~rain_u() override { release(); }
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    // Material, sounds, drops, proto and packets, then set_intensity(x). owner receives the
    // lightning flash and lends its no-weather area.
    void init(environment_u* owner, float x);
    // Frees material, vertices, sounds, proto, list and model packet.
    void release();
    // Ignored within 0.01 of the current intensity; a shower starts above 0.01.
    void set_intensity(float x);
    // The rain sound plays at 0.2 + 0.8 x intensity while raining and not muted.
    void update_sound();
    // Thunder and the lightning flash, by the game step.
    void update();
    // One of the thunder sounds at volume v (clamped to 0..1).
    void play_thunder(float v);
    // Moves the box (main view) or places it at the eye (mirrored or secondary) and queues it.
    void render(bool mirrored, bool secondary);
    // Moves every drop by the fall and by delta, wraps it into the box and hides it inside the
    // no-weather area.
    void move_drops(const vec3_t& delta);
    // The vertices and the drawn count for the render core.
    r_draw_pair_t get_vertices() const;

    float intensity = 0.0f;
    vec3_t half_size = {10.0f, 10.0f, 20.0f};
    vec3_t inverse_half_size = {0.1f, 0.1f, 0.05f};
    vec3_t orientation = {0.0f, -111.0f, 0.0f};
    vec3_t fall_direction = {0.0f, 0.0f, -1.0f};
    vec3_t streak_size = {0.01f, 0.01f, 2.0f};
    vec3_t previous_centre = {0.0f, 0.0f, 0.0f};
    vec3_t centre = {0.0f, 0.0f, 0.0f};
    // Where the box was last drawn.
    vec3_t box_position = {0.0f, 0.0f, 0.0f};
    bool raining = false;
    bool reset = true;
    bool muted = false;
    bool thunder_on = false;
    float thunder_timer = 10.0f;
    float flash_timer = 0.0f;
    uint32_t drawn_vertex_count = 0;
    std::vector<rain_vertex_t> vertices;
    std::vector<bool> hidden;
    c_item_ptr_t material;
    owner_ptr_t<sound_u> rain_sound;
    std::vector<owner_ptr_t<sound_u>> thunder_sounds;
    lcg_random_t generator{42};
    r_proto_t* proto = nullptr;
    r_packet_list_t packets;
    owner_ptr_t<ombpp_model_u> model_packet;
    environment_u* environment = nullptr;

  private:
    r_draw_pair_t draw_pair = {nullptr, 0};
};

struct flake_t {
    vec3_t position; // relative to the box centre
    float angle;     // degrees
    float size;
    bool hidden;
};

using flake_vertex_t = rain_vertex_t;

// "snow".
class snow_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    static constexpr uint32_t FLAKE_COUNT = 2000;
    static constexpr uint32_t GROUPS = 10;
    static constexpr float FALL_SPEED = 1.9f;

    explicit snow_u(unit_system_t* system);
    ~snow_u() override { release(); }
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    void init(environment_u* owner, float x);
    void release();
    // Ignored within 0.001; visible count = trunc(x x 2000); a fall starts above 0.001.
    void set_intensity(float x);
    // Moves the box with the camera the main view handed over last.
    void update();
    void move_flakes(const vec3_t& delta);
    // Builds the eye-space quads of the visible flakes and queues them.
    void render(bool mirrored, bool secondary);
    r_draw_pair_t get_vertices() const;

    uint32_t visible_count = 0;
    float intensity = 0.0f;
    lcg_random_t generator{42};
    vec3_t half_size = {7.5f, 4.0f, 7.5f};
    vec3_t orientation = {0.0f, -90.0f, 0.0f};
    vec3_t fall_direction = {0.0f, -1.0f, 0.0f};
    vec3_t wobble_steps[GROUPS] = {};
    float spin_rates[GROUPS] = {};
    uint32_t ring[GROUPS] = {};
    uint32_t ring_cursor = 0;
    std::vector<flake_t> flakes;
    std::vector<flake_vertex_t> vertices;
    bool snowing = false;
    bool reset = true;
    // The camera-to-world matrix of the last main view.
    mat4_t camera_matrix;
    bool has_camera = false;
    vec3_t previous_centre = {0.0f, 0.0f, 0.0f};
    vec3_t centre = {0.0f, 0.0f, 0.0f};
    vec3_t group_offsets[GROUPS] = {};
    float group_spins[GROUPS] = {};
    c_item_ptr_t material;
    r_proto_t* proto = nullptr;
    environment_u* environment = nullptr;

  private:
    r_draw_pair_t draw_pair = {nullptr, 0};
};

} // namespace kelvo
