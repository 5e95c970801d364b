// The controller base and the wrong-way monitor.
//
// One controller is current at a time: the most recently constructed one. The game process
// drives it every frame (update, always_step, pre_render, render) and asks it to stop before
// it ends or replaces it, waiting while `busy` is not 0.
#pragma once

#include "units/units.h"

#include <cstdint>

namespace kelvo {

// "controller" (abstract, no reflected attributes).
class controller_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    // Becomes the current controller.
    explicit controller_u(unit_system_t* system);
    // Stops being current when it still is.
    ~controller_u() override;
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Fatal: "Can not clone instance of abstract class controller_u."
    unit_base_t* clone() const override;

    virtual bool init() = 0;
    virtual void update() = 0;
    virtual void always_step() {}
    virtual void render() = 0;
    virtual void pre_render() {}
    virtual void stop() {}

    uint32_t busy = 0;
};

// The current controller, or null.
controller_u* controller_current();
// No controller is current any more (the world container's end).
void controller_clear_current();

// What the wrong-way monitor reaches of the running mission (the game controller provides it).
struct police_scoring_t {
    virtual ~police_scoring_t() = default;
    // A current mission controller exists and its mission has not ended.
    virtual bool mission_running() const = 0;
    virtual void scoring_event(uint32_t event, const char* text, float value) = 0;
};

inline constexpr float POLICE_OFFENCE_AFTER = 0.5f;
inline constexpr float POLICE_TIMER_RESET = -10.0f;
inline constexpr uint32_t POLICE_OFFENCE_EVENT = 3;

// "police_ctrl" (named, no reflected attributes).
class police_ctrl_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit police_ctrl_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    // timer += weighted_dt; above 0.5 s: timer = -10 and, while a mission runs, scoring event 3
    // (driving offence) with an empty text and value 0. So the first offence comes after 0.5 s
    // against the lane, each further one after another 10.5 s.
    void update(float weighted_dt);

    float timer = 0.0f;
    police_scoring_t* scoring = nullptr; // not owned
};

} // namespace kelvo
