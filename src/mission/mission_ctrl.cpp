#include "mission/mission_ctrl.h"

namespace kelvo {
namespace {

debriefing_ops_t* registered_debriefing = nullptr;

} // namespace

const unit_attribute_t base_mission_ctrl_u::attributes[] = {
    {&base_mission_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t base_mission_ctrl_u::descriptor =
    unit_describe("base_mission_ctrl", "base_mission_ctrl_u", &unit_create<base_mission_ctrl_u>,
                  &unit_t::descriptor, base_mission_ctrl_u::attributes);

void base_mission_ctrl_u::destroy() {
    mission.reset();
    mission_file.assign("");
    destroy_attributes(&descriptor);
    unit_t::destroy();
}

void debriefing_set_ops(debriefing_ops_t* ops) {
    registered_debriefing = ops;
}

debriefing_ops_t* debriefing_get_ops() {
    return registered_debriefing;
}

} // namespace kelvo
