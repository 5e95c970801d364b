#include "management/ctrl/mission_manager.h"

#include "kernel/msg.h"
#include "mission/mission.h"
#include "units/unit_names.h"
#include "units/unit_system.h"
#include "world/game_data.h"

namespace kelvo {
namespace {

const unit_ptr_domain_t any_unit = {nullptr, false};

mission_u* find_mission(const string& name) {
    unit_t* unit = unit_find_by_name(name);
    return unit && unit->is_alive() && unit->is_kind_of(&mission_u::descriptor)
               ? static_cast<mission_u*>(unit)
               : nullptr;
}

} // namespace

const unit_attribute_t mission_manager_u::attributes[] = {
    {&mission_manager_u::descriptor, UNIT_ATTRIBUTE_OFFSET(mission_manager_u, finished_missions),
     UAT_LINK_PTR_ARRAY, &any_unit, "finished_missions"},
    {&mission_manager_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t mission_manager_u::descriptor =
    unit_describe("mission_manager", "mission_manager_u", &unit_create<mission_manager_u>,
                  &unit_t::descriptor, mission_manager_u::attributes);

void mission_manager_u::destroy() {
    debriefing_table.reset();
    debriefing.reset();
    mission_ctrl.reset();
    finished_missions.clear();
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

void mission_manager_u::start_mission(const string& name, base_ctrl_u* world) {
    if (name.length() == 0)
        return;
    mission_u* mission = find_mission(name);
    if (!mission) {
        msg_error("Unable to find mission data unit [%s]", name.c_str());
        return;
    }
    mission_ctrl.reset();
    // Only a class that is a mission controller and can be made is made: the type name comes
    // from the definition's file, and making an abstract or unrelated class is no way to fail.
    unit_system_t* system = get_default_unit_system();
    const unit_descriptor_t* type =
        system && system->bank ? system->bank->find(mission->controller_type) : nullptr;
    if (type && type->create &&
        unit_descriptor_t::is_derived_from(type, &base_mission_ctrl_u::descriptor))
        mission_ctrl = static_cast<base_mission_ctrl_u*>(system->create_unit(type));
    if (!mission_ctrl.get()) {
        mission_ctrl.reset();
        msg_error("Unable to create mission controller [%s] for the mission data unit %s",
                  mission->controller_type.c_str(), mission->file_name.c_str());
        return;
    }
    base_mission_ctrl_u* ctrl = mission_ctrl.get();
    ctrl->mission = mission;
    ctrl->mission_file.assign(mission->file_name);
    mission->resolve_bus_stops(world);
    // A controller whose data cannot start (its init logged why) goes: the drive has no mission.
    if (!ctrl->init())
        mission_ctrl.reset();
}

void mission_manager_u::end_mission() {
    base_mission_ctrl_u* ctrl = mission_ctrl.get();
    if (!ctrl)
        return;
    debriefing_ops_t* ops = debriefing_get_ops();
    string_dyn_t<> save_path;
    make_mission_save_path(ctrl->mission_file, save_path, true);
    if (ops && debriefing_table.get())
        ops->set_high_score_path(debriefing_table.get(), save_path);
    string_heap_t mission_name;
    if (unit_base_t* mission = ctrl->mission.get())
        mission->get_name(mission_name);

    unit_system_t* system = get_default_unit_system();
    debriefing = ops && system ? system->create_unit(string("mission_debriefing")) : nullptr;
    if (debriefing.get()) {
        ops->start(debriefing_table.get(), debriefing.get(), mission_name);
    } else {
        debriefing.reset();
        // The drive goes on without its mission: leaving it now would end on a screen
        // without a controller, which the player cannot leave but by quitting.
        msg_error("[mission] Unable to start the debriefing of mission %s.", mission_name.c_str());
    }
    mission_over = true;
    ctrl->reset_stops();
}

bool make_mission_save_path(const string& text, mstring_t& out, bool is_path) {
    if (is_path)
        return high_score_path(out, text);
    const mission_u* mission = find_mission(text);
    if (!mission) {
        out.assign("");
        return false;
    }
    return high_score_path(out, mission->file_name);
}

} // namespace kelvo
