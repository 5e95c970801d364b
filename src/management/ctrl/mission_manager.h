// The mission manager: the game controller makes one per drive and asks it to start the mission
// the "map" command named. It creates the mission controller of the kind the definition names
// and, when that controller has finished and handed over its debriefing table, starts the
// debriefing. The manager owns the controller, the table and the debriefing; they go with it.
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/strings/strings.h"
#include "mission/mission_ctrl.h"
#include "units/units.h"

namespace kelvo {

class base_ctrl_u;

// "mission_manager" (named).
class mission_manager_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit mission_manager_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Releases the debriefing table, the debriefing and the controller, empties
    // finished_missions, then the attributes.
    void destroy() override;

    // Nothing for an empty name. The definition of that unit name gets a controller of its
    // `controller_type`, made in the default unit system (replacing one held before), linked to
    // it and told its file; its stops are resolved on world's map, then the controller's init
    // runs. An unknown unit logs "Unable to find mission data unit [%s]", a type that makes no
    // mission controller "Unable to create mission controller [%s] for the mission data unit
    // %s"; a controller whose init fails (its data cannot start) is dropped; the drive then has
    // no mission.
    void start_mission(const string& name, base_ctrl_u* world);
    // Nothing without a live controller. Otherwise the table gets the definition's high-score
    // path, a new debriefing starts over it, the mission is over and the controller's stops are
    // reset. Without a debriefing to start ("mission_debriefing" cannot be made, or nothing
    // runs debriefings) the error is logged and the drive goes on as a free drive, with the
    // bus and the HUD, until the player leaves the game.
    void end_mission();

    // The live mission controller, or null.
    base_mission_ctrl_u* controller() const { return mission_ctrl.get(); }

    array_dyn_t<link_ptr_t<unit_base_t>> finished_missions;
    owner_ptr_t<unit_base_t> debriefing;
    // Put here by the mission controller when it finishes.
    owner_ptr_t<unit_base_t> debriefing_table;
    owner_ptr_t<base_mission_ctrl_u> mission_ctrl;
    bool mission_over = false;
};

// "/home/save/" and the file name of a mission's definition: the text after its last '/' or
// '\' (the whole text without either). is_path false: text is a mission's unit name and its
// definition's file path is used; false, out empty, when there is no such mission.
bool make_mission_save_path(const string& text, mstring_t& out, bool is_path);

} // namespace kelvo
