// The scene and vehicle light packets of slots 3 and 4. A scene light keeps its direction in
// world space and hands the shaders an eye-space direction; it is a master (the sun, the tunnel
// light: its master is itself) or a slave that copies its master's colours scaled by its own
// intensity, and a slave can fade to another master within 0.8 s. A vehicle light is a spot
// light kept in world space and handed over in eye space. Each class keeps a list of all its
// live units, so that a new camera re-derives every eye-space value at once. Eye space is the
// view matrix of rpp_camera (identity while it does not exist).
#pragma once

#include "effects/family/omb_effect.h"
#include "units/unit_ptr.h"

namespace kelvo {

// out = x a + (1 - x) b, per component.
void vec4_lerp(const vec4_t& a, const vec4_t& b, vec4_t& out, float x);

// "pp_scene_light".
class pp_scene_light_u : public ombpp_scene_light_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    // Seconds a switch-over to a new master takes.
    static constexpr float BLEND_TIME = 0.8f;

    // Joins the end of the list.
    explicit pp_scene_light_u(unit_system_t* system);
    ~pp_scene_light_u() override;
    // Leaves the list and releases both master links.
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    // Links master (null clears); another light is followed at once.
    void set_master(pp_scene_light_u* light);
    // A master (or a light without one) takes the world direction and its slaves follow; a
    // slave refuses with one error in the program's life.
    void set_direction(const vec3_t& direction);
    // Nothing while switching; without a live master other than itself the light re-derives
    // its direction; otherwise it copies the master's directions and its colours times the
    // intensity.
    void follow_master();
    // World direction d, eye-space direction from it.
    void set_world_direction(const vec3_t& d);
    // intensity = value + 0.2 unless that is within 0.01 of it; after a change the light
    // follows its master.
    void set_intensity(float value);
    // Starts a switch-over to new_master ending at target_intensity.
    void switch_master(pp_scene_light_u* new_master, float target_intensity);
    // Advances a running switch-over by dt seconds.
    void update_master_blend(float dt);

    // With a light: it follows, then every light whose master it is. With null: every master
    // re-derives its direction, then every other light follows.
    static void update_lights(pp_scene_light_u* light);
    // The live lights in list order (tests, upkeep).
    static pp_scene_light_u* first();
    pp_scene_light_u* next_light() const { return next; }

    pp_scene_light_u* master_light() const { return master.get(); }
    bool is_master() const { return master.get() == this; }

    pp_scene_light_u* next = nullptr;
    pp_scene_light_u* previous = nullptr;
    vec3_t world_direction = {0.0f, -1.0f, 0.0f};
    link_ptr_t<pp_scene_light_u> master;
    link_ptr_t<pp_scene_light_u> new_master;
    float blend_time = 0.0f;
    float intensity = 1.0f;
    float target_intensity = 1.0f;
    bool switching = false;

  private:
    void unlink();
    bool linked = false;
};

// "pp_truck_light".
class pp_truck_light_u : public ombpp_truck_light_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit pp_truck_light_u(unit_system_t* system);
    ~pp_truck_light_u() override;
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    // World position (w = 1) and spot direction; the eye-space values follow.
    void set_position_direction(const vec3_t& position, const vec3_t& direction);
    // position and spot_direction from the world values.
    void update_eye_space();
    // update_eye_space for every live vehicle light.
    static void update_lights();
    static pp_truck_light_u* first();
    pp_truck_light_u* next_light() const { return next; }

    pp_truck_light_u* next = nullptr;
    pp_truck_light_u* previous = nullptr;
    vec4_t world_position = {0.0f, 1.0f, 0.0f, 1.0f};
    vec3_t world_spot_direction = {0.0f, -1.0f, 0.0f};

  private:
    void unlink();
    bool linked = false;
};

} // namespace kelvo
