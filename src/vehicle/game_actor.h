// The player's actor as the game controller reaches it: its bus, its HUD and its per-frame
// steps. The actor itself (input, doors, passengers, cameras, scoring) comes with the player;
// until then the class is abstract, so "game_actor" makes no unit and a drive runs without a
// player.
#pragma once

#include "kernel/math/math_types.h"
#include "units/units.h"

namespace kelvo {

class vehicle_u;
namespace ui {
class window_u;
}

// "game_actor" (abstract until the player exists).
class game_actor_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit game_actor_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    // Takes the bus of the definition (null: the default bus).
    virtual void init(unit_base_t* vehicle_data) = 0;
    // One frame of driving.
    virtual void update() = 0;
    virtual vec3_t get_position() = 0;
    virtual void update_fly_camera() = 0;
    // The driven bus, or null.
    virtual vehicle_u* get_vehicle() = 0;
    // The HUD: its per-frame step, a message, its window, and the start of the drive (window
    // shown, panels slid in).
    virtual void hud_update(float dt) = 0;
    virtual void hud_message(const char* text, float value, int32_t priority) = 0;
    virtual ui::window_u* hud_window() = 0;
    virtual void hud_begin_drive() = 0;

    // Set while the bus drives against its lane.
    bool wrong_way = false;
};

} // namespace kelvo
