/*
 * Tracks which controller currently drives the game and runs the wrong-way monitor. Constructing a
 * controller makes it the current one through one file-wide pointer, which controller_current
 * reads and controller_clear_current empties. The monitor is independent of that pointer and
 * reports to the scoring object it was given.
 */
#include "world/controller.h"

#include "kernel/assert.h"

namespace kelvo {
namespace {

controller_u* current_controller = nullptr;

} // namespace

const unit_attribute_t controller_u::attributes[] = {
    {&controller_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t controller_u::descriptor = unit_describe(
    "controller", "controller_u", nullptr, &unit_t::descriptor, controller_u::attributes);

controller_u::controller_u(unit_system_t* system) : unit_t(system) {
    current_controller = this;
}

controller_u::~controller_u() {
    // A newer controller may already have taken over, and clearing without this test would drop
    // it.
    if (current_controller == this)
        current_controller = nullptr;
}

unit_base_t* controller_u::clone() const {
    K_FATAL("Can not clone instance of abstract class controller_u.");
}

controller_u* controller_current() {
    return current_controller;
}

void controller_clear_current() {
    current_controller = nullptr;
}

const unit_attribute_t police_ctrl_u::attributes[] = {
    {&police_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t police_ctrl_u::descriptor =
    unit_describe("police_ctrl", "police_ctrl_u", &unit_create<police_ctrl_u>, &unit_t::descriptor,
                  police_ctrl_u::attributes);

void police_ctrl_u::update(float weighted_dt) {
    timer += weighted_dt;
    if (!(timer > POLICE_OFFENCE_AFTER))
        return;
    // The reset comes before the mission test, so an offence outside a mission is dropped, not
    // postponed.
    timer = POLICE_TIMER_RESET;
    if (scoring && scoring->mission_running())
        scoring->scoring_event(POLICE_OFFENCE_EVENT, "", 0.0f);
}

} // namespace kelvo
